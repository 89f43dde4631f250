#pragma once

#include <optional>

namespace velk {

// A rectangle as the task bar is measured: right and bottom lie just outside it.
struct ScreenRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ScreenRect&) const = default;
};

enum class TaskbarSide { Bottom, Top, Left, Right, Unknown };

// The task bar: what the screen has beyond its available area; nullopt when nothing.
std::optional<ScreenRect> TaskbarRect(const ScreenRect& screen, const ScreenRect& available);

// Which screen edge the task bar of a width x height screen lies on.
TaskbarSide ClassifyTaskbar(int width, int height, const ScreenRect& taskbar);

// Where the pop-up starts and where its slide stops. Without a known side it
// comes up from the bottom right corner.
struct AlertPlacement {
    int x = 0, y = 0;             // start
    int targetX = 0, targetY = 0; // end of the slide
};
AlertPlacement PlaceAlert(TaskbarSide side, int screenWidth, int screenHeight, int width,
                          int height);

// The same on one screen of a desktop of several: the screen's rectangle and its available
// area in desktop coordinates (a screen right of the main one starts at x > 0), the result
// in desktop coordinates too; side receives the task bar's side on that screen.
AlertPlacement PlaceAlertOnScreen(const ScreenRect& screen, const ScreenRect& available, int width,
                                  int height, TaskbarSide& side);

// One slide step of 10 pixels toward the target; true once it has been reached.
bool SlideStep(TaskbarSide side, int& x, int& y, const AlertPlacement& placement);

} // namespace velk
