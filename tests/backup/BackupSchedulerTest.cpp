/*
 * Tests the backup scheduler's due rules, its tick loop and the task status file, using a fake
 * clock and recording hooks in place of real backups. A table of DueCase rows checks isDue row by
 * row. SchedulerFixture builds a task list in a temp directory and wires the scheduler's hooks to
 * vectors that record log lines, mails, path failures and runs. Its tick() advances the clock five
 * seconds after each scheduler tick. The tests read those vectors and the tasks' lock fields to
 * check once-per-minute logging, the lock countdown, queuing of tasks that fall due during a run,
 * and recovery after hooks throw.
 */
#include "BackupScheduler.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "TaskStatus.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;

namespace {

// One row of the isDue table: the task's type, date and hour:minute, the moment asked about and
// the expected answer. name labels the row in failure output and in the generated test name.
struct DueCase {
    const char* name;
    // Held as a plain int so that a value matching none of the named kinds, 7 in the last row, can
    // be listed.
    int type;
    DateTime date;
    int hour, minute;
    DateTime now;
    bool due;
};

// The rows cover the edges. The whole due minute counts: second 59 is still due, the next minute
// is not. Once needs the exact date and EveryDay ignores it. DayOfMonth compares only the day
// number, so day 31 never fires in a shorter month. 13 and 20 December are a week apart, which
// shows the weekday plays no part.
const DueCase kDueCases[] = {
    {"once today at its minute", Once, {2026, 12, 13}, 2, 30, {2026, 12, 13, 2, 30, 0}, true},
    {"once today, last second of the minute",
     Once,
     {2026, 12, 13},
     2,
     30,
     {2026, 12, 13, 2, 30, 59},
     true},
    {"once today, a minute late", Once, {2026, 12, 13}, 2, 30, {2026, 12, 13, 2, 31, 0}, false},
    {"once dated yesterday", Once, {2026, 12, 12}, 2, 30, {2026, 12, 13, 2, 30, 0}, false},
    {"once dated tomorrow", Once, {2026, 12, 14}, 2, 30, {2026, 12, 13, 2, 30, 0}, false},
    {"every day, any date", EveryDay, {2020, 1, 1}, 2, 30, {2026, 12, 13, 2, 30, 10}, true},
    {"every day, other hour", EveryDay, {2020, 1, 1}, 2, 30, {2026, 12, 13, 14, 30, 10}, false},
    {"day 31 on 31 March", DayOfMonth, {2026, 1, 31}, 2, 30, {2026, 3, 31, 2, 30, 0}, true},
    {"day 31 never in February", DayOfMonth, {2026, 1, 31}, 2, 30, {2026, 2, 28, 2, 30, 0}, false},
    {"day 31 not on 30 April", DayOfMonth, {2026, 1, 31}, 2, 30, {2026, 4, 30, 2, 30, 0}, false},
    {"day of month, not day of week",
     DayOfMonth,
     {2026, 12, 13},
     2,
     30,
     {2026, 12, 20, 2, 30, 0},
     false},
    {"unknown type", 7, {2026, 12, 13}, 2, 30, {2026, 12, 13, 2, 30, 0}, false},
};

// Lets gtest print a failing row by its name rather than as a dump of its bytes.
void PrintTo(const DueCase& c, std::ostream* os) {
    *os << c.name;
}

// Each kDueCases row becomes its own named test.
class DueRules : public ::testing::TestWithParam<DueCase> {};

} // namespace

TEST_P(DueRules, MatchHourMinuteAndType) {
    const DueCase& c = GetParam();
    BackupTask task;
    task.Type = c.type;
    task.Date = c.date;
    // Only hour and minute of Time take part. The 1900-01-01 date and second 45 match no row's
    // now, yet the rows at seconds 0 and 59 are still due.
    task.Time = DateTime{1900, 1, 1, c.hour, c.minute, 45};
    EXPECT_EQ(BackupScheduler::isDue(task, c.now), c.due);
}

