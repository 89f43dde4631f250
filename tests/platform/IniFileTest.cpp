#include "IniFile.h"
#include "OtherUser.h"
#include "TempDir.h"
#include "TextCodec.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace velk;

namespace {

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const std::string& path) {
    std::string s;
    readWholeFile(path, s);
    return s;
}

struct ReadCase {
    const char* name;
    const char* fileText;
    const char* section;
    const char* key;
    const char* expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniReadTest, ReadsValueOrDefault) {
    TempDir dir;
    const auto& c = GetParam();
    writeText(dir.file("a.ini"), c.fileText);
    EXPECT_EQ(ReadIniValue(dir.file("a.ini"), c.section, c.key, "DEF"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, IniReadTest,
    ::testing::Values(
        ReadCase{"plain", "[MAIL]\nADR=a@b.c\n", "MAIL", "ADR", "a@b.c"},
        ReadCase{"sectionCaseInsensitive", "[mail]\nADR=x\n", "MAIL", "ADR", "x"},
        ReadCase{"keyCaseInsensitive", "[MAIL]\nadr=x\n", "MAIL", "ADR", "x"},
        ReadCase{"missingKey", "[MAIL]\nX=1\n", "MAIL", "ADR", "DEF"},
        ReadCase{"missingSection", "[OTHER]\nADR=1\n", "MAIL", "ADR", "DEF"},
        ReadCase{"keyInOtherSection", "[A]\nK=1\n[B]\nJ=2\n", "B", "K", "DEF"},
        ReadCase{"crlfAndSpaces", "[S]\r\n  K  =  v w  \r\n", "S", "K", "v w"},
        ReadCase{"emptyValue", "[S]\nK=\n", "S", "K", ""},
        ReadCase{"valueWithEquals", "[S]\nK=a=b\n", "S", "K", "a=b"},
        ReadCase{"firstDuplicateWins", "[S]\nK=1\nK=2\n", "S", "K", "1"},
        ReadCase{"garbageLinesIgnored", "junk\n[S]\n%%%\n=novalue\nK=ok\n[broken\n", "S", "K",
                 "ok"},
        ReadCase{"commentIgnored", "[S]\n;K=1\nK=2\n", "S", "K", "2"},
        ReadCase{"utf8ByteOrderMark", "\xef\xbb\xbf[MAIL]\nADR=a@b.c\n", "MAIL", "ADR", "a@b.c"},
        ReadCase{"windows1251File", "[S]\nK=\xcf\xf0\xee\xe1\xe0\n", "S", "K",
                 "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb1\xd0\xb0"},
        // One stray byte in a UTF-8 file: only that byte is Windows-1251.
        ReadCase{"utf8WithOneStrayByte", "[S]\nK=/srv/Архиви\nJ=\xcf\n", "S", "K", "/srv/Архиви"},
        ReadCase{"strayByteItself", "[S]\nK=/srv/Архиви\nJ=\xcf\n", "S", "J", "П"},
        // Windows-1251 throughout, with a pair of bytes that would be UTF-8.
        ReadCase{"windows1251WithUtf8LookingPair", "[S]\nK=\xd0\xab\xcf\xf0\xee\xe1\xe0\xbb\n", "S",
                 "K", "Р«Проба»"},
        // A section that comes twice reads as one; the first that holds a key gives it.
        ReadCase{"keyOfASecondSectionOfTheName", "[S]\nK=1\n[T]\nJ=0\n[s]\nJ=2\n", "S", "J", "2"},
        ReadCase{"firstSectionOfTheNameWins", "[S]\nK=1\n[T]\nJ=0\n[S]\nK=2\n", "S", "K", "1"}),
    [](const auto& row) { return row.param.name; });

TEST(IniFile, MissingFileGivesDefaultAndFirstWriteCreatesIt) {
    TempDir dir;
    auto path = dir.file("new.ini");
    EXPECT_EQ(ReadIniValue(path, "S", "K", "D"), "D");
    WriteIniValue(path, "S", "K", "1");
    EXPECT_EQ(ReadIniValue(path, "S", "K", "D"), "1");
}

TEST(IniFile, WriteKeepsEverythingElseOfTheFile) {
    TempDir dir;
    auto path = dir.file("a.ini");
    writeText(path, "; note\n[A]\nX=1\ngarbage line\n\n[b]\nY=2\n");
    WriteIniValue(path, "a", "x", "10");
    WriteIniValue(path, "A", "Z", "3");
    WriteIniValue(path, "C", "W", "4");
    EXPECT_EQ(readText(path), "; note\n[A]\nX=10\ngarbage line\nZ=3\n\n[b]\nY=2\n\n[C]\nW=4\n");
}

TEST(IniFile, ValueWithLineBreakStaysOneEntry) {
    TempDir dir;
    auto path = dir.file("a.ini");
    WriteIniValue(path, "S", "K", "one\r\ntwo");
    WriteIniValue(path, "S", "J", "x");
    EXPECT_EQ(ReadIniValue(path, "S", "K", ""), "one  two");
    EXPECT_EQ(ReadIniValue(path, "S", "J", ""), "x");
}

// Bytes that are not UTF-8 (a file name from an old Windows disk, a server message in its own
// code page) must not make the whole file read as Windows-1251 the next time, which would
// garble every Cyrillic text already in it.
TEST(IniFile, ForeignBytesInAValueLeaveTheRestOfTheFileIntact) {
    TempDir dir;
    auto path = dir.file("SecureLog.txt");
    const std::string bulgarian = "Файлът не съществува";
    WriteIniValue(path, "СЕКЦИЯ", "ключ", bulgarian);
    // "Път" in Windows-1251 inside an otherwise UTF-8 text.
    WriteIniValue(path, "S", "K\xcf", "103_Файлът /srv/\xcf\xfa\xf2 не съществува");
    WriteIniValue(path, "S", "J", "x");
    EXPECT_EQ(ReadIniValue(path, "СЕКЦИЯ", "ключ", ""), bulgarian);
    EXPECT_EQ(ReadIniValue(path, "S", "KП", ""), "103_Файлът /srv/Път не съществува");
    std::string bytes;
    ASSERT_TRUE(readWholeFile(path, bytes));
    EXPECT_TRUE(isValidUtf8(bytes));
}

// The heartbeat's write: over the old text where the new one is as long, else a replacement
// that keeps the rest of the file.
TEST(IniFile, OverwriteWritesInPlaceOnlyWhereTheTextKeepsItsLength) {
    TempDir dir;
    auto path = dir.file("Guard.txt");
    auto inode = [&] {
        struct stat st {};
        stat(path.c_str(), &st);
        return st.st_ino;
    };
    OverwriteIniValue(path, "GUARD", "VALUE", "20261250221550123");
    EXPECT_EQ(readText(path), "[GUARD]\nVALUE=20261250221550123\n");
    auto first = inode();
    OverwriteIniValue(path, "GUARD", "VALUE", "20261250221550224");
    EXPECT_EQ(readText(path), "[GUARD]\nVALUE=20261250221550224\n");
    EXPECT_EQ(inode(), first) << "the same length was not written in place";

    const std::pair<const char*, const char*> others[] = {
        // longer value, other content of the file, Windows-1251 text, a shorter value
        {"[GUARD]\nVALUE=1\n", "[GUARD]\nVALUE=20261250221550224\n"},
        {"; note\n[GUARD]\nVALUE=20261250221550123\n[X]\nY=1\n",
         "; note\n[GUARD]\nVALUE=20261250221550224\n[X]\nY=1\n"},
        {"[GUARD]\nVALUE=2026125022155012\xcf\n", "[GUARD]\nVALUE=20261250221550224\n"},
        {"[GUARD]\nVALUE=202612502215501234\n", "[GUARD]\nVALUE=20261250221550224\n"},
    };
    for (auto [before, after] : others) {
        SCOPED_TRACE(before);
        writeText(path, before);
        OverwriteIniValue(path, "GUARD", "VALUE", "20261250221550224");
        EXPECT_EQ(readText(path), after);
    }
    // A folder in the file's place is an error, as for every other write.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    EXPECT_THROW(OverwriteIniValue(path, "GUARD", "VALUE", "1"), IniError);
}

TEST(IniFile, EraseSectionRemovesOnlyThatSection) {
    TempDir dir;
    auto path = dir.file("t.ini");
    writeText(path, "[SYSTEM]\nCount=2\n[Task1]\nA=1\n[task1]\nB=2\n[NET]\nH=h\n");
    EraseIniSection(path, "TASK1");
    EXPECT_EQ(readText(path), "[SYSTEM]\nCount=2\n[NET]\nH=h\n");
    auto net = ReadIniSection(path, "net");
    ASSERT_EQ(net.size(), 1u);
    EXPECT_EQ(net[0].second, "h");
}

TEST(IniFile, UnreadableFileIsNeverReplaced) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    TempDir dir;
    auto path = dir.file("locked.ini");
    writeText(path, "[S]\nK=keep\n");
    chmod(path.c_str(), 0200);
    EXPECT_THROW(WriteIniValue(path, "S", "J", "new"), IniError);
    chmod(path.c_str(), 0600);
    EXPECT_EQ(ReadIniValue(path, "S", "K", ""), "keep");
}

TEST(IniFile, WriteIntoMissingFolderFailsWithError) {
    TempDir dir;
    EXPECT_THROW(WriteIniValue(dir.file("no/such/a.ini"), "S", "K", "v"), IniError);
}

// A process killed in the middle of its writes must leave a complete file.
TEST(IniFile, KillDuringWritesLeavesReadableFile) {
    TempDir dir;
    auto path = dir.file("Options.txt");
    for (int k = 0; k < 20; ++k)
        WriteIniValue(path, "S", "K" + std::to_string(k), std::string(200, 'a' + k % 26));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0;; ++i)
            WriteIniValue(path, "S", "K" + std::to_string(i % 20),
                          std::string(200 + i % 50, 'a' + i % 26));
    }
    usleep(300 * 1000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    auto doc = loadIniDocument(path);
    for (int k = 0; k < 20; ++k) {
        auto v = doc.value("S", "K" + std::to_string(k), "");
        EXPECT_GE(v.size(), 200u) << k;
    }
}

