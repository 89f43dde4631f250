/*
 * Tests FtpClient against a loopback FTP server run from a support script, covering connecting,
 * uploads that replace a remote file, downloads, listings and their parsing, TLS, size limits and
 * calls made during a transfer. FtpFixture starts one server per test over a fresh home folder for
 * the account bk, whose password contains a space, and points a passive client at it. Tests that
 * need other server behaviour start their own LocalServer with extra flags. Each test also reads
 * the server's home folder directly from disk, so what the client leaves there is checked apart
 * from what the client reports.
 */
#include "FtpClient.h"
#include "IniFile.h"
#include "LocalServer.h"
#include "TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;
namespace fs = std::filesystem;

namespace {

// home is the folder the server serves and local holds what the client sends and receives; both
// are fresh temporary folders for each test.
struct FtpFixture : ::testing::Test {
    TempDir home, local;
    // Held by pointer so a test can swap in a server started with other options, as the size-limit
    // test does halfway through.
    std::unique_ptr<LocalServer> server;
    FtpClient client;

    void SetUp() override {
        fs::create_directories(home.path() + "/backup/db");
        // The script takes the served folder, the user and the password; the space in the password
        // must reach the server intact for any login to work.
        server = std::make_unique<LocalServer>(
            std::vector<std::string>{supportScript("ftp_server.py"), home.path(), "bk", "pa ss"});
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(server->running()) << "the loopback FTP server did not start";
        client.host = "127.0.0.1";
        // The server picks its own port, so the client can only be set up after the server has
        // started.
        client.port = server->port();
        client.user = "bk";
        client.password = "pa ss";
        client.passive = true;
    }

    std::string makeLocal(const std::string& name, size_t size, char fill = 'x') {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed to the client.
        std::ofstream(local.file(name), std::ios::binary) << std::string(size, fill);
        return local.file(name);
    }
    // Reads the server's copy straight from its folder, so the check does not go through the
    // client under test.
    std::string remoteText(const std::string& path) {
        std::string s;
        readWholeFile(home.path() + "/" + path, s);
        return s;
    }
};

// The second Put sends 10 bytes onto the 300000-byte file; reading back exactly 10 'b' shows the
// old file was replaced, not just overwritten at its start. progressCalls counts over both
// uploads.
TEST_F(FtpFixture, ConnectsUploadsReplacingAndDownloads) {
    int progressCalls = 0;
    client.onProgress = [&](uint64_t, uint64_t) { ++progressCalls; };
    ASSERT_TRUE(client.Connect()) << client.lastError();
    EXPECT_TRUE(client.Connected());
    ASSERT_TRUE(client.Put(makeLocal("a.zip", 300000, 'a'), "backup/db/bk2.zip"))
        << client.lastError();
    ASSERT_TRUE(client.Put(makeLocal("b.zip", 10, 'b'), "backup/db/bk2.zip"));
    EXPECT_EQ(remoteText("backup/db/bk2.zip"), std::string(10, 'b'));
    EXPECT_GT(progressCalls, 0);
    ASSERT_TRUE(client.Get("backup/db/bk2.zip", local.file("back.zip")));
    EXPECT_EQ(fs::file_size(local.file("back.zip")), 10u);
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
}

// Two safe replacements of a name that contains a space; afterwards the folder must hold only that
// name, so neither round may leave a temporary or a set-aside copy.
TEST_F(FtpFixture, SafeReplaceLeavesOnlyTheFinalFile) {
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.PutReplacingSafely(makeLocal("a.zip", 5000, 'a'), "backup/db/x y.zip"))
        << client.lastError();
    ASSERT_TRUE(client.PutReplacingSafely(makeLocal("b.zip", 7000, 'b'), "backup/db/x y.zip"))
        << client.lastError();
    EXPECT_EQ(remoteText("backup/db/x y.zip"), std::string(7000, 'b'));
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(home.path() + "/backup/db"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"x y.zip"});
    // The listing must agree with the disk, including the new size of 7000 bytes.
    auto listing = client.List("backup/db");
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->size(), 1u);
    EXPECT_EQ((*listing)[0].name, "x y.zip");
    EXPECT_EQ((*listing)[0].size, 7000u);
}

