#include "BackupScheduler.h"

#include <exception>
#include <filesystem>
#include <optional>

namespace velk {

namespace fs = std::filesystem;

BackupScheduler::BackupScheduler(TaskList& tasks, const Clock& clock, SchedulerHooks hooks)
    : tasks_(tasks), clock_(clock), hooks_(std::move(hooks)) {}

void BackupScheduler::log(const std::string& text, int32_t code, Colour colour) const {
    if (hooks_.log)
        hooks_.log(text, code, colour);
}

void BackupScheduler::pump() const {
    if (hooks_.pump)
        hooks_.pump();
}

bool BackupScheduler::isDue(const BackupTask& task, const DateTime& now) {
    if (task.Time.hour != now.hour || task.Time.minute != now.minute)
        return false;
    switch (task.Type) {
    case Once:
        return formats::shortDate(task.Date) == formats::shortDate(now);
    case EveryDay:
        return true;
    case DayOfMonth:
        // The day number of the month, so months without that day are skipped.
        return task.Date.day == now.day;
    default:
        return false;
    }
}

int BackupScheduler::FindDueTask() {
    DateTime now = clock_.now();
    // The list may change while the window processes messages.
    for (int i = 0; i < tasks_.count(); ++i) {
        const BackupTask& task = tasks_.tasks()[static_cast<size_t>(i)];
        if (task.locked)
            continue;
        if (isDue(task, now))
            return i;
        pump();
    }
    return -1;
}

void BackupScheduler::mail(const std::string& path, const std::string& reason) const {
    // The mail reports its own failures; the ticks and the locks go on regardless.
    try {
        if (hooks_.mailArchiveFailure)
            hooks_.mailArchiveFailure(path, reason);
    } catch (const std::exception&) {
    }
}

bool BackupScheduler::checkPaths(const BackupTask& task) {
    std::error_code ec;
    std::string reason, shortReason;
    if (task.Target.empty()) {
        reason = shortReason = "не е избран файл";
    } else if (!fs::is_regular_file(task.Target, ec)) {
        reason = "Файлът " + task.Target + " не съществува";
        shortReason = "файлът липсва";
    } else if (task.Destination.empty()) {
        reason = shortReason = "не е избрана папка за съхранение";
    } else if (!fs::is_directory(task.Destination, ec)) {
        reason = "Директория " + task.Destination + " не съществува";
        shortReason = "папката за съхранение липсва";
    }
    if (reason.empty())
        return true;
    // Named with its task, and said once for the about twelve ticks of its minute; the button
    // always answers. The mail is asked for each time: the alerts decide whether it goes.
    const std::string text = "Задача " + task.Name + ": " + reason;
    const std::string minute = formats::dateTime(clock_.now()).substr(0, 16);
    std::string& saidAt = pathFailureMinute_[text];
    const bool tell = !inTick_ || saidAt != minute;
    if (tell)
        log(text, 103, colours::Red);
    if (inTick_)
        saidAt = minute;
    if (tell) {
        try {
            if (hooks_.pathsFailed)
                hooks_.pathsFailed(task, shortReason);
        } catch (const std::exception&) {
            // Only the status could not be written; the line above says what matters.
        }
    }
    mail(task.Target, reason);
    return false;
}

bool BackupScheduler::CheckTaskPaths(int index) {
    if (!tasks_.isValidIndex(index))
        return false;
    BackupTask task = tasks_.tasks()[static_cast<size_t>(index)];
    return checkPaths(task);
}

void BackupScheduler::lock(int index, const BackupTask& task) {
    if (!tasks_.isValidIndex(index))
        return;
    BackupTask& current = tasks_.tasks()[static_cast<size_t>(index)];
    if (!current.sameTask(task))
        return;
    current.locked = true;
    current.lockCounter = 0;
}

void BackupScheduler::RunBackupTask(int index) {
    if (!tasks_.isValidIndex(index))
        return;
    {
        const BackupTask& task = tasks_.tasks()[static_cast<size_t>(index)];
        if (task.locked) {
            int seconds = (tasks_.lockLength() - task.lockCounter) * 5;
            log("Задачата е временно заключена. Възможен опит за изпълнение на същата задача "
                "след " +
                    std::to_string(seconds) + " секунди.",
                -1, colours::Black);
        }
    }
    if (!CheckTaskPaths(index))
        return;
    if (!tasks_.isValidIndex(index) || tasks_.tasks()[static_cast<size_t>(index)].locked)
        return;
    // The run works on its own copy: the list may be reloaded meanwhile.
    BackupTask task = tasks_.tasks()[static_cast<size_t>(index)];
    lock(index, task);
    if (running_) {
        waiting_.push_back({task.Name, index});
        log("Задачата " + task.Name + " изчаква края на текущото архивиране", -1, colours::Black);
        return;
    }
    // A run that cannot log its end (SecureLog.txt not writable) must not keep the tasks that
    // fell due meanwhile from running; the first such failure is reported after them.
    std::exception_ptr failure;
    auto attempt = [&](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    attempt([&] { runOne(task, index); });
    // Tasks that fell due meanwhile, in the order they did.
    while (!running_ && !waiting_.empty()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        attempt([&] {
            int at = lookUp(next);
            if (at < 0)
                return;
            BackupTask current = tasks_.tasks()[static_cast<size_t>(at)];
            if (!checkPaths(current))
                return;
            lock(at, current);
            runOne(current, at);
        });
    }
    if (failure)
        std::rethrow_exception(failure);
}

int BackupScheduler::lookUp(const Waiting& waiting) const {
    if (tasks_.isValidIndex(waiting.index) &&
        tasks_.tasks()[static_cast<size_t>(waiting.index)].Name == waiting.name)
        return waiting.index;
    for (int i = 0; i < tasks_.count(); ++i)
        if (tasks_.tasks()[static_cast<size_t>(i)].Name == waiting.name)
            return i;
    return -1;
}

void BackupScheduler::runOne(const BackupTask& task, int index) {
    running_ = true;
    std::optional<std::string> failure;
    try {
        if (hooks_.run)
            hooks_.run(task, index);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "";
    }
    running_ = false;
    // The reason goes into the line: a fixed text alone leaves nothing to act on.
    if (failure)
        log("Грешка при създаване на автоматичен архив" +
                (failure->empty() ? std::string() : " [" + *failure + "]"),
            35, colours::Red);
}

void BackupScheduler::AdvanceTaskLocks() {
    for (int i = 0; i < tasks_.count(); ++i) {
        BackupTask& task = tasks_.tasks()[static_cast<size_t>(i)];
        if (task.locked) {
            ++task.lockCounter;
            if (task.lockCounter >= tasks_.lockLength())
                task.locked = false;
        }
        pump();
    }
}

void BackupScheduler::tick() {
    // The locks count down at every tick, also one whose run reported a failure.
    std::exception_ptr failure;
    const bool outerTick = inTick_;
    inTick_ = true;
    try {
        RunBackupTask(FindDueTask());
    } catch (...) {
        failure = std::current_exception();
    }
    inTick_ = outerTick;
    AdvanceTaskLocks();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace velk
