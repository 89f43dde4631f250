#include "Application.h"

#include "AddApplicationPage.h"
#include "ApplicationsPage.h"
#include "BackupPage.h"
#include "ImageButton.h"
#include "IniFile.h"
#include "MessagesPage.h"
#include "OptionsPage.h"
#include "PackageCheck.h"
#include "Startup.h"
#include "TextCodec.h"
#include "TrayIcon.h"
#include "UpdatePage.h"
#include "ZfAlert.h"
#include "ZfDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>

namespace velk {

namespace {

void pumpEvents() {
    QCoreApplication::processEvents();
}

// Log codes of the run's display.
constexpr int32_t kRunStartedCode = 107;

// Failures outside a run that deserve a message beside the tray icon while the window is
// hidden: a task that could not start, a failed mail, a failed FTP test. A run's own failures
// come as one message at its end, naming the heaviest.
bool isTrayWorthyFailure(int32_t code) {
    switch (code) {
    case 103:
    case 102:
    case 38:
        return true;
    default:
        return false;
    }
}

} // namespace

Application::Application(AppPaths paths, const Clock& clock, SecretBox secrets,
                         ProcessControl& processes)
    : interactive(!isHeadless()), clock_(clock),
      shell_(std::move(paths), clock, std::move(secrets)),
      alerts_(shell_.settings(), shell_.log(), clock, mailer_, shell_.paths().mailLog),
      heartbeat_(shell_.paths().programs, shell_.paths().guard, clock, processes),
      ftpExport_(shell_.settings(), exportClient_, clock, shell_.paths().bmLog,
                 {[this](const std::string& text, int32_t code, Colour colour) {
                      log(text, code, colour);
                  },
                  pumpEvents, [this](int ms) { pumpedWait(ms); },
                  [this](const std::string& question) {
                      return confirmServerKey && confirmServerKey(question);
                  }}),
      retention_(shell_.settings(), pumpEvents),
      backup_(shell_.paths().tasks, clock, backupRunHooks()),
      monitor_(shell_.settings(), clock,
               {[this](const std::string& text, int32_t code, Colour colour) {
                    log(text, code, colour);
                },
                [this](const std::string& subject, const std::string& body,
                       const std::string& section) { alerts_.SendMail(subject, body, section); },
                [this](bool enabled) { enabled ? shell_.tCheck.start() : shell_.tCheck.stop(); }}),
      registry_(shell_.paths().apps, shell_.paths().exe, clock,
                [this](const std::string& text, int32_t code, Colour colour) {
                    log(text, code, colour);
                }),
      vendorDb_(vendorSettings(), clock,
                [this](const std::string& text, int32_t code, Colour colour) {
                    log(text, code, colour);
                }),
      vendorFtp_(
          vendorSettings(), updateClient_,
          [this](const std::string& text, int32_t code, Colour colour) { log(text, code, colour); },
          pumpEvents),
      messages_(
          {shell_.paths().message, shell_.paths().messageLog, shell_.paths().checkTemp}, clock,
          [this](const std::string& text, int32_t code, Colour colour) { log(text, code, colour); },
          [this] {
              return ParseClientCodePairs(shell_.settings().value(Setting::VendorClientCodes));
          }),
      updateCheck_(registry_, vendorDb_, vendorFtp_, clock, shell_.paths().download,
                   updateCheckHooks()),
      install_(registry_, updateCheck_, vendorFtp_, vendorDb_, clock,
               {shell_.paths().download, shell_.paths().checkTemp}, installServiceOutput_,
               updateInstallHooks()),
      autoInstall_(registry_, install_, clock, autoInstallHooks()), window_(shell_) {
    wireAlerts();
    wireHeartbeat();
    wireFtpExport();
    wireBackup();
    wireMonitor();
    wireUpdates();
    wireUpdatePages();
    wireMessages();
    wireRunDisplay();
}

Application::~Application() {
    // Their hooks refer to this object.
    for (const auto& alert : openAlerts_)
        delete alert.data();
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
    hooks.wait = [this](int ms) { pumpedWait(ms); };
    hooks.stopRequested = [this] { return window_.isClosing(); };
    hooks.archiveProgress = [this](double fraction) { runProgress(fraction); };
    hooks.mailArchiveFailure = [this](const std::string& path, const std::string& reason) {
        alerts_.MailArchiveFailure(path, reason);
    };
    hooks.dbaUser = [this] { return shell_.settings().dbaUser(); };
    hooks.dbaPassword = [this] { return shell_.settings().value(Setting::DbaPassword); };
    // FTP export after every run and local retention after every archiving attempt.
    hooks.afterRun = [this](RunOutcome& outcome) {
        if (auto failure = ftpExport_.Export(outcome))
            outcome.failures.list.push_back(*failure);
    };
    hooks.localRetention = [this](const RetentionRequest& request) { retention_.Apply(request); };
    hooks.removeTemporaries = [this] { removeTemporaries(); };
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
    heartbeat_.sources().ftpConnected = [this] { return vendorFtp_.Connected(); };
    heartbeat_.sources().sqlConnectionMarker = [this] { return vendorDb_.statusMarker(); };
    QObject::connect(&shell_.Timer1, &QTimer::timeout, &window_, [this] {
        auto status = heartbeat_.tick();
        window_.ftpStatusLabel()->setText(QString::fromStdString(status.ftp));
        window_.sqlStatusLabel()->setText(QString::fromStdString(status.sql));
        // Without its heartbeat the watchdog takes the program for hung and restarts it.
        if (!status.beatFailure.empty())
            shell_.reportFailure("Сигналът за наблюдателя VelkGuardian не може да бъде записан [" +
                                 status.beatFailure + "]");
    });
}

void Application::wireFtpExport() {
    auto* options = window_.optionsPage();
    options->onExportFtpTest = [this] { ftpExport_.TestConnection(); };
    confirmServerKey = [this](const std::string& question) {
        return QMessageBox::question(&window_, "Velkora", QString::fromStdString(question),
                                     QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    options->onExportPathHelp = [this] { ftpExport_.ShowPathHelp(); };
    options->onExportSwitchesHelp = [this] { ftpExport_.ShowSwitchHelp(); };
}

void Application::wireBackup() {
    backupPage_ = new BackupPage(
        backup_,
        [this](const std::string& text, int32_t code, Colour colour) { log(text, code, colour); },
        clock_);
    backupPage_->showError = [this](const QString& text) {
        if (window_.showError)
            window_.showError(text);
    };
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
        [this] { window_.guardedInBackground([this] { backup_.scheduler.tick(); }); },
        Qt::QueuedConnection);
}

void Application::wireRunDisplay() {
    backup_.onRunStarted = [this](const BackupTask& task) { runStarted(task); };
    backup_.onRunEnded = [this](const BackupTask& task, const RunOutcome& outcome) {
        runEnded(task, outcome);
    };
    backup_.onStatusChanged = [this] { backupPage_->refreshStatus(); };
    window_.runUnderWay = [this] { return QString::fromStdString(runningTask_); };
    shell_.log().onLogged = [this](const std::string& text, int32_t code, Colour colour) {
        // A mail that fails during a run is the run's failed-archive mail: the run's message
        // names the failure that counts.
        if (colour == colours::Red && isTrayWorthyFailure(code) &&
            !(code == 102 && !runningTask_.empty()))
            window_.trayMessage(QString::fromStdString(text), true);
    };
}

void Application::runStarted(const BackupTask& task) {
    runningTask_ = task.Name;
    shownPercent_ = -1;
    try {
        log("Задача " + task.Name + ": архивирането започна", kRunStartedCode, colours::Black);
    } catch (const std::exception&) {
        // The line is in the view; the run goes on and reports its own failures.
    }
    backupPage_->showRun(QString::fromStdString(task.Name), -1);
    window_.tray()->setStatus("Архивиране: " + QString::fromStdString(task.Name));
}

void Application::runProgress(double fraction) {
    int percent = static_cast<int>(fraction * 100);
    if (percent == shownPercent_)
        return;
    shownPercent_ = percent;
    const QString name = QString::fromStdString(runningTask_);
    backupPage_->showRun(name, percent);
    window_.tray()->setStatus(QString("Архивиране: %1 – %2 %").arg(name).arg(percent));
}

void Application::runEnded(const BackupTask& task, const RunOutcome& outcome) {
    runningTask_.clear();
    backupPage_->showRun(QString(), -1);
    if (outcome.skipped)
        return;
    const QString name = QString::fromStdString(task.Name);
    const RunFailure* heaviest = outcome.failures.heaviest();
    if (outcome.succeeded() || !heaviest) {
        const QString when = QString::fromStdString(formats::dateTime(clock_.now()).substr(0, 16));
        window_.tray()->setStatus(
            QString("Последен архив: %1, %2 – %3")
                .arg(name, when, outcome.archiveValid ? "успешен" : "неуспешен"));
        return;
    }
    // The tip and the one message of the run name its heaviest failure.
    window_.tray()->setStatus(QString("Неуспешен архив: %1 – %2")
                                  .arg(name, QString::fromStdString(heaviest->reason.plain)));
    if (!window_.isClosing())
        window_.trayMessage(QString("Задача %1: неуспешен архив – %2")
                                .arg(name, QString::fromStdString(heaviest->reason.text())),
                            true);
}

void Application::pumpedWait(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired() && !window_.isClosing()) {
        pumpEvents();
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<qint64>(10, deadline.remainingTime())));
    }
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

