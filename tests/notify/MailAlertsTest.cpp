/*
 * Tests MailAlerts against a real local SMTP sink process. The fixture builds the paths, settings,
 * secure event log and fake clock inside a temporary folder. It points the SMTP settings at the
 * sink and hands MailAlerts a drive-list callback that the tests control. Each test raises alerts
 * and then reads back three things: what the sink received, what MailLog.txt recorded under a
 * section and a day key, and what the event log gained. Daily limits are exercised by moving the
 * fake clock. Failures are arranged by changing one setting after a fresh SetUp.
 */
#include "MailAlerts.h"
#include "AppPaths.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "SmtpSink.h"
#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

using namespace velk;

namespace {

// Returns the sink's JSON field as std::string; a field that is absent or not a string yields an
// empty string.
std::string qs(const QJsonValue& v) {
    return v.toString().toStdString();
}

// The buffer starts zeroed and gethostname is given one byte less than its size, so the result
// stays NUL-terminated even if the name is cut short.
std::string hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// Appends CR LF after every line, including the last, so {"a", "b"} gives "a\r\nb\r\n", matching
// how alert bodies end.
std::string lines(const std::vector<std::string>& ls) {
    std::string out;
    for (const auto& l : ls)
        out += l + "\r\n";
    return out;
}

// Binary gibibyte used for drive sizes, while the alert threshold is decimal: 2 * kGiB =
// 2147483648 is below the default 3000000000.
constexpr uint64_t kGiB = 1024ull * 1024 * 1024;

class MailAlertsTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so dir_ and clock_ exist before paths_,
    // settings_ and log_ use them; reordering the fields below would break this.
    MailAlertsTest()
        : paths_(AppPaths::inFolder(dir_.path())),
          settings_(paths_.options, paths_.tasks, SecretBox(dir_.file("secret.key"))),
          log_(paths_.secureLog, clock_) {}

    // Runs before each test, and again for each row of FailedSendsLog102AndRecordNothing. Each
    // call replaces the sink process and the MailAlerts object and re-stores the settings listed
    // here.
    void SetUp() override {
        sink_ = std::make_unique<SmtpSink>(dir_.file("sink"),
                                           SmtpSink::Options{"alerts", "s3cret", false});
        // A sink that did not start stops the setup with the sink's own reason.
        ASSERT_TRUE(sink_->running()) << sink_->error();
        settings_.store(Setting::SmtpHost, "127.0.0.1");
        // The test server has no TLS: the closed-network switch lets the login through.
        settings_.store(Setting::SmtpAllowPlainLogin, "1");
        settings_.store(Setting::SmtpUser, "alerts");
        settings_.store(Setting::SmtpPassword, "s3cret");
        settings_.store(Setting::SmtpSender, "velkora@ostrel.test");
        settings_.store(Setting::ComputerOwner, "Иван Петров");
        settings_.store(Setting::ComputerOrganization, "Ostrel");
        // One entry carries a display name; only its bare address should reach RCPT TO.
        settings_.setText(Setting::MailAddress, "ops@client.test, Backup Desk <desk@client.test>");
        // All three alert kinds start switched on, so each test turns off only what it checks.
        for (auto s : {Setting::MailDisk, Setting::MailZip, Setting::MailAct})
            settings_.setSwitch(s, true);
        makeAlerts(sink_->port());
    }

    // The drives callback captures this and returns drives_ when it is called, so a test may
    // change drives_ after construction and the next CheckDiskSpace sees the new list.
    void makeAlerts(int port) {
        MailAlertOptions options;
        options.mailPort = port;
        options.drives = [this] { return drives_; };
        alerts_ =
            std::make_unique<MailAlerts>(settings_, log_, clock_, mailer_, paths_.mailLog, options);
    }

    // Host, owner and organization joined by slashes; with both settings empty it becomes
    // "host//".
    std::string identity() const { return hostName() + "/Иван Петров/Ostrel"; }

