/*
 * Tests the installation of an update: UpdateInstall takes a package found and downloaded by
 * UpdateCheck or given as a path, checks its signature, the date in its name and its entries,
 * backs up each database, rehearses the change on a copy, brings the databases to the package's
 * master database and then puts the program files in place and writes LAST_UPDATE. The fixture
 * sets up two databases with the old schema on the test Firebird server, an old program folder, a
 * signed package on a local FTP server and recorders for every hook. Tests check log codes, the
 * program tree, LAST_UPDATE, backups and schemas, and table tests check that a refusal changes
 * nothing. A journal lets ResumeInterrupted finish or report an installation cut short.
 */
#include "UpdateInstall.h"

#include "FbDatabase.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "IniFile.h"
#include "InstallDatabases.h"
#include "LocalServer.h"
#include "PackageBuilder.h"
#include "PackageCheck.h"
#include "PackageSignature.h"
#include "ProgramFiles.h"
#include "TempDir.h"
#include "TestServers.h"
#include "VendorFixture.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>

using namespace velk;
using pkgtest::tree;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;
using Codes = std::vector<int>;

// A line of the log: the system's text, then the technical reason in brackets.
bool withReason(const std::string& line, const std::string& text) {
    // True when line is text, then " [", at least one character and "]". For text "A", the line "A
    // [x]" has 5 characters, more than 1 + 3.
    return line.size() > text.size() + 3 && line.rfind(text + " [", 0) == 0 && line.back() == ']';
}

using installtest::haveIsql;
using installtest::isql;
using installtest::makeDatabase;

using installtest::kNewSchema;
using installtest::kOldSchema;

// A registered application on the private Firebird server, the vendor's FTP server with a
// signed package, and the installation with every hook recorded.
struct InstallTest : VendorFixture {
    // When the test server is not available, SetUp skips the test before anything is built.
    velk::test::FirebirdServer fb = velk::test::firebirdServer();
    TempDir base, work, ftpHome, packages;
    // The program folder and the data folder holding the main database (STORE) and the further one
    // (CASH).
    std::string program = work.file("Store"), data = work.file("data");
    std::string store = data + "/STORE.FDB", cash = data + "/CASH.FDB";
    std::string registryFile;
    std::unique_ptr<LocalServer> ftpServer;
    FtpClient client;
    std::unique_ptr<ApplicationRegistry> registry;
    std::unique_ptr<VendorDatabase> vendorDb;
    std::unique_ptr<VendorFtp> ftp;
    std::unique_ptr<UpdateCheck> check;
    std::unique_ptr<UpdateInstall> install;
    RichTextLog serviceOutput;
    SigningKeys keys = GenerateSigningKeys();
    std::string signingKey = keys.publicKey, dbaPassword;
    std::string ftpPassword = "ftp-pw", packageFile;
    // rehearse makes the installation try the change on a copy first; confirm is the answer to
    // every unsigned-package question.
    bool manual = false, ignoreDate = false, rehearse = true, confirm = false;
    int keepBackups = 3;
    std::vector<std::string> questions, script, mails;
    // Run from the wait hook, which comes after the backup is written, so a test can damage the
    // backup there.
    std::function<void()> afterBackup;
    int begun = 0, ended = 0, trayNormal = 0;
    // The program folder before an installation and after a successful one.
    Tree oldProgram = {{"Store.exe", "old exe"}, {"readme.txt", "old readme"}};
    Tree newProgram = {
        {"Store.exe", "new exe"}, {"readme.txt", "new readme"}, {"lib/new.so", "new so"}};

    // The master database is built by the first SetUp in the process and its bytes are reused by
    // every later test.
    static std::string& masterBytes() {
        static std::string bytes;
        return bytes;
    }

    void SetUp() override {
        if (!fb.available())
            GTEST_SKIP() << velk::test::kNoTestServers;
        if (!haveIsql())
            GTEST_SKIP() << "isql-fb is not installed";
        VendorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        dbaPassword = fb.password;
        // Both folders are made writable by all accounts.
        for (const std::string& folder : {work.path(), data})
            fs::create_directories(folder), chmod(folder.c_str(), 0777);
        makeDatabase(store, kOldSchema);
        makeDatabase(cash, kOldSchema);
        if (masterBytes().empty()) {
            makeDatabase(packages.file("master.fdb"), kNewSchema);
            masterBytes() = pkgtest::readFile(packages.file("master.fdb"));
        }
        for (const auto& [name, content] : oldProgram) {
            fs::create_directories(fs::path(program + "/" + name).parent_path());
            std::ofstream(program + "/" + name) << content;
        }
        // DataBases.txt lists the further databases as "name=connection"; here only the cash
        // database.
        std::ofstream(program + "/DataBases.txt") << "Каса=" << fb.at(cash) << "\n";
        fs::create_directories(base.file("Apps"));
        registryFile = base.file("Apps/ABC_01032026.aps");
        std::ofstream(registryFile)
            << "[UN]\nUN_CODE = ABC\nUN_NAME = Склад\nDB_PATH = " << fb.at(store)
            << "\nEXE_DIR = " << program
            << "\nWEB_ARCHIVE_NAME = ABC\nWEB_ARCHIVE_PATH = ABC_dir\n"
               "LAST_UPDATE = 05.03.2026\n";
        fs::create_directories(ftpHome.file("ABC_dir"));
        // A signed package dated after LAST_UPDATE is published on the server.
        publish(package(), "ABC07032026.vlu");
        startServices();
    }

    // The entries of the update: the new program, its files and the master database.
    std::vector<pkgtest::PackageEntry> package(const std::string& master = "STORE_upd.gdb") {
        // Mode 0100755 marks Store.exe as an executable regular file; the first test checks that
        // 0755 survives. The master database is the last entry, which tests replace or pop.
        return {{"Store.exe", "new exe", 0100755},
                {"readme.txt", "new readme"},
                {"lib/new.so", "new so"},
                {master, masterBytes()}};
    }
    // A package made of the entries and signed with the vendor's key, in folder.
    std::string signedPackage(const std::vector<pkgtest::PackageEntry>& entries,
                              const std::string& name, const std::string& folder) {
        std::string path = folder + "/" + name;
        EXPECT_TRUE(pkgtest::makePackage(path, entries));
        sign(path);
        return path;
    }
    // An empty secretKey means the fixture's own key; a non-empty one signs with another key.
    void sign(const std::string& path, const std::string& secretKey = {}) {
        std::string why;
        std::ofstream(path + ".sig", std::ios::trunc)
            << SignPackage(path, secretKey.empty() ? keys.secretKey : secretKey, &why).value_or("");
    }
    void publish(const std::vector<pkgtest::PackageEntry>& entries, const std::string& name) {
        signedPackage(entries, name, ftpHome.file("ABC_dir"));
    }

