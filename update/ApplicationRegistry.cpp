/*
 * Keeps the registry of vendor applications: one small INI file per application in the apps
 * folder, plus the entries read from them. LoadRegistry reads every regular file of that folder in
 * name order into entries_. Those positions are the indexes used by applicationIndexes,
 * RemoveApplication and the panel titles. RegisterApplication reads a vendor settings file, writes
 * a registry file named from its code and today's date, and stamps the settings file with this
 * program's path. Every value passes through loadBounded and clean, so an oversized file reads as
 * empty and no control character reaches a written line or a label.
 */
#include "ApplicationRegistry.h"

#include "IniFile.h"
#include "TextCodec.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace velk {

namespace {

// The default for every read, so a missing key and a key holding "None" both compare equal to it;
// callers test against kNone rather than for an empty string.
constexpr const char* kNone = "None";

// A value goes onto one line of a file and into a label: control characters
// (a stray carriage return, binary garbage) become spaces.
std::string clean(std::string value) {
    for (char& c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    // After control characters become spaces, leading and trailing spaces are cut; for example
    // "\tAB\r" becomes " AB " and then "AB", and a value of only spaces or controls gives an empty
    // string.
    auto b = value.find_first_not_of(' ');
    auto e = value.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : value.substr(b, e - b + 1);
}

// An INI file of bounded size; a larger or unreadable one reads as empty.
IniDocument loadBounded(const std::string& path) {
    std::string bytes;
    // The limit is kMaxFileSize, 1 << 20 = 1048576 bytes.
    if (!readWholeFile(path, bytes, ApplicationRegistry::kMaxFileSize))
        return {};
    return IniDocument::parse(decodeFileText(bytes));
}

std::string read(const IniDocument& doc, const char* section, const char* key) {
    return clean(doc.value(section, key, kNone));
}

} // namespace

ApplicationRegistry::ApplicationRegistry(std::string appsFolder, std::string velkExecutable,
                                         const Clock& clock, LogFunction log)
    : appsFolder_(std::move(appsFolder)), velkExecutable_(std::move(velkExecutable)), clock_(clock),
      log_(std::move(log)) {}

// A code of 1 to 100 characters that does not start with a dot and holds no "..", no control
// character and no slash or backslash; "ABC" passes, ".x" and "a/b" fail, and bytes of 0x80 and
// above are allowed.
bool ApplicationRegistry::IsUsableCode(const std::string& code) {
    if (code.empty() || code.size() > 100 || code.front() == '.' ||
        code.find("..") != std::string::npos)
        return false;
    return std::all_of(code.begin(), code.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '/' && c != '\\';
    });
}

void ApplicationRegistry::LoadRegistry() {
    entries_.clear();
    std::vector<std::string> files;
    std::error_code ec;
    // Iteration stops at the first error, so a missing or unreadable folder leaves an empty
    // registry.
    for (fs::directory_iterator it(appsFolder_, ec), end; !ec && it != end; it.increment(ec)) {
        // Files only; a link could make the page read any file of the computer.
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            files.push_back(it->path().string());
    }
    // Sorting makes the index of a file the same on every load while the folder is unchanged.
    std::sort(files.begin(), files.end());
    // Each file gets an entry even when its code is missing or rejected; such an entry keeps only
    // its file path, so hasPanel is false and RemoveApplication can still delete it.
    entries_.resize(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        RegisteredApplication& app = entries_[i];
        IniDocument doc = loadBounded(files[i]);
        std::string code = read(doc, "UN", "UN_CODE");
        if (code != kNone && IsUsableCode(code)) {
            app.code = code;
            struct Field {
                const char* key;
                std::string* target;
                const char* caption;
            };
            // Each present key fills its member and adds one caption line, in this fixed order; a
            // missing key adds no line.
            const Field fields[] = {
                {"DB_PATH", &app.database, "База данни: "},
                {"EXE_DIR", &app.programFolder, "Местонахождение на програмата: "},
                {"WEB_ARCHIVE_NAME", &app.archiveName, "Име на архива: "},
                {"WEB_ARCHIVE_PATH", &app.archiveFolder, "Местонахождение на архива: "},
                {"LAST_UPDATE", &app.lastUpdate, "Последна актуализация: "},
            };
            std::string name = read(doc, "UN", "UN_NAME");
            if (name != kNone) {
                app.name = name;
                // The title carries the entry's position; the third file in name order shows
                // "(2)".
                app.title = " " + name + " - Актуализирай сега (" + std::to_string(i) + ")";
            }
            for (const Field& f : fields) {
                std::string value = read(doc, "UN", f.key);
                if (value == kNone)
                    continue;
                *f.target = value;
                app.lines.push_back(f.caption + value);
            }
        }
        app.file = files[i];
    }
}