    // The nine opening lines of every alert body: name line, a single-space line, then the
    // Bulgarian date, title and computer, another single-space line, then the English ones. The
    // date is the fake clock's starting time.
    std::vector<std::string> header(const std::string& x, const std::string& y) const {
        return {"Velkora",
                " ",
                "Дата/час: 13.12.2026 22:15:50",
                x,
                "Компютър: " + identity(),
                " ",
                "Date/Time: 13.12.2026 22:15:50",
                y,
                "Computer: " + identity()};
    }

    // Codes of the events logged so far, in order.
    std::vector<std::string> loggedLines() const {
        // Empty paragraphs are skipped, so each logged event counts once.
        std::vector<std::string> out;
        for (const auto& p : log_.view().paragraphs())
            if (!p.text.empty())
                out.push_back(p.text);
        return out;
    }

    // Reads a key from MailLog.txt; the "(none)" default tells a missing record apart from any
    // written value. Keys are day dates, as in 13122026.
    std::string mailLog(const std::string& section, const std::string& key) const {
        return ReadIniValue(paths_.mailLog, section, key, "(none)");
    }

    // Destroyed last, since members are destroyed in reverse order, so the temporary folder
    // outlives the sink and the alerts that write into it.
    TempDir dir_;
    FakeClock clock_; // 13.12.2026 22:15:50
    AppPaths paths_;
    Settings settings_;
    EventLog log_;
    SmtpClient mailer_;
    // Drive list returned by the callback given to MailAlerts.
    std::vector<DriveSpace> drives_;
    std::unique_ptr<SmtpSink> sink_;
    std::unique_ptr<MailAlerts> alerts_;
};

} // namespace

// The sink keeps every message, so after row i there must be i + 1 of them and row i's mail is
// received[i]. The body is the header, 28 dashes, a single-space line and the row's detail. Each
// send records True under the row's section and the day key, and it logs code 101.
TEST_F(MailAlertsTest, EventAlertsCarryTheirSubjectEveryBodyLineAndTheirRecord) {
    struct Row {
        const char* name;
        std::function<void(MailAlerts&)> raise;
        std::string subject, x, y, detail, section;
    };
    const std::vector<Row> rows = {
        {"failed archive", [](MailAlerts& a) { a.MailArchiveFailure("/srv/архив/Склад 2026.fdb"); },
         "ALERT - Archive Faliure", "Неуспешен архив", "Archive Faliure",
         "/srv/архив/Склад 2026.fdb", "SENT_ZIP"},
        // The reason follows the path on a line of its own.
        {"failed archive with its reason",
         [](MailAlerts& a) {
             // The reason goes on its own line after the path, behind a bilingual label.
             a.MailArchiveFailure("/srv/db/stock.fdb", "няма място на диска [No space left]");
         },
         "ALERT - Archive Faliure", "Неуспешен архив", "Archive Faliure",
         "/srv/db/stock.fdb\r\nПричина / Reason: няма място на диска [No space left]", "SENT_ZIP"},
        {"update found", [](MailAlerts& a) { a.MailUpdateFound("Склад/12.12.2026"); },
         "ALERT - Update Found", "Открита актуализация", "Update Found", "Склад/12.12.2026",
         "SENT_UPD"},
        {"update stopped",
         [](MailAlerts& a) {
             a.MailUpdateStopped("Склад//srv/STORE.FDB: колона CUSTOMERS.NAME би била изтрита с "
                                 "50 стойности");
         },
         "ALERT - Update Stopped", "Спряна актуализация: данните биха били загубени",
         "Update Stopped: Data Would Be Lost",
         "Склад//srv/STORE.FDB: колона CUSTOMERS.NAME би била изтрита с 50 стойности",
         "SENT_UPD_STOP"},
        // Without the vendor's key the reader learns that the package cannot be installed yet.
        {"update found, no signing key",
         [](MailAlerts& a) { a.MailUpdateFound("Склад/13.12.2026", true); }, "ALERT - Update Found",
         "Открита актуализация", "Update Found",
         "Склад/13.12.2026\r\n \r\nПакетът не може да бъде инсталиран, докато не бъде зададен "
         "ключ на доставчика (VENDOR/SIGNING_KEY).\r\nThe package cannot be installed until the "
         "vendor's key is set (VENDOR/SIGNING_KEY).",
         "SENT_UPD"},
    };
    // Rows run in order against one sink and one log, so the counts and indexes below depend on
    // the order of the rows.
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        rows[i].raise(*alerts_);
        auto received = sink_->messages();
        // Stops the loop with the client's error when the mail did not arrive.
        ASSERT_EQ(received.size(), i + 1) << alerts_->lastError();
        const auto& r = received[i];
        EXPECT_EQ(qs(r["subject"]), rows[i].subject);
        EXPECT_EQ(qs(r["from_name"]), "Velkora");
        EXPECT_EQ(qs(r["from_addr"]), "velkora@ostrel.test");
        EXPECT_EQ(qs(r["mail_from"]), "velkora@ostrel.test");
        EXPECT_EQ(r["rcpt_tos"].toArray(), (QJsonArray{"ops@client.test", "desk@client.test"}));
        EXPECT_EQ(qs(r["login"]), "alerts");
        auto expected = header(rows[i].x, rows[i].y);
        expected.insert(expected.end(), {std::string(28, '-'), " ", rows[i].detail});
        EXPECT_EQ(qs(r["body"]), lines(expected));
        EXPECT_EQ(mailLog(rows[i].section, "13122026"), "True");
        EXPECT_EQ(loggedLines().back(), "[13.12.2026 22:15:50]/[101] Успешно изпращане на e-mail");
        // Each event takes two paragraphs in the log, so row i's line is at 2 * i; successes are
        // black.
        EXPECT_EQ(log_.view().paragraphs()[2 * i].colour, colours::Black);
    }
}