VendorSettings Application::vendorSettings() {
    VendorSettings s;
    s.account = [this] {
        const Settings& settings = shell_.settings();
        return VendorAccount{
            settings.value(Setting::VendorHost), settings.value(Setting::VendorDatabase),
            settings.value(Setting::VendorUser), settings.value(Setting::VendorPassword),
            settings.value(Setting::VendorWeb)};
    };
    s.sqlVersion = [this] { return shell_.settings().listItem(Setting::SqlVersion); };
    s.sqlPort = [this] { return shell_.settings().listItem(Setting::SqlPort); };
    s.ftpPassive = [this] { return shell_.settings().isOn(Setting::FtpPassive); };
    s.ftpAccountIndex = [this] { return shell_.settings().value(Setting::FtpAccount); };
    s.storeFtpAccountIndex = [this](const std::string& n) {
        shell_.settings().store(Setting::FtpAccount, n);
    };
    s.requireTls = [this] { return shell_.settings().tlsRequired(Setting::VendorTls); };
    return s;
}

UpdateCheck::Hooks Application::updateCheckHooks() {
    UpdateCheck::Hooks h;
    h.log = [this](const std::string& text, int32_t code, Colour colour) {
        // What stopped an installation without a person may be the check's failure.
        if (colour == colours::Red)
            install_.recordFailure(text);
        log(text, code, colour);
    };
    h.pump = pumpEvents;
    h.showWait = [this](bool on, const std::string& text) {
        updatePage_->ShowWait(on, QString::fromStdString(text));
    };
    h.showResult = [this](const std::string& text) {
        updatePage_->setResult(QString::fromStdString(text));
    };
    // An installation without a person takes nothing from the update page's controls.
    h.manualUpdateMode = [this] { return !install_.unattended() && window_.manualUpdateMode(); };
    h.ignoreUpdateDate = [this] { return !install_.unattended() && window_.ignoreUpdateDate(); };
    h.showPackageFileEdit = [this] { updatePage_->setPackageFileVisible(true); };
    h.trayAlert = [this] { window_.startTrayBlinking(); };
    h.mailUpdateFound = [this](const std::string& text, bool keyMissing) {
        alerts_.MailUpdateFound(text, keyMissing);
    };
    h.showAlert = [this](const std::string& title, const std::string& text, int index) {
        updateFound(title, text, index);
    };
    h.fetchMessages = [this](MySqlConnection& connection) {
        messages_.FetchVendorMessages(connection);
        newMessagesFetched();
    };
    h.setPackageFile = [this](const std::string& path) {
        updatePage_->setPackageFile(QString::fromStdString(path));
    };
    h.webAddress = [this] { return shell_.settings().value(Setting::VendorWeb); };
    h.signingKey = [this] { return shell_.settings().value(Setting::VendorSigningKey); };
    h.maxPackageBytes = [this]() -> uint64_t {
        // A value that is no positive number of MiB leaves the default.
        const std::string text = trimSpace(shell_.settings().value(Setting::UpdateMaxPackageMb));
        uint64_t mb = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mb);
        if (ec != std::errc() || end != text.data() + text.size() || mb == 0 || mb > (1u << 30))
            return 0;
        return mb << 20;
    };
    return h;
}

