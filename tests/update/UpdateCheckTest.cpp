/*
 * Tests the search for an update and its download. ChoosePackage and PackageOfLine are checked
 * directly against FTP listing lines. A fixture then starts a local FTP server holding signed
 * packages for two registered applications and builds ApplicationRegistry, VendorDatabase,
 * VendorFtp and UpdateCheck, with every hook writing into a vector or counter. Tests call
 * FindUpdate before DownloadPackage, because the download uses the package, size and connection
 * that the search leaves behind. CheckForUpdates steps through the applications one call at a
 * time. Assertions go by the logged codes, the recorded hook calls and what the download folder
 * holds.
 */
#include "UpdateCheck.h"
#include "LocalServer.h"
#include "PackageBuilder.h"
#include "PackageSignature.h"
#include "TempDir.h"
#include "VendorFixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sodium.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace velk;
namespace fs = std::filesystem;

namespace {

// Builds a listing line in the long directory form the parser receives, with the file name as the
// last field, so each case differs only in that name.
std::string line(const std::string& name) {
    return "-rw-r--r--   1 vendor vendor   1234 Mar 05 10:00 " + name;
}

// ChoosePackage gets the listing lines, the length of the application code before the date digits,
// the reference date and the ignore-date flag, and returns the chosen package or nothing.
TEST(PackageChoice, TableOfListings) {
    const DateTime last{2026, 3, 5};
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        DateTime reference;
        // When true, the date test is dropped and the last listed package is taken, as the "ignore
        // date" rows show.
        bool ignoreDate;
        const char* expected; // "" = no package
    };
    // Taken together the rows give the rule: a name needs the code, eight valid date digits and a
    // .vlu extension in either case, and its date must be strictly later than the reference. Among
    // candidates the newest date wins whatever the listing order, and between equal dates the
    // later line wins. A short line, a .zip name and an impossible day such as 99 are all skipped.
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
        // The 3 is the length of "ABC", the code that comes before the date digits in every name
        // here.
        auto p = ChoosePackage(c.lines, 3, c.reference, c.ignoreDate);
        // A missing package is compared as an empty string, which is what the "" rows expect.
        EXPECT_EQ(p ? p->name : std::string(), c.expected) << c.what;
    }
    // PackageOfLine parses one line. Its dateText gives the eight digits after the 3-character
    // code as day, month and year joined by dots.
    auto p = PackageOfLine(line("ABC06032026.vlu"), 3);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->dateText, "06.03.2026");
    // A name that would leave the download folder is no package.
    EXPECT_FALSE(PackageOfLine("-rw 1 a b 1 Mar 05 10:00 ./06032026.vlu", 2).has_value());
}

// The vendor's two servers with two registered applications: ABC has a newer package, XYZ none.
struct UpdateCheckTest : VendorFixture {
    // base holds the registry files ("Apps") and the download folder, and ftpHome is the root the
    // FTP server serves.
    TempDir base, ftpHome;
    std::unique_ptr<LocalServer> ftpServer;
    FtpClient client;
    std::unique_ptr<ApplicationRegistry> registry;
    std::unique_ptr<VendorDatabase> vendorDb;
    std::unique_ptr<VendorFtp> ftp;
    std::unique_ptr<UpdateCheck> check;
    // The hooks read these flags at the time of each call, so a test can flip them between
    // FindUpdate calls.
    bool manual = false, ignoreDate = false;
    // Recorders for the hook calls, checked after each call in the order the hooks fired.
    std::vector<std::string> results, mails, packageFiles;
    std::vector<std::tuple<std::string, std::string, int>> alerts;
    std::vector<std::pair<bool, std::string>> waits;
    int trayAlerts = 0, packageEdits = 0, fetches = 0;
    std::string ftpPassword = "ftp-pw";
    // A fresh key pair per fixture. signingKey is what the signingKey hook returns, so a test can
    // clear it or swap in another public key to make verification fail.
    SigningKeys keys = GenerateSigningKeys();
    std::string signingKey = keys.publicKey;
    // Returned by the maxPackageBytes hook; 0 is the reset value, and a nonzero value below a
    // package's size makes the download refuse it.
    uint64_t maxPackageBytes = 0;

