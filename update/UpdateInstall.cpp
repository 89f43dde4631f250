#include "UpdateInstall.h"

#include "FbDatabase.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "IniFile.h"
#include "PackageChanges.h"
#include "PackageCheck.h"
#include "PackageSignature.h"
#include "ProgramFiles.h"
#include "TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace velk {

namespace fs = std::filesystem;

namespace {

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

std::string invalidDatabaseText(const std::string& connectionString) {
    return "Невалидна база " + inQuotes(connectionString) +
           ". Процесът е спрян. Проверете дали файла съществува. Отстранете проблема и "
           "стартирайте актуализацията отново, за да могат да бъдат обновени всички бази.";
}

// A file written for a database's server gets the owner and permissions of the database
// beside it, so the same server can open it. Whatever cannot be set stays as it is.
void matchOwnerAndMode(const std::string& path, const std::string& model) {
    struct stat st {};
    if (::stat(model.c_str(), &st) != 0)
        return;
    if (::chmod(path.c_str(), st.st_mode & 07777) != 0) {
        // left as the umask made it
    }
    if (::geteuid() == 0 && ::chown(path.c_str(), st.st_uid, st.st_gid) != 0) {
        // left to root
    }
}

std::string stampOf(const DateTime& now) {
    std::string date = formats::shortDate(now), time = formats::longTime(now);
    std::erase(date, '.');
    std::erase(time, ':');
    return date + "_" + time + std::to_string(now.msec);
}

} // namespace

UpdateInstall::UpdateInstall(ApplicationRegistry& registry, UpdateCheck& check, VendorFtp& ftp,
                             VendorDatabase& database, const Clock& clock, Paths paths,
                             RichTextLog& serviceOutput, Hooks hooks)
    : registry_(registry), check_(check), ftp_(ftp), database_(database), clock_(clock),
      paths_(std::move(paths)), serviceOutput_(serviceOutput), hooks_(std::move(hooks)) {}

void UpdateInstall::log(const std::string& text, int32_t code, Colour colour) {
    if (colour == colours::Red && unattended_)
        recordFailure(text);
    if (hooks_.log)
        hooks_.log(text, code, colour);
}

void UpdateInstall::pump() const {
    if (hooks_.pump)
        hooks_.pump();
}

void UpdateInstall::InstallUpdate() {
    if (std::exception_ptr failure = run(false))
        std::rethrow_exception(failure);
}

UpdateInstall::Outcome UpdateInstall::InstallUnattended(int index) {
    if (installing_)
        return {};
    check_.selectedApplication = index;
    if (std::exception_ptr failure = run(true)) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            recordFailure(e.what());
        } catch (...) {
            recordFailure("?");
        }
    }
    return outcome_;
}

void UpdateInstall::recordFailure(const std::string& text) {
    if (installing_ && outcome_.reason.empty())
        outcome_.reason = text;
}

// Both kinds of installation: the click on the install image and the one without a person.
std::exception_ptr UpdateInstall::run(bool unattended) {
    // The install image stays disabled meanwhile; a click that arrives through the pump
    // starts nothing.
    if (installing_)
        return {};
    installing_ = true;
    unattended_ = unattended;
    outcome_ = Outcome{};
    outcome_.started = true;
    outcome_.application = selectedName();
    mainChanging_ = mainDone_ = false;
    const DateTime began = clock_.now();
    std::exception_ptr failure;
    try {
        std::string package;
        if (manualMode()) {
            package = hooks_.packageFile ? hooks_.packageFile() : std::string();
        } else {
            if (hooks_.beginInstall)
                hooks_.beginInstall();
            if (!check_.FindUpdate())
                recordFailure("не е открита актуализация на сървъра на доставчика");
            try {
                package = check_.DownloadPackage();
            } catch (const std::exception& e) {
                const std::string text = "Свалянето на файла за актуализация на " + selectedName() +
                                         " не е успешно [" + e.what() + "]";
                log(text, 209, colours::Red);
                throw std::runtime_error(text);
            }
            pump();
        }
        outcome_.version = PackageDateText(package.empty() ? check_.selectedPackage : package);
        // A package the download refused (size, space, key, signature) was logged by the check.
        if (package.empty() && !check_.lastFailure().empty())
            recordFailure(check_.lastFailure());
        outcome_.installed = InstallPackage(package);
        if (outcome_.installed)
            recordDuration(began);
        std::error_code ec;
        fs::remove(paths_.checkTemp, ec);
        if (hooks_.trayNormal)
            hooks_.trayNormal();
    } catch (...) {
        failure = std::current_exception();
    }
    if (hooks_.endInstall)
        hooks_.endInstall();
    installing_ = false;
    unattended_ = false;
    database_.Disconnect();
    ftp_.Disconnect();
    outcome_.seconds = (clock_.now().toMsecs() - began.toMsecs()) / 1000;
    if (!outcome_.installed) {
        if (outcome_.reason.empty())
            outcome_.reason = "неизвестна причина";
        outcome_.unchanged =
            mainDone_ ? "Основната база е актуализирана; програмните файлове и датата на "
                        "последната актуализация са без промяна."
            : mainChanging_
                ? "Програмните файлове и датата на последната актуализация са без промяна; "
                  "архивното копие на основната база е " +
                      backupPath_ + "."
                : "Базите данни, програмните файлове и датата на последната актуализация са без "
                  "промяна.";
    }
    return failure;
}

