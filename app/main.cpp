#include "BaseFolder.h"
#include "MainShell.h"
#include "Secrets.h"
#include "ZfMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Velkora");
    QApplication::setApplicationDisplayName("Velkora");
    // Hidden in the notification area is still running.
    QApplication::setQuitOnLastWindowClosed(false);

    velk::SystemClock clock;
    auto exe = velk::executablePath();
    velk::MainShell shell(velk::AppPaths::inFolder(velk::executableFolder(), exe), clock,
                          velk::SecretBox(velk::SecretBox::defaultKeyFile()));
    velk::TfMain window(shell);

    window.guarded([&] { shell.FormCreate(); });
    window.show();
    return app.exec();
}
