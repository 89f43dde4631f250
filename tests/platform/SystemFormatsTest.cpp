/*
 * Checks the text helpers for dates, times and decimal numbers: day.month.year dates,
 * colon-separated times and decimal commas, written and read back. It also covers ISO week
 * numbers, day and millisecond arithmetic on DateTime, and zero padding.
 */
#include "SystemFormats.h"

#include <gtest/gtest.h>

using namespace velk;

TEST(SystemFormats, WritesTheSystemFormats) {
    // The fields run year, month, day, hour, minute, second, milliseconds; none of the formats
    // here shows the 45 ms.
    DateTime dt{2026, 3, 5, 7, 4, 9, 45};
    EXPECT_EQ(formats::shortDate(dt), "05.03.2026");
    EXPECT_EQ(formats::longTime(dt), "07:04:09");
    EXPECT_EQ(formats::dateTime(dt), "05.03.2026 07:04:09");
    EXPECT_EQ(formats::decimal(1234.5, 2), "1234,50");
}

TEST(SystemFormats, ReadsBackWhatItWritesAndRejectsTheRest) {
    DateTime dt{2024, 2, 29, 23, 59, 58};
    EXPECT_EQ(formats::parseDateTime(formats::dateTime(dt)), dt);
    // A date alone parses as midnight, so the time part is optional.
    EXPECT_EQ(formats::parseDateTime("01.01.1900"), (DateTime{1900, 1, 1}));
    EXPECT_EQ(formats::parseShortDate("1.2.2025"), (DateTime{2025, 2, 1}));
    // A time alone gets the date 1 January 1900, and the seconds may be left out.
    EXPECT_EQ(formats::parseLongTime("12:30"), (DateTime{1900, 1, 1, 12, 30, 0}));
    // Rejected in turn: a leap day in a common year, day 32, a two-digit year, hour 25, trailing
    // text, letters and slashes.
    for (const char* bad : {"", "29.02.2025", "32.01.2026", "01.01.26", "01.01.2026 25:00:00",
                            "01.01.2026x", "abc", "01/01/2026"})
        EXPECT_FALSE(formats::parseDateTime(bad).has_value()) << bad;
    EXPECT_EQ(formats::parseDecimal("2,5"), 2.5);
    EXPECT_EQ(formats::parseDecimal("3"), 3.0);
    for (const char* bad : {"", "x", "inf", "1e5", "0x10", "1,2,3"})
        EXPECT_FALSE(formats::parseDecimal(bad).has_value()) << bad;
}

TEST(SystemFormats, CalendarArithmeticAndIsoWeeks) {
    struct Case {
        DateTime date;
        int week;
    };
    // The ISO year can differ from the calendar year: 31 December 2024 is in week 1, and 3 January
    // 2021 is still in week 53.
    for (auto c : {Case{{2026, 12, 13}, 50}, Case{{2024, 12, 31}, 1}, Case{{2026, 1, 5}, 2},
                   Case{{2021, 1, 3}, 53}, Case{{2020, 12, 31}, 53}, Case{{2026, 1, 1}, 1}})
        EXPECT_EQ(c.date.isoWeek(), c.week) << formats::shortDate(c.date);
    // dayOfWeek counts Monday as 1.
    EXPECT_EQ((DateTime{2026, 1, 5}).dayOfWeek(), 1);
    EXPECT_EQ((DateTime{2024, 2, 28, 23}).addDays(1), (DateTime{2024, 2, 29, 23}));
    EXPECT_EQ((DateTime{2025, 12, 31, 23, 59, 59, 999}).addMsecs(1), (DateTime{2026, 1, 1}));
    EXPECT_LT((DateTime{1900, 1, 1}), (DateTime{1900, 1, 1, 0, 0, 0, 1}));
}

TEST(SystemFormats, PadLeftFillsOnlyShortTexts) {
    EXPECT_EQ(PadLeft("7", 2), "07");
    EXPECT_EQ(PadLeft("45", 3), "045");
    EXPECT_EQ(PadLeft("123", 3), "123");
    EXPECT_EQ(PadLeft("1234", 2), "1234");
    EXPECT_EQ(PadLeft("", 2), "00");
}