    // Starts the FTP server, then builds registry, vendor database, VendorFtp, UpdateCheck and
    // UpdateInstall in that order, because each takes references to the earlier ones.
    void startServices() {
        ftpServer = std::make_unique<LocalServer>(std::vector<std::string>{
            supportScript("ftp_server.py"), ftpHome.path(), account, ftpPassword});
        ASSERT_TRUE(ftpServer->running());
        registry =
            std::make_unique<ApplicationRegistry>(base.file("Apps"), "/opt/Velk", clock, log());
        registry->LoadRegistry();
        vendorDb = std::make_unique<VendorDatabase>(settings(), clock, log());
        vendorDb->portMap = [this](int) { return server->port; };
        vendorDb->caFile = server->caFile;
        ftp = vendorFtp(client, ftpServer->port(), ftpPassword);

        UpdateCheck::Hooks h;
        h.log = log();
        h.manualUpdateMode = [this] { return manual; };
        h.ignoreUpdateDate = [this] { return ignoreDate; };
        h.webAddress = [] { return std::string("vendor.example"); };
        h.signingKey = [this] { return signingKey; };
        check = std::make_unique<UpdateCheck>(*registry, *vendorDb, *ftp, clock,
                                              base.file("Download"), h);
        // Application 0 is the only registered one, ABC.
        check->selectedApplication = 0;

        UpdateInstall::Hooks i;
        i.log = log();
        // Each wait must be 6000 ms; afterBackup runs inside it.
        i.wait = [this](int ms) {
            EXPECT_EQ(ms, 6000);
            if (afterBackup)
                afterBackup();
        };
        i.showScript = [this](const std::vector<std::string>& lines) { script = lines; };
        i.dbaUser = [this] { return fb.user; };
        i.dbaPassword = [this] { return dbaPassword; };
        i.manualUpdateMode = [this] { return manual; };
        i.ignoreUpdateDate = [this] { return ignoreDate; };
        i.packageFile = [this] { return packageFile; };
        i.signingKey = [this] { return signingKey; };
        i.confirmUnsigned = [this](const std::string& q) {
            questions.push_back(q);
            return confirm;
        };
        i.rehearse = [this] { return rehearse; };
        i.keepBackups = [this] { return keepBackups; };
        i.beginInstall = [this] { ++begun; };
        i.endInstall = [this] { ++ended; };
        i.trayNormal = [this] { ++trayNormal; };
        i.mailDataLoss = [this](const std::string& text) { mails.push_back(text); };
        // Paths holds the download folder and the CheckTemp.txt file that a successful
        // installation removes.
        install = std::make_unique<UpdateInstall>(
            *registry, *check, *ftp, *vendorDb, clock,
            UpdateInstall::Paths{base.file("Download"), base.file("CheckTemp.txt")}, serviceOutput,
            i);
    }

    Codes codes() const {
        Codes out;
        for (const auto& [text, code, colour] : logged)
            out.push_back(code);
        return out;
    }
    // The text of the first logged entry with that code, or an empty string when there is none.
    std::string text(int code) const {
        for (const auto& [text, c, colour] : logged)
            if (c == code)
                return text;
        return {};
    }
    std::string lastUpdate() const { return ReadIniValue(registryFile, "UN", "LAST_UPDATE", ""); }
    // The program folder without what the installation keeps there besides the program
    // (every entry is unpacked, the master database as well).
    Tree programFiles() const {
        return tree(program, {"Backup", "DataBases.txt", "STORE_upd.gdb"});
    }

