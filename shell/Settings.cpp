#include "Settings.h"

#include "IniFile.h"

#include <cctype>
#include <stdexcept>

namespace velk {

namespace {

constexpr const char* kNone = "None";

struct EditDef {
    bool inTasks;
    const char* section;
    const char* key;
    const char* readDefault;
    const char* designed;
};

const EditDef& editDef(Settings::Edit e) {
    static const EditDef defs[] = {
        {false, "MAIL", "ADR", "None", ""},
        {false, "MAIL", "DISK_SPACE", "3", ""},
        {false, "GUARDIAN", "INTERVAL", "300", ""},
        {false, "MONITOR", "PATH", "", ""},
        {true, "NET", "H", "None", ""},
        {true, "NET", "U", "None", ""},
        {true, "NET", "P", "", ""},
        {true, "NET", "PATH", "", ""},
        {true, "NET", "FTP_PORT", "21", "21"},
    };
    return defs[static_cast<int>(e)];
}

struct ListDef {
    const char* section;
    const char* key;
    std::vector<std::string> items;
};

const ListDef& listDef(Settings::List l) {
    static const ListDef defs[] = {
        {"SQL", "V", {"4.XX", "5.XX"}},
        {"SQL", "PORT", {"3306", "3307"}},
    };
    return defs[static_cast<int>(l)];
}

// Whole decimal number, as the port edit accepts it.
bool parsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    port = std::stoi(text);
    return port >= 1 && port <= 65535;
}

} // namespace

const Settings::SwitchDef& Settings::def(Switch s) {
    static const SwitchDef defs[] = {
        {false, "FTP", "PASSIVE", true},
        {false, "NET", "FTP_ONLY", false},
        {false, "NET", "FTP_ONLY_ONE_FILE", false},
        {false, "LOCAL", "LOCAL_ONLY_ONE_FILE", false},
        {false, "MAIL", "DISK", false},
        {false, "MAIL", "ZIP", false},
        {false, "MAIL", "ACT", false},
        {true, "NET", "PA", false},
    };
    return defs[static_cast<int>(s)];
}

Settings::Settings(std::string optionsPath, std::string tasksPath, SecretBox secrets)
    : optionsPath_(std::move(optionsPath)), tasksPath_(std::move(tasksPath)),
      secrets_(std::move(secrets)) {
    for (int i = 0; i < 8; ++i)
        switches_[i] = def(static_cast<Switch>(i)).designed;
    for (int i = 0; i < 9; ++i)
        edits_[i] = editDef(static_cast<Edit>(i)).designed;
    for (int i = 0; i < 2; ++i)
        lists_[i] = listDef(static_cast<List>(i)).items.front();
}

std::string Settings::readFile(bool inTasks, const char* section, const char* key,
                               const std::string& def) const {
    return ReadIniValue(inTasks ? tasksPath_ : optionsPath_, section, key, def);
}

void Settings::writeFile(bool inTasks, const char* section, const char* key,
                         const std::string& value) {
    WriteIniValue(inTasks ? tasksPath_ : optionsPath_, section, key, value);
}

void Settings::changed() {
    if (onChanged)
        onChanged();
}

void Settings::load() {
    // A value that cannot be written back (a full disk, a folder the program may not write)
    // still takes its control; the other keys are read all the same, and the first failure
    // is reported at the end.
    std::string failure;
    auto step = [&](const std::function<void()>& apply) {
        try {
            apply();
        } catch (const std::exception& e) {
            if (failure.empty())
                failure = e.what();
        }
    };
    for (Switch s :
         {Switch::FtpPassive, Switch::FtpOnly, Switch::FtpOnlyOneFile, Switch::LocalOnlyOneFile,
          Switch::MailDisk, Switch::MailZip, Switch::MailAct}) {
        const auto& d = def(s);
        std::string v = readFile(d.inTasks, d.section, d.key, kNone);
        if (v != kNone)
            step([&] { applySwitch(s, v == "1"); });
    }
    for (List l : {List::SqlVersion, List::SqlPort}) {
        const auto& d = listDef(l);
        std::string v = readOption(d.section, d.key, kNone);
        for (const auto& item : d.items)
            if (item == v)
                lists_[static_cast<int>(l)] = v;
    }
    for (Edit e : {Edit::MailAddress, Edit::DiskSpace, Edit::GuardianInterval, Edit::MonitorPath})
        step([&] {
            applyText(e, readOption(editDef(e).section, editDef(e).key, editDef(e).readDefault),
                      nullptr);
        });

    // The FTP export account goes into the client; only path and port have edits here.
    ftp_.host = readFile(true, "NET", "H", kNone);
    ftp_.user = readFile(true, "NET", "U", kNone);
    ftp_.password = readSecretAt(tasksPath_, "NET", "P");
    std::string pa = readFile(true, "NET", "PA", kNone);
    if (pa != kNone)
        ftp_.passive = pa == "1";
    step([&] { applyText(Edit::NetPath, readFile(true, "NET", "PATH", ""), nullptr); });
    step([&] { applyText(Edit::NetPort, readFile(true, "NET", "FTP_PORT", "21"), nullptr); });
    changed();
    if (!failure.empty())
        throw IniError(failure);
}

