#include "BackupRun.h"

#include "BackupVerify.h"
#include "IniFile.h"
#include "OffThread.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace velk {

namespace fs = std::filesystem;

namespace {

const char* kDbError = "Грешка при създаване на автоматичен база данни архив";
const char* kCreated = "Създаден автоматичен архив: ";
const char* kRawCopy =
    "Създадено сурово копие на файла на базата данни (Firebird не направи архив): ";
const char* kPlainCopy = "Създадено копие без компресия (ZIP архивът не успя): ";

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

std::string extensionOf(const std::string& path) {
    return fs::path(path).extension().string();
}

} // namespace

BackupRun::BackupRun(const Clock& clock, zip::ZipWriter& archiver, RichTextLog& serviceOutput,
                     BackupRunHooks hooks)
    : clock_(clock), archiver_(archiver), output_(serviceOutput), hooks_(std::move(hooks)) {}

std::string BackupRun::safeName(const std::string& taskName) {
    std::string name = taskName;
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    if (name.empty() || name.front() == '.')
        name.insert(name.begin(), '_');
    return name;
}

std::string BackupRun::archiveBase(const std::string& destination, const std::string& name,
                                   const DateTime& when) {
    std::string base = destination;
    if (base.empty() || base.back() != '/')
        base += '/';
    // A name such as "../x" or "a/b" must not lead out of the destination or into a folder.
    base += safeName(name);
    for (int part : {when.year, when.month, when.day, when.hour, when.minute, when.second})
        base += std::to_string(part);
    return base;
}

std::string BackupRun::replaceExtension(const std::string& path, const std::string& newExtension) {
    fs::path p(path);
    std::string ext = p.extension().string();
    return path.substr(0, path.size() - ext.size()) + newExtension;
}

int64_t BackupRun::FileSize64(const std::string& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status))
        return -1;
    auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

namespace {

// Whether text is "<digits>.<extension>.part" or "<digits>.<extension>.XXXXXX" with at least
// minDigits and at most maxDigits digits: the end of a temporary's name.
bool isTemporarySuffix(const std::string& text, size_t minDigits, size_t maxDigits) {
    auto isAlnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    size_t lastDot = text.rfind('.');
    if (lastDot == std::string::npos || lastDot == 0)
        return false;
    std::string tail = text.substr(lastDot + 1);
    if (tail != "part" && !(tail.size() == 6 && std::all_of(tail.begin(), tail.end(), isAlnum)))
        return false;
    size_t extDot = text.rfind('.', lastDot - 1);
    if (extDot == std::string::npos || extDot + 1 == lastDot)
        return false;
    size_t digits = extDot;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(text[digits - 1])))
        --digits;
    size_t count = extDot - digits;
    return count >= minDigits && count <= maxDigits && (maxDigits == SIZE_MAX || digits == 0);
}

// The date-time of an archive name: year, then month, day, hour, minute and second of one or
// two digits each.
constexpr size_t kMinStampDigits = 9;
constexpr size_t kMaxStampDigits = 14;

} // namespace

bool BackupRun::isTemporaryName(const std::string& fileName) {
    // The task's name may end in digits itself.
    return isTemporarySuffix(fileName, kMinStampDigits, SIZE_MAX);
}

void BackupRun::removeTemporaries(const std::vector<BackupTask>& tasks) {
    for (const BackupTask& task : tasks) {
        std::error_code ec;
        if (!fs::is_directory(task.Destination, ec))
            continue;
        const std::string prefix = safeName(task.Name);
        fs::directory_iterator it(task.Destination, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::error_code fileEc;
            if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
                isTemporarySuffix(name.substr(prefix.size()), kMinStampDigits, kMaxStampDigits) &&
                it->is_regular_file(fileEc) && !sameFile(it->path().string(), task.Target))
                fs::remove(it->path(), fileEc);
        }
        // The scratch database of a restore test that was killed.
        BackupVerifier::removeLeftovers(task.Destination);
    }
}

std::string BackupRun::narrowPermissions(const std::string& path, const std::string& source) {
    // An archive holds all the data of its source: nobody may read it who may not read that.
    // The database server's backup is its account's file: then a copy of our own stands in.
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        return {};
    return narrowFileMode(path, st.st_mode & 0777, st.st_gid);
}