    std::string scalar(const std::string& path, const std::string& sql) {
        return installtest::scalar(fb, path, sql);
    }
    std::string schema(const std::string& path) { return installtest::schema(fb, path); }
    // Compares the master copy in the data folder with a database; succeeded() is how the tests
    // check that the database already matches the master.
    SyncOutcome leftToDo(const std::string& path) {
        return SchemaSync(fb.user, fb.password, {})
            .Compare(fb.at(data + "/STORE_upd.gdb"), fb.at(path));
    }
    // Sorted file names in Backup. The error_code form makes a missing folder give an empty list
    // instead of throwing.
    std::vector<std::string> backups() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(program + "/Backup", ec))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(InstallTest, APackageIsFoundDownloadedRehearsedAndInstalled) {
    // This file must be gone after a successful installation.
    std::ofstream(base.file("CheckTemp.txt")) << "[SYSTEM]\n";
    // A database that only its server's account may read (where this test may arrange it):
    // its backup must not be readable by anyone else either.
    const passwd* fbAccount = ::geteuid() == 0 ? ::getpwnam("firebird") : nullptr;
    if (fbAccount) {
        ASSERT_EQ(::chown(cash.c_str(), fbAccount->pw_uid, fbAccount->pw_gid), 0);
        chmod(cash.c_str(), 0660);
    }
    check->CheckForUpdates();
    ASSERT_EQ(codes(), Codes{98});
    install->InstallUpdate();
    // The second 98 comes from the installation's own search; 5, 6 and 7 are the download; 210, 17
    // and 171 come once for the main database and once for the further one, with 12 after the main
    // database.
    EXPECT_EQ(codes(), (Codes{98, 98, 5, 6, 7, 210, 17, 171, 12, 210, 17, 171}))
        << ::testing::PrintToString(logged);
    EXPECT_EQ(text(17), "Актуализацията приключи успешно, база \"" + fb.at(store) + "\"");
    EXPECT_EQ(text(12), "Актуализацията на основната база на Склад приключи успешно");

    // Both databases have the master's structure and kept every row.
    for (const std::string& db : {store, cash}) {
        SCOPED_TRACE(db);
        SyncOutcome left = leftToDo(db);
        EXPECT_TRUE(left.succeeded()) << left.error << ::testing::PrintToString(left.refusals);
        EXPECT_EQ(scalar(db, "select count(*) from CUSTOMERS"), "50");
        EXPECT_EQ(scalar(db, "select NAME from CUSTOMERS where ID = 7"), "Клиент 7");
        EXPECT_EQ(scalar(db, "select count(*) from ORDERS"), "0");
    }
    EXPECT_EQ(programFiles(), newProgram);
    // The executable bits come from the entry's mode in the package.
    EXPECT_EQ(fs::status(program + "/Store.exe").permissions() & fs::perms::all,
              static_cast<fs::perms>(0755));
    // LAST_UPDATE is not the package's date; it is the day written on installation.
    EXPECT_EQ(lastUpdate(), "13.12.2026");
    // What stays: the two backups, the master beside the database, the package; the
    // replaced files, the staging and the rehearsal copies are gone.
    auto kept = backups();
    // One .gbk backup per database, and no rehearsal copies or staged files.
    ASSERT_EQ(kept.size(), 2u) << ::testing::PrintToString(kept);
    for (const auto& name : kept)
        EXPECT_EQ(fs::path(name).extension(), ".gbk") << name;
    if (fbAccount) {
        // The backup of the cash database is the one whose name contains CASH.
        const std::string cashBackup =
            kept[0].find("CASH") != std::string::npos ? kept[0] : kept[1];
        EXPECT_EQ(fs::status(program + "/Backup/" + cashBackup).permissions() &
                      fs::perms::others_all,
                  fs::perms::none);
    }
    EXPECT_EQ(text(171),
              "При актуализацията беше създадено архивно копие: " + program + "/Backup/" + kept[1]);
    EXPECT_TRUE(fs::exists(data + "/STORE_upd.gdb"));
    EXPECT_TRUE(fs::exists(base.file("Download/ABC/ABC07032026.vlu")));
    EXPECT_FALSE(fs::exists(base.file("Download/ABC/install.journal")));
    // Removed by the successful installation, together with the install journal in the download
    // folder.
    EXPECT_FALSE(fs::exists(base.file("CheckTemp.txt")));
    EXPECT_EQ((std::tuple{begun, ended, trayNormal}), (std::tuple{1, 1, 1}));
    EXPECT_FALSE(client.Connected());
    // The script view never shows the administrator's password.
    ASSERT_FALSE(script.empty());
    // The script shown may not contain the administrator's password on any line.
    for (const auto& line : script)
        EXPECT_EQ(line.find(fb.password), std::string::npos) << line;
    EXPECT_FALSE(serviceOutput.isEmpty());
}

// Each row of the failure table: what is logged, and that nothing else changed.
TEST_F(InstallTest, PackagesThatAreNotInstalled) {
    struct Case {
        const char* what;
        std::function<std::string()> arrange; // the package to install
        Codes expected;
        bool backupMade;
    };
    const std::string folder = packages.path();
    // The date digits come after the 3-character code, so "xx" is no date. A package dated on the
    // last update day is not newer. Without Store.exe there is no program. Only the row whose
    // master name matches no entry gets as far as a backup.
    const std::vector<Case> cases = {
        {"no such file", [&] { return folder + "/ABC08032026.vlu"; }, {}, false},
        {"not a package",
         [&] { return signedPackage(package(), "ABC08032026.zip", folder); },
         {8},
         false},
        {"no date",
         [&] { return signedPackage(package(), "ABCxx032026.vlu", folder); },
         {9},
         false},
        {"not newer",
         [&] { return signedPackage(package(), "ABC05032026.vlu", folder); },
         {10},
         false},
        {"no program",
         [&] {
             return signedPackage({{"readme.txt", "r"}, {"STORE_upd.gdb", masterBytes()}},
                                  "ABC08032026.vlu", folder);
         },
         {11},
         false},
        {"the backup cannot log in",
         [&] {
             dbaPassword = "wrong";
             return signedPackage(package(), "ABC08032026.vlu", folder);
         },
         {13},
         false},
        {"a changes entry that cannot be read",
         [&] {
             auto entries = package();
             // A rename line without a new name cannot be read and stops the package with 207 and
             // 204.
             entries.push_back({"Changes.TXT", "rename CUSTOMERS.NAME\n"});
             return signedPackage(entries, "ABC08032026.vlu", folder);
         },
         {207, 204},
         false},
        {"the master cannot be opened",
         [&] { return signedPackage(package("OTHER_upd.gdb"), "ABC08032026.vlu", folder); },
         {14},
         true},
    };
    const std::string schemaBefore = schema(store);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logged.clear();
        dbaPassword = fb.password;
        const std::string path = c.arrange();
        install->InstallPackage(path);
        EXPECT_EQ(codes(), c.expected) << ::testing::PrintToString(logged);
        EXPECT_EQ(programFiles(), oldProgram);
        EXPECT_EQ(lastUpdate(), "05.03.2026");
        EXPECT_EQ(backups().size(), c.backupMade ? 1u : 0u);
        // Each row must start without backups and without the master copy.
        fs::remove_all(program + "/Backup");
        fs::remove(data + "/STORE_upd.gdb"); // saved before the backup fails
    }
    // After every refusal the main database's schema is still the one it started with.
    EXPECT_EQ(schema(store), schemaBefore);
    // The reason the server gave follows in brackets.
    EXPECT_TRUE(withReason(text(14),
                           "Невалидна база \"" + fb.at(data + "/STORE_upd.gdb") +
                               "\". Процесът е спрян. Проверете дали файла съществува. Отстранете "
                               "проблема и стартирайте актуализацията отново, за да могат да бъдат "
                               "обновени всички бази."))
        << text(14);
    // The package without a program stays in the download folder, as the others do not.
    EXPECT_TRUE(fs::exists(base.file("Download/ABC/ABC08032026.vlu")));
}

