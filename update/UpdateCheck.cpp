/*
 * Finds and fetches update packages for the registered applications from the vendor's FTP server.
 * CheckForUpdates connects the vendor database, picks the next application in turn and calls
 * FindUpdate. FindUpdate lists that application's remote folder, chooses a package dated after its
 * last update and records the package's name and listed size in selectedPackage and
 * selectedPackageSize. DownloadPackage works only from that selection: it checks the signing key,
 * the size limit and the free space, then fetches the package and its signature, and keeps the
 * file only if the signature check passes. Every red log line is also kept in lastFailure_.
 */
#include "UpdateCheck.h"

#include "FailureReasons.h"
#include "IniFile.h"
#include "PackageSignature.h"
#include "TextCodec.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <sys/statvfs.h>

namespace fs = std::filesystem;

namespace velk {

namespace {

// The name comes from the server and becomes a local file name: nothing that leaves the folder.
bool plainFileName(const std::string& name) {
    // Rejects the empty name, "." and "..", any name with a forward or back slash, and any byte
    // below 0x20. Bytes of 0x80 and above pass, so UTF-8 names stay allowed.
    if (name.empty() || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
}

// Bytes free for this user at folder; nullopt when it cannot be told.
std::optional<uint64_t> freeBytes(const std::string& folder) {
    // f_bavail counts the blocks open to an unprivileged user and f_frsize is the size of each.
    // For example, 1000 blocks of 4096 bytes give 4,096,000 bytes.
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

} // namespace

// Appended to the result text by FindUpdate when no signing key is set.
const char* const UpdateCheck::kNoKeyNote =
    "Пакетът не може да бъде инсталиран, докато не бъде зададен ключ на доставчика "
    "(VENDOR/SIGNING_KEY).";

// The name is the last archiveNameLength+12 characters of the listing line: 8 date digits plus
// ".vlu". With archive name "ABC", "ABC01022024.vlu" (15 characters) gives ".VLU" at 11 and
// dateText "01.02.2024". The digits are not checked here; ChoosePackage drops a date that does not
// parse.
std::optional<UpdatePackage> PackageOfLine(const std::string& line, size_t archiveNameLength) {
    size_t length = archiveNameLength + 12;
    if (line.size() < length)
        return std::nullopt;
    UpdatePackage p;
    p.name = line.substr(line.size() - length);
    // The search runs on an upper-cased copy, so ".vlu" and ".VLU" both match, and at < 8 leaves
    // too few characters for a date.
    size_t at = upperAscii(p.name).find(".VLU");
    if (at == std::string::npos || at < 8 || !plainFileName(p.name))
        return std::nullopt;
    p.dateText =
        p.name.substr(at - 8, 2) + "." + p.name.substr(at - 6, 2) + "." + p.name.substr(at - 4, 4);
    return p;
}

std::optional<UpdatePackage> ChoosePackage(const std::vector<std::string>& lines,
                                           size_t archiveNameLength, const DateTime& reference,
                                           bool ignoreDate) {
    std::optional<UpdatePackage> chosen;
    DateTime chosenDate;
    for (const auto& line : lines) {
        auto p = PackageOfLine(line, archiveNameLength);
        if (!p)
            continue;
        // A line whose date does not parse, or is not strictly after the reference day, is never
        // chosen. Because of >=, two lines with the same date go to the later one.
        auto date = formats::parseShortDate(p->dateText);
        // The latest date, not the last line: a newer package listed before an older one
        // would otherwise never be offered once the older one is installed.
        if (date && date->dateOnly() > reference.dateOnly() &&
            (!chosen || date->dateOnly() >= chosenDate)) {
            chosen = p;
            chosenDate = date->dateOnly();
        }
    }
    // With ignoreDate the date rule is dropped and only the last listed line counts. If that line
    // is not a package, the result is nullopt even when an earlier line qualified.
    if (ignoreDate)
        chosen = lines.empty() ? std::nullopt : PackageOfLine(lines.back(), archiveNameLength);
    return chosen;
}

namespace {

const char* const kVendorNotSetUp =
    "Сървърът на доставчика не е настроен (VENDOR/HOST в Options.txt): проверката за "
    "актуализация не е направена";

} // namespace

// The vendor counts as set up exactly when the database parameters carry a non-empty host.
bool UpdateCheck::vendorSetUp() const {
    return !database_.Parameters().host.empty();
}

UpdateCheck::UpdateCheck(ApplicationRegistry& registry, VendorDatabase& database, VendorFtp& ftp,
                         const Clock& clock, std::string downloadFolder, Hooks hooks)
    : registry_(registry), database_(database), ftp_(ftp), clock_(clock),
      downloadFolder_(std::move(downloadFolder)), hooks_(std::move(hooks)) {}

void UpdateCheck::log(const std::string& text, int32_t code, Colour colour) const {
    // Red text is remembered even when no log hook is set.
    if (colour == colours::Red)
        lastFailure_ = text;
    if (hooks_.log)
        hooks_.log(text, code, colour);
}

void UpdateCheck::pump() const {
    if (hooks_.pump)
        hooks_.pump();
}

void UpdateCheck::showResult(const std::string& text) {
    result_ = text;
    if (hooks_.showResult)
        hooks_.showResult(text);
}

// Returns nullptr for an index outside the registry. The pointer points into the registry's
// entries, so callers copy what they need before anything can reload the registry.
const RegisteredApplication* UpdateCheck::selected() const {
    const auto& entries = registry_.entries();
    if (selectedApplication < 0 || selectedApplication >= static_cast<int>(entries.size()))
        return nullptr;
    return &entries[selectedApplication];
}

bool UpdateCheck::FindUpdate() {
    const RegisteredApplication* app = selected();
    if (!app)
        throw std::runtime_error("no application is selected");
    // In manual mode the server is not contacted, selectedPackage is left unchanged, and the call
    // reports true.
    if (hooks_.manualUpdateMode && hooks_.manualUpdateMode()) {
        showResult("Ръчна актуализация");
        log("Ръчна актуализация", 201, colours::Green);
        if (hooks_.trayAlert)
            hooks_.trayAlert();
        if (hooks_.showPackageFileEdit)
            hooks_.showPackageFileEdit();
        return true;
    }
    // Copies: the registry may be reloaded by a timer while the window works.
    const std::string name = app->name, archiveName = app->archiveName;
    const std::string folder = app->archiveFolder, lastUpdate = app->lastUpdate;
    WaitDisplay wait(hooks_.showWait, "Моля почакайте...");
    if (!vendorSetUp()) {
        log(kVendorNotSetUp, 3, colours::Grey);
        return false;
    }
    // After a failed connection the FTP account selection is run again (SelectFtpAccount(true))
    // before returning false.
    if (!ftp_.Connect()) {
        log("Не е осъществена връзка с Интернет при проверка за актуализация! Опитайте отново – " +
                ftpReason(ftp_.client().lastError()).text(),
            3, colours::Red);
        ftp_.SelectFtpAccount(true);
        return false;
    }
    std::vector<std::string> lines;
    std::vector<FtpListEntry> entries;
    try {
        if (!ftp_.client().ChangeFolder("/" + folder + "/"))
            throw std::runtime_error(ftp_.client().lastError());
        auto listing = ftp_.client().List("", "*.vlu");
        if (!listing)
            throw std::runtime_error(ftp_.client().lastError());
        for (const auto& entry : *listing)
            lines.push_back(entry.line);
        entries = std::move(*listing);
    } catch (const std::exception& e) {
        // A listing failure closes the FTP connection, is logged, and is rethrown with the same
        // text for the caller.
        ftp_.Disconnect();
        const std::string text = "Папката с актуализациите на " + name +
                                 " на сървъра не може да бъде прочетена [" + e.what() + "]";
        log(text, 3, colours::Red);
        throw std::runtime_error(text);
    }
    // A missing or unparseable lastUpdate makes the current time the reference, so only packages
    // dated after today are offered.
    DateTime reference = formats::parseShortDate(lastUpdate).value_or(clock_.now());
    bool ignoreDate = hooks_.ignoreUpdateDate && hooks_.ignoreUpdateDate();
    auto package = ChoosePackage(lines, archiveName.size(), reference, ignoreDate);
    selectedPackage = package ? package->name : std::string();
    // The size is cleared first, then taken from the listing entry whose line ends with the chosen
    // name; the last such entry wins. It stays empty when none matches, and DownloadPackage then
    // caps the transfer at the limit.
    selectedPackageSize.reset();
    for (const auto& entry : entries)
        if (package && entry.line.ends_with(package->name))
            selectedPackageSize = entry.size;
    if (!package) {
        showResult("Не е открита актуализация!");
        log("Не е открита актуализация на " + name, 99, colours::Red);
        ftp_.Disconnect();
        return false;
    }
    // Without a key the package would only be refused: whoever reads of it is told why.
    const bool noKey = !hooks_.signingKey || trimSpace(hooks_.signingKey()).empty();
    // The third word starts with a Latin "a", as the texts always had it.
    showResult("Открита е aктуализация от дата: " + package->dateText +
               (noKey ? std::string(". ") + kNoKeyNote : std::string()));
    log("Открита е aктуализация на " + name + " от дата: " + package->dateText, 98, colours::Green);
    if (hooks_.mailUpdateFound)
        hooks_.mailUpdateFound(name + "/" + package->dateText, noKey);
    if (hooks_.trayAlert)
        hooks_.trayAlert();
    // The connection stays open for the download.
    return true;
}

void UpdateCheck::CheckForUpdates() {
    // A click or a tick that arrives through the pump while a check runs starts no second one.
    if (checking_)
        return;
    checking_ = true;
    // The guard clears checking_ on every exit from this call, including the early returns and an
    // exception.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{checking_};
    pump();
    std::vector<int> applications = registry_.applicationIndexes();
    if (applications.empty())
        return;
    // Nothing to connect to is no failure: the person learns what to set up, without alarm.
    if (!vendorSetUp()) {
        log(kVendorNotSetUp, 18, colours::Grey);
        return;
    }
    try {
        database_.Disconnect();
        if (!database_.Connect()) {
            log("Грешка при опит за свързване с Интернет – " +
                    mysqlReason(database_.connection().lastErrorCode(), database_.lastError())
                        .text(),
                18, colours::Red);
            throw std::runtime_error(database_.lastError());
        }
        database_.setPurpose(VendorDatabase::UpdateCheck);
        // The applications are taken in turn. With 3 applications and nextApplication 2, index 2
        // is checked and the counter wraps to 0. A counter left out of range by a shrunken
        // registry starts again at 0.
        if (nextApplication < 0 || nextApplication >= static_cast<int>(applications.size()))
            nextApplication = 0;
        selectedApplication = applications[nextApplication];
        ++nextApplication;
        if (nextApplication >= static_cast<int>(applications.size()))
            nextApplication = 0;
        // The alert is raised only when FindUpdate reports a package, or manual mode, and
        // alertedApplication records which application it was for.
        if (FindUpdate() && hooks_.showAlert) {
            const RegisteredApplication* app = selected();
            hooks_.showAlert(app ? app->name : std::string(), result_, selectedApplication);
            alertedApplication = selectedApplication;
        }
        pump();
        // Messages are fetched only while the database connection is still up.
        if (hooks_.fetchMessages && database_.Connected())
            hooks_.fetchMessages(database_.connection());
        pump();
        database_.Disconnect();
    } catch (const std::exception& e) {
        log("Грешка при проверка за актуализации и нови съобщения [" + std::string(e.what()) + "]",
            19, colours::Red);
        pump();
        database_.Disconnect();
    }
}

bool UpdateCheck::OpenUpdatePage(int index) {
    // The database is closed before the search; exceptions from FindUpdate reach the caller.
    database_.Disconnect();
    selectedApplication = index;
    const RegisteredApplication* app = selected();
    title_ = "Актуализция на " + (app ? app->name : std::string());
    log(title_, 97, colours::Black);
    return FindUpdate();
}

// Returns the local path of a checked package. An empty string means the download was refused and
// logged. A missing selection or an FTP failure throws.
std::string UpdateCheck::DownloadPackage() {
    const RegisteredApplication* app = selected();
    if (!app || selectedPackage.empty())
        throw std::runtime_error("no package is selected");
    // Copies: the registry may be reloaded by a timer while the window works.
    const std::string name = app->name, remoteFolder = "/" + app->archiveFolder + "/";
    const std::string archiveName = app->archiveName, lastUpdate = app->lastUpdate;
    WaitDisplay wait(hooks_.showWait, "Моля почакайте...");
    std::string folder = downloadFolder_ + "/" + app->code;
    fs::create_directories(folder);
    std::string target = folder + "/" + selectedPackage;
    const std::string signatureFile = target + ".sig";
    // Earlier files under the same names go first, so a stale package or signature is never taken
    // for this download.
    fs::remove(target);
    fs::remove(signatureFile);
    pump();
    // Nothing is fetched that could only be refused.
    const std::string key = hooks_.signingKey ? hooks_.signingKey() : std::string();
    if (trimSpace(key).empty()) {
        log(NoSigningKeyText(name), kNoSigningKeyCode, colours::Red);
        return {};
    }
    // The listing's size is the most the transfer may bring, within the setting's limit.
    const uint64_t limit = hooks_.maxPackageBytes && hooks_.maxPackageBytes() > 0
                               ? hooks_.maxPackageBytes()
                               : kMaxPackageBytes;
    const uint64_t announced = selectedPackageSize.value_or(limit);
    if (announced > limit) {
        log("Файлът за актуализация на " + name + " е по-голям от допустимото и не се сваля [" +
                selectedPackage + ": " + std::to_string(announced) + " bytes, the limit is " +
                std::to_string(limit) + " (UPDATE/MAX_PACKAGE_MB)]",
            kOversizeCode, colours::Red);
        return {};
    }
    // The signature file's largest allowed size is counted in. For example, a 50,000,000-byte
    // package needs 50,000,000 + kMaxSignatureFileBytes free.
    const uint64_t needed = announced + kMaxSignatureFileBytes;
    if (auto free = freeBytes(folder); !free || *free < needed) {
        log("Няма достатъчно свободно място за файла за актуализация на " + name + " в " + folder +
                " (нужни " + std::to_string(needed) + " байта, свободни " +
                (free ? std::to_string(*free) : std::string("неизвестно")) + ")",
            kNoSpaceCode, colours::Red);
        return {};
    }
    // The connection of the search may have been closed since (the pop-up closes it).
    if (!ftp_.Connected() || ftp_.client().currentFolder() != remoteFolder) {
        if (!ftp_.Connect() || !ftp_.client().ChangeFolder(remoteFolder))
            throw std::runtime_error(ftp_.client().lastError());
    }
    std::string web = hooks_.webAddress ? hooks_.webAddress() : std::string();
    log("Сваляне на новата версия за актуализация на " + name + " от " + web, 5, colours::Black);
    auto oversize = [&](const std::string& why) {
        fs::remove(target);
        fs::remove(signatureFile);
        log("Файлът за актуализация на " + name + " е по-голям от обявеното и е изтрит [" + why +
                "]",
            kOversizeCode, colours::Red);
        return std::string();
    };
    // The third argument caps the transfer. When the cap is exceeded, both files are deleted and
    // the download is refused without throwing.
    if (!ftp_.client().Get(selectedPackage, target, announced)) {
        if (ftp_.client().sizeExceeded())
            return oversize(ftp_.client().lastError());
        throw std::runtime_error(ftp_.client().lastError());
    }
    // Downloaded code is installed only with the vendor's signed statement beside it, and
    // that is checked before anything else is done with the package.
    std::string signature;
    SignatureCheck check;
    // A missing or unreadable signature only fills check.why; the package is kept only if
    // check.good() holds.
    if (!ftp_.client().Get(selectedPackage + ".sig", signatureFile, kMaxSignatureFileBytes)) {
        if (ftp_.client().sizeExceeded())
            return oversize(ftp_.client().lastError());
        check.why = "no signature: " + ftp_.client().lastError();
    } else if (!readWholeFile(signatureFile, signature, kMaxSignatureFileBytes)) {
        check.why = "the signature cannot be read";
    } else {
        check = CheckPackageSignature(
            target, signature, key,
            {selectedPackage, archiveName, formats::parseShortDate(lastUpdate)});
    }
    // A refused signature removes both downloaded files before the refusal is logged.
    if (!check.good()) {
        fs::remove(target);
        fs::remove(signatureFile);
        LogRefusedSignature(check, name,
                            [this](const std::string& text, int32_t code, Colour colour) {
                                log(text, code, colour);
                            });
        return {};
    }
    log("Свалянето на файла за актуализация на " + name + " приключи успешно", 6, colours::Black);
    log("Стартиране на актуализирането на " + name, 7, colours::Black);
    if (hooks_.setPackageFile)
        hooks_.setPackageFile(target);
    return target;
}

} // namespace velk
