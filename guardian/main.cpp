// VelkGuardian: restarts the main program beside it when the heartbeat of its base folder stops.
#include "BaseFolder.h"
#include "CommandLine.h"
#include "ZfGMain.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr const char* kProgram = "VelkGuardian";

const char* const kHelp =
    "Usage: VelkGuardian [--base-folder FOLDER]\n"
    "Restarts Velk beside it when the heartbeat in the base folder's Guard.txt stops.\n"
    "Velk starts it; it ends when Velk ends.\n"
    "\n"
    "  --base-folder FOLDER  the folder of Velk's files (default: the executable's folder)\n"
    "  -h, --help            show this text and end\n"
    "      --version         show the version and end\n"
    "\n"
    "Exit status: 0 done or another watchdog watches the folder, 2 bad arguments or base folder.\n";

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
    velk::cli::keepOutOfCoreFiles();
    // Standard error may be a pipe whose reader went away: a failed write is no reason to end.
    std::signal(SIGPIPE, SIG_IGN);
    enum { kBaseFolder = 256, kVersion };
    const velk::cli::Option options[] = {
        {"base-folder", kBaseFolder, true}, {"help", 'h'}, {"version", kVersion}};
    std::string error;
    auto arguments = velk::cli::parse(argc, argv, options, error);
    if (!arguments)
        return velk::cli::usageError(kProgram, error);
    if (!arguments->operands.empty())
        return velk::cli::usageError(kProgram, "unexpected argument " + arguments->operands[0]);
    std::optional<std::string> folder;
    for (const auto& [key, value] : arguments->options) {
        if (key == 'h') {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (key == kVersion) {
            std::puts(velk::cli::versionLine(kProgram).c_str());
            return 0;
        }
        folder = value;
    }
    // Velk finds its watchdog by the command line alone, as a process that is not dumpable hides
    // its executable.
    velk::reexecWithAbsoluteCommandLine(argc, argv);
    std::string base = velk::chooseBaseFolder(folder, error);
    if (base.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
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
