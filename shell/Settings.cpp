#include "Settings.h"

#include "IniFile.h"
#include "TextCodec.h"
#include "UpdateWindow.h"

#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace velk {

namespace {

constexpr const char* kNone = "None";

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

// Whole minutes of a day at most.
bool parseMinutes(const std::string& text, int& minutes) {
    if (text.empty() || text.size() > 4)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    minutes = std::stoi(text);
    return minutes <= 24 * 60;
}

// The keys of Tasks.ini that the FTP export client holds; load reads them into it.
bool isExportAccount(Setting s) {
    switch (s) {
    case Setting::NetHost:
    case Setting::NetUser:
    case Setting::NetPassword:
    case Setting::NetPassive:
    case Setting::NetPath:
    case Setting::NetPort:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string ReadSetting(const std::string& path, Setting s) {
    const SettingDef& d = settingDef(s);
    return ReadIniValue(path, d.section, d.key, d.readDefault);
}

Settings::Settings(std::string optionsPath, std::string tasksPath, SecretBox secrets)
    : optionsPath_(std::move(optionsPath)), tasksPath_(std::move(tasksPath)),
      secrets_(std::move(secrets)) {
    for (const SettingDef& d : kSettings) {
        switches_[index(d.id)] = d.control == Control::CheckBox && std::string(d.designed) == "1";
        if (d.control == Control::Edit)
            texts_[index(d.id)] = d.designed;
        if (d.control == Control::List)
            texts_[index(d.id)] = d.items.front();
    }
}

const std::string& Settings::pathOf(const SettingDef& d) const {
    return d.file == SettingsFile::Tasks ? tasksPath_ : optionsPath_;
}

std::string Settings::read(const SettingDef& d) const {
    // A value whose write failed is the newest one.
    if (auto waiting = failedWrites_.find(d.id); waiting != failedWrites_.end())
        return waiting->second;
    return ReadIniValue(pathOf(d), d.section, d.key, d.readDefault);
}

void Settings::write(const SettingDef& d, const std::string& value) const {
    try {
        // Both files hold secrets: only their owner may read them.
        WriteIniValue(pathOf(d), d.section, d.key, value, Durability::Synced, Access::OwnerOnly);
    } catch (const IniError&) {
        failedWrites_[d.id] = value;
        throw;
    }
    failedWrites_.erase(d.id);
}

bool Settings::tlsRequired(Setting s) const {
    std::string v = trimSpace(value(s));
    for (char& c : v)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !v.empty() && v != "try";
}

void Settings::retryFailedWrites() {
    std::string failure;
    // write() forgets each value that goes through and keeps the others.
    const auto waiting = failedWrites_;
    for (const auto& [setting, value] : waiting) {
        try {
            write(settingDef(setting), value);
        } catch (const IniError& e) {
            if (failure.empty())
                failure = e.what();
        }
    }
    if (!failure.empty())
        throw IniError(failure);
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
    // Told before any write back drops them.
    for (const std::string* path : {&optionsPath_, &tasksPath_}) {
        const IniDocument doc = loadIniDocument(*path);
        for (size_t line : doc.skippedLines())
            if (skippedLinesTold_.insert({*path, line}).second && onSkippedLine)
                onSkippedLine(*path, line);
    }
    // A value still waiting for its write is newer than the file's: its control keeps it.
    step([&] { retryFailedWrites(); });
    auto waiting = [&](Setting s) { return failedWrites_.count(s) > 0; };
    for (const SettingDef& d : kSettings) {
        if (isExportAccount(d.id) || waiting(d.id))
            continue;
        switch (d.control) {
        case Control::CheckBox: {
            std::string v = read(d);
            if (v != kNone)
                step([&] { applySwitch(d.id, v == "1"); });
            break;
        }
        case Control::List: {
            std::string v = read(d);
            for (const auto& item : d.items)
                if (item == v)
                    texts_[index(d.id)] = v;
            break;
        }
        case Control::Edit:
            step([&] { applyText(d.id, read(d), nullptr); });
            break;
        case Control::None:
            break;
        }
    }

    // Every secret typed in plain into the file is protected now, not at its first use.
    for (const SettingDef& d : kSettings)
        if (d.secret && d.control == Control::None)
            readSecret(d);
    // Files written before they were kept private are made so.
    for (const std::string* path : {&optionsPath_, &tasksPath_}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(*path, ec))
            std::filesystem::permissions(
                *path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                ec);
    }

    // The FTP export account goes into the client; only path and port have edits here.
    if (!waiting(Setting::NetHost))
        ftp_.host = read(settingDef(Setting::NetHost));
    if (!waiting(Setting::NetUser))
        ftp_.user = read(settingDef(Setting::NetUser));
    if (!waiting(Setting::NetPassword))
        ftp_.password = readSecret(settingDef(Setting::NetPassword));
    std::string pa = read(settingDef(Setting::NetPassive));
    if (pa != kNone && !waiting(Setting::NetPassive))
        ftp_.passive = pa == "1";
    for (Setting edit : {Setting::NetPath, Setting::NetPort})
        if (!waiting(edit))
            step([&] { applyText(edit, read(settingDef(edit)), nullptr); });
    changed();
    if (!failure.empty())
        throw IniError(failure);
}

void Settings::fillFtpExportEdits() {
    applyText(Setting::NetHost, ftp_.host, nullptr);
    applyText(Setting::NetUser, ftp_.user, nullptr);
    applyText(Setting::NetPassword, ftp_.password, nullptr);
    applyText(Setting::NetPort, std::to_string(ftp_.port), nullptr);
    applySwitch(Setting::NetPassive, ftp_.passive);
    changed();
}

bool Settings::isOn(Setting s) const {
    return switches_[index(s)];
}

const std::string& Settings::text(Setting s) const {
    return texts_[index(s)];
}

const std::string& Settings::listItem(Setting s) const {
    return texts_[index(s)];
}

std::span<const std::string_view> Settings::listItems(Setting s) {
    return settingDef(s).items;
}

void Settings::setSwitch(Setting s, bool on) {
    applySwitch(s, on);
    changed();
}

bool Settings::setText(Setting s, const std::string& text, std::string* error) {
    bool ok = applyText(s, text, error);
    changed();
    return ok;
}

void Settings::chooseListItem(Setting s, const std::string& item) {
    const SettingDef& d = settingDef(s);
    for (const auto& it : d.items) {
        if (it == item) {
            texts_[index(s)] = item;
            write(d, item);
            changed();
            return;
        }
    }
}

void Settings::applySwitch(Setting s, bool on) {
    bool& state = switches_[index(s)];
    if (state == on)
        return;
    state = on;
    if (s == Setting::NetPassive)
        ftp_.passive = on;
    write(settingDef(s), on ? "1" : "0");
}

bool Settings::applyText(Setting s, const std::string& text, std::string* error) {
    std::string& current = texts_[index(s)];
    if (current == text)
        return true;
    const SettingDef& d = settingDef(s);
    switch (s) {
    case Setting::NetHost:
        current = text;
        ftp_.host = text;
        write(d, text);
        return true;
    case Setting::NetUser:
        current = text;
        ftp_.user = text;
        write(d, text);
        return true;
    case Setting::NetPassword:
        // Clearing the edit keeps the stored password.
        current = text;
        if (!text.empty())
            ftp_.password = text;
        write(d, secrets_.protect(ftp_.password));
        return true;
    case Setting::NetPort: {
        current = text;
        int port = 0;
        if (!parsePort(text, port)) {
            if (error)
                *error = "„" + text + "“ не е номер на порт (цяло число от 1 до 65535)";
            return false;
        }
        ftp_.port = port;
        write(d, text);
        return true;
    }
    case Setting::UpdateWindow:
        current = text;
        if (!UpdateWindow::parse(text)) {
            if (error)
                *error = "„" + text + "“ не е интервал от време (например 02:00-05:00)";
            return false;
        }
        write(d, text);
        return true;
    case Setting::UpdateWaitUsersMin: {
        current = text;
        int minutes = 0;
        if (!parseMinutes(text, minutes)) {
            if (error)
                *error = "„" + text + "“ не е брой минути (цяло число от 0 до 1440)";
            return false;
        }
        write(d, text);
        return true;
    }
    default:
        current = text;
        write(d, text);
        return true;
    }
}

int Settings::waitUsersMinutes() const {
    // The edit may hold a refused text: the last one written counts, else the default.
    const SettingDef& d = settingDef(Setting::UpdateWaitUsersMin);
    int minutes = 0;
    if (parseMinutes(text(Setting::UpdateWaitUsersMin), minutes) || parseMinutes(read(d), minutes))
        return minutes;
    return std::stoi(d.readDefault);
}

std::string Settings::value(Setting s) const {
    const SettingDef& d = settingDef(s);
    return d.secret ? readSecret(d) : read(d);
}

void Settings::store(Setting s, const std::string& value) {
    const SettingDef& d = settingDef(s);
    write(d, d.secret ? secrets_.protect(value) : value);
}

std::string Settings::dbaUser() const {
    std::string user = value(Setting::DbaUser);
    return user.empty() ? settingDef(Setting::DbaUser).readDefault : user;
}

std::string Settings::readSecret(const SettingDef& d) const {
    std::string stored = read(d);
    if (stored.empty())
        return {};
    if (!SecretBox::isProtected(stored)) {
        // A plain value put there by hand is accepted once and stored protected.
        try {
            write(d, secrets_.protect(stored));
        } catch (const std::exception&) {
            // Still usable; retryFailedWrites protects it once the file can be written.
        }
        return stored;
    }
    auto plain = secrets_.unprotect(stored);
    if (!plain && unreadableSecrets_.insert(d.id).second && onUnreadableSecret)
        onUnreadableSecret(d);
    return plain.value_or(std::string());
}

} // namespace velk
