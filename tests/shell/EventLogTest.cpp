/*
 * Tests EventLog, which shows each event in its RichTextLog view and appends it to the SECURE_LOG
 * section of an INI-style secure log file. In the view the event is a paragraph with its
 * timestamp, code and colour, followed by an empty paragraph. In the file it is a line keyed by
 * the timestamp, whose value is the code, an underscore and the message. The tests also cover
 * appending to files in different states, reading recent lines from the end, RTF export, loading
 * plain text into the view, and copying red events to standard error.
 */
#include "EventLog.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "Journal.h"
#include "TempDir.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velk;

TEST(EventLog, LineFormatColourAndEmptyLineAfterEachEvent) {
    TempDir dir;
    FakeClock clock({2026, 3, 5, 7, 4, 9});
    EventLog log(dir.file("SecureLog.txt"), clock);
    // Each line-break character becomes a space, so "\r\n" leaves two spaces in both the view and
    // the file.
    log.LogEvent("Файлът x\r\nне съществува", 103, colours::Red);
    const auto& p = log.view().paragraphs();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].text, "[05.03.2026 07:04:09]/[103] Файлът x  не съществува");
    EXPECT_EQ(p[0].colour, colours::Red);
    EXPECT_EQ(p[1].text, "");
    EXPECT_EQ(p[1].colour, colours::Black);
    EXPECT_EQ(ReadIniValue(dir.file("SecureLog.txt"), "SECURE_LOG", "05.03.2026 07:04:09", ""),
              "103_Файлът x  не съществува");
}

namespace {

std::string fileText(const std::string& path) {
    std::string bytes;
    readWholeFile(path, bytes);
    return bytes;
}

} // namespace

TEST(EventLog, EventsInOneSecondAreAllKeptUnderTheirSecond) {
    TempDir dir;
    // The clock starts 100 ms into second 09. After 500 ms the second event is still at 07:04:09,
    // and after 1000 ms more the third is at 07:04:10.
    FakeClock clock({2026, 3, 5, 7, 4, 9, 100});
    EventLog log(dir.file("SecureLog.txt"), clock);
    log.LogEvent("Създаден автоматичен архив: a.zip", 27, colours::Green);
    clock.advanceMsecs(500);
    log.LogEvent("Размер на a.zip: 42", 185225, colours::Purple);
    clock.advanceMsecs(1000);
    log.LogEvent("third", 2, colours::Black);
    // Both events of 07:04:09 are appended as separate lines; neither overwrites the other.
    EXPECT_EQ(fileText(dir.file("SecureLog.txt")),
              "[SECURE_LOG]\n"
              "05.03.2026 07:04:09=27_Създаден автоматичен архив: a.zip\n"
              "05.03.2026 07:04:09=185225_Размер на a.zip: 42\n"
              "05.03.2026 07:04:10=2_third\n");
    // A key lookup sees the first event of its second; the lines hold every event.
    EXPECT_EQ(ReadIniValue(dir.file("SecureLog.txt"), "SECURE_LOG", "05.03.2026 07:04:09", ""),
              "27_Създаден автоматичен архив: a.zip");
    EXPECT_EQ(log.recentLines(10),
              (std::vector<std::string>{"[05.03.2026 07:04:09]/[27] Създаден автоматичен архив: "
                                        "a.zip",
                                        "[05.03.2026 07:04:09]/[185225] Размер на a.zip: 42",
                                        "[05.03.2026 07:04:10]/[2] third"}));
    // Six paragraphs: three events, each followed by its empty line.
    EXPECT_EQ(log.view().paragraphs().size(), 6u) << "the view keeps every event";
}

