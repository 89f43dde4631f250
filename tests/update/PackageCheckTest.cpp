/*
 * Checks the rules that decide whether an update package is accepted: its file name, its date
 * against the last update, the names derived for the master database and its backups, which
 * entries count as the program, the signed statement that binds a package to its name and bytes,
 * the log code of each refusal, and the changes.txt lines that rename or drop columns. Each test
 * runs a table of cases through one function and puts the case's name in the failure message, so
 * one bad case does not hide the others. Files are written under a TempDir, so every test starts
 * from an empty folder.
 */
#include "PackageCheck.h"
#include "PackageChanges.h"
#include "PackageSignature.h"
#include "TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <tuple>

using namespace velk;

namespace {

// The application was last updated on 05.03.2026, so only a package dated after that day passes,
// unless the date check is switched off.
TEST(PackageCheck, ValidationCodes) {
    TempDir dir;
    RegisteredApplication app;
    app.name = "Склад";
    app.lastUpdate = "05.03.2026";
    std::vector<std::pair<std::string, int>> logged;
    // Records the text and code of every logged line; the colour is ignored.
    LogFunction log = [&](const std::string& text, int32_t code, Colour) {
        logged.emplace_back(text, code);
    };
    // Writes a one-byte file and returns its path, so a case can point at a package that exists.
    auto file = [&](const std::string& name) {
        std::ofstream(dir.file(name)) << "x";
        return dir.file(name);
    };
    struct Case {
        const char* what;
        std::string path;
        bool ignoreDate;
        bool valid;
        int code; // 0 = no message
    };
    // A missing file fails without a message; a name without .vlu logs 8; one with no date after
    // the letters logs 9; one dated 05.03.2026 logs 10, as it is not newer. The extension matches
    // in any letter case.
    const std::vector<Case> cases = {
        {"missing file", dir.file("ABC07032026.vlu"), false, false, 0},
        {"no .vlu", file("ABC06032026.zip"), false, false, 8},
        {"no date", file("ABC.vlu"), false, false, 9},
        {"same day", file("ABC05032026.vlu"), false, false, 10},
        {"same day, date ignored", file("ABC05032026.VLU"), true, true, 0},
        {"a day later", file("ABC06032026.vlu"), false, true, 0},
    };
    for (const auto& c : cases) {
        logged.clear();
        EXPECT_EQ(ValidatePackage(c.path, app, c.ignoreDate, log), c.valid) << c.what;
        // The expected text is copied from what was logged, so only the number of lines and the
        // code are compared.
        if (c.code == 0)
            EXPECT_TRUE(logged.empty()) << c.what;
        else
            EXPECT_EQ(logged, (std::vector<std::pair<std::string, int>>{
                                  {logged.empty() ? "" : logged[0].first, c.code}}))
                << c.what;
    }
    // A last update that is no date refuses even a package whose name is well formed.
    app.lastUpdate = "not a date";
    EXPECT_FALSE(ValidatePackage(dir.file("ABC06032026.vlu"), app, false, log));
}

// The master database takes the main database's stem, keeps its letter case, and has _upd.gdb in
// place of the extension. The server prefix and folder are kept.
TEST(PackageCheck, NamesOfTheInstallation) {
    EXPECT_EQ(MasterConnectionString("localhost:C:\\DATA\\STORE.GDB"),
              "localhost:C:\\DATA\\STORE_upd.gdb");
    EXPECT_EQ(MasterConnectionString("srv:/data/store.fdb"), "srv:/data/store_upd.gdb");
    // The backup name is UMB, then the connection string with ':' and '\' turned into '_' and '/'
    // and '.' dropped, then the date as DDMMYYYY and the time as HHMMSS plus milliseconds.
    // 13.12.2026 22:15:48.123 gives 13122026_221548123, and the file goes under the folder's
    // Backup.
    EXPECT_EQ(DatabaseBackupPath("/opt/store", "localhost:C:\\DATA\\STORE.GDB",
                                 {2026, 12, 13, 22, 15, 48, 123}),
              "/opt/store/Backup/UMBlocalhost_C__DATA_STOREGDB_13122026_221548123.gbk");
    // The backups of one database, told apart from those of a database whose name goes on.
    for (auto [file, database, his] :
         {std::tuple{"UMBsrv_dcashfdb_13122026_221548123.gbk", "srv:/d/cash.fdb", true},
          std::tuple{"UMBsrv_dcashfdb_13122026_221548123.gbk", "srv:/d/cash2.fdb", false},
          std::tuple{"UMBsrv_dcash2fdb_13122026_221548123.gbk", "srv:/d/cash.fdb", false},
          std::tuple{"UMBsrv_dcashfdb_13122026_221548123.gbk.part", "srv:/d/cash.fdb", false},
          std::tuple{"UMBsrv_dcashfdb_13122026_2215_rehearsal.gbk", "srv:/d/cash.fdb", false}})
        EXPECT_EQ(IsUpdateBackupOf(file, database), his) << file << " " << database;
    // The date is the eight digits after the three letters, shown as DD.MM.YYYY; a name too short
    // for them gives an empty text.
    EXPECT_EQ(PackageDateText("/x/ABC07032026.VLU"), "07.03.2026");
    EXPECT_EQ(PackageDateText("/x/AB.vlu"), "");
    // Each line names one database, after an optional label and '='. Blank lines, surrounding
    // spaces, carriage returns and empty values are dropped; a database given twice is kept twice.
    EXPECT_EQ(FurtherDatabases("Каса=srv:/d/cash.fdb\n\n  srv:/d/cash.fdb \r\nlabel=\n"),
              (std::vector<std::string>{"srv:/d/cash.fdb", "srv:/d/cash.fdb"}));
    // Builds a zip entry; a name ending in '/' is a folder.
    auto entry = [](const char* name, uint32_t mode = 0) {
        zip::Entry e;
        e.name = name;
        e.unixMode = mode;
        e.isDirectory = e.name.back() == '/';
        return e;
    };
    // An .exe in any letter case and in any folder is a program entry; a database file does not
    // count.
    EXPECT_TRUE(HasProgramEntry({entry("docs/a.txt"), entry("bin/Store.EXE")}));
    EXPECT_FALSE(HasProgramEntry({entry("docs/a.txt"), entry("STORE_upd.gdb")}));
    // On Linux the program is the executable file of the package.
    EXPECT_TRUE(HasProgramEntry({entry("docs/a.txt", 0100644), entry("bin/store", 0100755)}));
    // Neither a folder nor a symbolic link counts, even with execute bits set.
    EXPECT_FALSE(HasProgramEntry({entry("bin/", 040755), entry("lib", 0120777)}));
    // Without a main database, the first name ending in _upd.gdb in any case is the master. With
    // none, the result is nullopt.
    EXPECT_EQ(MasterEntry({"Store.exe", "db/STORE_UPD.GDB", "x_upd.gdb"}), "db/STORE_UPD.GDB");
    EXPECT_EQ(MasterEntry({"Store.exe"}), std::nullopt);
    // The entry named for the main database wins, whatever its letter case, and is saved
    // under the name the master connection opens.
    EXPECT_EQ(MasterEntry({"x_upd.gdb", "db/Store_Upd.GDB"}, "srv:/data/STORE.FDB"),
              "db/Store_Upd.GDB");
    // An entry named for the main database is saved as STORE_upd.gdb, the name
    // MasterConnectionString gives. Any other master keeps its own file name.
    EXPECT_EQ(MasterFileName("db/Store_Upd.GDB", "srv:/data/STORE.FDB"), "STORE_upd.gdb");
    EXPECT_EQ(MasterFileName("OTHER_upd.gdb", "srv:/data/STORE.FDB"), "OTHER_upd.gdb");
    // Refused: absolute paths with either separator, a drive letter, '..' as a whole component
    // with either separator, and the empty name. Passed: '..' inside a component and a backslash
    // inside a name.
    for (const char* bad : {"/etc/passwd", "\\x", "C:\\x", "../x", "a/../../x", "a\\..\\x", ""})
        EXPECT_FALSE(zip::isSafeEntryName(bad)) << bad;
    for (const char* good : {"Store.exe", "lib/x.so", "a..b/c", "docs\\read.me"})
        EXPECT_TRUE(zip::isSafeEntryName(good)) << good;
}

// The signed statement binds the package's name, application, date, size and bytes: each way
// of passing off another package under a name is refused, and so is an older package.
TEST(PackageSignature, TheStatementBindsNameApplicationDateAndBytes) {
    TempDir dir;
    // Each call makes a new pair; keys from another call do not verify this signature.
    SigningKeys keys = GenerateSigningKeys();
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir.file(name), std::ios::binary | std::ios::trunc) << bytes;
        return dir.file(name);
    };
    // 300000 bytes of one letter, so a same-size copy with another letter tests the hash apart
    // from the size.
    const std::string package = write("ABC06032026.vlu", std::string(300000, 'p'));
    std::string why;
    const auto sig = SignPackage(package, keys.secretKey, &why);
    ASSERT_TRUE(sig.has_value()) << why;
    // The application and date come from the file name; the size and the 64 hex digits of SHA-256
    // come from the bytes.
    auto statement = DescribePackage(package, &why);
    ASSERT_TRUE(statement.has_value()) << why;
    EXPECT_EQ(statement->application, "ABC");
    EXPECT_EQ(statement->date, "06.03.2026");
    EXPECT_EQ(statement->size, 300000u);
    EXPECT_EQ(statement->sha256.size(), 64u);
    // The signature file begins with the statement text, and the signature follows it. Editing
    // that text is how the Forged case below is made.
    EXPECT_EQ(sig->substr(0, StatementText(*statement).size()), StatementText(*statement));
    EXPECT_EQ(StatementText(*statement), "velkora-package-statement 1\napplication: ABC\n"
                                         "date: 06.03.2026\nfile: ABC06032026.vlu\n"
                                         "size: 300000\nsha256: " +
                                             statement->sha256 + "\n");

    // The old form: a signature of the bytes alone (Ed25519ph, as earlier versions made it).
    const std::string oldForm = std::string(86, 'A') + "==\n";
    // Returns the signature file with the first occurrence of from changed, as if the statement
    // were edited by hand.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = *sig;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The last update is 05.03.2026, one day before the package's date.
    const DateTime last{2026, 3, 5};
    struct Case {
        const char* what;
        std::string path, signature, key, application;
        std::optional<DateTime> lastUpdate;
        SignatureVerdict verdict;
    };
    // Same bytes under a later date and under another application. The signature still fits the
    // bytes but not the name, so both give Mismatch.
    const std::string renamedNewer = write("ABC31122030.vlu", std::string(300000, 'p'));
    const std::string otherApplication = write("XYZ06032026.vlu", std::string(300000, 'p'));
    const std::string otherBytes = write("ABC06032026.vlu.other", "");
    // Mismatch is a valid signature over another name, application or content. Forged is a
    // statement the key did not sign. Damaged is a file not in the statement form, including one
    // with an extra line or CRLF line ends.
    const std::vector<Case> cases = {
        {"good", package, *sig, keys.publicKey, "ABC", last, SignatureVerdict::Good},
        {"application compared without regard to case", package, *sig, keys.publicKey, "abc", last,
         SignatureVerdict::Good},
        {"replayed under a newer name", renamedNewer, *sig, keys.publicKey, "ABC", last,
         SignatureVerdict::Mismatch},
        {"renamed to another application", otherApplication, *sig, keys.publicKey, "XYZ", last,
         SignatureVerdict::Mismatch},
        {"registered under another archive name", package, *sig, keys.publicKey, "XYZ", last,
         SignatureVerdict::Mismatch},
        {"statement edited to another date", package, replace("06.03.2026", "07.03.2026"),
         keys.publicKey, "ABC", last, SignatureVerdict::Forged},
        {"signed with another key", package, *sig, GenerateSigningKeys().publicKey, "ABC", last,
         SignatureVerdict::Forged},
        {"not newer than the last update", package, *sig, keys.publicKey, "ABC",
         DateTime{2026, 3, 6}, SignatureVerdict::NotNewer},
        {"old form", package, oldForm, keys.publicKey, "ABC", last, SignatureVerdict::OldForm},
        {"no key", package, *sig, "", "ABC", last, SignatureVerdict::NoKey},
        {"empty file", package, "", keys.publicKey, "ABC", last, SignatureVerdict::Damaged},
        {"signature line cut", package, sig->substr(0, sig->size() - 10), keys.publicKey, "ABC",
         last, SignatureVerdict::Damaged},
        {"a line added", package, *sig + "extra: 1\n", keys.publicKey, "ABC", last,
         SignatureVerdict::Damaged},
        {"Windows line ends", package, replace("\nsize", "\r\nsize"), keys.publicKey, "ABC", last,
         SignatureVerdict::Damaged},
    };
    for (const auto& c : cases) {
        // The first field is the name the package is installed as; empty means the file's own
        // name.
        auto check = CheckPackageSignature(c.path, c.signature, c.key,
                                           {std::string(), c.application, c.lastUpdate});
        EXPECT_EQ(check.verdict, c.verdict) << c.what << ": " << check.why;
    }

    // Another size, and the same size with other bytes.
    for (const std::string& bytes : {std::string(300001, 'p'), std::string(300000, 'q')}) {
        // Rewrites the package in place. At 300001 bytes the size fails; at 300000 other bytes the
        // hash fails. The reason names which check failed.
        write("ABC06032026.vlu", bytes);
        auto check = CheckPackageSignature(package, *sig, keys.publicKey, {"", "ABC", last});
        EXPECT_EQ(check.verdict, SignatureVerdict::Mismatch) << bytes.size();
        EXPECT_NE(check.why.find(bytes.size() == 300001 ? "bytes" : "SHA-256"), std::string::npos)
            << check.why;
    }
    // A package copied under another name is checked under the name it is installed as.
    write("ABC06032026.vlu.part", std::string(300000, 'p'));
    // The .part copy passes only when the installed name is given; under its own name, the
    // statement's file line does not match.
    EXPECT_TRUE(CheckPackageSignature(package + ".part", *sig, keys.publicKey,
                                      {"ABC06032026.vlu", "ABC", last})
                    .good());
    EXPECT_FALSE(
        CheckPackageSignature(package + ".part", *sig, keys.publicKey, {"", "ABC", last}).good());

    // Only names of the package form are signed.
    for (const char* name :
         {"ABC.vlu", "ABC99992026.vlu", "ABC0603202x.vlu", "ABC06032026.zip", "06032026.vlu"})
        EXPECT_FALSE(SignPackage(write(name, "x"), keys.secretKey, &why).has_value()) << name;
    // Lower-case letters and an upper-case extension are accepted, unlike an impossible date, a
    // wrong extension or missing letters.
    EXPECT_TRUE(SignPackage(write("abc06032026.VLU", "x"), keys.secretKey, &why).has_value());
    // A public key passed as the secret key gives no signature.
    EXPECT_FALSE(SignPackage(package, keys.publicKey, &why).has_value()) << "a public key";
}

