#include "ZipArchive.h"
#include "TempDir.h"

#include <zip.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace velk::zip;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Text that compresses well, with some noise so it is not trivial.
std::string sampleBytes(size_t size) {
    std::mt19937 rng(7);
    std::string s;
    s.reserve(size);
    while (s.size() < size)
        s += "ред " + std::to_string(rng() % 1000) + " клиент;";
    s.resize(size);
    return s;
}

// Bytes that do not compress.
std::string noise(size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (auto& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Info-ZIP's own test of every entry: an independent reader of the archive.
bool unzipAccepts(const std::string& archive) {
    return std::system(("unzip -tqq '" + archive + "' >/dev/null 2>&1").c_str()) == 0;
}

// Files in a folder other than the given ones (left-over temporaries).
std::vector<std::string> otherFiles(const std::string& folder, std::vector<std::string> known) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            found.push_back(name);
    }
    return found;
}

// Builds an archive by hand with the given entry names (for hostile archives);
// a Unix mode of 0 leaves libzip's own attributes.
void makeArchive(const std::string& path, const std::vector<std::string>& names,
                 const std::vector<uint32_t>& unixModes = {}) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (size_t i = 0; i < names.size(); ++i) {
        static const char data[] = "payload";
        zip_source_t* src = zip_source_buffer(za, data, sizeof data - 1, 0);
        zip_int64_t index = zip_file_add(za, names[i].c_str(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << names[i];
        if (i < unixModes.size() && unixModes[i] != 0) {
            ASSERT_EQ(zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0,
                                                       ZIP_OPSYS_UNIX, unixModes[i] << 16),
                      0);
        }
    }
    ASSERT_EQ(zip_close(za), 0);
}

} // namespace

