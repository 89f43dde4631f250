#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velk {

using ProcessId = int;

// Appended to a program's name to get its executable file name.
#ifdef _WIN32
inline constexpr const char* kExecutableSuffix = ".exe";
#else
inline constexpr const char* kExecutableSuffix = "";
#endif

// Processes other than the caller whose executable file name (without its folder) is exactly
// exeName. With a folder, only executables inside that folder count, so two installations on
// one machine never see each other's programs. With a base folder as well, only processes
// working in that base folder count (the folder after their --base-folder option, else their
// executable's folder), so one installed program serves several base folders apart. Ended
// processes that their parent has not collected yet do not count.
std::vector<ProcessId> FindProcesses(const std::string& exeName, const std::string& folder = {},
                                     const std::string& base = {});
// The first of them; hint is checked before the whole process list is walked.
std::optional<ProcessId> FindProcess(const std::string& exeName, const std::string& folder = {},
                                     ProcessId hint = -1, const std::string& base = {});
bool IsProcessRunning(const std::string& exeName, const std::string& folder = {});

// Where a command line gives the base folder: the argument and the offset of the folder in it
// (the last "--base-folder DIR", "--base-folder=DIR" or getopt's unique beginning of the option,
// before a "--").
struct BaseFolderValue {
    size_t argument;
    size_t offset;
};
std::optional<BaseFolderValue> findBaseFolderValue(const std::vector<std::string>& args);

// A program that is not dumpable hides its executable and working folder from the other
// programs of its user, which still read its command line. So the programs of a base folder
// name themselves there absolutely: argv[0] the executable's full path, the base folder made
// absolute against the working folder. The command line as it must be, or empty when args
// already read so.
std::vector<std::string> absoluteCommandLine(std::vector<std::string> args, const std::string& exe,
                                             const std::string& workingFolder);
// Runs this program again (the same process) with that command line when it differs; returns
// when nothing was to change or it could not.
void reexecWithAbsoluteCommandLine(int argc, char** argv);

// The standard streams of a started program: all on /dev/null, or standard output and error
// those of the caller (standard input stays on /dev/null).
enum class Streams { None, Inherited };

// Starts the executable with the given arguments in a new session, with no descriptor of the
// caller but the streams asked for. The caller never waits for it. False when it could not be
// started (missing or not executable).
bool StartDetached(const std::string& path, const std::vector<std::string>& args = {},
                   Streams streams = Streams::None);

// Sends state lines ("READY=1", "MAINPID=...") to the service manager that started this
// process and asked for them (systemd's NOTIFY_SOCKET). False without one or when the message
// could not be sent.
bool NotifyServiceManager(const std::string& state);

// Ends the process at once (SIGKILL: a hung program cannot ignore it). False when there was no
// such process or it may not be signalled.
bool TerminateProcess(ProcessId pid);

// The operations above as one object, so the logic that uses them can be given another set.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    virtual std::optional<ProcessId> find(const std::string& exeName, ProcessId hint) = 0;
    virtual bool start(const std::string& path) = 0;
    virtual bool terminate(ProcessId pid) = 0;
};

// The real processes, limited to the executables of one folder working in one base folder
// (the executables' folder when none is given). The programs it starts are pointed at that
// base folder and write to the caller's standard output and error.
class SystemProcesses : public ProcessControl {
public:
    explicit SystemProcesses(std::string folder, std::string base = {})
        : folder_(std::move(folder)), base_(base.empty() ? folder_ : std::move(base)) {}
    std::optional<ProcessId> find(const std::string& exeName, ProcessId hint) override {
        return FindProcess(exeName, folder_, hint, base_);
    }
    bool start(const std::string& path) override;
    bool terminate(ProcessId pid) override { return TerminateProcess(pid); }

private:
    std::string folder_;
    std::string base_;
};

} // namespace velk
