// Every program's command line as a user types it: help and version on standard output with
// status 0, a bad command line on standard error with status 2, each message under the
// program's name, and the GNU forms (--name=value, -xVALUE, "--" ending the options).
#include "ProcessFixture.h"
#include "TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// status stays -1 when the spawn fails or the child does not exit normally.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Reads a file whole in binary mode; a file that cannot be opened gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the program with the arguments and standard input from stdinFile (or /dev/null), in the
// folder dir; its two output streams apart.
ProgramRun runProgram(const TempDir& dir, const std::string& program, std::vector<std::string> args,
                      const std::string& stdinFile = "/dev/null") {
    // args is taken by value, so inserting argv[0] and taking data() pointers leaves the caller's
    // vector alone. The pointers stay valid while args lives.
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Both streams go to fixed files in dir, truncated by each run, so each run reads only its own
    // output.
    const std::string out = dir.file("stdout.txt"), err = dir.file("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ProgramRun run;
    pid_t pid = -1;
    // The child inherits environ, so the XDG_RUNTIME_DIR and QT_QPA_PLATFORM set in SetUp reach
    // it.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child ended by a signal is reported as -1, which never matches an expected status.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The files are read only after waitpid, when the child has finished writing them.
    run.out = readAll(out);
    run.err = readAll(err);
    return run;
}

struct CommandLines : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        // Qt's complaint about a missing runtime folder is not what these tests read.
        fs::create_directory(dir.file("runtime"));
        // The runtime folder is limited to its owner (0700).
        fs::permissions(dir.file("runtime"), fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", dir.file("runtime").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // A regular file, used where the programs expect a folder.
        std::ofstream(dir.file("file")) << "not a folder";
    }
};

