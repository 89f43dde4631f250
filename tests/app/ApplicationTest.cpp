#include "Application.h"
#include "ApplicationsPage.h"
#include "BackupPage.h"
#include "FakeClock.h"
#include "ImageButton.h"
#include "IniFile.h"
#include "TempDir.h"
#include "UpdatePage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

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
    EXPECT_TRUE(logged("[3] Не е осъществена връзка с Интернет"));
    EXPECT_EQ(ReadIniValue(dir.file("Options.txt"), "FTP", "USER", ""), "1");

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
    EXPECT_NE(log.find("[202] Файлът за актуализация на Склад няма валиден подпис"),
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

} // namespace
