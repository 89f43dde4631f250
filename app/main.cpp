#include "BackupManager.h"
#include "BackupPage.h"
#include "BaseFolder.h"
#include "FtpExport.h"
#include "Heartbeat.h"
#include "MailAlerts.h"
#include "MainShell.h"
#include "OptionsPage.h"
#include "QuitSignals.h"
#include "Secrets.h"
#include "ZfDir.h"
#include "ZfMain.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <thread>

int main(int argc, char** argv) {
    velk::blockQuitSignals();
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

    // Backups: the task list and its page, the scheduler on the Timer tick.
    velk::BackupRunHooks backupHooks;
    backupHooks.log = [&](const std::string& text, int32_t code, velk::Colour colour) {
        shell.LogEvent(text, code, colour);
    };
    backupHooks.pump = [] { QCoreApplication::processEvents(); };
    backupHooks.repaint = [&] { window.repaint(); };
    backupHooks.wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    backupHooks.mailArchiveFailure = [&](const std::string& path) {
        alerts.MailArchiveFailure(path);
    };
    backupHooks.dbaUser = [&] { return shell.settings().dbaUser(); };
    backupHooks.dbaPassword = [&] { return shell.settings().value(velk::Setting::DbaPassword); };
    // FTP export after every run and local retention after every archiving attempt.
    velk::FtpClient exportClient;
    velk::FtpExport ftpExport(shell.settings(), exportClient, clock, shell.paths().bmLog,
                              {backupHooks.log, backupHooks.pump, backupHooks.wait});
    velk::LocalRetention retention(shell.settings(), backupHooks.pump);
    backupHooks.afterRun = [&](const velk::RunOutcome& outcome) { ftpExport.Export(outcome); };
    backupHooks.localRetention = [&](const velk::RetentionRequest& request) {
        retention.Apply(request);
    };
    auto* options = window.optionsPage();
    options->onExportFtpTest = [&] { ftpExport.TestConnection(); };
    options->onExportPathHelp = [&] { ftpExport.ShowPathHelp(); };
    options->onExportSwitchesHelp = [&] { ftpExport.ShowSwitchHelp(); };
    velk::BackupManager backup(shell.paths().tasks, clock, backupHooks);
    auto* backupPage = new velk::BackupPage(backup, backupHooks.log, clock);
    window.setPage(velk::TfMain::BackupPage, backupPage);
    window.setPage(velk::TfMain::DbBackupOutputPage,
                   velk::makeServiceOutputPage(backup.serviceOutput));
    // Daily monitor of the backup folders, also at once from "Провери".
    velk::BackupMonitor monitor(
        shell.settings(), clock,
        {backupHooks.log,
         [&](const std::string& subject, const std::string& body, const std::string& section) {
             alerts.SendMail(subject, body, section);
         },
         [&](bool enabled) { enabled ? shell.tCheck.start() : shell.tCheck.stop(); }});
    shell.hooks().runBackupMonitor = [&] { monitor.RunBackupMonitor(); };
    auto showMonitorPath = [&] {
        backupPage->monitorEdit()->setText(
            QString::fromStdString(shell.settings().text(velk::Setting::MonitorPath)));
    };
    QObject::connect(backupPage->monitorCheckButton(), &QPushButton::clicked, &window,
                     [&] { window.guarded([&] { monitor.RunBackupMonitor(); }); });
    QObject::connect(backupPage->monitorChooseButton(), &QPushButton::clicked, &window, [&] {
        QString folder = velk::TfDir::chooseFolder(backupPage->monitorEdit()->text(), &window);
        window.guarded([&] {
            if (monitor.ChooseMonitorPath(folder.toStdString()))
                showMonitorPath();
        });
    });
    shell.hooks().loadTasks = [&] {
        backup.tasks.setLockLength(shell.taskLockLength());
        backupPage->loadTasks();
        showMonitorPath();
    };
    window.setNewRecordAction(velk::TfMain::BackupPage, [&] { backupPage->newTask(); });
    window.setDeleteAction(velk::TfMain::BackupPage, [&] { backupPage->deleteTask(); });
    // Queued, so the tick runs outside the timer's own activation and later
    // ticks still arrive while a run lets the window process messages.
    QObject::connect(
        &shell.Timer, &QTimer::timeout, &window,
        [&] { window.guarded([&] { backup.scheduler.tick(); }); }, Qt::QueuedConnection);
    // The backup pages refer to the backup manager, which is destroyed before the window.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window, [&] {
        window.setPage(velk::TfMain::BackupPage, new QWidget);
        window.setPage(velk::TfMain::DbBackupOutputPage, new QWidget);
    });

    // A service stop or logout closes the window as the exit item does.
    velk::watchQuitSignals([&] { window.close(); });

    window.guarded([&] { shell.FormCreate(); });
    window.show();
    return app.exec();
}
