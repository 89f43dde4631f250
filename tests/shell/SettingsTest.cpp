/*
 * Exercises Settings against real Options.txt and Tasks.ini files in a temporary folder, then
 * reads the files back with ReadIniValue, so each assertion checks what reached the disk and not
 * only what Settings holds in memory. The tests cover defaults written at first load, how switches
 * and lists read their values, edits that refuse bad input, secrets rewritten in protected form,
 * owner-only file permissions, and settings files saved in unusual shapes. The last test checks
 * which leftover write temporaries are removed from the program folder.
 */
#include "Settings.h"
#include "AppPaths.h"
#include "IniFile.h"
#include "TempDir.h"
#include "TextCodec.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include <gtest/gtest.h>

using namespace velk;
using S = Setting;

namespace {

// dir is declared first, so its folder exists before options, tasks and settings are built from
// it. The key file also lives there, so a second Settings given the same key file can open the
// secrets this one wrote.
struct SettingsFixture : ::testing::Test {
    TempDir dir;
    std::string options = dir.file("Options.txt");
    std::string tasks = dir.file("Tasks.ini");
    Settings settings{options, tasks, SecretBox(dir.file("key"))};

    std::string opt(const char* s, const char* k) { return ReadIniValue(options, s, k, "<none>"); }
    std::string net(const char* k) { return ReadIniValue(tasks, "NET", k, "<none>"); }
    std::string fileText(const std::string& path) {
        std::string t;
        readWholeFile(path, t);
        return t;
    }
};

TEST_F(SettingsFixture, FirstStartWritesTheEditDefaultsOnly) {
    settings.load();
    EXPECT_EQ(opt("GUARDIAN", "INTERVAL"), "300");
    EXPECT_EQ(opt("MAIL", "DISK_SPACE"), "3");
    EXPECT_EQ(opt("MAIL", "ADR"), "None");
    // Switches left at their designed state write nothing; lists never write on load.
    for (auto [s, k] : {std::pair{"FTP", "PASSIVE"},
                        {"NET", "FTP_ONLY"},
                        {"MAIL", "DISK"},
                        {"SQL", "V"},
                        {"MONITOR", "PATH"}})
        EXPECT_EQ(opt(s, k), "<none>") << s << "/" << k;
    // FtpPassive reads on although nothing was written: the designed state lives only in memory
    // until the box is moved.
    EXPECT_TRUE(settings.isOn(S::FtpPassive));
    EXPECT_FALSE(settings.isOn(S::FtpOnly));
    EXPECT_EQ(settings.listItem(S::SqlVersion), "4.XX");
    EXPECT_EQ(settings.ftpExport().port, 21);
}

TEST_F(SettingsFixture, SwitchesReadOneAsOnAndAnythingElseAsOff) {
    WriteIniValue(options, "MAIL", "DISK", "1");
    // Only "1" reads as on, so "yes" reads as off, and the write-back below stores "0".
    WriteIniValue(options, "FTP", "PASSIVE", "yes");
    WriteIniValue(options, "MAIL", "ZIP", "0");
    settings.load();
    EXPECT_TRUE(settings.isOn(S::MailDisk));
    EXPECT_FALSE(settings.isOn(S::FtpPassive));
    EXPECT_FALSE(settings.isOn(S::MailZip));
    // The passive box moved from its designed state, so its handler wrote it back.
    EXPECT_EQ(opt("FTP", "PASSIVE"), "0");
    settings.setSwitch(S::MailZip, true);
    EXPECT_EQ(opt("MAIL", "ZIP"), "1");
}

TEST_F(SettingsFixture, ListsTakeOnlyTheirOwnItems) {
    // "6.XX" is not an item of the version list, so it is ignored and the default "4.XX" stays;
    // the port list does accept "3307".
    WriteIniValue(options, "SQL", "V", "6.XX");
    WriteIniValue(options, "SQL", "PORT", "3307");
    settings.load();
    EXPECT_EQ(settings.listItem(S::SqlVersion), "4.XX");
    EXPECT_EQ(settings.listItem(S::SqlPort), "3307");
    settings.chooseListItem(S::SqlVersion, "5.XX");
    EXPECT_EQ(opt("SQL", "V"), "5.XX");
    // A choice that is not in the list leaves the previous choice, "5.XX", in place.
    settings.chooseListItem(S::SqlVersion, "bogus");
    EXPECT_EQ(settings.listItem(S::SqlVersion), "5.XX");
}

// Plain edits are stored exactly as typed: "abc" reaches GUARDIAN/INTERVAL with no numeric check.
TEST_F(SettingsFixture, EditsWriteAsTypedAndGuardianIsNotClamped) {
    settings.load();
    settings.setText(S::GuardianInterval, "abc");
    settings.setText(S::MailAddress, "a@b.bg, c@d.bg");
    EXPECT_EQ(opt("GUARDIAN", "INTERVAL"), "abc");
    EXPECT_EQ(opt("MAIL", "ADR"), "a@b.bg, c@d.bg");
}

TEST_F(SettingsFixture, PortThatIsNotANumberWritesNothing) {
    settings.load();
    settings.fillFtpExportEdits();
    std::string error;
    EXPECT_TRUE(settings.setText(S::NetPort, "2121", &error));
    EXPECT_EQ(net("FTP_PORT"), "2121");
    // A rejected port returns false and fills error; both FTP_PORT in the file and the in-memory
    // port keep the last good value, 2121.
    EXPECT_FALSE(settings.setText(S::NetPort, "21a", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(net("FTP_PORT"), "2121");
    EXPECT_EQ(settings.ftpExport().port, 2121);
}

TEST_F(SettingsFixture, FtpExportPasswordIsProtectedAndClearingKeepsIt) {
    settings.load();
    settings.fillFtpExportEdits();
    settings.setText(S::NetHost, "ftp.example.test");
    settings.setText(S::NetPassword, "s3cret");
    // The typed password must never appear in Tasks.ini as text; NET/P holds only its protected
    // form.
    EXPECT_EQ(fileText(tasks).find("s3cret"), std::string::npos);
    EXPECT_TRUE(SecretBox::isProtected(net("P")));
    // An empty password edit keeps the stored password instead of erasing it.
    settings.setText(S::NetPassword, "");
    EXPECT_EQ(settings.ftpExport().password, "s3cret");

    // A fresh Settings using the same key file must decrypt what the first one stored.
    Settings again{options, tasks, SecretBox(dir.file("key"))};
    again.load();
    EXPECT_EQ(again.ftpExport().password, "s3cret");
    EXPECT_EQ(again.ftpExport().host, "ftp.example.test");
}

TEST_F(SettingsFixture, PlainSecretsAreAcceptedAndStoredProtected) {
    // Plain secrets left in the files are accepted as they are; load then rewrites them in
    // protected form, which the loop below checks.
    WriteIniValue(tasks, "NET", "P", "plainpass");
    WriteIniValue(options, "SMTP", "PASSWORD", "mailpass");
    WriteIniValue(options, "SERVICE", "ACCESS_CODE", "1234");
    settings.load();
    EXPECT_EQ(settings.ftpExport().password, "plainpass");
    EXPECT_EQ(settings.value(Setting::SmtpPassword), "mailpass");
    EXPECT_EQ(settings.value(Setting::ServiceAccessCode), "1234");
    for (const char* clear : {"plainpass", "mailpass", "1234"}) {
        EXPECT_EQ(fileText(tasks).find(clear), std::string::npos) << clear;
        EXPECT_EQ(fileText(options).find(clear), std::string::npos) << clear;
    }
    EXPECT_EQ(settings.value(Setting::ServiceAccessCode), "1234");
    // With no DBA user in Options.txt, dbaUser falls back to "SYSDBA".
    EXPECT_EQ(settings.dbaUser(), "SYSDBA");
}

} // namespace

TEST_F(SettingsFixture, EverySecretIsProtectedAtLoadAndBothFilesAreTheOwnersOnly) {
    WriteIniValue(options, "VENDOR", "PASSWORD", "vendorpass");
    WriteIniValue(options, "DBA", "PASSWORD", "masterkey");
    WriteIniValue(options, "SERVICE", "ACCESS_CODE", "7351");
    WriteIniValue(tasks, "NET", "P", "ftppass");
    // Permissions are loosened to 0644 first, so the 0600 checks below prove that load tightens
    // them.
    std::filesystem::permissions(options, std::filesystem::perms(0644));
    std::filesystem::permissions(tasks, std::filesystem::perms(0644));
    settings.load();
    for (const char* clear : {"vendorpass", "masterkey", "7351", "ftppass"}) {
        EXPECT_EQ(fileText(options).find(clear), std::string::npos) << clear;
        EXPECT_EQ(fileText(tasks).find(clear), std::string::npos) << clear;
    }
    EXPECT_EQ(settings.value(Setting::VendorPassword), "vendorpass");
    for (const std::string& path : {options, tasks})
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms(0600))
            << path;
    // A file the settings create is private from its first byte.
    std::filesystem::remove(options);
    // Options.txt no longer exists, so this write creates it, and it must have 0600 from the
    // start.
    settings.setText(S::MailAddress, "a@b.bg");
    EXPECT_EQ(std::filesystem::status(options).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600));
}

