#include "Process.h"

#include "BaseFolder.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velk {

namespace {

constexpr std::string_view kDeletedMark = " (deleted)";

bool isPidName(const char* name) {
    if (!*name)
        return false;
    for (const char* p = name; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// Reads a small /proc file into buf; the length read, or -1.
ssize_t readSmallFile(const char* path, char* buf, size_t size) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n;
    do
        n = ::read(fd, buf, size);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return n;
}

// A process that has ended but was not yet collected by its parent still has an entry.
bool hasEnded(ProcessId pid) {
    char path[64], buf[512];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    ssize_t n = readSmallFile(path, buf, sizeof buf - 1);
    if (n <= 0)
        return true;
    std::string_view stat(buf, static_cast<size_t>(n));
    // The command name in parentheses may itself hold ") ", so the state follows the last one.
    size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size())
        return true;
    char state = stat[close + 2];
    return state == 'Z' || state == 'X' || state == 'x';
}

// The canonical form of a path; nullopt when it does not exist.
std::optional<std::string> realPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::nullopt;
    std::string result = real;
    std::free(real);
    return result;
}

// The arguments of a process's command line (argv[0] first); empty when it cannot be read.
std::vector<std::string> commandLineOf(ProcessId pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    std::vector<std::string> args;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return args;
    std::string cmdline;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            cmdline.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    for (size_t start = 0; start < cmdline.size();) {
        size_t end = cmdline.find('\0', start);
        if (end == std::string::npos)
            end = cmdline.size();
        args.emplace_back(cmdline, start, end - start);
        start = end + 1;
    }
    return args;
}

// The executable a process names in its command line: the canonical folder and the file name
// of an absolute argv[0]; nullopt for any other form.
std::optional<std::pair<std::string, std::string>> executableInCommandLine(ProcessId pid) {
    std::vector<std::string> args = commandLineOf(pid);
    if (args.empty() || !args[0].starts_with('/'))
        return std::nullopt;
    size_t slash = args[0].rfind('/');
    auto folder = realPath(slash == 0 ? "/" : args[0].substr(0, slash));
    if (!folder)
        return std::nullopt;
    return std::make_pair(*folder, args[0].substr(slash + 1));
}

// The base folder a process works in: the folder after its base folder option (relative to its
// working folder), else its executable's folder; nullopt when it cannot be told.
std::optional<std::string> processBase(ProcessId pid, std::string_view exeDir) {
    std::vector<std::string> args = commandLineOf(pid);
    auto value = findBaseFolderValue(args);
    if (!value)
        return std::string(exeDir);
    std::string given = args[value->argument].substr(value->offset);
    if (!given.starts_with('/')) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/cwd", pid);
        char cwd[PATH_MAX + 1];
        ssize_t len = ::readlink(path, cwd, PATH_MAX);
        if (len <= 0)
            return std::nullopt;
        given = std::string(cwd, static_cast<size_t>(len)) + "/" + given;
    }
    return realPath(given);
}

// Whether every user id of the process (real, effective, saved, file system) is this process's
// effective one.
bool ownProcess(ProcessId pid) {
    char path[64], buf[2048];
    std::snprintf(path, sizeof path, "/proc/%d/status", pid);
    ssize_t n = readSmallFile(path, buf, sizeof buf - 1);
    if (n <= 0)
        return false;
    std::string_view status(buf, static_cast<size_t>(n));
    size_t at = status.find("\nUid:");
    if (at == std::string_view::npos)
        return false;
    unsigned ids[4];
    std::string line(status.substr(at + 5, status.find('\n', at + 1) - at - 5));
    if (std::sscanf(line.c_str(), "%u %u %u %u", &ids[0], &ids[1], &ids[2], &ids[3]) != 4)
        return false;
    const unsigned self = ::geteuid();
    return ids[0] == self && ids[1] == self && ids[2] == self && ids[3] == self;
}

// Decides whether one process runs the wanted executable.
class Matcher {
public:
    Matcher(const std::string& exeName, const std::string& folder, const std::string& base)
        : name_(exeName) {
        if (!folder.empty()) {
            auto real = realPath(folder);
            // A folder that does not exist holds no running executable.
            usable_ = real.has_value();
            folder_ = real.value_or("");
            byFolder_ = true;
        }
        if (!base.empty()) {
            auto real = realPath(base);
            usable_ = usable_ && real.has_value();
            base_ = real.value_or("");
            byBase_ = true;
        }
    }

