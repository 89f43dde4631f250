/*
 * The test connects BackupMonitor's mail callback to MailAlerts, so that a monitor report about a
 * missing archive goes to a local SmtpSink that records the messages it receives. The Settings
 * give the sink's host, plain login and the same user and password as the sink's options.
 * MonitorPath points at a folder whose Weekly subfolder holds nothing. After one monitor run, the
 * test expects exactly one message with the alert subject and a body that names that subfolder. It
 * also expects an event-log entry with code 101.
 */
#include "AppPaths.h"
#include "FtpExport.h"
#include "MailAlerts.h"
#include "SmtpSink.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;
namespace fs = std::filesystem;

// The monitor's report reaches a real SMTP server through the alert mail path.
TEST(MonitorMail, MissingArchiveAlertArrivesByMail) {
    TempDir base, watched;
    fs::create_directories(watched.file("Weekly"));
    SmtpSink sink(base.file("sink"), SmtpSink::Options{"alerts", "pw", false});
    ASSERT_TRUE(sink.running()) << sink.error();

    SystemClock clock;
    AppPaths paths = AppPaths::inFolder(base.path());
    Settings settings(paths.options, paths.tasks, SecretBox(base.file("key")));
    EventLog log(paths.secureLog, clock);
    settings.load();
    settings.store(Setting::SmtpHost, "127.0.0.1");
    settings.store(Setting::SmtpAllowPlainLogin, "1");
    settings.store(Setting::SmtpUser, "alerts");
    settings.store(Setting::SmtpPassword, "pw");
    settings.store(Setting::SmtpSender, "velkora@ostrel.test");
    settings.setText(Setting::MailAddress, "ops@client.test");
    settings.setText(Setting::MonitorPath, watched.path());

    SmtpClient mailer;
    MailAlertOptions options;
    // The port comes from the sink rather than from Settings, so that mail goes to whatever port
    // the sink is listening on.
    options.mailPort = sink.port();
    MailAlerts alerts(settings, log, clock, mailer, paths.mailLog, options);
    BackupMonitor monitor(
        settings, clock,
        {[&](const std::string& t, int32_t c, Colour colour) { log.LogEvent(t, c, colour); },
         [&](const std::string& s, const std::string& b, const std::string& section) {
             alerts.SendMail(s, b, section);
         },
         {}});
    monitor.RunBackupMonitor();

    auto messages = sink.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["subject"].toString().toStdString(), "ALERT - Archive Not Found");
    EXPECT_NE(messages[0]["body"].toString().toStdString().find(watched.file("Weekly")),
              std::string::npos);
    bool sentLogged = false;
    for (const auto& p : log.view().paragraphs())
        sentLogged = sentLogged || p.text.find("]/[101] ") != std::string::npos;
    EXPECT_TRUE(sentLogged);
}