// Notepad's "Unicode" (UTF-16 with its byte order mark, either byte order): every value reads as
// written, and a write keeps every text of the file, now in UTF-8, instead of junk followed by
// the new value in a section of its own.
TEST(IniFile, AUtf16FileIsReadAndRewrittenWithEveryTextKept) {
    for (Utf16 order : {Utf16::LittleEndian, Utf16::BigEndian}) {
        SCOPED_TRACE(order == Utf16::LittleEndian ? "little endian" : "big endian");
        TempDir dir;
        auto path = dir.file("Options.txt");
        writeText(path, utf8ToUtf16("[MAIL]\r\nADR=Иван Петров <ivan@example.bg>\r\n[SMTP]\r\nHOST="
                                    "поща.example.bg\r\n",
                                    order));
        EXPECT_EQ(ReadIniValue(path, "MAIL", "ADR", ""), "Иван Петров <ivan@example.bg>");
        EXPECT_EQ(ReadIniValue(path, "SMTP", "HOST", ""), "поща.example.bg");
        WriteIniValue(path, "SMTP", "USER", "alerts");
        EXPECT_EQ(readText(path), "[MAIL]\nADR=Иван Петров <ivan@example.bg>\n[SMTP]\nHOST="
                                  "поща.example.bg\nUSER=alerts\n");
    }
}

