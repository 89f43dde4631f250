/*
 * Checks how an alert pop-up is placed beside the task bar. The bar's rectangle is the part of the
 * screen left out of the available work area, and its side is classified from where that rectangle
 * sits. Each side gives an off-screen start point and a target point that SlideStep moves the
 * pop-up toward, one call at a time. PlaceAlertOnScreen does all of this for one screen of a
 * desktop with several screens, and also reports the side it found.
 */
#include "AlertPlacement.h"

#include <gtest/gtest.h>

using namespace velk;

namespace {

TEST(AlertPlacement, TaskbarFromTheScreenAndItsAvailableArea) {
    struct Case {
        const char* what;
        int w, h;
        ScreenRect available;
        TaskbarSide side;
    };
    // Each available area leaves a strip on one edge: 40 at the bottom, 32 at the top, and 60 at
    // the left or right. TaskbarRect must return that strip.
    for (const auto& c : {
             Case{"bottom", 1920, 1080, {0, 0, 1920, 1040}, TaskbarSide::Bottom},
             Case{"top", 1920, 1080, {0, 32, 1920, 1080}, TaskbarSide::Top},
             Case{"left of a wide screen", 3840, 1080, {60, 0, 3840, 1080}, TaskbarSide::Left},
             Case{"right", 1920, 1080, {0, 0, 1860, 1080}, TaskbarSide::Right},
         }) {
        ScreenRect screen{0, 0, c.w, c.h};
        auto bar = TaskbarRect(screen, c.available);
        ASSERT_TRUE(bar.has_value()) << c.what;
        EXPECT_EQ(ClassifyTaskbar(c.w, c.h, *bar), c.side) << c.what;
    }
    // When the available area covers the whole screen there is no bar, so the result is empty.
    EXPECT_FALSE(TaskbarRect({0, 0, 800, 600}, {0, 0, 800, 600}).has_value());
    // The rule for the left side: any rectangle at the top-left corner taller than half.
    EXPECT_EQ(ClassifyTaskbar(3840, 1080, {0, 0, 60, 1080}), TaskbarSide::Left);
}

TEST(AlertPlacement, StartTargetAndSlideForEachSide) {
    struct Case {
        TaskbarSide side;
        AlertPlacement expected;
    };
    // A 200 x 200 pop-up on a 1920 x 1080 screen.
    for (const auto& c : {
             // Values are {x, y, targetX, targetY}. For the bottom, 1710 = 1920 − 200 − 10, the
             // start 1280 = 1080 + 200 lies below the screen, and the target 840 = 1080 − 200 −
             // 40. Unknown expects the same values as Bottom.
             Case{TaskbarSide::Bottom, {1710, 1280, 1710, 840}},
             Case{TaskbarSide::Top, {1710, -200, 1710, 40}},
             Case{TaskbarSide::Left, {-200, 880, 40, 880}},
             Case{TaskbarSide::Right, {2120, 880, 1680, 880}},
             Case{TaskbarSide::Unknown, {1710, 1280, 1710, 840}},
         }) {
        AlertPlacement p = PlaceAlert(c.side, 1920, 1080, 200, 200);
        EXPECT_EQ(std::tie(p.x, p.y, p.targetX, p.targetY),
                  std::tie(c.expected.x, c.expected.y, c.expected.targetX, c.expected.targetY))
            << static_cast<int>(c.side);
        // SlideStep returns true once x and y reach the target. The cap of 1000 calls stops a
        // slide that never ends from hanging the test.
        int x = p.x, y = p.y, steps = 0;
        while (!SlideStep(c.side, x, y, p) && steps < 1000)
            ++steps;
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(p.targetX, p.targetY));
        // More than 10 steps means the pop-up glides rather than jumping to its target.
        EXPECT_GT(steps, 10);
    }
}

// A desktop of two screens: the pop-up lands on the screen given (the one of the tray), also
// when it is not the left-most one, beside that screen's own task bar.
TEST(AlertPlacement, OnTheScreenOfTheTray) {
    struct Case {
        const char* what;
        ScreenRect screen, available;
        TaskbarSide side;
        AlertPlacement expected;
    };
    for (const auto& c : {
             // Positions follow the given screen's own edges. On the right screen, 2990 = 3200 −
             // 210 and 784 = 1024 − 240. On the screen to the left with no bar, −210 = 0 − 210 and
             // 1224 = 1024 + 200.
             Case{"left screen, bar at the bottom",
                  {0, 0, 1920, 1080},
                  {0, 0, 1920, 1040},
                  TaskbarSide::Bottom,
                  {1710, 1280, 1710, 840}},
             Case{"right screen, bar at the bottom",
                  {1920, 0, 3200, 1024},
                  {1920, 0, 3200, 984},
                  TaskbarSide::Bottom,
                  {2990, 1224, 2990, 784}},
             Case{"main screen right of another, bar at the top",
                  {1280, 0, 3200, 1080},
                  {1280, 32, 3200, 1080},
                  TaskbarSide::Top,
                  {2990, -200, 2990, 40}},
             Case{"screen below another, bar on the right",
                  {0, 1080, 1920, 2160},
                  {0, 1080, 1860, 2160},
                  TaskbarSide::Right,
                  {2120, 1960, 1680, 1960}},
             Case{"screen left of the main one, no bar",
                  {-1280, 0, 0, 1024},
                  {-1280, 0, 0, 1024},
                  TaskbarSide::Unknown,
                  {-210, 1224, -210, 784}},
         }) {
        // side is an out-parameter, written by PlaceAlertOnScreen with the side it finds.
        TaskbarSide side = TaskbarSide::Unknown;
        AlertPlacement p = PlaceAlertOnScreen(c.screen, c.available, 200, 200, side);
        EXPECT_EQ(side, c.side) << c.what;
        EXPECT_EQ(std::tie(p.x, p.y, p.targetX, p.targetY),
                  std::tie(c.expected.x, c.expected.y, c.expected.targetX, c.expected.targetY))
            << c.what;
        // Where the slide ends lies inside that screen.
        EXPECT_GE(p.targetX, c.screen.left) << c.what;
        EXPECT_LE(p.targetX + 200, c.screen.right) << c.what;
    }
}

} // namespace
