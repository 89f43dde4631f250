/*
 * Tests TaskList, which keeps the backup tasks in an INI file, against files written by hand in a
 * temp directory under a fake clock. The fixture writes raw text to Tasks.ini and reads single
 * values back with ReadIniValue. Each test can therefore check both what LoadTasks makes of a file
 * and what addTask, taskChanged and deleteTask leave in it. Other tests cover defaults for missing
 * keys, load errors that keep the tasks read so far, file permissions, the proposed name and
 * isDatabase.
 */
#include "BackupTasks.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "OtherUser.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;

namespace {

struct TaskListFixture : ::testing::Test {
    TempDir dir;
    // Its date is the default Date of a task whose date cannot be read, and the date inside
    // proposedName. Its 09:30 is the default Time.
    FakeClock clock{{2026, 12, 13, 9, 30, 15}};
    std::string path = dir.file("Tasks.ini");
    TaskList list{path, clock};

    // Replaces the whole file with the given text.
    void write(const std::string& text) { std::ofstream(path) << text; }
    std::string readText(const std::string& file) {
        std::string bytes;
        readWholeFile(file, bytes);
        return bytes;
    }
    std::string value(const std::string& section, const std::string& key) {
        return ReadIniValue(path, section, key, "<none>");
    }
};

} // namespace

TEST_F(TaskListFixture, RoundTripKeepsEveryFieldAndTheNetSection) {
    // A section written beforehand that must survive every save of the tasks.
    write("[NET]\nH=ftp.example.org\nU=bk\nP=secret-protected\n");
    list.addTask("Fin", {2027, 1, 31}, {1900, 1, 1, 2, 30, 0});
    list.addTask("Docs", {2026, 12, 14}, {1900, 1, 1, 23, 59, 59});
    list.tasks()[0].Target = "/data/fin.fdb";
    list.tasks()[0].Destination = "/backup";
    list.tasks()[0].Type = DayOfMonth;
    list.tasks()[0].Verify = VerifyEveryBackup;
    // Writes the in-memory edits to Task0 back to the file.
    list.taskChanged();

    TaskList again(path, clock);
    again.LoadTasks();
    ASSERT_EQ(again.count(), 2);
    const BackupTask& t = again.tasks()[0];
    EXPECT_EQ(t.Name, "Fin");
    EXPECT_EQ(t.Target, "/data/fin.fdb");
    EXPECT_EQ(t.Destination, "/backup");
    EXPECT_EQ(t.Date, (DateTime{2027, 1, 31}));
    EXPECT_EQ(t.Time.hour, 2);
    EXPECT_EQ(t.Time.minute, 30);
    EXPECT_EQ(t.Type, DayOfMonth);
    EXPECT_EQ(t.Verify, VerifyEveryBackup);
    // A new task is verified weekly.
    EXPECT_EQ(again.tasks()[1].Verify, VerifyWeekly);
    // Verify is stored as a number, and weekly is 1.
    EXPECT_EQ(value("Task1", "Verify"), "1");
    EXPECT_FALSE(t.locked);
    EXPECT_EQ(t.lockCounter, again.lockLength());
    // A new task is saved with empty paths.
    EXPECT_EQ(value("Task1", "Target"), "");
    EXPECT_EQ(value("Task1", "Destination"), "");
    // Dates are stored as day.month.year and times as hours:minutes:seconds.
    EXPECT_EQ(value("Task1", "Date"), "14.12.2026");
    EXPECT_EQ(value("Task1", "Time"), "23:59:59");
    // The FTP export account is not the task list's to touch.
    EXPECT_EQ(value("NET", "H"), "ftp.example.org");
    EXPECT_EQ(value("NET", "P"), "secret-protected");
}