// Another program's settings file in UTF-16 stays UTF-16 in its own byte order; only the one
// line changes.
TEST(IniFile, AForeignUtf16FileKeepsItsEncoding) {
    TempDir dir;
    auto path = dir.file("StoreZ.ini");
    writeText(path,
              utf8ToUtf16("[UN]\r\nNAME=Склад\r\nLAST_UPDATE=01.03.2026\r\n", Utf16::LittleEndian));
    WriteForeignIniValue(path, "UN", "LAST_UPDATE", "07.03.2026");
    EXPECT_EQ(readText(path),
              utf8ToUtf16("[UN]\r\nNAME=Склад\r\nLAST_UPDATE=07.03.2026\r\n", Utf16::LittleEndian));
}

// A section that comes twice becomes one at the first write: the keys only the second held
// join the first (a plain password among them is replaced where it is read from), the keys it
// shadowed go, so no plain secret stays behind in the file.
TEST(IniFile, ASecondSectionOfOneNameIsMergedIntoTheFirstAtAWrite) {
    TempDir dir;
    auto path = dir.file("Options.txt");
    writeText(path, "[SMTP]\nHOST=first\n\n[MAIL]\nADR=x\n\n[smtp]\n; the account\nHOST=second\n"
                    "PASSWORD=plain\nUSER=u\n");
    EXPECT_EQ(ReadIniValue(path, "SMTP", "PASSWORD", ""), "plain");
    WriteIniValue(path, "SMTP", "PASSWORD", "enc1:protected");
    EXPECT_EQ(readText(path), "[SMTP]\nHOST=first\n; the account\nPASSWORD=enc1:protected\nUSER=u\n"
                              "\n[MAIL]\nADR=x\n\n");
}