// Each row calls SetUp for a fresh sink, then breaks one thing. SendMail must return false and set
// lastError. It must add exactly two paragraphs, the first red, beginning with the code 102 line
// and the row's reason and holding the technical words inside the brackets. No MailLog record is
// written and the sink receives nothing.
TEST_F(MailAlertsTest, FailedSendsLog102AndRecordNothing) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        // The line's reason, and what its brackets hold of the server's or the client's words.
        const char* reason;
        const char* technical;
    };
    const std::vector<Row> rows = {
        {"refused login", [&] { settings_.store(Setting::SmtpPassword, "wrong"); },
         "пощенският сървър отказа потребителя или паролата",
         "(server: 535 5.7.8 Authentication credentials invalid)"},
        {"server without TLS, login in clear not allowed",
         [&] { settings_.store(Setting::SmtpAllowPlainLogin, "0"); },
         "пощенският сървър не предлага криптиране (STARTTLS), паролата не е изпратена",
         "the server offers no STARTTLS"},
        {"server without TLS, SMTP/TLS=require over ALLOW_PLAIN_LOGIN=1",
         [&] { settings_.store(Setting::SmtpTls, "require"); },
         "пощенският сървър не предлага криптиране (STARTTLS), паролата не е изпратена",
         "the server offers no STARTTLS"},
        {"nobody listening", [&] { makeAlerts(unusedLoopbackPort()); },
         "пощенският сървър не приема връзка (не работи или портът е грешен)",
         "Connection refused"},
        {"no mail server", [&] { settings_.store(Setting::SmtpHost, ""); },
         "не е зададен пощенски сървър (SMTP/HOST в Options.txt)", "no mail server"},
        {"empty address list", [&] { settings_.setText(Setting::MailAddress, ""); },
         "не е зададен адрес на получател (\"Адрес:\")", "no recipients"},
        {"address list None", [&] { settings_.setText(Setting::MailAddress, "None"); },
         "не е зададен адрес на получател (\"Адрес:\")", "no recipients"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new sink per row, so the empty-messages check below covers this row alone.
        SetUp();
        row.arrange();
        size_t before = log_.view().paragraphs().size();
        EXPECT_FALSE(alerts_->SendMail("ALERT - Test", "x\r\n", "SENT_TEST"));
        EXPECT_FALSE(alerts_->lastError().empty());
        ASSERT_EQ(log_.view().paragraphs().size(), before + 2);
        const std::string& line = log_.view().paragraphs()[before].text;
        const std::string start = "[13.12.2026 22:15:50]/[102] Неуспешно изпращане на e-mail – " +
                                  std::string(row.reason) + " [";
        // rfind at position 0 is a starts-with test on the logged line.
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
        // The technical words are searched only after the prefix, so they must sit inside the
        // bracket part.
        EXPECT_NE(line.find(row.technical, start.size()), std::string::npos) << line;
        EXPECT_EQ(log_.view().paragraphs()[before].colour, colours::Red);
        EXPECT_EQ(mailLog("SENT_TEST", "13122026"), "(none)");
        EXPECT_TRUE(sink_->messages().empty());
    }
}

