#include "Application.h"
#include "BaseFolder.h"
#include "QuitSignals.h"

#include <QApplication>

int main(int argc, char** argv) {
    velk::blockQuitSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velkora");
    QApplication::setApplicationDisplayName("Velkora");
    // Hidden in the notification area is still running.
    QApplication::setQuitOnLastWindowClosed(false);

    velk::SystemClock clock;
    std::string base = velk::executableFolder();
    velk::SystemProcesses processes(base);
    velk::Application application(velk::AppPaths::inFolder(base, velk::executablePath()), clock,
                                  velk::SecretBox(velk::SecretBox::defaultKeyFile()), processes);
    // A service stop or logout closes the window as the exit item does.
    velk::watchQuitSignals([&] { application.window().close(); });
    application.start();
    return app.exec();
}
