#include "Application.h"
#include "BaseFolder.h"
#include "QuitSignals.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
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
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velkora");
    QApplication::setApplicationDisplayName("Velkora");
    // Hidden in the notification area is still running.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own dialog buttons and texts in Bulgarian, as the rest of the program.
    QTranslator qtTexts;
    if (qtTexts.load("qtbase_bg", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    velk::SystemClock clock;
    velk::SystemProcesses processes(velk::executableFolder(), base);
    velk::Application application(velk::AppPaths::inFolder(base, velk::executablePath()), clock,
                                  velk::SecretBox(velk::SecretBox::defaultKeyFile()), processes);
    // A service stop or logout closes the window as the exit item does.
    velk::watchQuitSignals([&] { application.window().close(); });
    application.start();
    // Under a service manager: started, and this process is the service's main process again
    // (after a restart by the watchdog).
    velk::NotifyServiceManager("READY=1\nMAINPID=" + std::to_string(::getpid()));
    return app.exec();
}