TEST(ZipWriter, CompressesOneFileAtLevelNineKeepingItsFolderNames) {
    TempDir dir;
    fs::create_directories(dir.file("data"));
    std::string source = dir.file("data/Fin.gbk");
    std::string bytes = sampleBytes(3 << 20);
    writeFile(source, bytes);
    // The archive holds the same data, so it is no easier to read.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
    int progressCalls = 0;
    ZipWriter writer;
    Status s = writer.addFile(source, dir.file("a.zip"), [&](double) { ++progressCalls; });
    ASSERT_TRUE(s) << s.error;
    EXPECT_GT(progressCalls, 0);
    EXPECT_EQ(fs::status(dir.file("a.zip")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    std::vector<Entry> entries;
    ASSERT_TRUE(listEntries(dir.file("a.zip"), entries));
    ASSERT_EQ(entries.size(), 1u);
    // The folder names are stored, without the root.
    EXPECT_EQ(entries[0].name, fs::path(source).relative_path().generic_string());
    EXPECT_EQ(entries[0].size, bytes.size());
    EXPECT_LT(entries[0].compressedSize, bytes.size() / 3);

    std::string back;
    ASSERT_TRUE(extractEntry(dir.file("a.zip"), entries[0].name, back));
    EXPECT_TRUE(back == bytes);
}

TEST(ZipWriter, StoresAlreadyCompressedFilesByExtension) {
    const std::pair<const char*, bool> cases[] = {
        {"x.gbk", false}, {"x.PNG", true}, {"x.tar.gz", true}, {"x.zip", true},
        {"x.Z", true},    {"x.jar", true}, {"x.txt", false},   {"gz", false},
    };
    TempDir dir;
    ZipWriter writer;
    std::string bytes = sampleBytes(200000);
    for (auto [name, stored] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(writer.isStored(name), stored);
        std::string source = dir.file(name);
        writeFile(source, bytes);
        ASSERT_TRUE(writer.addFile(source, dir.file("out.zip")));
        std::vector<Entry> entries;
        ASSERT_TRUE(listEntries(dir.file("out.zip"), entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].compressedSize == entries[0].size, stored);
    }
}

TEST(ZipWriter, FailureLeavesNoArchiveAndNeverTouchesTheSource) {
    TempDir dir;
    std::string source = dir.file("db.zip");
    writeFile(source, sampleBytes(1000));
    ZipWriter writer;
    // The archive would replace its own source.
    EXPECT_FALSE(writer.addFile(source, source));
    EXPECT_EQ(readFile(source), sampleBytes(1000));
    // A folder in the archive's place.
    fs::create_directories(dir.file("blocked.zip"));
    EXPECT_FALSE(writer.addFile(source, dir.file("blocked.zip")));
    EXPECT_TRUE(fs::is_directory(dir.file("blocked.zip")));
    // A missing source and a missing destination folder.
    EXPECT_FALSE(writer.addFile(dir.file("none.gbk"), dir.file("n.zip")));
    EXPECT_FALSE(fs::exists(dir.file("n.zip")));
    EXPECT_FALSE(writer.addFile(source, dir.file("nowhere/n.zip")));
    // Nothing half-written stays behind.
    EXPECT_EQ(otherFiles(dir.path(), {"db.zip", "blocked.zip"}), std::vector<std::string>{});
}

// Every combination of thread count and size around the block boundaries gives an archive
// that Info-ZIP and libzip read back whole, and the same bytes whatever the thread count.
TEST(ZipWriter, ArchivesOfEveryThreadCountAreValidAndAlike) {
    constexpr size_t block = 64 * 1024;
    const std::pair<const char*, std::string> sources[] = {
        {"empty.gbk", ""},
        {"small.gbk", sampleBytes(1000)},
        {"one.gbk", sampleBytes(block)},
        {"oneplus.gbk", sampleBytes(block + 1)},
        {"many.gbk", sampleBytes(11 * block - 7)},
        {"noise.gbk", noise(3 * block + 5, 1)},
        {"stored.png", noise(5 * block + 3, 2)},
    };
    TempDir dir;
    for (const auto& [name, bytes] : sources) {
        SCOPED_TRACE(name);
        std::string source = dir.file(name);
        writeFile(source, bytes);
        std::string first;
        for (unsigned threads : {1u, 2u, 4u}) {
            SCOPED_TRACE(threads);
            ZipWriter writer;
            writer.storeDirNames = false;
            writer.threads = threads;
            writer.blockSize = block;
            std::string archive = dir.file("out.zip");
            Status s = writer.addFile(source, archive);
            ASSERT_TRUE(s) << s.error;
            EXPECT_TRUE(unzipAccepts(archive));
            EXPECT_TRUE(verifySingleEntry(archive, name, bytes.size()));
            std::string back;
            ASSERT_TRUE(extractEntry(archive, name, back));
            EXPECT_TRUE(back == bytes);
            std::vector<Entry> entries;
            ASSERT_TRUE(listEntries(archive, entries));
            EXPECT_EQ(entries[0].compressedSize == entries[0].size,
                      bytes.empty() || writer.isStored(name));
            std::string written = readFile(archive);
            if (first.empty())
                first = written;
            EXPECT_TRUE(written == first) << "the thread count changed the archive";
        }
    }
}

// Each block starts from the end of the one before it, so repeats that cross a cut still
// compress: cutting into many blocks costs next to nothing against one stream.
TEST(ZipWriter, BlocksCompressLikeOneStream) {
    TempDir dir;
    // A 20 KiB pattern of noise repeated: only a match reaching back across the cut finds it.
    std::string pattern = noise(20000, 3), bytes;
    while (bytes.size() < (2u << 20))
        bytes += pattern;
    writeFile(dir.file("r.gbk"), bytes);
    auto compressedSize = [&](size_t blockSize) {
        ZipWriter writer;
        writer.blockSize = blockSize;
        EXPECT_TRUE(writer.addFile(dir.file("r.gbk"), dir.file("r.zip")));
        std::vector<Entry> entries;
        EXPECT_TRUE(listEntries(dir.file("r.zip"), entries));
        return entries.empty() ? 0.0 : static_cast<double>(entries[0].compressedSize);
    };
    double single = compressedSize(16 << 20);
    double blocks = compressedSize(64 * 1024);
    EXPECT_LT(blocks, single * 1.01 + 200);
}

// The ZIP64 records, forced onto small archives here (the 5 GiB case is a benchmark, too slow
// for every run), are read by Info-ZIP and libzip alike.
TEST(ZipWriter, Zip64RecordsAreReadByOtherReaders) {
    TempDir dir;
    for (const char* name : {"big.gbk", "big.zip", "empty.gbk"}) {
        SCOPED_TRACE(name);
        std::string bytes = std::string(name) == "empty.gbk" ? "" : sampleBytes(300000);
        writeFile(dir.file(name), bytes);
        ZipWriter writer;
        writer.storeDirNames = false;
        writer.forceZip64 = true;
        writer.blockSize = 64 * 1024;
        Status s = writer.addFile(dir.file(name), dir.file("64.zip"));
        ASSERT_TRUE(s) << s.error;
        std::string archive = readFile(dir.file("64.zip"));
        EXPECT_NE(archive.find(std::string("PK\x06\x06", 4)), std::string::npos);
        EXPECT_NE(archive.find(std::string("PK\x06\x07", 4)), std::string::npos);
        EXPECT_TRUE(unzipAccepts(dir.file("64.zip")));
        std::string back;
        ASSERT_TRUE(extractEntry(dir.file("64.zip"), name, back));
        EXPECT_TRUE(back == bytes);
    }
}

TEST(ZipWriter, ProgressComesToTheCallingThreadWhileTheWorkGoesOnElsewhere) {
    TempDir dir;
    writeFile(dir.file("p.gbk"), noise(16 << 20, 4));
    ZipWriter writer;
    writer.threads = 1;
    std::vector<double> seen;
    bool elsewhere = false;
    const auto caller = std::this_thread::get_id();
    Status s = writer.addFile(dir.file("p.gbk"), dir.file("p.zip"), [&](double f) {
        seen.push_back(f);
        elsewhere |= std::this_thread::get_id() != caller;
    });
    ASSERT_TRUE(s) << s.error;
    EXPECT_FALSE(elsewhere);
    // Called while the work was still under way, then once at its end.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_LT(seen.front(), 1.0);
    EXPECT_EQ(seen.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

// The caller's exception (a window closing in the middle) stops the work and cleans up.
TEST(ZipWriter, ThrowingProgressStopsTheWorkAndLeavesNothing) {
    TempDir dir;
    writeFile(dir.file("t.gbk"), noise(16 << 20, 5));
    ZipWriter writer;
    writer.threads = 2;
    EXPECT_THROW(writer.addFile(dir.file("t.gbk"), dir.file("t.zip"),
                                [](double) { throw std::runtime_error("closing"); }),
                 std::runtime_error);
    EXPECT_EQ(otherFiles(dir.path(), {"t.gbk"}), std::vector<std::string>{});
}

TEST(ZipWriter, KillDuringCompressionLeavesNoArchiveUnderItsName) {
    TempDir dir;
    std::string source = dir.file("k.gbk"), archive = dir.file("k.zip");
    writeFile(source, noise(64 << 20, 6));
    std::string exe = VELK_ZIP_BENCH;
    std::vector<char*> argv = {exe.data(),
                               const_cast<char*>("--threads"),
                               const_cast<char*>("1"),
                               source.data(),
                               archive.data(),
                               nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    // Killed once the temporary archive holds some compressed data.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        for (const auto& name : otherFiles(dir.path(), {"k.gbk"}))
            writing |= fs::file_size(dir.file(name)) > (1 << 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(writing);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the archive was finished before the kill";
    EXPECT_FALSE(fs::exists(archive));
}

TEST(ZipVerify, RejectsDamagedOrForeignArchives) {
    TempDir dir;
    std::string source = dir.file("f.bin");
    std::string bytes = sampleBytes(100000);
    writeFile(source, bytes);
    ZipWriter writer;
    writer.storeDirNames = false;
    ASSERT_TRUE(writer.addFile(source, dir.file("ok.zip")));
    EXPECT_TRUE(verifySingleEntry(dir.file("ok.zip"), "f.bin", bytes.size()));
    EXPECT_FALSE(verifySingleEntry(dir.file("ok.zip"), "f.bin", bytes.size() + 1));
    EXPECT_FALSE(verifySingleEntry(dir.file("ok.zip"), "other.bin", bytes.size()));

    // Flip a byte in the middle of the compressed data: the CRC check catches it.
    std::string archive = readFile(dir.file("ok.zip"));
    archive[archive.size() / 2] ^= 0x55;
    writeFile(dir.file("bad.zip"), archive);
    EXPECT_FALSE(verifySingleEntry(dir.file("bad.zip"), "f.bin", bytes.size()));
    // Cut short.
    writeFile(dir.file("short.zip"), readFile(dir.file("ok.zip")).substr(0, 500));
    EXPECT_FALSE(verifySingleEntry(dir.file("short.zip"), "f.bin", bytes.size()));

    // The writer's own check reads the compressed bytes back without inflating them: a
    // changed byte, size or CRC fails it all the same.
    std::vector<Entry> entries;
    ASSERT_TRUE(listEntries(dir.file("ok.zip"), entries));
    const std::string raw = readFile(dir.file("ok.zip")).substr(30 + 5, entries[0].compressedSize);
    const WrittenEntry written{
        "f.bin",
        bytes.size(),
        entries[0].crc,
        entries[0].compressedSize,
        static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()))),
        false};
    EXPECT_TRUE(verifyWrittenEntry(dir.file("ok.zip"), written));
    EXPECT_FALSE(verifyWrittenEntry(dir.file("bad.zip"), written));
    EXPECT_FALSE(verifyWrittenEntry(dir.file("short.zip"), written));
    WrittenEntry otherCrc = written;
    otherCrc.compressedCrc ^= 1;
    EXPECT_FALSE(verifyWrittenEntry(dir.file("ok.zip"), otherCrc));
    WrittenEntry otherSize = written;
    otherSize.size += 1;
    EXPECT_FALSE(verifyWrittenEntry(dir.file("ok.zip"), otherSize));
}

TEST(ZipExtract, ExtractsAllKeepingFoldersAndRefusesEntriesOutsideTheFolder) {
    TempDir dir;
    makeArchive(dir.file("good.zip"), {"bin/Velk", "doc/", "doc/readme.txt", "top.txt"});
    fs::create_directories(dir.file("out"));
    ASSERT_TRUE(extractAll(dir.file("good.zip"), dir.file("out")));
    EXPECT_EQ(readFile(dir.file("out/bin/Velk")), "payload");
    EXPECT_EQ(readFile(dir.file("out/doc/readme.txt")), "payload");
    EXPECT_EQ(readFile(dir.file("out/top.txt")), "payload");

    const char* hostile[] = {"../evil.txt",  "a/../../evil.txt", "/tmp/evil.txt",
                             "..\\evil.txt", "C:\\evil.txt",     "a/.."};
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(isSafeEntryName(name));
        makeArchive(dir.file("bad.zip"), {"fine.txt", name});
        fs::create_directories(dir.file("bad"));
        Status s = extractAll(dir.file("bad.zip"), dir.file("bad"));
        EXPECT_FALSE(s);
        // Refused as a whole: not even the harmless entry is written.
        EXPECT_FALSE(fs::exists(dir.file("bad/fine.txt")));
        EXPECT_FALSE(fs::exists(dir.file("evil.txt")));
    }
    EXPECT_TRUE(isSafeEntryName("a/..b/c"));
}

// The packer's Unix mode: executables keep their bits, symbolic links refuse the archive.
TEST(ZipExtract, UnixModesOfEntriesAndSymbolicLinks) {
    TempDir dir;
    makeArchive(dir.file("modes.zip"), {"bin/run", "data.txt", "lib/link"},
                {0100755, 0100640, 0120777});
    std::vector<Entry> entries;
    ASSERT_TRUE(listEntries(dir.file("modes.zip"), entries));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].unixMode, 0100755u);
    EXPECT_TRUE(entries[0].isExecutable());
    EXPECT_FALSE(entries[1].isExecutable());
    EXPECT_FALSE(entries[1].isSymbolicLink());
    EXPECT_TRUE(entries[2].isSymbolicLink());
    EXPECT_FALSE(entries[2].isExecutable());

    fs::create_directories(dir.file("out"));
    Status s = extractAll(dir.file("modes.zip"), dir.file("out"));
    EXPECT_FALSE(s);
    EXPECT_NE(s.error.find("lib/link"), std::string::npos) << s.error;
    EXPECT_TRUE(fs::is_empty(dir.file("out")));

    makeArchive(dir.file("plain.zip"), {"bin/run", "data.txt", "open.txt"},
                {0100755, 0100640, 0100777});
    ASSERT_TRUE(extractAll(dir.file("plain.zip"), dir.file("out")));
    auto mode = [&](const char* name) {
        return static_cast<unsigned>(fs::status(dir.file(name)).permissions() & fs::perms::all);
    };
    EXPECT_EQ(mode("out/bin/run"), 0755u);
    EXPECT_EQ(mode("out/data.txt"), 0640u);
    EXPECT_EQ(mode("out/open.txt"), 0755u) << "no write access for others";
}
