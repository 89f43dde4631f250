// Updates installed without a click on a computer nobody watches: the program as it runs
// offscreen, against the private Firebird server and MariaDB of the test run, an FTP server
// holding the vendor's signed package and an SMTP server, both on loopback. The clock is the
// test's, so the window opens when the test says.
#include "Application.h"
#include "ImageButton.h"
#include "IniFile.h"
#include "InstallDatabases.h"
#include "LocalServer.h"
#include "PackageBuilder.h"
#include "PackageSignature.h"
#include "SmtpSink.h"
#include "TempDir.h"
#include "TestServers.h"
#include "UpdatePage.h"
#include "VendorFixture.h"
#include "ZfAlert.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace velk;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Process control that reports no running instance, launches nothing and terminates nothing: find
// returns an empty optional, and start and terminate return false.
class NoProcesses : public ProcessControl {
public:
    std::optional<ProcessId> find(const std::string&, ProcessId) override { return {}; }
    bool start(const std::string&) override { return false; }
    bool terminate(ProcessId) override { return false; }
};

// Every window shown besides the program's main window.
class ShownWindows : public QObject {
public:
    // Registers itself as an event filter on the whole application in the constructor and removes
    // itself in the destructor, so it records only windows shown while the object is in scope.
    explicit ShownWindows(QWidget* main) : main_(main) { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    std::vector<std::string> shown;

protected:
    // Records the class name of each top-level widget other than the main window when it is shown,
    // and returns false so the show event still reaches the widget.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() == QEvent::Show && widget && widget->isWindow() && widget != main_)
            shown.push_back(widget->metaObject()->className());
        return false;
    }

private:
    QWidget* main_;
};

using installtest::kNewSchema;
using installtest::kOldSchema;

// Builds the whole environment for each test: an old store database with its program folder, a
// registry file pointing at both, a signed package on a loopback FTP server, an SMTP sink, and an
// Options.txt that turns on automatic installation.
struct AutoInstallApp : VendorFixture {
    velk::test::FirebirdServer fb = velk::test::firebirdServer();
    TempDir base, work, ftpHome, packages, mailFolder;
    std::string program = work.file("Store"), data = work.file("data");
    std::string store = data + "/STORE.FDB", registryFile = base.file("Apps/ABC_01032026.aps");
    std::unique_ptr<LocalServer> ftp;
    std::unique_ptr<SmtpSink> smtp;
    NoProcesses processes;
    SigningKeys keys = GenerateSigningKeys();
    Tree oldProgram = {{"Store.exe", "old exe"}, {"readme.txt", "old readme"}};
    Tree newProgram = {{"Store.exe", "new exe"}, {"readme.txt", "new readme"}};

    void SetUp() override {
        if (!fb.available())
            GTEST_SKIP() << velk::test::kNoTestServers;
        if (!installtest::haveIsql())
            GTEST_SKIP() << "isql-fb is not installed";
        VendorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Ten seconds before the 02:00-05:00 window in Options.txt, so the first check finds the
        // window still closed and only schedules the installation.
        clock.set({2026, 12, 14, 1, 59, 50, 0});
        // Both folders are made writable by every user before the databases are created in data.
        for (const std::string& folder : {work.path(), data})
            fs::create_directories(folder), chmod(folder.c_str(), 0777);
        // The store starts on the old schema, and the master gets the new one; the master is
        // packed below as STORE_upd.gdb, so installing the package should bring the store's
        // structure up to the master's.
        installtest::makeDatabase(store, kOldSchema);
        installtest::makeDatabase(packages.file("master.fdb"), kNewSchema);
        fs::create_directories(program);
        for (const auto& [name, content] : oldProgram)
            std::ofstream(program + "/" + name) << content;
        fs::create_directories(base.file("Apps"));
        // LAST_UPDATE 05.03.2026 is earlier than the package's date 07.03.2026, so the package
        // counts as new; DB_PATH is the store as the Firebird server names it.
        std::ofstream(registryFile) << "[UN]\nUN_CODE=ABC\nUN_NAME=Склад\nDB_PATH=" << fb.at(store)
                                    << "\nEXE_DIR=" << program
                                    << "\nWEB_ARCHIVE_NAME=ABC\nWEB_ARCHIVE_PATH=ABC_dir\n"
                                       "LAST_UPDATE=05.03.2026\n";
        // The vendor's package, signed, in the application's folder on the FTP server.
        fs::create_directories(ftpHome.file("ABC_dir"));
        // The package name is WEB_ARCHIVE_NAME followed by the date, inside the WEB_ARCHIVE_PATH
        // folder.
        const std::string package = ftpHome.file("ABC_dir/ABC07032026.vlu");
        // Mode 0100755 marks Store.exe as an executable regular file.
        ASSERT_TRUE(pkgtest::makePackage(
            package, {{"Store.exe", "new exe", 0100755},
                      {"readme.txt", "new readme"},
                      {"STORE_upd.gdb", pkgtest::readFile(packages.file("master.fdb"))}}));
        // The detached signature lies beside the package as .sig; it is made with the secret key,
        // and the matching public key goes into SIGNING_KEY below.
        std::ofstream(package + ".sig")
            << SignPackage(package, keys.secretKey, nullptr).value_or("");
        // The FTP server serves ftpHome to the same account and password the vendor database uses.
        ftp = std::make_unique<LocalServer>(std::vector<std::string>{
            supportScript("ftp_server.py"), ftpHome.path(), account, password});
        ASSERT_TRUE(ftp->running());
        smtp = std::make_unique<SmtpSink>(mailFolder.file("sink"),
                                          SmtpSink::Options{"alerts", "s3cret", false});
        ASSERT_TRUE(smtp->running()) << smtp->error();
        std::ofstream(base.file("Options.txt"))
            << "[VENDOR]\nHOST=127.0.0.1\nDATABASE=" << database << "\nUSER=" << account
            << "\nPASSWORD=" << password << "\nSIGNING_KEY=" << keys.publicKey
            << "\n[SQL]\nV=5.XX\n[DBA]\nUSER=" << fb.user << "\nPASSWORD=" << fb.password
            << "\n[SMTP]\nHOST=127.0.0.1\nUSER=alerts\nPASSWORD=s3cret\n"
               "SENDER=velkora@client.test\nALLOW_PLAIN_LOGIN=1\n"
               "[MAIL]\nADR=desk@client.test\n"
               "[UPDATE]\nAUTO_INSTALL=1\nWINDOW=02:00-05:00\nNOTIFY=ops@client.test\n"
               "WAIT_USERS_MIN=1\n";
    }