// The next automatic installation is started only when it can finish before its window
// closes: its duration and the size of the databases it went over are kept for that.
void UpdateInstall::recordDuration(const DateTime& began) {
    const int64_t seconds = (clock_.now().toMsecs() - began.toMsecs()) / 1000;
    try {
        WriteIniValue(app_.file, "UN", kLastSecondsKey, std::to_string(seconds));
        WriteIniValue(app_.file, "UN", kLastBytesKey, std::to_string(DatabaseBytes(app_)));
    } catch (const std::exception& e) {
        // Only the estimate of the next time suffers: the next one may start in any case.
        log("Продължителността на актуализацията на " + app_.name + " не може да бъде записана [" +
                e.what() + "]",
            204, colours::Red);
    }
}

bool UpdateInstall::confirm(const std::string& question) {
    if (unattended_) {
        log("Автоматичната актуализация не задава въпроси; отговорът е „Не“: " + question, 225,
            colours::Red);
        return false;
    }
    return hooks_.confirmUnsigned && hooks_.confirmUnsigned(question);
}

bool UpdateInstall::InstallPackage(const std::string& path) {
    const auto& applications = registry_.entries();
    if (check_.selectedApplication < 0 ||
        check_.selectedApplication >= static_cast<int>(applications.size()))
        return false;
    app_ = applications[static_cast<size_t>(check_.selectedApplication)];
    const bool ignoreDate = !unattended_ && ask(hooks_.ignoreUpdateDate);
    if (!ValidatePackage(path, app_, ignoreDate,
                         [this](const std::string& text, int32_t code, Colour colour) {
                             log(text, code, colour);
                         }))
        return false;
    pump();
    backupPath_.clear();
    masterConnection_.clear();
    WaitDisplay wait(hooks_.showWait, "Моля, почакайте...");
    struct AtTheEnd {
        VendorFtp& ftp;
        ~AtTheEnd() { ftp.Disconnect(); }
    } atTheEnd{ftp_};

    const std::string folder = paths_.download + "/" + app_.code;
    fs::create_directories(folder);
    const std::string archive = folder + "/" + fs::path(path).filename().string();
    if (!trustedCopy(path, archive))
        return false;

    // Every entry is looked at before anything is written.
    // A refused package leaves nothing behind, not even its copy.
    auto refuse = [&](const std::string& text, const std::string& reason) {
        std::error_code ec;
        fs::remove(archive, ec);
        fs::remove(archive + ".sig", ec);
        log(text, 207, colours::Red);
        if (!reason.empty())
            log("Причина: " + reason, 204, colours::Red);
    };
    const std::string damaged =
        "Файлът за актуализация на " + app_.name + " е повреден и няма да бъде инсталиран";
    std::vector<zip::Entry> entries;
    if (zip::Status s = zip::listEntries(archive, entries); !s) {
        refuse(damaged, s.error);
        return false;
    }
    if (!HasProgramEntry(entries)) {
        log("Некоректна структура на файла за актуализация на " + app_.name, 11, colours::Red);
        return false;
    }
    if (auto refused = RefusedEntry(entries, app_.programFolder)) {
        refuse("Файлът за актуализация на " + app_.name + " съдържа недопустим запис " +
                   inQuotes(*refused) + " и няма да бъде инсталиран",
               "");
        return false;
    }
    std::vector<std::string> names;
    for (const zip::Entry& e : entries)
        names.push_back(e.name);
    // The vendor's statement of renames and drops, signed with the rest: a package whose
    // statement cannot be read is not installed.
    stated_ = {};
    if (auto entry = ChangesEntry(names)) {
        std::string text, why;
        const zip::Status read = zip::extractEntry(archive, *entry, text);
        const auto parsed = read ? ParseChanges(text, why) : std::nullopt;
        if (!parsed) {
            refuse("Файлът за актуализация на " + app_.name + " съдържа неверен запис " +
                       inQuotes(*entry) + " и няма да бъде инсталиран",
                   read ? why : read.error);
            return false;
        }
        stated_ = *parsed;
    }

    // The journal tells the next start where a kill left this installation; it starts
    // afresh (a journal left over describes an installation that is over).
    journal_ = InstallJournalPath(app_.programFolder);
    struct JournalOnlyWhileInstalling {
        std::string& journal;
        ~JournalOnlyWhileInstalling() { journal.clear(); }
    } journalOnlyWhileInstalling{journal_};
    std::error_code ec;
    fs::remove(journal_, ec);
    const auto master = MasterEntry(names, app_.database);
    note({{"APP", app_.file},
          {"PACKAGE", archive},
          {"VERSION", PackageDateText(archive)},
          {"MASTER", master ? "1" : "0"}});
    ProgramFiles files(app_.programFolder, journal_, stampOf(clock_.now()));
    // Unpacked whole (every entry read back by its CRC) before any database changes; a
    // package without a master database brings program files only.
    if (zip::Status s = files.Stage(archive, [this](double) { pump(); }); !s) {
        refuse(damaged, s.error);
        return false;
    }
    if (master) {
        try {
            saveMaster(archive, *master);
        } catch (...) {
            files.Discard();
            throw;
        }
        masterConnection_ = MasterConnectionString(app_.database);
        if (!UpdateDatabase(app_.database, true)) {
            files.Discard();
            return false;
        }
        // From here on the staged files are due in the program folder, whatever happens.
        mainDone_ = true;
        note({{"STATE", "DATABASE_DONE"}});
    }
    if (!placeFiles(files))
        return false;
    completeInstallation(files, 0, true);
    return true;
}

