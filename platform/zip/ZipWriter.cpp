// Writing one-file archives: the entry's data comes from the block compressor, the headers
// are written here (with ZIP64 records where sizes or offsets pass 4 GiB), and the result is
// checked through libzip before it takes the archive's name.
#include "BlockDeflate.h"
#include "ZipArchive.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace velk::zip {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kHostUnix = 3 << 8;
// How often the waiting caller hears about the progress (and so lets its window work).
constexpr auto kProgressInterval = std::chrono::milliseconds(40);

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string systemError(int code) {
    return std::error_code(code, std::generic_category()).message();
}

// Little-endian fields of the ZIP headers.
class Bytes {
public:
    Bytes& u16(uint64_t v) { return put(v, 2); }
    Bytes& u32(uint64_t v) { return put(v, 4); }
    Bytes& u64(uint64_t v) { return put(v, 8); }
    Bytes& text(const std::string& s) {
        data_ += s;
        return *this;
    }
    const std::string& data() const { return data_; }

private:
    Bytes& put(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            data_ += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    std::string data_;
};

// Everything the headers say about the one entry.
struct EntryFields {
    std::string name;
    uint16_t method = kMethodDeflate;
    uint16_t flags = 0;
    uint16_t dosTime = 0, dosDate = 0;
    uint32_t mode = 0;
    uint32_t crc = 0;
    uint64_t size = 0, compressedSize = 0;
    // The sizes go into a ZIP64 field; decided before the data is written, because the local
    // header is written first and only patched afterwards.
    bool zip64 = false;