TEST(EventLog, AnEventAfterABrokenLastLineStartsOnItsOwnLine) {
    TempDir dir;
    FakeClock clock({2026, 3, 5, 7, 4, 9});
    // The last line has no line break, as after a write that stopped partway.
    std::ofstream(dir.file("SecureLog.txt"), std::ios::binary)
        << "[SECURE_LOG]\n05.03.2026 07:04:08=27_Създаден автоматичен архив: a.zip\n05.03.2026 "
           "07:0";
    EventLog log(dir.file("SecureLog.txt"), clock);
    log.LogEvent("after the crash", 5, colours::Black);
    // A line break is added before the new line so it does not join the fragment; the fragment
    // itself stays in the file.
    EXPECT_EQ(fileText(dir.file("SecureLog.txt")),
              "[SECURE_LOG]\n05.03.2026 07:04:08=27_Създаден автоматичен архив: a.zip\n"
              "05.03.2026 07:0\n05.03.2026 07:04:09=5_after the crash\n");
    auto entries = ReadIniSection(dir.file("SecureLog.txt"), "SECURE_LOG");
    // The fragment has no '=', so only the two complete lines count as entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].second, "5_after the crash");
}

TEST(EventLog, AppendedFileReadsAsAnyIniFile) {
    struct Case {
        const char* name;
        std::string before; // the file's bytes before the event
        std::string after;
    };
    const std::string line = "05.03.2026 07:04:09=7_нов\n";
    // When the last section is not SECURE_LOG, or there is no section at all, a new header is
    // appended after an empty line rather than the file being rewritten.
    const Case cases[] = {
        {"no file yet", "", "[SECURE_LOG]\n" + line},
        {"written by the old rewriting code", "[SECURE_LOG]\n05.03.2026 07:04:01=1_old\n",
         "[SECURE_LOG]\n05.03.2026 07:04:01=1_old\n" + line},
        {"another section last", "[SECURE_LOG]\na=1\n\n[OTHER]\nb=2\n",
         "[SECURE_LOG]\na=1\n\n[OTHER]\nb=2\n\n[SECURE_LOG]\n" + line},
        {"lines without a section", "garbage\n", "garbage\n\n[SECURE_LOG]\n" + line},
        // Brought from Windows: rewritten in UTF-8 once, then appended to.
        {"Windows-1251", "[SECURE_LOG]\n01.01.2020 10:00:00=1_\xcf\xf0\n",
         "[SECURE_LOG]\n01.01.2020 10:00:00=1_Пр\n" + line},
        // The newest line beyond ASCII tells the file's encoding, not the last line alone.
        {"Windows-1251 before a line in ASCII",
         "[SECURE_LOG]\n01.01.2020 10:00:00=1_\xcf\xf0\n01.01.2020 10:00:01=2_ok\n",
         "[SECURE_LOG]\n01.01.2020 10:00:00=1_Пр\n01.01.2020 10:00:01=2_ok\n" + line},
    };
    for (const Case& c : cases) {
        TempDir dir;
        FakeClock clock({2026, 3, 5, 7, 4, 9});
        // The first case writes no file, so the log must create it with its header.
        if (!c.before.empty())
            std::ofstream(dir.file("SecureLog.txt"), std::ios::binary) << c.before;
        EventLog log(dir.file("SecureLog.txt"), clock);
        log.LogEvent("нов", 7, colours::Black);
        // The Windows-1251 cases expect the whole file converted to UTF-8 before the append.
        EXPECT_EQ(fileText(dir.file("SecureLog.txt")), c.after) << c.name;
        // A section that comes twice reads as one, so the line after another section is found.
        EXPECT_EQ(ReadIniValue(dir.file("SecureLog.txt"), "SECURE_LOG", "05.03.2026 07:04:09", ""),
                  "7_нов")
            << c.name;
    }
}

