#pragma once

#include "ApplicationRegistry.h"
#include "AutoInstall.h"
#include "BackupManager.h"
#include "FtpClient.h"
#include "FtpExport.h"
#include "Heartbeat.h"
#include "MailAlerts.h"
#include "MainShell.h"
#include "SmtpClient.h"
#include "UpdateCheck.h"
#include "UpdateInstall.h"
#include "VendorDatabase.h"
#include "VendorFtp.h"
#include "VendorMessages.h"
#include "ZfMain.h"

#include <QPointer>
#include <vector>

namespace velk {

class AddApplicationPage;
class ApplicationsPage;
class BackupPage;
class MessagesPage;
class TfAlert;
class UpdatePage;

// The main program as one object: it owns every service in the order they depend on each
// other and wires them together, one member function per module. The window is the last
// member, so it and its pages (which refer to the services) go first when the program ends.
class Application {
public:
    Application(AppPaths paths, const Clock& clock, SecretBox secrets, ProcessControl& processes);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Start-up and the first showing of the window, as at launch. Never throws: each step
    // runs on its own and the timers start whatever failed (MainShell::startupStep).
    void start();
    // Every step of start(), in order: those of MainShell and the program's own.
    static const std::vector<std::string>& startupStepNames();
    // Ends the program as "Изход" does (SIGTERM, a logout); also when asked before the main
    // loop runs, and in the middle of a backup run, which stops at its next step.
    void quit();

    MainShell& shell() { return shell_; }
    TfMain& window() { return window_; }
    BackupManager& backup() { return backup_; }
    MailAlerts& alerts() { return alerts_; }
    FtpExport& ftpExport() { return ftpExport_; }
    BackupPage* backupPage() const { return backupPage_; }
    ApplicationRegistry& registry() { return registry_; }
    VendorDatabase& vendorDatabase() { return vendorDb_; }
    VendorFtp& vendorFtp() { return vendorFtp_; }
    UpdateCheck& updateCheck() { return updateCheck_; }
    UpdateInstall& updateInstall() { return install_; }
    AutoInstall& autoInstall() { return autoInstall_; }
    MailAlerts& mailAlerts() { return alerts_; }
    VendorMessages& messages() { return messages_; }
    ApplicationsPage* applicationsPage() const { return applicationsPage_; }
    UpdatePage* updatePage() const { return updatePage_; }
    // The update page of a registered application (its panel's title, "Сега" of a pop-up).
    void openUpdatePage(int index);
    // The message button: new vendor messages on the message page.
    void showMessages();
    // Manual update mode: may a package without the vendor's signature be installed?
    // A question box unless replaced.
    std::function<bool(const std::string& question)> confirmUnsignedPackage;
    // The SFTP export's test: may the server's host key (new or changed) be trusted? A question
    // box unless replaced.
    std::function<bool(const std::string& question)> confirmServerKey;
    // Someone may see the window and its pop-ups (no offscreen or minimal platform). Without
    // anyone, an update that installs itself gets no pop-up: the log says when it installs.
    bool interactive;

private:
    BackupRunHooks backupRunHooks();
    void wireAlerts();
    void wireHeartbeat();
    void wireFtpExport();
    void wireBackup();
    void wireMonitor();
    VendorSettings vendorSettings();
    UpdateCheck::Hooks updateCheckHooks();
    void wireUpdates();
    void wireUpdatePages();
    UpdateInstall::Hooks updateInstallHooks();
    AutoInstall::Hooks autoInstallHooks();
    void updateFound(const std::string& title, const std::string& text, int index);
    void setInstallControlsEnabled(bool enabled);
    void finishInterruptedInstallations();
    void wireMessages();
    void newMessagesFetched();
    void checkForUpdates();
    void showAlert(const std::string& title, const std::string& text, int index);
    void log(const std::string& text, int32_t code, Colour colour);
    // What a kill in the middle of a write or a run left behind (INI and archive temporaries).
    void removeTemporaries();
    void showMonitorPath();
    // The backup run as the window shows it: the start line, the page's busy state, the
    // tray's tip and messages.
    void wireRunDisplay();
    void runStarted(const BackupTask& task);
    void runEnded(const BackupTask& task, const RunOutcome& outcome);
    void runProgress(double fraction);
    void trayMessageFor(const std::string& text, int32_t code);
    // A pause of the run that keeps the window alive; it ends early when the program closes.
    void pumpedWait(int milliseconds);

    const Clock& clock_;
    MainShell shell_;
    SmtpClient mailer_;
    MailAlerts alerts_;
    Heartbeat heartbeat_;
    FtpClient exportClient_;
    FtpExport ftpExport_;
    LocalRetention retention_;
    BackupManager backup_;
    BackupMonitor monitor_;
    // Update manager and vendor messages.
    ApplicationRegistry registry_;
    VendorDatabase vendorDb_;
    FtpClient updateClient_;
    VendorFtp vendorFtp_;
    RichTextLog messageView_;
    VendorMessages messages_;
    UpdateCheck updateCheck_;
    RichTextLog installServiceOutput_; // hidden: kept for whoever examines a failure
    UpdateInstall install_;
    AutoInstall autoInstall_;
    TfMain window_;
    // Owned by the window.
    BackupPage* backupPage_ = nullptr;
    ApplicationsPage* applicationsPage_ = nullptr;
    AddApplicationPage* addApplicationPage_ = nullptr;
    UpdatePage* updatePage_ = nullptr;
    MessagesPage* messagesPage_ = nullptr;
    TfMain::Page shownPage_ = TfMain::WelcomePage;
    // The run under way (its task's name) and the share of its archive shown last.
    std::string runningTask_;
    int shownPercent_ = -1;
    // Pop-ups are windows of their own; those still open when the program ends go with it.
    std::vector<QPointer<TfAlert>> openAlerts_;
    // An important vendor message is about to come up by itself.
    bool bringUpQueued_ = false;
};

} // namespace velk