bool UpdateInstall::placeFiles(ProgramFiles& files) {
    if (zip::Status s = files.PutInPlace([this](double) { pump(); }); !s) {
        log("Новите програмни файлове на " + app_.name +
                " не могат да бъдат поставени; старите файлове са запазени",
            208, colours::Red);
        log("Причина: " + s.error, 204, colours::Red);
        return false;
    }
    return true;
}

// After the program files: LAST_UPDATE (the package is not offered again), then the further
// databases one after another, each noted in the journal once done.
void UpdateInstall::completeInstallation(ProgramFiles& files, size_t furtherFrom, bool announce) {
    if (JournalValue(journal_, "STATE") != "FURTHER") {
        WriteIniValue(app_.file, "UN", "LAST_UPDATE", formats::shortDate(clock_.now()));
        note({{"STATE", "FURTHER"}, {"FURTHER_NEXT", "0"}});
    }
    if (announce) {
        log("Актуализацията на основната база на " + app_.name + " приключи успешно", 12,
            colours::Black);
        if (hooks_.blankLine)
            hooks_.blankLine();
    }
    // Without a master database there is nothing to bring the further databases to.
    if (!masterConnection_.empty())
        updateFurtherDatabases(furtherFrom);
    files.DropReplacedFiles();
}

void UpdateInstall::note(const std::vector<std::pair<std::string, std::string>>& values) const {
    if (!journal_.empty())
        WriteJournal(journal_, values);
}