// An event skips reading the end of the file when the file is as the last event left it; a
// change by another writer in between is seen all the same.
TEST(EventLog, AChangeByAnotherWriterBetweenEventsIsSeen) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        std::string after; // the file after the second event
    };
    // The first event leaves exactly this text, which is what each change below starts from.
    const std::string first = "[SECURE_LOG]\n05.03.2026 07:04:09=1_първо\n";
    const std::string second = "05.03.2026 07:04:09=2_второ\n";
    auto append = [](std::string text) {
        return [text](const std::string& path) {
            std::ofstream(path, std::ios::binary | std::ios::app) << text;
        };
    };
    // Each case changes the file between the two events; the second event must react to the file
    // as it now is.
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, first + second},
        {"another section appended", append("[OTHER]\nb=2\n"),
         first + "[OTHER]\nb=2\n\n[SECURE_LOG]\n" + second},
        {"an incomplete line appended", append("05.03.2026 07:0"),
         first + "05.03.2026 07:0\n" + second},
        {"replaced by a Windows-1251 file",
         [](const std::string& path) {
             // The rename puts a different file at the path while the first file's size may stay
             // the same.
             std::ofstream(path + ".new", std::ios::binary) << "[SECURE_LOG]\na=1_\xcf\xf0\n";
             std::filesystem::rename(path + ".new", path);
         },
         "[SECURE_LOG]\na=1_Пр\n" + second},
    };
    for (const Case& c : cases) {
        TempDir dir;
        FakeClock clock({2026, 3, 5, 7, 4, 9});
        EventLog log(dir.file("SecureLog.txt"), clock);
        log.LogEvent("първо", 1, colours::Black);
        c.change(dir.file("SecureLog.txt"));
        log.LogEvent("второ", 2, colours::Black);
        EXPECT_EQ(fileText(dir.file("SecureLog.txt")), c.after) << c.name;
    }
}

TEST(EventLog, RecentLinesComeFromTheEndOfALargeFile) {
    TempDir dir;
    FakeClock clock({2026, 3, 5, 7, 4, 9});
    {
        // Far more than one block read from the end.
        std::ofstream out(dir.file("SecureLog.txt"), std::ios::binary);
        out << "[SECURE_LOG]\n";
        // 20000 lines of a few dozen bytes each reach far past a single block read from the end.
        for (int i = 0; i < 20000; ++i)
            out << "01.01.2026 10:00:00=" << i << "_събитие номер " << i << "\n";
    }
    EventLog log(dir.file("SecureLog.txt"), clock);
    log.LogEvent("последно", 9, colours::Black);
    auto lines = log.recentLines(3);
    EXPECT_EQ(lines, (std::vector<std::string>{"[01.01.2026 10:00:00]/[19998] събитие номер 19998",
                                               "[01.01.2026 10:00:00]/[19999] събитие номер 19999",
                                               "[05.03.2026 07:04:09]/[9] последно"}));
    // The 20000 lines plus the new event give 20001; the header is not counted, and asking for
    // more than exist returns them all.
    EXPECT_EQ(log.recentLines(30000).size(), 20001u);
    // A missing file gives an empty list, not an error.
    EventLog none(dir.file("missing.txt"), clock);
    EXPECT_TRUE(none.recentLines(5).empty());
}

TEST(EventLog, SecureLogFailureReachesTheCallerAfterTheLineIsShown) {
    TempDir dir;
    FakeClock clock;
    // The folder does not exist, so writing the file throws.
    EventLog log(dir.file("missing/SecureLog.txt"), clock);
    EXPECT_THROW(log.LogEvent("x", 1, colours::Black), IniError);
    // The event and its empty paragraph are in the view even though the file write failed.
    EXPECT_EQ(log.view().paragraphs().size(), 2u);
}

TEST(EventLog, SaveAsRtfKeepsColoursTextAndAlwaysAppendsExtension) {
    TempDir dir;
    RichTextLog view;
    // saveAsRtf returns false for an empty view and writes nothing.
    EXPECT_FALSE(saveAsRtf(view, dir.file("empty"))) << "an empty view is not saved";
    view.append("Грешка {1}\\", colours::Red);
    view.append("ok", colours::Green);
    ASSERT_TRUE(saveAsRtf(view, dir.file("log.rtf")));
    // ".rtf" is appended even when the name already ends with it.
    ASSERT_TRUE(std::filesystem::exists(dir.file("log.rtf.rtf")));
    std::string rtf;
    readWholeFile(dir.file("log.rtf.rtf"), rtf);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    // The colour table lists red before green, so red is \cf1 and green \cf2 in the body.
    EXPECT_NE(rtf.find("\\red255\\green0\\blue0;\\red0\\green128\\blue0;"), std::string::npos);
    // "Гр" as RTF unicode escapes, braces and backslash escaped.
    EXPECT_NE(rtf.find("\\cf1 \\u1043?\\u1088?"), std::string::npos);
    // Braces and the backslash are escaped, and each paragraph ends with \par.
    EXPECT_NE(rtf.find("\\{1\\}\\\\\\par"), std::string::npos);
    EXPECT_NE(rtf.find("\\cf2 ok\\par"), std::string::npos);
}

