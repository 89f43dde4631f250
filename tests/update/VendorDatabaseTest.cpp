#include "VendorDatabase.h"
#include "LocalServer.h"
#include "VendorFixture.h"

using namespace velk;

namespace {

TEST(VendorRules, PortAndGenerationByTheLists) {
    struct Case {
        const char* version;
        const char* port;
        int expected;
    };
    for (auto c : {Case{"4.XX", "3306", 3306}, Case{"4.XX", "3307", 3306},
                   Case{"5.XX", "3306", 3306}, Case{"5.XX", "3307", 3307}}) {
        EXPECT_EQ(VendorDatabase::PortFor(c.version, c.port), c.expected)
            << c.version << " " << c.port;
    }
    EXPECT_TRUE(VendorDatabase::IsNewGeneration("5.XX"));
    EXPECT_FALSE(VendorDatabase::IsNewGeneration("4.XX"));
}

TEST(VendorRules, AccountByTheMinute) {
    for (int minute : {0, 1, 7, 8, 58, 59}) {
        DateTime at{2026, 12, 13, 10, minute, 0, 0};
        EXPECT_EQ(VendorDatabase::AccountFor("vend", at), minute % 2 ? "vend" : "vend2") << minute;
    }
}

struct VendorDatabaseTest : VendorFixture {
    std::unique_ptr<VendorDatabase> vendor;
    // A port where nothing listens: a connect there can only fail.
    int deadPort = 1;

    void SetUp() override {
        VendorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        vendor = std::make_unique<VendorDatabase>(settings(), clock, log());
        mapPorts(server->port, server->secondPort);
        vendor->caFile = server->caFile;
    }
    void mapPorts(int for3306, int for3307) {
        vendor->portMap = [for3306, for3307](int port) { return port == 3307 ? for3307 : for3306; };
    }
    std::string single(const std::string& sql) {
        auto r = vendor->connection().Query(sql);
        EXPECT_TRUE(r && r->rows.size() == 1) << vendor->connection().lastError();
        return r && !r->rows.empty() && r->rows[0][0] ? *r->rows[0][0] : std::string();
    }
};

TEST_F(VendorDatabaseTest, TheMinuteChoosesTheAccount) {
    ASSERT_TRUE(vendor->Connect()) << vendor->lastError();
    EXPECT_EQ(single("SELECT SUBSTRING_INDEX(CURRENT_USER(), '@', 1)"), account);
    clock.set({2026, 12, 13, 10, 8, 0, 0});
    ASSERT_TRUE(vendor->Connect()) << vendor->lastError();
    EXPECT_EQ(single("SELECT SUBSTRING_INDEX(CURRENT_USER(), '@', 1)"), account + "2");
}

TEST_F(VendorDatabaseTest, PortsOfBothGenerations) {
    if (server->secondPort == 0)
        GTEST_SKIP() << "the test server has no second port (VELK_TEST_MARIADB_PORT2)";
    // 3306 leads nowhere: only the second port can connect.
    mapPorts(deadPort, server->secondPort);
    version = "5.XX";
    portItem = "3307";
    EXPECT_TRUE(vendor->Connect()) << vendor->lastError();
    portItem = "3306";
    EXPECT_FALSE(vendor->Connect());
    // The older generation ignores the list and keeps to 3306.
    mapPorts(server->port, deadPort);
    version = "4.XX";
    portItem = "3307";
    EXPECT_TRUE(vendor->Connect()) << vendor->lastError();
    EXPECT_EQ(vendor->Parameters().port, server->port);
}

// "5.XX" sets the names of a server that knows 4-byte UTF-8 to utf8mb4, so Cyrillic and an
// emoji come through whole with both generations.
TEST_F(VendorDatabaseTest, FourByteCharactersSurviveWithBothGenerations) {
    for (const char* v : {"5.XX", "4.XX"}) {
        version = v;
        ASSERT_TRUE(vendor->Connect()) << vendor->lastError();
        EXPECT_EQ(single("SELECT @@character_set_client"), "utf8mb4") << v;
        EXPECT_EQ(single("SELECT CONCAT('Здравейте ', _utf8mb4 0xF09F918B)"), "Здравейте 👋") << v;
    }
}

TEST_F(VendorDatabaseTest, TestImageLogsAndLeavesNoConnection) {
    std::optional<int> markerWhileLogging;
    vendor = std::make_unique<VendorDatabase>(
        settings(), clock, [&](const std::string& text, int32_t code, Colour colour) {
            markerWhileLogging = vendor->statusMarker();
            logged.emplace_back(text, code, colour);
        });
    mapPorts(server->port, server->secondPort);
    vendor->caFile = server->caFile;
    vendor->TestConnection();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0],
              std::make_tuple(std::string("Успешна връзка с vendor.example"), 41, colours::Black));
    EXPECT_EQ(markerWhileLogging, 3);
    EXPECT_FALSE(vendor->Connected());
    EXPECT_EQ(vendor->statusMarker(), std::nullopt);

    password = "wrong";
    vendor->TestConnection();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(std::get<1>(logged[1]), 42);
    EXPECT_EQ(std::get<2>(logged[1]), colours::Red);
    // The refused password in Bulgarian, the server's own words in brackets.
    EXPECT_EQ(std::get<0>(logged[1]).rfind("Неуспешна връзка с vendor.example – сървърът на "
                                           "доставчика отказа потребителя или паролата [",
                                           0),
              0u)
        << std::get<0>(logged[1]);
    EXPECT_FALSE(vendor->Connected());
    EXPECT_EQ(vendor->purpose(), 0);
}