// The package becomes the download folder's copy only with the vendor's valid signed
// statement (or, in manual update mode, an explicit yes to one without); otherwise nothing is
// written.
bool UpdateInstall::trustedCopy(const std::string& source, const std::string& archive) {
    std::error_code ec;
    const bool same = fs::equivalent(source, archive, ec);
    const std::string candidate = same ? archive : archive + ".part";
    if (!same)
        fs::copy_file(source, candidate, fs::copy_options::overwrite_existing);
    std::string signature;
    const bool signatureFound = readWholeFile(source + ".sig", signature, kMaxSignatureFileBytes);
    const std::string key = hooks_.signingKey ? hooks_.signingKey() : std::string();
    // The statement is checked against the name the package is installed under and the
    // copy's bytes; its date must be newer than the last update, in manual mode too.
    SignatureCheck check;
    if (key.empty() || signatureFound)
        check = CheckPackageSignature(candidate, signature, key,
                                      {fs::path(archive).filename().string(), app_.archiveName,
                                       formats::parseShortDate(app_.lastUpdate)});
    else
        check.why = "no signature beside the package";
    bool trusted = check.good();
    if (!trusted) {
        // A signature that does not verify is never waved through; only a package that
        // carries none (or one that cannot be checked without a key) may be, by hand.
        const bool unsignedOnly = !signatureFound || key.empty();
        if (unsignedOnly && manualMode() &&
            confirm("Файлът за актуализация не е подписан от доставчика. "
                    "Да бъде ли инсталиран на Ваша отговорност?")) {
            log("Файлът за актуализация на " + app_.name +
                    " не е подписан от доставчика и се инсталира след изрично потвърждение",
                206, colours::Red);
            trusted = true;
        }
    }
    if (!trusted) {
        if (!same)
            fs::remove(candidate, ec);
        LogRefusedSignature(check, app_.name, hooks_.log);
        return false;
    }
    if (!same) {
        fs::rename(candidate, archive);
        if (signatureFound)
            writeFileAtomically(archive + ".sig", signature);
    }
    return true;
}

// The master database beside the main one, under the entry's file name only.
std::string UpdateInstall::saveMaster(const std::string& archive, const std::string& entry) {
    std::string local = app_.database;
    if (size_t colon = local.find(':'); colon != std::string::npos)
        local = local.substr(colon + 1);
    size_t slash = local.find_last_of("/\\");
    const std::string folder =
        slash == std::string::npos ? std::string(".") : local.substr(0, slash);
    const std::string path = folder + "/" + MasterFileName(entry, app_.database);
    std::string bytes;
    if (zip::Status s = zip::extractEntry(archive, entry, bytes); !s)
        throw std::runtime_error(s.error);
    writeFileAtomically(path, bytes);
    matchOwnerAndMode(path, local);
    return path;
}

UpdateInstall::Server UpdateInstall::serverOf(const std::string& connectionString) {
    size_t colon = connectionString.find(':');
    if (colon == std::string::npos)
        return {std::string(), connectionString};
    return {connectionString.substr(0, colon), connectionString.substr(colon + 1)};
}

fbsvc::ServiceTarget UpdateInstall::serviceTarget(const std::string& host) const {
    return {host, dbaUser(), dbaPassword()};
}

fbsvc::LineSink UpdateInstall::serviceSink() {
    return [this](const std::string& line, bool idle) {
        pump();
        if (!idle)
            serviceOutput_.append(line);
    };
}

SchemaSync UpdateInstall::schemaSync() {
    SchemaSync::Hooks hooks;
    hooks.pump = hooks_.pump;
    hooks.showScript = hooks_.showScript;
    return SchemaSync(dbaUser(), dbaPassword(), hooks, stated_);
}

bool UpdateInstall::UpdateDatabase(const std::string& connectionString, bool isMain) {
    const std::string cs = trimSpace(connectionString);
    if (cs.empty() || (!isMain && cs == app_.database))
        return true;
    try {
        const Server server = serverOf(cs);
        if (isMain)
            note({{"STATE", "BACKUP"}, {"DATABASE", cs}});
        if (!backupDatabase(cs, server))
            return false;
        keepNewestBackups(cs);
        if (hooks_.wait)
            hooks_.wait(kPauseAfterBackup);
        pump();
        const std::string master = trimSpace(masterConnection_);
        std::string why = openFailure(master);
        if (!why.empty())
            why = openFailure(master);
        if (!why.empty()) {
            log(invalidDatabaseText(masterConnection_) + " [" + why + "]", 14, colours::Red);
            return false;
        }
        std::optional<int64_t> formats = largestFormat(cs, why);
        if (!formats)
            formats = largestFormat(cs, why);
        if (!formats) {
            log(invalidDatabaseText(cs) + " [" + why + "]", 15, colours::Red);
            return false;
        }
        // The live database is changed only after the same change went through on a copy.
        if (ask(hooks_.rehearse) && !rehearse(cs, server))
            return false;
        std::error_code ec;
        // Nobody may be writing while a restore replaces the file or the structure changes.
        if (unattended_ && !waitForOtherAttachments(cs))
            return false;
        if (*formats > kFormatLimit && fs::is_regular_file(server.database, ec) &&
            !restoreInPlace(server))
            return false;
        if (isMain) {
            mainChanging_ = true;
            note({{"STATE", "DATABASE"}});
        }
        SyncOutcome outcome = schemaSync().Synchronise(masterConnection_, cs);
        if (!outcome.succeeded()) {
            if (!outcome.error.empty()) {
                log("Грешка при актуализацията. Опитайте отново.", 16, colours::Red);
            } else {
                log("Структурата на база " + inQuotes(cs) + " не беше приведена до новата версия",
                    205, colours::Red);
            }
            reportOutcome(outcome, cs);
            return false;
        }
        log("Актуализацията приключи успешно, база " + inQuotes(cs), 17, colours::Black);
        if (fs::exists(backupPath_, ec))
            log("При актуализацията беше създадено архивно копие: " + backupPath_, 171,
                colours::Green);
        if (hooks_.blankLine)
            hooks_.blankLine();
        return true;
    } catch (const std::exception& e) {
        log("Грешка при актуализацията. Опитайте отново. [" + std::string(e.what()) + "]", 16,
            colours::Red);
        return false;
    }
}