TEST(EventLog, LoadingOldMessagesReplacesTheViewOnlyWhenTheFileExists) {
    TempDir dir;
    RichTextLog view;
    view.append("current", colours::Blue);
    // A missing file returns false and leaves the current text untouched.
    EXPECT_FALSE(loadPlainTextFile(view, dir.file("MessageLog.txt")));
    EXPECT_EQ(view.plainText(), "current");
    std::ofstream(dir.file("MessageLog.txt"), std::ios::binary) << "[SYSTEM]\r\nM=\xcf\xf0\n";
    EXPECT_TRUE(loadPlainTextFile(view, dir.file("MessageLog.txt")));
    // The text becomes UTF-8 in the view, each line end becomes a single LF, and the final one is
    // dropped.
    EXPECT_EQ(view.plainText(), "[SYSTEM]\nM=Пр");
}

namespace {

// Standard error on a file for the life of the object, the way systemd connects a service's
// stream to the journal; JOURNAL_STREAM names it when asked to.
class CapturedStandardError {
public:
    // Flushes stderr, keeps a duplicate of it, and points descriptor 2 at the file. JOURNAL_STREAM
    // then holds the file's device:inode when named, otherwise a value that never matches it.
    CapturedStandardError(const std::string& path, bool named) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        struct stat st {};
        ::fstat(fd, &st);
        ::close(fd);
        if (named)
            ::setenv("JOURNAL_STREAM",
                     (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
        else // another stream's: standard error was redirected since
            ::setenv("JOURNAL_STREAM", "1:1", 1);
    }
    // Puts the saved descriptor back on stderr and unsets JOURNAL_STREAM.
    ~CapturedStandardError() {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        ::unsetenv("JOURNAL_STREAM");
    }

private:
    // The duplicate of the real standard error, held until the destructor restores it.
    int saved_ = -1;
};

} // namespace

// Red events reach standard error with their code; under the journal with the error priority,
// so "journalctl -p err" lists them. The other colours stay in the log alone.
TEST(EventLog, RedEventsGoToStandardErrorWithTheJournalsPriority) {
    TempDir dir;
    FakeClock clock({2026, 3, 5, 7, 4, 9});
    struct Row {
        bool journal;
        std::string expected;
    } rows[] = {
        {true, "<3>Velk: [35] Задача Склад: неуспешен архив (няма място)\n"
               "<6>Velk: an info line\n<4>Velk: a warning line\n"},
        {false, "Velk: [35] Задача Склад: неуспешен архив (няма място)\n"
                "Velk: an info line\nVelk: a warning line\n"},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh EventLog on the same secure log; only the captured stderr is
        // compared.
        EventLog log(dir.file("SecureLog.txt"), clock);
        {
            CapturedStandardError captured(dir.file("stderr.txt"), row.journal);
            // Logged before copyFailuresToStandardError, so it appears in neither expected output.
            log.LogEvent("not copied before the program names itself", 108, colours::Red);
            log.copyFailuresToStandardError("Velk");
            // The line break reaches stderr as a single space, as it does in the view.
            log.LogEvent("Задача Склад: неуспешен архив\n(няма място)", 35, colours::Red);
            // Green and black events stay in the log and are not copied to stderr.
            log.LogEvent("Задача Склад: архивът е създаден", 27, colours::Green);
            log.LogEvent("Задача Склад: архивирането започна", 107, colours::Black);
            // The <6> and <4> prefixes appear only when JOURNAL_STREAM matches stderr; red events
            // then carry <3>.
            writeToJournal(JournalPriority::Info, "Velk", "an info line");
            writeToJournal(JournalPriority::Warning, "Velk", "a warning line");
        }
        EXPECT_EQ(fileText(dir.file("stderr.txt")), row.expected) << row.journal;
    }
}