void Application::wireUpdates() {
    // The vendor connections: the stored FTP account at start, the two "Тест" images.
    shell_.hooks().selectFtpAccount = [this] { vendorFtp_.SelectFtpAccount(false); };
    auto* options = window_.optionsPage();
    options->onVendorFtpTest = [this] { vendorFtp_.TestConnection(); };
    options->onVendorSqlTest = [this] { vendorDb_.TestConnection(); };
    // The automatic check of the check timer and the check of the button and the tray.
    shell_.hooks().registeredApplicationCount = [this] {
        return static_cast<int>(registry_.applicationIndexes().size());
    };
    shell_.hooks().registryIndexAt = [this](int i) {
        auto indexes = registry_.applicationIndexes();
        return i >= 0 && i < static_cast<int>(indexes.size()) ? indexes[i] : i;
    };
    shell_.hooks().checkForUpdates = [this] { checkForUpdates(); };
    // A found update waiting for its time installs itself at a tick of the scheduler.
    QObject::connect(
        &shell_.Timer, &QTimer::timeout, &window_,
        [this] { window_.guardedInBackground([this] { autoInstall_.Tick(); }); },
        Qt::QueuedConnection);
}

AutoInstall::Hooks Application::autoInstallHooks() {
    AutoInstall::Hooks h;
    h.log = [this](const std::string& text, int32_t code, Colour colour) {
        log(text, code, colour);
    };
    h.enabled = [this] { return shell_.settings().isOn(Setting::UpdateAutoInstall); };
    h.window = [this] { return shell_.settings().text(Setting::UpdateWindow); };
    // Not in the middle of a backup run, nor under the hands of a person on the update page.
    h.busy = [this] {
        return install_.installing() || backup_.scheduler.runInProgress() ||
               window_.manualUpdateMode() || shownPage_ == TfMain::UpdatePage;
    };
    h.mailResult = [this](const std::string& subject, const std::vector<std::string>& lines) {
        alerts_.MailUpdateResult(shell_.settings().text(Setting::UpdateNotify), subject, lines);
    };
    return h;
}