TEST_F(InstallTest, AFurtherDatabaseThatFailsLetsTheOthersGoOn) {
    const std::string missing = fb.at(data + "/MISSING.FDB");
    // Lines: a named database that does not exist, an empty line, the main database without a
    // name, and the cash database.
    std::ofstream(program + "/DataBases.txt", std::ios::trunc) << "Стара=" << missing << "\n\n"
                                                               << fb.at(store) << "\n"
                                                               << "Каса=" << fb.at(cash) << "\n";
    install->InstallPackage(signedPackage(package(), "ABC08032026.vlu", packages.path()));
    // Main database, then the missing one (its backup fails), the main one again (skipped)
    // and the cash database. Whether the service reports the missing file when the backup
    // starts (13) or in its output (13170112) is its own affair.
    Codes found = codes();
    ASSERT_EQ(found.size(), 8u) << ::testing::PrintToString(logged);
    // The missing database's backup failure is normalised to 13 so the rest of the sequence
    // compares exactly.
    const int backupFailure = found[4];
    EXPECT_TRUE(backupFailure == 13 || backupFailure == 13170112) << backupFailure;
    found[4] = 13;
    EXPECT_EQ(found, (Codes{210, 17, 171, 12, 13, 210, 17, 171}));
    EXPECT_TRUE(withReason(text(backupFailure),
                           "Грешка при създаване на архивното копие! Операцията не може да "
                           "продължи от съображения за сигурност на данните в база \"" +
                               missing + "\""))
        << text(backupFailure);
    // The failed database does not stop the cash database or the program files.
    EXPECT_TRUE(leftToDo(cash).succeeded());
    EXPECT_EQ(programFiles(), newProgram);
}

// Without a person, the outcome names the version or what stopped the installation, and the
// update page's ignore-date box counts for nothing.
TEST_F(InstallTest, WithoutAPersonTheOutcomeTellsWhatHappened) {
    const std::string missing = fb.at(data + "/MISSING.FDB");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool installed;
        std::string reason; // its start
        std::string unchanged;
        std::vector<std::string> notUpdated;
    };
    // The sentence an outcome carries when nothing at all changed.
    const std::string nothing = "Базите данни, програмните файлове и датата на последната "
                                "актуализация са без промяна.";
    const std::vector<Case> cases = {
        {"the backup cannot log in",
         [&] { dbaPassword = "wrong"; },
         false,
         "Грешка при създаване на архивното копие!",
         nothing,
         {}},
        {"the ignore-date box is ticked",
         [&] {
             // Sets LAST_UPDATE to the package's own day, so the ticked box would otherwise allow
             // a reinstall; unattended it is refused.
             WriteIniValue(registryFile, "UN", "LAST_UPDATE", "07.03.2026");
             ignoreDate = true;
         },
         false,
         "Файлът за актуализация на Склад от дата 07.03.2026 не е по-нов",
         nothing,
         {}},
        {"a further database is missing",
         [&] {
             std::ofstream(program + "/DataBases.txt", std::ios::trunc)
                 << "Стара=" << missing << "\nКаса=" << fb.at(cash) << "\n";
         },
         true,
         "",
         "",
         {missing}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the same LAST_UPDATE, password and flag, and reloads the registry
        // because the file was edited.
        WriteIniValue(registryFile, "UN", "LAST_UPDATE", "05.03.2026");
        dbaPassword = fb.password;
        ignoreDate = false;
        c.arrange();
        registry->LoadRegistry();
        const UpdateInstall::Outcome outcome = install->InstallUnattended(0);
        EXPECT_TRUE(outcome.started);
        // The unattended flag is off again once InstallUnattended returns.
        EXPECT_FALSE(install->unattended());
        EXPECT_EQ(outcome.installed, c.installed) << ::testing::PrintToString(logged);
        EXPECT_EQ(outcome.application, "Склад");
        EXPECT_EQ(outcome.version, "07.03.2026");
        EXPECT_EQ(outcome.reason.rfind(c.reason, 0), 0u) << outcome.reason;
        EXPECT_EQ(outcome.unchanged, c.unchanged);
        EXPECT_EQ(outcome.notUpdated, c.notUpdated);
        // An unattended installation asks no question at all.
        EXPECT_TRUE(questions.empty());
    }
    // The installation that went through left its duration and its databases' size for the
    // estimate of the next one.
    EXPECT_EQ(lastUpdate(), "13.12.2026");
    // Only the third row installed. The bytes recorded are the sum of the store and cash file
    // sizes; the missing database adds nothing.
    EXPECT_EQ(ReadIniValue(registryFile, "UN", "LAST_UPDATE_SECONDS", ""), "0");
    EXPECT_EQ(ReadIniValue(registryFile, "UN", "LAST_UPDATE_BYTES", ""),
              std::to_string(fs::file_size(store) + fs::file_size(cash)));
}

// Databases whose table T went through 239 and 240 changes of its format (made once).
struct FormatTemplates {
    TempDir dir;
    std::string at240 = dir.file("f240.fdb"), at241 = dir.file("f241.fdb");
    FormatTemplates() {
        makeDatabase(at240, std::string(kOldSchema) + "insert into T values (1);\ncommit;\n");
        std::string alters;
        for (int i = 0; i < 239; ++i)
            alters += i % 2 == 0 ? "alter table T add C integer;\n" : "alter table T drop C;\n";
        isql(alters + "commit;\n", at240);
        fs::copy_file(at240, at241);
        isql("alter table T drop C;\ncommit;\n", at241);
    }
    // Built on the first call and shared by the tests of this process.
    static FormatTemplates& get() {
        static FormatTemplates templates;
        return templates;
    }
};