    uint16_t versionNeeded() const { return zip64 ? 45 : 20; }
    uint32_t size32() const { return zip64 ? kMax32 : static_cast<uint32_t>(size); }
    uint32_t compressedSize32() const {
        return zip64 ? kMax32 : static_cast<uint32_t>(compressedSize);
    }
    std::string zip64Extra() const {
        if (!zip64)
            return {};
        return Bytes().u16(0x0001).u16(16).u64(size).u64(compressedSize).data();
    }
};

void toDosTime(time_t t, uint16_t& dosTime, uint16_t& dosDate) {
    tm local{};
    localtime_r(&t, &local);
    if (local.tm_year < 80) { // before 1980, the first date the format can hold
        dosTime = 0;
        dosDate = (1 << 5) | 1;
        return;
    }
    int year = std::min(local.tm_year - 80, 127);
    dosTime =
        static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    dosDate = static_cast<uint16_t>((year << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

uint16_t levelFlags(int level) {
    // Bits 1 and 2 tell unpackers which deflate option packed the entry.
    if (level >= 8)
        return 2; // maximum
    if (level == 2)
        return 4; // fast
    if (level == 1)
        return 6; // super fast
    return 0;
}

// The fields that the local header and the central directory record share, in their order.
Bytes& sharedFields(Bytes& b, const EntryFields& e, const std::string& extra) {
    return b.u16(e.versionNeeded())
        .u16(e.flags)
        .u16(e.method)
        .u16(e.dosTime)
        .u16(e.dosDate)
        .u32(e.crc)
        .u32(e.compressedSize32())
        .u32(e.size32())
        .u16(e.name.size())
        .u16(extra.size());
}

std::string localHeader(const EntryFields& e) {
    std::string extra = e.zip64Extra();
    Bytes header;
    header.u32(0x04034b50);
    sharedFields(header, e, extra).text(e.name).text(extra);
    return header.data();
}

// The central directory (the entry's record at offset 0 of the archive) and the end records.
std::string directoryAndEnd(const EntryFields& e, uint64_t directoryOffset, bool forceZip64) {
    std::string extra = e.zip64Extra();
    Bytes central;
    central.u32(0x02014b50).u16(kHostUnix | e.versionNeeded());
    sharedFields(central, e, extra)
        .u16(0)            // comment
        .u16(0)            // disk
        .u16(0)            // internal attributes
        .u32(e.mode << 16) // Unix mode in the high half
        .u32(0)            // the local header's offset
        .text(e.name)
        .text(extra);
    const uint64_t directorySize = central.data().size();
    Bytes end;
    end.text(central.data());
    const bool zip64End = forceZip64 || directoryOffset >= kMax32;
    if (zip64End) {
        const uint64_t recordOffset = directoryOffset + directorySize;
        end.u32(0x06064b50)
            .u64(44) // the size of the rest of this record
            .u16(kHostUnix | 45)
            .u16(45)
            .u32(0)
            .u32(0)
            .u64(1)
            .u64(1)
            .u64(directorySize)
            .u64(directoryOffset);
        end.u32(0x07064b50).u32(0).u64(recordOffset).u32(1);
    }
    end.u32(0x06054b50)
        .u16(0)
        .u16(0)
        .u16(1)
        .u16(1)
        .u32(directorySize)
        .u32(std::min<uint64_t>(directoryOffset, kMax32))
        .u16(0);
    return end.data();
}

class FileHandle {
public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    // 0 on success, else the error number.
    int close() {
        if (fd_ < 0)
            return 0;
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

Status readExactly(int fd, unsigned char* buffer, size_t size, const std::string& path) {
    while (size > 0) {
        ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::failure(path + ": " + systemError(errno));
        if (n == 0)
            return Status::failure(path + ": the file became shorter while it was archived");
        buffer += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

Status writeAll(int fd, const unsigned char* data, size_t size, const std::string& path) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Status::failure(path + ": " + systemError(errno));
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

Status writeAt(int fd, const std::string& bytes, off_t offset, const std::string& path) {
    if (::pwrite(fd, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size()))
        return Status::failure(path + ": " + systemError(errno));
    return {};
}

// A new file beside the archive, named as libzip names its own: archive + "." + 6 characters.
Status createTemporary(const std::string& archivePath, mode_t mode, FileHandle& file,
                       std::string& path) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 rng(seed());
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = archivePath + ".";
        for (int i = 0; i < 6; ++i)
            candidate += letters[pick(rng)];
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            file.reset(fd);
            path = candidate;
            return {};
        }
        if (errno != EEXIST)
            return Status::failure(archivePath + ": " + systemError(errno));
    }
    return Status::failure(archivePath + ": no free temporary name");
}

void removeRegularFile(const std::string& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec))
        fs::remove(path, ec);
}

} // namespace

std::string ZipWriter::entryNameFor(const std::string& source) const {
    fs::path p = fs::path(source).lexically_normal();
    if (!storeDirNames)
        return p.filename().string();
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    if (!ec)
        p = absolute.lexically_normal();
    return p.relative_path().generic_string();
}

bool ZipWriter::isStored(const std::string& entryName) const {
    auto dot = entryName.find_last_of('.');
    if (dot == std::string::npos || entryName.find('/', dot) != std::string::npos)
        return false;
    std::string ext = lower(entryName.substr(dot + 1));
    return std::find(storedExtensions.begin(), storedExtensions.end(), ext) !=
           storedExtensions.end();
}

Status ZipWriter::addFile(const std::string& source, const std::string& archivePath,
                          const Progress& progress) const {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        return Status::failure(source + ": no such file");
    // Writing the archive over its own input would destroy the input.
    if (fs::exists(archivePath, ec) && fs::equivalent(source, archivePath, ec))
        return Status::failure(archivePath + ": the archive would replace its own source");

    std::atomic<uint64_t> done{0};
    std::atomic<uint64_t> total{0};
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable finishedSignal;
    bool finished = false;
    Status result;
    // The whole work runs on its own thread; this one only waits and reports progress, so a
    // caller that lets its window work from the progress callback keeps the window alive.
    std::thread worker([&] {
        Status s;
        try {
            s = write(source, archivePath, done, total, cancel);
        } catch (const std::exception& e) {
            s = Status::failure(archivePath + ": " + e.what());
        }
        {
            std::lock_guard lock(mutex);
            result = std::move(s);
            finished = true;
        }
        finishedSignal.notify_all();
    });
    // A progress callback that throws stops the work before the exception goes on.
    struct Join {
        std::thread& worker;
        std::atomic<bool>& cancel;
        ~Join() {
            cancel = true;
            worker.join();
        }
    } join{worker, cancel};
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (finishedSignal.wait_for(lock, kProgressInterval, [&] { return finished; }))
                break;
        }
        if (progress) {
            uint64_t all = total.load();
            progress(all > 0 ? static_cast<double>(done.load()) / static_cast<double>(all) : 0.0);
        }
    }
    if (progress && result)
        progress(1.0);
    return result;
}