bool UpdateInstall::backupDatabase(const std::string& connectionString, const Server& server) {
    serviceOutput_.clear();
    fs::create_directories(app_.programFolder + "/Backup");
    backupPath_ = DatabaseBackupPath(app_.programFolder, connectionString, clock_.now());
    std::error_code ec;
    fs::remove(backupPath_, ec);
    note({{"BACKUP", backupPath_}});
    // The backup holds all the data of the database: as readable as its file, and by the
    // same server, which restores from it.
    fbsvc::BackupWatch watch{
        [this] { serviceOutput_.clear(); }, serviceSink(),
        [&server](const std::string& path) { matchOwnerAndMode(path, server.database); }};
    auto failures =
        fbsvc::backupWithFallback(serviceTarget(server.host), server.database, backupPath_, watch);
    if (failures.empty())
        return true;
    log("Грешка при създаване на архивното копие! Операцията не може да продължи от "
        "съображения за сигурност на данните в база " +
            inQuotes(connectionString) + " [" + failures.front().error.message + "]",
        failures.front().step == fbsvc::Step::Read ? 13170112 : 13, colours::Red);
    return false;
}

std::string UpdateInstall::dbaUser() const {
    return hooks_.dbaUser ? hooks_.dbaUser() : std::string("SYSDBA");
}

std::string UpdateInstall::dbaPassword() const {
    return hooks_.dbaPassword ? hooks_.dbaPassword() : std::string();
}

void UpdateInstall::connect(fb::Database& db, const std::string& connectionString) const {
    db.databaseName = connectionString;
    db.params.userName = dbaUser();
    db.params.password = dbaPassword();
    db.connect();
}

std::string UpdateInstall::openFailure(const std::string& connectionString) const {
    try {
        fb::Database db;
        connect(db, connectionString);
        return {};
    } catch (const std::exception& e) {
        return *e.what() ? e.what() : "?";
    }
}

// A query on the database in a read-committed, record-version, no-wait transaction, each row
// handed to row; the failure's text, empty when it went through.
std::string UpdateInstall::query(const std::string& connectionString, const std::string& sql,
                                 const std::function<void(fb::Statement&)>& row) const {
    try {
        fb::Database db;
        connect(db, connectionString);
        fb::Transaction tr(&db, {fb::Isolation::ReadCommitted, fb::LockResolution::NoWait});
        tr.start();
        fb::Statement st(db, tr);
        st.prepare(sql);
        st.execute();
        while (st.fetch())
            row(st);
        st.closeCursor();
        tr.commit();
        return {};
    } catch (const std::exception& e) {
        return *e.what() ? e.what() : "?";
    }
}

// The largest table format number of the database; nullopt when it cannot be read.
std::optional<int64_t> UpdateInstall::largestFormat(const std::string& connectionString,
                                                    std::string& why) const {
    int64_t largest = 0;
    why =
        query(connectionString, "SELECT\r\n  MAX(RDB$FORMAT) MAX_COUNT\r\nFROM\r\n  RDB$RELATIONS",
              [&largest](fb::Statement& st) {
                  if (!st.isNull(0))
                      largest = st.asInt64(0);
              });
    return why.empty() ? std::optional<int64_t>(largest) : std::nullopt;
}

