#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace velk {

// Every setting of the main program. Adding one takes a name here and a row in kSettings below
// (same place); nothing else is sized or counted by hand.
enum class Setting {
    // Options.txt, options page
    FtpPassive,       // FTP / PASSIVE, "Пасивен FTP клиент", designed on
    SqlVersion,       // SQL / V
    SqlPort,          // SQL / PORT
    FtpOnly,          // NET / FTP_ONLY
    FtpOnlyOneFile,   // NET / FTP_ONLY_ONE_FILE
    LocalOnlyOneFile, // LOCAL / LOCAL_ONLY_ONE_FILE
    MailAddress,      // MAIL / ADR
    MailDisk,         // MAIL / DISK
    DiskSpace,        // MAIL / DISK_SPACE
    MailZip,          // MAIL / ZIP
    MailAct,          // MAIL / ACT
    GuardianInterval, // GUARDIAN / INTERVAL
    MonitorPath,      // MONITOR / PATH, shown on the backup page
    // Tasks.ini, the FTP export group of the options page
    NetHost,         // NET / H
    NetUser,         // NET / U
    NetPassword,     // NET / P (masked, protected)
    NetPassive,      // NET / PA, "Пасивен"
    NetPath,         // NET / PATH
    NetPort,         // NET / FTP_PORT
    NetProtocol,     // NET / PROTOCOL: "ftp", "ftps" (TLS demanded) or "sftp"
    NetKeyFile,      // NET / KEY_FILE, SFTP private key (else the password logs in)
    NetHostKey,      // NET / HOST_KEY, SFTP server's fingerprint, "SHA256:..."
    NetEncrypt,      // NET / ENCRYPT, archives encrypted to the recipients before they leave
    NetRecipients,   // NET / RECIPIENTS, age public keys ("age1...", comma-separated)
    NetEncryptLocal, // NET / ENCRYPT_LOCAL, the local copy is encrypted too
    // Options.txt without a control: set by an administrator or by the program itself
    FtpAccount, // FTP / USER, vendor FTP account index
    VendorHost,
    VendorDatabase,
    VendorUser,
    VendorPassword,
    VendorWeb,
    SmtpHost,
    SmtpUser,
    SmtpPassword,
    SmtpSender,
    SmtpAllowPlainLogin, // SMTP / ALLOW_PLAIN_LOGIN: "1" lets the login go without TLS
    DbaUser,
    DbaPassword,
    ServiceAccessCode,
    ComputerOwner,
    ComputerOrganization,
    MonitorNextCheck,  // MONITOR / NEXT_CHECK, date-time of the last monitor run
    VendorClientCodes, // VENDOR / CLIENT_CODES, the code pairs of this installation ("A|B;C|D")
    VendorSigningKey,  // VENDOR / SIGNING_KEY, public key of the vendor's package signatures
    UpdateRehearsal,   // UPDATE / REHEARSAL, "0": no rehearsal on a restored copy
    UpdateKeepBackups, // UPDATE / KEEP_BACKUPS, update backups kept per database
    // The options page group " Актуализации: ": installation without a click
    UpdateAutoInstall,  // UPDATE / AUTO_INSTALL, "1": a found update installs itself in the window
    UpdateWindow,       // UPDATE / WINDOW, daily local time range "HH:MM-HH:MM" (may pass midnight)
    UpdateNotify,       // UPDATE / NOTIFY, recipients of the result mail (empty: MAIL / ADR)
    UpdateWaitUsersMin, // UPDATE / WAIT_USERS_MIN, minutes to wait for other attachments to go
    UpdateMaxPackageMb, // UPDATE / MAX_PACKAGE_MB, the largest package downloaded, MiB
    VendorTls,          // VENDOR / TLS: "try" (TLS when offered) or "require"
    SmtpTls,            // SMTP / TLS: "try" (STARTTLS when offered) or "require"
    NetTls,             // NET / TLS in Tasks.ini: "try" or "require" (as PROTOCOL ftps)
    Count               // not a setting: keep it last
};