// A line far longer than any setting (50 MB in the probe, here a few) is left out when reading
// and named by its number; the lines before and after it are read, and a write keeps them.
TEST(IniFile, AnOverlongLineIsLeftOutAndTheRestOfTheFileRead) {
    TempDir dir;
    auto path = dir.file("Options.txt");
    writeText(path, "[A]\nK=1\nX=" + std::string(3 * kMaxIniLineBytes, 'y') + "\n[B]\nJ=2\n");
    EXPECT_EQ(ReadIniValue(path, "A", "K", ""), "1");
    EXPECT_EQ(ReadIniValue(path, "B", "J", ""), "2");
    EXPECT_EQ(ReadIniValue(path, "A", "X", "none"), "none");
    EXPECT_EQ(loadIniDocument(path).skippedLines(), std::vector<size_t>{3});
    WriteIniValue(path, "B", "L", "3");
    EXPECT_EQ(readText(path), "[A]\nK=1\n[B]\nJ=2\nL=3\n");
    // A line just within the limit is an ordinary line.
    std::string longest(kMaxIniLineBytes - 2, 'z');
    writeText(path, "[A]\nX=" + longest + "\n");
    EXPECT_EQ(ReadIniValue(path, "A", "X", ""), longest);
    EXPECT_TRUE(loadIniDocument(path).skippedLines().empty());
}

// Writing a file never changes the process's umask: a thread that creates a file meanwhile
// (an archive's temporary) gets the mode the umask gives it, never one open to everybody.
TEST(IniFile, WritesLeaveTheUmaskOfOtherThreadsAlone) {
    TempDir dir;
    const mode_t before = umask(022);
    std::atomic<bool> writing{true};
    std::atomic<int> wide{0}, created{0};
    std::thread creator([&] {
        for (int i = 0; writing; ++i) {
            auto path = dir.file("archive" + std::to_string(i % 64));
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            if (fd < 0)
                continue;
            struct stat st {};
            fstat(fd, &st);
            wide += (st.st_mode & 0777) != 0644;
            ++created;
            ::close(fd);
            ::unlink(path.c_str());
        }
    });
    for (int i = 0; i < 10000; ++i) {
        auto path = dir.file("new" + std::to_string(i % 16) + ".ini");
        WriteIniValue(path, "S", "K", std::to_string(i), Durability::Unsynced);
        std::remove(path.c_str());
    }
    writing = false;
    creator.join();
    umask(before);
    EXPECT_GT(created, 0);
    EXPECT_EQ(wide, 0) << "of " << created << " files created meanwhile";
}

// A backup written by the database server's own account keeps the server's mode, which this
// account may not change: a copy of its own with no more permissions than the database's takes
// its place (no group permissions here, as the account is not in the database's group).
TEST(IniFile, AFileOfAnotherAccountIsNarrowedThroughACopyOfOurOwn) {
    if (geteuid() != 0)
        GTEST_SKIP() << "switching accounts needs root";
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const auto path = dir.file("Fin2026121510.gbk.part");
    const std::string content(3 << 20, 'g');
    writeText(path, content);
    chmod(path.c_str(), 0644);
    EXPECT_EQ(asOtherUser([&] { return narrowFileMode(path, 0660, 0).empty() ? 0 : 1; }), 0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(readText(path) == content);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    // A file it may change is narrowed in place.
    chmod(path.c_str(), 0666);
    EXPECT_EQ(narrowFileMode(path, 0640, 0), "");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_uid, 65534u);
}

} // namespace