TEST_F(FtpFixture, FailuresAreReportedAndKeepTheServerCopy) {
    // Put runs here without a prior Connect and still succeeds, so it connects on its own.
    ASSERT_TRUE(client.Put(makeLocal("good.zip", 100, 'g'), "backup/db/k.zip"));
    // The local file does not exist: the replacement fails and k.zip must keep its 100 'g' bytes.
    EXPECT_FALSE(client.PutReplacingSafely(local.file("missing.zip"), "backup/db/k.zip"));
    // A missing remote folder fails the upload and leaves an error text.
    EXPECT_FALSE(client.Put(makeLocal("c.zip", 10), "no/such/folder/k.zip"));
    EXPECT_FALSE(client.lastError().empty());
    // A remote name carrying CR LF and a second command must fail; the check below that k.zip
    // still holds 100 'g' shows that neither the upload nor the embedded DELE took effect.
    EXPECT_FALSE(client.Put(makeLocal("d.zip", 10), "backup/db/k.zip\r\nDELE backup/db/k.zip"));
    EXPECT_EQ(remoteText("backup/db/k.zip"), std::string(100, 'g'));

    // The same server with a wrong password: Connect fails and the client does not count itself
    // connected.
    FtpClient wrong;
    wrong.host = "127.0.0.1";
    wrong.port = server->port();
    wrong.user = "bk";
    wrong.password = "wrong";
    EXPECT_FALSE(wrong.Connect());
    EXPECT_FALSE(wrong.Connected());
    FtpClient none; // no host configured
    EXPECT_FALSE(none.Connect());
}

// A server that may not rename and one that breaks uploads off: the good copy on the server is
// never lost and no temporary is left behind.
TEST(FtpSafeReplace, AnAccountWithoutRenameGetsAPlainUploadAndABrokenUploadLeavesNothing) {
    // A plain test, not the fixture, because each block below starts its own server with different
    // flags over the same home folder.
    TempDir home, local;
    fs::create_directories(home.path() + "/backup");
    std::ofstream(home.path() + "/backup/k.zip", std::ios::binary) << "old good copy";
    std::ofstream(local.file("new.zip"), std::ios::binary) << std::string(300000, 'n');
    // Both helpers read the shared home folder from disk, whichever server is running at the time.
    auto remoteNames = [&] {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(home.path() + "/backup"))
            names.push_back(e.path().filename().string());
        return names;
    };
    auto remoteText = [&] {
        std::string s;
        readWholeFile(home.path() + "/backup/k.zip", s);
        return s;
    };
    // A new client per server, since every LocalServer gets its own port.
    auto clientOf = [](const LocalServer& server) {
        auto c = std::make_unique<FtpClient>();
        c->host = "127.0.0.1";
        c->port = server.port();
        c->user = "bk";
        c->password = "pw";
        c->passive = true;
        return c;
    };
    {
        // Every right but renaming ("f").
        LocalServer server(
            {supportScript("ftp_server.py"), home.path(), "bk", "pw", "--perm=elradmwMT"});
        ASSERT_TRUE(server.running());
        auto client = clientOf(server);
        // inPlace reports that the client uploaded straight under the final name; with renaming
        // denied it must be set.
        bool inPlace = false;
        ASSERT_TRUE(client->PutReplacingSafely(local.file("new.zip"), "backup/k.zip", &inPlace))
            << client->lastError();
        EXPECT_TRUE(inPlace);
        // Comparing with == inside EXPECT_TRUE keeps 300000 bytes out of the failure message,
        // which prints only the size.
        EXPECT_TRUE(remoteText() == std::string(300000, 'n')) << remoteText().size();
        EXPECT_EQ(remoteNames(), std::vector<std::string>{"k.zip"});
    }
    // Puts the old copy back for the next server, which serves the same folder.
    std::ofstream(home.path() + "/backup/k.zip", std::ios::binary) << "old good copy";
    {
        // This server cuts every upload after 65536 bytes, well short of 300000, so the
        // replacement must fail, keep the old copy and remove whatever it uploaded beside it.
        LocalServer server(
            {supportScript("ftp_server.py"), home.path(), "bk", "pw", "--cut-uploads-after=65536"});
        ASSERT_TRUE(server.running());
        auto client = clientOf(server);
        EXPECT_FALSE(client->PutReplacingSafely(local.file("new.zip"), "backup/k.zip"));
        EXPECT_FALSE(client->lastError().empty());
        EXPECT_EQ(remoteText(), "old good copy");
        EXPECT_EQ(remoteNames(), std::vector<std::string>{"k.zip"});
    }
    // No renaming, and the upload under the final name drops: it is sent again; when it drops
    // every time, the client names the complete copy it left beside the cut one.
    struct Drops {
        // drops is how many uploads under the final name the server cuts; uploaded is the expected
        // result.
        int drops;
        bool uploaded;
    };
    // kInPlaceAttempts - 1 drops leave the last attempt whole, so the upload succeeds in place;
    // kInPlaceAttempts drops cut every attempt, so it fails with a short k.zip and the complete
    // copy left as k.zip.part, which lastError must name.
    for (const Drops& d : {Drops{FtpClient::kInPlaceAttempts - 1, true},
                           Drops{FtpClient::kInPlaceAttempts, false}}) {
        SCOPED_TRACE(d.drops);
        // Every round starts again from the old copy.
        std::ofstream(home.path() + "/backup/k.zip", std::ios::binary) << "old good copy";
        LocalServer server({supportScript("ftp_server.py"), home.path(), "bk", "pw",
                            "--perm=elradmwMT", "--cut-final-uploads=" + std::to_string(d.drops)});
        ASSERT_TRUE(server.running());
        auto client = clientOf(server);
        bool inPlace = false;
        EXPECT_EQ(client->PutReplacingSafely(local.file("new.zip"), "backup/k.zip", &inPlace),
                  d.uploaded)
            << client->lastError();
        EXPECT_EQ(inPlace, d.uploaded);
        if (d.uploaded) {
            EXPECT_TRUE(remoteText() == std::string(300000, 'n')) << remoteText().size();
            EXPECT_EQ(remoteNames(), std::vector<std::string>{"k.zip"});
            EXPECT_EQ(client->completeCopyLeft(), "");
        } else {
            EXPECT_LT(remoteText().size(), 300000u);
            std::string complete;
            readWholeFile(home.path() + "/backup/k.zip.part", complete);
            EXPECT_TRUE(complete == std::string(300000, 'n')) << complete.size();
            EXPECT_EQ(client->completeCopyLeft(), "backup/k.zip.part");
            EXPECT_NE(client->lastError().find("k.zip.part"), std::string::npos);
        }
        // Removes the complete copy if one was left, so the next round's folder check sees k.zip
        // alone; removing a missing file does not throw.
        fs::remove(home.path() + "/backup/k.zip.part");
    }
}