// Who else works with the database, as its server's monitoring tables tell: the server's own
// attachments (garbage collector, cache writer) and this one are left out.
std::optional<std::vector<UpdateInstall::Attachment>>
UpdateInstall::OtherAttachments(const std::string& connectionString, std::string& why) const {
    std::vector<Attachment> found;
    why = query(connectionString,
                "SELECT\r\n  MON$USER, MON$REMOTE_ADDRESS, MON$REMOTE_PROCESS\r\nFROM\r\n"
                "  MON$ATTACHMENTS\r\nWHERE\r\n  MON$ATTACHMENT_ID <> CURRENT_CONNECTION\r\n"
                "  AND MON$SYSTEM_FLAG = 0",
                [&found](fb::Statement& st) {
                    const auto text = [&st](std::size_t i) {
                        std::string value = st.isNull(i) ? std::string() : st.asText(i);
                        value.erase(value.find_last_not_of(' ') + 1);
                        return value.empty() ? std::string("-") : value;
                    };
                    found.push_back({text(0), text(1), text(2)});
                });
    return why.empty() ? std::optional(found) : std::nullopt;
}

// Applications must not be in the middle of their writes while the structure changes under
// them: an installation without a person waits for them to leave, up to UPDATE/WAIT_USERS_MIN,
// and then gives up for the day. Nobody is ever thrown out.
bool UpdateInstall::waitForOtherAttachments(const std::string& connectionString) {
    const int minutes = hooks_.waitUsersMinutes ? hooks_.waitUsersMinutes() : 15;
    const DateTime deadline = clock_.now().addMsecs(int64_t{minutes} * 60 * 1000);
    std::string told;
    for (;;) {
        std::string why;
        const auto attachments = OtherAttachments(connectionString, why);
        if (!attachments) {
            log("Не може да бъде проверено кой е свързан към база " + inQuotes(connectionString) +
                    "; актуализацията се отлага за утре [" + why + "]",
                224, colours::Red);
            return false;
        }
        if (attachments->empty())
            return true;
        // Each new set of attachments is named once.
        std::string names;
        for (const Attachment& a : *attachments)
            names += (names.empty() ? "" : "; ") + a.user + ", адрес " + a.address + ", програма " +
                     a.process;
        if (names != told) {
            told = names;
            log("Към база " + inQuotes(connectionString) + " са свързани други програми (" +
                    std::to_string(attachments->size()) + "): " + names +
                    ". Актуализацията изчаква до " + formats::longTime(deadline),
                223, colours::Purple);
        }
        if (clock_.now() >= deadline || ask(hooks_.stopRequested)) {
            log("Към база " + inQuotes(connectionString) + " все още са свързани други програми (" +
                    names + "); актуализацията на " + app_.name +
                    " се отлага за утре. Базата не е променена",
                224, colours::Red);
            return false;
        }
        if (hooks_.wait)
            hooks_.wait(attachmentPollMs);
    }
}

int64_t UpdateInstall::DatabaseBytes(const RegisteredApplication& app) {
    std::vector<std::string> databases{app.database};
    std::string text;
    if (readWholeFile(app.programFolder + "/DataBases.txt", text,
                      ApplicationRegistry::kMaxFileSize))
        for (const std::string& db : FurtherDatabases(text))
            databases.push_back(db);
    int64_t bytes = 0;
    for (const std::string& db : databases) {
        std::error_code ec;
        const std::string path = serverOf(db).database;
        if (fs::is_regular_file(path, ec))
            bytes += static_cast<int64_t>(fs::file_size(path, ec));
    }
    return bytes;
}

