#include "FtpExport.h"

#include "AgeEncryption.h"
#include "IniFile.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <time.h>

namespace velk {

namespace fs = std::filesystem;

namespace {

bool isHidden(const fs::path& p) {
    auto name = p.filename().string();
    return !name.empty() && name[0] == '.';
}

DateTime localTime(time_t t) {
    tm parts{};
    localtime_r(&t, &parts);
    return DateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                    parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

void removeQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec); // a file in use stays where it is, without a message
}

// Marks the client as taken for the lifetime of the scope.
class InUse {
public:
    explicit InUse(bool& flag) : flag_(flag) { flag_ = true; }
    ~InUse() { flag_ = false; }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    bool& flag_;
};

} // namespace

FtpExport::FtpExport(Settings& settings, FtpClient& client, const Clock& clock,
                     std::string bmLogPath, Hooks hooks)
    : settings_(settings), client_(client), clock_(clock), bmLogPath_(std::move(bmLogPath)),
      hooks_(std::move(hooks)) {}

void FtpExport::log(const std::string& text, int32_t code, Colour colour) const {
    if (hooks_.log)
        hooks_.log(text, code, colour);
}

std::string FtpExport::TimeSuffix(const DateTime& now) {
    std::string out;
    for (char c : formats::dateTime(now))
        if (c != '.' && c != ':' && c != ' ')
            out += c;
    return out;
}

std::string FtpExport::RemoteName(const std::string& folder, const std::string& user, int taskIndex,
                                  const std::string& suffix, const std::string& archivePath) {
    std::string name =
        user + std::to_string(taskIndex) + suffix + fs::path(archivePath).extension().string();
    return folder.empty() ? name : folder + "/" + name;
}

void FtpExport::configureClient() {
    const auto& account = settings_.ftpExport();
    client_.host = account.host;
    client_.user = account.user;
    client_.password = account.password;
    client_.port = account.port;
    client_.passive = account.passive;
    const std::string& protocol = settings_.listItem(Setting::NetProtocol);
    // NET / TLS = require makes plain "ftp" demand TLS as "ftps" does.
    const bool demandTls = protocol == "ftps" || settings_.tlsRequired(Setting::NetTls);
    client_.protocol = protocol == "sftp" ? FtpClient::Protocol::Sftp
                       : demandTls        ? FtpClient::Protocol::Ftps
                                          : FtpClient::Protocol::Ftp;
    client_.privateKeyFile = settings_.text(Setting::NetKeyFile);
    client_.hostKeyFingerprint = settings_.text(Setting::NetHostKey);
    client_.onProgress = [this](uint64_t, uint64_t) {
        if (hooks_.pump)
            hooks_.pump();
    };
}

void FtpExport::record(const char* operation) {
    DateTime now = clock_.now();
    WriteIniValue(bmLogPath_, formats::shortDate(now) + "_" + formats::longTime(now), "Operation",
                  operation);
}

std::string FtpExport::encryptForExport(const RunOutcome& outcome) {
    const std::string& archive = outcome.archivePath;
    if (!settings_.isOn(Setting::NetEncrypt))
        return archive;
    std::string sealed = EncryptedName(archive);
    std::string error;
    std::vector<age::Recipient> recipients;
    bool done = age::parseRecipients(settings_.text(Setting::NetRecipients), recipients, &error);
    if (done) {
        try {
            done =
                age::encryptFile(archive, sealed, recipients, &error, [this](uint64_t, uint64_t) {
                    if (hooks_.pump)
                        hooks_.pump();
                });
        } catch (const std::invalid_argument& e) {
            done = false;
            error = e.what();
        }
    }
    if (!done) {
        log("Архивът " + archive + " не е шифрован и не се изпраща [" + error + "]",
            kEncryptionFailedCode, colours::Red);
        return {};
    }
    if (settings_.isOn(Setting::NetEncryptLocal)) {
        // The encrypted copy is the local one: nothing readable stays beside it, the database
        // backup included.
        removeQuietly(archive);
        if (outcome.isDatabase && !outcome.databaseBackupPath.empty())
            removeQuietly(outcome.databaseBackupPath);
    }
    return sealed;
}

