#include "FbService.h"

#include "FbError.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <type_traits>
#include <utility>

namespace velk::fbsvc {

static_assert(std::is_same_v<isc_svc_handle, unsigned int>,
              "the service handle is kept as unsigned int");

namespace {

// Seconds one query may wait for the next line before it returns empty-handed.
constexpr int kQueryTimeout = 1;

// The line with which gbak ends the verbose report of a restore that read the whole backup.
constexpr const char* kRestoreFinished = "finishing, closing, and going home";

ServiceError errorFrom(const ISC_STATUS* status) {
    fb::Error e = fb::errorFromStatus(status);
    return ServiceError{e.gdsCode, std::move(e.message)};
}

bool failed(const ISC_STATUS* status) {
    return status[0] == isc_arg_gds && status[1] != 0;
}

// Parameter buffer of the services API: a tag, then a length and bytes.
class Spb {
public:
    Spb& tag(unsigned char t) {
        bytes_.push_back(static_cast<char>(t));
        return *this;
    }
    // Attach parameters carry a one-byte length.
    Spb& shortString(unsigned char t, const std::string& s) {
        tag(t);
        bytes_.push_back(static_cast<char>(s.size() > 255 ? 255 : s.size()));
        bytes_.append(s, 0, 255);
        return *this;
    }
    // Action parameters carry a two-byte little-endian length.
    Spb& string(unsigned char t, const std::string& s) {
        tag(t);
        size_t n = s.size() > 65535 ? 65535 : s.size();
        bytes_.push_back(static_cast<char>(n & 0xff));
        bytes_.push_back(static_cast<char>((n >> 8) & 0xff));
        bytes_.append(s, 0, n);
        return *this;
    }
    Spb& number(unsigned char t, uint32_t value) {
        tag(t);
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
        return *this;
    }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

Failure tooLong() {
    return ServiceError{0, "service parameters are too long"};
}

} // namespace

bool ServiceError::isNetworkError() const {
    return gdsCode == isc_network_error || gdsCode == isc_net_connect_err ||
           gdsCode == isc_net_connect_listen_err;
}

bool ServiceError::isIoError() const {
    // gbak's own code for a backup file it may not create (a folder the
    // server's account cannot write to).
    return gdsCode == isc_io_error || gdsCode == isc_gbak_open_bkup_error;
}

bool ServiceError::isBackupFileRefused() const {
    return gdsCode == isc_gbak_open_bkup_error;
}

std::string ServiceTarget::serviceName() const {
    return host.empty() ? std::string("service_mgr") : host + ":service_mgr";
}

ServiceManager::~ServiceManager() {
    detach();
}

ServiceManager::ServiceManager(ServiceManager&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)),
      verboseRestore_(std::exchange(other.verboseRestore_, false)) {}

ServiceManager& ServiceManager::operator=(ServiceManager&& other) noexcept {
    if (this != &other) {
        detach();
        handle_ = std::exchange(other.handle_, 0);
        verboseRestore_ = std::exchange(other.verboseRestore_, false);
    }
    return *this;
}

Failure ServiceManager::attach(const ServiceTarget& target) {
    if (Failure f = detach())
        return f;
    Spb spb;
    spb.tag(isc_spb_version).tag(isc_spb_current_version);
    if (!target.user.empty())
        spb.shortString(isc_spb_user_name, target.user);
    if (!target.password.empty())
        spb.shortString(isc_spb_password, target.password);
    std::string name = target.serviceName();
    ISC_STATUS_ARRAY status{};
    isc_svc_handle handle = 0;
    isc_service_attach(status, static_cast<unsigned short>(name.size()), name.c_str(), &handle,
                       static_cast<unsigned short>(spb.bytes().size()), spb.bytes().data());
    if (failed(status))
        return errorFrom(status);
    handle_ = handle;
    return std::nullopt;
}

Failure ServiceManager::detach() {
    if (!handle_)
        return std::nullopt;
    ISC_STATUS_ARRAY status{};
    isc_svc_handle handle = handle_;
    isc_service_detach(status, &handle);
    // A failed detach still leaves nothing usable behind.
    handle_ = 0;
    if (failed(status))
        return errorFrom(status);
    return std::nullopt;
}

Failure ServiceManager::start(const std::string& spb) {
    if (!handle_)
        return ServiceError{0, "not attached to a service manager"};
    if (spb.size() > 65535)
        return tooLong();
    ISC_STATUS_ARRAY status{};
    isc_svc_handle handle = handle_;
    isc_service_start(status, &handle, nullptr, static_cast<unsigned short>(spb.size()),
                      spb.data());
    if (failed(status))
        return errorFrom(status);
    return std::nullopt;
}

Failure ServiceManager::startBackup(const BackupRequest& request) {
    Spb spb;
    spb.tag(isc_action_svc_backup)
        .string(isc_spb_dbname, request.database)
        .string(isc_spb_bkp_file, request.backupFile);
    if (request.verbose)
        spb.tag(isc_spb_verbose);
    verboseRestore_ = false;
    return start(spb.bytes());
}

Failure ServiceManager::startRestore(const RestoreRequest& request) {
    Spb spb;
    spb.tag(isc_action_svc_restore)
        .string(isc_spb_bkp_file, request.backupFile)
        .string(isc_spb_dbname, request.database)
        .number(isc_spb_options, request.replace ? isc_spb_res_replace : isc_spb_res_create);
    if (request.pageBuffers > 0)
        spb.number(isc_spb_res_buffers, static_cast<uint32_t>(request.pageBuffers));
    if (request.verbose)
        spb.tag(isc_spb_verbose);
    Failure started = start(spb.bytes());
    verboseRestore_ = !started && request.verbose;
    return started;
}

Failure ServiceManager::startValidation(const std::string& database) {
    Spb spb;
    spb.tag(isc_action_svc_repair)
        .string(isc_spb_dbname, database)
        .number(isc_spb_options, isc_spb_rpr_validate_db | isc_spb_rpr_full);
    verboseRestore_ = false;
    return start(spb.bytes());
}

// The output can end (or the failure come back) a moment before the service
// has let go of the database; whoever opens it next must not find it held.
void ServiceManager::waitUntilEnded(const LineSink& sink) {
    const char request[] = {isc_info_svc_running};
    for (;;) {
        char answer[16] = {};
        ISC_STATUS_ARRAY status{};
        isc_svc_handle handle = handle_;
        isc_service_query(status, &handle, nullptr, 0, nullptr, sizeof request, request,
                          sizeof answer, answer);
        if (failed(status) || answer[0] != isc_info_svc_running)
            return;
        unsigned char* v = reinterpret_cast<unsigned char*>(answer + 1);
        uint32_t running = v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<uint32_t>(v[3]) << 24);
        if (!running)
            return;
        if (sink)
            sink(std::string(), true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Failure ServiceManager::readOutput(const LineSink& sink) {
    // A restore from a backup file that ends too early stops without any failure in the
    // status (gbak asks for the next volume and is given none): only the missing last line
    // of its report tells.
    bool finished = false;
    Failure outcome = readLines([&](const std::string& line, bool idle) {
        if (!idle && line.find(kRestoreFinished) != std::string::npos)
            finished = true;
        if (sink)
            sink(line, idle);
    });
    if (handle_)
        waitUntilEnded(sink);
    if (!outcome && verboseRestore_ && !finished)
        outcome = ServiceError{0, "the restore ended before the end of the backup"};
    verboseRestore_ = false;
    return outcome;
}

// Queries one kind of output item until the service has sent all of it:
// each piece goes to chunk (false stops with a failure), idle is called while
// the service is busy with nothing to send. A answer without any piece and
// without a sign that more is to come is the end.
Failure ServiceManager::readItems(char item, const DataSink& chunk, const LineSink& idle) {
    if (!handle_)
        return ServiceError{0, "not attached to a service manager"};
    Spb send;
    send.number(isc_info_svc_timeout, kQueryTimeout);
    const char request[] = {item};
    std::string buffer(65000, '\0');
    for (;;) {
        ISC_STATUS_ARRAY status{};
        isc_svc_handle handle = handle_;
        isc_service_query(status, &handle, nullptr,
                          static_cast<unsigned short>(send.bytes().size()), send.bytes().data(),
                          sizeof request, request, static_cast<unsigned short>(buffer.size()),
                          buffer.data());
        if (failed(status))
            return errorFrom(status);
        const char* p = buffer.data();
        const char* end = p + buffer.size();
        bool more = false, busy = false;
        while (p < end && *p != isc_info_end) {
            char tag = *p++;
            if (tag == isc_info_svc_timeout || tag == isc_info_data_not_ready) {
                more = busy = true;
                continue;
            }
            if (tag == isc_info_truncated) {
                more = true;
                continue;
            }
            if (tag != item || end - p < 2)
                return ServiceError{0, "unexpected answer of the service manager"};
            size_t length = static_cast<unsigned char>(p[0]) |
                            (static_cast<size_t>(static_cast<unsigned char>(p[1])) << 8);
            p += 2;
            if (length > static_cast<size_t>(end - p))
                return ServiceError{0, "unexpected answer of the service manager"};
            if (length > 0) {
                if (!chunk(p, length))
                    return ServiceError{0, "the service's output cannot be kept"};
                more = true;
            }
            p += length;
        }
        if (!more)
            return std::nullopt;
        if (busy && idle)
            idle(std::string(), true);
    }
}

Failure ServiceManager::readLines(const LineSink& sink) {
    return readItems(
        isc_info_svc_line,
        [&](const char* data, size_t size) {
            if (sink)
                sink(std::string(data, size), false);
            return true;
        },
        sink);
}

Failure ServiceManager::readBackupData(const DataSink& data, const LineSink& idle) {
    Failure outcome = readItems(isc_info_svc_to_eof, data, idle);
    if (handle_)
        waitUntilEnded(idle);
    return outcome;
}

namespace {

template <class Start>
Failure runService(const ServiceTarget& target, const LineSink& sink, Start start) {
    ServiceManager manager;
    if (Failure f = manager.attach(target))
        return f;
    if (Failure f = start(manager))
        return f;
    Failure outcome = manager.readOutput(sink);
    Failure detached = manager.detach();
    return outcome ? outcome : detached;
}

} // namespace

Failure runBackup(const ServiceTarget& target, const BackupRequest& request, const LineSink& sink) {
    return runService(target, sink, [&](ServiceManager& m) { return m.startBackup(request); });
}

Failure runRestore(const ServiceTarget& target, const RestoreRequest& request,
                   const LineSink& sink) {
    return runService(target, sink, [&](ServiceManager& m) { return m.startRestore(request); });
}

Failure runValidation(const ServiceTarget& target, const std::string& database,
                      const LineSink& sink) {
    return runService(target, sink, [&](ServiceManager& m) { return m.startValidation(database); });
}

long long validationErrorCount(const ServiceError& error) {
    // The summary's lines each end in ": <number>"; other failures carry no such line.
    const std::string& text = error.message;
    if (text.find("validation errors") == std::string::npos)
        return -1;
    long long total = 0;
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        size_t colon = line.rfind(':');
        if (line.find("errors") != std::string::npos && colon != std::string::npos) {
            size_t digits = line.find_first_of("0123456789", colon);
            if (digits != std::string::npos)
                total += std::stoll(line.substr(digits, 18));
        }
        lineStart = lineEnd + 1;
    }
    return total;
}

namespace {

namespace fs = std::filesystem;

struct Attempt {
    std::vector<StepFailure> failures;
    bool ioFailure = false;   // a file the service could not reach
    bool fileRefused = false; // the backup file it may not create
    bool ok() const { return failures.empty(); }
};

// Writes the backup the service sends into a temporary file beside the backup
// path, which takes the final name only when all of it arrived.
Failure receiveBackup(ServiceManager& service, const std::string& path, const BackupWatch& watch) {
    const LineSink& idle = watch.sink;
    std::string temporary = path + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (watch.fileCreated)
        watch.fileCreated(temporary);
    Failure read = service.readBackupData(
        [&](const char* data, size_t size) {
            if (idle)
                idle(std::string(), true); // the window stays alive during a long transfer
            return static_cast<bool>(out.write(data, static_cast<std::streamsize>(size)));
        },
        idle);
    out.close();
    if (!out && !read)
        read = ServiceError{0, "cannot write " + temporary};
    std::error_code ec;
    if (!read) {
        fs::rename(temporary, path, ec);
        if (ec)
            read = ServiceError{0, "cannot write " + path + ": " + ec.message()};
    }
    if (read)
        fs::remove(temporary, ec);
    return read;
}

bool hasContent(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

// The steps of one attempt, each failure kept with its step. toCaller: the service
// sends the backup and this process writes the file.
Attempt attemptBackup(ServiceTarget target, const std::string& database,
                      const std::string& backupFile, bool toCaller, const BackupWatch& watch) {
    Attempt attempt;
    auto fail = [&](Step step, const ServiceError& e) {
        attempt.ioFailure = attempt.ioFailure || e.isIoError();
        attempt.fileRefused = attempt.fileRefused || e.isBackupFileRefused();
        attempt.failures.push_back({step, e});
    };
    ServiceManager service;
    Failure f = service.attach(target);
    if (f && f->isNetworkError() && !target.host.empty()) {
        // No server listening: the engine inside this process does the backup.
        target.host.clear();
        f = service.attach(target);
    }
    if (f)
        fail(Step::Attach, *f);
    // The service writes under a temporary name: a backup cut short (a kill) never has
    // the final name.
    const std::string temporary = backupFile + ".part";
    if (service.isAttached()) {
        BackupRequest request{database, temporary, true};
        if (toCaller)
            request = {database, kBackupToCaller, false};
        if (Failure started = service.startBackup(request))
            fail(Step::Start, *started);
    }
    if (watch.attemptStarted)
        watch.attemptStarted();
    Failure read =
        toCaller ? receiveBackup(service, backupFile, watch) : service.readOutput(watch.sink);
    if (read)
        fail(Step::Read, *read);
    if (service.isAttached()) {
        if (Failure detached = service.detach())
            fail(Step::Detach, *detached);
    }
    // The service said nothing wrong, but only a written file counts.
    std::error_code ec;
    bool written = attempt.ok();
    if (!toCaller) {
        written = written && hasContent(temporary);
        if (written) {
            if (watch.fileCreated)
                watch.fileCreated(temporary);
            fs::rename(temporary, backupFile, ec);
        }
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    if (attempt.ok() && (!written || ec || !hasContent(backupFile)))
        attempt.failures.push_back(
            {Step::NoFile,
             ServiceError{0, backupFile + (ec ? ": " + ec.message() : std::string())}});
    return attempt;
}

} // namespace

std::vector<StepFailure> backupWithFallback(const ServiceTarget& target,
                                            const std::string& database,
                                            const std::string& backupFile,
                                            const BackupWatch& watch) {
    Attempt attempt = attemptBackup(target, database, backupFile, false, watch);
    bool filesOutOfReach = attempt.ioFailure;
    // A server whose account may not write into the destination sends the backup here
    // instead; it keeps serving the database meanwhile.
    if (!attempt.ok() && attempt.fileRefused && !target.host.empty()) {
        attempt = attemptBackup(target, database, backupFile, true, watch);
        filesOutOfReach = filesOutOfReach || attempt.ioFailure;
    }
    // A server that cannot reach the files does not serve that database to anyone, so
    // this process's engine may open it (the engines' file locks keep a database that
    // some other engine holds out of its reach).
    if (!attempt.ok() && filesOutOfReach && !target.host.empty()) {
        ServiceTarget here = target;
        here.host.clear();
        attempt = attemptBackup(here, database, backupFile, false, watch);
    }
    return attempt.failures;
}

Failure restoreWithFallback(const ServiceTarget& target, const RestoreRequest& request,
                            const LineSink& sink, bool* here) {
    Failure f = runRestore(target, request, sink);
    bool inProcess = target.host.empty();
    if (f && !inProcess && (f->isNetworkError() || f->isIoError())) {
        ServiceTarget local = target;
        local.host.clear();
        inProcess = true;
        f = runRestore(local, request, sink);
    }
    if (here)
        *here = inProcess;
    return f;
}

} // namespace velk::fbsvc