// The progress callback lets the window process messages, so a timer or a click can reach the
// client in the middle of a transfer. Such calls are refused; the transfer under way is unharmed.
TEST_F(FtpFixture, CallsFromInsideATransferAreRefused) {
    // Prepared before the transfer so the nested Put has a real file to send.
    std::string other = makeLocal("other.zip", 10, 'o');
    bool reentered = false;
    std::vector<std::pair<std::string, bool>> nested;
    ASSERT_TRUE(client.Connect()) << client.lastError();
    // The callback re-enters only on its first call; each nested call is recorded and must return
    // false.
    client.onProgress = [&](uint64_t, uint64_t) {
        if (reentered)
            return;
        reentered = true;
        // Disconnect gives no result; that it was refused shows in the outer Put still succeeding
        // with the whole file.
        client.Disconnect();
        nested.emplace_back("connect", client.Connect());
        nested.emplace_back("put", client.Put(other, "backup/db/other.zip"));
        nested.emplace_back("get", client.Get("backup/db/bk2.zip", local.file("got.zip")));
        nested.emplace_back("size", client.Size("backup/db/bk2.zip").has_value());
        nested.emplace_back("list", client.List("backup/db").has_value());
        nested.emplace_back("delete", client.Delete("backup/db/bk2.zip"));
    };
    ASSERT_TRUE(client.Put(makeLocal("a.zip", 300000, 'a'), "backup/db/bk2.zip"))
        << client.lastError();
    // Confirms the callback really ran during the upload, so the nested calls were made
    // mid-transfer.
    ASSERT_TRUE(reentered);
    for (const auto& [what, ok] : nested)
        EXPECT_FALSE(ok) << what << " ran inside the transfer";
    EXPECT_EQ(remoteText("backup/db/bk2.zip"), std::string(300000, 'a'));
    // Neither the nested Put nor the nested Get left a file behind.
    EXPECT_FALSE(fs::exists(home.path() + "/backup/db/other.zip"));
    EXPECT_FALSE(fs::exists(local.file("got.zip")));
    // Once the transfer is over the client serves again.
    client.onProgress = nullptr;
    EXPECT_TRUE(client.Put(other, "backup/db/other.zip")) << client.lastError();
}

