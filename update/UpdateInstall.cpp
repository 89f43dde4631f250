#include "UpdateInstall.h"

#include "FbDatabase.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "IniFile.h"
#include "PackageCheck.h"
#include "PackageSignature.h"
#include "ProgramFiles.h"
#include "TextCodec.h"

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

// The file name of an archive entry, without any folder.
std::string baseName(const std::string& entry) {
    size_t slash = entry.find_last_of("/\\");
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

} // namespace

UpdateInstall::UpdateInstall(ApplicationRegistry& registry, UpdateCheck& check, VendorFtp& ftp,
                             VendorDatabase& database, const Clock& clock, Paths paths,
                             RichTextLog& serviceOutput, Hooks hooks)
    : registry_(registry), check_(check), ftp_(ftp), database_(database), clock_(clock),
      paths_(std::move(paths)), serviceOutput_(serviceOutput), hooks_(std::move(hooks)) {}

void UpdateInstall::log(const std::string& text, int32_t code, Colour colour) const {
    if (hooks_.log)
        hooks_.log(text, code, colour);
}

void UpdateInstall::pump() const {
    if (hooks_.pump)
        hooks_.pump();
}

void UpdateInstall::InstallUpdate() {
    // The install image stays disabled meanwhile; a click that arrives through the pump
    // starts nothing.
    if (installing_)
        return;
    installing_ = true;
    std::exception_ptr failure;
    try {
        std::string package;
        if (ask(hooks_.manualUpdateMode)) {
            package = hooks_.packageFile ? hooks_.packageFile() : std::string();
        } else {
            if (hooks_.beginInstall)
                hooks_.beginInstall();
            check_.FindUpdate();
            package = check_.DownloadPackage();
            pump();
        }
        InstallPackage(package);
        std::error_code ec;
        fs::remove(paths_.checkTemp, ec);
        if (hooks_.trayNormal)
            hooks_.trayNormal();
    } catch (...) {
        failure = std::current_exception();
    }
    installing_ = false;
    if (hooks_.endInstall)
        hooks_.endInstall();
    database_.Disconnect();
    ftp_.Disconnect();
    if (failure)
        std::rethrow_exception(failure);
}

void UpdateInstall::InstallPackage(const std::string& path) {
    const auto& applications = registry_.entries();
    if (check_.selectedApplication < 0 ||
        check_.selectedApplication >= static_cast<int>(applications.size()))
        return;
    app_ = applications[static_cast<size_t>(check_.selectedApplication)];
    if (!ValidatePackage(path, app_, ask(hooks_.ignoreUpdateDate), hooks_.log))
        return;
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
        return;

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
        return;
    }
    if (!HasProgramEntry(entries)) {
        log("Некоректна структура на файла за актуализация на " + app_.name, 11, colours::Red);
        return;
    }
    if (auto refused = RefusedEntry(entries, app_.programFolder)) {
        refuse("Файлът за актуализация на " + app_.name + " съдържа недопустим запис " +
                   inQuotes(*refused) + " и няма да бъде инсталиран",
               "");
        return;
    }
    std::vector<std::string> names;
    for (const zip::Entry& e : entries)
        names.push_back(e.name);

    std::optional<ProgramFiles> files;
    if (auto master = MasterEntry(names)) {
        files.emplace(app_.programFolder, folder + "/" + kInstallJournal, stampOf(clock_.now()));
        // Unpacked whole (every entry read back by its CRC) before any database changes.
        if (zip::Status s = files->Stage(archive, [this](double) { pump(); }); !s) {
            refuse(damaged, s.error);
            return;
        }
        try {
            saveMaster(archive, *master);
        } catch (...) {
            files->Discard();
            throw;
        }
        masterConnection_ = MasterConnectionString(app_.database);
        if (!UpdateDatabase(app_.database, true)) {
            files->Discard();
            return;
        }
        if (zip::Status s = files->PutInPlace([this](double) { pump(); }); !s) {
            log("Новите програмни файлове на " + app_.name +
                    " не могат да бъдат поставени; старите файлове са запазени",
                208, colours::Red);
            log("Причина: " + s.error, 204, colours::Red);
            return;
        }
    }
    WriteIniValue(app_.file, "UN", "LAST_UPDATE", formats::shortDate(clock_.now()));
    log("Актуализацията на основната база на " + app_.name + " приключи успешно", 12,
        colours::Black);
    if (hooks_.blankLine)
        hooks_.blankLine();
    updateFurtherDatabases();
    if (files)
        files->DropReplacedFiles();
}

