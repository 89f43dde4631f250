#include "Application.h"
#include "ApplicationsPage.h"
#include "BackupPage.h"
#include "FakeClock.h"
#include "ImageButton.h"
#include "IniFile.h"
#include "SmallDisk.h"
#include "SmtpSink.h"
#include "TempDir.h"
#include "TrayIcon.h"
#include "UpdatePage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

using namespace velk;
namespace fs = std::filesystem;

namespace {

// Processes as the heartbeat sees them: no watchdog runs, and starting one is only counted.
class CountingProcesses : public ProcessControl {
public:
    std::optional<ProcessId> find(const std::string&, ProcessId) override { return {}; }
    bool start(const std::string& path) override {
        started.push_back(path);
        return false;
    }
    bool terminate(ProcessId) override { return false; }
    std::vector<std::string> started;
};

TEST(Application, StartsRunsItsTimersAndClosesCleanly) {
    TempDir dir;
    FakeClock clock{{2026, 12, 15, 10, 0, 0}};
    CountingProcesses processes;
    WriteIniValue(dir.file("Tasks.ini"), "SYSTEM", "Count", "1");
    WriteIniValue(dir.file("Tasks.ini"), "Task0", "Name", "Нощен архив");
    bool guardSeen = false;
    QString ftpLabel;
    {
        auto app = std::make_unique<Application>(AppPaths::inFolder(dir.path()), clock,
                                                 SecretBox(dir.file("key")), processes);
        app->window().showError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
        app->start();
        // Showing the window loaded the settings and the task list into the backup page.
        EXPECT_EQ(app->backupPage()->lbTasks()->count(), 1);
        EXPECT_TRUE(fs::exists(dir.file("Options.txt")));

        // Let the event loop run the heartbeat's ticks, then close as the exit item does:
        // closing ends the loop.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            guardSeen = guardSeen || fs::exists(dir.file("Guard.txt"));
            ftpLabel = app->window().ftpStatusLabel()->text();
            if (guardSeen)
                app->window().close();
        });
        watch.start(20);
        QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
        EXPECT_EQ(QCoreApplication::exec(), 0);

        EXPECT_FALSE(fs::exists(dir.file("Guard.txt")));
        for (QTimer* t : {&app->shell().Timer1, &app->shell().Timer, &app->shell().tCheck})
            EXPECT_FALSE(t->isActive());
        app.reset(); // the window and its pages go before the services they refer to
    }
    EXPECT_TRUE(guardSeen);
    EXPECT_EQ(ftpLabel, "FTP Connected: No");
    ASSERT_FALSE(processes.started.empty());
    EXPECT_EQ(fs::path(processes.started.front()).filename(), GuardianExecutableName());
}

} // namespace

