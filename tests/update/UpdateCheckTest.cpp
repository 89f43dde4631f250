#include "UpdateCheck.h"
#include "LocalServer.h"
#include "PackageSignature.h"
#include "TempDir.h"
#include "VendorFixture.h"

#include <filesystem>
#include <fstream>

using namespace velk;
namespace fs = std::filesystem;

namespace {

std::string line(const std::string& name) {
    return "-rw-r--r--   1 vendor vendor   1234 Mar 05 10:00 " + name;
}

TEST(PackageChoice, TableOfListings) {
    const DateTime last{2026, 3, 5};
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        DateTime reference;
        bool ignoreDate;
        const char* expected; // "" = no package
    };
    const std::vector<Case> cases = {
        {"one newer package",
         {line("ABC04032026.vlu"), line("ABC06032026.vlu")},
         last,
         false,
         "ABC06032026.vlu"},
        // Listed newer first: the newer one still wins (the last listed would skip it for good).
        {"newer listed before older",
         {line("ABC09032026.vlu"), line("ABC07032026.vlu")},
         last,
         false,
         "ABC09032026.vlu"},
        {"same day as the last update", {line("ABC05032026.vlu")}, last, false, ""},
        {"one day later", {line("ABC06032026.vlu")}, last, false, "ABC06032026.vlu"},
        {"older than the last update", {line("ABC01012026.vlu")}, last, false, ""},
        {"ignore date: last line whatever its date",
         {line("ABC01032026.vlu"), line("ABC01012026.vlu")},
         last,
         true,
         "ABC01012026.vlu"},
        {"ignore date on an empty folder", {}, last, true, ""},
        {"upper-case extension", {line("ABC06032026.VLU")}, last, false, "ABC06032026.VLU"},
        {"line too short, no .vlu, no date",
         {"short", line("ABC06032026.zip"), line("ABC99992026.vlu")},
         last,
         false,
         ""},
        {"equal dates: the later line",
         {line("ABC06032026.vlu"), line("ABC06032026.VLU")},
         last,
         false,
         "ABC06032026.VLU"},
    };
    for (const auto& c : cases) {
        auto p = ChoosePackage(c.lines, 3, c.reference, c.ignoreDate);
        EXPECT_EQ(p ? p->name : std::string(), c.expected) << c.what;
    }
    auto p = PackageOfLine(line("ABC06032026.vlu"), 3);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->dateText, "06.03.2026");
    // A name that would leave the download folder is no package.
    EXPECT_FALSE(PackageOfLine("-rw 1 a b 1 Mar 05 10:00 ./06032026.vlu", 2).has_value());
}

// The vendor's two servers with two registered applications: ABC has a newer package, XYZ none.
struct UpdateCheckTest : VendorFixture {
    TempDir base, ftpHome;
    std::unique_ptr<LocalServer> ftpServer;
    FtpClient client;
    std::unique_ptr<ApplicationRegistry> registry;
    std::unique_ptr<VendorDatabase> vendorDb;
    std::unique_ptr<VendorFtp> ftp;
    std::unique_ptr<UpdateCheck> check;
    bool manual = false, ignoreDate = false;
    std::vector<std::string> results, mails, packageFiles;
    std::vector<std::tuple<std::string, std::string, int>> alerts;
    std::vector<std::pair<bool, std::string>> waits;
    int trayAlerts = 0, packageEdits = 0, fetches = 0;
    std::string ftpPassword = "ftp-pw";
    SigningKeys keys = GenerateSigningKeys();
    std::string signingKey = keys.publicKey;

    void SetUp() override {
        VendorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::create_directories(base.file("Apps"));
        writeRegistryFile("ABC_01032026.aps", "ABC", "Склад", "05.03.2026");
        writeRegistryFile("XYZ_01032026.aps", "XYZ", "Каса", "05.03.2026");
        for (const char* name : {"ABC/ABC_dir/ABC04032026.vlu", "ABC/ABC_dir/ABC07032026.vlu",
                                 "XYZ/XYZ_dir/XYZ01032026.vlu"}) {
            std::string path = ftpHome.file(std::string(name).substr(4));
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << std::string(200000, name[0]);
            std::ofstream(path + ".sig") << SignFile(path, keys.secretKey).value_or("");
        }
        startFtp({});
        registry =
            std::make_unique<ApplicationRegistry>(base.file("Apps"), "/opt/Velk", clock, log());
        registry->LoadRegistry();
        vendorDb = std::make_unique<VendorDatabase>(settings(), clock, log());
        vendorDb->portMap = [this](int) { return server->port; };
        vendorDb->caFile = server->caFile;
        UpdateCheck::Hooks h;
        h.log = log();
        h.pump = [] {};
        h.showWait = [this](bool on, const std::string& text) { waits.emplace_back(on, text); };
        h.showResult = [this](const std::string& t) { results.push_back(t); };
        h.manualUpdateMode = [this] { return manual; };
        h.ignoreUpdateDate = [this] { return ignoreDate; };
        h.showPackageFileEdit = [this] { ++packageEdits; };
        h.trayAlert = [this] { ++trayAlerts; };
        h.mailUpdateFound = [this](const std::string& t) { mails.push_back(t); };
        h.showAlert = [this](const std::string& title, const std::string& text, int index) {
            alerts.emplace_back(title, text, index);
        };
        h.fetchMessages = [this](MySqlConnection& c) {
            ++fetches;
            EXPECT_TRUE(c.Connected());
            EXPECT_EQ(vendorDb->purpose(), VendorDatabase::UpdateCheck);
        };
        h.setPackageFile = [this](const std::string& p) { packageFiles.push_back(p); };
        h.webAddress = [] { return std::string("vendor.example"); };
        h.signingKey = [this] { return signingKey; };
        check = std::make_unique<UpdateCheck>(*registry, *vendorDb, *ftp, clock,
                                              base.file("Download"), h);
    }