void FtpExport::logHostKeyRefusal() {
    const std::string& host = client_.host;
    std::string stored = FtpClient::normalizeFingerprint(client_.hostKeyFingerprint);
    if (stored.empty())
        log("SFTP сървърът " + host + " показва непотвърден ключ " + client_.shownHostKey() +
                ": връзката е отказана. Потвърдете ключа с „Тест“ в настройките.",
            kHostKeyRefusedCode, colours::Red);
    else
        log("Ключът на SFTP сървъра " + host + " е променен (" + client_.shownHostKey() +
                " вместо " + stored + "): връзката е отказана.",
            kHostKeyRefusedCode, colours::Red);
}

bool FtpExport::isSetUp() const {
    const std::string& host = settings_.ftpExport().host;
    return !host.empty() && host != "None";
}

void FtpExport::logTlsRefusal() {
    if (client_.tlsRefusal() == FtpClient::TlsRefusal::NotOffered)
        log("FTP сървърът за архивите " + client_.host +
                " не предлага защитена връзка (TLS), а тя е задължителна (NET/TLS=require или "
                "PROTOCOL=ftps): паролата не е изпратена",
            kTlsMissingCode, colours::Red);
    else if (client_.tlsRefusal() == FtpClient::TlsRefusal::Certificate)
        log("Сертификатът на FTP сървъра за архивите " + client_.host +
                " не е доверен; връзката е отказана [" + client_.lastError() + "]",
            kCertificateRefusedCode, colours::Red);
}

std::optional<RunFailure> FtpExport::Export(const RunOutcome& outcome) {
    const std::string& archive = outcome.archivePath;
    const int32_t failureCode = outcome.isDatabase ? 30 : 34;
    bool ftpOnly = settings_.isOn(Setting::FtpOnly);
    if (!isSetUp()) {
        // Nothing was asked of a server: no red, no message beside the tray icon, no mail.
        // BM.log still records the transfer that did not happen.
        try {
            record("Неуспешен трансфер към FTP");
        } catch (const std::exception&) {
            // The line below is what matters.
        }
        log("Изпращането към FTP не е настроено (няма FTP сървър в настройките): архивът " +
                archive + " остава само тук",
            failureCode, colours::Grey);
        return std::nullopt;
    }
    if (inUse_) {
        // Only a connection test can hold the client here; it is not torn
        // down under the test, the transfer counts as failed, local files stay.
        Reason why{"FTP клиентът е зает с теста на връзката", {}};
        recordFailure(outcome, why);
        return RunFailure{failureCode, FailureWeight::Transfer, why};
    }
    InUse taken(inUse_);
    bool uploadedInPlace = false;
    // A broken archive would replace the good copy on the server and, in FTP-only mode, cost
    // the local files as well.
    std::string toSend = outcome.archiveValid ? encryptForExport(outcome) : std::string();
    // The encrypted copy made only for the transfer goes once it is sent (or not).
    bool sendOnlyCopy = toSend != archive && !settings_.isOn(Setting::NetEncryptLocal);
    struct SentCopy {
        std::string path;
        ~SentCopy() {
            if (!path.empty())
                removeQuietly(path);
        }
    } sentCopy{sendOnlyCopy ? toSend : std::string()};
    std::string remote;
    try {
        if (toSend.empty())
            throw std::runtime_error("no sound archive to send");
        std::string suffix;
        if (ftpOnly && !settings_.isOn(Setting::FtpOnlyOneFile))
            suffix = TimeSuffix(clock_.now());
        configureClient();
        if (!client_.Connected() && !client_.Connect()) {
            if (client_.hostKeyRefused())
                logHostKeyRefusal();
            logTlsRefusal();
            throw std::runtime_error(client_.lastError());
        }
        remote = RemoteName(settings_.text(Setting::NetPath), client_.user, outcome.taskIndex,
                            suffix, archive) +
                 (toSend != archive ? ".age" : "");
        // Never replace the good copy on the server by a half-sent one.
        if (!client_.PutReplacingSafely(toSend, remote, &uploadedInPlace))
            throw std::runtime_error(client_.lastError());
        if (client_.Connected())
            client_.Disconnect();
    } catch (const std::exception& e) {
        if (client_.Connected())
            client_.Disconnect();
        // A cut copy under the final name looks like the archive: say which copy is whole.
        if (!client_.completeCopyLeft().empty())
            log("FTP сървърът не разрешава преименуване и изпращането на архив " + archive +
                    " под крайното име се прекъсна: копието " + remote +
                    " на сървъра е непълно, пълното е " + client_.completeCopyLeft(),
                kUploadedInPlaceCode, colours::Red);
        Reason why = ftpReason(e.what());
        recordFailure(outcome, why);
        return RunFailure{failureCode, FailureWeight::Transfer, why};
    }
    // The archive is on the server: that is reported and acted on whatever happens to its
    // record in BM.log, whose failure is reported after it.
    if (uploadedInPlace)
        log("FTP сървърът не разрешава преименуване: архивът " + archive +
                " е изпратен направо под крайното си име",
            kUploadedInPlaceCode, colours::Black);
    log("Успешен трансфер към FTP на архив " + archive, outcome.isDatabase ? 29 : 33,
        colours::Black);
    if (ftpOnly) {
        if (outcome.isDatabase && fs::exists(outcome.databaseBackupPath)) {
            removeQuietly(outcome.databaseBackupPath);
            if (hooks_.wait)
                hooks_.wait(2000);
        }
        for (const std::string& local : {archive, toSend})
            if (fs::exists(local))
                removeQuietly(local);
    }
    record("Успешен трансфер към FTP");
    return std::nullopt;
}