// Each kind of refusal has its own line and code.
TEST(PackageSignature, RefusalsAreLoggedWithTheirOwnCodes) {
    std::vector<std::pair<std::string, int>> logged;
    LogFunction log = [&](const std::string& text, int32_t code, Colour) {
        logged.emplace_back(text, code);
    };
    // NoKey, OldForm and NotNewer each have their own code, while every signature that does not
    // hold shares 202. Each line names the application and ends with the reason in brackets.
    for (auto [verdict, code] : std::initializer_list<std::pair<SignatureVerdict, int>>{
             {SignatureVerdict::NoKey, 231},
             {SignatureVerdict::OldForm, 230},
             {SignatureVerdict::NotNewer, 232},
             {SignatureVerdict::Forged, 202},
             {SignatureVerdict::Mismatch, 202},
             {SignatureVerdict::Damaged, 202}}) {
        logged.clear();
        SignatureCheck check;
        check.verdict = verdict;
        check.why = "reason";
        LogRefusedSignature(check, "Склад", log);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0].second, code);
        EXPECT_NE(logged[0].first.find("Склад"), std::string::npos);
        EXPECT_TRUE(logged[0].first.ends_with(" [reason]")) << logged[0].first;
    }
    // With no reason set, the NoKey line still carries its own fixed text.
    logged.clear();
    SignatureCheck noKey;
    noKey.verdict = SignatureVerdict::NoKey;
    LogRefusedSignature(noKey, "Склад", log);
    EXPECT_NE(logged[0].first.find("не е зададен ключ на доставчика"), std::string::npos);
}