namespace {

// The program started in dir with its timers of the update manager only; failures it
// reports end the test.
std::unique_ptr<Application> startedApplication(const TempDir& dir, const Clock& clock,
                                                ProcessControl& processes) {
    auto app = std::make_unique<Application>(AppPaths::inFolder(dir.path()), clock,
                                             SecretBox(dir.file("key")), processes);
    app->window().showError = [](const QString& text) { ADD_FAILURE() << text.toStdString(); };
    app->start();
    for (QTimer* t : {&app->shell().tStart, &app->shell().Timer1, &app->shell().Timer})
        t->stop();
    return app;
}

// The update manager inside the program: the registry page at start, the deferred reload
// after a removal, the update page holding the timers, the message button.
TEST(Application, UpdatePagesAreWiredToTheRegistryAndTheTimers) {
    TempDir dir;
    FakeClock clock{{2026, 12, 15, 10, 0, 0}};
    CountingProcesses processes;
    fs::create_directories(dir.file("Apps"));
    for (const char* code : {"ABC", "XYZ"})
        WriteIniValue(dir.file(std::string("Apps/") + code + "_01122026.aps"), "UN", "UN_CODE",
                      code);
    WriteIniValue(dir.file("Apps/ABC_01122026.aps"), "UN", "UN_NAME", "Склад");
    auto app = startedApplication(dir, clock, processes);
    ASSERT_EQ(app->applicationsPage()->panels().size(), 2);
    EXPECT_EQ(app->shell().hooks().registeredApplicationCount(), 2);

    // The update page: no vendor server is set up, so the search ends with code 3.
    app->openUpdatePage(0);
    EXPECT_EQ(app->window().currentPage(), TfMain::UpdatePage);
    EXPECT_FALSE(app->shell().tCheck.isActive());
    EXPECT_EQ(app->updatePage()->titleLabel()->text(), "Актуализция на Склад");
    EXPECT_FALSE(app->updatePage()->installImage()->isVisibleTo(app->updatePage()));
    auto logged = [&](const std::string& text) {
        return app->shell().log().view().plainText().find(text) != std::string::npos;
    };
    EXPECT_TRUE(logged("[97] Актуализция на Склад"));
    // Nothing to connect to is said in grey, not as a failure of the Internet.
    EXPECT_TRUE(logged("[3] Сървърът на доставчика не е настроен (VENDOR/HOST в Options.txt)"));
    EXPECT_FALSE(logged("връзка с Интернет"));
    // No server was tried, so the vendor FTP account does not move on to the next one.
    EXPECT_EQ(ReadIniValue(dir.file("Options.txt"), "FTP", "USER", "0"), "0");

    // Leaving the page lets the check timer run again and reloads the registry once.
    fs::remove(dir.file("Apps/XYZ_01122026.aps"));
    app->window().showPage(TfMain::ApplicationsPage);
    EXPECT_TRUE(app->shell().tCheck.isActive());
    EXPECT_TRUE(app->shell().tDel.isActive());
    for (int i = 0; i < 50 && app->shell().tDel.isActive(); ++i)
        QTest::qWait(10);
    QTest::qWait(20);
    EXPECT_EQ(app->applicationsPage()->panels().size(), 1);

    // The message button: nothing new is code 25, and the message page shows.
    app->showMessages();
    EXPECT_EQ(app->window().currentPage(), TfMain::MessagesPage);
    EXPECT_TRUE(logged("Няма нови съобщения"));
    app->window().close();
    app.reset();
}

} // namespace

namespace {

// The install image runs the installation; whatever its outcome, the window comes back as
// before: check timer on, buttons enabled, manual update mode off, the ignore-date box
// unticked, the applications page shown.
TEST(Application, TheInstallImageInstallsAndRestoresTheWindow) {
    TempDir dir;
    FakeClock clock{{2026, 12, 15, 10, 0, 0}};
    CountingProcesses processes;
    fs::create_directories(dir.file("Apps"));
    WriteIniValue(dir.file("Apps/ABC_01122026.aps"), "UN", "UN_CODE", "ABC");
    WriteIniValue(dir.file("Apps/ABC_01122026.aps"), "UN", "UN_NAME", "Склад");
    WriteIniValue(dir.file("Apps/ABC_01122026.aps"), "UN", "LAST_UPDATE", "05.03.2026");
    auto app = startedApplication(dir, clock, processes);
    std::vector<std::string> questions;
    app->confirmUnsignedPackage = [&](const std::string& question) {
        questions.push_back(question);
        return false;
    };
    app->openUpdatePage(0);

    // Manual update mode: an unsigned package chosen by hand, refused at the question.
    const std::string package = dir.file("ABC08032026.vlu");
    std::ofstream(package) << "not even a zip";
    app->window().setManualUpdateMode(true);
    app->window().ignoreDateBox()->setChecked(true);
    app->updatePage()->setPackageFileVisible(true);
    app->updatePage()->setPackageFile(QString::fromStdString(package));
    ASSERT_EQ(app->window().currentPage(), TfMain::UpdatePage);
    ASSERT_FALSE(app->shell().tCheck.isActive());
    app->updatePage()->onInstall();

    EXPECT_EQ(questions.size(), 1u);
    const std::string log = app->shell().log().view().plainText();
    // No key is set here: the line says so, not that the signature is invalid.
    EXPECT_NE(log.find("[231] Файлът за актуализация на Склад не може да бъде проверен и "
                       "инсталиран: не е зададен ключ на доставчика"),
              std::string::npos)
        << log;
    EXPECT_FALSE(app->window().manualUpdateMode());
    EXPECT_FALSE(app->window().ignoreUpdateDate());
    EXPECT_EQ(app->window().currentPage(), TfMain::ApplicationsPage);
    EXPECT_FALSE(app->updatePage()->packageEdit()->isVisibleTo(app->updatePage()));
    EXPECT_TRUE(app->shell().tCheck.isActive());
    EXPECT_TRUE(app->updatePage()->installImage()->isEnabled());
    EXPECT_TRUE(app->window().toolCheck()->isEnabled());
    EXPECT_EQ(ReadIniValue(dir.file("Apps/ABC_01122026.aps"), "UN", "LAST_UPDATE", ""),
              "05.03.2026");
    app->window().close();
    app.reset();
}

struct RunningApplication : ::testing::Test {
    TempDir dir;
    FakeClock clock{{2026, 12, 15, 10, 0, 0}};
    CountingProcesses processes;
    std::unique_ptr<Application> app;