TEST_F(CommandLines, EachProgramsArgumentsWithTheirStatusAndStreams) {
    // out and err are prefixes of the streams; an empty one means that stream must stay entirely
    // empty.
    struct Row {
        const char* program;
        std::vector<std::string> args;
        int status;
        std::string out; // the beginning of standard output
        std::string err; // the beginning of standard error
    };
    const std::string velk = VELK_MAIN_EXE, guardian = VELK_GUARDIAN_EXE, dbsync = VELK_DBSYNC_EXE,
                      vlusign = VELK_VLUSIGN_EXE;
    // For example, Velk's version output must be "Velk (Velkora) " followed by VELK_VERSION and a
    // newline.
    const std::string version = std::string(" (Velkora) ") + VELK_VERSION + "\n";
    const std::string file = dir.file("file"), empty = dir.file("empty");
    // An empty base folder, with which VelkGuardian ends at once with status 0.
    fs::create_directory(empty);
    const std::vector<Row> rows = {
        // Velk: Qt's own options still pass, nothing starts for help and version.
        {"Velk", {"--help"}, 0, "Usage: " + velk + " [options]\n", ""},
        {"Velk", {"-h"}, 0, "Usage: ", ""},
        {"Velk", {"--help-all"}, 0, "Usage: ", ""},
        {"Velk", {"--version"}, 0, "Velk" + version, ""},
        {"Velk", {"-platform", "offscreen", "-v"}, 0, "Velk" + version, ""},
        {"Velk", {"--x=y"}, 2, "", "Velk: unknown option --x"},
        {"Velk", {"-q"}, 2, "", "Velk: unknown option -q"},
        {"Velk", {"--base-folder=" + file}, 2, "", "Velk: " + file + ": "},
        {"Velk", {"--base-folder"}, 2, "", "Velk: Missing value after '--base-folder'"},
        {"Velk", {"--", "--version"}, 2, "", "Velk: unexpected argument --version"},
        // VelkGuardian: an empty base folder has nothing to watch and ends at once.
        {"VelkGuardian", {"--help"}, 0, "Usage: VelkGuardian [--base-folder FOLDER]\n", ""},
        {"VelkGuardian", {"--version"}, 0, "VelkGuardian" + version, ""},
        {"VelkGuardian", {"--base-folder=" + empty}, 0, "", ""},
        {"VelkGuardian", {"--base-folder", file}, 2, "", "VelkGuardian: " + file + ": "},
        {"VelkGuardian", {"--x=y"}, 2, "", "VelkGuardian: unknown option --x"},
        {"VelkGuardian", {"--help=y"}, 2, "", "VelkGuardian: option --help takes no value"},
        {"VelkGuardian", {"--base-folder"}, 2, "", "VelkGuardian: option --base-folder needs"},
        {"VelkGuardian", {"--", "--help"}, 2, "", "VelkGuardian: unexpected argument --help"},
        // dbsync: options anywhere, "--" makes the rest operands (here: names of databases).
        {"dbsync", {"--help"}, 0, "Usage: dbsync diff|apply", ""},
        {"dbsync", {"--version"}, 0, "dbsync" + version, ""},
        {"dbsync", {"diff", "--user=SYSDBA", "a", file}, 3, "", "dbsync: cannot read " + file},
        {"dbsync", {"-uSYSDBA", "diff", "a", file}, 3, "", "dbsync: cannot read " + file},
        {"dbsync", {"diff", "--", "a", "--x"}, 3, "", "dbsync: cannot read --x: "},
        {"dbsync", {"diff", "--x=y", "a", "b"}, 2, "", "dbsync: unknown option --x"},
        {"dbsync", {"diff", "-q", "a", "b"}, 2, "", "dbsync: unknown option -q"},
        {"dbsync", {"diff", "a", "b", "-u"}, 2, "", "dbsync: option -u needs a value"},
        {"dbsync",
         {"diff", "--password-file", dir.file("missing"), "a", "b"},
         2,
         "",
         "dbsync: cannot read the password file " + dir.file("missing")},
        // vlusign
        {"vlusign", {"--help"}, 0, "Usage: vlusign keygen KEYFILE\n", ""},
        {"vlusign", {"--version"}, 0, "vlusign" + version, ""},
        {"vlusign", {"verify", "--", "--x", file}, 1, "", "vlusign: PUBLICKEY is not a public key"},
        {"vlusign", {"--x=y"}, 2, "", "vlusign: unknown option --x"},
        {"vlusign", {"sign", "k"}, 2, "", "vlusign: wrong number of arguments for sign"},
        {"vlusign", {}, 2, "", "vlusign: no command given"},
    };
    // Maps each row's program name to the executable that is spawned.
    const std::map<std::string, std::string> paths = {
        {"Velk", velk}, {"VelkGuardian", guardian}, {"dbsync", dbsync}, {"vlusign", vlusign}};
    for (const Row& row : rows) {
        // The command as typed, which labels each failure message.
        std::string line = row.program;
        for (const std::string& a : row.args)
            line += " " + a;
        const ProgramRun run = runProgram(dir, paths.at(row.program), row.args);
        EXPECT_EQ(run.status, row.status) << line << "\n" << run.err;
        // If the output is shorter than the prefix, substr returns all of it and the comparison
        // fails.
        EXPECT_EQ(run.out.substr(0, row.out.size()), row.out) << line;
        if (row.out.empty()) {
            EXPECT_EQ(run.out, "") << line;
        }
        EXPECT_EQ(run.err.substr(0, row.err.size()), row.err) << line;
        if (row.err.empty()) {
            EXPECT_EQ(run.err, "") << line;
        } else { // one line
            // A non-empty error must be one newline-terminated line.
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << line << run.err;
        }
    }
}

// Help and version of an installed Velk without a base folder write nothing beside it (in its
// folder, as with the package's /usr/lib/velkora).
TEST_F(CommandLines, HelpAndVersionOfVelkWriteNothing) {
    fs::create_directory(dir.file("lib"));
    // The program is placed in lib under the name Velk, so anything it writes beside itself would
    // show in that folder.
    const std::string velk = proctest::installAs(VELK_MAIN_EXE, dir.file("lib"), "Velk");
    // An unknown option must not write anything beside the program either.
    for (const char* option : {"--help", "--version", "--x"}) {
        runProgram(dir, velk, {option});
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.file("lib")))
            names.insert(entry.path().filename().string());
        // After each option, Velk must be the only entry in lib.
        EXPECT_EQ(names, std::set<std::string>{"Velk"}) << option;
    }
}