    void startFtp(std::vector<std::string> extra) {
        std::vector<std::string> args{supportScript("ftp_server.py"), ftpHome.path(), account,
                                      ftpPassword};
        args.insert(args.end(), extra.begin(), extra.end());
        ftpServer = std::make_unique<LocalServer>(args);
        ASSERT_TRUE(ftpServer->running());
        if (ftp) {
            ftp->port = ftpServer->port();
            return;
        }
        ftp = vendorFtp(client, ftpServer->port(), ftpPassword);
    }

    void writeRegistryFile(const std::string& file, const std::string& code,
                           const std::string& name, const std::string& lastUpdate) {
        std::ofstream(base.file("Apps/" + file))
            << "[UN]\nUN_CODE = " << code << "\nUN_NAME = " << name
            << "\nDB_PATH = localhost:/db.fdb\nEXE_DIR = /opt\nWEB_ARCHIVE_NAME = " << code
            << "\nWEB_ARCHIVE_PATH = " << code << "_dir\nLAST_UPDATE = " << lastUpdate << "\n";
    }
    std::vector<int> codes() const {
        std::vector<int> out;
        for (const auto& [text, code, colour] : logged)
            out.push_back(code);
        return out;
    }
};

TEST_F(UpdateCheckTest, FindsTheNewerPackageAndKeepsTheConnectionForTheDownload) {
    check->selectedApplication = 0;
    ASSERT_TRUE(check->FindUpdate());
    EXPECT_EQ(check->selectedPackage, "ABC07032026.vlu");
    EXPECT_EQ(results, std::vector<std::string>{"Открита е aктуализация от дата: 07.03.2026"});
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], std::make_tuple(std::string("Открита е aктуализация на Склад от дата: "
                                                     "07.03.2026"),
                                         98, colours::Green));
    EXPECT_EQ(mails, std::vector<std::string>{"Склад/07.03.2026"});
    EXPECT_EQ(trayAlerts, 1);
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(waits, (std::vector<std::pair<bool, std::string>>{{true, "Моля почакайте..."},
                                                                {false, ""}}));

    std::string path = check->DownloadPackage();
    EXPECT_EQ(path, base.file("Download/ABC/ABC07032026.vlu"));
    EXPECT_EQ(fs::file_size(path), 200000u);
    EXPECT_EQ(packageFiles, std::vector<std::string>{path});
    EXPECT_EQ(codes(), (std::vector<int>{98, 5, 6, 7}));
    EXPECT_EQ(std::get<0>(logged[1]),
              "Сваляне на новата версия за актуализация на Склад от vendor.example");
    EXPECT_TRUE(fs::exists(path + ".sig"));
}

// Downloaded code is kept only with the vendor's valid signature beside it.
TEST_F(UpdateCheckTest, APackageWithoutTheVendorsSignatureIsRefused) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"no signature on the server",
         [this] { fs::remove(ftpHome.file("ABC_dir/ABC07032026.vlu.sig")); }},
        {"signed with another key", [this] { signingKey = GenerateSigningKeys().publicKey; }},
        {"no key set", [this] { signingKey.clear(); }},
        {"package changed after signing",
         [this] { std::ofstream(ftpHome.file("ABC_dir/ABC07032026.vlu"), std::ios::app) << "x"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signingKey = keys.publicKey;
        std::string package = ftpHome.file("ABC_dir/ABC07032026.vlu");
        std::ofstream(package, std::ios::binary | std::ios::trunc) << std::string(200000, 'A');
        std::ofstream(package + ".sig", std::ios::trunc)
            << SignFile(package, keys.secretKey).value_or("");
        c.arrange();
        check->selectedApplication = 0;
        ASSERT_TRUE(check->FindUpdate());
        logged.clear();
        EXPECT_EQ(check->DownloadPackage(), "");
        EXPECT_EQ(codes(), (std::vector<int>{5, 202}));
        EXPECT_TRUE(fs::is_empty(base.file("Download/ABC")));
        EXPECT_TRUE(packageFiles.empty());
    }
}