// gtest names allow only letters, digits and underscores, so each row name has the other
// characters replaced. For example, "once today, a minute late" becomes once_today__a_minute_late.
// Row names must stay distinct after this replacement.
INSTANTIATE_TEST_SUITE_P(Scheduler, DueRules, ::testing::ValuesIn(kDueCases), [](const auto& row) {
    std::string n = row.param.name;
    // The cast to unsigned char keeps isalnum defined for bytes of non-ASCII text, whose char
    // value can be negative.
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

namespace {

// One call of the log hook, keeping its text and code and dropping the colour.
struct LogLine {
    std::string text;
    int32_t code;
};

// Members are built in declaration order. dir and clock therefore exist before list, and every
// vector the hooks write to exists before scheduler captures this.
struct SchedulerFixture : ::testing::Test {
    TempDir dir;
    // Starts two seconds before 02:30. The first tick falls in 02:29 and the second, at 02:30:03,
    // is the first in a 02:30 task's minute.
    FakeClock clock{{2026, 12, 13, 2, 29, 58}};
    TaskList list{dir.file("Tasks.ini"), clock};
    std::vector<LogLine> logged;
    bool logBroken = false; // SecureLog.txt cannot be written: every log call throws
    std::vector<std::string> mails;
    std::vector<std::string> mailReasons;
    // The short reasons given to the task's status, one per task and minute.
    std::vector<std::pair<std::string, std::string>> pathFailures;
    std::vector<std::string> runs; // names, in the order the runs started
    std::vector<BackupTask> ran;   // the tasks as the runs got them
    // Set by a test to act from inside a run: nested ticks, edits to the list, or a throw.
    std::function<void(const BackupTask&)> duringRun;
    // The hooks are positional: log, an empty slot, mail, path failure, run. The log hook records
    // the line before it throws, so countCode also counts lines whose writing failed.
    BackupScheduler scheduler{list, clock,
                              SchedulerHooks{[this](const std::string& t, int32_t c, Colour) {
                                                 logged.push_back({t, c});
                                                 if (logBroken)
                                                     throw IniError("Cannot write SecureLog.txt");
                                             },
                                             {},
                                             [this](const std::string& p, const std::string& r) {
                                                 mails.push_back(p);
                                                 mailReasons.push_back(r);
                                             },
                                             [this](const BackupTask& task, const std::string& r) {
                                                 pathFailures.emplace_back(task.Name, r);
                                             },
                                             [this](const BackupTask& task, int) {
                                                 runs.push_back(task.Name);
                                                 ran.push_back(task);
                                                 if (duringRun)
                                                     duringRun(task);
                                             }}};

    // Adds a task dated 13 December that passes the path checks. Its Target is created holding a
    // few bytes and its Destination is the existing temp directory. Type and paths are set in
    // memory through the returned index.
    int addTask(const std::string& name, int type, int hour, int minute) {
        int i = list.addTask(name, {2026, 12, 13}, DateTime{1900, 1, 1, hour, minute, 0});
        BackupTask& t = list.tasks()[static_cast<size_t>(i)];
        t.Type = type;
        t.Target = dir.file(name + ".fdb");
        t.Destination = dir.path();
        std::ofstream(t.Target) << "data";
        return i;
    }
    // One timer tick every 5 seconds.
    void tick() {
        // The scheduler sees the time before the clock moves, so the first tick happens at the
        // clock's starting moment.
        scheduler.tick();
        clock.advanceMsecs(5000);
    }
    // Counts logged lines with this code; the tests use 103 for a missing path and 35 for a failed
    // run.
    int countCode(int32_t code) const {
        return static_cast<int>(std::count_if(logged.begin(), logged.end(),
                                              [&](const LogLine& l) { return l.code == code; }));
    }
};

} // namespace

// The due minute holds 12 of the 51 ticks, 02:30:03 to 02:30:58. runs stays at 1 because the first
// of them locks the task. After the lock frees, lockCounter rests at 50, the same value a freshly
// loaded task has.
TEST_F(SchedulerFixture, DailyTaskRunsOnceAndItsLockOutlastsTheMinute) {
    list.LoadTasks();
    addTask("Daily", EveryDay, 2, 30);
    // From 02:29:58 through 02:34:08: 51 ticks.
    for (int i = 0; i < 51; ++i)
        tick();
    ASSERT_EQ(runs.size(), 1u);
    const BackupTask& t = list.tasks()[0];
    // Locked at 02:30:03 and counted at that tick too; the fiftieth count, at 02:34:08, frees it.
    EXPECT_FALSE(t.locked);
    EXPECT_EQ(t.lockCounter, 50);
    // The next day at the same minute it runs again.
    clock.set({2026, 12, 14, 2, 30, 1});
    tick();
    EXPECT_EQ(runs.size(), 2u);
}

TEST_F(SchedulerFixture, LockedTaskStartedByHandGivesTheNoticeAndRunsNothing) {
    addTask("Fin", EveryDay, 2, 30);
    clock.set({2026, 12, 13, 2, 30, 0});
    tick(); // runs and locks; counter 1
    tick();
    tick(); // counter 3
    // With the counter at 3, the notice gives (50 − 3) × 5 = 235 seconds: the counts still to come
    // times the tick length. It is logged with code -1 and no run starts.
    scheduler.RunBackupTask(0);
    EXPECT_EQ(runs.size(), 1u);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().code, -1);
    EXPECT_EQ(logged.back().text, "Задачата е временно заключена. Възможен опит за изпълнение на "
                                  "същата задача след 235 секунди.");
    // No selection: nothing at all.
    size_t before = logged.size();
    // -1 stands for no selected task; the call returns without logging anything.
    scheduler.RunBackupTask(-1);
    EXPECT_EQ(logged.size(), before);
}

// The task is tried at every tick of its minute and the mail asked for each time, but the log
// names the task and its reason once per minute instead of a bare line at every tick.
TEST_F(SchedulerFixture, MissingPathsLog103OncePerMinuteNamingTheTaskAndMailAtEveryTick) {
    addTask("Gone", EveryDay, 2, 30);
    addTask("NoFolder", EveryDay, 2, 31);
    addTask("Unchosen", EveryDay, 2, 32);
    // Three ways to fail the path check: the source file deleted, a destination folder that does
    // not exist, and no source chosen.
    std::filesystem::remove(list.tasks()[0].Target);
    list.tasks()[1].Destination = dir.file("missing");
    list.tasks()[2].Target.clear();
    clock.set({2026, 12, 13, 2, 30, 0});
    // 12 ticks fill 02:30:00 to 02:30:55, all within Gone's minute. A task that fails its path
    // check is not locked, so it is tried, and mailed about, at every one of them.
    for (int i = 0; i < 12; ++i)
        tick();
    EXPECT_EQ(countCode(103), 1);
    EXPECT_EQ(mails.size(), 12u);
    EXPECT_EQ(logged[0].text, "Задача Gone: Файлът " + list.tasks()[0].Target + " не съществува");
    EXPECT_FALSE(list.tasks()[0].locked);
    EXPECT_TRUE(runs.empty());
    // "Направи архив сега" always answers.
    scheduler.RunBackupTask(0);
    // The button is not held to once per minute: it logs a second 103 and reports another path
    // failure within the same minute.
    EXPECT_EQ(countCode(103), 2);

    // A new minute brings the next task. The first of its two ticks logs and the second does not,
    // so the total rises by one.
    clock.set({2026, 12, 13, 2, 31, 0});
    tick();
    tick();
    EXPECT_EQ(countCode(103), 3);
    EXPECT_EQ(logged.back().text,
              "Задача NoFolder: Директория " + dir.file("missing") + " не съществува");
    // The mail names the source, also when the folder is what is missing.
    EXPECT_EQ(mails.back(), list.tasks()[1].Target);

    clock.set({2026, 12, 13, 2, 32, 0});
    tick();
    EXPECT_EQ(logged.back().text, "Задача Unchosen: не е избран файл");
    EXPECT_TRUE(runs.empty());
    // Each task's status hears its short reason with every line of the log, the mail the
    // whole one.
    using Failure = std::pair<std::string, std::string>;
    // Gone appears twice, once from its first tick and once from the button. Repeated ticks within
    // a minute add nothing, so the status reasons follow the log lines, not the mails.
    EXPECT_EQ(pathFailures, (std::vector<Failure>{{"Gone", "файлът липсва"},
                                                  {"Gone", "файлът липсва"},
                                                  {"NoFolder", "папката за съхранение липсва"},
                                                  {"Unchosen", "не е избран файл"}}));
    EXPECT_EQ(mailReasons.front(), "Файлът " + list.tasks()[0].Target + " не съществува");
}

TEST_F(SchedulerFixture, MailThatFailsLeavesTheTickAndTheButtonWorking) {
    addTask("Gone", EveryDay, 2, 30);
    addTask("Fin", EveryDay, 2, 29);
    std::filesystem::remove(list.tasks()[0].Target);
    // A second scheduler on the same list, with a mail hook that always throws and no path-failure
    // hook. Fin's lock is still counted at 02:30 and the button still logs.
    BackupScheduler failingMail{
        list, clock,
        SchedulerHooks{[this](const std::string& t, int32_t c, Colour) {
                           logged.push_back({t, c});
                       },
                       {},
                       [](const std::string&, const std::string&) {
                           throw std::runtime_error("mail log is read-only");
                       },
                       {},
                       [this](const BackupTask& task, int) { runs.push_back(task.Name); }}};
    clock.set({2026, 12, 13, 2, 29, 0});
    failingMail.tick(); // Fin runs and is locked
    ASSERT_EQ(runs, std::vector<std::string>{"Fin"});
    clock.set({2026, 12, 13, 2, 30, 0});
    EXPECT_NO_THROW(failingMail.tick());
    EXPECT_EQ(list.tasks()[1].lockCounter, 2) << "the locks were counted at both ticks";
    EXPECT_NO_THROW(failingMail.RunBackupTask(0)); // "Направи архив сега"
    EXPECT_EQ(countCode(103), 2);
}

TEST_F(SchedulerFixture, TaskDueDuringARunWaitsForItAndRunsAfterwards) {
    addTask("First", EveryDay, 2, 30);
    addTask("Second", EveryDay, 2, 30);
    addTask("Later", EveryDay, 2, 31);
    // The first run is long: timer ticks keep coming through the pump.
    duringRun = [this](const BackupTask& task) {
        if (task.Name != "First")
            return;
        for (int i = 0; i < 20; ++i)
            tick();
        EXPECT_EQ(runs.size(), 1u) << "a run started inside another";
    };
    clock.set({2026, 12, 13, 2, 30, 0});
    // This one outer tick starts First. Second and Later run from the queue after First returns,
    // before this tick returns.
    tick();
    // Both waited for the first, in the order they fell due, though their minutes passed.
    EXPECT_EQ(runs, (std::vector<std::string>{"First", "Second", "Later"}));
    EXPECT_EQ(scheduler.waitingCount(), 0u);
    EXPECT_FALSE(scheduler.runInProgress());
    for (const BackupTask& t : list.tasks())
        EXPECT_TRUE(t.locked) << t.Name;
    // Nothing runs twice once the locks have counted down in the same minute.
    clock.set({2026, 12, 13, 2, 31, 30});
    for (int i = 0; i < 60; ++i)
        tick();
    EXPECT_EQ(runs.size(), 3u);
}

TEST_F(SchedulerFixture, FailureEscapingTheRunIsLoggedWith35) {
    addTask("Boom", EveryDay, 2, 30);
    // The scheduler catches the throw from the run, logs code 35 with the message in brackets and
    // clears runInProgress. The task stays locked.
    duringRun = [](const BackupTask&) { throw std::runtime_error("disk gone"); };
    clock.set({2026, 12, 13, 2, 30, 0});
    tick();
    ASSERT_EQ(countCode(35), 1);
    EXPECT_EQ(logged.back().text, "Грешка при създаване на автоматичен архив [disk gone]");
    EXPECT_FALSE(scheduler.runInProgress());
    EXPECT_TRUE(list.tasks()[0].locked);
}

// LoadTasks rebuilds the tasks, so the lock taken at 02:30 is dropped and the counter is back at
// 50.
TEST_F(SchedulerFixture, LoadingTheListClearsEveryLock) {
    addTask("Fin", EveryDay, 2, 30);
    clock.set({2026, 12, 13, 2, 30, 0});
    tick();
    ASSERT_TRUE(list.tasks()[0].locked);
    list.LoadTasks();
    EXPECT_FALSE(list.tasks()[0].locked);
    EXPECT_EQ(list.tasks()[0].lockCounter, 50);
}

TEST_F(SchedulerFixture, ALogThatCannotBeWrittenEndsTheRunAndLaterTasksStillRun) {
    addTask("Full", EveryDay, 2, 30);
    addTask("Later", EveryDay, 2, 35);
    addTask("Waiting", EveryDay, 2, 31);
    // The run fails on its log line (a full disk), and so does the scheduler's own line.
    duringRun = [this](const BackupTask& task) {
        if (task.Name != "Full")
            return;
        clock.set({2026, 12, 13, 2, 31, 0});
        scheduler.tick(); // "Waiting" falls due meanwhile
        logBroken = true;
        throw IniError("Cannot write SecureLog.txt");
    };
    clock.set({2026, 12, 13, 2, 30, 0});
    // tick ends in the IniError thrown by the log hook. By then the queue has run Waiting and
    // runInProgress has been cleared.
    EXPECT_THROW(scheduler.tick(), IniError);
    EXPECT_FALSE(scheduler.runInProgress());
    EXPECT_EQ(runs, (std::vector<std::string>{"Full", "Waiting"})) << "the queue still ran";
    EXPECT_EQ(list.tasks()[0].lockCounter, 2) << "the locks were counted at both ticks";

    // The disk has room again: the next due task and "Направи архив сега" run at once.
    logBroken = false;
    duringRun = {};
    clock.set({2026, 12, 13, 2, 35, 0});
    tick();
    // Full is still locked from 02:30. Clearing the lock by hand lets the button run it instead of
    // giving the locked notice.
    list.tasks()[0].locked = false;
    scheduler.RunBackupTask(0);
    EXPECT_EQ(runs, (std::vector<std::string>{"Full", "Waiting", "Later", "Full"}));
}

TEST_F(SchedulerFixture, AWaitingTaskRunsAsItIsWhenItsTurnComes) {
    addTask("First", EveryDay, 2, 30);
    addTask("Edited", EveryDay, 2, 30);
    addTask("Deleted", EveryDay, 2, 30);
    // The edited Destination must exist, or the edited task would fail its path check and never
    // reach the run hook.
    std::filesystem::create_directory(dir.file("elsewhere"));
    duringRun = [this](const BackupTask& task) {
        if (task.Name != "First")
            return;
        // The nested ticks at 02:30:05 and 02:30:10 queue the other two tasks, one per tick.
        tick(); // both others fall due and wait, one per tick
        tick();
        ASSERT_EQ(scheduler.waitingCount(), 2u);
        // Meanwhile the user edits one and deletes the other.
        list.tasks()[1].Destination = dir.file("elsewhere");
        // Removes Deleted, the last task, while it waits in the queue.
        list.tasks().pop_back();
    };
    clock.set({2026, 12, 13, 2, 30, 0});
    tick();
    // A queued task is taken as the list holds it when its turn comes. Edited runs with its new
    // Destination, and the removed task does not run at all.
    EXPECT_EQ(runs, (std::vector<std::string>{"First", "Edited"}));
    EXPECT_EQ(ran.back().Destination, dir.file("elsewhere"));
    EXPECT_EQ(scheduler.waitingCount(), 0u);
}

// The next run as the status shows it: the next due minute after this one, never this one.
TEST(NextRun, FollowsTheDueRules) {
    // now is 30 seconds into 10:00, so a daily task at 10:00 is next due tomorrow, not in this
    // minute.
    const DateTime now{2026, 12, 15, 10, 0, 30};
    struct Case {
        const char* name;
        int type;
        DateTime date;
        int hour, minute;
        std::optional<DateTime> next;
    };
    // On the 15th, day 14 of this month has passed, so the next run is 14 January of the next
    // year. A Once task whose moment is gone has no next run.
    const Case cases[] = {
        {"daily, earlier today", EveryDay, {2026, 1, 1}, 3, 0, DateTime{2026, 12, 16, 3, 0}},
        {"daily, this minute", EveryDay, {2026, 1, 1}, 10, 0, DateTime{2026, 12, 16, 10, 0}},
        {"daily, later today", EveryDay, {2026, 1, 1}, 10, 1, DateTime{2026, 12, 15, 10, 1}},
        {"once, to come", Once, {2026, 12, 20}, 8, 0, DateTime{2026, 12, 20, 8, 0}},
        {"once, passed", Once, {2026, 12, 15}, 9, 0, std::nullopt},
        {"day of month, this month",
         DayOfMonth,
         {2026, 1, 31},
         2,
         30,
         DateTime{2026, 12, 31, 2, 30}},
        {"day of month, next month",
         DayOfMonth,
         {2026, 5, 14},
         2,
         30,
         DateTime{2027, 1, 14, 2, 30}},
        {"day 30, this month", DayOfMonth, {2026, 4, 30}, 23, 0, DateTime{2026, 12, 30, 23, 0}},
    };
    for (const Case& c : cases) {
        BackupTask task;
        task.Type = c.type;
        task.Date = c.date;
        task.Time = {1900, 1, 1, c.hour, c.minute};
        EXPECT_EQ(nextRunOf(task, now), c.next) << c.name;
    }
    // Day 30 seen from 31 January: February has no day 30, so the next run is 30 March. With Time
    // left unset it is expected at 00:00.
    BackupTask february;
    february.Type = DayOfMonth;
    february.Date = {2027, 1, 30};
    EXPECT_EQ(nextRunOf(february, {2027, 1, 31, 12, 0}), (DateTime{2027, 3, 30, 0, 0}));
}

// A task's name is its section in BackupStatus.txt, whatever it holds.
TEST(TaskStatusFile, NamesThatLookLikeSectionsKeepTheirOwnStatus) {
    TempDir dir;
    TaskStatusBook book(dir.file("BackupStatus.txt"));
    // Names with brackets, a leading semicolon, surrounding spaces and a percent sign, next to the
    // plain name they resemble. Each records its index as its good size, so any mix-up shows.
    const std::string names[] = {"Склад", "[Склад]", "a]b", ";note", " edge ", "100%"};
    for (size_t i = 0; i < std::size(names); ++i)
        book.recordGood(names[i], {2026, 12, 15, 3, 0, 0}, static_cast<int64_t>(i));
    // The two-line reason is read back with the line break turned into a space. Only the bracketed
    // name turns failed; the plain name keeps its own section.
    book.recordFailed("[Склад]", {2026, 12, 16, 3, 0, 0}, "две\nреда");
    for (size_t i = 0; i < std::size(names); ++i) {
        auto status = book.read(names[i]);
        ASSERT_TRUE(status) << names[i];
        EXPECT_EQ(status->lastGoodSize, static_cast<int64_t>(i)) << names[i];
        EXPECT_EQ(status->ok, names[i] != "[Склад]") << names[i];
    }
    EXPECT_EQ(book.read("[Склад]")->reason, "две реда");
    // A name that was never recorded reads as empty.
    EXPECT_FALSE(book.read("Друг"));
}
