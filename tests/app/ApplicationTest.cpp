#include "Application.h"
#include "BackupPage.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <filesystem>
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
