// Processor time of one heartbeat tick of the main program and one check of the watchdog.
#include "Heartbeat.h"
#include "ProcessFixture.h"
#include "TempDir.h"
#include "ZfGMain.h"

#include <cstdio>
#include <ctime>
#include <fstream>

using namespace velk;

namespace {

// Returns the processor time used so far by the whole process, in seconds. Time spent blocked
// (waiting on a spawned process or on disk) does not count.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Monotonic wall time, unaffected by changes to the system clock. A wall figure well above the CPU
// figure means a round spent time waiting rather than computing.
double wallSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <class Work> void measure(const char* what, int rounds, Work work) {
    // The warm-up call is untimed, so one-off first-touch costs stay out of the average.
    work(); // warm the caches
    double cpu = cpuSeconds(), wall = wallSeconds();
    for (int i = 0; i < rounds; ++i)
        work();
    // Per-round average in microseconds: for example, 0.4 s of CPU over 2000 rounds prints 200.0.
    cpu = (cpuSeconds() - cpu) / rounds * 1e6;
    wall = (wallSeconds() - wall) / rounds * 1e6;
    std::printf("%-46s %9.1f us CPU %9.1f us wall (%d rounds)\n", what, cpu, wall, rounds);
}

} // namespace

int main() {
    TempDir dir;
    // A watchdog stand-in that the tick finds running.
    proctest::installAs(VELK_STANDIN, dir.path(), "VelkGuardian");
    std::ofstream(dir.file("Idle.txt")) << "";
    // The watchdog must already be running before the tick is timed. Otherwise the tick would take
    // the path that starts a watchdog, not the one that finds it running.
    if (!StartDetached(dir.file("VelkGuardian")) ||
        !proctest::waitUntil([&] { return IsProcessRunning("VelkGuardian", dir.path()); })) {
        std::fprintf(stderr, "the watchdog stand-in did not start\n");
        return 1;
    }
    int processes = 0;
    // Entries in /proc whose names start with a digit are process ids. The count is printed
    // because the search over all processes grows with it.
    for (const auto& entry : std::filesystem::directory_iterator("/proc"))
        processes += std::isdigit(entry.path().filename().string()[0]) ? 1 : 0;
    std::printf("processes running: %d\n", processes);

    SystemClock clock;
    SystemSteadyClock steady;
    SystemProcesses control(dir.path());
    Heartbeat heartbeat(dir.path(), dir.file("Guard.txt"), clock, control);
    measure("heartbeat tick (watchdog running)", 2000, [&] { heartbeat.tick(); });
    measure("  of it: heartbeat write", 2000, [&] { heartbeat.writeBeat(); });
    measure("  of it: watchdog search by last id", 2000,
            [&] { heartbeat.startGuardianIfMissing(); });
    measure("watchdog search over all processes", 500,
            [&] { FindProcess("VelkGuardian", dir.path()); });

    TfGMain guardian(GuardianPaths::inFolder(dir.path(), dir.file("VelkGuardian")), clock, steady,
                     control);
    guardian.FormCreate();
    // The beat is rewritten before each check so every check sees a fresh heartbeat. The write
    // alone is timed below so its share can be subtracted.
    measure("watchdog check (fresh heartbeat)", 2000, [&] {
        heartbeat.writeBeat();
        guardian.Timer2Timer();
    });
    measure("  of it: heartbeat write", 2000, [&] { heartbeat.writeBeat(); });

    // Ends the processes started in the folder so none outlive the benchmark.
    proctest::endAll(dir.path(), {"VelkGuardian"});
    return 0;
}