// The passes run first on a copy restored from the backup just taken, beside it; the live
// database is touched only when the copy arrived at the master's structure without a failure.
bool UpdateInstall::rehearse(const std::string& connectionString, const Server& server) {
    const std::string scratch = backupPath_.substr(0, backupPath_.size() - 4) + "_rehearsal.fdb";
    const std::string failed = "Пробната актуализация на копие на база " +
                               inQuotes(connectionString) +
                               " не завърши без грешки. Базата не е променена.";
    std::error_code ec;
    fs::remove(scratch, ec);
    note({{"SCRATCH", scratch}});
    bool here = false;
    fbsvc::RestoreRequest request{backupPath_, scratch, true, true, 0};
    if (fbsvc::Failure f =
            fbsvc::restoreWithFallback(serviceTarget(server.host), request, serviceSink(), &here)) {
        fs::remove(scratch, ec);
        log(failed, 203, colours::Red);
        log("Причина: " + f->message, 204, colours::Red);
        return false;
    }
    const std::string copy = here || server.host.empty() ? scratch : server.host + ":" + scratch;
    SyncOutcome outcome;
    try {
        outcome = schemaSync().Synchronise(masterConnection_, copy);
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    fs::remove(scratch, ec);
    note({{"SCRATCH", ""}});
    if (!outcome.succeeded()) {
        log(failed, 203, colours::Red);
        reportOutcome(outcome, connectionString);
        return false;
    }
    log("Пробната актуализация на копие на база " + inQuotes(connectionString) + " завърши успешно",
        210, colours::Green);
    return true;
}

// The database is rebuilt from its fresh backup (its table formats start again); the file is
// kept beside it with a "z" until the restore is through, and put back when it fails.
bool UpdateInstall::restoreInPlace(const Server& server) {
    const std::string& path = server.database;
    const std::string copy = path + "z";
    std::error_code ec;
    bool removed = false;
    try {
        fs::remove(copy);
        fs::copy_file(path, copy);
        // The copy is whole: a kill from here on puts it back at the next start.
        note({{"RESTORE", path}});
        fs::remove(path);
        removed = true;
        fbsvc::RestoreRequest request{backupPath_, path, true, true, kRestorePageBuffers};
        if (fbsvc::Failure f =
                fbsvc::restoreWithFallback(serviceTarget(server.host), request, serviceSink()))
            throw std::runtime_error(f->message);
        matchOwnerAndMode(path, copy);
        const std::string cs = server.host.empty() ? path : server.host + ":" + path;
        if (std::string why = openFailure(cs); !why.empty())
            throw std::runtime_error(why);
        note({{"RESTORE", ""}});
        return true;
    } catch (const std::exception& e) {
        log("Актуализацията не може да продължи поради системна грешка. Моля, опитайте отново. [" +
                std::string(e.what()) + "]",
            200, colours::Red);
        // Only a database that was taken away is put back: a copy that failed half-way
        // must never replace the intact file.
        if (removed) {
            fs::copy_file(copy, path, fs::copy_options::overwrite_existing, ec);
            if (!ec)
                fs::remove(copy, ec);
        } else {
            fs::remove(copy, ec);
        }
        if (!ec)
            note({{"RESTORE", ""}});
        return false;
    }
}

void UpdateInstall::reportOutcome(const SyncOutcome& outcome, const std::string& connectionString) {
    if (!outcome.error.empty())
        log("Причина: " + outcome.error, 204, colours::Red);
    // Stored data the package does not say may go: nothing of the script ran.
    std::string lost;
    for (const kit::TDataLoss& loss : outcome.dataLosses) {
        log("Актуализацията е спряна, за да не бъдат загубени данни: " + DataLossText(loss), 216,
            colours::Red);
        lost += (lost.empty() ? "" : "; ") + DataLossText(loss);
    }
    // Without a person the result mail of the installation says it: one mail, not two.
    if (!lost.empty() && unattended_)
        outcome_.reason = "Актуализацията е спряна, за да не бъдат загубени данни: " + lost;
    else if (!lost.empty() && hooks_.mailDataLoss)
        hooks_.mailDataLoss(app_.name + "/" + connectionString + ": " + lost);
    for (const std::string& text : outcome.failedStatements)
        log("Неуспешна команда: " + text, 204, colours::Red);
    for (const std::string& text : outcome.refusals)
        log("Неизвършена промяна: " + text, 204, colours::Red);
}

void UpdateInstall::updateFurtherDatabases(size_t from) {
    std::string text;
    if (!readWholeFile(app_.programFolder + "/DataBases.txt", text,
                       ApplicationRegistry::kMaxFileSize))
        return;
    const std::vector<std::string> databases = FurtherDatabases(text);
    for (size_t i = from; i < databases.size(); ++i) {
        if (!UpdateDatabase(databases[i], false) && installing_)
            outcome_.notUpdated.push_back(databases[i]);
        note({{"FURTHER_NEXT", std::to_string(i + 1)}});
        pump();
    }
}

void UpdateInstall::ResumeInterrupted() {
    if (installing_)
        return;
    installing_ = true;
    struct Done {
        bool& flag;
        std::string& journal;
        ~Done() {
            flag = false;
            journal.clear();
        }
    } done{installing_, journal_};
    std::vector<std::string> journals;
    for (const RegisteredApplication& app : registry_.entries()) {
        std::error_code ec;
        const std::string journal = InstallJournalPath(app.programFolder);
        if (!app.programFolder.empty() && fs::is_regular_file(journal, ec) &&
            std::find(journals.begin(), journals.end(), journal) == journals.end())
            journals.push_back(journal);
    }
    for (const std::string& journal : journals) {
        try {
            resume(journal);
        } catch (const std::exception& e) {
            log("Прекъснатата инсталация на актуализация в " +
                    fs::path(journal).parent_path().parent_path().string() +
                    " не може да бъде довършена [" + e.what() + "]",
                212, colours::Red);
        }
        pump();
    }
}

// One installation a kill cut short, by the step its journal reached.
void UpdateInstall::resume(const std::string& journal) {
    journal_ = journal;
    const std::string appFile = JournalValue(journal, "APP");
    const auto& entries = registry_.entries();
    auto entry = std::find_if(entries.begin(), entries.end(),
                              [&](const RegisteredApplication& a) { return a.file == appFile; });
    if (entry == entries.end()) {
        // The application was removed from the registry meanwhile: its program folder is put
        // back in order, nothing else.
        ProgramFiles::FromJournal(journal).Discard();
        return;
    }
    app_ = *entry;
    const std::string state = JournalValue(journal, "STATE");
    const std::string version = JournalValue(journal, "VERSION");
    const std::string update = "актуализацията на " + app_.name + " от дата " + version;
    masterConnection_ = JournalValue(journal, "MASTER") == "1"
                            ? MasterConnectionString(app_.database)
                            : std::string();
    std::error_code ec;
    // A database taken away for a restore comes back whole; what a backup or a rehearsal
    // cut short left goes.
    if (const std::string restored = JournalValue(journal, "RESTORE"); !restored.empty()) {
        if (fs::is_regular_file(restored + "z", ec)) {
            fs::rename(restored + "z", restored, ec);
            if (ec)
                throw std::runtime_error(restored + ": " + ec.message());
        }
        note({{"RESTORE", ""}});
    }
    if (const std::string backup = JournalValue(journal, "BACKUP"); !backup.empty())
        fs::remove(backup + ".part", ec);
    if (const std::string scratch = JournalValue(journal, "SCRATCH"); !scratch.empty())
        fs::remove(scratch, ec);

    ProgramFiles files = ProgramFiles::FromJournal(journal);
    if (state == "DATABASE") {
        files.Discard();
        log("Инсталирането на " + update + " беше прекъснато по време на промяната на база " +
                inQuotes(JournalValue(journal, "DATABASE")) +
                "; програмните файлове са старите. Актуализацията ще бъде предложена отново",
            214, colours::Red);
        return;
    }
    if (state != "DATABASE_DONE" && state != "MOVING" && state != "PLACED" && state != "FURTHER") {
        files.Discard();
        log("Инсталирането на " + update +
                " беше прекъснато; нищо не е променено. Актуализацията ще бъде предложена отново",
            213, colours::Red);
        return;
    }
    if (state == "DATABASE_DONE" || state == "MOVING") {
        if (!fs::is_directory(files.stagingFolder(), ec)) {
            files.Discard();
            log("Програмните файлове на " + app_.name + " от версия " + version +
                    " са все още старите. Актуализацията ще бъде предложена отново",
                215, colours::Red);
            return;
        }
        if (zip::Status s = files.Resume(); !s) {
            // The new files stay staged for the next start.
            log("Прекъснатата инсталация на " + update + " не може да бъде довършена [" + s.error +
                    "]",
                212, colours::Red);
            return;
        }
    }
    log("Прекъснатата инсталация на " + update + " беше довършена", 211, colours::Green);
    size_t next = 0;
    if (state == "FURTHER") {
        try {
            next = std::stoul(JournalValue(journal, "FURTHER_NEXT"));
        } catch (const std::exception&) {
            next = 0;
        }
    }
    completeInstallation(files, next, false);
}

// The update backups of one database beyond the newest few go; the newest is the one just
// made. Only files of this database's name pattern are looked at.
void UpdateInstall::keepNewestBackups(const std::string& connectionString) const {
    const int wanted = hooks_.keepBackups ? hooks_.keepBackups() : kDefaultKeptBackups;
    const size_t keep = static_cast<size_t>(std::max(1, wanted));
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    for (const auto& e : fs::directory_iterator(app_.programFolder + "/Backup", ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file(ec) && IsUpdateBackupOf(name, connectionString))
            found.emplace_back(e.last_write_time(ec), e.path());
    }
    if (found.size() <= keep)
        return;
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a > b; });
    for (size_t i = keep; i < found.size(); ++i)
        fs::remove(found[i].second, ec);
}

std::string UpdateInstall::selectedName() const {
    const auto& applications = registry_.entries();
    const int i = check_.selectedApplication;
    return i >= 0 && i < static_cast<int>(applications.size())
               ? applications[static_cast<size_t>(i)].name
               : std::string();
}

} // namespace velk