void FtpExport::recordFailure(const RunOutcome& outcome, const Reason& why) {
    try {
        record("Неуспешен трансфер към FTP");
    } catch (const std::exception&) {
        // The failure itself is still reported below.
    }
    log("Неуспешен трансфер към FTP на архив " + outcome.archivePath + " – " + why.text(),
        outcome.isDatabase ? 30 : 34, colours::Red);
}

void FtpExport::TestConnection() {
    if (inUse_) {
        log("FTP клиентът изпраща архив в момента. Опитайте теста след края на трансфера.", -1,
            colours::Black);
        return;
    }
    InUse taken(inUse_);
    client_.Disconnect();
    configureClient();
    bool connected = client_.Connect();
    // An SFTP server's key is shown once and stored when the person accepts it; no login went
    // out before that.
    if (!connected && client_.hostKeyRefused()) {
        std::string shown = client_.shownHostKey();
        std::string stored = FtpClient::normalizeFingerprint(client_.hostKeyFingerprint);
        std::string question =
            stored.empty()
                ? "SFTP сървърът " + client_.host + " показва ключ " + shown +
                      ".\n\nСравнете го с отпечатъка, който „ssh-keygen -lf“ дава за ключа на "
                      "сървъра. Да се приеме ли този ключ?"
                : "Ключът на SFTP сървъра " + client_.host + " е променен: " + shown +
                      " вместо запазения " + stored +
                      ".\n\nТова може да е друг сървър на негово място. Приемете новия ключ само "
                      "ако администраторът на сървъра го е сменил. Да се приеме ли?";
        if (hooks_.confirmHostKey && hooks_.confirmHostKey(question)) {
            settings_.setText(Setting::NetHostKey, shown);
            client_.hostKeyFingerprint = shown;
            connected = client_.Connect();
        } else {
            logHostKeyRefusal();
        }
    }
    if (connected) {
        log("Успешна връзка с FTP", 37, colours::Black);
        client_.Disconnect();
    } else {
        logTlsRefusal();
        Reason why = ftpReason(client_.lastError());
        if (client_.Connected())
            client_.Disconnect();
        log("Неуспешна връзка с FTP – " + why.text(), 38, colours::Red);
    }
}

void FtpExport::ShowPathHelp() {
    log("Опишете пътя непосредствено започващ от root-папката на потребителя във вида например: "
        "\"uploads/pic\". Използвайте само този разделител \"/\" и НЕ поставяйте такъв в началото "
        "или края на пътя. Ако желаете да копирате директно в root-папката на потребителя, "
        "оставете това поле празно.",
        -1, colours::Black);
}

void FtpExport::ShowSwitchHelp() {
    log("Изтриване на локалните файлове след трансфер. При неуспешен трансфер към FTP локалните "
        "файлове се запазват. ",
        -1, colours::Black);
}