TEST_F(InstallTest, ADatabaseWhoseFormatsRunOutIsRestoredFirst) {
    auto& templates = FormatTemplates::get();
    std::ofstream(program + "/DataBases.txt", std::ios::trunc); // the main database only
    const std::string largest = "select max(RDB$FORMAT) from RDB$RELATIONS";
    struct Case {
        std::string database;
        const char* formats;
        bool restored;
    };
    for (const Case& c :
         {Case{templates.at240, "240", false}, Case{templates.at241, "241", true}}) {
        SCOPED_TRACE(c.formats);
        logged.clear();
        fs::copy_file(c.database, store, fs::copy_options::overwrite_existing);
        // The copied file is made writable by all accounts.
        chmod(store.c_str(), 0666);
        ASSERT_EQ(scalar(store, largest), c.formats);
        install->InstallPackage(signedPackage(package(), "ABC08032026.vlu", packages.path()));
        EXPECT_EQ(codes(), (Codes{210, 17, 171, 12})) << ::testing::PrintToString(logged);
        EXPECT_EQ(fs::exists(store + "z"), c.restored);
        // A restored database starts its formats again; the passes then change T once more.
        EXPECT_EQ(std::stoi(scalar(store, largest)) < 10, c.restored);
        EXPECT_EQ(scalar(store, "select count(*) from CUSTOMERS"), "50");
        EXPECT_EQ(scalar(store, "select count(*) from T"), "1");
        EXPECT_TRUE(leftToDo(store).succeeded());
        // Each row starts without the "z" file and with the old LAST_UPDATE.
        fs::remove(store + "z");
        WriteIniValue(registryFile, "UN", "LAST_UPDATE", "05.03.2026");
    }
}

TEST_F(InstallTest, AFailedRestorePutsTheDatabaseBack) {
    // The 241-format copy forces a restore, which the halved backup then makes fail.
    fs::copy_file(FormatTemplates::get().at241, store, fs::copy_options::overwrite_existing);
    chmod(store.c_str(), 0666);
    const std::string before = schema(store);
    rehearse = false; // the rehearsal would find the damaged backup first
    afterBackup = [this] {
        // Cuts the finished backup in half, so the restore from it fails and the installation logs
        // only 200.
        fs::resize_file(install->backupPath(), fs::file_size(install->backupPath()) / 2);
    };
    install->InstallPackage(signedPackage(package(), "ABC08032026.vlu", packages.path()));
    EXPECT_EQ(codes(), Codes{200}) << ::testing::PrintToString(logged);
    EXPECT_TRUE(withReason(text(200), "Актуализацията не може да продължи поради системна "
                                      "грешка. Моля, опитайте отново."))
        << text(200);
    EXPECT_EQ(schema(store), before);
    EXPECT_EQ(scalar(store, "select count(*) from CUSTOMERS"), "50");
    // No "z" file is left; the old database is back in place.
    EXPECT_FALSE(fs::exists(store + "z"));
    EXPECT_EQ(programFiles(), oldProgram);
    EXPECT_EQ(lastUpdate(), "05.03.2026");
}

// Packages that must not be installed leave nothing anywhere: no program file, no backup,
// no master database, no copy of themselves, the databases as they were.
TEST_F(InstallTest, HostilePackagesAreRefusedWithNothingWritten) {
    const std::string folder = packages.path(), evil = work.file("evil.txt");
    auto hostile = [&](std::vector<pkgtest::PackageEntry> extra) {
        auto entries = package();
        // The extra entries go right after Store.exe and before the other files and the master.
        entries.insert(entries.begin() + 1, extra.begin(), extra.end());
        return signedPackage(entries, "ABC08032026.vlu", folder);
    };
    struct Case {
        const char* what;
        std::function<void()> run;
        Codes expected;
    };
    const std::vector<Case> cases = {
        {"signed with another key",
         [&] {
             std::string path = signedPackage(package(), "ABC08032026.vlu", folder);
             // Overwrites the valid .sig with a signature by a key the hook does not return.
             sign(path, GenerateSigningKeys().secretKey);
             install->InstallPackage(path);
         },
         {202}},
        {"no signature on the server",
         [&] {
             // This row goes through the search and download, so 98 and 5 come before the refusal.
             manual = false;
             fs::remove(ftpHome.file("ABC_dir/ABC07032026.vlu.sig"));
             install->InstallUpdate();
         },
         {98, 5, 202}},
        {"an entry above the folder",
         [&] {
             install->InstallPackage(hostile({{"../evil.txt", "x"}}));
         },
         {207}},
        {"an absolute entry",
         [&] {
             install->InstallPackage(hostile({{evil, "x"}}));
         },
         {207}},
        {"a symbolic link",
         [&] {
             // Mode 0120777 makes the entry a symbolic link whose target is "/etc/passwd".
             install->InstallPackage(hostile({{"lib/passwd", "/etc/passwd", 0120777}}));
         },
         {207}},
        {"a truncated archive",
         [&] {
             std::string path = signedPackage(package(), "ABC08032026.vlu", folder);
             // Halved, then signed again: the signature is valid, so the refusal comes from
             // reading the archive.
             fs::resize_file(path, fs::file_size(path) / 2);
             sign(path);
             install->InstallPackage(path);
         },
         {207, 204}},
        {"damaged data",
         [&] {
             auto entries = package();
             // 200000 bytes of one letter compress into a short stream, and the byte at offset 100
             // lands inside it.
             entries[0].content = std::string(200000, 'e');
             std::string path = signedPackage(entries, "ABC08032026.vlu", folder);
             // The stored size and CRC stay: only the compressed bytes change.
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(100);
             f.put('\x55');
             f.close();
             sign(path);
             install->InstallPackage(path);
         },
         {207, 204}},
        // No roll-back by hand either, not even with the date box ticked.
        {"an older package chosen by hand",
         [&] {
             ignoreDate = true;
             install->InstallPackage(signedPackage(package(), "ABC05032026.vlu", folder));
             ignoreDate = false;
         },
         {232}},
        {"a signature of the old form",
         [&] {
             std::string path = signedPackage(package(), "ABC08032026.vlu", folder);
             // 86 'A' plus "==" is base64 for 64 bytes, which is the length of a bare signature.
             std::ofstream(path + ".sig", std::ios::trunc) << std::string(86, 'A') << "==\n";
             install->InstallPackage(path);
         },
         {230}},
        {"a package renamed after signing",
         [&] {
             std::string path = signedPackage(package(), "ABC08032026.vlu", folder);
             // The signature covers the name, so the same bytes under a later name are refused.
             fs::rename(path, folder + "/ABC09032026.vlu");
             fs::rename(path + ".sig", folder + "/ABC09032026.vlu.sig");
             install->InstallPackage(folder + "/ABC09032026.vlu");
         },
         {202}},
    };
    const std::string before = schema(store);
    std::vector<std::string> refusals;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logged.clear();
        // Manual mode and a yes answer are in force for every row, so any question about an
        // unsigned package would let it through; questions must stay empty.
        manual = true;
        confirm = true;
        c.run();
        EXPECT_EQ(codes(), c.expected) << ::testing::PrintToString(logged);
        EXPECT_TRUE(questions.empty()) << "a wrong signature is never waved through";
        // The program folder keeps only its old files and DataBases.txt.
        EXPECT_EQ(tree(program), (Tree{{"DataBases.txt", "Каса=" + fb.at(cash) + "\n"},
                                       {"Store.exe", "old exe"},
                                       {"readme.txt", "old readme"}}));
        EXPECT_FALSE(fs::exists(evil));
        EXPECT_FALSE(fs::exists(data + "/STORE_upd.gdb"));
        EXPECT_TRUE(tree(base.file("Download")).empty());
        EXPECT_EQ(lastUpdate(), "05.03.2026");
        // Index 2 is the "../evil.txt" row.
        refusals.push_back(text(207));
    }
    EXPECT_EQ(schema(store), before);
    EXPECT_EQ(refusals[2], "Файлът за актуализация на Склад съдържа недопустим запис "
                           "\"../evil.txt\" и няма да бъде инсталиран");
}

