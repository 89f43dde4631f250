#pragma once

#include "SystemFormats.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace velk {

enum TaskType { Once = 0, EveryDay = 1, DayOfMonth = 2 };

// When a database task's backup is restored to prove it works (Tasks.ini key Verify).
enum VerifyMode { VerifyNever = 0, VerifyWeekly = 1, VerifyEveryBackup = 2 };

// One backup task of the list. Name, Target, Destination, Date, Time and Type
// are stored in Tasks.ini; the lock is the scheduler's and lives in memory.
struct BackupTask {
    std::string Name;
    std::string Target;      // full path of the file to back up
    std::string Destination; // folder that receives the archives
    DateTime Date;           // only the date part counts
    DateTime Time;           // only hour and minute count
    int Type = Once;
    // Only database tasks are verified; a task written by an older program has no key.
    int Verify = VerifyNever;

    bool locked = false;
    int lockCounter = 0;

    // A database when the last three characters, upper-cased, are GDB or FDB.
    bool isDatabase() const;
    bool sameTask(const BackupTask& other) const {
        return Name == other.Name && Target == other.Target && Destination == other.Destination;
    }
};

// A value of Tasks.ini that is not a number or time stops the loading.
class TaskLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The task list and its file: section SYSTEM / Count and the sections "Task" + n
// in list order. Every other section of the file (NET, the FTP export account)
// is left as it is.
class TaskList {
public:
    static constexpr const char* kTypeNames[] = {"Еднократно", "Всеки ден", "Всяка седмица"};
    static constexpr const char* kVerifyNames[] = {"никога", "седмично", "след всеки архив"};

    TaskList(std::string tasksPath, const Clock& clock);

    // Fills the list from the file. Unlocks every task. Throws TaskLoadError on
    // a Count, Time or Type that cannot be read, a negative Count, a Type that is no
    // kind of task, a Count beyond the task sections in the file or missing beside
    // them, and a file without any section; the tasks read before stay.
    void LoadTasks();
    // Writes the list, leaving out the task at index skip (-1: none).
    void SaveTasks(int skip) const;

    // The name proposed for a new task.
    std::string proposedName() const;
    // Appends a task with the given name, date and time, Type 0, no paths, a weekly
    // verification; saves the list and returns its index.
    int addTask(const std::string& name, const DateTime& date, const DateTime& time);
    // Removes the task, renumbers the rest from 0 and reloads the list.
    void deleteTask(int index);
    // Stores the list after an edit of one task.
    void taskChanged() const { SaveTasks(-1); }

    std::vector<BackupTask>& tasks() { return tasks_; }
    const std::vector<BackupTask>& tasks() const { return tasks_; }
    int count() const { return static_cast<int>(tasks_.size()); }
    bool isValidIndex(int index) const { return index >= 0 && index < count(); }

    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    int lockLength() const { return lockLength_; }
    void setLockLength(int length) { lockLength_ = length; }

private:
    std::string path_;
    const Clock& clock_;
    int lockLength_ = 50;
    std::vector<BackupTask> tasks_;
};

} // namespace velk