enum class SettingsFile { Options, Tasks };

// What holds the setting while the program runs. A check box, an edit or a list keeps the
// value in memory (the options page shows it); a setting without a control is read from its
// file at the moment of use.
enum class Control { None, CheckBox, Edit, List };

struct SettingDef {
    Setting id;
    SettingsFile file;
    const char* section;
    const char* key;
    // Returned when the file, the section or the key is missing. Check boxes read "None",
    // which leaves the box in its designed state.
    const char* readDefault;
    Control control;
    // The control's state before anything is read: "1" or "0" for a check box, the text of an
    // edit; a list starts at its first item.
    const char* designed;
    bool secret; // stored protected, handed out in plain
    std::span<const std::string_view> items;
};

namespace settings_table {

inline constexpr std::string_view kSqlVersions[] = {"4.XX", "5.XX"};
inline constexpr std::string_view kSqlPorts[] = {"3306", "3307"};
inline constexpr std::string_view kNetProtocols[] = {"ftp", "ftps", "sftp"};

constexpr SettingDef checkBox(Setting id, SettingsFile file, const char* section, const char* key,
                              bool designedOn = false) {
    return {id, file, section, key, "None", Control::CheckBox, designedOn ? "1" : "0", false, {}};
}
constexpr SettingDef edit(Setting id, SettingsFile file, const char* section, const char* key,
                          const char* readDefault, const char* designed = "", bool secret = false) {
    return {id, file, section, key, readDefault, Control::Edit, designed, secret, {}};
}
constexpr SettingDef list(Setting id, const char* section, const char* key,
                          std::span<const std::string_view> items,
                          SettingsFile file = SettingsFile::Options) {
    return {id, file, section, key, "None", Control::List, "", false, items};
}
constexpr SettingDef plain(Setting id, const char* section, const char* key,
                           const char* readDefault = "",
                           SettingsFile file = SettingsFile::Options) {
    return {id, file, section, key, readDefault, Control::None, "", false, {}};
}
constexpr SettingDef secret(Setting id, const char* section, const char* key) {
    return {id, SettingsFile::Options, section, key, "", Control::None, "", true, {}};
}

constexpr auto O = SettingsFile::Options;
constexpr auto T = SettingsFile::Tasks;
using S = Setting;

// One row per setting, in the order of the enum (checked below).
inline constexpr SettingDef rows[] = {
    checkBox(S::FtpPassive, O, "FTP", "PASSIVE", true),
    list(S::SqlVersion, "SQL", "V", kSqlVersions),
    list(S::SqlPort, "SQL", "PORT", kSqlPorts),
    checkBox(S::FtpOnly, O, "NET", "FTP_ONLY"),
    checkBox(S::FtpOnlyOneFile, O, "NET", "FTP_ONLY_ONE_FILE"),
    checkBox(S::LocalOnlyOneFile, O, "LOCAL", "LOCAL_ONLY_ONE_FILE"),
    edit(S::MailAddress, O, "MAIL", "ADR", "None"),
    checkBox(S::MailDisk, O, "MAIL", "DISK"),
    edit(S::DiskSpace, O, "MAIL", "DISK_SPACE", "3"),
    checkBox(S::MailZip, O, "MAIL", "ZIP"),
    checkBox(S::MailAct, O, "MAIL", "ACT"),
    edit(S::GuardianInterval, O, "GUARDIAN", "INTERVAL", "300"),
    edit(S::MonitorPath, O, "MONITOR", "PATH", ""),
    edit(S::NetHost, T, "NET", "H", "None"),
    edit(S::NetUser, T, "NET", "U", "None"),
    edit(S::NetPassword, T, "NET", "P", "", "", true),
    checkBox(S::NetPassive, T, "NET", "PA"),
    edit(S::NetPath, T, "NET", "PATH", ""),
    edit(S::NetPort, T, "NET", "FTP_PORT", "21", "21"),
    list(S::NetProtocol, "NET", "PROTOCOL", kNetProtocols, T),
    edit(S::NetKeyFile, T, "NET", "KEY_FILE", ""),
    edit(S::NetHostKey, T, "NET", "HOST_KEY", ""),
    checkBox(S::NetEncrypt, T, "NET", "ENCRYPT"),
    edit(S::NetRecipients, T, "NET", "RECIPIENTS", ""),
    checkBox(S::NetEncryptLocal, T, "NET", "ENCRYPT_LOCAL"),
    plain(S::FtpAccount, "FTP", "USER", "0"),
    plain(S::VendorHost, "VENDOR", "HOST"),
    plain(S::VendorDatabase, "VENDOR", "DATABASE"),
    plain(S::VendorUser, "VENDOR", "USER"),
    secret(S::VendorPassword, "VENDOR", "PASSWORD"),
    plain(S::VendorWeb, "VENDOR", "WEB"),
    plain(S::SmtpHost, "SMTP", "HOST"),
    plain(S::SmtpUser, "SMTP", "USER"),
    secret(S::SmtpPassword, "SMTP", "PASSWORD"),
    plain(S::SmtpSender, "SMTP", "SENDER"),
    plain(S::SmtpAllowPlainLogin, "SMTP", "ALLOW_PLAIN_LOGIN", "0"),
    plain(S::DbaUser, "DBA", "USER", "SYSDBA"),
    secret(S::DbaPassword, "DBA", "PASSWORD"),
    secret(S::ServiceAccessCode, "SERVICE", "ACCESS_CODE"),
    plain(S::ComputerOwner, "COMPUTER", "OWNER"),
    plain(S::ComputerOrganization, "COMPUTER", "ORGANIZATION"),
    plain(S::MonitorNextCheck, "MONITOR", "NEXT_CHECK"),
    plain(S::VendorClientCodes, "VENDOR", "CLIENT_CODES"),
    plain(S::VendorSigningKey, "VENDOR", "SIGNING_KEY"),
    plain(S::UpdateRehearsal, "UPDATE", "REHEARSAL", "1"),
    plain(S::UpdateKeepBackups, "UPDATE", "KEEP_BACKUPS", "3"),
    checkBox(S::UpdateAutoInstall, O, "UPDATE", "AUTO_INSTALL"),
    edit(S::UpdateWindow, O, "UPDATE", "WINDOW", "02:00-05:00", "02:00-05:00"),
    edit(S::UpdateNotify, O, "UPDATE", "NOTIFY", ""),
    edit(S::UpdateWaitUsersMin, O, "UPDATE", "WAIT_USERS_MIN", "15", "15"),
    plain(S::UpdateMaxPackageMb, "UPDATE", "MAX_PACKAGE_MB", "2048"),
    plain(S::VendorTls, "VENDOR", "TLS", "try"),
    plain(S::SmtpTls, "SMTP", "TLS", "try"),
    plain(S::NetTls, "NET", "TLS", "try", T),
};

} // namespace settings_table

inline constexpr const auto& kSettings = settings_table::rows;
inline constexpr size_t kSettingCount = std::size(kSettings);

constexpr const SettingDef& settingDef(Setting s) {
    return kSettings[static_cast<size_t>(s)];
}

namespace settings_table {
constexpr bool rowsFollowTheEnum() {
    for (size_t i = 0; i < kSettingCount; ++i)
        if (kSettings[i].id != static_cast<Setting>(i))
            return false;
    return true;
}
} // namespace settings_table
static_assert(settings_table::rowsFollowTheEnum(), "kSettings rows must follow enum Setting");
static_assert(static_cast<size_t>(Setting::Count) == kSettingCount,
              "every Setting needs its row in kSettings");

// Reads one setting from its file (path) with the table's default, for a program that has no
// Settings object (the watchdog). Secrets come back as stored.
std::string ReadSetting(const std::string& path, Setting s);

} // namespace velk
