/*
 * Tests the daily update window: reading "H:MM-H:MM" texts into a normalised form, which moments
 * lie inside a window (also one that wraps past midnight), when the current window opened and
 * closes and when the next one opens, whether an installation's estimated duration fits the time
 * left, and the settings edits that store the window and the wait in minutes. Each table-driven
 * test runs every row under SCOPED_TRACE, so a failure names its input.
 */
#include "UpdateWindow.h"
#include "IniFile.h"
#include "Settings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace velk;

namespace {

// Fixes the year and month so the rows vary only by day and time; the last field is always zero,
// so boundary moments compare exactly with EXPECT_EQ.
DateTime at(int day, int hour, int minute, int second = 0) {
    return {2026, 12, day, hour, minute, second, 0};
}

TEST(UpdateWindow, TextsThatAreAndAreNotATimeRange) {
    struct Case {
        const char* text;
        const char* read; // nullptr: refused
    };
    // Accepted rows show that one-digit hours and spaces around the parts and the dash are
    // allowed, and that text() writes two-digit fields with no spaces; refused rows cover equal
    // start and end, hour 24, minute 60, a missing end, missing minutes, empty text, trailing
    // characters and a negative hour.
    const Case cases[] = {
        {"02:00-05:00", "02:00-05:00"},
        {"2:00-5:30", "02:00-05:30"},
        {" 23:30 - 01:00 ", "23:30-01:00"},
        {"00:00-23:59", "00:00-23:59"},
        {"02:00-02:00", nullptr},
        {"24:00-05:00", nullptr},
        {"02:60-05:00", nullptr},
        {"02:00", nullptr},
        {"02-05", nullptr},
        {"", nullptr},
        {"02:00-05:00x", nullptr},
        {"-1:00-05:00", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto w = UpdateWindow::parse(c.text);
        // ASSERT ends the row when acceptance differs, so text() is only called on a filled
        // optional.
        ASSERT_EQ(w.has_value(), c.read != nullptr);
        if (w) {
            EXPECT_EQ(w->text(), c.read);
        }
    }
}

// Which moments lie in the window, when the window holding them opened and closes, and when a
// moment outside waits for.
TEST(UpdateWindow, InsideOutsideAndTheNextOpeningAlsoPastMidnight) {
    struct Case {
        const char* window;
        DateTime t;
        bool inside;
        DateTime opened; // inside: the opening of t's window; outside: the next opening
        DateTime closes; // inside only
    };
    // Stored as closes for outside rows; it is never compared, because closesAt is only checked
    // for moments inside.
    const DateTime none{};
    // The start is inclusive and the end exclusive: 02:00:00 is inside, 05:00:00 is outside and
    // waits for the next day's 02:00.
    const Case cases[] = {
        {"02:00-05:00", at(14, 1, 59, 59), false, at(14, 2, 0), none},
        {"02:00-05:00", at(14, 2, 0), true, at(14, 2, 0), at(14, 5, 0)},
        {"02:00-05:00", at(14, 4, 59, 59), true, at(14, 2, 0), at(14, 5, 0)},
        {"02:00-05:00", at(14, 5, 0), false, at(15, 2, 0), none},
        {"02:00-05:00", at(14, 23, 0), false, at(15, 2, 0), none},
        // Across midnight: the evening part and the small hours are one window.
        {"23:30-01:00", at(14, 23, 29, 59), false, at(14, 23, 30), none},
        {"23:30-01:00", at(14, 23, 30), true, at(14, 23, 30), at(15, 1, 0)},
        {"23:30-01:00", at(14, 23, 59, 59), true, at(14, 23, 30), at(15, 1, 0)},
        {"23:30-01:00", at(15, 0, 0), true, at(14, 23, 30), at(15, 1, 0)},
        {"23:30-01:00", at(15, 0, 59, 59), true, at(14, 23, 30), at(15, 1, 0)},
        {"23:30-01:00", at(15, 1, 0), false, at(15, 23, 30), none},
        {"23:30-01:00", at(15, 12, 0), false, at(15, 23, 30), none},
        // The last day of the month and of the year.
        {"23:30-01:00", at(31, 23, 45), true, at(31, 23, 30), DateTime{2027, 1, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.window) + " at " + formats::dateTime(c.t));
        const auto w = UpdateWindow::parse(c.window);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->contains(c.t), c.inside);
        if (c.inside) {
            EXPECT_EQ(w->openedAt(c.t), c.opened);
            EXPECT_EQ(w->closesAt(c.t), c.closes);
            // Inside a window the next opening is the moment itself, so waiting is not needed.
            EXPECT_EQ(w->nextOpening(c.t), c.t);
        } else {
            EXPECT_EQ(w->nextOpening(c.t), c.opened);
        }
    }
}

// The estimate is the last duration scaled by the ratio of bytes: 600 s for 1000 bytes, now 2000
// bytes, gives 600*2000/1000 = 1200, which exceeds the 1000 s left. With no earlier run the
// estimate is 0 and anything fits; with lastBytes 0 no scaling is done and 600 stays. A fit needs
// estimate <= left, so 600 fits 600 but not 599.
TEST(UpdateWindow, AnInstallationStartsOnlyWhenItsEstimateFits) {
    struct Case {
        const char* what;
        int64_t lastSeconds, lastBytes, bytes, left;
        bool fits;
        int64_t estimate;
    };
    const Case cases[] = {
        {"never installed", 0, 0, 5'000'000'000, 10, true, 0},
        {"as long as last time", 600, 1000, 1000, 600, true, 600},
        {"one second short", 600, 1000, 1000, 599, false, 600},
        {"the databases doubled", 600, 1000, 2000, 1000, false, 1200},
        {"the databases halved", 600, 1000, 500, 300, true, 300},
        {"no size known", 600, 0, 2000, 700, true, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t estimate = 0;
        // The estimate is written through the pointer whether or not the installation fits.
        EXPECT_EQ(InstallationFits(c.lastSeconds, c.lastBytes, c.bytes, c.left, &estimate), c.fits);
        EXPECT_EQ(estimate, c.estimate);
    }
}

// The window's edit takes a time range only; the wait for other programs whole minutes.
TEST(UpdateWindow, TheEditsRefuseWhatIsNoRangeAndNoMinutes) {
    TempDir dir;
    // A fresh temporary folder holds no options yet, so load() gives the defaults checked below.
    Settings settings(dir.file("Options.txt"), dir.file("Tasks.ini"), SecretBox(dir.file("key")));
    settings.load();
    EXPECT_FALSE(settings.isOn(Setting::UpdateAutoInstall));
    EXPECT_EQ(settings.text(Setting::UpdateWindow), "02:00-05:00");
    EXPECT_EQ(settings.waitUsersMinutes(), 15);
    std::string error;
    EXPECT_TRUE(settings.setText(Setting::UpdateWindow, "23:30-01:00", &error));
    // A refused text fills error and leaves the stored value, so the file still reads the last
    // accepted window.
    EXPECT_FALSE(settings.setText(Setting::UpdateWindow, "23:30", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadIniValue(dir.file("Options.txt"), "UPDATE", "WINDOW", ""), "23:30-01:00");
    EXPECT_TRUE(settings.setText(Setting::UpdateWaitUsersMin, "5", &error));
    EXPECT_EQ(settings.waitUsersMinutes(), 5);
    // Extra text after the number is refused; both the in-memory wait and the file keep the
    // earlier 5.
    EXPECT_FALSE(settings.setText(Setting::UpdateWaitUsersMin, "5 min", &error));
    EXPECT_EQ(settings.waitUsersMinutes(), 5);
    EXPECT_EQ(ReadIniValue(dir.file("Options.txt"), "UPDATE", "WAIT_USERS_MIN", ""), "5");
}

} // namespace