LocalRetention::LocalRetention(Settings& settings, std::function<void()> pump)
    : settings_(settings), pump_(std::move(pump)) {}

void LocalRetention::Apply(const RetentionRequest& request) {
    if (!settings_.isOn(Setting::LocalOnlyOneFile))
        return;
    std::error_code ec;
    if (!fs::is_regular_file(request.archivePath, ec))
        return;
    std::string keep = fs::path(request.archivePath).filename().string();
    for (const auto& entry : fs::directory_iterator(request.destination, ec)) {
        // Only ordinary, visible files directly in the folder; links are left alone so
        // nothing outside the folder can be reached through them.
        std::error_code fileEc;
        if (!entry.is_regular_file(fileEc) || entry.is_symlink(fileEc) || isHidden(entry.path()))
            continue;
        if (entry.path().filename().string() == keep)
            continue;
        // The task's own source stays, also when the destination is its folder,
        // and so do the other tasks' sources (databases kept in that folder).
        auto isSource = [&](const std::string& source) {
            return !source.empty() && fs::equivalent(entry.path(), source, fileEc);
        };
        if (isSource(request.source) ||
            std::any_of(request.otherSources.begin(), request.otherSources.end(), isSource))
            continue;
        removeQuietly(entry.path().string());
        if (pump_)
            pump_();
    }
}

BackupMonitor::BackupMonitor(Settings& settings, const Clock& clock, Hooks hooks)
    : settings_(settings), clock_(clock), hooks_(std::move(hooks)) {}

std::vector<std::string> BackupMonitor::FoldersWithoutFreshFile(const std::string& root) const {
    std::vector<std::string> missing;
    DateTime since = clock_.now().addDays(-1);
    std::error_code ec;
    // Folder links are not followed, so a link loop cannot trap the walk.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec),
        end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code dirEc;
        if (!it->is_directory(dirEc) || it->is_symlink(dirEc))
            continue;
        bool fresh = false;
        std::error_code listEc;
        for (const auto& file : fs::directory_iterator(it->path(), listEc)) {
            std::error_code fileEc;
            // A run's temporary (a backup cut off by a kill) is no archive.
            if (isHidden(file.path()) || file.is_symlink(fileEc) || !file.is_regular_file(fileEc) ||
                BackupRun::isTemporaryName(file.path().filename().string()))
                continue;
            struct stat st {};
            if (stat(file.path().c_str(), &st) != 0 || st.st_size <= 100)
                continue;
            if (localTime(st.st_mtime) > since) {
                fresh = true;
                break;
            }
        }
        if (!fresh)
            missing.push_back(it->path().string());
    }
    return missing;
}

void BackupMonitor::RunBackupMonitor() {
    if (hooks_.enableCheckTimer)
        hooks_.enableCheckTimer(false);
    try {
        const std::string& root = settings_.text(Setting::MonitorPath);
        std::error_code ec;
        if (!root.empty() && fs::is_directory(root, ec)) {
            std::string report;
            for (const auto& folder : FoldersWithoutFreshFile(root))
                report += folder + "\n\r";
            if (!report.empty()) {
                report = "CHECK FOLLOWING FOLDERS:\n\r" + report;
                if (hooks_.log)
                    hooks_.log(report, 160120, colours::Red);
                if (hooks_.sendMail)
                    hooks_.sendMail("ALERT - Archive Not Found", report, "SENT_MONIT");
            }
        }
    } catch (const std::exception&) {
        // A failure ends the walk; the run still counts as done below.
    }
    // The check timer also drives the disk and update checks: it runs again
    // even when the run cannot be recorded, whose error the caller reports.
    struct Reenable {
        const Hooks& hooks;
        ~Reenable() {
            if (hooks.enableCheckTimer)
                hooks.enableCheckTimer(true);
        }
    } reenable{hooks_};
    settings_.store(Setting::MonitorNextCheck, formats::dateTime(clock_.now()));
}

bool BackupMonitor::ChooseMonitorPath(const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return false;
    settings_.setText(Setting::MonitorPath, folder);
    return true;
}

} // namespace velk