// The vendor's round: a key, a signed statement beside the package, and verify printing the
// fields it checked; a renamed package, a name of another form and an old-form ".sig" refused.
TEST_F(CommandLines, VlusignSignsAStatementAndVerifyPrintsItsFields) {
    const std::string vlusign = VELK_VLUSIGN_EXE;
    const ProgramRun keygen = runProgram(dir, vlusign, {"keygen", dir.file("vendor.key")});
    ASSERT_EQ(keygen.status, 0) << keygen.err;
    // The public key is the first line of keygen's standard output.
    const std::string publicKey = keygen.out.substr(0, keygen.out.find('\n'));
    // The name carries application ABC and date 07032027, which the statement must render as
    // "application: ABC" and "date: 07.03.2027".
    const std::string package = dir.file("ABC07032027.vlu");
    // 1000 bytes, so the statement's size field reads 1000.
    std::ofstream(package, std::ios::binary) << std::string(1000, 'p');
    const ProgramRun signing = runProgram(dir, vlusign, {"sign", dir.file("vendor.key"), package});
    ASSERT_EQ(signing.status, 0) << signing.err;
    std::string sig;
    std::ifstream in(package + ".sig");
    sig.assign(std::istreambuf_iterator<char>(in), {});
    const std::string head = "velkora-package-statement 1\napplication: ABC\ndate: 07.03.2027\n"
                             "file: ABC07032027.vlu\nsize: 1000\nsha256: ";
    EXPECT_EQ(sig.substr(0, head.size()), head);
    // Seven lines in all: the five in head, the sha256 line and one more.
    EXPECT_EQ(std::count(sig.begin(), sig.end(), '\n'), 7);

    const ProgramRun verify = runProgram(dir, vlusign, {"verify", publicKey, package});
    EXPECT_EQ(verify.status, 0) << verify.err;
    for (const std::string& field : std::vector<std::string>{
             package + ": signature good\n", "  application: ABC (as the name says)\n",
             "  date:        07.03.2027 (as the name says)\n",
             "  file:        ABC07032027.vlu (the package's name)\n",
             "  size:        1000 bytes (the package's)\n", "  sha256:      "})
        EXPECT_NE(verify.out.find(field), std::string::npos) << verify.out;

    struct Refusal {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> args;
        std::string err;
    };
    // A copy whose name claims a later date, with the original statement copied beside it.
    const std::string renamed = dir.file("ABC08032027.vlu");
    // The arrangements are not undone, so each case sees the changes of the ones before it. After
    // "bytes changed" the package has 1001 bytes.
    const std::vector<Refusal> refusals = {
        {"renamed to a newer date",
         [&] {
             fs::copy_file(package, renamed);
             fs::copy_file(package + ".sig", renamed + ".sig");
         },
         {"verify", publicKey, renamed},
         "vlusign: " + renamed + ": the statement names the file ABC07032027.vlu"},
        {"bytes changed",
         [&] { std::ofstream(package, std::ios::app) << "x"; },
         {"verify", publicKey, package},
         "vlusign: " + package + ": the package has 1001 bytes"},
        {"old form",
         [&] {
             std::ofstream(package + ".sig", std::ios::trunc) << std::string(86, 'A') << "==\n";
         },
         {"verify", publicKey, package},
         "vlusign: " + package + ".sig is in the old form"},
        {"a name of another form",
         [&] { std::ofstream(dir.file("setup.zip")) << "x"; },
         {"sign", dir.file("vendor.key"), dir.file("setup.zip")},
         "vlusign: cannot sign " + dir.file("setup.zip")},
    };
    // Each refusal must end with status 1, an error starting with the expected text, and empty
    // standard output.
    for (const Refusal& r : refusals) {
        r.arrange();
        const ProgramRun run = runProgram(dir, vlusign, r.args);
        EXPECT_EQ(run.status, 1) << r.what;
        EXPECT_EQ(run.err.substr(0, r.err.size()), r.err) << r.what;
        EXPECT_EQ(run.out, "") << r.what;
    }
}

} // namespace
