/*
 * Tests how vendor messages are parsed, filtered, shown once and recorded, against the fixture's
 * database. SetUp fills system_messages with five rows that each test one filter rule and connects
 * with generation "4.XX". feed() builds a VendorMessages over three files in a temporary directory
 * and one client code pair, P1/G1. FetchVendorMessages must run before ShowMessages, since
 * ShowMessages writes what was fetched to the view and to the files. The files are what keep a
 * message from coming back, even for a new VendorMessages.
 */
#include "VendorMessages.h"
#include "IniFile.h"
#include "TempDir.h"
#include "VendorDatabase.h"
#include "VendorFixture.h"

#include <algorithm>
#include <filesystem>

using namespace velk;
namespace fs = std::filesystem;

namespace {

// Parts are split at ";" and trimmed around "|". "broken" has no "|", "|x" has an empty first code
// and the trailing empty part is dropped, so two pairs remain.
TEST(ClientCodes, PairsFromTheSetting) {
    EXPECT_EQ(ParseClientCodePairs(" A1 | B1 ;A2|B2;broken;|x;"),
              (std::vector<ClientCodePair>{{"A1", "B1"}, {"A2", "B2"}}));
    EXPECT_TRUE(ParseClientCodePairs("").empty());
}

struct VendorMessagesTest : VendorFixture {
    TempDir base;
    // In order: the file of shown ids, the dated log of texts, and the per-run file of tags.
    VendorMessages::Files files{base.file("Message.txt"), base.file("MessageLog.txt"),
                                base.file("CheckTemp.txt")};
    std::unique_ptr<VendorDatabase> vendor;
    RichTextLog view;