    // The database's own description of its structure (isql -x), without the lines that
    // name the file.
    std::string schema(const std::string& path) {
        // Drops every line that contains the path, so two databases with the same structure at
        // different paths give equal text.
        std::string kept, line;
        std::istringstream lines(installtest::schema(fb, path));
        while (std::getline(lines, line))
            if (line.find(path) == std::string::npos)
                kept += line + "\n";
        return kept;
    }
    std::string scalar(const std::string& sql) { return installtest::scalar(fb, store, sql); }

    // The vendor database, FTP and mail ports are redirected after start(); the short wait then
    // lets the work that start() queued run.
    std::unique_ptr<Application> started() {
        auto app = std::make_unique<Application>(AppPaths::inFolder(base.path()), clock,
                                                 SecretBox(base.file("key")), processes);
        // Any error the program would show the user fails the test instead.
        app->window().showError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
        app->start();
        app->vendorDatabase().portMap = [this](int) { return server->port; };
        app->vendorDatabase().caFile = server->caFile;
        app->vendorFtp().port = ftp->port();
        app->mailAlerts().setMailPort(smtp->port());
        app->updateInstall().attachmentPollMs = 20;
        QTest::qWait(20);
        return app;
    }
    // The automatic check of the next application, as the check timer runs it.
    void check(Application& app) {
        // Calls the check hook directly instead of waiting for its timer, then gives queued work
        // 20 ms to run.
        app.shell().hooks().checkForUpdates();
        QTest::qWait(20);
    }
    // The lines of SecureLog.txt with the code, in order.
    std::vector<std::string> logged(int code) {
        std::ifstream in(base.file("SecureLog.txt"));
        std::vector<std::string> out;
        std::string line;
        // The mark must appear within the first 24 characters, so a code that occurs inside a
        // message text does not count. For code 220 the mark is "=220_", and a line
        // "...=220_Актуализацията..." yields "Актуализацията...".
        const std::string mark = "=" + std::to_string(code) + "_";
        while (std::getline(in, line))
            if (size_t at = line.find(mark); at != std::string::npos && at < 24)
                out.push_back(line.substr(at + mark.size()));
        return out;
    }
    std::string lastUpdate() { return ReadIniValue(registryFile, "UN", "LAST_UPDATE", ""); }
    // Leaves out the Backup folder and the unpacked master, so only the program's own files are
    // compared with a Tree.
    Tree programFiles() { return pkgtest::tree(program, {"Backup", "STORE_upd.gdb"}); }
    // The result mails, by subject.
    std::vector<QJsonObject> resultMails() {
        std::vector<QJsonObject> out;
        // The success and the failure subjects both begin with this prefix, so either kind of
        // result mail is kept.
        for (const QJsonObject& m : smtp->messages())
            if (m["subject"].toString().startsWith("Velkora: актуализацията"))
                out.push_back(m);
        return out;
    }
};