TEST_F(InstallTest, AMasterThatCannotBeReachedStopsInTheRehearsal) {
    // NOT NULL over a column that holds nulls: the kit refuses the change.
    isql("insert into CUSTOMERS (ID) values (51);\ncommit;\n", fb.at(store),
         "-user " + fb.user + " -password " + fb.password);
    TempDir dir;
    std::string strict = std::string(kNewSchema);
    // 16 is the length of "NAME varchar(40)", which is replaced by the NOT NULL form.
    strict.replace(strict.find("NAME varchar(40)"), 16, "NAME varchar(40) not null");
    makeDatabase(dir.file("strict.fdb"), strict);
    auto entries = package();
    entries.back().content = pkgtest::readFile(dir.file("strict.fdb"));
    const std::string before = schema(store);
    install->InstallPackage(signedPackage(entries, "ABC08032026.vlu", packages.path()));
    ASSERT_GE(logged.size(), 2u);
    // The rehearsal reports 203 first, and each later line is a 204 naming what was refused.
    EXPECT_EQ(codes().front(), 203) << ::testing::PrintToString(logged);
    EXPECT_EQ(text(203), "Пробната актуализация на копие на база \"" + fb.at(store) +
                             "\" не завърши без грешки. Базата не е променена.");
    for (size_t i = 1; i < logged.size(); ++i)
        EXPECT_EQ(std::get<1>(logged[i]), 204) << std::get<0>(logged[i]);
    EXPECT_NE(text(204).find("NAME"), std::string::npos) << text(204);
    EXPECT_EQ(schema(store), before);
    EXPECT_EQ(programFiles(), oldProgram);
    EXPECT_EQ(lastUpdate(), "05.03.2026");
    // The rehearsal's copy is removed, but the backup of the live database stays.
    ASSERT_EQ(backups().size(), 1u) << "the rehearsal's copy is gone, the backup stays";
}