    void SetUp() override {
        VendorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        vendor = std::make_unique<VendorDatabase>(settings(), clock, log());
        // Every port maps to the one server port, so the version's port rule does not matter here.
        vendor->portMap = [this](int) { return server->port; };
        vendor->caFile = server->caFile;
        // Row 1 has no codes, row 2 matches P1 with an empty second code and is important, and row
        // 3 matches P1/G1. Row 4 is for another client (G2) and row 5 is closed.
        const std::string rows[] = {
            "(1, NULL, NULL, 0, NULL, 'Нова версия на склада: 日本語 ✓')",
            "(2, 'P1', '', 1, NULL, 'Важно за всички')",
            "(3, 'P1', 'G1', 0, NULL, 'Само за нас')",
            "(4, 'P1', 'G2', 0, NULL, 'За друг клиент')",
            "(5, NULL, NULL, 0, 1, 'Оттеглено')",
        };
        for (const auto& row : rows)
            ASSERT_TRUE(admin.Execute("INSERT INTO " + database +
                                      ".system_messages (id, put_code, get_code, important, "
                                      "closed, Messa) VALUES " +
                                      row))
                << admin.lastError();
        version = "4.XX";
        ASSERT_TRUE(vendor->Connect()) << vendor->lastError();
    }
    std::unique_ptr<VendorMessages> feed() {
        // The only client code pair is P1/G1.
        return std::make_unique<VendorMessages>(files, clock, log(), [] {
            return std::vector<ClientCodePair>{{"P1", "G1"}};
        });
    }
    static std::vector<std::string> ids(const VendorMessages& m) {
        std::vector<std::string> out;
        for (const auto& msg : m.newMessages())
            out.push_back(msg.id);
        return out;
    }
};

TEST_F(VendorMessagesTest, ShownOnceAndNeverAgainNotWithdrawnNotForOthers) {
    auto messages = feed();
    messages->FetchVendorMessages(vendor->connection());
    // Rows 4 (other client) and 5 (closed) are filtered out, leaving 1, 2 and 3 in id order.
    EXPECT_EQ(ids(*messages), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(messages->newMessages()[0].text, "Нова версия на склада: 日本語 ✓");

    int checks = 0;
    messages->ShowMessages(view, [&] { ++checks; });
    EXPECT_EQ(checks, 0);
    // Three messages, each followed by a line of 29 dashes, make six paragraphs.
    ASSERT_EQ(view.paragraphs().size(), 6u);
    EXPECT_EQ(view.paragraphs()[0].text, "1 / Нова версия на склада: 日本語 ✓");
    EXPECT_EQ(view.paragraphs()[0].colour, colours::Black);
    EXPECT_EQ(view.paragraphs()[1].text, std::string(29, '-'));
    // Paragraph 2 is message 2, red because its important column is 1.
    EXPECT_EQ(view.paragraphs()[2].colour, colours::Red);
    // Showing records each id in three places: as M_id in the message file, as TAG_id in CheckTemp
    // and as MSG_id in the log under the clock's time.
    EXPECT_EQ(ReadIniValue(files.message, "SYSTEM", "M_3", ""), "3");
    EXPECT_EQ(ReadIniValue(files.checkTemp, "SYSTEM_MESSA", "TAG_1", ""), "1");
    EXPECT_EQ(ReadIniValue(files.messageLog, formats::dateTime(clock.now()), "MSG_1", ""),
              "Нова версия на склада: 日本語 ✓");

    // Fetched again, and after a restart (CheckTemp.txt is deleted then): nothing new.
    messages->FetchVendorMessages(vendor->connection());
    EXPECT_TRUE(messages->newMessages().empty());
    // The message file still lists the ids, so a new object without CheckTemp also finds nothing
    // new.
    fs::remove(files.checkTemp);
    auto restarted = feed();
    restarted->FetchVendorMessages(vendor->connection());
    EXPECT_TRUE(restarted->newMessages().empty());

    // The refresh mark: the second click checks again first; nothing new is code 25.
    logged.clear();
    // The first ShowMessages set the refresh mark, so this call runs the check callback first and
    // logs code 25 because nothing is new.
    messages->ShowMessages(view, [&] { ++checks; });
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(logged, (std::vector<std::tuple<std::string, int, Colour>>{
                          {"Няма нови съобщения", 25, colours::Blue}}));
    // With the mark cleared, ShowMessages calls no check.
    messages->clearRefreshMark();
    messages->ShowMessages(view, [&] { ++checks; });
    EXPECT_EQ(checks, 1);
}

TEST_F(VendorMessagesTest, AMissingTableIsAFailureOfTheCheck) {
    ASSERT_TRUE(admin.Execute("DROP TABLE " + database + ".system_messages"));
    auto messages = feed();
    // A missing table throws rather than reading as no messages.
    EXPECT_THROW(messages->FetchVendorMessages(vendor->connection()), std::runtime_error);
}

// A vendor table whose ids are texts: only numbers become keys of the message files; any other
// id is skipped and named once per run.
TEST_F(VendorMessagesTest, IdsThatAreNoNumbersAreSkippedWithALine) {
    // Turning id into text lets rows with ids that are no numbers exist.
    ASSERT_TRUE(admin.Execute("ALTER TABLE " + database +
                              ".system_messages MODIFY id VARCHAR(100) NOT NULL"))
        << admin.lastError();
    // The first id holds a newline and an INI-like key; "-3" has a sign; "08" is digits only and
    // is kept with its leading zero.
    for (const std::string& id :
         {std::string("7]\nM_1=1"), std::string("abc"), std::string("-3"), std::string("08")})
        ASSERT_TRUE(admin.Execute("INSERT INTO " + database +
                                  ".system_messages (id, Messa) VALUES (" + admin.Quote(id) +
                                  ", 'x')"))
            << admin.lastError();
    auto messages = feed();
    logged.clear();
    messages->FetchVendorMessages(vendor->connection());
    auto got = ids(*messages);
    std::sort(got.begin(), got.end());
    // Sorted as text, "08" comes before "1". The three other ids are dropped.
    EXPECT_EQ(got, (std::vector<std::string>{"08", "1", "2", "3"}));
    std::vector<std::string> lines;
    for (const auto& [text, code, colour] : logged) {
        EXPECT_EQ(code, 237);
        lines.push_back(text);
    }
    std::sort(lines.begin(), lines.end());
    // The newline of the first id is logged as "?".
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Съобщение на доставчика с номер \"-3\" е пропуснато: номерът не е число",
                         "Съобщение на доставчика с номер \"7]?M_1=1\" е пропуснато: номерът не е "
                         "число",
                         "Съобщение на доставчика с номер \"abc\" е пропуснато: номерът не е "
                         "число"}));
    messages->ShowMessages(view, {});
    // M_1 still holds "1", so the id with the newline wrote no key of its own, and "08" is stored
    // as M_08.
    EXPECT_EQ(ReadIniValue(files.message, "SYSTEM", "M_1", ""), "1");
    EXPECT_EQ(ReadIniValue(files.message, "SYSTEM", "M_08", ""), "08");
    // Named once per run, not at every check.
    logged.clear();
    messages->FetchVendorMessages(vendor->connection());
    // The same object remembers which ids it named and does not log them again.
    EXPECT_TRUE(logged.empty());
}

} // namespace
