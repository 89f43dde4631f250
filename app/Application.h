#pragma once

#include "BackupManager.h"
#include "FtpClient.h"
#include "FtpExport.h"
#include "Heartbeat.h"
#include "MailAlerts.h"
#include "MainShell.h"
#include "SmtpClient.h"
#include "ZfMain.h"

namespace velk {

class BackupPage;

// The main program as one object: it owns every service in the order they depend on each
// other and wires them together, one member function per module. The window is the last
// member, so it and its pages (which refer to the services) go first when the program ends.
class Application {
public:
    Application(AppPaths paths, const Clock& clock, SecretBox secrets, ProcessControl& processes);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Start-up and the first showing of the window, as at launch.
    void start();

    MainShell& shell() { return shell_; }
    TfMain& window() { return window_; }
    BackupManager& backup() { return backup_; }
    BackupPage* backupPage() const { return backupPage_; }

private:
    BackupRunHooks backupRunHooks();
    void wireAlerts();
    void wireHeartbeat();
    void wireFtpExport();
    void wireBackup();
    void wireMonitor();
    void log(const std::string& text, int32_t code, Colour colour);
    void showMonitorPath();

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
    TfMain window_;
    BackupPage* backupPage_ = nullptr; // owned by the window
};

} // namespace velk