TEST_F(AutoInstallApp, AFoundUpdateWaitsForTheWindowAndInstallsItselfWithoutAnyWindow) {
    auto app = started();
    // Off screen the program is not interactive, so the check must not show the pop-up.
    ASSERT_FALSE(app->interactive) << "the test runs on the offscreen platform";
    ShownWindows windows(&app->window());
    check(*app);
    // Exactly one announcement with code 220; since the clock is at 01:59:50, it names 02:00 on
    // the same day.
    ASSERT_EQ(logged(98).size(), 1u);
    ASSERT_EQ(logged(220).size(), 1u);
    EXPECT_EQ(logged(220)[0], "Актуализацията на Склад от дата 07.03.2026 ще бъде инсталирана "
                              "автоматично на 14.12.2026 в 02:00 (време за актуализации "
                              "02:00-05:00)");

    // Before the window: nothing happens.
    app->autoInstall().Tick();
    // A tick before 02:00 starts nothing (no 221) and leaves the registry date alone.
    EXPECT_TRUE(logged(221).empty());
    EXPECT_EQ(lastUpdate(), "05.03.2026");

    // The window opens: the scheduler's tick installs it.
    clock.set({2026, 12, 14, 2, 0, 3, 0});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logged(226).empty(); }, 120000));
    EXPECT_EQ(logged(221).size(), 1u);
    // On failure the count of 204 lines is printed to help find the cause.
    ASSERT_EQ(logged(226).size(), 1u) << logged(204).size();
    EXPECT_EQ(logged(226)[0].rfind("Автоматичната актуализация на Склад от дата 07.03.2026 "
                                   "завърши успешно за ",
                                   0),
              0u)
        << logged(226)[0];
    // LAST_UPDATE becomes the day of installation, not the package's date.
    EXPECT_EQ(lastUpdate(), "14.12.2026");
    // The master came with the package and lies beside the database.
    const std::string masterSchema = schema(data + "/STORE_upd.gdb");
    EXPECT_NE(masterSchema.find("CREATE TABLE ORDERS"), std::string::npos) << masterSchema;
    // After installation the store has the master's structure, and the next two checks show that
    // its rows survived.
    EXPECT_EQ(schema(store), masterSchema);
    EXPECT_EQ(scalar("select count(*) from CUSTOMERS"), "50");
    EXPECT_EQ(scalar("select NAME from CUSTOMERS where ID = 7"), "Клиент 7");
    EXPECT_EQ(programFiles(), newProgram);
    // Zero seconds, which agrees with the "0 мин. 0 сек." duration expected in the mail.
    EXPECT_EQ(ReadIniValue(registryFile, "UN", "LAST_UPDATE_SECONDS", ""), "0");

    const auto mails = resultMails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["subject"].toString().toStdString(),
              "Velkora: актуализацията на Склад е инсталирана");
    // The result goes only to the NOTIFY address, not to the [MAIL] ADR address.
    EXPECT_EQ(mails[0]["to"].toArray().size(), 1);
    EXPECT_EQ(mails[0]["to"].toArray()[0].toString().toStdString(), "ops@client.test");
    const std::string body = mails[0]["body"].toString().toStdString();
    EXPECT_NE(body.find("Актуализацията на Склад от дата 07.03.2026 е инсталирана успешно."),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("Продължителност: 0 мин. 0 сек."), std::string::npos) << body;

    // Installed once: later ticks and checks find nothing more to do.
    app->autoInstall().Tick();
    // A second tick after the installation does not start another one.
    EXPECT_EQ(logged(221).size(), 1u);
    EXPECT_TRUE(windows.shown.empty()) << ::testing::PrintToString(windows.shown);
    app->window().close();
}

