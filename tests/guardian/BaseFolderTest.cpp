// The base folder option: how both programs read it, and the installed programs working in a
// base folder of their own as the service runs them, beside a copy in the programs' folder.
#include "BaseFolder.h"
#include "IniFile.h"
#include "ProcessFixture.h"
#include "TempDir.h"

#include <algorithm>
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

TEST(BaseFolderArgument, BothFormsAndTheOtherArguments) {
    struct Row {
        std::vector<const char*> argv;
        std::optional<std::string> folder;
        std::vector<std::string> rest;
        bool missing;
    } rows[] = {
        {{"Velk"}, std::nullopt, {}, false},
        {{"Velk", "--base-folder", "/var/lib/velkora"}, "/var/lib/velkora", {}, false},
        {{"Velk", "--base-folder=/srv/v", "-platform", "offscreen"},
         "/srv/v",
         {"-platform", "offscreen"},
         false},
        // The folder after the option is taken whatever it looks like.
        {{"Velk", "--base-folder", "--base-folder"}, "--base-folder", {}, false},
        {{"Velk", "--base-folder=a", "--base-folder", "b"}, "b", {}, false},
        {{"Velk", "x", "--base-folder"}, std::nullopt, {"x"}, true},
        {{"Velk", "--base-folderx"}, std::nullopt, {"--base-folderx"}, false},
    };
    for (const Row& row : rows) {
        auto parsed = parseBaseFolderArgument(static_cast<int>(row.argv.size()), row.argv.data());
        std::string line = row.argv.size() > 1 ? row.argv[1] : "";
        EXPECT_EQ(parsed.folder, row.folder) << line;
        EXPECT_EQ(parsed.rest, row.rest) << line;
        EXPECT_EQ(parsed.missingFolder, row.missing) << line;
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
    bool started = StartDetached(programs + "/Velk", {"--base-folder", base});
    ::unsetenv("NOTIFY_SOCKET");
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
}

} // namespace
