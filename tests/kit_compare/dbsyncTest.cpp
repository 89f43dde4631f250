/*
 * Tests the dbsync tool end to end by running its built binary through the shell and checking its
 * exit status, its standard output and standard error, and what it leaves in the databases.
 * Standard output is read through a pipe and standard error through a file, so each check sees
 * them apart. The fixture uses isql to create two UTF8 databases whose table T differs, so every
 * fixture test starts from the same schema difference. Some tests build their own databases, and
 * some skip unless a test server is reachable or the test runs as root.
 */
#include "KitTestSupport.h"
#include "OtherUser.h"
#include "QueryScalar.h"
#include "TestServers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Result of one run; status stays -1 if the tool could not be started or did not exit normally.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs dbsync with the arguments; stdout and stderr apart.
ToolRun dbsync(const TempDir& dir, const std::string& arguments) {
    const std::string errFile = dir.file("stderr.txt");
    // Arguments go into the shell command as they are, so callers quote paths themselves. Each
    // call overwrites the same stderr.txt in dir.
    const std::string command = std::string(DBSYNC_PATH) + " " + arguments + " 2>'" + errFile + "'";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return run;
    }
    char buffer[4096];
    std::size_t n;
    // Reads until end of file so that the child finishes writing before pclose waits for it.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int raw = pclose(pipe);
    // pclose returns a wait status: a normal exit with code 2 gives 2, and death by a signal gives
    // -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // The error file is read only after pclose, when the child has finished writing it.
    std::ifstream in(errFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    run.err = s.str();
    return run;
}

// Counts newline characters, so "a\n" gives 1 and a message with no final newline gives 0.
int lineCount(const std::string& text) {
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

class DbsyncTest : public ::testing::Test {
protected:
    // Master's T has NAME and there is a table N with a computed column, while target's T has OLD
    // and no N. A diff therefore has to create N, add NAME and drop OLD.
    void SetUp() override {
        master = dir.file("master.fdb");
        target = dir.file("target.fdb");
        CreateDatabaseFile(master, "UTF8", dir);
        CreateDatabaseFile(target, "UTF8", dir);
        RunIsql(master,
                "create table T (ID integer not null, NAME varchar(20) default 'a');\n"
                "create table N (X integer, Y computed by (X * 2));\n",
                dir.path());
        RunIsql(target, "create table T (ID integer not null, OLD integer);\n", dir.path());
    }

    TempDir dir;
    std::string master, target;
};

} // namespace