// The package becomes the download folder's copy only with the vendor's valid signature
// (or, in manual update mode, an explicit yes to one without); otherwise nothing is written.
bool UpdateInstall::trustedCopy(const std::string& source, const std::string& archive) {
    std::error_code ec;
    const bool same = fs::equivalent(source, archive, ec);
    const std::string candidate = same ? archive : archive + ".part";
    if (!same)
        fs::copy_file(source, candidate, fs::copy_options::overwrite_existing);
    std::string signature;
    const bool signatureFound = readWholeFile(source + ".sig", signature, 4096);
    const std::string key = hooks_.signingKey ? hooks_.signingKey() : std::string();
    bool trusted = !key.empty() && signatureFound && VerifyFileSignature(candidate, signature, key);
    if (!trusted) {
        // A signature that does not verify is never waved through; only a package that
        // carries none (or one that cannot be checked without a key) may be, by hand.
        const bool unsignedOnly = !signatureFound || key.empty();
        if (unsignedOnly && ask(hooks_.manualUpdateMode) && hooks_.confirmUnsigned &&
            hooks_.confirmUnsigned("Файлът за актуализация не е подписан от доставчика. "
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
        log(UnsignedPackageText(app_.name), 202, colours::Red);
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
    const std::string path = folder + "/" + baseName(entry);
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
    return SchemaSync(dbaUser(), dbaPassword(), hooks);
}

bool UpdateInstall::UpdateDatabase(const std::string& connectionString, bool isMain) {
    const std::string cs = trimSpace(connectionString);
    if (cs.empty() || (!isMain && cs == app_.database))
        return true;
    try {
        const Server server = serverOf(cs);
        if (!backupDatabase(cs, server))
            return false;
        if (hooks_.wait)
            hooks_.wait(kPauseAfterBackup);
        pump();
        if (!canOpen(trimSpace(masterConnection_)) && !canOpen(trimSpace(masterConnection_))) {
            log(invalidDatabaseText(masterConnection_), 14, colours::Red);
            return false;
        }
        std::optional<int64_t> formats = largestFormat(cs);
        if (!formats)
            formats = largestFormat(cs);
        if (!formats) {
            log(invalidDatabaseText(cs), 15, colours::Red);
            return false;
        }
        // The live database is changed only after the same change went through on a copy.
        if (ask(hooks_.rehearse) && !rehearse(cs, server))
            return false;
        std::error_code ec;
        if (*formats > kFormatLimit && fs::is_regular_file(server.database, ec) &&
            !restoreInPlace(server))
            return false;
        SyncOutcome outcome = schemaSync().Synchronise(masterConnection_, cs);
        if (!outcome.succeeded()) {
            if (!outcome.error.empty()) {
                log("Грешка при актуализацията. Опитайте отново.", 16, colours::Red);
            } else {
                log("Структурата на база " + inQuotes(cs) + " не беше приведена до новата версия",
                    205, colours::Red);
            }
            reportOutcome(outcome);
            return false;
        }
        log("Актуализацията приключи успешно, база " + inQuotes(cs), 17, colours::Black);
        if (fs::exists(backupPath_, ec))
            log("При актуализацията беше създадено архивно копие: " + backupPath_, 171,
                colours::Green);
        if (hooks_.blankLine)
            hooks_.blankLine();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool UpdateInstall::backupDatabase(const std::string& connectionString, const Server& server) {
    serviceOutput_.clear();
    fs::create_directories(app_.programFolder + "/Backup");
    backupPath_ = DatabaseBackupPath(app_.programFolder, connectionString, clock_.now());
    std::error_code ec;
    fs::remove(backupPath_, ec);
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
            inQuotes(connectionString),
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

bool UpdateInstall::canOpen(const std::string& connectionString) const {
    try {
        fb::Database db;
        connect(db, connectionString);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The largest table format number of the database, in a read-committed, record-version,
// no-wait transaction; nullopt when it cannot be read.
std::optional<int64_t> UpdateInstall::largestFormat(const std::string& connectionString) const {
    try {
        fb::Database db;
        connect(db, connectionString);
        fb::Transaction tr(&db, {fb::Isolation::ReadCommitted, fb::LockResolution::NoWait});
        tr.start();
        fb::Statement st(db, tr);
        st.prepare("SELECT\r\n  MAX(RDB$FORMAT) MAX_COUNT\r\nFROM\r\n  RDB$RELATIONS");
        st.execute();
        int64_t largest = 0;
        if (st.fetch() && !st.isNull(0))
            largest = st.asInt64(0);
        st.closeCursor();
        tr.commit();
        return largest;
    } catch (const std::exception&) {
        return std::nullopt;
    }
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
    if (!outcome.succeeded()) {
        log(failed, 203, colours::Red);
        reportOutcome(outcome);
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
        fs::remove(path);
        removed = true;
        fbsvc::RestoreRequest request{backupPath_, path, true, true, kRestorePageBuffers};
        if (fbsvc::Failure f =
                fbsvc::restoreWithFallback(serviceTarget(server.host), request, serviceSink()))
            throw std::runtime_error(f->message);
        matchOwnerAndMode(path, copy);
        const std::string cs = server.host.empty() ? path : server.host + ":" + path;
        if (!canOpen(cs))
            throw std::runtime_error("the restored database cannot be opened");
        return true;
    } catch (const std::exception&) {
        log("Актуализацията не може да продължи поради системна грешка. Моля, опитайте отново.",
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
        return false;
    }
}

void UpdateInstall::reportOutcome(const SyncOutcome& outcome) {
    if (!outcome.error.empty())
        log("Причина: " + outcome.error, 204, colours::Red);
    for (const std::string& text : outcome.failedStatements)
        log("Неуспешна команда: " + text, 204, colours::Red);
    for (const std::string& text : outcome.refusals)
        log("Неизвършена промяна: " + text, 204, colours::Red);
}

void UpdateInstall::updateFurtherDatabases() {
    std::string text;
    if (!readWholeFile(app_.programFolder + "/DataBases.txt", text,
                       ApplicationRegistry::kMaxFileSize))
        return;
    for (const std::string& connectionString : FurtherDatabases(text)) {
        UpdateDatabase(connectionString, false);
        pump();
    }
}

} // namespace velk