// Whole numbers are read as decimal gigabytes. Zero, empty text, non-numbers, a unit suffix and a
// fraction all fall back to 3000000000. Surrounding spaces are ignored, a negative value is kept,
// and a value too large saturates at INT64_MAX.
TEST(MailAlertThreshold, DiskSpaceEditInDecimalGigabytes) {
    struct Row {
        const char* text;
        int64_t bytes;
    };
    const Row rows[] = {
        {"0", 3000000000},   {"", 3000000000},
        {"abc", 3000000000}, {"12GB", 3000000000},
        {"5", 5000000000},   {" 10 ", 10000000000},
        {"-2", -2000000000}, {"99999999999999", INT64_MAX},
        {"2.5", 3000000000}, // whole numbers only
    };
    for (const auto& row : rows)
        EXPECT_EQ(MailAlerts::diskSpaceThreshold(row.text), row.bytes) << "'" << row.text << "'";
}

// With the threshold at 3000000000, "/" (50 GiB) is above it. /srv/data (2147483648) is below and
// /mnt/Archive (2999999999) is one byte below. /home at exactly 3000000000 is not listed, so the
// comparison is strictly less than.
TEST_F(MailAlertsTest, LowDiskAlertListsEveryDriveBelowTheThreshold) {
    drives_ = {{"/", 50 * kGiB},
               {"/srv/data", 2 * kGiB},
               {"/mnt/Archive", 2999999999},
               {"/home", 3000000000}};
    settings_.setText(Setting::DiskSpace, "0"); // 3 000 000 000 bytes
    alerts_->CheckDiskSpace();
    auto received = sink_->messages();
    ASSERT_EQ(received.size(), 1u) << alerts_->lastError();
    EXPECT_EQ(qs(received[0]["subject"]), "ALERT - Low Disk Space");
    auto expected = header("Намалено дисково пространство", "Low Disk Space");
    expected.push_back(std::string(28, '-'));
    // Figures use base 1024 and a decimal comma, for example 2999999999 / 1024 = 2929687.4990
    // shown as 2929687,50, and / 1048576 = 2861.0229 shown as 2861,02. Blocks follow the order of
    // drives_.
    const std::vector<std::pair<std::string, std::vector<std::string>>> blocks = {
        {"/srv/data",
         {"2147483648 байта (2097152,00 КБ, 2048,00 МБ, 2,00 ГБ)",
          "2147483648 bytes (2097152,00 KB, 2048,00 MB, 2,00 GB)"}},
        {"/mnt/Archive",
         {"2999999999 байта (2929687,50 КБ, 2861,02 МБ, 2,79 ГБ)",
          "2999999999 bytes (2929687,50 KB, 2861,02 MB, 2,79 GB)"}},
    };
    // Each low drive adds eight lines: two in Bulgarian, a single-space line, two in English, a
    // single-space line, 27 asterisks and a single-space line.
    for (const auto& [root, figures] : blocks)
        expected.insert(expected.end(), {"Устройство: " + root, "Свободно място: " + figures[0],
                                         " ", "Drive: " + root, "Free Space: " + figures[1], " ",
                                         std::string(27, '*'), " "});
    EXPECT_EQ(qs(received[0]["body"]), lines(expected));
    // Low-disk alerts are recorded under the SENT section.
    EXPECT_EQ(mailLog("SENT", "13122026"), "True");
}

