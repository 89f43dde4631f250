#include "Application.h"

#include "BackupPage.h"
#include "OptionsPage.h"
#include "ZfDir.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <thread>

namespace velk {

namespace {

void pumpEvents() {
    QCoreApplication::processEvents();
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

Application::Application(AppPaths paths, const Clock& clock, SecretBox secrets,
                         ProcessControl& processes)
    : clock_(clock), shell_(std::move(paths), clock, std::move(secrets)),
      alerts_(shell_.settings(), shell_.log(), clock, mailer_, shell_.paths().mailLog),
      heartbeat_(shell_.paths().base, shell_.paths().guard, clock, processes),
      ftpExport_(shell_.settings(), exportClient_, clock, shell_.paths().bmLog,
                 {[this](const std::string& text, int32_t code, Colour colour) {
                      log(text, code, colour);
                  },
                  pumpEvents, sleepMs}),
      retention_(shell_.settings(), pumpEvents),
      backup_(shell_.paths().tasks, clock, backupRunHooks()),
      monitor_(shell_.settings(), clock,
               {[this](const std::string& text, int32_t code, Colour colour) {
                    log(text, code, colour);
                },
                [this](const std::string& subject, const std::string& body,
                       const std::string& section) { alerts_.SendMail(subject, body, section); },
                [this](bool enabled) { enabled ? shell_.tCheck.start() : shell_.tCheck.stop(); }}),
      window_(shell_) {
    wireAlerts();
    wireHeartbeat();
    wireFtpExport();
    wireBackup();
    wireMonitor();
}

void Application::log(const std::string& text, int32_t code, Colour colour) {
    shell_.LogEvent(text, code, colour);
}

BackupRunHooks Application::backupRunHooks() {
    BackupRunHooks hooks;
    hooks.log = [this](const std::string& text, int32_t code, Colour colour) {
        log(text, code, colour);
    };
    hooks.pump = pumpEvents;
    hooks.repaint = [this] { window_.repaint(); };
    hooks.wait = sleepMs;
    hooks.mailArchiveFailure = [this](const std::string& path) {
        alerts_.MailArchiveFailure(path);
    };
    hooks.dbaUser = [this] { return shell_.settings().dbaUser(); };
    hooks.dbaPassword = [this] { return shell_.settings().value(Setting::DbaPassword); };
    // FTP export after every run and local retention after every archiving attempt.
    hooks.afterRun = [this](const RunOutcome& outcome) { ftpExport_.Export(outcome); };
    hooks.localRetention = [this](const RetentionRequest& request) { retention_.Apply(request); };
    return hooks;
}

void Application::wireAlerts() {
    // The backup and update modules reach MailArchiveFailure and MailUpdateFound through
    // their hooks; the check timer runs the disk check.
    shell_.hooks().checkDiskSpace = [this] { alerts_.CheckDiskSpace(); };
}

void Application::wireHeartbeat() {
    // Started at start-up and kept running from every Timer1 tick.
    shell_.hooks().startGuardianIfMissing = [this] { heartbeat_.startGuardianIfMissing(); };
    QObject::connect(&shell_.Timer1, &QTimer::timeout, &window_, [this] {
        auto status = heartbeat_.tick();
        window_.ftpStatusLabel()->setText(QString::fromStdString(status.ftp));
        window_.sqlStatusLabel()->setText(QString::fromStdString(status.sql));
    });
}

void Application::wireFtpExport() {
    auto* options = window_.optionsPage();
    options->onExportFtpTest = [this] { ftpExport_.TestConnection(); };
    options->onExportPathHelp = [this] { ftpExport_.ShowPathHelp(); };
    options->onExportSwitchesHelp = [this] { ftpExport_.ShowSwitchHelp(); };
}

void Application::wireBackup() {
    backupPage_ = new BackupPage(
        backup_,
        [this](const std::string& text, int32_t code, Colour colour) { log(text, code, colour); },
        clock_);
    window_.setPage(TfMain::BackupPage, backupPage_);
    window_.setPage(TfMain::DbBackupOutputPage, makeServiceOutputPage(backup_.serviceOutput));
    shell_.hooks().loadTasks = [this] {
        backup_.tasks.setLockLength(shell_.taskLockLength());
        backupPage_->loadTasks();
        showMonitorPath();
    };
    window_.setNewRecordAction(TfMain::BackupPage, [this] { backupPage_->newTask(); });
    window_.setDeleteAction(TfMain::BackupPage, [this] { backupPage_->deleteTask(); });
    // Queued, so the tick runs outside the timer's own activation and later ticks still
    // arrive while a run lets the window process messages.
    QObject::connect(
        &shell_.Timer, &QTimer::timeout, &window_,
        [this] { window_.guarded([this] { backup_.scheduler.tick(); }); }, Qt::QueuedConnection);
}

void Application::wireMonitor() {
    // Daily monitor of the backup folders, also at once from "Провери".
    shell_.hooks().runBackupMonitor = [this] { monitor_.RunBackupMonitor(); };
    QObject::connect(backupPage_->monitorCheckButton(), &QPushButton::clicked, &window_,
                     [this] { window_.guarded([this] { monitor_.RunBackupMonitor(); }); });
    QObject::connect(backupPage_->monitorChooseButton(), &QPushButton::clicked, &window_, [this] {
        QString folder = TfDir::chooseFolder(backupPage_->monitorEdit()->text(), &window_);
        window_.guarded([&] {
            if (monitor_.ChooseMonitorPath(folder.toStdString()))
                showMonitorPath();
        });
    });
}

void Application::showMonitorPath() {
    backupPage_->monitorEdit()->setText(
        QString::fromStdString(shell_.settings().text(Setting::MonitorPath)));
}

void Application::start() {
    window_.guarded([this] { shell_.FormCreate(); });
    window_.show();
}

} // namespace velk