TEST_F(TaskListFixture, MissingValuesTakeTheirDefaults) {
    write("[NET]\nH=x\n");
    list.LoadTasks();
    EXPECT_EQ(list.count(), 0);

    // Task0 has a Time and an impossible 31 February; Task1 has no keys at all.
    write("[SYSTEM]\nCount=2\n[Task0]\nTime=10:00:00\nDate=31.02.2026\n[Task1]\n");
    list.LoadTasks();
    ASSERT_EQ(list.count(), 2);
    for (const BackupTask& t : list.tasks()) {
        EXPECT_EQ(t.Name, "Error");
        EXPECT_EQ(t.Target, "Error");
        EXPECT_EQ(t.Destination, "Error");
        EXPECT_EQ(t.Type, Once);
        // A task of an older program, without the key, is never verified.
        EXPECT_EQ(t.Verify, VerifyNever);
        // A date that cannot be read is today.
        EXPECT_EQ(t.Date, clock.now().dateOnly());
    }
    // Task1's missing Time takes the clock's hour and minute, 09:30.
    EXPECT_EQ(list.tasks()[1].Time.hour, 9);
    EXPECT_EQ(list.tasks()[1].Time.minute, 30);
}

TEST_F(TaskListFixture, ConversionErrorsStopLoadingAndKeepWhatWasRead) {
    // Each file breaks in Task1. Loading stops there and throws, keeping only Task0, so Task2 is
    // never read. Verify=3 fails by being out of range, not by being unreadable.
    const char* cases[] = {
        "[SYSTEM]\nCount=3\n[Task0]\nName=A\n[Task1]\nName=B\nType=x\n[Task2]\nName=C\n",
        "[SYSTEM]\nCount=3\n[Task0]\nName=A\n[Task1]\nName=B\nTime=late\n[Task2]\nName=C\n",
        "[SYSTEM]\nCount=3\n[Task0]\nName=A\n[Task1]\nName=B\nVerify=3\n[Task2]\nName=C\n",
        "[SYSTEM]\nCount=3\n[Task0]\nName=A\n[Task1]\nName=B\nVerify=x\n[Task2]\nName=C\n",
    };
    for (const char* text : cases) {
        write(text);
        EXPECT_THROW(list.LoadTasks(), TaskLoadError);
        ASSERT_EQ(list.count(), 1);
        EXPECT_EQ(list.tasks()[0].Name, "A");
    }
    // An unreadable Count stops before the list is cleared.
    write("[SYSTEM]\nCount=many\n");
    EXPECT_THROW(list.LoadTasks(), TaskLoadError);
    EXPECT_EQ(list.count(), 1);
}