// Message texts come whole and in any script; the connection speaks TLS where the server does.
TEST_F(VendorDatabaseTest, LongUnicodeTextsComeWholeOverVerifiedTls) {
    std::string text;
    while (text.size() < 7000)
        text += "Съобщение ünïcödé 中文 ";
    ASSERT_TRUE(admin.Execute("INSERT INTO " + database +
                              ".system_messages (id, Messa) VALUES (1, " + admin.Quote(text) + ")"))
        << admin.lastError();
    for (const char* v : {"4.XX", "5.XX"}) {
        version = v;
        ASSERT_TRUE(vendor->Connect()) << vendor->lastError();
        auto r = vendor->connection().Query("select * from system_messages where closed is null");
        ASSERT_TRUE(r.has_value()) << vendor->lastError();
        ASSERT_EQ(r->rows.size(), 1u);
        EXPECT_EQ(r->rows[0][r->column("messa")], text) << v;
        EXPECT_EQ(vendor->connection().usesTls(), !server->caFile.empty());
    }
    if (server->caFile.empty())
        return;
    // Without the authority of the server's certificate the connection is refused.
    vendor->caFile.clear();
    EXPECT_FALSE(vendor->Connect());
}

// A server that offers no TLS is spoken to in clear, as it expects.
TEST_F(VendorDatabaseTest, AServerWithoutTlsIsReachedInClear) {
    LocalServer plain({supportScript("mysql_plain_proxy.py"), std::to_string(server->port)});
    ASSERT_TRUE(plain.running());
    mapPorts(plain.port(), plain.port());
    ASSERT_TRUE(vendor->Connect()) << vendor->lastError();
    EXPECT_FALSE(vendor->connection().usesTls());
    EXPECT_EQ(single("SELECT SUBSTRING_INDEX(CURRENT_USER(), '@', 1)"), account);
}

// VENDOR/TLS=require: a server whose TLS offer was hidden gets no login, a certificate that
// is not trusted is named as such, and the real server with its authority connects over TLS.
TEST_F(VendorDatabaseTest, RequiredTlsIsNeverStripped) {
    if (server->caFile.empty())
        GTEST_SKIP() << "the test server has no TLS (VELK_TEST_MARIADB_CA)";
    requireTls = true;
    vendor = std::make_unique<VendorDatabase>(settings(), clock, log());
    mapPorts(server->port, server->secondPort);
    vendor->caFile = server->caFile;
    ASSERT_TRUE(vendor->Connect()) << vendor->lastError();
    EXPECT_TRUE(vendor->connection().usesTls());
    EXPECT_TRUE(logged.empty());

    LocalServer plain({supportScript("mysql_plain_proxy.py"), std::to_string(server->port)});
    ASSERT_TRUE(plain.running());
    mapPorts(plain.port(), plain.port());
    EXPECT_FALSE(vendor->Connect());
    EXPECT_EQ(vendor->connection().tlsRefusal(), MySqlConnection::TlsRefusal::NotOffered);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(std::get<1>(logged[0]), 235);
    EXPECT_NE(std::get<0>(logged[0]).find("не предлага защитена връзка (TLS)"), std::string::npos);

    // Without the authority of the server's certificate: a refused certificate, not a lost line.
    mapPorts(server->port, server->secondPort);
    vendor->caFile.clear();
    logged.clear();
    EXPECT_FALSE(vendor->Connect());
    EXPECT_EQ(vendor->connection().tlsRefusal(), MySqlConnection::TlsRefusal::Certificate)
        << vendor->lastError();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(std::get<1>(logged[0]), 236);
    EXPECT_NE(std::get<0>(logged[0]).find("не е доверен"), std::string::npos);

    // "try" still reaches the server without TLS in clear.
    requireTls = false;
    mapPorts(plain.port(), plain.port());
    EXPECT_TRUE(vendor->Connect()) << vendor->lastError();
}

} // namespace
