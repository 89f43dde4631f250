// The update check and the vendor's messages as the program runs them, against the private
// MariaDB of the test run and an FTP server on loopback holding the packages.
#include "Application.h"
#include "ImageButton.h"
#include "IniFile.h"
#include "LocalServer.h"
#include "TempDir.h"
#include "TrayIcon.h"
#include "VendorFixture.h"
#include "ZfAlert.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <filesystem>
#include <fstream>

using namespace velk;
namespace fs = std::filesystem;

namespace {

// Process control that finds no instance, starts nothing and terminates nothing, so the program
// never sees or touches another process.
class NoProcesses : public ProcessControl {
public:
    std::optional<ProcessId> find(const std::string&, ProcessId) override { return {}; }
    bool start(const std::string&) override { return false; }
    bool terminate(ProcessId) override { return false; }
};

// Runs the program against the vendor database and a loopback FTP server only; important message 7
// is in the database before any test starts the program.
struct VendorApp : VendorFixture {
    TempDir base, ftpHome;
    std::unique_ptr<LocalServer> ftp;
    NoProcesses processes;
    const std::string greeting = "Нова версия на склада 👋";

    void SetUp() override {
        VendorFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Inserted before the program starts, so the first check already finds it.
        insert(7, true, greeting);
        fs::create_directories(ftpHome.file("ABC_dir"));
        ftp = std::make_unique<LocalServer>(std::vector<std::string>{
            supportScript("ftp_server.py"), ftpHome.path(), account, password});
        ASSERT_TRUE(ftp->running());
        std::ofstream(base.file("Options.txt"))
            << "[VENDOR]\nHOST=127.0.0.1\nDATABASE=" << database << "\nUSER=" << account
            << "\nPASSWORD=" << password << "\n[SQL]\nV=5.XX\n";
        fs::create_directories(base.file("Apps"));
        // The registry entry has no database or program folder; only the FTP folder and the dates
        // are needed for checks and messages.
        std::ofstream(base.file("Apps/ABC_01122026.aps"))
            << "[UN]\nUN_CODE=ABC\nUN_NAME=Склад\nWEB_ARCHIVE_NAME=ABC\n"
               "WEB_ARCHIVE_PATH=ABC_dir\nLAST_UPDATE=05.03.2026\n";
    }
    // Adds a message row through the admin connection, with the text quoted by admin.Quote. A
    // failed insert ends this helper with a fatal failure; SetUp then returns through its
    // HasFatalFailure check.
    void insert(int id, bool important, const std::string& text) {
        ASSERT_TRUE(admin.Execute(
            "INSERT INTO " + database + ".system_messages (id, important, Messa) VALUES (" +
            std::to_string(id) + ", " + (important ? "1" : "0") + ", " + admin.Quote(text) + ")"))
            << admin.lastError();
    }
    // Redirects the vendor database and FTP ports after start(), then lets the queued startup work
    // run.
    std::unique_ptr<Application> started() {
        auto app = std::make_unique<Application>(AppPaths::inFolder(base.path()), clock,
                                                 SecretBox(base.file("key")), processes);
        app->window().showError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
        app->start();
        app->vendorDatabase().portMap = [this](int) { return server->port; };
        app->vendorDatabase().caFile = server->caFile;
        app->vendorFtp().port = ftp->port();
        QTest::qWait(20);
        return app;
    }
    // The update check of the tray menu, and the work it queued.
    void check(Application& app) {
        // Waits 50 ms so the work the check queued, such as switching pages, finishes before the
        // test looks.
        app.shell().hooks().checkForUpdates();
        QTest::qWait(50);
    }
    // How often a message's text was written into MessageLog.txt.
    int timesLogged(const std::string& id) {
        std::ifstream in(base.file("MessageLog.txt"));
        std::string line;
        int n = 0;
        while (std::getline(in, line))
            n += line.rfind("MSG_" + id + "=", 0) == 0;
        return n;
    }
    std::string text(const std::string& name) {
        // Read whole and as binary, so multibyte text is compared byte for byte.
        std::ifstream in(base.file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool buttonShown(Application& app) {
        // Visibility relative to the main window, so the result does not depend on whether the
        // window itself is shown.
        return app.window().messageButton()->isVisibleTo(&app.window());
    }
};

TEST_F(VendorApp, AnImportantMessageComesUpOnceAndNeverAfterARestart) {
    auto app = started();
    EXPECT_FALSE(buttonShown(*app));
    check(*app);
    // An important message switches to the messages page and brings up the main window without a
    // click.
    EXPECT_EQ(app->window().currentPage(), TfMain::MessagesPage);
    EXPECT_TRUE(app->window().isVisible());
    EXPECT_TRUE(buttonShown(*app));
    EXPECT_EQ(timesLogged("7"), 1);
    EXPECT_NE(text("MessageLog.txt").find("MSG_7=" + greeting), std::string::npos)
        << "Cyrillic and the emoji come through whole";
    // Message.txt records message 7 as seen; after a restart this record keeps the message from
    // showing again.
    EXPECT_EQ(ReadIniValue(base.file("Message.txt"), "SYSTEM", "M_7", ""), "7");

    // Checked again in the same run: not shown again.
    app->window().showPage(TfMain::WelcomePage);
    check(*app);
    EXPECT_EQ(app->window().currentPage(), TfMain::WelcomePage);
    EXPECT_EQ(timesLogged("7"), 1);

    // After a restart neither: Message.txt remembers it.
    app->window().close();
    // Destroys the program; the new one reads the same base folder, including Message.txt.
    app.reset();
    app = started();
    check(*app);
    EXPECT_NE(app->window().currentPage(), TfMain::MessagesPage);
    EXPECT_FALSE(buttonShown(*app));
    EXPECT_EQ(timesLogged("7"), 1);

    // A message that is not important waits behind the button and the blinking tray.
    insert(8, false, "Поддръжка в неделя ✓");
    check(*app);
    EXPECT_NE(app->window().currentPage(), TfMain::MessagesPage);
    EXPECT_TRUE(buttonShown(*app));
    // The tray blink timer runs while an unread message that is not important waits; showMessages
    // both logs the message and stops the timer.
    EXPECT_TRUE(app->shell().tSwitch.isActive());
    EXPECT_EQ(timesLogged("8"), 0);
    app->showMessages();
    EXPECT_EQ(timesLogged("8"), 1);
    EXPECT_FALSE(app->shell().tSwitch.isActive());
    app->window().close();
}

// A pop-up closed silences its application until the next start; the automatic check goes
// on with the other applications.
TEST_F(VendorApp, TheAutomaticCheckMovesOnAfterAPopUpWasClosed) {
    std::ofstream(base.file("Apps/XYZ_01122026.aps"))
        << "[UN]\nUN_CODE=XYZ\nUN_NAME=Каса\nWEB_ARCHIVE_NAME=XYZ\n"
           "WEB_ARCHIVE_PATH=XYZ_dir\nLAST_UPDATE=05.03.2026\n";
    fs::create_directories(ftpHome.file("XYZ_dir"));
    // At the start only ABC has a package; XYZ's folder is empty.
    std::ofstream(ftpHome.file("ABC_dir/ABC07032026.vlu")) << "package";
    auto app = started();
    auto popUp = []() -> TfAlert* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* alert = qobject_cast<TfAlert*>(w); alert && alert->isVisible())
                return alert;
        return nullptr;
    };
    std::vector<std::string> alerted;
    // Calls the check timer's slot directly five times; XYZ's package appears before the third
    // call.
    for (int tick = 0; tick < 5; ++tick) {
        // The package of the second application comes out after both were checked once.
        if (tick == 2)
            std::ofstream(ftpHome.file("XYZ_dir/XYZ07032026.vlu")) << "package";
        app->shell().tCheckTimer();
        QTest::qWait(50);
        // Records the title of each visible pop-up and dismisses it with "По-късно", so a pop-up
        // that came back would appear again in the list.
        if (TfAlert* alert = popUp()) {
            alerted.push_back(alert->titleLabel()->text().toStdString());
            QMetaObject::invokeMethod(alert->laterLabel(), "clicked"); // "По-късно"
            QTest::qWait(20);
        }
    }
    // ABC's closed pop-up stays silent for the rest of the run, while XYZ still gets its own when
    // its package appears.
    EXPECT_EQ(alerted, (std::vector<std::string>{"Склад", "Каса"}));
    app->window().close();
}

} // namespace