void Settings::fillFtpExportEdits() {
    applyText(Edit::NetHost, ftp_.host, nullptr);
    applyText(Edit::NetUser, ftp_.user, nullptr);
    applyText(Edit::NetPassword, ftp_.password, nullptr);
    applyText(Edit::NetPort, std::to_string(ftp_.port), nullptr);
    applySwitch(Switch::NetPassive, ftp_.passive);
    changed();
}

bool Settings::isOn(Switch s) const {
    return switches_[static_cast<int>(s)];
}

const std::string& Settings::text(Edit e) const {
    return edits_[static_cast<int>(e)];
}

const std::string& Settings::listItem(List l) const {
    return lists_[static_cast<int>(l)];
}

const std::vector<std::string>& Settings::listItems(List l) {
    return listDef(l).items;
}

void Settings::setSwitch(Switch s, bool on) {
    applySwitch(s, on);
    changed();
}

bool Settings::setText(Edit e, const std::string& text, std::string* error) {
    bool ok = applyText(e, text, error);
    changed();
    return ok;
}

void Settings::chooseListItem(List l, const std::string& item) {
    const auto& d = listDef(l);
    for (const auto& it : d.items) {
        if (it == item) {
            lists_[static_cast<int>(l)] = item;
            writeOption(d.section, d.key, item);
            changed();
            return;
        }
    }
}

void Settings::applySwitch(Switch s, bool on) {
    bool& state = switches_[static_cast<int>(s)];
    if (state == on)
        return;
    state = on;
    if (s == Switch::NetPassive)
        ftp_.passive = on;
    const auto& d = def(s);
    writeFile(d.inTasks, d.section, d.key, on ? "1" : "0");
}

bool Settings::applyText(Edit e, const std::string& text, std::string* error) {
    std::string& current = edits_[static_cast<int>(e)];
    if (current == text)
        return true;
    const auto& d = editDef(e);
    switch (e) {
    case Edit::NetHost:
        current = text;
        ftp_.host = text;
        writeFile(true, d.section, d.key, text);
        return true;
    case Edit::NetUser:
        current = text;
        ftp_.user = text;
        writeFile(true, d.section, d.key, text);
        return true;
    case Edit::NetPassword:
        // Clearing the edit keeps the stored password.
        current = text;
        if (!text.empty())
            ftp_.password = text;
        writeFile(true, d.section, d.key, secrets_.protect(ftp_.password));
        return true;
    case Edit::NetPort: {
        current = text;
        int port = 0;
        if (!parsePort(text, port)) {
            if (error)
                *error = "'" + text + "' is not a valid port number";
            return false;
        }
        ftp_.port = port;
        writeFile(true, d.section, d.key, text);
        return true;
    }
    default:
        current = text;
        writeFile(d.inTasks, d.section, d.key, text);
        return true;
    }
}

std::string Settings::readOption(const std::string& section, const std::string& key,
                                 const std::string& def) const {
    return ReadIniValue(optionsPath_, section, key, def);
}

void Settings::writeOption(const std::string& section, const std::string& key,
                           const std::string& value) {
    WriteIniValue(optionsPath_, section, key, value);
}

void Settings::writeSecret(const std::string& section, const std::string& key,
                           const std::string& plain) {
    writeOption(section, key, secrets_.protect(plain));
}

std::string Settings::readSecret(const std::string& section, const std::string& key) const {
    return readSecretAt(optionsPath_, section, key);
}

std::string Settings::readSecretAt(const std::string& path, const std::string& section,
                                   const std::string& key) const {
    std::string stored = ReadIniValue(path, section, key, "");
    if (stored.empty())
        return {};
    if (!SecretBox::isProtected(stored)) {
        // A plain value put there by hand is accepted once and stored protected.
        try {
            WriteIniValue(path, section, key, secrets_.protect(stored));
        } catch (const std::exception&) {
            // Still usable; it is protected at the next successful write.
        }
        return stored;
    }
    return secrets_.unprotect(stored).value_or(std::string());
}

std::string Settings::ftpAccountIndex() const {
    return readOption("FTP", "USER", "0");
}
std::string Settings::vendorHost() const {
    return readOption("VENDOR", "HOST", "");
}
std::string Settings::vendorDatabase() const {
    return readOption("VENDOR", "DATABASE", "");
}
std::string Settings::vendorUser() const {
    return readOption("VENDOR", "USER", "");
}
std::string Settings::vendorPassword() const {
    return readSecret("VENDOR", "PASSWORD");
}
std::string Settings::vendorWebAddress() const {
    return readOption("VENDOR", "WEB", "");
}
std::string Settings::mailServer() const {
    return readOption("SMTP", "HOST", "");
}
std::string Settings::mailUser() const {
    return readOption("SMTP", "USER", "");
}
std::string Settings::mailPassword() const {
    return readSecret("SMTP", "PASSWORD");
}
std::string Settings::mailSender() const {
    return readOption("SMTP", "SENDER", "");
}
std::string Settings::dbaUser() const {
    std::string user = readOption("DBA", "USER", "SYSDBA");
    return user.empty() ? "SYSDBA" : user;
}
std::string Settings::dbaPassword() const {
    return readSecret("DBA", "PASSWORD");
}
std::string Settings::serviceAccessCode() const {
    return readSecret("SERVICE", "ACCESS_CODE");
}
std::string Settings::computerOwner() const {
    return readOption("COMPUTER", "OWNER", "");
}
std::string Settings::computerOrganization() const {
    return readOption("COMPUTER", "ORGANIZATION", "");
}

} // namespace velk