void BackupRun::log(const std::string& text, int32_t code, Colour colour) const {
    if (hooks_.log)
        hooks_.log(text, code, colour);
}

void BackupRun::pump() const {
    if (hooks_.pump)
        hooks_.pump();
    stopWhenAsked();
}

void BackupRun::wait(int ms) const {
    if (hooks_.wait)
        hooks_.wait(ms);
    stopWhenAsked();
}

void BackupRun::stopWhenAsked() const {
    if (hooks_.stopRequested && hooks_.stopRequested())
        throw RunStopped();
}

void BackupRun::mail(const std::string& path, const Reason& reason) const {
    // The mail reports its own failures; the backup goes on regardless.
    try {
        if (hooks_.mailArchiveFailure)
            hooks_.mailArchiveFailure(path, reason.text());
    } catch (const std::exception&) {
    }
}

RunOutcome BackupRun::run(const BackupTask& task, int taskIndex) {
    State st;
    st.task = &task;
    std::string base = archiveBase(task.Destination, task.Name, clock_.now());
    st.databaseBackupPath = base + ".gbk";
    st.archivePath = base + ".zip";
    RunOutcome outcome;
    outcome.taskIndex = taskIndex;
    outcome.isDatabase = task.isDatabase();
    if (outcome.isDatabase) {
        // A backup of this database already under way keeps this run out.
        if (underway_.count(task.Target)) {
            outcome.skipped = true;
            return outcome;
        }
        runDatabaseTask(st);
    } else {
        runFileTask(st);
    }
    finish(st, taskIndex, outcome);
    return outcome;
}

void BackupRun::runDatabaseTask(State& st) {
    underway_.insert(st.task->Target);
    try {
        backupDatabase(st);
    } catch (...) {
        underway_.erase(st.task->Target);
        throw;
    }
    underway_.erase(st.task->Target);
    wait(4000);
    ArchiveFile(st);
    if (isValidArchive(st)) {
        logCreated(st);
        log("Размер на " + st.archivePath + ": " + std::to_string(FileSize64(st.archivePath)),
            185225, colours::Purple);
        return;
    }
    int64_t size = FileSize64(st.archivePath);
    log("Размер на " + st.archivePath + ": " + std::to_string(size), 185222, colours::Purple);
    if (size >= 0)
        log("Файлът " + st.archivePath + " съществува", 185223, colours::Purple);
    else
        log("Файлът " + st.archivePath + " НЕ съществува", 185224, colours::Purple);
    retryArchive(st, 150720161);
}

void BackupRun::runFileTask(State& st) {
    st.sourceIsTarget = true;
    ArchiveFile(st);
    if (isValidArchive(st)) {
        logCreated(st);
        return;
    }
    retryArchive(st, 150720162);
}

void BackupRun::logCreated(State& st) {
    // A failed run has no green line: the archive is named for what it holds.
    if (st.databaseFailure)
        log(kRawCopy + st.archivePath, 27, colours::Red);
    else if (st.copiedAfterZipFailure)
        log(kPlainCopy + st.archivePath, 27, colours::Black);
    else
        log(kCreated + st.archivePath, 27, colours::Green);
}

// The one repeat after an archive that is missing or unsound.
void BackupRun::retryArchive(State& st, int32_t failureCode) {
    removeArchive(st);
    wait(2000);
    ArchiveFile(st);
    if (isValidArchive(st)) {
        logCreated(st);
    } else {
        Reason why = st.attemptFailure;
        if (why.empty())
            why.plain = "архивът липсва или е празен";
        log("Грешка при създаване на архив: " + st.archivePath + " – " + why.text(), failureCode,
            colours::Red);
        st.failures.add(failureCode, FailureWeight::NoArchive, why);
        mail(st.archivePath, why);
    }
}

