// The base folder option: how both programs read it, and the installed programs working in a
// base folder of their own as the service runs them, beside a copy in the programs' folder.
#include "BaseFolder.h"
#include "IniFile.h"
#include "OtherUser.h"
#include "ProcessFixture.h"
#include "TempDir.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace velk;
using proctest::waitUntil;
namespace fs = std::filesystem;

namespace {

// How another program reads a process's base folder from its command line, and the command line
// a program gives itself so that it can be read without its working folder.
TEST(BaseFolderArgument, FoundInTheCommandLineAndMadeAbsolute) {
    struct Row {
        std::vector<std::string> args;
        std::optional<std::string> folder;
        std::vector<std::string> absolute; // empty: already as it must be
    } rows[] = {
        {{"/opt/v/Velk"}, std::nullopt, {}},
        {{"/opt/v/Velk", "--base-folder", "/var/lib/velkora"}, "/var/lib/velkora", {}},
        {{"Velk", "--base-folder=s", "-platform", "offscreen"},
         "s",
         {"/opt/v/Velk", "--base-folder=/home/u/s", "-platform", "offscreen"}},
        {{"./Velk", "--base-folder", "state"},
         "state",
         {"/opt/v/Velk", "--base-folder", "/home/u/state"}},
        // The folder after the option is taken whatever it looks like; the last one counts.
        {{"/opt/v/Velk", "--base-folder", "--base-folder"},
         "--base-folder",
         {"/opt/v/Velk", "--base-folder", "/home/u/--base-folder"}},
        {{"/opt/v/Velk", "--base-folder=a", "--base-folder", "/b"}, "/b", {}},
        {{"/opt/v/Velk", "x", "--base-folder"}, std::nullopt, {}},
        {{"/opt/v/Velk", "--base-folderx"}, std::nullopt, {}},
        // The watchdog reads its options with getopt, which takes a unique beginning.
        {{"/opt/v/VelkGuardian", "--base=/srv/v"}, "/srv/v", {}},
        {{"/opt/v/VelkGuardian", "--b", "/srv/w"}, "/srv/w", {}},
        {{"/opt/v/VelkGuardian", "--", "--base-folder", "/srv/x"}, std::nullopt, {}},
    };
    for (const Row& row : rows) {
        std::string line;
        for (const std::string& a : row.args)
            line += a + " ";
        auto value = findBaseFolderValue(row.args);
        EXPECT_EQ(value ? std::optional(row.args[value->argument].substr(value->offset))
                        : std::nullopt,
                  row.folder)
            << line;
        std::string exe = row.args[0].find("Guardian") != std::string::npos ? "/opt/v/VelkGuardian"
                                                                            : "/opt/v/Velk";
        EXPECT_EQ(absoluteCommandLine(row.args, exe, "/home/u"), row.absolute) << line;
    }
}

TEST(ChooseBaseFolder, DefaultIsTheExecutablesFolderAndAGivenOneIsMadeAbsoluteAndPrivate) {
    std::string error;
    EXPECT_EQ(chooseBaseFolder(std::nullopt, error), executableFolder());

    TempDir dir;
    fs::path old = fs::current_path();
    fs::current_path(dir.path());
    std::string made = chooseBaseFolder(std::string("home/user/.local/share/velkora"), error);
    fs::current_path(old);
    std::string canonical = fs::canonical(dir.path()).string();
    EXPECT_EQ(made, canonical + "/home/user/.local/share/velkora") << error;
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "only the folder itself is private";
    ASSERT_EQ(::stat((canonical + "/home").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 07777, 0700u);

    // An existing folder is taken as it is; a link leads to its target.
    fs::create_directory(dir.file("shared"));
    fs::permissions(dir.file("shared"), fs::perms(0755));
    fs::create_directory_symlink(dir.file("shared"), dir.file("link"));
    EXPECT_EQ(chooseBaseFolder(dir.file("link"), error), canonical + "/shared");
    EXPECT_EQ(fs::status(dir.file("shared")).permissions(), fs::perms(0755));

    std::ofstream(dir.file("file")) << "";
    for (const std::string& bad : {dir.file("file"), dir.file("file/below"), std::string()}) {
        error.clear();
        EXPECT_EQ(chooseBaseFolder(bad, error), "") << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// The programs installed into a folder of their own, a service's base folder elsewhere, and
// the socket a service manager listens on for the programs' state lines.
struct InstalledPrograms : ::testing::Test {
    TempDir dir;
    std::string programs = dir.file("lib");
    std::string base = dir.file("state");
    int notifySocket = -1;
    std::vector<std::string> notices;

    void SetUp() override {
        fs::create_directory(programs);
        fs::create_directory(base);
        proctest::installAs(VELK_GUARDIAN_EXE, programs, "VelkGuardian");
        proctest::installAs(VELK_MAIN_EXE, programs, "Velk");
        base = fs::canonical(base).string();
        notifySocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = dir.file("notify");
        ASSERT_LT(path.size(), sizeof address.sun_path);
        path.copy(address.sun_path, path.size());
        ASSERT_EQ(::bind(notifySocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override {
        proctest::endAll(programs, {"Velk", "VelkGuardian"});
        ::close(notifySocket);
    }

    std::vector<ProcessId> inBase(const char* name) { return FindProcesses(name, programs, base); }
    std::vector<ProcessId> inPrograms(const char* name) {
        return FindProcesses(name, programs, programs);
    }
    std::string beat() { return ReadIniValue(base + "/Guard.txt", "GUARD", "VALUE", ""); }
    // What the service manager was told so far.
    const std::vector<std::string>& told() {
        char message[256];
        ssize_t n;
        while ((n = ::recv(notifySocket, message, sizeof message, 0)) > 0)
            notices.emplace_back(message, static_cast<size_t>(n));
        return notices;
    }
    bool toldLast(const std::string& notice) { return !told().empty() && notices.back() == notice; }
    static std::string commandLine(ProcessId pid) {
        std::string bytes;
        readWholeFile("/proc/" + std::to_string(pid) + "/cmdline", bytes);
        std::replace(bytes.begin(), bytes.end(), '\0', ' ');
        return bytes;
    }
    static std::set<std::string> names(const std::string& folder) {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.insert(entry.path().filename().string());
        return found;
    }
};

TEST_F(InstalledPrograms, ServiceBaseFolderHoldsEveryFileAndTheWatchdogRestartsInIt) {
    WriteIniValue(base + "/Options.txt", "GUARDIAN", "INTERVAL", "10");
    // A password typed in plain text: its protection makes the key.
    WriteIniValue(base + "/Options.txt", "DBA", "PASSWORD", "dba-secret");
    // The service's environment: no display, its home (and so its key) inside the base folder.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", (base + "/.config").c_str(), 1);
    ::setenv("NOTIFY_SOCKET", dir.file("notify").c_str(), 1);
    // A protected value that does not open: a failure (code 105) at every start.
    WriteIniValue(base + "/Options.txt", "SMTP", "PASSWORD", "enc1:AAAA");
    // Standard error on a file that stands for the journal's stream, as systemd connects it.
    const std::string journal = dir.file("journal.txt");
    std::ofstream(journal) << "";
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    ::setenv("JOURNAL_STREAM",
             (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
    bool started = StartDetached("/bin/sh", {"-c", "exec \"$0\" --base-folder \"$1\" 2>>\"$2\"",
                                             programs + "/Velk", base, journal});
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("JOURNAL_STREAM");
    ASSERT_TRUE(started);

    ASSERT_TRUE(waitUntil([&] {
        return beat().size() == 17 && inBase("VelkGuardian").size() == 1;
    })) << "heartbeat '"
        << beat() << "'";
    ProcessId velk = inBase("Velk").at(0), guardian = inBase("VelkGuardian").at(0);
    EXPECT_TRUE(waitUntil([&] { return toldLast("READY=1\nMAINPID=" + std::to_string(velk)); }));
    // The watchdog runs from the programs' folder and was given the same base folder.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(guardian) + "/exe"),
              fs::path(programs) / "VelkGuardian");
    EXPECT_EQ(commandLine(guardian), programs + "/VelkGuardian --base-folder " + base + " ");
    EXPECT_EQ(names(programs), (std::set<std::string>{"Velk", "VelkGuardian"}))
        << "nothing is written beside the programs";
    EXPECT_TRUE(names(base).count("Apps") && names(base).count("Guard.txt"));
    EXPECT_TRUE(fs::exists(base + "/.config/velkora/secret.key"));
    EXPECT_EQ(ReadIniValue(base + "/Options.txt", "DBA", "PASSWORD", "").rfind("enc1:", 0), 0u);

    // A copy started in the programs' folder works there with a watchdog of its own; neither
    // pair sees the other's programs.
    ASSERT_TRUE(StartDetached(programs + "/Velk"));
    ::unsetenv("XDG_CONFIG_HOME");
    ASSERT_TRUE(waitUntil([&] { return inPrograms("VelkGuardian").size() == 1; }));
    ProcessId copy = inPrograms("Velk").at(0);
    EXPECT_EQ(inBase("VelkGuardian"), std::vector{guardian});
    EXPECT_EQ(inBase("Velk"), std::vector{velk});

    // A hung main program: the watchdog takes the service's main process over before the kill,
    // and the new main program, started in the same base folder, takes it back.
    ASSERT_EQ(::kill(velk, SIGSTOP), 0);
    ProcessId restarted = -1;
    // One look at the list per poll: the old program may end between two looks.
    ASSERT_TRUE(waitUntil(
        [&] {
            auto running = inBase("Velk");
            restarted = running.size() == 1 ? running[0] : -1;
            return restarted > 0 && restarted != velk;
        },
        std::chrono::seconds(45)));
    EXPECT_EQ(commandLine(restarted), programs + "/Velk --base-folder " + base + " ");
    EXPECT_TRUE(
        waitUntil([&] { return toldLast("READY=1\nMAINPID=" + std::to_string(restarted)); }));
    std::vector<std::string> expected{"READY=1\nMAINPID=" + std::to_string(velk),
                                      "MAINPID=" + std::to_string(guardian),
                                      "READY=1\nMAINPID=" + std::to_string(restarted)};
    EXPECT_EQ(told(), expected);
    EXPECT_EQ(inBase("VelkGuardian"), std::vector{guardian});
    EXPECT_EQ(inPrograms("Velk"), std::vector{copy}) << "the copy's program is left alone";

    // The journal: each start with its priority, the failure of each start as an error, the
    // restart as a warning of the watchdog, and the end of the new Velk; the new Velk writes
    // to the same stream.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(restarted) + "/fd/2"), journal);
    ASSERT_EQ(::kill(restarted, SIGTERM), 0);
    auto journalText = [&] {
        std::string text;
        readWholeFile(journal, text);
        return text;
    };
    EXPECT_TRUE(waitUntil([&] { return journalText().find("<6>Velk: край") != std::string::npos; }))
        << journalText();
    const std::string text = journalText();
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    auto count = [&](const std::string& beginning) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(beginning, 0) == 0; });
    };
    EXPECT_EQ(count("<6>Velk: основна папка " + base + "; ключ"), 2) << text;
    EXPECT_EQ(count("<3>Velk: [105] Защитената стойност на SMTP/PASSWORD"), 2) << text;
    EXPECT_EQ(count("<4>VelkGuardian: [109] VelkGuardian спря Velk (процес " +
                    std::to_string(velk) +
                    ") и го стартира отново: сигналът в Guard.txt не се е променял "),
              1)
        << text;
    EXPECT_EQ(count("<6>Velk: край на работата (код на изход 0); основна папка " + base), 1)
        << text;
    std::string secureLog;
    readWholeFile(base + "/SecureLog.txt", secureLog);
    EXPECT_NE(secureLog.find("=109_VelkGuardian спря Velk (процес " + std::to_string(velk) + ")"),
              std::string::npos)
        << secureLog;
}

} // namespace

namespace {

// Why a step of the run as another user failed (the child's exit status).
const char* const kOtherUserSteps[] = {
    "passed",
    "Velk or its watchdog was not found by the command line",
    "Velk's executable was readable: it is dumpable",
    "the watchdog's executable was readable: it is dumpable",
    "Velk's command line was not made absolute",
    "no new Velk after the hung one",
    "the watchdog changed during the restart",
};

// The service as its own user runs it: Velk and its watchdog are not dumpable, so neither can
// read the other's executable or working folder, and they still find each other by their
// command lines (a relative start included) and the watchdog restarts a hung Velk.
TEST_F(InstalledPrograms, NotDumpableProgramsOfAnotherUserStillFindEachOther) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run the programs as another user";
    fs::permissions(dir.path(), fs::perms(0755));
    WriteIniValue(base + "/Options.txt", "GUARDIAN", "INTERVAL", "10");
    for (const auto& entry : fs::recursive_directory_iterator(base))
        ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
    const std::string programsFolder = programs, baseFolder = base;
    int step = asOtherUser([&] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_CONFIG_HOME", (baseFolder + "/.config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", baseFolder.c_str(), 1);
        // Started by relative names, as a person in the programs' folder would.
        if (::chdir(programsFolder.c_str()) != 0 ||
            !StartDetached("./Velk", {"--base-folder", "../state"}))
            return 1;
        auto inBase = [&](const char* name) {
            return FindProcesses(name, programsFolder, baseFolder);
        };
        if (!waitUntil([&] {
                return beat().size() == 17 && inBase("Velk").size() == 1 &&
                       inBase("VelkGuardian").size() == 1;
            }))
            return 1;
        ProcessId velk = inBase("Velk")[0], guardian = inBase("VelkGuardian")[0];
        auto hidden = [](ProcessId pid) {
            char target[PATH_MAX];
            std::string link = "/proc/" + std::to_string(pid) + "/exe";
            return ::readlink(link.c_str(), target, sizeof target) < 0 && errno == EACCES;
        };
        // Each hides itself first thing in main, a moment after it started.
        if (!waitUntil([&] { return hidden(velk); }))
            return 2;
        if (!waitUntil([&] { return hidden(guardian); }))
            return 3;
        if (commandLine(velk) !=
            programsFolder + "/Velk --base-folder " + programsFolder + "/../state ")
            return 4;
        ::kill(velk, SIGSTOP);
        if (!waitUntil(
                [&] {
                    auto running = inBase("Velk");
                    return running.size() == 1 && running[0] != velk;
                },
                std::chrono::seconds(45)))
            return 5;
        return inBase("VelkGuardian") == std::vector{guardian} ? 0 : 6;
    });
    ASSERT_GE(step, 0) << "could not run as another user";
    EXPECT_EQ(step, 0) << kOtherUserSteps[std::min<size_t>(step, std::size(kOtherUserSteps) - 1)];
}

} // namespace
