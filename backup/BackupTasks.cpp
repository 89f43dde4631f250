/*
 * Keeps the backup tasks in an INI file: LoadTasks reads SYSTEM/Count and the sections Task0,
 * Task1 and on into BackupTask values, throwing TaskLoadError on any malformed count, time, type
 * or verify choice. SaveTasks writes the list back into the same document, so its other sections
 * stay. addTask and deleteTask change the list in memory and then save; deleteTask also reloads,
 * so the list matches the renumbered file.
 */
#include "BackupTasks.h"

#include "IniFile.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace velk {

namespace {

const char* kSystem = "SYSTEM";
const char* kCount = "Count";

std::string section(int n) {
    return "Task" + std::to_string(n);
}

// Trims spaces only, not tabs, then requires stoi to take the whole rest: " 7 " gives 7, while "",
// "7x" or a value outside int throws TaskLoadError naming where.
int toWholeNumber(const std::string& text, const std::string& where) {
    std::string s = text;
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    size_t pos = 0;
    int value = 0;
    try {
        value = std::stoi(s, &pos);
    } catch (const std::exception&) {
        pos = std::string::npos;
    }
    if (s.empty() || pos != s.size())
        throw TaskLoadError("\"" + text + "\" не е валидно цяло число (" + where + ")");
    return value;
}

// One more than the highest n of the sections "Task" + n present in the file.
int taskSectionsPresent(const IniDocument& doc) {
    int present = 0;
    for (const std::string& name : doc.sections()) {
        // Only names of 5 to 14 characters: "Task" in any case ("TASK3" counts) followed by 1 to
        // 10 digits.
        if (name.size() <= 4 || name.size() > 14)
            continue;
        std::string prefix = name.substr(0, 4);
        std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string digits = name.substr(4);
        if (prefix != "task" || !std::all_of(digits.begin(), digits.end(),
                                             [](unsigned char c) { return std::isdigit(c); }))
            continue;
        // At most 10 digits cannot overflow long long; values at or above the int maximum are
        // skipped so the +1 stays in range. Sections Task0 and Task4 give 5; gaps are not checked
        // here.
        long long n = std::stoll(digits);
        if (n < std::numeric_limits<int>::max())
            present = std::max(present, static_cast<int>(n) + 1);
    }
    return present;
}

} // namespace