// Update packages are looked for in "/" + folder + "/" with a mask, in passive and active mode.
TEST_F(FtpFixture, ChangesFolderListsWithAMaskAndDownloadsFromThere) {
    // A folder named sub.vlu and an upper-case .VLU file are both in the expected listing, so the
    // mask ignores case and keeps folders; readme.txt is filtered out.
    fs::create_directories(home.path() + "/ABC_dir/sub.vlu");
    std::ofstream(home.path() + "/ABC_dir/ABC05032026.vlu") << "pkg";
    std::ofstream(home.path() + "/ABC_dir/ABC06032026.VLU") << "newer";
    std::ofstream(home.path() + "/ABC_dir/readme.txt") << "x";
    // Each mode connects anew and must start at the root.
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        client.passive = passive;
        ASSERT_TRUE(client.Connect()) << client.lastError();
        // A failed change leaves the current folder empty.
        EXPECT_FALSE(client.ChangeFolder("/no_such_dir/"));
        EXPECT_TRUE(client.currentFolder().empty());
        ASSERT_TRUE(client.ChangeFolder("/ABC_dir/")) << client.lastError();
        // An empty path lists the current folder.
        auto listing = client.List("", "*.vlu");
        ASSERT_TRUE(listing.has_value()) << client.lastError();
        std::vector<std::string> names;
        for (const auto& e : *listing) {
            names.push_back(e.name);
            // The long form: the name stands at the end of the server's line.
            EXPECT_TRUE(e.line.ends_with(e.name)) << e.line;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names,
                  (std::vector<std::string>{"ABC05032026.vlu", "ABC06032026.VLU", "sub.vlu"}));
        // A relative name is taken from the folder changed into.
        ASSERT_TRUE(client.Get("ABC05032026.vlu", local.file("p.vlu"))) << client.lastError();
        EXPECT_EQ(fs::file_size(local.file("p.vlu")), 3u);
        // Absolute paths still mean what they say.
        ASSERT_TRUE(client.Get("/ABC_dir/readme.txt", local.file("r.txt"))) << client.lastError();
        // Disconnecting forgets the folder, so the next round starts from the root.
        client.Disconnect();
        EXPECT_TRUE(client.currentFolder().empty());
    }
}

// A server that dies in the middle of a download leaves neither the file nor its partial copy.
TEST(FtpInterrupted, ADownloadCutShortLeavesNoFile) {
    TempDir home, local;
    {
        std::ofstream big(home.file("ABC05032026.vlu"), std::ios::binary);
        // 4 << 20 is 4194304 bytes; at the server's 262144 bytes per second that takes about 16
        // seconds, so the stop surely lands mid-transfer.
        big << std::string(4 << 20, 'p');
    }
    LocalServer server(
        {supportScript("ftp_server.py"), home.path(), "bk", "pw", "--rate", "262144"});
    ASSERT_TRUE(server.running());
    FtpClient client;
    client.host = "127.0.0.1";
    client.port = server.port();
    client.user = "bk";
    client.password = "pw";
    client.passive = true;
    ASSERT_TRUE(client.Connect()) << client.lastError();
    // Stops the server on the first report with any bytes received; the Get must then fail and
    // remove both the target and any .part copy.
    client.onProgress = [&](uint64_t done, uint64_t) {
        if (done > 0)
            server.stop();
    };
    EXPECT_FALSE(client.Get("ABC05032026.vlu", local.file("ABC05032026.vlu")));
    EXPECT_FALSE(fs::exists(local.file("ABC05032026.vlu")));
    EXPECT_FALSE(fs::exists(local.file("ABC05032026.vlu.part")));
}

// A Unix file whose name holds a space, a Unix folder, and DOS lines for a folder, whose size is
// 0, and for a file.
TEST(FtpListing, ParsesUnixAndDosLines) {
    struct Case {
        const char* line;
        const char* name;
        bool folder;
        uint64_t size;
    };
    for (auto c : {Case{"-rw-r--r--   1 owner group   1234 Dec 15 10:00 app 2026.vlu",
                        "app 2026.vlu", false, 1234},
                   Case{"drwxr-xr-x 2 o g 4096 Jan  1  2025 sub", "sub", true, 4096},
                   Case{"12-15-26  10:00PM       <DIR>          Old", "Old", true, 0},
                   Case{"12-15-26  10:00PM              77 a.vlu", "a.vlu", false, 77}}) {
        auto e = parseFtpListLine(c.line);
        ASSERT_TRUE(e.has_value()) << c.line;
        EXPECT_EQ(e->name, c.name);
        EXPECT_EQ(e->isFolder, c.folder);
        EXPECT_EQ(e->size, c.size);
    }
    // Lines that are no entry: the total line, an empty line and the parent folder are all
    // skipped.
    for (const char* skip : {"total 12", "", "drwxr-xr-x 2 o g 4096 Jan  1  2025 .."})
        EXPECT_FALSE(parseFtpListLine(skip).has_value()) << skip;
}

} // namespace