std::vector<int> ApplicationRegistry::applicationIndexes() const {
    std::vector<int> out;
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].hasPanel())
            out.push_back(static_cast<int>(i));
    return out;
}

// Code 20 picks one message; any other code logs the second message with code 23.
void ApplicationRegistry::refuse(int code) const {
    if (code == 20)
        log_("Непознато или неактивно приложение! Ако не сте сигурни в избора си, използвайте "
             "функцията за търсене",
             20, colours::Red);
    else
        log_("Непознато или неактивирано приложение! Ако не сте сигурни в избора си, "
             "използвайте функцията за търсене",
             23, colours::Red);
}

std::string ApplicationRegistry::RegistryFileName(const std::string& code, const DateTime& date) {
    std::string day = formats::shortDate(date);
    // Every dot of the short date is removed, so a code ABC gives "ABC_" followed by the date's
    // remaining characters and ".aps".
    day.erase(std::remove(day.begin(), day.end(), '.'), day.end());
    return code + "_" + day + ".aps";
}

bool ApplicationRegistry::RegisterApplication(const std::string& settingsFile) {
    std::error_code ec;
    // A missing path or a non-regular file fails without any log line.
    if (!fs::is_regular_file(settingsFile, ec))
        return false;
    IniDocument doc = loadBounded(settingsFile);
    std::string code = read(doc, "UN", "UN_CODE");
    if (code == kNone || !IsUsableCode(code)) {
        refuse(23);
        return false;
    }
    std::string name = read(doc, "UN", "UN_NAME");
    std::string host = read(doc, "Paths", "HOST");
    // DB_PATH is written as host + ":" + path, with "localhost" when the settings file names no
    // host.
    if (host == kNone)
        host = "localhost";
    std::string path = read(doc, "Paths", "DB_PATH");
    // EXE_DIR becomes the absolute folder of the settings file.
    std::string folder = fs::absolute(fs::path(settingsFile), ec).parent_path().string();
    DateTime today = clock_.now();
    std::string text = "[UN]\n";
    text += "UN_CODE = " + code + "\n";
    text += "UN_NAME = " + name + "\n";
    text += "DB_PATH = " + host + ":" + path + "\n";
    text += "EXE_DIR = " + clean(folder) + "\n";
    text += "WEB_ARCHIVE_NAME = " + code + "\n";
    text += "WEB_ARCHIVE_PATH = " + code + "_dir\n";
    text += "LAST_UPDATE = " + formats::shortDate(today) + "\n";
    // A second registration of the same code on the same day writes to the same file name.
    writeFileAtomically(appsFolder_ + "/" + RegistryFileName(code, today), text);
    // The rest of the vendor's file is theirs: only this key changes. The application is
    // registered also when its file does not take the mark (a read-only program folder).
    try {
        WriteForeignIniValue(settingsFile, "UPDATE_MANAGER_WAS_HERE", "LOCATION", velkExecutable_);
    } catch (const IniError&) {
        log_("Неуспешен запис в " + settingsFile, 24, colours::Red);
    }
    return true;
}

void ApplicationRegistry::RemoveApplication(int index) {
    // An out-of-range index is ignored; entries_ is not changed here, so the caller must reload to
    // see the removal.
    if (index < 0 || index >= static_cast<int>(entries_.size()))
        return;
    std::error_code ec;
    fs::remove(entries_[index].file, ec);
}

std::string ApplicationRegistry::SettingsFileFor(const std::string& executable) {
    std::string base = executable;
    // The ".exe" suffix is stripped case-insensitively, and only when something precedes it:
    // "Store.EXE" gives "StoreZ.ini", while ".exe" alone gives ".exeZ.ini".
    if (base.size() > 4 && upperAscii(base.substr(base.size() - 4)) == ".EXE")
        base.resize(base.size() - 4);
    return base + "Z.ini";
}

std::optional<std::string>
ApplicationRegistry::SettingsFileOfChosenProgram(const std::string& executable) {
    std::string settings = SettingsFileFor(executable);
    std::error_code ec;
    // A program without its settings file is refused with code 20.
    if (!fs::is_regular_file(settings, ec)) {
        refuse(20);
        return std::nullopt;
    }
    return settings;
}

} // namespace velk
