// VelkGuardian: restarts the main program of its folder when its heartbeat stops.
#include "BaseFolder.h"
#include "ZfGMain.h"

int main() {
    std::string base = velk::executableFolder();
    velk::SystemClock clock;
    velk::SystemSteadyClock steady;
    velk::SystemProcesses processes(base);
    velk::TfGMain guardian(velk::GuardianPaths::inFolder(base, velk::executablePath()), clock,
                           steady, processes);
    guardian.FormCreate();
    if (!guardian.Timer1Timer())
        return 0;
    guardian.run();
    return 0;
}