// The pop-up of a found update; one that installs itself says when, and "Сега" still
// installs it at once. Nobody would see a pop-up without a display.
void Application::updateFound(const std::string& title, const std::string& text, int index) {
    autoInstall_.Found(index, updateCheck_.selectedPackage);
    const std::optional<DateTime> when = autoInstall_.NextInstallation();
    if (!when) {
        showAlert(title, text, index);
        return;
    }
    if (!interactive)
        return;
    const std::string at = *when == clock_.now()
                               ? std::string("сега")
                               : "на " + formats::shortDate(*when).substr(0, 5) + " в " +
                                     formats::longTime(*when).substr(0, 5);
    showAlert(title,
              "Актуализация от " + PackageDateText(updateCheck_.selectedPackage) +
                  "\nавтоматично " + at,
              index);
}

void Application::checkForUpdates() {
    // The check timer reads the next application from the shell: one counter for both.
    updateCheck_.nextApplication = shell_.nextApplicationIndex();
    updateCheck_.CheckForUpdates();
    shell_.setNextApplicationIndex(updateCheck_.nextApplication);
}

void Application::showAlert(const std::string& title, const std::string& text, int index) {
    TfAlert::Hooks hooks;
    hooks.checkTimerEnabled = [this] { return shell_.tCheck.isActive(); };
    hooks.openNow = [this](int i) {
        window_.showFromTray();
        window_.guarded([this, i] { openUpdatePage(i); });
    };
    hooks.closed = [this] {
        messages_.clearRefreshMark();
        vendorFtp_.Disconnect();
    };
    hooks.reportError = [this](const std::string& error) {
        if (window_.showError)
            window_.showError(QString::fromStdString(error));
    };
    hooks.trayGeometry = [this] { return window_.tray()->geometry(); };
    auto* alert = new TfAlert(QString::fromStdString(title), QString::fromStdString(text), index,
                              shell_.paths().checkTemp, hooks);
    std::erase_if(openAlerts_, [](const QPointer<TfAlert>& a) { return a.isNull(); });
    openAlerts_.emplace_back(alert);
    alert->showAlert();
}

void Application::openUpdatePage(int index) {
    // Shown first, so the wait display of the search is seen; showing it stops the timers.
    window_.showPage(TfMain::UpdatePage);
    updatePage_->setPackageFileVisible(false);
    bool found = false;
    try {
        found = updateCheck_.OpenUpdatePage(index);
    } catch (...) {
        updatePage_->setTitle(QString::fromStdString(updateCheck_.title()));
        updatePage_->setInstallVisible(false);
        throw;
    }
    updatePage_->setTitle(QString::fromStdString(updateCheck_.title()));
    updatePage_->setInstallVisible(found);
}

