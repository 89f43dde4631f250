#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs dbsync with the arguments; stdout and stderr apart.
ToolRun dbsync(const TempDir& dir, const std::string& arguments) {
    const std::string errFile = dir.file("stderr.txt");
    const std::string command = std::string(DBSYNC_PATH) + " " + arguments + " 2>'" + errFile + "'";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return run;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(errFile, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    run.err = s.str();
    return run;
}

int lineCount(const std::string& text) {
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

class DbsyncTest : public ::testing::Test {
protected:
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
    EXPECT_NE(diff.out.find("\r\nCREATE TABLE N(X INTEGER);\r\n"), std::string::npos) << diff.out;
    EXPECT_NE(diff.out.find("\r\nALTER TABLE T ADD NAME VARCHAR(20) DEFAULT 'a';\r\n"),
              std::string::npos);
    EXPECT_NE(diff.out.find("\r\nALTER TABLE T DROP OLD;\r\n"), std::string::npos);
    EXPECT_NE(diff.out.find("CONNECT '" + target + "' USER 'SYSDBA';"), std::string::npos);

    const ToolRun apply = dbsync(dir, "apply -u SYSDBA '" + master + "' '" + target + "'");
    EXPECT_EQ(apply.status, 0) << apply.out << apply.err;
    EXPECT_NE(apply.out.find("< Script executed succesfully! >"), std::string::npos);

    // Now only the header is left.
    const ToolRun again = dbsync(dir, "diff '" + master + "' '" + target + "'");
    EXPECT_EQ(again.status, 0);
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
    RunIsql(target,
            "create table ZP (ID integer not null primary key);\n"
            "create table Z (A integer);\ninsert into Z values (5);\n",
            dir.path());
    const ToolRun apply = dbsync(dir, "apply '" + master + "' '" + target + "'");
    EXPECT_EQ(apply.status, 1) << apply.out;
    EXPECT_NE(apply.out.find("< Script executed: 1 errors... >"), std::string::npos) << apply.out;
    EXPECT_EQ(apply.err, "dbsync: 1 statement(s) failed\n");
}

TEST_F(DbsyncTest, BadArgumentsAndUnreachableDatabasesGiveOneLine) {
    struct Row {
        std::string arguments;
        int status;
        std::string start;
    };
    const std::vector<Row> rows = {
        {"", 2, "dbsync: no command given"},
        {"merge a b", 2, "dbsync: unknown command merge"},
        {"diff onlyone", 2, "dbsync: expected MASTER and TARGET"},
        {"diff -x a b", 2, "dbsync: unknown option -x"},
        {"diff a b -p", 2, "dbsync: option -p needs a value"},
        {"diff '" + master + "' '" + dir.file("missing.fdb") + "'", 3,
         "dbsync: cannot read " + dir.file("missing.fdb") + ": "},
        {"apply '" + dir.file("missing.fdb") + "' '" + target + "'", 3,
         "dbsync: cannot read " + dir.file("missing.fdb") + ": "},
    };
    for (const Row& row : rows) {
        const ToolRun run = dbsync(dir, row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments;
        EXPECT_EQ(run.err.rfind(row.start, 0), 0u) << row.arguments << ": " << run.err;
        EXPECT_EQ(lineCount(run.err), 1) << run.err;
        EXPECT_EQ(run.out, "") << row.arguments;
    }
}
