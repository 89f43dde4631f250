#pragma once

#include "Secrets.h"

#include <functional>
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

// The settings of the options page: each control's in-memory state, read from
// Options.txt and Tasks.ini (section NET) and written back by its change
// handler at every change. Other modules read the in-memory state at the
// moment they need it, as they would read the controls.
class Settings {
public:
    enum class Switch {
        FtpPassive,       // FTP / PASSIVE, vendor FTP, designed on
        FtpOnly,          // NET / FTP_ONLY
        FtpOnlyOneFile,   // NET / FTP_ONLY_ONE_FILE
        LocalOnlyOneFile, // LOCAL / LOCAL_ONLY_ONE_FILE
        MailDisk,         // MAIL / DISK
        MailZip,          // MAIL / ZIP
        MailAct,          // MAIL / ACT
        NetPassive,       // Tasks.ini NET / PA, the "Пасивен" box of the FTP export group
    };
    enum class Edit {
        MailAddress,      // MAIL / ADR
        DiskSpace,        // MAIL / DISK_SPACE
        GuardianInterval, // GUARDIAN / INTERVAL
        MonitorPath,      // MONITOR / PATH
        NetHost,          // Tasks.ini NET / H
        NetUser,          // Tasks.ini NET / U
        NetPassword,      // Tasks.ini NET / P (masked)
        NetPath,          // Tasks.ini NET / PATH
        NetPort,          // Tasks.ini NET / FTP_PORT
    };
    enum class List {
        SqlVersion, // SQL / V: "4.XX", "5.XX"
        SqlPort,    // SQL / PORT: "3306", "3307"
    };

    Settings(std::string optionsPath, std::string tasksPath, SecretBox secrets);

    // Reads every key into its control, as showing the window does; values
    // that move a control are written back by its handler. When a write-back
    // fails, every key is still read; then the first failure is thrown (IniError).
    void load();
    // Showing the options page fills the FTP export edits from the client.
    void fillFtpExportEdits();

    bool isOn(Switch s) const;
    const std::string& text(Edit e) const;
    const std::string& listItem(List l) const;
    static const std::vector<std::string>& listItems(List l);
    const FtpExportAccount& ftpExport() const { return ftp_; }

    // A person changing a control: the change handler runs when the state differs.
    void setSwitch(Switch s, bool on);
    // Returns false with an error text (and writes nothing) when the handler
    // refuses the value (the port that is not a number).
    bool setText(Edit e, const std::string& text, std::string* error = nullptr);
    // Chooses a list item by its text; unknown texts leave the list unchanged.
    void chooseListItem(List l, const std::string& item);

    // Settings that have no control: read at the moment of use. Secrets come
    // back in plain; a plain secret found in the file is rewritten protected.
    std::string ftpAccountIndex() const; // FTP / USER, "0"
    std::string vendorHost() const;
    std::string vendorDatabase() const;
    std::string vendorUser() const;
    std::string vendorPassword() const;
    std::string vendorWebAddress() const;
    std::string mailServer() const;
    std::string mailUser() const;
    std::string mailPassword() const;
    std::string mailSender() const;
    std::string dbaUser() const; // "SYSDBA" by default
    std::string dbaPassword() const;
    std::string serviceAccessCode() const;
    std::string computerOwner() const;
    std::string computerOrganization() const;

    std::string readOption(const std::string& section, const std::string& key,
                           const std::string& def) const;
    void writeOption(const std::string& section, const std::string& key, const std::string& value);
    // Stores a secret protected under section/key of Options.txt.
    void writeSecret(const std::string& section, const std::string& key, const std::string& plain);
    std::string readSecret(const std::string& section, const std::string& key) const;

    const std::string& optionsPath() const { return optionsPath_; }
    const std::string& tasksPath() const { return tasksPath_; }
    void setTasksPath(std::string path) { tasksPath_ = std::move(path); }
    const SecretBox& secrets() const { return secrets_; }

    // Told after every handler write, for views that mirror the controls.
    std::function<void()> onChanged;

private:
    struct SwitchDef {
        bool inTasks;
        const char* section;
        const char* key;
        bool designed;
    };
    static const SwitchDef& def(Switch s);
    void applySwitch(Switch s, bool on);
    bool applyText(Edit e, const std::string& text, std::string* error);
    std::string readFile(bool inTasks, const char* section, const char* key,
                         const std::string& def) const;
    void writeFile(bool inTasks, const char* section, const char* key, const std::string& value);
    void changed();
    std::string readSecretAt(const std::string& path, const std::string& section,
                             const std::string& key) const;

    std::string optionsPath_;
    std::string tasksPath_;
    SecretBox secrets_;
    bool switches_[8];
    std::string edits_[9];
    std::string lists_[2];
    FtpExportAccount ftp_;
};

} // namespace velk