    void SetUp() override {
        fs::create_directories(dir.file("store"));
        std::ofstream(dir.file("report.ods")) << std::string(1 << 20, 'x');
        WriteIniValue(dir.file("Tasks.ini"), "SYSTEM", "Count", "1");
        WriteIniValue(dir.file("Tasks.ini"), "Task0", "Name", "Отчет");
        WriteIniValue(dir.file("Tasks.ini"), "Task0", "Target", dir.file("report.ods"));
        WriteIniValue(dir.file("Tasks.ini"), "Task0", "Destination", dir.file("store"));
        WriteIniValue(dir.file("Tasks.ini"), "Task0", "Time", "03:00:00");
        app = std::make_unique<Application>(AppPaths::inFolder(dir.path()), clock,
                                            SecretBox(dir.file("key")), processes);
        app->start();
        app->shell().tStart.stop();
        app->backupPage()->selectTask(0);
    }
    void TearDown() override {
        app->window().close();
        app.reset();
    }
    bool logged(const std::string& text) const {
        return app->shell().log().view().plainText().find(text) != std::string::npos;
    }
    // Runs the selected task while the window is hidden beside a tray icon; the icon's
    // messages come back.
    QStringList runHidden() {
        TrayIcon* tray = app->window().tray();
        tray->available = [] { return true; };
        app->window().MinimizeToTray();
        QStringList messages;
        QObject::connect(tray, &TrayIcon::messageShown,
                         [&](const QString& text, bool) { messages << text; });
        app->backupPage()->runSelectedNow();
        return messages;
    }
};

// A SIGTERM during start-up comes before the main loop runs: the loop still ends at once.
TEST_F(RunningApplication, QuitAskedBeforeTheMainLoopEndsIt) {
    app->quit();
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

// A run says that it started, keeps "Направи архив сега" from starting a second one, shows
// its state on the page and in the tray's tip, and leaves the last result in the tip.
TEST_F(RunningApplication, ARunIsShownWhileItRunsAndItsResultStaysInTheTip) {
    BackupPage* page = app->backupPage();
    bool buttonWhileRunning = true, labelWhileRunning = false;
    QString tipWhileRunning;
    // The run's fixed pause lets the window work: this timer fires inside the run.
    QTimer::singleShot(300, [&] {
        buttonWhileRunning = page->runNowButton()->isEnabled();
        labelWhileRunning = page->runLabel()->isVisibleTo(page);
        tipWhileRunning = app->window().tray()->status();
    });
    page->runSelectedNow();
    EXPECT_TRUE(logged("[107] Задача Отчет: архивирането започна"));
    EXPECT_TRUE(logged("[27] Създаден автоматичен архив"));
    EXPECT_FALSE(buttonWhileRunning);
    EXPECT_TRUE(labelWhileRunning);
    EXPECT_TRUE(tipWhileRunning.startsWith("Архивиране: Отчет")) << tipWhileRunning.toStdString();
    EXPECT_TRUE(page->runNowButton()->isEnabled());
    EXPECT_FALSE(page->runLabel()->isVisibleTo(page));
    EXPECT_EQ(app->window().tray()->status(), "Последен архив: Отчет, 15.12.2026 10:00 – успешен");
}

// "Изход" (or SIGTERM) in the middle of a run ends the program at once; the run stops at its
// next step and says why.
TEST_F(RunningApplication, QuitInTheMiddleOfARunStopsItAndEndsTheProgram) {
    QElapsedTimer elapsed;
    QTimer::singleShot(0, [&] {
        elapsed.start();
        app->backupPage()->runSelectedNow();
    });
    QTimer::singleShot(300, [&] { app->quit(); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_LT(elapsed.elapsed(), 1500);
    EXPECT_TRUE(logged(
        "[35] Грешка при създаване на автоматичен архив [прекъснато: програмата се затваря]"));
    EXPECT_FALSE(logged("Неуспешен трансфер към FTP")) << "nothing more is started";
}

} // namespace

namespace {

// While the window is hidden, a failed archive, a failed e-mail and a failed FTP transfer each
// come as a message of the tray icon; other lines, and any line while the window is shown, do
// not.
TEST_F(RunningApplication, FailuresOfTheRunAreToldByTheTrayWhileHidden) {
    TrayIcon* tray = app->window().tray();
    tray->available = [] { return true; };
    fs::remove(dir.file("report.ods"));
    app->backupPage()->runSelectedNow();
    EXPECT_EQ(tray->lastMessage(), "") << "the window is shown";

    app->window().MinimizeToTray();
    ASSERT_TRUE(tray->isPlaced());
    tray->message("", false);
    app->backupPage()->runSelectedNow();
    EXPECT_EQ(tray->lastMessage(),
              QString::fromStdString("Задача Отчет: Файлът " + dir.file("report.ods") +
                                     " не съществува"));
    struct Line {
        const char* text;
        int32_t code;
        Colour colour;
        bool told;
    };
    // A run's own lines (a transfer, an escaped failure) come together as the run's one
    // message at its end, not line by line.
    for (const Line& line : std::initializer_list<Line>{
             {"Неуспешно изпращане на e-mail", 102, colours::Red, true},
             {"Неуспешна връзка с FTP – сървърът отказа", 38, colours::Red, true},
             {"Неуспешен трансфер към FTP на архив /srv/a.zip", 30, colours::Red, false},
             {"Неуспешен трансфер към FTP на архив /srv/b.zip", 34, colours::Red, false},
             {"Грешка при създаване на автоматичен архив [диск]", 35, colours::Red, false},
             {"Успешен трансфер към FTP на архив /srv/c.zip", 29, colours::Black, false},
             {"Файлът X е проверен", 185223, colours::Purple, false},
         }) {
        tray->message("", false);
        app->shell().LogEvent(line.text, line.code, line.colour);
        EXPECT_EQ(tray->lastMessage(), line.told ? QString(line.text) : QString()) << line.code;
    }
}

} // namespace

namespace {

// Each step of the start-up fails in turn, before it does anything: the failure is in the log,
// the heartbeat beats and the scheduler runs a task that is due. Where the failed step is the
// one that loads the task list there is nothing to run, and the scheduler's timer ticks all the
// same.
TEST(ApplicationStartup, EveryStepMayFailAndTheHeartbeatAndTheSchedulerStillRun) {
    const std::set<std::string> stepsThatLoadTheTasks = {"show", "tasks"};
    for (const std::string& step : Application::startupStepNames()) {
        SCOPED_TRACE(step);
        TempDir dir;
        FakeClock clock{{2026, 12, 15, 10, 0, 0}};
        CountingProcesses processes;
        fs::create_directories(dir.file("store"));
        std::ofstream(dir.file("report.ods")) << std::string(1 << 16, 'x');
        const std::string tasks = dir.file("Tasks.ini");
        WriteIniValue(tasks, "SYSTEM", "Count", "1");
        for (const auto& [key, value] : std::initializer_list<std::pair<const char*, std::string>>{
                 {"Name", "Отчет"},
                 {"Target", dir.file("report.ods")},
                 {"Destination", dir.file("store")},
                 {"Date", "15.12.2026"},
                 {"Time", "10:00:00"},
                 {"Type", "1"}})
            WriteIniValue(tasks, "Task0", key, value);
        const bool taskCanRun = !stepsThatLoadTheTasks.count(step);

        auto app = std::make_unique<Application>(AppPaths::inFolder(dir.path()), clock,
                                                 SecretBox(dir.file("key")), processes);
        app->shell().startupFault = [&step](const std::string& running) {
            if (running == step)
                throw std::runtime_error("отказ в стъпка " + running);
        };
        app->start();
        app->shell().tStart.stop();
        // The scheduler looks every 5 s; here more often, so each case takes a moment (still
        // seldom enough that the task's lock of 50 ticks outlasts its run).
        app->shell().Timer.setInterval(200);
        int schedulerTicks = 0;
        QObject::connect(&app->shell().Timer, &QTimer::timeout, [&] { ++schedulerTicks; });
        auto archived = [&] {
            for (const auto& entry : fs::directory_iterator(dir.file("store")))
                if (entry.path().extension() == ".zip")
                    return true;
            return false;
        };
        bool beat = false, ran = false;
        auto done = [&] {
            beat = beat || fs::exists(dir.file("Guard.txt"));
            ran = ran || archived();
            return beat && (taskCanRun ? ran : schedulerTicks >= 3);
        };
        // The program's timers and its run work through the events processed here; a loop of
        // its own, so what earlier tests left queued for the main loop cannot end it.
        for (QDeadlineTimer limit(20000); !done() && !limit.hasExpired();) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(beat);
        EXPECT_EQ(ran, taskCanRun);
        EXPECT_GE(schedulerTicks, 1);
        // The task list logs its own failures; every other step's is in the log.
        if (step != "tasks") {
            EXPECT_NE(app->shell().log().view().plainText().find("отказ в стъпка " + step),
                      std::string::npos);
        }
        app->window().close();
        app.reset();
    }
}

void writeRandomBytes(const std::string& path, size_t size) {
    std::mt19937 rng(38);
    std::string bytes(size, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(rng());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A red line in the log view (the grey of what was never set up is none).
bool anyRed(const Application& app) {
    const auto& paragraphs = const_cast<Application&>(app).shell().log().view().paragraphs();
    return std::any_of(paragraphs.begin(), paragraphs.end(),
                       [](const RichTextLog::Paragraph& p) { return p.colour == colours::Red; });
}

// A fresh installation (no FTP server, no mail, no vendor) whose task works: nothing red, the
// tip says so, the task's status shows the good run and the next one.
TEST_F(RunningApplication, AFreshInstallsGoodBackupEndsWithoutRed) {
    app->backupPage()->runSelectedNow();
    EXPECT_TRUE(logged("[27] Създаден автоматичен архив"));
    EXPECT_TRUE(logged("[34] Изпращането към FTP не е настроено"));
    EXPECT_FALSE(anyRed(*app)) << app->shell().log().view().plainText();
    EXPECT_EQ(app->window().tray()->status(), "Последен архив: Отчет, 15.12.2026 10:00 – успешен");
    const QString last = app->backupPage()->lastRunText();
    EXPECT_TRUE(last.startsWith("15.12.2026 10:00  ✓ успешен, ")) << last.toStdString();
    // Once at 03:00 on the task's date, which has passed.
    EXPECT_EQ(app->backupPage()->nextRunText(), "няма (датата е минала)");
    EXPECT_EQ(ReadIniValue(dir.file("BackupStatus.txt"), "Отчет", "RESULT", ""), "OK");
}

// Firebird calls the ".fdb" no database: the run is red in the tip and the status, tells it in
// one message beside the icon and mails the failed archive to the test's SMTP server.
TEST_F(RunningApplication, ADatabaseFirebirdCannotReadEndsRedAndIsMailed) {
    SmtpSink sink(dir.file("sink"), SmtpSink::Options{"alerts", "s3cret", false});
    ASSERT_TRUE(sink.running()) << sink.error();
    Settings& settings = app->shell().settings();
    settings.store(Setting::SmtpHost, "127.0.0.1");
    settings.store(Setting::SmtpAllowPlainLogin, "1");
    settings.store(Setting::SmtpUser, "alerts");
    settings.store(Setting::SmtpPassword, "s3cret");
    settings.store(Setting::SmtpSender, "velkora@ostrel.test");
    settings.setText(Setting::MailAddress, "ops@client.test");
    settings.setSwitch(Setting::MailZip, true);
    app->alerts().options().mailPort = sink.port();

    const std::string fake = dir.file("Склад.fdb");
    writeRandomBytes(fake, 64 << 10);
    app->backup().tasks.tasks()[0].Target = fake;
    // The engine inside the test process: the machine's own Firebird server is never asked.
    app->backup().runner.serverHost.clear();
    TrayIcon* tray = app->window().tray();
    const QStringList messages = runHidden();

    EXPECT_TRUE(logged("[27] Създадено сурово копие на файла на базата данни"));
    EXPECT_FALSE(logged("Създаден автоматичен архив"));
    const QString reason = "файлът не е валидна база данни на Firebird";
    EXPECT_EQ(tray->status(), "Неуспешен архив: Отчет – " + reason);
    ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
    EXPECT_TRUE(messages[0].startsWith("Задача Отчет: неуспешен архив – " + reason + " ["))
        << messages[0].toStdString();
    EXPECT_TRUE(app->backupPage()->lastRunText().contains("✗ " + reason));
    auto received = sink.messages();
    ASSERT_EQ(received.size(), 1u) << app->alerts().lastError();
    EXPECT_EQ(received[0]["subject"].toString(), "ALERT - Archive Faliure");
    const QString body = received[0]["body"].toString();
    EXPECT_TRUE(body.contains(QString::fromStdString(fake))) << body.toStdString();
    EXPECT_TRUE(body.contains("Причина / Reason: " + reason + " [")) << body.toStdString();
}

// A destination without room: the lines say "няма място на диска", and the run gives one
// message beside the icon however many steps failed.
TEST_F(RunningApplication, AFullDiskGivesOneMessageThatNamesIt) {
    VELK_ON_SMALL_DISK(dir.file("small"), 256 * 1024);
    writeRandomBytes(dir.file("report.ods"), 1 << 20); // no compression makes it smaller
    app->backup().tasks.tasks()[0].Destination = velk::test::smallDiskFolder();
    TrayIcon* tray = app->window().tray();
    const QStringList messages = runHidden();
    EXPECT_TRUE(logged("[28] Грешка при създаване на ZIP архив"));
    EXPECT_TRUE(logged("– няма място на диска [")) << app->shell().log().view().plainText();
    ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
    EXPECT_TRUE(messages[0].startsWith("Задача Отчет: неуспешен архив – няма място на диска ["))
        << messages[0].toStdString();
    EXPECT_EQ(tray->status(), "Неуспешен архив: Отчет – няма място на диска");
}

} // namespace
