#pragma once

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
};

// Called now and then during long work with the share done (0..1); the
// program lets its window process pending messages from here.
using Progress = std::function<void(double fraction)>;

// Writes archives that hold one file: deflate at the chosen level, files that
// are already compressed stored as they are. Writing streams the file, so the
// memory used does not depend on its size.
class ZipWriter {
public:
    int level = 9;
    // Entries with these extensions (compared without case) are stored.
    std::vector<std::string> storedExtensions = {"gif", "png", "z",   "zip",  "zoo", "arc",
                                                 "lzh", "arj", "taz", "tgz",  "lha", "rar",
                                                 "ace", "cab", "gz",  "gzip", "jar"};
    // Keep the source's folder names in the entry name (without the root).
    bool storeDirNames = true;
    // Read the new archive back before reporting success (off only to time the writing alone).
    bool verifyAfterWrite = true;

    // Replaces archivePath with a new archive holding source, then reopens it
    // and reads the entry back (size and CRC), so success means a sound
    // archive holding the whole file. A failed write leaves no archive behind.
    Status addFile(const std::string& source, const std::string& archivePath,
                   const Progress& progress = {}) const;

    std::string entryNameFor(const std::string& source) const;
    bool isStored(const std::string& entryName) const;
};

// Reopens an archive and checks that it holds exactly one entry of that name
// and size whose data reads back with a matching CRC.
Status verifySingleEntry(const std::string& archivePath, const std::string& entryName,
                         uint64_t expectedSize, const Progress& progress = {});

Status listEntries(const std::string& archivePath, std::vector<Entry>& entries);
Status extractEntry(const std::string& archivePath, const std::string& entryName,
                    std::string& bytes);
// Unpacks every entry below folder, keeping folder names. An archive with an
// entry that would land outside folder (absolute name, "..") is refused as a
// whole before anything is written.
Status extractAll(const std::string& archivePath, const std::string& folder,
                  const Progress& progress = {});

// True when an entry name stays inside the folder it is unpacked to.
bool isSafeEntryName(const std::string& name);

} // namespace velk::zip