// DiskSpace is never set here, so the default 3000000000 applies: 1 GiB is low and 4 GiB is not.
// The day key changes at midnight, so 00:00:05 on the next day already allows a new mail.
TEST_F(MailAlertsTest, LowDiskAlertGoesOutOncePerDayAndOnlyWhenSomethingIsLow) {
    drives_ = {{"/", 1 * kGiB}};
    alerts_->CheckDiskSpace();
    alerts_->CheckDiskSpace();
    EXPECT_EQ(sink_->messages().size(), 1u) << "second tick of the same day";
    clock_.set({2026, 12, 14, 0, 0, 5});
    alerts_->CheckDiskSpace();
    EXPECT_EQ(sink_->messages().size(), 2u) << "next day";
    EXPECT_EQ(mailLog("SENT", "13122026"), "True");
    EXPECT_EQ(mailLog("SENT", "14122026"), "True");

    clock_.set({2026, 12, 15, 9, 0, 0});
    drives_ = {{"/", 4 * kGiB}};
    alerts_->CheckDiskSpace();
    EXPECT_EQ(sink_->messages().size(), 2u) << "no drive below the threshold";
    EXPECT_EQ(mailLog("SENT", "15122026"), "(none)");

    drives_ = {{"/", 1 * kGiB}};
    settings_.setSwitch(Setting::MailDisk, false);
    alerts_->CheckDiskSpace();
    EXPECT_EQ(sink_->messages().size(), 2u) << "switch off";

    // A failed send is tried again at the next tick.
    settings_.setSwitch(Setting::MailDisk, true);
    // "None" counts as no recipient, so this send fails and leaves no SENT record for the day.
    settings_.setText(Setting::MailAddress, "None");
    alerts_->CheckDiskSpace();
    EXPECT_EQ(mailLog("SENT", "15122026"), "(none)");
    settings_.setText(Setting::MailAddress, "ops@client.test");
    alerts_->CheckDiskSpace();
    EXPECT_EQ(sink_->messages().size(), 3u);
    EXPECT_EQ(mailLog("SENT", "15122026"), "True");
}

// The low-disk alert matters most when the disk is full, and then neither MailLog.txt nor
// SecureLog.txt may take another line (the caller hears of that): the limits still hold for the
// rest of the run.
TEST_F(MailAlertsTest, AlertLimitsHoldWhenTheRecordsCannotBeWritten) {
    // Directories at the two record paths make every write to MailLog.txt and SecureLog.txt fail.
    std::filesystem::create_directory(paths_.mailLog);
    std::filesystem::create_directory(paths_.secureLog);
    drives_ = {{"/", 1 * kGiB}};
    // IniError from the two event alerts is swallowed. CheckDiskSpace is called outside the try,
    // so the test fails if it throws.
    auto raiseAll = [this] {
        alerts_->CheckDiskSpace();
        for (auto raise : {std::function<void()>([this] { alerts_->MailArchiveFailure("/a"); }),
                           std::function<void()>([this] { alerts_->MailUpdateFound("Склад/1"); })})
            try {
                raise();
            } catch (const IniError&) {
            }
    };
    // Three ticks still give three mails, one per kind, so the limits hold without the records.
    for (int tick = 0; tick < 3; ++tick)
        raiseAll();
    EXPECT_EQ(sink_->messages().size(), 3u);
    clock_.set({2026, 12, 14, 0, 0, 5});
    raiseAll();
    // Update Found is not sent again because its limit is per update, not per day.
    EXPECT_EQ(sink_->messages().size(), 5u) << "low disk and failed archive again on the next day";
}

// The path holds '=' and must still get its own once-per-day limit.
TEST_F(MailAlertsTest, FailedArchiveMailsOncePerPathPerDay) {
    const std::string path = "/srv/db/sales=2026.fdb";
    alerts_->MailArchiveFailure(path); // every scheduler tick of the task's minute asks again
    alerts_->MailArchiveFailure(path);
    alerts_->MailArchiveFailure(path);
    EXPECT_EQ(sink_->messages().size(), 1u);
    alerts_->MailArchiveFailure("/srv/db/stock.fdb");
    EXPECT_EQ(sink_->messages().size(), 2u) << "another path";
    clock_.set({2026, 12, 14, 22, 15, 50});
    alerts_->MailArchiveFailure(path);
    alerts_->MailArchiveFailure(path);
    EXPECT_EQ(sink_->messages().size(), 3u) << "the same path on the next day";
    auto last = sink_->messages().back();
    // The path appears on a line of its own in the body.
    EXPECT_NE(qs(last["body"]).find("\r\n" + path + "\r\n"), std::string::npos);

    settings_.setSwitch(Setting::MailZip, false);
    alerts_->MailArchiveFailure("/srv/db/other.fdb");
    EXPECT_EQ(sink_->messages().size(), 3u) << "switch off";

    // A failed send does not use up the day's alert.
    settings_.setSwitch(Setting::MailZip, true);
    settings_.setText(Setting::MailAddress, "None");
    alerts_->MailArchiveFailure("/srv/db/other.fdb");
    settings_.setText(Setting::MailAddress, "ops@client.test");
    // The earlier failure left no record, so this send goes out.
    alerts_->MailArchiveFailure("/srv/db/other.fdb");
    EXPECT_EQ(sink_->messages().size(), 4u);
}