    // Writes "<path>.sig" beside the file. If SignPackage yields nothing, value_or leaves an empty
    // .sig, so the failure shows up as a refused signature rather than a crash.
    void sign(const std::string& path) {
        std::string why;
        std::ofstream(path + ".sig", std::ios::trunc)
            << SignPackage(path, keys.secretKey, &why).value_or("");
    }

    void SetUp() override {
        VendorFixture::SetUp();
        // The base fixture may skip or fail; returning here leaves every object below unbuilt.
        if (IsSkipped() || HasFatalFailure())
            return;
        fs::create_directories(base.file("Apps"));
        // Both applications share the same last update day. ABC gets packages on both sides of it,
        // while XYZ's only package is older.
        writeRegistryFile("ABC_01032026.aps", "ABC", "Склад", "05.03.2026");
        writeRegistryFile("XYZ_01032026.aps", "XYZ", "Каса", "05.03.2026");
        for (const char* name : {"ABC/ABC_dir/ABC04032026.vlu", "ABC/ABC_dir/ABC07032026.vlu",
                                 "XYZ/XYZ_dir/XYZ01032026.vlu"}) {
            // substr(4) drops the "ABC/" or "XYZ/" prefix, so files land in "<code>_dir", which
            // matches WEB_ARCHIVE_PATH in the registry files.
            std::string path = ftpHome.file(std::string(name).substr(4));
            fs::create_directories(fs::path(path).parent_path());
            // Each package is 200000 bytes of the name's first letter; later tests rely on exactly
            // this size.
            std::ofstream(path, std::ios::binary) << std::string(200000, name[0]);
            sign(path);
        }
        // ftp is created inside startFtp, so this call must come before UpdateCheck is built with
        // *ftp.
        startFtp({});
        registry =
            std::make_unique<ApplicationRegistry>(base.file("Apps"), "/opt/Velk", clock, log());
        registry->LoadRegistry();
        vendorDb = std::make_unique<VendorDatabase>(settings(), clock, log());
        // Every port the vendor database asks for is mapped to the fixture's own server.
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
        h.mailUpdateFound = [this](const std::string& t, bool keyMissing) {
            mails.push_back(t + (keyMissing ? " (no key)" : ""));
        };
        h.showAlert = [this](const std::string& title, const std::string& text, int index) {
            alerts.emplace_back(title, text, index);
        };
        // While this hook runs, the vendor database connection must be open and marked for the
        // update check; fetches counts the calls.
        h.fetchMessages = [this](MySqlConnection& c) {
            ++fetches;
            EXPECT_TRUE(c.Connected());
            EXPECT_EQ(vendorDb->purpose(), VendorDatabase::UpdateCheck);
        };
        h.setPackageFile = [this](const std::string& p) { packageFiles.push_back(p); };
        h.webAddress = [] { return std::string("vendor.example"); };
        h.signingKey = [this] { return signingKey; };
        h.maxPackageBytes = [this] { return maxPackageBytes; };
        // check is declared after registry, vendorDb and ftp, so it is destroyed before the
        // objects it holds references to.
        check = std::make_unique<UpdateCheck>(*registry, *vendorDb, *ftp, clock,
                                              base.file("Download"), h);
    }

    // extra is passed to the server script (for example "--no-size" or "--rate"). Replacing
    // ftpServer stops any earlier server.
    void startFtp(std::vector<std::string> extra) {
        std::vector<std::string> args{supportScript("ftp_server.py"), ftpHome.path(), account,
                                      ftpPassword};
        args.insert(args.end(), extra.begin(), extra.end());
        ftpServer = std::make_unique<LocalServer>(args);
        ASSERT_TRUE(ftpServer->running());
        // On a restart only the port of the existing VendorFtp changes, so the UpdateCheck that
        // holds a reference to it keeps working.
        if (ftp) {
            ftp->port = ftpServer->port();
            return;
        }
        ftp = vendorFtp(client, ftpServer->port(), ftpPassword);
    }

