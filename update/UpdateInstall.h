#pragma once

#include "ApplicationRegistry.h"
#include "EventLog.h"
#include "FbService.h"
#include "SchemaSync.h"
#include "UpdateCheck.h"

#include <functional>
#include <string>
#include <vector>

namespace velk {

namespace fb {
class Database;
}
class ProgramFiles;

// Installation of an update package into the selected application: the package's checks and
// signature, the backup of each database, the rehearsal on a copy restored from that backup,
// the schema passes, the program files and LAST_UPDATE. Everything the window shows or does
// goes through the hooks.
class UpdateInstall {
public:
    struct Hooks {
        LogFunction log;
        std::function<void()> pump;
        std::function<void(bool on, const std::string& text)> showWait;
        // The pause after a database backup.
        std::function<void(int milliseconds)> wait;
        // An empty line in the event log view.
        std::function<void()> blankLine;
        // The hidden view of the update script.
        std::function<void(const std::vector<std::string>& lines)> showScript;
        std::function<std::string()> dbaUser;
        std::function<std::string()> dbaPassword;
        std::function<bool()> manualUpdateMode;
        std::function<bool()> ignoreUpdateDate;
        // The package-file edit (manual update mode).
        std::function<std::string()> packageFile;
        // The vendor's public key for package signatures (base64); empty = none set.
        std::function<std::string()> signingKey;
        // Manual update mode: may a package without the vendor's signature be installed?
        std::function<bool(const std::string& question)> confirmUnsigned;
        // Rehearse every database update on a copy restored from its fresh backup.
        std::function<bool()> rehearse;
        // Before an automatic installation: the automatic check off, the buttons disabled.
        std::function<void()> beginInstall;
        // At the end, also after a failure: timers, buttons and pages as before, manual
        // update mode off, the ignore-date box unticked.
        std::function<void()> endInstall;
        // The tray icon back to normal, no more blinking.
        std::function<void()> trayNormal;
        // How many update backups of one database stay in "Backup" (the newest); 3 when unset.
        std::function<int()> keepBackups;
        // The mail telling that an update stopped because it would have lost data the
        // package does not state: application name + "/" + database + ": " + what would go.
        std::function<void(const std::string& text)> mailDataLoss;
    };

    struct Paths {
        std::string download;  // "Download" of the base folder
        std::string checkTemp; // "CheckTemp.txt"
    };

    UpdateInstall(ApplicationRegistry& registry, UpdateCheck& check, VendorFtp& ftp,
                  VendorDatabase& database, const Clock& clock, Paths paths,
                  RichTextLog& serviceOutput, Hooks hooks);

    // The install image: download (unless in manual mode) and installation. A failure that
    // escapes is rethrown after the window was restored.
    void InstallUpdate();
    // The package at path into the selected application.
    void InstallPackage(const std::string& path);
    // One database: backup, checks, rehearsal, restore when its formats run out, the passes.
    bool UpdateDatabase(const std::string& connectionString, bool isMain);
    // At start: the installations a kill cut short (a journal in the Backup folder of a
    // registered program) are finished, or reported with what was left as it was.
    void ResumeInterrupted();

    // Tables whose format number passes this are rebuilt by a restore first.
    static constexpr int64_t kFormatLimit = 240;
    static constexpr int kRestorePageBuffers = 3000;
    static constexpr int kPauseAfterBackup = 6000;
    static constexpr int kDefaultKeptBackups = 3;

    // The backup of the last database handled.
    const std::string& backupPath() const { return backupPath_; }

private:
    struct Server {
        std::string host;     // before the first ":"; empty: the engine inside this process
        std::string database; // after it
    };
    static Server serverOf(const std::string& connectionString);
    fbsvc::ServiceTarget serviceTarget(const std::string& host) const;
    fbsvc::LineSink serviceSink();

    bool trustedCopy(const std::string& source, const std::string& archive);
    // The new program files into place (code 208 when they cannot be), then LAST_UPDATE,
    // code 12 and the further databases.
    bool placeFiles(ProgramFiles& files);
    void completeInstallation(ProgramFiles& files, size_t furtherFrom, bool announce);
    void resume(const std::string& journal);
    void note(const std::vector<std::pair<std::string, std::string>>& values) const;
    void keepNewestBackups(const std::string& connectionString) const;
    std::string saveMaster(const std::string& archive, const std::string& entry);
    bool backupDatabase(const std::string& connectionString, const Server& server);
    std::string dbaUser() const;
    std::string dbaPassword() const;
    void connect(fb::Database& db, const std::string& connectionString) const;
    // Empty when the database opens, else why not.
    std::string openFailure(const std::string& connectionString) const;
    std::optional<int64_t> largestFormat(const std::string& connectionString,
                                         std::string& why) const;
    std::string selectedName() const;
    bool rehearse(const std::string& connectionString, const Server& server);
    bool restoreInPlace(const Server& server);
    void reportOutcome(const SyncOutcome& outcome, const std::string& connectionString);
    SchemaSync schemaSync();
    void updateFurtherDatabases(size_t from);

    void log(const std::string& text, int32_t code, Colour colour) const;
    void pump() const;
    bool ask(const std::function<bool()>& hook) const { return hook && hook(); }

    ApplicationRegistry& registry_;
    UpdateCheck& check_;
    VendorFtp& ftp_;
    VendorDatabase& database_;
    const Clock& clock_;
    Paths paths_;
    RichTextLog& serviceOutput_;
    Hooks hooks_;

    RegisteredApplication app_; // a copy: timers may reload the registry meanwhile
    std::string masterConnection_;
    std::string backupPath_;
    // The journal of the installation under way (empty outside one).
    std::string journal_;
    // What the package's changes entry states (renames, drops meant).
    kit::TStatedChanges stated_;
    bool installing_ = false;
};

} // namespace velk
