#include "ZipArchive.h"
#include "TempDir.h"

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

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

// Builds an archive by hand with the given entry names (for hostile archives).
void makeArchive(const std::string& path, const std::vector<std::string>& names) {
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& name : names) {
        static const char data[] = "payload";
        zip_source_t* src = zip_source_buffer(za, data, sizeof data - 1, 0);
        ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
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
    int progressCalls = 0;
    ZipWriter writer;
    Status s = writer.addFile(source, dir.file("a.zip"), [&](double) { ++progressCalls; });
    ASSERT_TRUE(s) << s.error;
    EXPECT_GT(progressCalls, 0);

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
