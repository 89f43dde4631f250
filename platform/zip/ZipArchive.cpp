/*
 * Reads ZIP archives through libzip: checking the one-entry archives the writer produces, listing
 * entries, pulling one entry into memory and unpacking all entries into a folder. Every path opens
 * the archive read-only through `openForReading`, whose `ArchivePtr` discards it on any return.
 * All entry data flows through `readEntry`, which streams it in chunks to a caller-supplied sink
 * and checks the byte count against the expected size. `extractAll` first builds the whole list
 * with `listEntries` and checks it, then opens the archive a second time and uses each list
 * position as the libzip index, so the list must keep libzip's index order.
 */
#include "ZipArchive.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>

namespace velk::zip {

namespace fs = std::filesystem;

namespace {

// One buffer of this size (1 MiB) is allocated per `readEntry` call, so memory stays flat whatever
// the entry's size.
constexpr size_t kChunk = 1 << 20;

struct ArchiveCloser {
    // `zip_discard` closes without writing anything back, which is all a read-only archive needs.
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using FilePtr = std::unique_ptr<zip_file_t, FileCloser>;

// A failed `zip_open` yields no archive to ask for its error, only this code, so the message is
// built from the code alone.
std::string openErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

Status openForReading(const std::string& archivePath, int flags, ArchivePtr& archive) {
    int code = 0;
    zip_t* za = zip_open(archivePath.c_str(), ZIP_RDONLY | flags, &code);
    if (!za)
        return Status::failure(archivePath + ": " + openErrorText(code));
    archive.reset(za);
    return {};
}

// Streams one entry to sink; libzip checks the CRC when the last byte is read. With
// ZIP_FL_COMPRESSED the entry's bytes come as stored, not inflated, and size is theirs.
Status readEntry(zip_t* za, zip_uint64_t index, uint64_t size,
                 const std::function<bool(const char*, size_t)>& sink, const Progress& progress,
                 zip_flags_t flags = 0) {
    // The `FilePtr` closes the entry on every return path below, including the failures.
    FilePtr file(zip_fopen_index(za, index, flags));
    if (!file)
        return Status::failure(zip_strerror(za));
    std::vector<char> buffer(kChunk);
    uint64_t total = 0;
    for (;;) {
        zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0)
            return Status::failure(zip_file_strerror(file.get()));
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        if (!sink(buffer.data(), static_cast<size_t>(n)))
            return Status::failure("cannot write the unpacked data");
        // An empty entry reports no progress, which also keeps the division away from zero.
        if (progress && size > 0)
            progress(static_cast<double>(total) / static_cast<double>(size));
    }
    // Catches entries whose data ends early or runs long against their header. With
    // `ZIP_FL_COMPRESSED` the expected size is the compressed size the caller passed.
    if (total != size)
        return Status::failure("entry holds " + std::to_string(total) + " bytes instead of " +
                               std::to_string(size));
    return {};
}

// Opens an archive that must hold exactly one entry, checking its headers' consistency.
Status openSingleEntry(const std::string& archivePath, ArchivePtr& archive, zip_stat_t& st) {
    // `ZIP_CHECKCONS` makes libzip compare the local headers with the central directory and refuse
    // the archive where they disagree.
    if (Status s = openForReading(archivePath, ZIP_CHECKCONS, archive); !s)
        return s;
    if (zip_get_num_entries(archive.get(), 0) != 1)
        return Status::failure("the archive does not hold exactly one entry");
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), 0, 0, &st) < 0)
        return Status::failure(zip_strerror(archive.get()));
    return {};
}

} // namespace

Status verifySingleEntry(const std::string& archivePath, const std::string& entryName,
                         uint64_t expectedSize, const Progress& progress) {
    ArchivePtr archive;
    zip_stat_t st;
    if (Status s = openSingleEntry(archivePath, archive, st); !s)
        return s;
    // Name and size are compared first, so a mismatch fails without reading any data.
    if (!(st.valid & ZIP_STAT_NAME) || entryName != st.name)
        return Status::failure("unexpected entry name");
    if (!(st.valid & ZIP_STAT_SIZE) || st.size != expectedSize)
        return Status::failure("the entry's size differs from the source's");
    // The sink throws the bytes away; the read is kept only for libzip's own checks and
    // `readEntry`'s byte count.
    return readEntry(
        archive.get(), 0, st.size, [](const char*, size_t) { return true; }, progress);
}

Status verifyWrittenEntry(const std::string& archivePath, const WrittenEntry& entry) {
    ArchivePtr archive;
    zip_stat_t st;
    if (Status s = openSingleEntry(archivePath, archive, st); !s)
        return s;
    const zip_uint64_t needed =
        ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    // A stored entry must carry `ZIP_CM_STORE`; any other must carry deflate.
    if ((st.valid & needed) != needed || entry.name != st.name || st.size != entry.size ||
        st.comp_size != entry.compressedSize || st.crc != entry.crc ||
        st.comp_method != (entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE))
        return Status::failure("the archive's headers differ from what was written");
    // zlib's initial CRC value, which the sink then extends chunk by chunk.
    uLong crc = crc32(0, nullptr, 0);
    Status read = readEntry(
        archive.get(), 0, entry.compressedSize,
        [&](const char* data, size_t n) {
            crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n));
            return true;
        },
        {}, ZIP_FL_COMPRESSED);
    if (!read)
        return read;
    if (crc != entry.compressedCrc)
        return Status::failure("the archive's data reads back changed");
    return {};
}

