#include "Application.h"
#include "BaseFolder.h"
#include "QuitSignals.h"
#include "Startup.h"

#include <QApplication>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    velk::blockQuitSignals();
    // Chosen before Qt starts: a base folder that cannot be used ends the program at once.
    velk::BaseFolderArgument argument = velk::parseBaseFolderArgument(argc, argv);
    std::string error = argument.missingFolder ? "no folder after the base folder option" : "";
    std::string base = error.empty() ? velk::chooseBaseFolder(argument.folder, error) : "";
    if (base.empty()) {
        std::fprintf(stderr, "Velk: %s\n", error.c_str());
        return 2;
    }
    velk::chooseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velkora");
    QApplication::setApplicationDisplayName("Velkora");
    // Hidden in the notification area is still running.
    QApplication::setQuitOnLastWindowClosed(false);
    // Dates, the calendar and Qt's own dialog texts in Bulgarian, as the rest of the program.
    velk::installBulgarian(app);

    velk::SystemClock clock;
    const std::string keyFile = velk::SecretBox::defaultKeyFile();
    // Whoever starts it by hand or reads a service's journal learns where its files are.
    QTextStream(stderr) << velk::startLine(QString::fromStdString(base),
                                           QString::fromStdString(keyFile))
                        << Qt::endl;
    velk::SystemProcesses processes(velk::executableFolder(), base);
    velk::Application application(velk::AppPaths::inFolder(base, velk::executablePath()), clock,
                                  velk::SecretBox(keyFile), processes);
    // A service stop or logout ends the program as the exit item does.
    velk::watchQuitSignals([&] { application.quit(); });
    application.start();
    // Under a service manager: started, and this process is the service's main process again
    // (after a restart by the watchdog).
    velk::NotifyServiceManager("READY=1\nMAINPID=" + std::to_string(::getpid()));
    return app.exec();
}
