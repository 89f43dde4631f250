#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velk::zip {

// Outcome of an archive operation: empty error means success.
struct Status {
    std::string error;
    bool ok() const { return error.empty(); }
    explicit operator bool() const { return ok(); }
    static Status failure(std::string message) { return Status{std::move(message)}; }
};

struct Entry {
    std::string name; // as stored, "/" separated
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    uint32_t crc = 0;
    bool isDirectory = false;
    // The Unix file mode (type and permission bits) when the packer stored
    // one, else 0.
    uint32_t unixMode = 0;
    bool isSymbolicLink() const { return (unixMode & 0170000) == 0120000; }
    bool isExecutable() const { return (unixMode & 0111) != 0 && !isSymbolicLink(); }
};

// Called now and then during long work with the share done (0..1); the
// program lets its window process pending messages from here.
using Progress = std::function<void(double fraction)>;

// Writes archives that hold one file: deflate at the chosen level, files that
// are already compressed (and empty ones) stored as they are. The file is cut
// into blocks that are compressed on one thread per core and joined into one
// standard deflate stream; memory stays at a few blocks per thread whatever the
// file's size. Entries and archives past 4 GiB get ZIP64 records.
class ZipWriter {
public:
    int level = 9;
    // Entries with these extensions (compared without case) are stored.
    std::vector<std::string> storedExtensions = {"gif", "png", "z",   "zip",  "zoo", "arc",
                                                 "lzh", "arj", "taz", "tgz",  "lha", "rar",
                                                 "ace", "cab", "gz",  "gzip", "jar"};
    // Keep the source's folder names in the entry name (without the root).
    bool storeDirNames = true;
    // Check the compressed data against the source and read the written
    // archive back before reporting success (off only to time the writing alone).
    bool verifyAfterWrite = true;
    // Compressing threads; 0 means one per core.
    unsigned threads = 0;
    // Bytes of the source per block.
    size_t blockSize = size_t(1) << 20;
    // ZIP64 records even where the sizes would fit without them.
    bool forceZip64 = false;

    // Replaces archivePath with a new archive holding source. The work runs on
    // a thread of its own: the calling thread only waits and calls progress
    // every few dozen milliseconds. Every compressed block is inflated again
    // and compared with the source while the others are being compressed; the
    // finished archive is then reopened through libzip, which must find the
    // entry as written and read its compressed bytes back with their CRC.
    // Only then does the archive take its name, so an interrupted or failed
    // write never leaves one under that name (while it is written it is named
    // archivePath + "." + six letters or digits). A failed write leaves no
    // archive behind. A progress callback that throws stops the work first.
    Status addFile(const std::string& source, const std::string& archivePath,
                   const Progress& progress = {}) const;

    std::string entryNameFor(const std::string& source) const;
    bool isStored(const std::string& entryName) const;

private:
    Status write(const std::string& source, const std::string& archivePath,
                 std::atomic<uint64_t>& done, std::atomic<uint64_t>& total,
                 const std::atomic<bool>& cancel) const;
};

// What the writer knows about the entry it has just written.
struct WrittenEntry {
    std::string name;
    uint64_t size = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint32_t compressedCrc = 0; // of the entry's bytes as written
    bool stored = false;
};

// Reopens an archive and checks that it holds exactly that one entry with the
// headers as written and the compressed bytes read back unchanged (by their
// CRC); the data is not inflated again.
Status verifyWrittenEntry(const std::string& archivePath, const WrittenEntry& entry);

// Reopens an archive and checks that it holds exactly one entry of that name
// and size whose data reads back with a matching CRC.
Status verifySingleEntry(const std::string& archivePath, const std::string& entryName,
                         uint64_t expectedSize, const Progress& progress = {});

Status listEntries(const std::string& archivePath, std::vector<Entry>& entries);
Status extractEntry(const std::string& archivePath, const std::string& entryName,
                    std::string& bytes);
// Unpacks every entry below folder, keeping folder names and the permission
// bits the packer stored (without write access for others). An archive with
// an entry that would land outside folder (absolute name, "..") or a symbolic
// link is refused as a whole before anything is written.
Status extractAll(const std::string& archivePath, const std::string& folder,
                  const Progress& progress = {});

// True when an entry name stays inside the folder it is unpacked to.
bool isSafeEntryName(const std::string& name);

} // namespace velk::zip