Status listEntries(const std::string& archivePath, std::vector<Entry>& entries) {
    entries.clear();
    ArchivePtr archive;
    if (Status s = openForReading(archivePath, 0, archive); !s)
        return s;
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) < 0)
            return Status::failure(zip_strerror(archive.get()));
        Entry e;
        // A missing name becomes empty, which is neither a directory nor a safe name for
        // extraction.
        e.name = st.name ? st.name : "";
        e.size = st.size;
        e.compressedSize = st.comp_size;
        e.crc = st.crc;
        // Directories are recognised only by a trailing slash, e.g. "docs/" but not "docs".
        e.isDirectory = !e.name.empty() && e.name.back() == '/';
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), static_cast<zip_uint64_t>(i), 0,
                                             &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX)
            e.unixMode = attributes >> 16;
        entries.push_back(std::move(e));
    }
    return {};
}

Status extractEntry(const std::string& archivePath, const std::string& entryName,
                    std::string& bytes) {
    bytes.clear();
    ArchivePtr archive;
    if (Status s = openForReading(archivePath, 0, archive); !s)
        return s;
    zip_int64_t index = zip_name_locate(archive.get(), entryName.c_str(), 0);
    if (index < 0)
        return Status::failure(entryName + ": no such entry in " + archivePath);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &st) < 0)
        return Status::failure(zip_strerror(archive.get()));
    // The reservation trusts the header size; `readEntry` still checks the real count.
    bytes.reserve(static_cast<size_t>(st.size));
    return readEntry(archive.get(), static_cast<zip_uint64_t>(index), st.size,
                     [&](const char* data, size_t n) {
                         bytes.append(data, n);
                         return true;
                     },
                     {});
}

bool isSafeEntryName(const std::string& name) {
    if (name.empty())
        return false;
    std::string n = name;
    // Backslashes count as separators, so names packed on Windows are checked component by
    // component too.
    std::replace(n.begin(), n.end(), '\\', '/');
    if (n.front() == '/')
        return false;
    // A drive letter ("C:") makes the name absolute on the system that packed it.
    if (n.size() >= 2 && n[1] == ':')
        return false;
    size_t start = 0;
    // Walks every '/'-separated component. `<=` lets the loop visit the component after a final
    // slash. For "a/..", the components are "a" (0..1) and ".." (2..4), so the name is refused.
    // "a..b" is one component and passes.
    while (start <= n.size()) {
        size_t end = n.find('/', start);
        if (end == std::string::npos)
            end = n.size();
        if (n.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

Status extractAll(const std::string& archivePath, const std::string& folder,
                  const Progress& progress) {
    std::vector<Entry> entries;
    // Every name is checked before anything is written, so a refused archive leaves the folder
    // untouched.
    if (Status s = listEntries(archivePath, entries); !s)
        return s;
    for (const Entry& e : entries) {
        if (!isSafeEntryName(e.name))
            return Status::failure(archivePath + ": refused entry \"" + e.name +
                                   "\" that points outside the target folder");
        // Written as a file it would hold the link's target; as a link it could point anywhere.
        if (e.isSymbolicLink())
            return Status::failure(archivePath + ": refused symbolic link \"" + e.name + "\"");
    }

    ArchivePtr archive;
    // Index `i` below is the libzip index, which holds because `listEntries` pushed one entry per
    // index in order.
    if (Status s = openForReading(archivePath, 0, archive); !s)
        return s;
    const fs::path root(folder);
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string rel = entries[i].name;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        // `relative_path` drops any root. Names have already passed `isSafeEntryName`, so targets
        // stay under `root`.
        fs::path target = root / fs::path(rel).relative_path();
        std::error_code ec;
        if (entries[i].isDirectory) {
            fs::create_directories(target, ec);
            if (ec)
                return Status::failure(target.string() + ": " + ec.message());
            continue;
        }
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return Status::failure(target.parent_path().string() + ": " + ec.message());
        // An existing file at the target is truncated and overwritten.
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out)
            return Status::failure(target.string() + ": cannot be written");
        Status s = readEntry(archive.get(), static_cast<zip_uint64_t>(i), entries[i].size,
                             [&](const char* data, size_t n) {
                                 out.write(data, static_cast<std::streamsize>(n));
                                 // Returning the stream state stops `readEntry` at the first
                                 // failed write.
                                 return static_cast<bool>(out);
                             },
                             {});
        if (!s)
            return Status::failure(entries[i].name + ": " + s.error);
        // Closing flushes the buffer, so write errors may only show up here.
        out.close();
        if (!out)
            return Status::failure(target.string() + ": cannot be written");
        // Permissions are applied only when some permission bits were stored. The 0755 mask drops
        // group and other write, so 0777 becomes 0755 and 0644 stays 0644.
        if (entries[i].unixMode & 0777) {
            fs::permissions(target, static_cast<fs::perms>(entries[i].unixMode & 0755), ec);
            if (ec)
                return Status::failure(target.string() + ": " + ec.message());
        }
        // Progress counts entries, not bytes, so one large entry reports nothing until it is done.
        if (progress)
            progress(static_cast<double>(i + 1) / static_cast<double>(entries.size()));
    }
    return {};
}

} // namespace velk::zip