Status ZipWriter::write(const std::string& source, const std::string& archivePath,
                        std::atomic<uint64_t>& done, std::atomic<uint64_t>& total,
                        const std::atomic<bool>& cancel) const {
    FileHandle input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0)
        return Status::failure(source + ": " + systemError(errno));
    struct stat st {};
    if (::fstat(input.get(), &st) != 0)
        return Status::failure(source + ": " + systemError(errno));
    if (!S_ISREG(st.st_mode))
        return Status::failure(source + ": no such file");
    ::posix_fadvise(input.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    total = size;

    EntryFields entry;
    entry.name = entryNameFor(source);
    if (entry.name.empty() || entry.name.size() > 0xFFFF)
        return Status::failure(source + ": the name cannot be stored");
    if (std::any_of(entry.name.begin(), entry.name.end(),
                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        entry.flags |= kFlagUtf8;
    // An empty file has nothing to compress; it is stored, as zip does.
    const bool stored = isStored(entry.name) || size == 0;
    entry.method = stored ? kMethodStore : kMethodDeflate;
    if (!stored)
        entry.flags |= levelFlags(level);
    toDosTime(st.st_mtime, entry.dosTime, entry.dosDate);
    entry.mode = S_IFREG | (st.st_mode & 07777);
    // Deflate may grow incompressible data by a few bytes per 16 KiB.
    const uint64_t worstCompressed = size + size / 16000 * 5 + size / blockSize * 8 + 1024;
    entry.zip64 = forceZip64 || size >= kMax32 || (!stored && worstCompressed >= kMax32);

    // The archive is no easier to read than its source: it holds the same data.
    FileHandle output;
    std::string temporary;
    if (Status s = createTemporary(archivePath, st.st_mode & 0666, output, temporary); !s)
        return s;
    Status s = [&]() -> Status {
        const std::string header = localHeader(entry);
        if (Status w = writeAll(output.get(), reinterpret_cast<const unsigned char*>(header.data()),
                                header.size(), archivePath);
            !w)
            return w;
        BlockDeflateOptions options;
        options.level = level;
        options.store = stored;
        options.threads = threads;
        options.blockSize = blockSize;
        options.checkBlocks = verifyAfterWrite;
        BlockDeflateResult data;
        if (Status d = deflateBlocks(
                options, size,
                [&](unsigned char* buffer, size_t n) {
                    return readExactly(input.get(), buffer, n, source);
                },
                [&](const unsigned char* bytes, size_t n) {
                    return writeAll(output.get(), bytes, n, archivePath);
                },
                data, &done, &cancel);
            !d)
            return d;
        // A file that grew while it was read would be archived cut short.
        unsigned char extra;
        ssize_t more = ::read(input.get(), &extra, 1);
        if (more != 0)
            return Status::failure(source + ": the file changed while it was archived");
        entry.crc = data.crc;
        entry.size = data.inputSize;
        entry.compressedSize = data.outputSize;
        if (!entry.zip64 && entry.compressedSize >= kMax32)
            return Status::failure(archivePath + ": the compressed data outgrew its header");
        const uint64_t directoryOffset = header.size() + entry.compressedSize;
        const std::string end = directoryAndEnd(entry, directoryOffset, forceZip64);
        if (Status w = writeAll(output.get(), reinterpret_cast<const unsigned char*>(end.data()),
                                end.size(), archivePath);
            !w)
            return w;
        // Now that the sizes and the CRC are known.
        if (Status w = writeAt(output.get(), localHeader(entry), 0, archivePath); !w)
            return w;
        // On disk before it takes the archive's name, so a crash cannot leave an archive
        // that names data it never got.
        if (::fdatasync(output.get()) != 0)
            return Status::failure(archivePath + ": " + systemError(errno));
        if (int err = output.close(); err != 0)
            return Status::failure(archivePath + ": " + systemError(err));
        if (verifyAfterWrite) {
            Status checked = verifyWrittenEntry(temporary, {entry.name, entry.size, entry.crc,
                                                            entry.compressedSize, data.outputCrc,
                                                            entry.method == kMethodStore});
            if (!checked)
                return Status::failure(archivePath + ": " + checked.error);
        }
        // A caller that gave up meanwhile gets no archive at all.
        if (cancel)
            return Status::failure(archivePath + ": cancelled");
        std::error_code rc;
        fs::rename(temporary, archivePath, rc);
        if (rc)
            return Status::failure(archivePath + ": " + rc.message());
        return {};
    }();
    if (!s) {
        output.close();
        removeRegularFile(temporary);
        // A failed write leaves no archive at all under the name, not even an older one.
        removeRegularFile(archivePath);
    }
    return s;
}

} // namespace velk::zip
