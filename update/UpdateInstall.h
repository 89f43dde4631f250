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
class Statement;
} // namespace fb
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
        // An installation without a person: how many minutes other attachments of a database
        // are waited for before it is given up (UPDATE / WAIT_USERS_MIN).
        std::function<int()> waitUsersMinutes;
        // The program is closing: a wait for other attachments ends at once.
        std::function<bool()> stopRequested;
    };

    // What an installation came to, for the result mail of one without a person.
    struct Outcome {
        bool started = false; // false: another installation was under way, nothing was done
        bool installed = false;
        std::string application; // its name
        std::string version;     // the package's date
        int64_t seconds = 0;
        std::string reason;    // why it failed: the first failure logged
        std::string unchanged; // what the failure left as it was
        // Further databases (DataBases.txt) that were not brought to the new structure.
        std::vector<std::string> notUpdated;
    };

    // Someone attached to a database besides this program (MON$ATTACHMENTS).
    struct Attachment {
        std::string user, address, process;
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
    // The same installation of application index (a registry index) without a person: never a
    // dialog (a question counts as a refusal, code 225), and before the live change of each
    // database the other attachments are waited for (codes 223, 224). Never throws.
    Outcome InstallUnattended(int index);
    // True while an installation runs, and while one without a person runs.
    bool installing() const { return installing_; }
    bool unattended() const { return unattended_; }
    // A failure that another module logged during the installation: the first one is the
    // reason the result names.
    void recordFailure(const std::string& text);
    // The package at path into the selected application; true when it was installed whole
    // (the main database, the program files and LAST_UPDATE).
    bool InstallPackage(const std::string& path);
    // One database: backup, checks, rehearsal, restore when its formats run out, the passes.
    bool UpdateDatabase(const std::string& connectionString, bool isMain);
    // At start: the installations a kill cut short (a journal in the Backup folder of a
    // registered program) are finished, or reported with what was left as it was.
    void ResumeInterrupted();

    // The applications and servers attached to a database, without this program's own
    // attachment and the server's own; nullopt with why when the database cannot be asked.
    std::optional<std::vector<Attachment>> OtherAttachments(const std::string& connectionString,
                                                            std::string& why) const;
    // The size of the application's databases (the main one and those of DataBases.txt) whose
    // files lie on this computer.
    static int64_t DatabaseBytes(const RegisteredApplication& app);
    // The keys of the application's registry file that remember the last installation's
    // duration and its databases' size, for the estimate of the next one.
    static constexpr const char* kLastSecondsKey = "LAST_UPDATE_SECONDS";
    static constexpr const char* kLastBytesKey = "LAST_UPDATE_BYTES";

    // How often the attachments are looked at again while they are waited for.
    int attachmentPollMs = 5000;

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

    // The shared routine of both kinds of installation; what escaped it, if anything.
    std::exception_ptr run(bool unattended);
    bool manualMode() const { return !unattended_ && ask(hooks_.manualUpdateMode); }
    // A question to the person; without one it is a refusal, logged.
    bool confirm(const std::string& question);
    bool waitForOtherAttachments(const std::string& connectionString);
    void recordDuration(const DateTime& began);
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
    std::string query(const std::string& connectionString, const std::string& sql,
                      const std::function<void(fb::Statement&)>& row) const;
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

    void log(const std::string& text, int32_t code, Colour colour);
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
    bool unattended_ = false;
    Outcome outcome_;
    // How far the installation under way came: the main database's live change began, the
    // main database is done.
    bool mainChanging_ = false;
    bool mainDone_ = false;
};

} // namespace velk