    void writeRegistryFile(const std::string& file, const std::string& code,
                           const std::string& name, const std::string& lastUpdate) {
        // Writes the [UN] section that ApplicationRegistry reads, with the archive path
        // "<code>_dir" on the server.
        std::ofstream(base.file("Apps/" + file))
            << "[UN]\nUN_CODE = " << code << "\nUN_NAME = " << name
            << "\nDB_PATH = localhost:/db.fdb\nEXE_DIR = /opt\nWEB_ARCHIVE_NAME = " << code
            << "\nWEB_ARCHIVE_PATH = " << code << "_dir\nLAST_UPDATE = " << lastUpdate << "\n";
    }
    // Codes of the fixture's logged (text, code, colour) entries, in the order they were logged.
    std::vector<int> codes() const {
        std::vector<int> out;
        for (const auto& [text, code, colour] : logged)
            out.push_back(code);
        return out;
    }
};

TEST_F(UpdateCheckTest, FindsTheNewerPackageAndKeepsTheConnectionForTheDownload) {
    // Position 0 is ABC, whose newest package is later than its last update.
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
    // The connection stays open after a successful search so DownloadPackage can reuse it.
    EXPECT_TRUE(client.Connected());
    // The wait indicator is shown once during the search and then cleared with an empty text.
    EXPECT_EQ(waits, (std::vector<std::pair<bool, std::string>>{{true, "Моля почакайте..."},
                                                                {false, ""}}));

    // The package goes to "Download/<code>/<name>"; codes 5, 6 and 7 follow the search's 98.
    std::string path = check->DownloadPackage();
    EXPECT_EQ(path, base.file("Download/ABC/ABC07032026.vlu"));
    EXPECT_EQ(fs::file_size(path), 200000u);
    EXPECT_EQ(packageFiles, std::vector<std::string>{path});
    EXPECT_EQ(codes(), (std::vector<int>{98, 5, 6, 7}));
    EXPECT_EQ(std::get<0>(logged[1]),
              "Сваляне на новата версия за актуализация на Склад от vendor.example");
    // The signature file is kept beside the downloaded package.
    EXPECT_TRUE(fs::exists(path + ".sig"));
}