TEST_F(UpdateCheckTest, NoPackageManualModeAndAFailedLogin) {
    check->selectedApplication = 1;
    EXPECT_FALSE(check->FindUpdate());
    EXPECT_EQ(results.back(), "Не е открита актуализация!");
    EXPECT_EQ(std::get<0>(logged.back()), "Не е открита актуализация на Каса");
    EXPECT_EQ(std::get<1>(logged.back()), 99);
    EXPECT_FALSE(client.Connected());
    // The ignore-date box offers the last listed package.
    ignoreDate = true;
    EXPECT_TRUE(check->FindUpdate());
    EXPECT_EQ(check->selectedPackage, "XYZ01032026.vlu");
    ignoreDate = false;

    // Manual mode asks nothing of the server.
    ftpServer->stop();
    manual = true;
    logged.clear();
    EXPECT_TRUE(check->FindUpdate());
    EXPECT_EQ(results.back(), "Ръчна актуализация");
    EXPECT_EQ(codes(), std::vector<int>{201});
    EXPECT_EQ(packageEdits, 1);

    // No connection: code 3 and the next account.
    manual = false;
    logged.clear();
    EXPECT_FALSE(check->FindUpdate());
    EXPECT_EQ(codes(), std::vector<int>{3});
    EXPECT_EQ(ftpIndex, "1");
    EXPECT_EQ(client.user, account + "1");
}

TEST_F(UpdateCheckTest, ChecksOneApplicationAfterAnotherAndAlertsOnce) {
    // A registry file without a code takes a position but is never checked.
    std::ofstream(base.file("Apps/AAA_garbage.aps")) << "\x01\x02";
    registry->LoadRegistry();
    ASSERT_EQ(registry->applicationIndexes(), (std::vector<int>{1, 2}));
    check->CheckForUpdates();
    EXPECT_EQ(check->selectedApplication, 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0],
              std::make_tuple(std::string("Склад"),
                              std::string("Открита е aктуализация от дата: 07.03.2026"), 1));
    EXPECT_EQ(check->alertedApplication, 1);
    check->CheckForUpdates();
    EXPECT_EQ(check->selectedApplication, 2);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(check->nextApplication, 0) << "wraps after the last application";
    EXPECT_EQ(fetches, 2);
    EXPECT_FALSE(vendorDb->Connected());
    EXPECT_EQ(codes(), (std::vector<int>{98, 99}));

    // The vendor's database cannot be reached: codes 18 and 19, nothing checked.
    password = "wrong";
    logged.clear();
    check->CheckForUpdates();
    EXPECT_EQ(codes(), (std::vector<int>{18, 19}));
    EXPECT_EQ(check->nextApplication, 0);
    EXPECT_EQ(vendorDb->purpose(), 0);
}

TEST_F(UpdateCheckTest, UpdatePageOfAnApplication) {
    vendorDb->Connect();
    EXPECT_TRUE(check->OpenUpdatePage(0));
    EXPECT_FALSE(vendorDb->Connected());
    EXPECT_EQ(check->title(), "Актуализция на Склад");
    EXPECT_EQ(logged.front(),
              std::make_tuple(std::string("Актуализция на Склад"), 97, colours::Black));
    EXPECT_FALSE(check->OpenUpdatePage(1));
}

// A server killed in the middle of the download leaves nothing under the package's name.
TEST_F(UpdateCheckTest, AnInterruptedDownloadLeavesNoPackage) {
    std::ofstream(ftpHome.file("ABC_dir/ABC08032026.vlu"), std::ios::binary)
        << std::string(4 << 20, 'n');
    startFtp({"--rate", "262144"});
    check->selectedApplication = 0;
    ASSERT_TRUE(check->FindUpdate());
    ASSERT_EQ(check->selectedPackage, "ABC08032026.vlu");
    client.onProgress = [this](uint64_t done, uint64_t) {
        if (done > 0)
            ftpServer->stop();
    };
    EXPECT_THROW(check->DownloadPackage(), std::runtime_error);
    EXPECT_FALSE(fs::exists(base.file("Download/ABC/ABC08032026.vlu")));
    EXPECT_TRUE(fs::is_empty(base.file("Download/ABC")));
    EXPECT_EQ(waits.back(), std::make_pair(false, std::string()));
    EXPECT_EQ(codes().back(), 5);
}

} // namespace
