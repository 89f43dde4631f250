#include "EventLog.h"
#include "FakeClock.h"
#include "IniFile.h"
#include "TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace velk;

TEST(EventLog, LineFormatColourAndEmptyLineAfterEachEvent) {
    TempDir dir;
    FakeClock clock({2026, 3, 5, 7, 4, 9});
    EventLog log(dir.file("SecureLog.txt"), clock);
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

TEST(EventLog, EventsInOneSecondShareOneSecureLogEntry) {
    TempDir dir;
    FakeClock clock({2026, 3, 5, 7, 4, 9, 100});
    EventLog log(dir.file("SecureLog.txt"), clock);
    log.LogEvent("first", 1, colours::Black);
    clock.advanceMsecs(500);
    log.LogEvent("second", -1, colours::Green);
    clock.advanceMsecs(1000);
    log.LogEvent("third", 2, colours::Black);
    auto entries = ReadIniSection(dir.file("SecureLog.txt"), "SECURE_LOG");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].second, "-1_second");
    EXPECT_EQ(entries[1].second, "2_third");
    EXPECT_EQ(log.view().paragraphs().size(), 6u) << "the view keeps every event";
}

TEST(EventLog, SecureLogFailureReachesTheCallerAfterTheLineIsShown) {
    TempDir dir;
    FakeClock clock;
    EventLog log(dir.file("missing/SecureLog.txt"), clock);
    EXPECT_THROW(log.LogEvent("x", 1, colours::Black), IniError);
    EXPECT_EQ(log.view().paragraphs().size(), 2u);
}

TEST(EventLog, SaveAsRtfKeepsColoursTextAndAlwaysAppendsExtension) {
    TempDir dir;
    RichTextLog view;
    EXPECT_FALSE(saveAsRtf(view, dir.file("empty"))) << "an empty view is not saved";
    view.append("Грешка {1}\\", colours::Red);
    view.append("ok", colours::Green);
    ASSERT_TRUE(saveAsRtf(view, dir.file("log.rtf")));
    ASSERT_TRUE(std::filesystem::exists(dir.file("log.rtf.rtf")));
    std::string rtf;
    readWholeFile(dir.file("log.rtf.rtf"), rtf);
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(rtf.find("\\red255\\green0\\blue0;\\red0\\green128\\blue0;"), std::string::npos);
    // "Гр" as RTF unicode escapes, braces and backslash escaped.
    EXPECT_NE(rtf.find("\\cf1 \\u1043?\\u1088?"), std::string::npos);
    EXPECT_NE(rtf.find("\\{1\\}\\\\\\par"), std::string::npos);
    EXPECT_NE(rtf.find("\\cf2 ok\\par"), std::string::npos);
}

TEST(EventLog, LoadingOldMessagesReplacesTheViewOnlyWhenTheFileExists) {
    TempDir dir;
    RichTextLog view;
    view.append("current", colours::Blue);
    EXPECT_FALSE(loadPlainTextFile(view, dir.file("MessageLog.txt")));
    EXPECT_EQ(view.plainText(), "current");
    std::ofstream(dir.file("MessageLog.txt"), std::ios::binary) << "[SYSTEM]\r\nM=\xcf\xf0\n";
    EXPECT_TRUE(loadPlainTextFile(view, dir.file("MessageLog.txt")));
    EXPECT_EQ(view.plainText(), "[SYSTEM]\nM=Пр");
}