// The signature of the bytes alone, as earlier versions wrote the ".sig" (Ed25519ph).
std::string oldFormSignature(const std::string& path, const std::string& secretKey) {
    // Reads the whole file, because the old form signs the raw bytes and nothing else.
    std::string bytes;
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    size_t length = 0;
    // Decodes the base64 secret key; the decoded length is not checked.
    sodium_base642bin(sk, sizeof sk, secretKey.data(), secretKey.size(), nullptr, &length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    crypto_sign_state state;
    // libsodium's multi-part API (init, update, final_create) gives a prehashed signature over the
    // bytes alone, with no name or size bound into it.
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_final_create(&state, sig, nullptr, sk);
    // sodium_base64_ENCODED_LEN includes the terminating zero that sodium_bin2base64 writes.
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    // The result ends in a newline and is written as the whole .sig file by the old-form case.
    return std::string(b64) + "\n";
}

// Downloaded code is kept only with the vendor's valid signed statement beside it, at the
// size announced, and with room for it: every refusal leaves the download folder empty, writes
// nothing else and leaves LAST_UPDATE as it was.
TEST_F(UpdateCheckTest, PackagesThatAreNotDownloaded) {
    // The newest ABC package, the one FindUpdate selects in every case.
    const std::string package = ftpHome.file("ABC_dir/ABC07032026.vlu");
    struct Case {
        const char* what;
        std::function<void()> arrange;      // before the search
        std::function<void()> afterListing; // between the search and the download
        std::vector<int> expected;
    };
    // expected holds only the codes DownloadPackage logs, because logged is cleared after the
    // search. Rows without 5 are refused before whatever step logs code 5.
    const std::vector<Case> cases = {
        {"no signature on the server", [&] { fs::remove(package + ".sig"); }, {}, {5, 202}},
        {"signed with another key",
         [&] { signingKey = GenerateSigningKeys().publicKey; },
         {},
         {5, 202}},
        {"no key set", [&] { signingKey.clear(); }, {}, {231}},
        {"package changed after signing",
         [&] { std::ofstream(package, std::ios::app) << "x"; },
         {},
         {5, 202}},
        {"an old package replayed under a newer name",
         [&] {
             // The older package and its own valid signature are copied under the newer name.
             // Bytes and signature still match each other, so the refusal shows that the signed
             // statement covers the name too.
             fs::copy_file(ftpHome.file("ABC_dir/ABC04032026.vlu"), package,
                           fs::copy_options::overwrite_existing);
             fs::copy_file(ftpHome.file("ABC_dir/ABC04032026.vlu.sig"), package + ".sig",
                           fs::copy_options::overwrite_existing);
         },
         {},
         {5, 202}},
        {"another application's package under this one's name",
         [&] {
             // A package signed under XYZ's name, then moved under ABC's name together with its
             // signature.
             std::string other = ftpHome.file("ABC_dir/XYZ07032026.vlu");
             std::ofstream(other, std::ios::binary) << std::string(200000, 'A');
             sign(other);
             fs::rename(other, package);
             fs::rename(other + ".sig", package + ".sig");
         },
         {},
         {5, 202}},
        {"a statement for another size",
         [&] {
             // The signature is made over 200001 bytes; the file is then rewritten with 200000
             // bytes of the same letter, so only the size differs.
             std::ofstream(package, std::ios::binary | std::ios::trunc) << std::string(200001, 'A');
             sign(package);
             std::ofstream(package, std::ios::binary | std::ios::trunc) << std::string(200000, 'A');
         },
         {},
         {5, 202}},
        {"a statement for another hash",
         [&] {
             // Signed over 200000 bytes of 'B', then replaced by the same length of 'A', so only
             // the content hash differs.
             std::ofstream(package, std::ios::binary | std::ios::trunc) << std::string(200000, 'B');
             sign(package);
             std::ofstream(package, std::ios::binary | std::ios::trunc) << std::string(200000, 'A');
         },
         {},
         {5, 202}},
        {"an old-form signature",
         [&] {
             // A signature of the bytes alone is refused with its own code, 230, and not with 202.
             std::ofstream(package + ".sig", std::ios::trunc)
                 << oldFormSignature(package, keys.secretKey);
         },
         {},
         {5, 230}},
        {"an oversized signature file",
         [&] { std::ofstream(package + ".sig", std::ios::app) << std::string(8192, '#'); },
         {},
         {5, 233}},
        {"a package larger than announced",
         {},
         [&] { std::ofstream(package, std::ios::app) << std::string(1000, 'A'); },
         {5, 233}},
        {"a package above UPDATE/MAX_PACKAGE_MB", [&] { maxPackageBytes = 199999; }, {}, {233}},
        {"the ignore-date box cannot roll back",
         [&] {
             ignoreDate = true;
             for (const char* name : {"ABC04032026.vlu", "ABC07032026.vlu"}) {
                 fs::remove(ftpHome.file(std::string("ABC_dir/") + name));
                 fs::remove(ftpHome.file(std::string("ABC_dir/") + name + ".sig"));
             }
             std::string same = ftpHome.file("ABC_dir/ABC05032026.vlu");
             std::ofstream(same, std::ios::binary) << std::string(200000, 'A');
             sign(same);
         },
         {},
         {5, 232}},
    };
    // Snapshot of everything under base except "Download", compared after every case to show that
    // a refusal writes nothing elsewhere.
    const auto outside = pkgtest::tree(base.path(), {"Download"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from the same state, because earlier rows change the key, the size cap,
        // the date flag and the packages.
        signingKey = keys.publicKey;
        maxPackageBytes = 0;
        ignoreDate = false;
        // Removes the same-day package that the roll-back row publishes.
        fs::remove(ftpHome.file("ABC_dir/ABC05032026.vlu"));
        fs::remove(ftpHome.file("ABC_dir/ABC05032026.vlu.sig"));
        // Both ABC packages are rewritten with identical bytes and fresh signatures, so in the
        // replay row the two files differ only in name.
        for (const char* name : {"ABC04032026.vlu", "ABC07032026.vlu"}) {
            std::string path = ftpHome.file(std::string("ABC_dir/") + name);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(200000, 'A');
            sign(path);
        }
        if (c.arrange)
            c.arrange();
        check->selectedApplication = 0;
        // The search must succeed in every row, so each refusal comes from DownloadPackage itself.
        ASSERT_TRUE(check->FindUpdate());
        if (c.afterListing)
            c.afterListing();
        // Only the download's own codes are compared.
        logged.clear();
        EXPECT_EQ(check->DownloadPackage(), "");
        EXPECT_EQ(codes(), c.expected) << ::testing::PrintToString(logged);
        EXPECT_TRUE(fs::is_empty(base.file("Download/ABC")));
        EXPECT_TRUE(packageFiles.empty());
        EXPECT_EQ(pkgtest::tree(base.path(), {"Download"}), outside);
    }
    ignoreDate = false;
}

// A server that tells no size beforehand: the transfer is cut where the listing's size ends.
TEST_F(UpdateCheckTest, ATransferBeyondTheListedSizeIsCutAndDeleted) {
    // A server started with "--no-size" announces no size before the transfer; startFtp only moves
    // the existing VendorFtp to the new port.
    startFtp({"--no-size"});
    check->selectedApplication = 0;
    ASSERT_TRUE(check->FindUpdate());
    // The size the listing gave during the search is the limit of the download.
    ASSERT_EQ(check->selectedPackageSize, 200000u);
    // Appending 1 MiB after the search makes the transfer run past the listed size.
    std::ofstream(ftpHome.file("ABC_dir/ABC07032026.vlu"), std::ios::app)
        << std::string(1 << 20, 'A');
    logged.clear();
    EXPECT_EQ(check->DownloadPackage(), "");
    EXPECT_EQ(codes(), (std::vector<int>{5, 233}));
    EXPECT_NE(std::get<0>(logged.back()).find("cut"), std::string::npos)
        << std::get<0>(logged.back());
    EXPECT_TRUE(fs::is_empty(base.file("Download/ABC")));
}

// A download folder on a file system without room for the package: nothing is fetched.
TEST_F(UpdateCheckTest, AFullDownloadDiskFetchesNothing) {
    // unshare and mount need root, so the test is skipped otherwise.
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    // A mount of this process's own, never seen by the machine.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    // Makes every mount private and recursive, so the tmpfs below does not propagate to other
    // namespaces.
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    const std::string folder = base.file("Download");
    fs::create_directories(folder);
    // A 64 KiB tmpfs over the download folder is too small for the 200000-byte package.
    ASSERT_EQ(mount("velk-full", folder.c_str(), "tmpfs", 0, "size=64k"), 0)
        << std::strerror(errno);
    // The destructor detaches the mount even when an ASSERT returns early.
    struct Unmount {
        std::string folder;
        ~Unmount() { umount2(folder.c_str(), MNT_DETACH); }
    } unmount{folder};
    // The registry file must come out byte for byte the same.
    const std::string registryBefore = pkgtest::readFile(base.file("Apps/ABC_01032026.aps"));
    check->selectedApplication = 0;
    ASSERT_TRUE(check->FindUpdate());
    logged.clear();
    EXPECT_EQ(check->DownloadPackage(), "");
    EXPECT_EQ(codes(), std::vector<int>{234});
    EXPECT_NE(std::get<0>(logged.back()).find(folder + "/ABC"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(folder + "/ABC"));
    EXPECT_EQ(pkgtest::readFile(base.file("Apps/ABC_01032026.aps")), registryBefore);
}

// Without a key the search tells the pop-up, the result line and the mail that the package
// cannot be installed yet.
TEST_F(UpdateCheckTest, WithoutAKeyTheFoundUpdateSaysItCannotBeInstalled) {
    // With the key cleared, the search still finds the package, but the texts gain the missing-key
    // sentence.
    signingKey.clear();
    check->CheckForUpdates();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(std::get<1>(alerts[0]),
              "Открита е aктуализация от дата: 07.03.2026. Пакетът не може да бъде инсталиран, "
              "докато не бъде зададен ключ на доставчика (VENDOR/SIGNING_KEY).");
    EXPECT_EQ(results.back(), std::get<1>(alerts[0]));
    // The mail hook is called with keyMissing true, which the recorder marks with " (no key)".
    EXPECT_EQ(mails, std::vector<std::string>{"Склад/07.03.2026 (no key)"});
}

TEST_F(UpdateCheckTest, NoPackageManualModeAndAFailedLogin) {
    // Position 1 is XYZ, whose only package is older than its last update.
    check->selectedApplication = 1;
    EXPECT_FALSE(check->FindUpdate());
    EXPECT_EQ(results.back(), "Не е открита актуализация!");
    EXPECT_EQ(std::get<0>(logged.back()), "Не е открита актуализация на Каса");
    EXPECT_EQ(std::get<1>(logged.back()), 99);
    // A search that finds nothing does not keep the FTP connection.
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
    // Manual mode logs 201 and opens the package-file edit instead of searching.
    EXPECT_TRUE(check->FindUpdate());
    EXPECT_EQ(results.back(), "Ръчна актуализация");
    EXPECT_EQ(codes(), std::vector<int>{201});
    EXPECT_EQ(packageEdits, 1);

    // No connection: code 3 and the next account.
    manual = false;
    logged.clear();
    // With the server gone the login fails with code 3, the fixture's ftpIndex moves to "1" and
    // the client's user becomes the account with that index.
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
    // The first call checks position 1 (ABC), the second position 2 (XYZ), and nextApplication
    // then wraps to 0.
    EXPECT_EQ(check->selectedApplication, 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0],
              std::make_tuple(std::string("Склад"),
                              std::string("Открита е aктуализация от дата: 07.03.2026"), 1));
    // alertedApplication records the one application already alerted.
    EXPECT_EQ(check->alertedApplication, 1);
    check->CheckForUpdates();
    EXPECT_EQ(check->selectedApplication, 2);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(check->nextApplication, 0) << "wraps after the last application";
    // fetchMessages runs once per CheckForUpdates call, and the vendor database is closed
    // afterwards.
    EXPECT_EQ(fetches, 2);
    EXPECT_FALSE(vendorDb->Connected());
    EXPECT_EQ(codes(), (std::vector<int>{98, 99}));

    // The vendor's database cannot be reached: codes 18 and 19, nothing checked.
    password = "wrong";
    logged.clear();
    check->CheckForUpdates();
    // With the wrong password CheckForUpdates logs 18 and 19, checks no application and leaves
    // purpose at 0.
    EXPECT_EQ(codes(), (std::vector<int>{18, 19}));
    EXPECT_EQ(check->nextApplication, 0);
    EXPECT_EQ(vendorDb->purpose(), 0);
}

TEST_F(UpdateCheckTest, UpdatePageOfAnApplication) {
    // OpenUpdatePage closes an open vendor database connection and sets the title, logged with
    // code 97 in black.
    vendorDb->Connect();
    EXPECT_TRUE(check->OpenUpdatePage(0));
    EXPECT_FALSE(vendorDb->Connected());
    EXPECT_EQ(check->title(), "Актуализция на Склад");
    EXPECT_EQ(logged.front(),
              std::make_tuple(std::string("Актуализция на Склад"), 97, colours::Black));
    // The second application, XYZ, gives false.
    EXPECT_FALSE(check->OpenUpdatePage(1));
}

// A server killed in the middle of the download leaves nothing under the package's name.
TEST_F(UpdateCheckTest, AnInterruptedDownloadLeavesNoPackage) {
    // A 4 MiB package with a later date than the others, so FindUpdate chooses it.
    std::ofstream(ftpHome.file("ABC_dir/ABC08032026.vlu"), std::ios::binary)
        << std::string(4 << 20, 'n');
    // The rate limit keeps the transfer running long enough for the progress hook to stop the
    // server part way through.
    startFtp({"--rate", "262144"});
    check->selectedApplication = 0;
    ASSERT_TRUE(check->FindUpdate());
    ASSERT_EQ(check->selectedPackage, "ABC08032026.vlu");
    // Stops the server at the first progress report with bytes received.
    client.onProgress = [this](uint64_t done, uint64_t) {
        if (done > 0)
            ftpServer->stop();
    };
    // The cut transfer surfaces as std::runtime_error, the download folder stays empty, the wait
    // indicator is cleared and code 5 is the last one logged.
    EXPECT_THROW(check->DownloadPackage(), std::runtime_error);
    EXPECT_FALSE(fs::exists(base.file("Download/ABC/ABC08032026.vlu")));
    EXPECT_TRUE(fs::is_empty(base.file("Download/ABC")));
    EXPECT_EQ(waits.back(), std::make_pair(false, std::string()));
    EXPECT_EQ(codes().back(), 5);
}

} // namespace