// Decided by the last three characters alone, case-insensitively: "data.fdb" and "X.GDB" count,
// and so would any name ending in "gdb" without a dot.
bool BackupTask::isDatabase() const {
    if (Target.size() < 3)
        return false;
    std::string last = Target.substr(Target.size() - 3);
    std::transform(last.begin(), last.end(), last.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return last == "GDB" || last == "FDB";
}

TaskList::TaskList(std::string tasksPath, const Clock& clock)
    : path_(std::move(tasksPath)), clock_(clock) {}

void TaskList::LoadTasks() {
    IniDocument doc = loadIniDocument(path_);
    // The count is parsed first, so a non-numeric Count throws before the sectionless-file check
    // below.
    int count = toWholeNumber(doc.value(kSystem, kCount, "0"), "SYSTEM/Count");
    // A file that is no task list, or one whose count is lost, must not pass for an empty list.
    if (doc.sections().empty() && doc.toText().find_first_not_of(" \t\r\n") != std::string::npos)
        throw TaskLoadError("във файла няма нито един раздел (" + path_ + ")");
    if (count < 0)
        throw TaskLoadError("\"" + std::to_string(count) +
                            "\" не е валиден брой задачи (SYSTEM/Count)");
    // A count beyond the sections in the file is a damaged file, not that many tasks.
    int present = taskSectionsPresent(doc);
    // Present sections with no Count key would otherwise load as an empty list and be overwritten
    // by the next save.
    if (present > 0 && !doc.hasValue(kSystem, kCount))
        throw TaskLoadError("липсва SYSTEM/Count, а във файла има задачи (" + path_ + ")");
    tasks_.clear();
    // Only sections below both the count and the highest present one are read. When count exceeds
    // present, those tasks still load before the throw at the end, so tasks_ holds them when the
    // error escapes.
    int readable = std::min(count, present);
    tasks_.reserve(static_cast<size_t>(std::max(readable, 0)));
    DateTime now = clock_.now();
    for (int n = 0; n < readable; ++n) {
        std::string s = section(n);
        BackupTask task;
        // Missing text keys become "Error". A missing Date or Time takes the clock's current
        // value; an unreadable Date falls back to today, while an unreadable Time throws.
        task.Name = doc.value(s, "Name", "Error");
        task.Target = doc.value(s, "Target", "Error");
        task.Destination = doc.value(s, "Destination", "Error");
        task.Date = formats::parseShortDate(doc.value(s, "Date", formats::shortDate(now)))
                        .value_or(now.dateOnly());
        std::string time = doc.value(s, "Time", formats::longTime(now));
        auto parsed = formats::parseLongTime(time);
        if (!parsed)
            throw TaskLoadError("\"" + time + "\" не е валиден час (" + s + "/Time)");
        task.Time = *parsed;
        task.Type = toWholeNumber(doc.value(s, "Type", "0"), s + "/Type");
        if (task.Type < Once || task.Type > DayOfMonth)
            throw TaskLoadError("\"" + std::to_string(task.Type) + "\" не е валиден вид задача (" +
                                s + "/Type)");
        task.Verify = toWholeNumber(doc.value(s, "Verify", "0"), s + "/Verify");
        if (task.Verify < VerifyNever || task.Verify > VerifyEveryBackup)
            throw TaskLoadError("\"" + std::to_string(task.Verify) +
                                "\" не е валиден избор на проверка (" + s + "/Verify)");
        task.locked = false;
        // Starting the counter at the full lock length means a fresh task shows no remaining lock
        // time.
        task.lockCounter = lockLength_;
        tasks_.push_back(std::move(task));
    }
    if (count > present)
        throw TaskLoadError("\"" + std::to_string(count) + "\" задачи, а във файла има " +
                            std::to_string(present) + " (SYSTEM/Count)");
}

// The task at skip is left out and the rest are renumbered from Task0 on. Count is still written
// as the full count(); deleteTask writes the lowered value afterwards.
void TaskList::SaveTasks(int skip) const {
    // One document, one atomic write: the NET section and every other line stay. A file that
    // exists but cannot be read is not replaced (its FTP export account would be lost).
    IniDocument doc = loadIniDocumentForUpdate(path_);
    doc.mergeDuplicateSections();
    doc.setValue(kSystem, kCount, std::to_string(count()));
    int p = 0;
    for (int i = 0; i < count(); ++i) {
        if (i == skip)
            continue;
        const BackupTask& t = tasks_[static_cast<size_t>(i)];
        std::string s = section(p);
        doc.setValue(s, "Name", t.Name);
        doc.setValue(s, "Target", t.Target);
        doc.setValue(s, "Destination", t.Destination);
        doc.setValue(s, "Date", formats::shortDate(t.Date));
        doc.setValue(s, "Time", formats::longTime(t.Time));
        doc.setValue(s, "Type", std::to_string(t.Type));
        doc.setValue(s, "Verify", std::to_string(t.Verify));
        ++p;
    }
    // The file holds the FTP export password: only its owner may read it.
    saveIniDocument(path_, doc, Durability::Synced, Access::OwnerOnly);
}

std::string TaskList::proposedName() const {
    return "Задача " + formats::shortDate(clock_.now()) + "_" + std::to_string(count() + 1);
}

// A new task has no Target or Destination yet, runs once and is verified weekly. It is saved at
// once, and its index is returned.
int TaskList::addTask(const std::string& name, const DateTime& date, const DateTime& time) {
    BackupTask task;
    task.Name = name;
    task.Date = date.dateOnly();
    task.Time = time;
    task.Type = Once;
    task.Verify = VerifyWeekly;
    task.locked = false;
    task.lockCounter = lockLength_;
    tasks_.push_back(std::move(task));
    SaveTasks(-1);
    return count() - 1;
}

void TaskList::deleteTask(int index) {
    if (!isValidIndex(index))
        return;
    // The section is erased, the rest rewritten without it, and Count lowered. Then the file is
    // read back, which also resets every lock.
    EraseIniSection(path_, section(index), Access::OwnerOnly);
    SaveTasks(index);
    WriteIniValue(path_, kSystem, kCount, std::to_string(count() - 1), Durability::Synced,
                  Access::OwnerOnly);
    LoadTasks();
}

} // namespace velk
