#pragma once

#include "Secrets.h"
#include "SettingsTable.h"

#include <array>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velk {

// FTP export account as the FTP export client holds it in memory.
struct FtpExportAccount {
    std::string host;
    std::string user;
    std::string password; // plain, in memory only
    bool passive = false;
    int port = 21;
};

// The settings of the main program, one row each in kSettings (SettingsTable.h). A setting with
// a control keeps the control's in-memory state, read from Options.txt and Tasks.ini (section
// NET) and written back by its change handler at every change; other modules read that state
// at the moment they need it, as they would read the controls. A setting without a control is
// read from its file at the moment of use.
class Settings {
public:
    Settings(std::string optionsPath, std::string tasksPath, SecretBox secrets);

    // Reads every key into its control, as showing the window does; values
    // that move a control are written back by its handler. When a write-back
    // fails, every key is still read; then the first failure is thrown (IniError).
    void load();
    // Showing the options page fills the FTP export edits from the client.
    void fillFtpExportEdits();

    // The state of a check box, an edit and a list.
    bool isOn(Setting s) const;
    const std::string& text(Setting s) const;
    const std::string& listItem(Setting s) const;
    static std::span<const std::string_view> listItems(Setting s);
    const FtpExportAccount& ftpExport() const { return ftp_; }

    // A person changing a control: the change handler runs when the state differs.
    void setSwitch(Setting s, bool on);
    // Returns false with an error text (and writes nothing) when the handler
    // refuses the value (the port that is not a number).
    bool setText(Setting s, const std::string& text, std::string* error = nullptr);
    // Chooses a list item by its text; unknown texts leave the list unchanged.
    void chooseListItem(Setting s, const std::string& item);

    // A setting without a control, read now. A secret comes back in plain; a plain secret
    // found in the file is rewritten protected.
    std::string value(Setting s) const;
    // Whether a TLS setting (VENDOR, SMTP or NET / TLS) demands TLS: "try" or nothing means
    // TLS when the server offers it; any other value (a typo too) demands it.
    bool tlsRequired(Setting s) const;
    // Stores a setting without a control (a secret protected).
    void store(Setting s, const std::string& value);
    // Writes again every value whose write failed (a full disk, a file that cannot be
    // replaced); each that goes through is forgotten. Throws the first failure (IniError)
    // after trying them all.
    void retryFailedWrites();
    bool hasFailedWrites() const { return !failedWrites_.empty(); }

    // UPDATE / WAIT_USERS_MIN; while the edit holds no number of minutes, the one last
    // written, else the default.
    int waitUsersMinutes() const;
    // The database administrator, "SYSDBA" also when the stored name is empty.
    std::string dbaUser() const;

    const std::string& optionsPath() const { return optionsPath_; }
    const std::string& tasksPath() const { return tasksPath_; }
    void setTasksPath(std::string path) { tasksPath_ = std::move(path); }
    const SecretBox& secrets() const { return secrets_; }

    // Told after every handler write, for views that mirror the controls.
    std::function<void()> onChanged;
    // Told once per run of the program for each stored secret that does not decrypt (the key
    // file is missing, damaged or another user's); the secret reads as empty.
    std::function<void(const SettingDef&)> onUnreadableSecret;
    // Told once per run of the program for each line of Options.txt or Tasks.ini that is too
    // long to be read (kMaxIniLineBytes): it is left out, and so out of the file at its next
    // write.
    std::function<void(const std::string& path, size_t line)> onSkippedLine;

private:
    static size_t index(Setting s) { return static_cast<size_t>(s); }
    const std::string& pathOf(const SettingDef& d) const;
    std::string read(const SettingDef& d) const;
    // A write that fails is remembered (the newest value of each setting) for
    // retryFailedWrites, then thrown.
    void write(const SettingDef& d, const std::string& value) const;
    void applySwitch(Setting s, bool on);
    bool applyText(Setting s, const std::string& text, std::string* error);
    std::string readSecret(const SettingDef& d) const;
    void changed();

    std::string optionsPath_;
    std::string tasksPath_;
    SecretBox secrets_;
    // The controls' state, one slot per setting; only the slots of their kind are used.
    std::array<bool, kSettingCount> switches_{};
    std::array<std::string, kSettingCount> texts_;
    FtpExportAccount ftp_;
    mutable std::set<Setting> unreadableSecrets_;
    mutable std::map<Setting, std::string> failedWrites_;
    std::set<std::pair<std::string, size_t>> skippedLinesTold_;
};

} // namespace velk
