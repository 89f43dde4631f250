#pragma once

#include "BackupRun.h"
#include "FtpClient.h"
#include "Settings.h"

#include <functional>
#include <optional>
#include <string>

namespace velk {

// Sends each run's archive to the user's FTP server and keeps BM.log.
class FtpExport {
public:
    // Logged when the server would not let the upload take its name by renaming.
    static constexpr int32_t kUploadedInPlaceCode = 106;
    // An SFTP server whose host key is not the confirmed one: nothing is sent to it.
    static constexpr int32_t kHostKeyRefusedCode = 131;
    // The same events as on the vendor's connections: TLS demanded and not offered, and a
    // certificate that is not trusted.
    static constexpr int32_t kTlsMissingCode = 235;
    static constexpr int32_t kCertificateRefusedCode = 236;
    // An archive that could not be encrypted for its recipients: nothing leaves in clear.
    static constexpr int32_t kEncryptionFailedCode = 132;

    struct Hooks {
        LogFunction log;
        std::function<void()> pump;
        std::function<void(int milliseconds)> wait;
        // The test image only: asks the person a yes/no question (whether to trust the SFTP
        // server's host key). Never asked during a run.
        std::function<bool(const std::string& question)> confirmHostKey;
    };

    FtpExport(Settings& settings, FtpClient& client, const Clock& clock, std::string bmLogPath,
              Hooks hooks);

    // Called at the end of every run; returns the transfer's failure, none when it worked or
    // no FTP server is set up (that is said in a grey line, BM.log records it as the failed
    // transfer it is). A transfer that worked but cannot be recorded in BM.log is logged and
    // acted on as done; then the failure to record it is thrown (IniError).
    std::optional<RunFailure> Export(const RunOutcome& outcome);
    // Whether an FTP server for the archives is set up at all.
    bool isSetUp() const;
    // The test image of the FTP export group. For SFTP a host key not yet confirmed (or
    // changed) is shown through confirmHostKey and stored when the person accepts it.
    void TestConnection();
    // The "i" buttons beside "Път:" and beside the two FTP switches.
    void ShowPathHelp();
    void ShowSwitchHelp();

    // [folder + "/"] + user + task index + suffix + the archive's extension.
    static std::string RemoteName(const std::string& folder, const std::string& user, int taskIndex,
                                  const std::string& suffix, const std::string& archivePath);
    // Date-time in the system's format without ".", ":" and " ".
    static std::string TimeSuffix(const DateTime& now);
    // Where the encrypted copy of an archive goes: beside it, with ".age" added.
    static std::string EncryptedName(const std::string& archivePath) {
        return archivePath + ".age";
    }

private:
    // The archive as it leaves the machine: itself, or its copy encrypted to the recipients
    // (then also the local copy when asked). Empty after a failure, which is logged.
    std::string encryptForExport(const RunOutcome& outcome);
    void logHostKeyRefusal();
    // The line of a connection refused for its TLS, when it was.
    void logTlsRefusal();
    void configureClient();
    void record(const char* operation);
    void recordFailure(const RunOutcome& outcome, const Reason& why);
    void log(const std::string& text, int32_t code, Colour colour) const;

    Settings& settings_;
    FtpClient& client_;
    const Clock& clock_;
    std::string bmLogPath_;
    Hooks hooks_;
    // The client serves one transfer or test at a time; both let the window
    // work meanwhile, so a click or a tick could otherwise reach it midway.
    bool inUse_ = false;
};

// Thins out a destination folder so the new archive is its only ordinary file.
class LocalRetention {
public:
    LocalRetention(Settings& settings, std::function<void()> pump);
    void Apply(const RetentionRequest& request);

private:
    Settings& settings_;
    std::function<void()> pump_;
};

// Daily check that every folder below the monitored one got a fresh archive.
class BackupMonitor {
public:
    struct Hooks {
        LogFunction log;
        // SendMail(subject, body, record section).
        std::function<void(const std::string&, const std::string&, const std::string&)> sendMail;
        // Stops and restarts the check timer around the walk.
        std::function<void(bool enabled)> enableCheckTimer;
    };

    BackupMonitor(Settings& settings, const Clock& clock, Hooks hooks);

    void RunBackupMonitor();
    // The folders below root (depth first, hidden ones included) without a fresh file.
    std::vector<std::string> FoldersWithoutFreshFile(const std::string& root) const;
    // Chosen with the folder dialog: an existing folder is stored at once.
    bool ChooseMonitorPath(const std::string& folder);

private:
    Settings& settings_;
    const Clock& clock_;
    Hooks hooks_;
};

} // namespace velk