// A difference the comparison leaves alone on purpose (a generator's start value) is only a
// note and lets the update through; a change it refuses (NOT NULL over a null) holds the
// update back, rehearsed or not.
TEST_F(InstallTest, OnlyARefusalOfTheComparisonHoldsTheUpdateBack) {
    std::ofstream(program + "/DataBases.txt", std::ios::trunc); // the main database only
    // NUMBERS exists with no start value, and a null NAME is added.
    isql("create sequence NUMBERS;\ninsert into CUSTOMERS (ID) values (51);\ncommit;\n",
         fb.at(store), "-user " + fb.user + " -password " + fb.password);
    std::string strict = kNewSchema;
    strict.replace(strict.find("NAME varchar(40)"), 16, "NAME varchar(40) not null");
    struct Case {
        const char* what;
        std::string master;
        bool rehearsal;
        int firstCode;
        bool installed;
    };
    // A different start value for the sequence is only a note and the install goes through. The
    // NOT NULL change gives 203 when rehearsed and 205 when not; either way the last code is 204.
    const std::vector<Case> cases = {
        {"a generator's start value",
         std::string(kNewSchema) + "create sequence NUMBERS start with 100;\n", true, 210, true},
        {"NOT NULL over a null, rehearsed", strict, true, 203, false},
        {"NOT NULL over a null, not rehearsed", strict, false, 205, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logged.clear();
        rehearse = c.rehearsal;
        TempDir dir;
        makeDatabase(dir.file("master.fdb"), c.master);
        auto entries = package();
        entries.back().content = pkgtest::readFile(dir.file("master.fdb"));
        const Tree before = programFiles();
        install->InstallPackage(signedPackage(entries, "ABC08032026.vlu", packages.path()));
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(codes().front(), c.firstCode) << ::testing::PrintToString(logged);
        EXPECT_EQ(codes().back(), c.installed ? 12 : 204) << ::testing::PrintToString(logged);
        EXPECT_EQ(programFiles(), c.installed ? newProgram : before);
        EXPECT_EQ(lastUpdate(), c.installed ? "13.12.2026" : "05.03.2026");
        if (!c.installed) {
            EXPECT_NE(text(204).find("NOT NULL not supported"), std::string::npos) << text(204);
        }
        WriteIniValue(registryFile, "UN", "LAST_UPDATE", "05.03.2026");
    }
}

// A package of program files only puts them in place like any other (staged and checked
// first) and is then the last update; a master database named in another letter case than
// the main database is still found.
TEST_F(InstallTest, ProgramFilesOnlyAndAMasterInAnotherCase) {
    struct Case {
        const char* what;
        std::vector<pkgtest::PackageEntry> entries;
        Codes expected;
    };
    auto programOnly = package();
    // Drops the master database, the last entry.
    programOnly.pop_back();
    const std::vector<Case> cases = {
        {"no master database", programOnly, {12}},
        {"master in another case", package("store_UPD.GDB"), {210, 17, 171, 12, 210, 17, 171}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logged.clear();
        // Each row starts from the old program files.
        for (const auto& [name, content] : oldProgram)
            std::ofstream(program + "/" + name, std::ios::trunc) << content;
        fs::remove(program + "/lib/new.so");
        install->InstallPackage(signedPackage(c.entries, "ABC08032026.vlu", packages.path()));
        EXPECT_EQ(codes(), c.expected) << ::testing::PrintToString(logged);
        // The upper-case master name is left out of the tree as well.
        EXPECT_EQ(tree(program, {"Backup", "DataBases.txt", "STORE_upd.gdb", "store_UPD.GDB"}),
                  newProgram);
        EXPECT_EQ(lastUpdate(), "13.12.2026");
        EXPECT_FALSE(fs::exists(program + "/Backup/install.journal"));
        for (const auto& name : backups())
            EXPECT_EQ(fs::path(name).extension(), ".gbk") << "no staging or replaced files left";
        WriteIniValue(registryFile, "UN", "LAST_UPDATE", "05.03.2026");
    }
    EXPECT_TRUE(leftToDo(store).succeeded());
}

// What the next start does with an installation a kill cut short, by the step its journal
// reached: each row leaves what such a kill leaves behind.
TEST_F(InstallTest, AnInterruptedInstallationIsFinishedOrReportedAtTheNextStart) {
    // The names a kill can leave behind: journal, staging and replaced folders, a partial backup
    // and the rehearsal copy.
    const std::string journal = program + "/Backup/install.journal";
    const std::string staging = program + "/Backup/New_1",
                      replaced = program + "/Backup/Replaced_1";
    const std::string backup = program + "/Backup/UMBx_13122026_1.gbk";
    const std::string scratch = program + "/Backup/UMBx_13122026_1_rehearsal.fdb";
    const std::string spare = data + "/SPARE.FDB";
    struct Case {
        const char* what;
        std::string state;
        bool staged;   // the new program files wait in the staging folder
        bool restored; // a restore had taken the database away
        Codes expected;
        bool installed;
    };
    // BACKUP and DATABASE states are reported (213, 214) and leave the old program. DATABASE_DONE
    // without staged files gives 215. With staged files the installation is finished: 211, then
    // the further database's 210, 17 and 171.
    const std::vector<Case> cases = {
        {"killed during the backup", "BACKUP", true, false, {213}, false},
        {"killed during a restore", "BACKUP", true, true, {213}, false},
        {"killed while the live database changed", "DATABASE", true, false, {214}, false},
        {"database updated, staged files lost", "DATABASE_DONE", false, false, {215}, false},
        {"database updated, files not moved",
         "DATABASE_DONE",
         true,
         false,
         {211, 210, 17, 171},
         true},
    };
    // SPARE stands in for a database a restore had taken away; the master copy is placed where the
    // installation expects it.
    fs::copy_file(store, spare);
    std::ofstream(data + "/STORE_upd.gdb", std::ios::binary) << masterBytes();
    chmod((data + "/STORE_upd.gdb").c_str(), 0666);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logged.clear();
        fs::create_directories(program + "/Backup");
        if (c.staged)
            for (const auto& [name, content] : newProgram) {
                fs::create_directories(fs::path(staging + "/" + name).parent_path());
                std::ofstream(staging + "/" + name) << content;
            }
        // A partial backup and a rehearsal copy, which every row expects to be gone afterwards.
        std::ofstream(backup + ".part") << "cut";
        std::ofstream(scratch) << "scratch";
        // The journal records the application, version, state and every path the resume needs.
        WriteJournal(journal, {{"APP", registryFile},
                               {"VERSION", "07.03.2026"},
                               {"MASTER", "1"},
                               {"STATE", c.state},
                               {"DATABASE", fb.at(store)},
                               {"PROGRAM", program},
                               {"STAGING", staging},
                               {"REPLACED", replaced},
                               {"BACKUP", backup},
                               {"SCRATCH", scratch}});
        // The real file moves to spare + "z" and a half file takes its name. The second journal
        // write adds the RESTORE path, and the resume must put the original back.
        if (c.restored) {
            fs::rename(spare, spare + "z");
            std::ofstream(spare) << "half restored";
            WriteJournal(journal, {{"RESTORE", spare}});
        }
        install->ResumeInterrupted();
        EXPECT_EQ(codes(), c.expected) << ::testing::PrintToString(logged);
        EXPECT_EQ(programFiles(), c.installed ? newProgram : oldProgram);
        EXPECT_EQ(lastUpdate(), c.installed ? "13.12.2026" : "05.03.2026");
        for (const std::string& left : {journal, staging, replaced, backup + ".part", scratch})
            EXPECT_FALSE(fs::exists(left)) << left;
        EXPECT_FALSE(fs::exists(spare + "z"));
        EXPECT_NE(pkgtest::readFile(spare), "half restored");
        if (c.installed) {
            EXPECT_TRUE(leftToDo(cash).succeeded()) << "the further database was updated too";
            EXPECT_EQ(text(211), "Прекъснатата инсталация на актуализацията на Склад от дата "
                                 "07.03.2026 беше довършена");
        }
        if (c.expected == Codes{215}) {
            EXPECT_EQ(text(215), "Програмните файлове на Склад от версия 07.03.2026 са все още "
                                 "старите. Актуализацията ще бъде предложена отново");
        }
        // logged is not cleared, so unchanged codes show that the second run logs nothing.
        install->ResumeInterrupted();
        EXPECT_EQ(codes(), c.expected) << "nothing is left to do a second time";
    }
}

// The update backups of a database beyond the newest few go; those of other databases and
// other files of "Backup" stay.
TEST_F(InstallTest, OnlyTheNewestUpdateBackupsOfADatabaseStay) {
    // Only the two newest update backups of a database are kept.
    keepBackups = 2;
    std::ofstream(program + "/DataBases.txt", std::ios::trunc); // the main database only
    const std::string folder = program + "/Backup/";
    // Builds the backup file name DatabaseBackupPath gives for a connection at a time on the given
    // day.
    auto backupOf = [&](const std::string& connection, int day) {
        return fs::path(DatabaseBackupPath(program, connection, {2026, 1, day, 10, 0, 0, 1}))
            .filename()
            .string();
    };
    const std::vector<std::string> older = {backupOf(fb.at(store), 1), backupOf(fb.at(store), 2)};
    // A backup of another connection and a file with an extra ".txt" are not update backups of
    // this database.
    const std::vector<std::string> others = {backupOf(fb.at(store) + "X", 1), older[0] + ".txt"};
    fs::create_directories(folder);
    // The old backups get times 47 and 46 hours ago, so the installation's new backup is the
    // newest.
    auto age = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const auto& file : older) {
        std::ofstream(folder + file) << "old backup";
        fs::last_write_time(folder + file, age += std::chrono::hours(1));
    }
    for (const auto& file : others)
        std::ofstream(folder + file) << "kept";
    install->InstallPackage(signedPackage(package(), "ABC08032026.vlu", packages.path()));
    EXPECT_EQ(codes(), (Codes{210, 17, 171, 12})) << ::testing::PrintToString(logged);
    auto kept = backups();
    // Four remain: the newer old backup, the new backup and the two other files.
    EXPECT_EQ(kept.size(), 4u) << ::testing::PrintToString(kept);
    EXPECT_FALSE(fs::exists(folder + older[0])) << "the oldest goes";
    for (const auto& file : {older[1], others[0], others[1]})
        EXPECT_TRUE(fs::exists(folder + file)) << file;
}