// The lines of a package's changes.txt: what each states, or the first line that is none.
TEST(PackageChanges, LinesOfTheChangesEntry) {
    struct Case {
        const char* text;
        std::string parsed; // renames and drops as "r T.C>N" / "d T.C" / "d T", or the error
    };
    // '#' comments, blank lines and CRLF are skipped. Keywords match in any case, and tabs or runs
    // of spaces separate words. drop TABLE.COLUMN drops a column; drop table NAME drops a table.
    // Anything else, or an extra word, refuses the whole text.
    const Case cases[] = {
        {"", ""},
        {"# nothing yet\r\n\r\n   \n", ""},
        {"rename EMPLOYEE.SSN SOC_SEC_NO\r\nDROP EMPLOYEE.OLD_CODE\nDrop Table OLD_LOG\n",
         "r EMPLOYEE.SSN>SOC_SEC_NO d EMPLOYEE.OLD_CODE d OLD_LOG"},
        {"  rename\tСКЛАД.ИМЕ  ПЪЛНО_ИМЕ", "r СКЛАД.ИМЕ>ПЪЛНО_ИМЕ"},
        {"drop table", "line 1"},
        {"rename T.A", "line 1"},
        {"# fine\nrename TA B\n", "line 2"},
        {"drop .A", "line 1"},
        {"drop T.", "line 1"},
        {"drop table T extra", "line 1"},
        {"delete T.A", "line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto changes = ParseChanges(c.text, error);
        std::string parsed;
        // Lists renames before drops, each in file order, in the form of the expected text.
        if (changes) {
            for (const auto& r : changes->Renames)
                parsed += " r " + r.Table + "." + r.Column + ">" + r.NewName;
            for (const auto& [table, column] : changes->Drops)
                parsed += " d " + table + (column.empty() ? "" : "." + column);
            // Removes the space before the first item.
            if (!parsed.empty())
                parsed.erase(0, 1);
        } else {
            // A refusal quotes the expected form. Its text up to ':' names the first bad line,
            // counting comment and blank lines.
            EXPECT_NE(error.find("expected \"rename TABLE.COLUMN NEWNAME\""), std::string::npos);
            parsed = error.substr(0, error.find(':'));
        }
        EXPECT_EQ(parsed, c.parsed);
    }
}

} // namespace