TEST_F(AutoInstallApp, AnotherAttachmentIsWaitedForThenTheUpdateWaitsForTheNextDay) {
    auto app = started();
    ShownWindows windows(&app->window());
    const std::string schemaBefore = schema(store);
    // Another program works with the database.
    auto other = std::make_unique<fb::Database>();
    other->databaseName = fb.at(store);
    other->params.userName = fb.user;
    other->params.password = fb.password;
    other->connect();
    // Time runs fast while the installation waits: a second every 20 ms.
    QTimer time;
    // While the installation waits, the test clock gains one second every 20 ms of real time, so
    // the wait runs out quickly.
    QObject::connect(&time, &QTimer::timeout, [&] { clock.advanceMsecs(1000); });
    time.start(20);

    clock.set({2026, 12, 14, 2, 0, 3, 0});
    check(*app);
    app->autoInstall().Tick();
    // The 223 line names the other attachment; the checks below expect the user followed by ",
    // адрес " and the text test_auto_install.
    ASSERT_FALSE(logged(223).empty());
    const std::string who = logged(223)[0];
    EXPECT_NE(who.find(fb.user + ", адрес "), std::string::npos) << who;
    EXPECT_NE(who.find("test_auto_install"), std::string::npos) << who;
    ASSERT_EQ(logged(224).size(), 1u);
    EXPECT_NE(logged(224)[0].find("се отлага за утре. Базата не е променена"), std::string::npos);
    // Postponed means untouched: same structure, same registry date and the old program files.
    EXPECT_EQ(schema(store), schemaBefore);
    EXPECT_EQ(lastUpdate(), "05.03.2026");
    EXPECT_EQ(programFiles(), oldProgram);
    auto mails = resultMails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0]["subject"].toString().toStdString(),
              "Velkora: актуализацията на Склад не е инсталирана");
    const std::string body = mails[0]["body"].toString().toStdString();
    EXPECT_NE(body.find("Причина: Към база"), std::string::npos) << body;
    EXPECT_NE(body.find("Без промяна: Базите данни, програмните файлове и датата на последната "
                        "актуализация са без промяна."),
              std::string::npos)
        << body;

    // Not again in the same window.
    app->autoInstall().Tick();
    // A further tick in the same window does not try again; 221 is still logged once.
    EXPECT_EQ(logged(221).size(), 1u);

    // The next night the other program leaves while it is waited for: the installation goes on.
    clock.set({2026, 12, 15, 2, 0, 3, 0});
    // Counts the 223 lines so far, so the timer below can react only to the report made in this
    // new attempt.
    const size_t toldBefore = logged(223).size();
    QTimer leave;
    // Every 10 ms the timer checks for a new 223 line; once the installer reports the attachment
    // it is waiting for, the other connection is closed.
    QObject::connect(&leave, &QTimer::timeout, [&] {
        if (other && logged(223).size() > toldBefore)
            other.reset();
    });
    leave.start(10);
    // The checks follow Tick directly, so the wait, the installation and its mail all finish
    // inside this call.
    app->autoInstall().Tick();
    EXPECT_EQ(logged(221).size(), 2u);
    // Still one postponement: the second night went through without a new 224.
    EXPECT_EQ(logged(224).size(), 1u);
    EXPECT_EQ(lastUpdate(), "15.12.2026");
    EXPECT_EQ(programFiles(), newProgram);
    EXPECT_EQ(scalar("select count(*) from CUSTOMERS"), "50");
    mails = resultMails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(mails[1]["subject"].toString().toStdString(),
              "Velkora: актуализацията на Склад е инсталирана");
    EXPECT_TRUE(windows.shown.empty()) << ::testing::PrintToString(windows.shown);
    app->window().close();
}

// On a desktop the pop-up says when the update installs itself, and "Сега" installs it at once
// as before; the window then has nothing left to do.
TEST_F(AutoInstallApp, OnADesktopThePopUpSaysWhenAndNowStillInstallsAtOnce) {
    auto app = started();
    // Set after start so that this check shows the pop-up, which the offscreen platform would
    // otherwise suppress.
    app->interactive = true;
    check(*app);
    TfAlert* alert = nullptr;
    // Takes the visible TfAlert among the top-level windows; if there are several, the last one
    // found is used.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = qobject_cast<TfAlert*>(w); a && a->isVisible())
            alert = a;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->textLabel()->text().toStdString(),
              "Актуализация от 07.03.2026\nавтоматично на 14.12 в 02:00");
    EXPECT_EQ(alert->nowLabel()->text().toStdString(), "Сега");
    QMetaObject::invokeMethod(alert->nowLabel(), "clicked");
    QTest::qWait(20);
    ASSERT_EQ(app->window().currentPage(), TfMain::UpdatePage);
    // Runs the update page's install action directly, as its button would, while the clock is
    // still before the window.
    app->updatePage()->onInstall(); // "Актуализиране"
    EXPECT_EQ(lastUpdate(), "14.12.2026");
    EXPECT_EQ(programFiles(), newProgram);

    // Once the window opens, the scheduler finds nothing left: it logs no 221, is not waiting, and
    // sends no result mail.
    clock.set({2026, 12, 14, 2, 0, 3, 0});
    app->autoInstall().Tick();
    EXPECT_TRUE(logged(221).empty());
    EXPECT_FALSE(app->autoInstall().waiting());
    EXPECT_TRUE(resultMails().empty());
    app->window().close();
}

} // namespace
