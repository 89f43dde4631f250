#include "PackageCheck.h"
#include "PackageChanges.h"
#include "PackageSignature.h"
#include "TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <tuple>

using namespace velk;

namespace {

TEST(PackageCheck, ValidationCodes) {
    TempDir dir;
    RegisteredApplication app;
    app.name = "Склад";
    app.lastUpdate = "05.03.2026";
    std::vector<std::pair<std::string, int>> logged;
    LogFunction log = [&](const std::string& text, int32_t code, Colour) {
        logged.emplace_back(text, code);
    };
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
        if (c.code == 0)
            EXPECT_TRUE(logged.empty()) << c.what;
        else
            EXPECT_EQ(logged, (std::vector<std::pair<std::string, int>>{
                                  {logged.empty() ? "" : logged[0].first, c.code}}))
                << c.what;
    }
    app.lastUpdate = "not a date";
    EXPECT_FALSE(ValidatePackage(dir.file("ABC06032026.vlu"), app, false, log));
}

TEST(PackageCheck, NamesOfTheInstallation) {
    EXPECT_EQ(MasterConnectionString("localhost:C:\\DATA\\STORE.GDB"),
              "localhost:C:\\DATA\\STORE_upd.gdb");
    EXPECT_EQ(MasterConnectionString("srv:/data/store.fdb"), "srv:/data/store_upd.gdb");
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
    EXPECT_EQ(PackageDateText("/x/ABC07032026.VLU"), "07.03.2026");
    EXPECT_EQ(PackageDateText("/x/AB.vlu"), "");
    EXPECT_EQ(FurtherDatabases("Каса=srv:/d/cash.fdb\n\n  srv:/d/cash.fdb \r\nlabel=\n"),
              (std::vector<std::string>{"srv:/d/cash.fdb", "srv:/d/cash.fdb"}));
    auto entry = [](const char* name, uint32_t mode = 0) {
        zip::Entry e;
        e.name = name;
        e.unixMode = mode;
        e.isDirectory = e.name.back() == '/';
        return e;
    };
    EXPECT_TRUE(HasProgramEntry({entry("docs/a.txt"), entry("bin/Store.EXE")}));
    EXPECT_FALSE(HasProgramEntry({entry("docs/a.txt"), entry("STORE_upd.gdb")}));
    // On Linux the program is the executable file of the package.
    EXPECT_TRUE(HasProgramEntry({entry("docs/a.txt", 0100644), entry("bin/store", 0100755)}));
    EXPECT_FALSE(HasProgramEntry({entry("bin/", 040755), entry("lib", 0120777)}));
    EXPECT_EQ(MasterEntry({"Store.exe", "db/STORE_UPD.GDB", "x_upd.gdb"}), "db/STORE_UPD.GDB");
    EXPECT_EQ(MasterEntry({"Store.exe"}), std::nullopt);
    // The entry named for the main database wins, whatever its letter case, and is saved
    // under the name the master connection opens.
    EXPECT_EQ(MasterEntry({"x_upd.gdb", "db/Store_Upd.GDB"}, "srv:/data/STORE.FDB"),
              "db/Store_Upd.GDB");
    EXPECT_EQ(MasterFileName("db/Store_Upd.GDB", "srv:/data/STORE.FDB"), "STORE_upd.gdb");
    EXPECT_EQ(MasterFileName("OTHER_upd.gdb", "srv:/data/STORE.FDB"), "OTHER_upd.gdb");
    for (const char* bad : {"/etc/passwd", "\\x", "C:\\x", "../x", "a/../../x", "a\\..\\x", ""})
        EXPECT_FALSE(zip::isSafeEntryName(bad)) << bad;
    for (const char* good : {"Store.exe", "lib/x.so", "a..b/c", "docs\\read.me"})
        EXPECT_TRUE(zip::isSafeEntryName(good)) << good;
}

TEST(PackageSignature, SignedPackagesVerifyOthersDoNot) {
    TempDir dir;
    std::string package = dir.file("ABC06032026.vlu");
    std::ofstream(package, std::ios::binary) << std::string(300000, 'p');
    SigningKeys keys = GenerateSigningKeys();
    auto signature = SignFile(package, keys.secretKey);
    ASSERT_TRUE(signature.has_value());
    std::string why;
    EXPECT_TRUE(VerifyFileSignature(package, *signature, keys.publicKey, &why)) << why;

    SigningKeys other = GenerateSigningKeys();
    EXPECT_FALSE(VerifyFileSignature(package, *signature, other.publicKey, &why));
    EXPECT_FALSE(VerifyFileSignature(package, "", keys.publicKey, &why));
    EXPECT_FALSE(VerifyFileSignature(package, *signature, "", &why));
    std::ofstream(package, std::ios::binary | std::ios::app) << "x";
    EXPECT_FALSE(VerifyFileSignature(package, *signature, keys.publicKey, &why));
    EXPECT_EQ(why, "the signature does not match the package");
}

// The lines of a package's changes.txt: what each states, or the first line that is none.
TEST(PackageChanges, LinesOfTheChangesEntry) {
    struct Case {
        const char* text;
        std::string parsed; // renames and drops as "r T.C>N" / "d T.C" / "d T", or the error
    };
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
        if (changes) {
            for (const auto& r : changes->Renames)
                parsed += " r " + r.Table + "." + r.Column + ">" + r.NewName;
            for (const auto& [table, column] : changes->Drops)
                parsed += " d " + table + (column.empty() ? "" : "." + column);
            if (!parsed.empty())
                parsed.erase(0, 1);
        } else {
            EXPECT_NE(error.find("expected \"rename TABLE.COLUMN NEWNAME\""), std::string::npos);
            parsed = error.substr(0, error.find(':'));
        }
        EXPECT_EQ(parsed, c.parsed);
    }
}

} // namespace
