#pragma once

#include "SystemFormats.h"
#include "VendorSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk {

// One file of the "Apps" folder as the applications page shows it. Values whose
// key is missing or holds "None" stay empty.
struct RegisteredApplication {
    std::string code;
    std::string name;
    std::string database;      // server + ":" + path of the main database
    std::string programFolder; // the folder of the application's settings file
    std::string archiveName;   // name prefix of the update packages
    std::string archiveFolder; // folder of the packages on the vendor's FTP server
    std::string lastUpdate;    // as written, in the short date format
    std::string file;          // full path of the registry file

    // The panel: a title (empty without a name) and the list lines of the values present.
    std::string title;
    std::vector<std::string> lines;

    // A file without a code gets no panel and is never checked for updates.
    bool hasPanel() const { return !code.empty(); }
};

// The registry of the vendor's applications on this computer: one small file per
// application in "Apps", named code + "_" + registration date + ".aps".
class ApplicationRegistry {
public:
    // Larger settings or registry files are no such files (and are not read whole).
    static constexpr uintmax_t kMaxFileSize = 1 << 20;

    ApplicationRegistry(std::string appsFolder, std::string velkExecutable, const Clock& clock,
                        LogFunction log);

    // Reads "Apps" afresh: one entry per file, sorted by name; the index of an entry is
    // its position.
    void LoadRegistry();
    const std::vector<RegisteredApplication>& entries() const { return entries_; }
    // Positions of the entries with a panel, in order.
    std::vector<int> applicationIndexes() const;

    // Registers the application whose settings file this is (code 23 when it is none);
    // true when its registry file was written.
    bool RegisterApplication(const std::string& settingsFile);
    // Deletes the registry file of the entry at index; the page reloads afterwards.
    void RemoveApplication(int index);

    // The settings file of a vendor program: "Store" and "Store.exe" give "StoreZ.ini".
    static std::string SettingsFileFor(const std::string& executable);
    // The "..." button: the settings file of the chosen program when it exists,
    // otherwise code 20 and nothing.
    std::optional<std::string> SettingsFileOfChosenProgram(const std::string& executable);
    // code + "_" + short date without dots + ".aps".
    static std::string RegistryFileName(const std::string& code, const DateTime& date);
    // A product code names files and folders here and on the server: only plain names.
    static bool IsUsableCode(const std::string& code);

    const std::string& appsFolder() const { return appsFolder_; }

private:
    void refuse(int code) const;

    std::string appsFolder_;
    std::string velkExecutable_;
    const Clock& clock_;
    LogFunction log_;
    std::vector<RegisteredApplication> entries_;
};

} // namespace velk
