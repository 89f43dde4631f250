// The window's liveliness during a backup run: the whole program (as Velk wires it) runs one
// database task through "Направи архив сега" and records every heartbeat tick (Timer1, 100 ms);
// the longest gap between two ticks during the run is how long the window stood still.
// run_heartbeat.sh prepares the database and compares the run's time with gbak + zip -9.
// usage: velk_run_heartbeat_bench DATABASE WORK_FOLDER
#include "Application.h"
#include "BackupPage.h"
#include "IniFile.h"
#include "Startup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QTimer>
#include <filesystem>

namespace {

// The watchdog is not started: only the main program is measured.
class NoWatchdog : public velk::ProcessControl {
public:
    std::optional<velk::ProcessId> find(const std::string&, velk::ProcessId) override { return {}; }
    bool start(const std::string&) override { return false; }
    bool terminate(velk::ProcessId) override { return false; }
};

} // namespace

int main(int argc, char** argv) {
    velk::chooseOffscreenWithoutDisplay();
    QApplication qtApp(argc, argv);
    if (argc != 3) {
        QTextStream(stderr) << "usage: velk_run_heartbeat_bench DATABASE WORK_FOLDER\n";
        return 2;
    }
    namespace fs = std::filesystem;
    const std::string database = argv[1];
    const fs::path work = argv[2];
    const std::string base = (work / "base").string();
    const std::string store = (work / "archives").string();
    fs::create_directories(base);
    fs::create_directories(store);
    const std::string tasks = base + "/Tasks.ini";
    velk::WriteIniValue(tasks, "SYSTEM", "Count", "1");
    velk::WriteIniValue(tasks, "Task0", "Name", "Бенчмарк");
    velk::WriteIniValue(tasks, "Task0", "Target", database);
    velk::WriteIniValue(tasks, "Task0", "Destination", store);
    // Not due while the benchmark runs: only the button starts it.
    velk::WriteIniValue(tasks, "Task0", "Time", "03:00:00");

    velk::SystemClock clock;
    NoWatchdog processes;
    velk::Application app(velk::AppPaths::inFolder(base), clock,
                          velk::SecretBox(base + "/secret.key"), processes);
    // The engine inside the process makes the database backup, whatever server listens here.
    app.backup().runner.serverHost.clear();
    app.start();
    app.shell().tStart.stop();

    QElapsedTimer sinceStart;
    sinceStart.start();
    qint64 lastTick = -1, longestGap = 0, runStart = -1, runEnd = -1;
    int ticks = 0;
    bool running = false;
    // After the heartbeat's own handler: connected later, called later.
    QObject::connect(&app.shell().Timer1, &QTimer::timeout, [&] {
        const qint64 now = sinceStart.elapsed();
        if (running) {
            if (lastTick >= 0)
                longestGap = std::max(longestGap, now - lastTick);
            ++ticks;
        }
        lastTick = now;
    });
    auto started = app.backup().onRunStarted;
    app.backup().onRunStarted = [&](const velk::BackupTask& task) {
        started(task);
        runStart = sinceStart.elapsed();
        lastTick = runStart;
        running = true;
    };
    auto ended = app.backup().onRunEnded;
    app.backup().onRunEnded = [&] {
        const qint64 now = sinceStart.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        running = false;
        runEnd = now;
        ended();
    };
    QTimer::singleShot(0, [&] {
        app.backupPage()->selectTask(0);
        app.backupPage()->runSelectedNow();
        app.quit();
    });
    QApplication::exec();

    const std::string log = app.shell().log().view().plainText();
    const bool archived = log.find("[27] Създаден автоматичен архив") != std::string::npos;
    QTextStream out(stdout);
    out << "run " << (runEnd - runStart) << " ms, " << ticks << " heartbeat ticks, longest gap "
        << longestGap << " ms, archive " << (archived ? "made" : "NOT made") << Qt::endl;
    if (!archived)
        QTextStream(stderr) << QString::fromStdString(log) << Qt::endl;
    return archived ? 0 : 1;
}