void BackupRun::finish(State& st, int taskIndex, RunOutcome& outcome) {
    pump();
    wait(2000);
    pump();
    outcome.taskIndex = taskIndex;
    outcome.archivePath = st.archivePath;
    if (outcome.isDatabase)
        outcome.databaseBackupPath = st.databaseBackupPath;
    outcome.archiveValid = isValidArchive(st);
    outcome.rawCopy = outcome.archiveValid && st.databaseFailure.has_value();
    outcome.archiveSize = outcome.archiveValid ? FileSize64(st.archivePath) : -1;
    outcome.failures = st.failures;
    for (const RunFailure& f : st.attemptFailures.list)
        outcome.failures.list.push_back(f);
    if (hooks_.verify && outcome.isDatabase && outcome.archiveValid && !outcome.rawCopy) {
        hooks_.verify(*st.task, outcome);
        stopWhenAsked();
    }
    if (hooks_.removeTemporaries)
        hooks_.removeTemporaries();
    if (hooks_.afterRun)
        hooks_.afterRun(outcome);
}

void BackupRun::backupDatabase(State& st) {
    fbsvc::ServiceTarget target;
    target.user = hooks_.dbaUser ? hooks_.dbaUser() : std::string("SYSDBA");
    target.password = hooks_.dbaPassword ? hooks_.dbaPassword() : std::string();
    target.host = serverHost;
    // The service's calls wait for the server and the disk, up to a second per call: they run
    // on a thread of their own, while this one keeps the window alive and shows the service's
    // output as it comes. The run's steps keep their order: this returns when the backup ended.
    std::mutex arrivedLock;
    std::vector<std::string> arrived;
    bool attemptRestarted = false;
    std::atomic<bool> stop{false};
    auto showArrived = [&] {
        std::vector<std::string> lines;
        bool restarted = false;
        {
            std::lock_guard<std::mutex> lock(arrivedLock);
            lines.swap(arrived);
            std::swap(restarted, attemptRestarted);
        }
        if (restarted)
            output_.clear();
        for (const std::string& line : lines)
            output_.append(line);
    };
    fbsvc::BackupWatch watch;
    watch.attemptStarted = [&] {
        std::lock_guard<std::mutex> lock(arrivedLock);
        arrived.clear();
        attemptRestarted = true;
    };
    watch.sink = [&](const std::string& line, bool idle) {
        if (stop)
            throw RunStopped();
        if (!idle) {
            std::lock_guard<std::mutex> lock(arrivedLock);
            arrived.push_back(line);
        }
    };
    std::string wideFile;
    watch.fileCreated = [&st, &wideFile](const std::string& path) {
        if (std::string why = narrowPermissions(path, st.task->Target); !why.empty())
            wideFile = path + " [" + why + "]";
    };
    // Only the failures of the last attempt reach the log: an attempt given up in favour
    // of another way leaves no trace there.
    std::vector<fbsvc::StepFailure> failures;
    runOffThread(
        [&] {
            failures =
                fbsvc::backupWithFallback(target, st.task->Target, st.databaseBackupPath, watch);
        },
        [&] {
            showArrived();
            pump();
        },
        stop);
    showArrived();
    // Each step's line says why; the run is named by the first failure that has a code of
    // Firebird's own (a read that fails after a refused start says less).
    const fbsvc::StepFailure* main = nullptr;
    for (const fbsvc::StepFailure& f : failures) {
        int32_t code = 45;
        switch (f.step) {
        case fbsvc::Step::Attach:
            code = 43;
            break;
        case fbsvc::Step::Start:
            code = 44;
            break;
        case fbsvc::Step::Read:
        case fbsvc::Step::NoFile:
            code = 45;
            break;
        case fbsvc::Step::Detach:
            code = 46;
            break;
        }
        log(std::string(kDbError) + " – " + firebirdReason(f.error).text(), code, colours::Red);
        if (!main || (main->error.gdsCode == 0 && f.error.gdsCode != 0))
            main = &f;
    }
    if (main) {
        st.sourceIsTarget = true;
        st.databaseFailure = firebirdReason(main->error);
        st.failures.add(main->step == fbsvc::Step::Attach ? 43 : 45, FailureWeight::DatabaseBackup,
                        *st.databaseFailure);
        mail(st.task->Target, *st.databaseFailure);
        return;
    }
    if (!wideFile.empty())
        log("Архивното копие се чете от повече потребители, отколкото базата: " + wideFile, 47,
            colours::Red);
    log(kCreated + st.databaseBackupPath, 26, colours::Green);
}