// Settings files as an administrator may leave them: saved as "Unicode" (UTF-16) by Notepad, a
// section typed twice, a line of many megabytes. Each reads as meant, the secrets of a second
// section are protected too, the over-long line is named once, and nothing of the file turns
// into junk when it is written back.
TEST_F(SettingsFixture, UnusualFilesAreReadAsMeantAndTheirSecretsProtected) {
    std::vector<std::pair<std::string, size_t>> skipped;
    settings.onSkippedLine = [&](const std::string& path, size_t line) {
        skipped.emplace_back(path, line);
    };
    // UTF-16 little-endian with CRLF line ends, and [SMTP] appears twice; its second copy holds
    // PASSWORD and a second HOST.
    std::ofstream(options, std::ios::binary) << utf8ToUtf16(
        "[MAIL]\r\nADR=Иван <ivan@example.bg>\r\n[SMTP]\r\nHOST=mail.example.bg\r\n"
        "[VENDOR]\r\nHOST=v.example.bg\r\n[SMTP]\r\nPASSWORD=mailpass\r\nHOST=other\r\n",
        Utf16::LittleEndian);
    std::ofstream(tasks, std::ios::binary)
        << "[NET]\nH=ftp.example.bg\nJUNK=" << std::string(2 * kMaxIniLineBytes, 'j')
        << "\n[NET]\nP=ftppass\n";
    settings.load();
    // The second load must not report the over-long line again, because it was dropped from the
    // file at the first write-back.
    settings.load();
    EXPECT_EQ(settings.text(S::MailAddress), "Иван <ivan@example.bg>");
    // The first HOST in [SMTP] wins; the password from the second copy is still found.
    EXPECT_EQ(settings.value(S::SmtpHost), "mail.example.bg");
    EXPECT_EQ(settings.value(S::SmtpPassword), "mailpass");
    EXPECT_EQ(settings.ftpExport().host, "ftp.example.bg");
    EXPECT_EQ(settings.ftpExport().password, "ftppass");
    EXPECT_EQ(skipped, (std::vector<std::pair<std::string, size_t>>{{tasks, 3}}));
    const std::string optionsText = fileText(options), tasksText = fileText(tasks);
    // HOST=other is gone because the duplicate sections were merged into one when the file was
    // written back.
    for (const char* gone : {"mailpass", "ftppass", "HOST=other", "jjjj"})
        EXPECT_EQ((optionsText + tasksText).find(gone), std::string::npos) << gone;
    EXPECT_EQ(optionsText.find('\0'), std::string::npos) << "written back as UTF-8";
    EXPECT_NE(optionsText.find("ADR=Иван <ivan@example.bg>"), std::string::npos) << optionsText;
    // A section header whose first and last positions match appears exactly once.
    for (const auto& [text, section] : {std::pair{optionsText, "[SMTP]"}, {tasksText, "[NET]"}})
        EXPECT_EQ(text.find(section), text.rfind(section)) << text;
}

// A write killed midway leaves its temporary beside the file (perhaps with a plain password);
// the program's own are removed, nothing else.
TEST(IniTemporaries, OnlyThoseOfTheProgramsOwnFilesAreRemoved) {
    TempDir dir;
    AppPaths paths = AppPaths::inFolder(dir.path());
    // Temporaries of the program's own files end in ".tmp." plus exactly six letters or digits; a
    // seven-character suffix, an empty suffix or a foreign file name keeps the file.
    const char* files[] = {"Options.txt.tmp.a1B2c3",
                           "Tasks.ini.tmp.XyZ789",
                           "SecureLog.txt.tmp.000000",
                           "Options.txt",
                           "Foreign.txt.tmp.abcdef",
                           "Options.txt.tmp.toolong",
                           "Tasks.ini.tmp."};
    for (const char* f : files)
        std::ofstream(dir.file(f)) << "P=plain";
    removeIniTemporaries(paths);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Options.txt", "Foreign.txt.tmp.abcdef",
                                           "Options.txt.tmp.toolong", "Tasks.ini.tmp."}));
}