namespace {

// A server that offers TLS gets our credentials only inside TLS, and only when
// its certificate verifies.
TEST(FtpTls, CredentialsTravelOnlyOverVerifiedTls) {
    TempDir home, certs;
    std::string pem = certs.file("server.pem");
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                      "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                      pem + " -out " + certs.file("cert.pem") + " 2>/dev/null && cat " +
                      certs.file("cert.pem") + " >> " + pem;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl could not make a test certificate";
    LocalServer server({supportScript("ftp_server.py"), home.path(), "bk", "pw", pem});
    ASSERT_TRUE(server.running());

    FtpClient client;
    client.host = "127.0.0.1";
    client.port = server.port();
    client.user = "bk";
    client.password = "pw";
    client.passive = true;
    // No CA file is set, so the self-signed certificate fails to verify and the login is never
    // sent.
    EXPECT_FALSE(client.Connect()) << "an unverified certificate must be refused";

    // The server refuses logins outside TLS, so a login here went through TLS.
    client.caFile = certs.file("cert.pem");
    // With its own certificate as CA the client verifies the server and logs in over TLS on the
    // default protocol.
    EXPECT_TRUE(client.Connect()) << client.lastError();
    client.Disconnect();
    // Ftps, which demands TLS, connects to the same server as well.
    client.protocol = FtpClient::Protocol::Ftps;
    EXPECT_TRUE(client.Connect()) << client.lastError();
}

// A download with a limit: a file announced larger is not fetched, and where the server tells no
// size beforehand the transfer is cut at the limit. Nothing is left either way.
TEST_F(FtpFixture, ADownloadNeverTakesMoreThanItsLimit) {
    // 300000 bytes, checked against limits just below and exactly at that size.
    std::ofstream(home.path() + "/big.vlu", std::ios::binary) << std::string(300000, 'b');
    ASSERT_TRUE(client.Connect()) << client.lastError();
    // A limit of 299999 is one byte under the size the server announces, so Get refuses before
    // transferring, sets sizeExceeded and leaves the local folder empty.
    EXPECT_FALSE(client.Get("big.vlu", local.file("big.vlu"), 299999));
    EXPECT_TRUE(client.sizeExceeded());
    EXPECT_NE(client.lastError().find("announces 300000 bytes"), std::string::npos)
        << client.lastError();
    EXPECT_TRUE(fs::is_empty(local.path()));
    // A limit equal to the size is allowed and clears sizeExceeded.
    ASSERT_TRUE(client.Get("big.vlu", local.file("big.vlu"), 300000)) << client.lastError();
    EXPECT_FALSE(client.sizeExceeded());
    fs::remove(local.file("big.vlu"));
    client.Disconnect();

    // Replaces the fixture's server with one that answers no size; the client must take the new
    // port.
    server = std::make_unique<LocalServer>(std::vector<std::string>{
        supportScript("ftp_server.py"), home.path(), "bk", "pa ss", "--no-size"});
    ASSERT_TRUE(server->running());
    client.port = server->port();
    ASSERT_TRUE(client.Connect()) << client.lastError();
    EXPECT_EQ(client.Size("big.vlu"), std::nullopt);
    // With no size announced, the 100000-byte limit can only be kept by cutting the transfer,
    // reported as "was cut", and the partial file must be removed.
    EXPECT_FALSE(client.Get("big.vlu", local.file("big.vlu"), 100000));
    EXPECT_TRUE(client.sizeExceeded());
    EXPECT_NE(client.lastError().find("was cut"), std::string::npos) << client.lastError();
    EXPECT_TRUE(fs::is_empty(local.path()));
    ASSERT_TRUE(client.Get("big.vlu", local.file("big.vlu"), 300000)) << client.lastError();
    EXPECT_EQ(fs::file_size(local.file("big.vlu")), 300000u);
}

// FTPS demands TLS: a server that offers none never gets the login.
TEST_F(FtpFixture, FtpsRefusesAServerWithoutTls) {
    // The fixture's server offers no TLS.
    client.protocol = FtpClient::Protocol::Ftps;
    EXPECT_FALSE(client.Connect());
    // Put connects by itself, so it also fails on the TLS demand, and nothing reaches the server.
    EXPECT_FALSE(client.Put(makeLocal("a.zip", 10), "backup/db/a.zip"));
    EXPECT_FALSE(fs::exists(home.path() + "/backup/db/a.zip"));
    client.protocol = FtpClient::Protocol::Ftp;
    // The same client on plain FTP connects, so the refusal came from the protocol demand alone.
    EXPECT_TRUE(client.Connect()) << client.lastError();
}

} // namespace
