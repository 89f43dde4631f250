#include "BaseFolder.h"
#include "Heartbeat.h"
#include "MailAlerts.h"
#include "MainShell.h"
#include "Secrets.h"
#include "ZfMain.h"

#include <QApplication>
#include <QLabel>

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

    // E-mail alerts: the backup and update modules call MailArchiveFailure and
    // MailUpdateFound of this object through their hooks.
    velk::SmtpClient mailer;
    velk::MailAlerts alerts(shell.settings(), shell.log(), clock, mailer, shell.paths().mailLog);
    shell.hooks().checkDiskSpace = [&] { alerts.CheckDiskSpace(); };

    // Heartbeat and watchdog: started at start-up and kept running from every Timer1 tick.
    velk::SystemProcesses processes(shell.paths().base);
    velk::Heartbeat heartbeat(shell.paths().base, shell.paths().guard, clock, processes);
    shell.hooks().startGuardianIfMissing = [&] { heartbeat.startGuardianIfMissing(); };
    QObject::connect(&shell.Timer1, &QTimer::timeout, &window, [&] {
        auto status = heartbeat.tick();
        window.ftpStatusLabel()->setText(QString::fromStdString(status.ftp));
        window.sqlStatusLabel()->setText(QString::fromStdString(status.sql));
    });

    window.guarded([&] { shell.FormCreate(); });
    window.show();
    return app.exec();
}