void BackupRun::ArchiveFile(State& st) {
    pump();
    if (hooks_.repaint)
        hooks_.repaint();
    const std::string source = st.sourceIsTarget ? st.task->Target : st.databaseBackupPath;
    st.lastAttemptSound = false;
    st.copiedAfterZipFailure = false;
    st.attemptFailures = {};
    st.attemptFailure = {};
    if (FileSize64(source) < largeFileLimit) {
        zip::Status s = archiver_.addFile(source, st.archivePath, [this](double fraction) {
            if (hooks_.archiveProgress)
                hooks_.archiveProgress(fraction);
            pump();
        });
        if (s) {
            st.lastAttemptSound = true;
        } else {
            Reason why = zipReason(s.error);
            log("Грешка при създаване на ZIP архив: " + st.archivePath + " – " + why.text(), 28,
                colours::Red);
            st.attemptFailures.add(28, FailureWeight::Compression, why);
            mail(st.archivePath, why);
            st.archivePath = replaceExtension(st.archivePath, extensionOf(source));
            st.attemptFailure = copyFile(source, st.archivePath, st.task->Target);
            st.lastAttemptSound = st.attemptFailure.empty();
            st.copiedAfterZipFailure = st.lastAttemptSound;
        }
    } else {
        st.archivePath = replaceExtension(st.archivePath, extensionOf(source));
        log("Неуспешни опити за архивиране. Файлът се копира", 185221, colours::Green);
        pump();
        st.attemptFailure = copyFile(source, st.archivePath, st.task->Target);
        st.lastAttemptSound = st.attemptFailure.empty();
    }
    pump();
    // Only a sound new archive may take the place of the older ones: an
    // attempt that left a broken file must not cost the good archives.
    if (hooks_.localRetention && isValidArchive(st)) {
        RetentionRequest request{st.archivePath, st.task->Destination, st.task->Target, {}};
        if (taskList)
            for (const BackupTask& other : taskList->tasks())
                if (other.Target != st.task->Target)
                    request.otherSources.push_back(other.Target);
        hooks_.localRetention(request);
    }
}

// Copies through a temporary file in the destination folder, so a failed copy
// never leaves a partial file under the archive's name. The source is only read.
Reason BackupRun::copyFile(const std::string& source, const std::string& destination,
                           const std::string& protectedSource) {
    // Never over the task's own source.
    if (sameFile(destination, protectedSource))
        return {"копието би заменило самия файл", destination};
    // The database backup copied onto itself is already where it belongs.
    if (sameFile(source, destination))
        return FileSize64(destination) > 0 ? Reason{} : Reason{"файлът е празен", destination};
    std::ifstream in(source, std::ios::binary);
    if (!in)
        return systemReason(errno, source + ": " + std::strerror(errno));
    std::string temporary = destination + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return systemReason(errno, temporary + ": " + std::strerror(errno));
        narrowPermissions(temporary, protectedSource);
        std::vector<char> buffer(4 << 20);
        int writeError = 0;
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            std::streamsize n = in.gcount();
            if (n > 0 && !out.write(buffer.data(), n)) {
                writeError = errno;
                break;
            }
            pump();
        }
        out.close();
        if (!out && writeError == 0)
            writeError = errno != 0 ? errno : EIO;
        if (!out || in.bad()) {
            std::error_code ec;
            fs::remove(temporary, ec);
            if (in.bad())
                return {"файлът не може да бъде прочетен", source};
            return systemReason(writeError, temporary + ": " + std::strerror(writeError));
        }
    }
    std::error_code ec;
    fs::rename(temporary, destination, ec);
    if (ec) {
        Reason why = systemReason(ec.value(), destination + ": " + ec.message());
        fs::remove(temporary, ec);
        return why;
    }
    if (FileSize64(destination) != FileSize64(source))
        return {"копието не съвпада по размер с файла", destination};
    return {};
}

bool BackupRun::isValidArchive(const State& st) const {
    return st.lastAttemptSound && FileSize64(st.archivePath) > 1;
}

void BackupRun::removeArchive(const State& st) {
    // Never the task's own source, whatever the names turned out to be.
    if (sameFile(st.archivePath, st.task->Target))
        return;
    std::error_code ec;
    if (fs::is_regular_file(st.archivePath, ec))
        fs::remove(st.archivePath, ec);
}

} // namespace velk