TEST_F(InstallTest, AnUnsignedPackageByHandOnlyAfterAnExplicitYes) {
    manual = true;
    std::ofstream(program + "/DataBases.txt", std::ios::trunc);
    std::string path = packages.file("ABC08032026.vlu");
    ASSERT_TRUE(pkgtest::makePackage(path, package()));
    confirm = false;
    // Unsigned, by hand, with "no": refused with 202 after one question.
    install->InstallPackage(path);
    EXPECT_EQ(codes(), Codes{202});
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(programFiles(), oldProgram);
    // Without a key even a signed package can only be taken by hand; refused, it says why.
    signingKey.clear();
    logged.clear();
    // With the key cleared, a signed package is still asked about, and refused with 231.
    install->InstallPackage(signedPackage(package(), "ABC08032026.vlu", packages.path()));
    EXPECT_EQ(codes(), Codes{231});
    EXPECT_NE(text(231).find("не е зададен ключ на доставчика"), std::string::npos);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(programFiles(), oldProgram);
    signingKey = keys.publicKey;
    // signedPackage wrote the same path and its .sig; removing the .sig makes it unsigned again.
    fs::remove(path + ".sig");

    logged.clear();
    confirm = true;
    // In manual mode InstallUpdate takes the file from the packageFile hook, logs 206 and installs
    // after the "yes".
    packageFile = path;
    install->InstallUpdate();
    EXPECT_EQ(codes(), (Codes{206, 210, 17, 171, 12})) << ::testing::PrintToString(logged);
    EXPECT_EQ(questions.size(), 3u);
    EXPECT_EQ(programFiles(), newProgram);
    EXPECT_EQ(begun, 0) << "manual mode neither searches nor downloads";
    EXPECT_EQ(ended, 1);
}

} // namespace

// The vendor's next version renames CUSTOMERS.NAME to FULL_NAME. Without a word about it the
// rehearsal stops with the number of values that would go, the live database and the program
// stay as they were and the mail goes out; with the rename stated in the package's changes.txt
// every value is kept, in the further database too.
TEST_F(InstallTest, ARenameStatedInThePackageKeepsEveryValue) {
    const std::string renamedPath = packages.file("renamed.fdb");
    // The new master has FULL_NAME where the old schema has NAME.
    makeDatabase(renamedPath, "create table CUSTOMERS (ID integer not null primary key, FULL_NAME "
                              "varchar(40));\ncreate table T (ID integer);\n");
    const std::string renamed = pkgtest::readFile(renamedPath);
    auto packageWith = [&](const std::string& changes) {
        auto entries = package();
        entries.back().content = renamed;
        if (!changes.empty())
            entries.push_back({"changes.txt", changes});
        return signedPackage(entries, "ABC08032026.vlu", packages.path());
    };
    const std::string schemaBefore = schema(store);
    const std::string lost = "колона CUSTOMERS.NAME би била изтрита с 50 стойности";

    // Without changes.txt the rehearsal stops with 216, mails the loss and changes neither the
    // database nor the program.
    install->InstallPackage(packageWith(""));
    EXPECT_EQ(codes(), (Codes{203, 216})) << ::testing::PrintToString(logged);
    EXPECT_EQ(text(216), "Актуализацията е спряна, за да не бъдат загубени данни: " + lost);
    EXPECT_EQ(mails, std::vector<std::string>{"Склад/" + fb.at(store) + ": " + lost});
    EXPECT_EQ(schema(store), schemaBefore);
    EXPECT_EQ(scalar(store, "select count(NAME) from CUSTOMERS"), "50");
    EXPECT_EQ(programFiles(), oldProgram);
    EXPECT_EQ(lastUpdate(), "05.03.2026");

    logged.clear();
    // A comment line and CRLF line endings are accepted; the rename keeps all 50 values in both
    // databases.
    install->InstallPackage(packageWith("# NAME holds the whole name now\r\n"
                                        "rename CUSTOMERS.NAME FULL_NAME\r\n"));
    EXPECT_EQ(codes(), (Codes{210, 17, 171, 12, 210, 17, 171})) << ::testing::PrintToString(logged);
    for (const std::string& db : {store, cash}) {
        SCOPED_TRACE(db);
        EXPECT_EQ(scalar(db, "select count(FULL_NAME) from CUSTOMERS"), "50");
        EXPECT_EQ(scalar(db, "select FULL_NAME from CUSTOMERS where ID = 7"), "Клиент 7");
        SyncOutcome left = leftToDo(db);
        EXPECT_TRUE(left.succeeded()) << left.error << ::testing::PrintToString(left.refusals);
    }
    // The successful installation sends no further mail.
    EXPECT_EQ(mails.size(), 1u);
    EXPECT_EQ(lastUpdate(), "13.12.2026");
}
