// VelkGuardian: restarts the main program beside it when the heartbeat of its base folder stops.
#include "BaseFolder.h"
#include "ZfGMain.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Under a service manager the main program is the service's main process. The watchdog takes
// that role over before it kills a hung one, so the kill is not taken for the end of the
// service (which would stop the new main program too); the new one takes it back when it starts.
class WatchdogProcesses : public velk::SystemProcesses {
public:
    using SystemProcesses::SystemProcesses;
    bool terminate(velk::ProcessId pid) override {
        velk::NotifyServiceManager("MAINPID=" + std::to_string(::getpid()));
        return SystemProcesses::terminate(pid);
    }
};

} // namespace

int main(int argc, char** argv) {
    velk::BaseFolderArgument argument = velk::parseBaseFolderArgument(argc, argv);
    if (argument.missingFolder || !argument.rest.empty()) {
        std::fprintf(stderr, "usage: VelkGuardian [%s FOLDER]\n", velk::kBaseFolderOption);
        return 2;
    }
    std::string error;
    std::string base = velk::chooseBaseFolder(argument.folder, error);
    if (base.empty()) {
        std::fprintf(stderr, "VelkGuardian: %s\n", error.c_str());
        return 2;
    }
    velk::SystemClock clock;
    velk::SystemSteadyClock steady;
    WatchdogProcesses processes(velk::executableFolder(), base);
    velk::TfGMain guardian(velk::GuardianPaths::inFolder(base, velk::executablePath()), clock,
                           steady, processes);
    guardian.FormCreate();
    if (!guardian.Timer1Timer())
        return 0;
    guardian.run();
    return 0;
}