// The limit is keyed by the application/date text, not by the day: the same text on a later day
// sends nothing, while a new date or application sends.
TEST_F(MailAlertsTest, UpdateFoundMailsOncePerApplicationAndUpdateDate) {
    alerts_->MailUpdateFound("Склад/12.12.2026");
    alerts_->MailUpdateFound("Склад/12.12.2026");
    clock_.set({2026, 12, 20, 8, 0, 0});
    alerts_->MailUpdateFound("Склад/12.12.2026");
    EXPECT_EQ(sink_->messages().size(), 1u) << "the same update on a later day";
    alerts_->MailUpdateFound("Склад/19.12.2026");
    alerts_->MailUpdateFound("Заплати/12.12.2026");
    EXPECT_EQ(sink_->messages().size(), 3u);

    settings_.setSwitch(Setting::MailAct, false);
    alerts_->MailUpdateFound("Склад/20.12.2026");
    EXPECT_EQ(sink_->messages().size(), 3u) << "switch off";
    // Three sent mails give three logged lines; the switched-off call adds none.
    EXPECT_EQ(loggedLines().size(), 3u) << "a switched-off alert logs nothing";
}

TEST_F(MailAlertsTest, ComputerIdentityIsHostOwnerAndOrganization) {
    EXPECT_EQ(alerts_->ComputerIdentity(), identity());
    settings_.store(Setting::ComputerOwner, "");
    settings_.store(Setting::ComputerOrganization, "");
    // Empty owner and organization still keep both slashes.
    EXPECT_EQ(alerts_->ComputerIdentity(), hostName() + "//");
}

// Uses the machine's own fixed drives, skipping the test where there are none.
TEST_F(MailAlertsTest, LowDiskAlertOverTheRealDrivesOfThisMachine) {
    auto real = listFixedDrives();
    if (real.empty())
        GTEST_SKIP() << "this machine mounts no fixed local drive (only pseudo, network or "
                        "overlay file systems), so there is nothing to report";
    MailAlertOptions options;
    options.mailPort = sink_->port();
    // Built without a drives callback, so MailAlerts lists the real drives itself.
    alerts_ =
        std::make_unique<MailAlerts>(settings_, log_, clock_, mailer_, paths_.mailLog, options);
    // Above any free space: every fixed drive is reported.
    settings_.setText(Setting::DiskSpace, "9000000000");
    alerts_->CheckDiskSpace();
    auto received = sink_->messages();
    ASSERT_EQ(received.size(), 1u) << alerts_->lastError();
    std::string body = qs(received[0]["body"]);
    for (const auto& drive : real) {
        EXPECT_TRUE(std::filesystem::is_directory(drive.root)) << drive.root;
        EXPECT_NE(body.find("\r\nDrive: " + drive.root + "\r\n"), std::string::npos) << drive.root;
    }
    for (const char* pseudo : {"Drive: /proc", "Drive: /sys", "Drive: /dev"})
        EXPECT_EQ(body.find(pseudo), std::string::npos) << pseudo;
    size_t count = 0;
    for (size_t pos = 0; (pos = body.find("\r\n", pos)) != std::string::npos; pos += 2)
        ++count;
    // Counts CR LF pairs: 9 header lines plus the dashes make 10, and each reported drive adds 8.
    EXPECT_EQ(count, 10 + 8 * real.size());
}