    bool matches(ProcessId pid) const {
        if (!usable_ || pid <= 0 || pid == self_)
            return false;
        char path[64], target[PATH_MAX + 1];
        std::snprintf(path, sizeof path, "/proc/%d/exe", pid);
        ssize_t n = ::readlink(path, target, PATH_MAX);
        std::string_view dir, base;
        std::optional<std::pair<std::string, std::string>> fromArgv;
        if (n > 0) {
            std::string_view exe(target, static_cast<size_t>(n));
            // A replaced executable is still the same program.
            if (exe.ends_with(kDeletedMark))
                exe.remove_suffix(kDeletedMark.size());
            size_t slash = exe.rfind('/');
            dir = slash == std::string_view::npos ? std::string_view() : exe.substr(0, slash);
            base = slash == std::string_view::npos ? exe : exe.substr(slash + 1);
            if (dir.empty() && slash == 0)
                dir = "/";
        } else if (errno == EACCES && ownProcess(pid) &&
                   (fromArgv = executableInCommandLine(pid))) {
            // A program of this user that is not dumpable hides its executable; the programs
            // name themselves by their full path in their command line (see
            // reexecWithAbsoluteCommandLine).
            dir = fromArgv->first;
            base = fromArgv->second;
        } else {
            // Another user's process hides its executable; its command name tells the name
            // but not the folder.
            if (byFolder_ || byBase_)
                return false;
            std::snprintf(path, sizeof path, "/proc/%d/comm", pid);
            n = readSmallFile(path, target, PATH_MAX);
            if (n <= 0)
                return false;
            base = std::string_view(target, static_cast<size_t>(n));
            if (base.ends_with('\n'))
                base.remove_suffix(1);
        }
        if (base != name_)
            return false;
        if (byFolder_ && dir != folder_)
            return false;
        if (byBase_ && processBase(pid, dir) != base_)
            return false;
        return !hasEnded(pid);
    }

private:
    std::string name_;
    std::string folder_;
    std::string base_;
    bool byFolder_ = false;
    bool byBase_ = false;
    bool usable_ = true;
    ProcessId self_ = ::getpid();
};

template <class Visit> void forEachProcess(Visit visit) {
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return;
    while (dirent* entry = ::readdir(proc)) {
        if (!isPidName(entry->d_name))
            continue;
        if (!visit(static_cast<ProcessId>(std::atoi(entry->d_name))))
            break;
    }
    ::closedir(proc);
}

void closeDescriptorsFrom(int first, int last) {
    if (first > last)
        return;
    if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0)
        return;
    // Kernels without close_range: walk the descriptor table up to its limit.
    rlimit lim{};
    long max = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY
                   ? static_cast<long>(lim.rlim_cur)
                   : 65536;
    for (long fd = first; fd <= last && fd < max; ++fd)
        ::close(static_cast<int>(fd));
}

// Runs in the grandchild after fork: only async-signal-safe calls from here on.
[[noreturn]] void execDetached(const char* path, char* const argv[], int errorPipe,
                               Streams streams) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals would stay ignored in the new program.
    for (int sig = 1; sig < NSIG; ++sig)
        ::signal(sig, SIG_DFL);
    int null = ::open("/dev/null", O_RDWR);
    const int last = streams == Streams::Inherited ? 0 : 2;
    for (int fd = 0; fd <= last; ++fd) {
        if (null >= 0)
            ::dup2(null, fd);
        else
            ::close(fd);
    }
    // Keep only the standard streams and the pipe that reports a failed exec.
    closeDescriptorsFrom(3, errorPipe - 1);
    closeDescriptorsFrom(errorPipe + 1, INT_MAX);
    ::execv(path, argv);
    int err = errno;
    ssize_t ignored = ::write(errorPipe, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

} // namespace