TEST_F(DbsyncTest, DiffPrintsTheScriptApplyRunsIt) {
    const ToolRun diff = dbsync(dir, "diff '" + master + "' '" + target + "'");
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(diff.err, "");
    // Script lines end in CRLF. The expected CREATE for N lists only X, not the computed Y.
    EXPECT_NE(diff.out.find("\r\nCREATE TABLE N(X INTEGER);\r\n"), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("\r\nALTER TABLE T ADD NAME VARCHAR(20) DEFAULT 'a';\r\n"),
              std::string::npos);
    EXPECT_NE(diff.out.find("\r\nALTER TABLE T DROP OLD;\r\n"), std::string::npos);
    // The script's CONNECT names the target with user SYSDBA, though no -u was given to diff.
    EXPECT_NE(diff.out.find("CONNECT '" + target + "' USER 'SYSDBA';"), std::string::npos);

    const ToolRun apply = dbsync(dir, "apply -u SYSDBA '" + master + "' '" + target + "'");
    EXPECT_EQ(apply.status, 0) << apply.out << apply.err;
    // The success message is matched exactly as the tool prints it.
    EXPECT_NE(apply.out.find("< Script executed succesfully! >"), std::string::npos);

    // Now only the header is left.
    const ToolRun again = dbsync(dir, "diff '" + master + "' '" + target + "'");
    EXPECT_EQ(again.status, 0);
    // After apply, a second diff emits no ALTER or CREATE, so the schemas now match.
    EXPECT_EQ(again.out.find("ALTER"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("CREATE"), std::string::npos) << again.out;
}

TEST_F(DbsyncTest, FailedStatementsGiveANonZeroStatus) {
    // A new foreign key over a row without its parent: the server refuses,
    // the run goes on, reports the failure and ends with status 1.
    RunIsql(master,
            "create table ZP (ID integer not null primary key);\n"
            "create table Z (A integer references ZP (ID));\n",
            dir.path());
    // Target's Z holds the value 5, which has no ZP parent, so adding master's foreign key fails
    // on the server.
    RunIsql(target,
            "create table ZP (ID integer not null primary key);\n"
            "create table Z (A integer);\ninsert into Z values (5);\n",
            dir.path());
    const ToolRun apply = dbsync(dir, "apply '" + master + "' '" + target + "'");
    EXPECT_EQ(apply.status, 1) << apply.out;
    EXPECT_NE(apply.out.find("< Script executed: 1 errors... >"), std::string::npos) << apply.out;
    // Standard error sums up the failures in one line.
    EXPECT_EQ(apply.err, "dbsync: 1 statement(s) failed\n");
}

TEST_F(DbsyncTest, BadArgumentsAndUnreachableDatabasesGiveOneLine) {
    struct Row {
        std::string arguments;
        int status;
        std::string start;
    };
    // Usage and rename errors give status 2, and unreadable databases give 3. Rename errors that
    // name columns or tables are checked against the target's real schema, so those rows use the
    // fixture's files.
    const std::vector<Row> rows = {
        {"", 2, "dbsync: no command given"},
        {"merge a b", 2, "dbsync: unknown command merge"},
        {"diff onlyone", 2, "dbsync: expected MASTER and TARGET"},
        {"diff -x a b", 2, "dbsync: unknown option -x"},
        {"diff a b -p", 2, "dbsync: option -p needs a value"},
        {"diff --rename T.OLD a b", 2, "dbsync: bad --rename T.OLD (TABLE.OLD=NEW)"},
        {"diff --rename=.OLD=NEW a b", 2, "dbsync: bad --rename .OLD=NEW (TABLE.OLD=NEW)"},
        {"apply --rename T.NOPE=X '" + master + "' '" + target + "'", 2,
         "dbsync: --rename T.NOPE=X: TARGET has no column NOPE in T"},
        {"apply --rename T.OLD=ID '" + master + "' '" + target + "'", 2,
         "dbsync: --rename T.OLD=ID: TARGET has a column ID in T already"},
        {"diff --rename X.OLD=ID '" + master + "' '" + target + "'", 2,
         "dbsync: --rename X.OLD=ID: TARGET has no table X"},
        {"diff '" + master + "' '" + dir.file("missing.fdb") + "'", 3,
         "dbsync: cannot read " + dir.file("missing.fdb") + ": "},
        {"apply '" + dir.file("missing.fdb") + "' '" + target + "'", 3,
         "dbsync: cannot read " + dir.file("missing.fdb") + ": "},
    };
    for (const Row& row : rows) {
        const ToolRun run = dbsync(dir, row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments;
        // rfind with position 0 is true only when err begins with start. For a missing file, only
        // the part before the system's reason is compared.
        EXPECT_EQ(run.err.rfind(row.start, 0), 0u) << row.arguments << ": " << run.err;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        // No failure writes anything to standard output.
        EXPECT_EQ(run.out, "") << row.arguments;
    }
}

namespace {

// A text quoted for the shell.
std::string quoted(const std::string& text) {
    // Embedded single quotes are not escaped, so text must not contain one.
    return "'" + text + "'";
}

} // namespace

// A server login's password comes from a file or standard input; -p still works but warns
// that every user can read it in the process list.
TEST_F(DbsyncTest, PasswordFromAFileOrStandardInputAndMinusPWithAWarning) {
    const velk::test::FirebirdServer server = velk::test::firebirdServer();
    if (!server.available())
        GTEST_SKIP() << velk::test::kNoTestServers;
    // The server runs as its own user: the folder and the databases must be open to it.
    namespace fs = std::filesystem;
    // perms::all opens the folder to every user (0777).
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(master, fs::perms(0666));
    fs::permissions(target, fs::perms(0666));
    std::ofstream(dir.file("good")) << server.password << "\n";
    // "bad" holds the password with an extra x, so its login fails with status 3.
    std::ofstream(dir.file("bad")) << server.password << "x\n";
    ::unsetenv("ISC_PASSWORD");
    const std::string databases = " -u " + quoted(server.user) + " " + quoted(server.at(master)) +
                                  " " + quoted(server.at(target));
    struct Row {
        std::string arguments;
        int status;
        std::string err; // its beginning; empty: nothing on standard error
    } rows[] = {
        {"diff --password-file=" + quoted(dir.file("good")) + databases, 0, ""},
        {"diff --password-file - " + databases + " < " + quoted(dir.file("good")), 0, ""},
        {"diff -p " + quoted(server.password) + databases, 0,
         "dbsync: warning: a password given with -p can be read by every user"},
        {"diff --password-file " + quoted(dir.file("bad")) + databases, 3, "dbsync: cannot read "},
        {"diff" + databases, 3, "dbsync: cannot read "},
    };
    for (const Row& row : rows) {
        const ToolRun run = dbsync(dir, row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments << "\n" << run.err;
        // Compares only the expected beginning; an empty expectation then requires the whole of
        // stderr to be empty.
        EXPECT_EQ(run.err.substr(0, row.err.size()), row.err) << row.arguments;
        if (row.err.empty()) {
            EXPECT_EQ(run.err, "") << row.arguments;
        }
        if (row.status == 0) {
            // A working login must show the drop that comes from the fixture's schema difference.
            EXPECT_NE(run.out.find("ALTER TABLE T DROP OLD;"), std::string::npos) << row.arguments;
        }
    }
}

// While dbsync holds a password it is not dumpable: another process of its user cannot read its
// executable link (nor its memory), where it can read an ordinary program's.
TEST(DbsyncProcess, IsNotDumpable) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run the programs as another user";
    // 0 means dbsync's link was hidden and cat's was not, 1 means dbsync's was readable, and 2
    // means the control failed.
    int result = asOtherUser([] {
        // The child's standard input is a pipe whose write end the parent keeps open, so a program
        // reading it blocks. After 500 ms the parent tries readlink on /proc/PID/exe, and counts
        // the link as hidden only if that fails with EACCES. Closing the write end then gives end
        // of file, so the child exits and is reaped.
        auto hiddenWhileWaiting = [](const char* program, std::vector<const char*> argv) {
            int input[2];
            if (::pipe(input) != 0)
                return -1;
            pid_t pid = ::fork();
            if (pid == 0) {
                ::dup2(input[0], 0);
                ::close(input[1]);
                int null = ::open("/dev/null", O_WRONLY);
                ::dup2(null, 1);
                ::dup2(null, 2);
                // execv needs a null-terminated argument list; status 127 marks a failed exec.
                argv.push_back(nullptr);
                ::execv(program, const_cast<char* const*>(argv.data()));
                ::_exit(127);
            }
            ::close(input[0]);
            // It reads its password from the pipe, so it waits there.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            char target[PATH_MAX];
            const std::string link = "/proc/" + std::to_string(pid) + "/exe";
            const bool hidden =
                ::readlink(link.c_str(), target, sizeof target) < 0 && errno == EACCES;
            ::close(input[1]);
            ::waitpid(pid, nullptr, 0);
            return hidden ? 1 : 0;
        };
        // cat also blocks reading standard input, so its link must still be readable while it
        // waits.
        if (hiddenWhileWaiting("/bin/cat", {"cat"}) != 0)
            return 2; // the control: an ordinary program's link is readable
        // dbsync with "--password-file -" blocks reading the password before it opens a or b.
        return hiddenWhileWaiting(DBSYNC_PATH,
                                  {"dbsync", "diff", "--password-file", "-", "a", "b"}) == 1
                   ? 0
                   : 1;
    });
    EXPECT_EQ(result, 0) << (result == 2 ? "the control could not be told apart"
                                         : "dbsync is dumpable");
}

// Paths with Cyrillic letters open as isql-fb and gbak open them, whatever the database's own
// character set (the connection is made again in it): here UTF8 and WIN1251, in both roles.
TEST_F(DbsyncTest, PathsWithCyrillicLettersOpen) {
    std::filesystem::create_directories(dir.file("Бази"));
    const std::string store = dir.file("Бази/Склад.fdb"), cash = dir.file("Бази/Каса.fdb");
    CreateDatabaseFile(store, "UTF8", dir);
    CreateDatabaseFile(cash, "WIN1251", dir);
    RunIsql(store, "create table T (ID integer);\n", dir.path());
    // Each database serves once as master and once as target.
    for (const auto& [from, to] : {std::pair{store, cash}, {cash, store}}) {
        const ToolRun diff = dbsync(dir, "diff '" + from + "' '" + to + "'");
        EXPECT_EQ(diff.status, 0) << diff.err;
        EXPECT_EQ(diff.err, "");
        // The script's CONNECT repeats the target path exactly as given.
        EXPECT_NE(diff.out.find("CONNECT '" + to + "'"), std::string::npos) << diff.out;
    }
}

// A script that would drop stored values is printed with the count on standard error and is
// not run unless allowed; a stated rename keeps the column's values.
TEST_F(DbsyncTest, DataLossIsRefusedUnlessAllowedAndRenamesKeepValues) {
    const std::string m = dir.file("lm.fdb"), t = dir.file("lt.fdb");
    CreateDatabaseFile(m, "UTF8", dir);
    CreateDatabaseFile(t, "UTF8", dir);
    // Master calls the column SOC_SEC_NO while target calls it SSN and holds 2 values in it, plus
    // OLD_LOG with 1 row. Without a rename, the script would drop both.
    RunIsql(m, "create table EMPLOYEE (ID integer not null, SOC_SEC_NO varchar(11));\n",
            dir.path());
    RunIsql(t,
            "create table EMPLOYEE (ID integer not null, SSN varchar(11));\n"
            "insert into EMPLOYEE values (1, '111-11-1111');\n"
            "insert into EMPLOYEE values (2, '222-22-2222');\n"
            "create table OLD_LOG (X integer);\ninsert into OLD_LOG values (7);\n",
            dir.path());
    const std::string pair = " '" + m + "' '" + t + "'";
    const std::string dropColumn = "ALTER TABLE EMPLOYEE DROP SSN would delete 2 value(s)";
    const std::string dropTable = "DROP TABLE OLD_LOG would delete 1 row(s)";

    const ToolRun diff = dbsync(dir, "diff" + pair);
    EXPECT_EQ(diff.status, 0) << diff.err;
    // diff still exits 0 and prints the script, with one refusal line per loss on stderr: the
    // column first, then the table.
    EXPECT_EQ(diff.err, "dbsync: data loss refused: " + dropColumn +
                            "\ndbsync: data loss refused: " + dropTable + "\n");
    EXPECT_NE(diff.out.find("/* Data loss refused: " + dropColumn + " */"), std::string::npos)
        << diff.out;

    const ToolRun refused = dbsync(dir, "apply" + pair);
    // apply refuses with status 4 and writes nothing to stdout. The data is untouched: count(SSN)
    // is 2 and OLD_LOG has 1 row, which gives "2/1".
    EXPECT_EQ(refused.status, 4) << refused.out;
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("\ndbsync: apply refused: the script would lose data"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(QueryScalar(t, "select count(SSN) || '/' || (select count(*) from OLD_LOG) from "
                             "EMPLOYEE"),
              "2/1");

    const ToolRun apply =
        dbsync(dir, "apply --rename EMPLOYEE.SSN=SOC_SEC_NO --allow-data-loss" + pair);
    EXPECT_EQ(apply.status, 0) << apply.out << apply.err;
    EXPECT_EQ(apply.err, "dbsync: data loss allowed: " + dropTable + "\n");
    EXPECT_NE(apply.out.find("< Exec SQL >: EMPLOYEE (SOC_SEC_NO): alter\n"), std::string::npos)
        << apply.out;
    // Both values survive under the new name and OLD_LOG is gone from rdb$relations, which gives
    // "111-11-1111,222-22-2222/0".
    EXPECT_EQ(
        QueryScalar(
            t, "select min(SOC_SEC_NO) || ',' || max(SOC_SEC_NO) || '/' || (select count(*) from "
               "rdb$relations where rdb$relation_name = 'OLD_LOG') from EMPLOYEE"),
        "111-11-1111,222-22-2222/0");

    const ToolRun again = dbsync(dir, "diff" + pair);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
    // After the rename and the drop, a new diff finds nothing to change and reports no loss.
    EXPECT_EQ(again.out.find("ALTER"), std::string::npos) << again.out;
}