void Application::wireUpdatePages() {
    auto logTo = [this](const std::string& text, int32_t code, Colour colour) {
        log(text, code, colour);
    };
    applicationsPage_ = new ApplicationsPage(registry_);
    addApplicationPage_ = new AddApplicationPage(registry_, pumpEvents, logTo);
    updatePage_ = new UpdatePage(shell_.TimerPB);
    window_.setPage(TfMain::ApplicationsPage, applicationsPage_);
    window_.setPage(TfMain::AddApplicationPage, addApplicationPage_);
    window_.setPage(TfMain::UpdatePage, updatePage_);
    shell_.hooks().loadRegistry = [this] { applicationsPage_->LoadRegistry(); };
    shell_.hooks().resetUpdateProgress = [this] { updatePage_->resetProgress(); };
    window_.setNewRecordAction(TfMain::ApplicationsPage,
                               [this] { window_.showPage(TfMain::AddApplicationPage); });
    applicationsPage_->onOpenUpdatePage = [this](int i) {
        window_.guarded([this, i] { openUpdatePage(i); });
    };
    // The panel whose label was clicked must outlive the click: the reload comes with tDel.
    applicationsPage_->onRemove = [this](int i) {
        registry_.RemoveApplication(i);
        shell_.tDel.start();
    };
    shell_.tDel.setSingleShot(true);
    QObject::connect(&shell_.tDel, &QTimer::timeout, &window_,
                     [this] { window_.guarded([this] { applicationsPage_->LoadRegistry(); }); });
    addApplicationPage_->onAdded = [this] {
        applicationsPage_->LoadRegistry();
        window_.showPage(TfMain::ApplicationsPage);
    };
    // The install image: download (unless in manual update mode) and installation.
    updatePage_->onInstall = [this] { window_.guarded([this] { install_.InstallUpdate(); }); };
    // The update page holds the automatic check and the registry reload while it is shown;
    // leaving it lets them run again (the registry is reloaded once) and closes the vendor
    // database connection.
    QObject::connect(&window_, &TfMain::pageShown, &window_, [this](TfMain::Page page) {
        // The next run may have moved on since the page was last seen.
        if (page == TfMain::BackupPage)
            backupPage_->refreshStatus();
        if (page == TfMain::UpdatePage) {
            shell_.tDel.stop();
            shell_.tCheck.stop();
        } else if (shownPage_ == TfMain::UpdatePage) {
            shell_.tDel.start();
            shell_.tCheck.start();
            vendorDb_.Disconnect();
        }
        shownPage_ = page;
    });
}

void Application::wireMessages() {
    messagesPage_ = new MessagesPage(messageView_, shell_.paths().messageLog);
    messagesPage_->showError = [this](const QString& text) {
        if (window_.showError)
            window_.showError(text);
    };
    window_.setPage(TfMain::MessagesPage, messagesPage_);
    window_.onMessagesMenu = [this] { showMessages(); };
}

void Application::showMessages() {
    messages_.ShowMessages(messageView_, [this] { checkForUpdates(); });
    window_.showPage(TfMain::MessagesPage);
    window_.stopTrayBlinking();
}

// New messages make the message button appear and the tray blink; an important one comes up
// by itself, once (showing marks it as seen for good), after the check that fetched it.
void Application::newMessagesFetched() {
    const auto& fresh = messages_.newMessages();
    if (fresh.empty())
        return;
    window_.messageButton()->show();
    const bool important =
        std::any_of(fresh.begin(), fresh.end(), [](const VendorMessage& m) { return m.important; });
    if (!important) {
        window_.startMessageBlinking();
        return;
    }
    if (bringUpQueued_)
        return;
    bringUpQueued_ = true;
    QTimer::singleShot(0, &window_, [this] {
        bringUpQueued_ = false;
        window_.guardedInBackground([this] {
            window_.showFromTray();
            showMessages();
        });
    });
}

void Application::removeTemporaries() {
    removeIniTemporaries(shell_.paths());
    BackupRun::removeTemporaries(backup_.tasks.tasks());
}

void Application::quit() {
    window_.close();
    // Asked before the main loop runs (a signal during start-up), it still ends that loop.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void Application::start() {
    // FormCreate takes its own steps one by one and starts the timers whatever failed.
    shell_.FormCreate();
    // Showing the window loads the task list, whose destinations are cleaned up too.
    shell_.startupStep("show", [this] { window_.show(); });
    shell_.startupStep("temporaries", [this] { removeTemporaries(); });
    // From the main loop: finishing an installation may update further databases, and the
    // window and the heartbeat keep working meanwhile.
    QTimer::singleShot(0, &window_, [this] {
        shell_.startupStep("installations", [this] { finishInterruptedInstallations(); });
    });
}

const std::vector<std::string>& Application::startupStepNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all = MainShell::startupStepNames();
        all.insert(all.end(), {"show", "temporaries", "installations"});
        return all;
    }();
    return names;
}

} // namespace velk