std::optional<BaseFolderValue> findBaseFolderValue(const std::vector<std::string>& args) {
    const std::string_view option = kBaseFolderOption;
    std::optional<BaseFolderValue> found;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--")
            break;
        // getopt takes any unique beginning of a long option ("--base" and "--b" as well).
        const std::string_view name = arg.substr(0, arg.find('='));
        if (name.size() < 3 || !option.starts_with(name))
            continue;
        if (name.size() < arg.size())
            found = BaseFolderValue{i, name.size() + 1};
        else if (i + 1 < args.size())
            found = BaseFolderValue{++i, 0};
    }
    return found;
}

std::vector<std::string> absoluteCommandLine(std::vector<std::string> args, const std::string& exe,
                                             const std::string& workingFolder) {
    bool changed = false;
    if (!args.empty() && args[0] != exe) {
        args[0] = exe;
        changed = true;
    }
    if (auto value = findBaseFolderValue(args)) {
        std::string& arg = args[value->argument];
        if (value->offset < arg.size() && arg[value->offset] != '/') {
            arg.insert(value->offset, workingFolder + "/");
            changed = true;
        }
    }
    return changed ? args : std::vector<std::string>();
}

void reexecWithAbsoluteCommandLine(int argc, char** argv) {
    const std::string exe = executablePath();
    char cwd[PATH_MAX + 1];
    // A replaced executable cannot be started again by its name.
    if (exe.empty() || exe.ends_with(kDeletedMark) || !::getcwd(cwd, sizeof cwd))
        return;
    std::vector<std::string> args(argv, argv + argc);
    args = absoluteCommandLine(std::move(args), exe, cwd);
    if (args.empty())
        return;
    std::vector<char*> pointers;
    for (std::string& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    ::execv("/proc/self/exe", pointers.data());
}

std::vector<ProcessId> FindProcesses(const std::string& exeName, const std::string& folder,
                                     const std::string& base) {
    std::vector<ProcessId> found;
    Matcher m(exeName, folder, base);
    forEachProcess([&](ProcessId pid) {
        if (m.matches(pid))
            found.push_back(pid);
        return true;
    });
    return found;
}

std::optional<ProcessId> FindProcess(const std::string& exeName, const std::string& folder,
                                     ProcessId hint, const std::string& base) {
    Matcher m(exeName, folder, base);
    if (hint > 0 && m.matches(hint))
        return hint;
    std::optional<ProcessId> found;
    forEachProcess([&](ProcessId pid) {
        if (m.matches(pid))
            found = pid;
        return !found;
    });
    return found;
}

bool IsProcessRunning(const std::string& exeName, const std::string& folder) {
    return FindProcess(exeName, folder).has_value();
}

bool StartDetached(const std::string& path, const std::vector<std::string>& args, Streams streams) {
    if (::access(path.c_str(), X_OK) != 0)
        return false;
    // Everything the children need is made before fork: they may not allocate.
    std::vector<std::string> strings{path};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (child == 0) {
        // The intermediate child leaves at once, so the program belongs to no one here and
        // never lingers as an uncollected child of the caller.
        ::close(pipeFds[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0)
            execDetached(path.c_str(), argv.data(), pipeFds[1], streams);
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    ::close(pipeFds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without data when exec succeeded.
    int execError = 0;
    ssize_t n;
    do
        n = ::read(pipeFds[0], &execError, sizeof execError);
    while (n < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    return n == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SystemProcesses::start(const std::string& path) {
    // The programs of one base folder share the streams: under the service, the journal.
    if (base_ == folder_)
        return StartDetached(path, {}, Streams::Inherited);
    return StartDetached(path, {kBaseFolderOption, base_}, Streams::Inherited);
}

bool NotifyServiceManager(const std::string& state) {
    const char* socketPath = std::getenv("NOTIFY_SOCKET");
    if (!socketPath || !*socketPath)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    size_t length = std::strlen(socketPath);
    if (length >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, socketPath, length);
    // "@name" stands for a socket in the abstract namespace.
    if (socketPath[0] == '@')
        address.sun_path[0] = '\0';
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), size);
    ::close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

bool TerminateProcess(ProcessId pid) {
    // 0 and negative ids address whole process groups; never the caller itself either.
    if (pid <= 0 || pid == ::getpid())
        return false;
    return ::kill(pid, SIGKILL) == 0;
}

} // namespace velk