// A file that is no task list, or whose count or a task's kind makes no sense, is an error
// with its reason (logged with code 36 by the page), never an empty list loaded without a word;
// the tasks read before the bad one stay.
TEST_F(TaskListFixture, FilesThatAreNoSoundTaskListAreErrorsNotEmptyLists) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
        int kept;
    };
    // kept is the number of tasks read before the bad one. A fresh TaskList in each case keeps
    // earlier cases from adding to it.
    const Case cases[] = {
        {"garbage", "\x01\x02 this is not a task list\nnor=this\n", "няма нито един раздел", 0},
        {"no sections", "Count=2\nName=A\n", "няма нито един раздел", 0},
        {"negative count", "[SYSTEM]\nCount=-5\n[Task0]\nName=A\n", "\"-5\" не е валиден брой", 0},
        {"count lost", "[NET]\nH=h\n[Task0]\nName=A\n", "липсва SYSTEM/Count", 0},
        {"type below", "[SYSTEM]\nCount=2\n[Task0]\nName=A\n[Task1]\nName=B\nType=-1\n",
         "\"-1\" не е валиден вид задача (Task1/Type)", 1},
        {"type above", "[SYSTEM]\nCount=1\n[Task0]\nName=A\nType=3\n", "(Task0/Type)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        TaskList fresh(path, clock);
        try {
            fresh.LoadTasks();
            ADD_FAILURE() << "loaded without an error";
        } catch (const TaskLoadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_EQ(fresh.count(), c.kept);
    }
    // What stays an ordinary list: no file, an empty one, only the FTP export account, a count
    // of 0 with the section a deletion left behind.
    for (const char* text : {"", "\n", "[NET]\nH=h\n", "[SYSTEM]\nCount=0\n[Task0]\nName=A\n"}) {
        write(text);
        EXPECT_NO_THROW(list.LoadTasks()) << text;
        EXPECT_EQ(list.count(), 0) << text;
    }
}

TEST_F(TaskListFixture, ACountBeyondTheTaskSectionsIsAnErrorNotThatManyTasks) {
    // Each count is larger than the number of sections, up to the int maximum. Loading reads Task0
    // and task1, whose lower case still matches, keeps those 2 and then throws instead of making
    // that many tasks.
    for (const char* count : {"3", "999999", "2147483647"}) {
        write(std::string("[SYSTEM]\nCount=") + count + "\n[Task0]\nName=A\n[task1]\nName=B\n");
        EXPECT_THROW(list.LoadTasks(), TaskLoadError) << count;
        ASSERT_EQ(list.count(), 2) << count;
        EXPECT_EQ(list.tasks()[1].Name, "B");
    }
}

TEST_F(TaskListFixture, TheFileIsKeptFromOtherUsersAndNeverReplacedWhenUnreadable) {
    write("[NET]\nH=ftp.example.org\nP=enc1:secret\n");
    // The file starts out readable by others; a save must leave it at 0600, read and write for the
    // owner only.
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    list.addTask("Fin", {2026, 12, 14}, {});
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600));

    // Another account whose copy of the program cannot read the file must not replace it.
    if (geteuid() != 0)
        GTEST_SKIP() << "switching accounts needs root";
    // The directory is opened to all and the file made write-only for its owner. The other account
    // can reach the file but cannot read it.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    std::filesystem::permissions(path, std::filesystem::perms(0200));
    std::string before = readText(path);
    // asOtherUser runs the lambda under another account and returns its result. 0 means SaveTasks
    // refused with IniError.
    int status = asOtherUser([&] {
        TaskList other(path, clock);
        // Gives the other list a task to save, so a save that went ahead would change the file.
        other.tasks().push_back(BackupTask{});
        try {
            other.SaveTasks(-1);
        } catch (const IniError&) {
            return 0;
        }
        return 1;
    });
    EXPECT_EQ(status, 0) << "saving went on without the file";
    EXPECT_EQ(readText(path), before);
}

TEST_F(TaskListFixture, DeletingTheMiddleTaskRenumbersAndLeavesTheOldLastSection) {
    for (const char* name : {"First", "Second", "Third"})
        list.addTask(name, {2026, 12, 14}, {1900, 1, 1, 1, 0, 0});
    // The remaining tasks are written as Task0 and Task1, and Count drops to 2.
    list.deleteTask(1);
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.tasks()[0].Name, "First");
    EXPECT_EQ(list.tasks()[1].Name, "Third");
    EXPECT_EQ(value("SYSTEM", "Count"), "2");
    EXPECT_EQ(value("Task0", "Name"), "First");
    EXPECT_EQ(value("Task1", "Name"), "Third");
    // Left behind beyond Count, and ignored when loading.
    EXPECT_EQ(value("Task2", "Name"), "Third");
    list.LoadTasks();
    EXPECT_EQ(list.count(), 2);
}

TEST_F(TaskListFixture, ProposedNameCountsTheTasks) {
    // After nine tasks, the proposal carries the clock's date and count + 1 = 10.
    for (int i = 0; i < 9; ++i)
        list.addTask("T", {2026, 12, 14}, {});
    EXPECT_EQ(list.proposedName(), "Задача 13.12.2026_10");
}

TEST(BackupTask, DatabaseByTheLastThreeCharacters) {
    // The last three characters decide, in any case: fdb or gdb counts. xfdb needs no dot,
    // .fdb.bak does not count, and db and the empty path are too short.
    const std::pair<const char*, bool> cases[] = {
        {"/d/fin.fdb", true},    {"/d/FIN.GDB", true}, {"/d/x.Fdb", true}, {"/d/xfdb", true},
        {"/d/x.fdb.bak", false}, {"/d/x.ib", false},   {"db", false},      {"", false},
    };
    for (auto [target, database] : cases) {
        BackupTask t;
        t.Target = target;
        EXPECT_EQ(t.isDatabase(), database) << target;
    }
}
