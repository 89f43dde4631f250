/*
 * Keeps each task's last outcome in an INI file, one section per task name. The record methods
 * read the stored status, change only their own fields and write it back, so fields they leave
 * alone survive; a failure, for instance, keeps the last good run and its size. Every save is
 * unsynced. The file also computes a task's next due minute and whether a database task's run
 * should restore-test its backup.
 */
#include "TaskStatus.h"

#include "BackupScheduler.h"
#include "IniFile.h"

#include <charconv>

namespace velk {

namespace {

// The whole text must parse as an integer. Empty text, trailing characters ("12a") or overflow all
// give -1.
int64_t toSize(const std::string& text) {
    int64_t value = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : -1;
}

} // namespace

// Each escaped byte becomes '%' plus two uppercase hex digits: "a;b" gives "a%3Bb", and " x" gives
// "%20x". Spaces count only at either end, and bytes of 0x80 or more (UTF-8 letters) pass
// unchanged. Because '%' itself is escaped, distinct names never share a section. An empty name
// maps to a lone "%", which no non-empty name can produce.
std::string TaskStatusBook::sectionFor(const std::string& taskName) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < taskName.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(taskName[i]);
        bool edge = (i == 0 || i + 1 == taskName.size()) && (c == ' ' || c == '\t');
        if (edge || c == '%' || c == '[' || c == ']' || c == ';' || c < 0x20) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out.empty() ? std::string("%") : out;
}

std::optional<TaskStatus> TaskStatusBook::read(const std::string& taskName) const {
    IniDocument doc = loadIniDocument(path_);
    const std::string s = sectionFor(taskName);
    auto lastRun = formats::parseDateTime(doc.value(s, "LAST_RUN", ""));
    // A section that is missing, or whose LAST_RUN does not parse, counts as no status at all.
    if (!lastRun)
        return std::nullopt;
    TaskStatus status;
    status.lastRun = *lastRun;
    // Any RESULT other than exactly "OK" reads as failed.
    status.ok = doc.value(s, "RESULT", "") == "OK";
    status.reason = doc.value(s, "REASON", "");
    status.archiveSize = toSize(doc.value(s, "SIZE", "-1"));
    status.lastGood = formats::parseDateTime(doc.value(s, "LAST_GOOD", ""));
    status.lastGoodSize = toSize(doc.value(s, "LAST_GOOD_SIZE", "-1"));
    status.lastVerified = formats::parseDateTime(doc.value(s, "LAST_VERIFIED", ""));
    // Stored as whole seconds, so the integer parser serves here too.
    status.restoreSeconds = static_cast<double>(toSize(doc.value(s, "RESTORE_SECONDS", "-1")));
    return status;
}

void TaskStatusBook::write(const std::string& taskName, const TaskStatus& status) {
    // The file is loaded for update and saved back whole, so other tasks' sections are kept.
    IniDocument doc = loadIniDocumentForUpdate(path_);
    const std::string s = sectionFor(taskName);
    doc.setValue(s, "LAST_RUN", formats::dateTime(status.lastRun));
    doc.setValue(s, "RESULT", status.ok ? "OK" : "FAILED");
    doc.setValue(s, "REASON", status.reason);
    doc.setValue(s, "SIZE", std::to_string(status.archiveSize));
    doc.setValue(s, "LAST_GOOD", status.lastGood ? formats::dateTime(*status.lastGood) : "");
    doc.setValue(s, "LAST_GOOD_SIZE", std::to_string(status.lastGoodSize));
    doc.setValue(s, "LAST_VERIFIED",
                 status.lastVerified ? formats::dateTime(*status.lastVerified) : "");
    // Adding 0.5 before the cast rounds a positive time to the nearest second: 130.6 s is written
    // as 131.
    doc.setValue(s, "RESTORE_SECONDS",
                 std::to_string(static_cast<long long>(status.restoreSeconds + 0.5)));
    // A status is worth little after a crash: the next run writes it again.
    saveIniDocument(path_, doc, Durability::Unsynced);
}

void TaskStatusBook::recordGood(const std::string& taskName, const DateTime& when,
                                int64_t archiveSize) {
    // lastVerified and restoreSeconds carry over from the stored status.
    TaskStatus status = read(taskName).value_or(TaskStatus{});
    status.lastRun = when;
    status.ok = true;
    status.archiveSize = archiveSize;
    status.reason.clear();
    status.lastGood = when;
    status.lastGoodSize = archiveSize;
    write(taskName, status);
}

// lastGood and lastGoodSize are left as stored, so the status still shows the last good run after
// this failure.
void TaskStatusBook::recordFailed(const std::string& taskName, const DateTime& when,
                                  const std::string& reason, int64_t archiveSize) {
    TaskStatus status = read(taskName).value_or(TaskStatus{});
    status.lastRun = when;
    status.ok = false;
    // One line of the file: a reason never breaks it.
    status.reason.clear();
    // Each break is replaced by a space, so "a\r\nb" becomes "a  b" with two spaces.
    for (char c : reason)
        status.reason += (c == '\n' || c == '\r') ? ' ' : c;
    status.archiveSize = archiveSize;
    write(taskName, status);
}

void TaskStatusBook::recordVerified(const std::string& taskName, const DateTime& when,
                                    double restoreSeconds) {
    // ok and reason stay as stored; the run's own record call sets them next.
    TaskStatus status = read(taskName).value_or(TaskStatus{});
    // A task never run before has its run recorded right after this.
    if (status.lastRun == DateTime{})
        status.lastRun = when;
    status.lastVerified = when;
    status.restoreSeconds = restoreSeconds;
    write(taskName, status);
}

void TaskStatusBook::forget(const std::string& taskName) {
    IniDocument doc = loadIniDocumentForUpdate(path_);
    // Removes the section under its escaped name, the same one read and write use.
    doc.eraseSection(sectionFor(taskName));
    saveIniDocument(path_, doc, Durability::Unsynced);
}

std::optional<DateTime> nextRunOf(const BackupTask& task, const DateTime& now) {
    // Seconds are dropped, so at 03:00:30 a task set for 03:00 is not returned for today, since at
    // equals thisMinute.
    const DateTime thisMinute{now.year, now.month, now.day, now.hour, now.minute};
    // A day-of-month task may skip months that lack its day; a year and a bit covers it.
    for (int d = 0; d <= 400; ++d) {
        DateTime day = now.dateOnly().addDays(d);
        DateTime at{day.year, day.month, day.day, task.Time.hour, task.Time.minute};
        // Days are tried in order from today, so the first due candidate is the earliest.
        if (at > thisMinute && BackupScheduler::isDue(task, at))
            return at;
    }
    return std::nullopt;
}

bool verificationDue(const BackupTask& task, const std::optional<TaskStatus>& status,
                     const DateTime& now) {
    if (!task.isDatabase())
        return false;
    switch (task.Verify) {
    case VerifyEveryBackup:
        return true;
    // The comparison uses dates only: a test that passed on the 14th makes the next one due from
    // the 21st. No status or no passed test makes it due at once.
    case VerifyWeekly:
        return !status || !status->lastVerified ||
               now.dateOnly() >= status->lastVerified->dateOnly().addDays(7);
    default:
        return false;
    }
}

} // namespace velk
