/*
 * Works out where a pop-up alert appears on a screen and how it slides into view, judged by where
 * the task bar lies. TaskbarRect derives the bar from the gap between the screen and its available
 * area, ClassifyTaskbar names the edge it lies on, and PlaceAlert picks a start point just off
 * that edge and a target just inside it. PlaceAlertOnScreen chains these three in screen-local
 * coordinates and shifts the result back to desktop coordinates. SlideStep is then called
 * repeatedly with the same side and placement until it returns true.
 */
#include "AlertPlacement.h"

namespace velk {

std::optional<ScreenRect> TaskbarRect(const ScreenRect& screen, const ScreenRect& available) {
    // Only the first edge found to differ counts, checked in the order bottom, top, left, right.
    if (available.bottom < screen.bottom)
        return ScreenRect{screen.left, available.bottom, screen.right, screen.bottom};
    if (available.top > screen.top)
        return ScreenRect{screen.left, screen.top, screen.right, available.top};
    if (available.left > screen.left)
        return ScreenRect{screen.left, screen.top, available.left, screen.bottom};
    if (available.right < screen.right)
        return ScreenRect{available.right, screen.top, screen.right, screen.bottom};
    return std::nullopt;
}

TaskbarSide ClassifyTaskbar(int w, int h, const ScreenRect& r) {
    // Example: a 1920x1080 screen whose available bottom is 1040 gives the bar {0,1040,1920,1080};
    // its top 1040 is below 540 and its right reaches 1920, so Bottom.
    if (r.top > h / 2 && r.right >= w)
        return TaskbarSide::Bottom;
    if (r.top < h / 2 && r.bottom <= h / 2)
        return TaskbarSide::Top;
    if (r.left < w / 2 && r.top <= 0)
        return TaskbarSide::Left;
    if (r.left >= w / 2)
        return TaskbarSide::Right;
    return TaskbarSide::Unknown;
}

AlertPlacement PlaceAlert(TaskbarSide side, int w, int h, int width, int height) {
    switch (side) {
    case TaskbarSide::Top:
        // Top bar: starts fully above the screen (y = -height) and slides down to y = 40, 10
        // pixels in from the right edge.
        return {w - width - 10, -height, w - width - 10, 40};
    case TaskbarSide::Left:
        return {-width, h - height, 40, h - height};
    case TaskbarSide::Right:
        // Right bar: starts one width beyond the right edge and slides left until 40 pixels clear
        // of the bar's side.
        return {w + width, h - height, w - width - 40, h - height};
    case TaskbarSide::Bottom:
    case TaskbarSide::Unknown:
        break;
    }
    // Bottom or unknown: with width 300 and height 100 on 1920x1080 it starts at (1610, 1180) and
    // stops at (1610, 940), 24 steps of 10.
    return {w - width - 10, h + height, w - width - 10, h - height - 40};
}

AlertPlacement PlaceAlertOnScreen(const ScreenRect& screen, const ScreenRect& available, int width,
                                  int height, TaskbarSide& side) {
    // Measured from the screen's own corner, then moved to where the screen lies.
    auto local = [&screen](const ScreenRect& r) {
        return ScreenRect{r.left - screen.left, r.top - screen.top, r.right - screen.left,
                          r.bottom - screen.top};
    };
    const int w = screen.right - screen.left, h = screen.bottom - screen.top;
    // Both rectangles are made relative to the screen's corner so the classification's halves of w
    // and h apply to this screen alone.
    auto bar = TaskbarRect(local(screen), local(available));
    side = bar ? ClassifyTaskbar(w, h, *bar) : TaskbarSide::Unknown;
    AlertPlacement p = PlaceAlert(side, w, h, width, height);
    p.x += screen.left;
    p.targetX += screen.left;
    p.y += screen.top;
    p.targetY += screen.top;
    return p;
}

bool SlideStep(TaskbarSide side, int& x, int& y, const AlertPlacement& p) {
    switch (side) {
    case TaskbarSide::Top:
        if (y < p.targetY)
            y += 10;
        return y >= p.targetY;
    case TaskbarSide::Left:
        if (x < p.targetX)
            x += 10;
        return x >= p.targetX;
    case TaskbarSide::Right:
        if (x > p.targetX)
            x -= 10;
        return x <= p.targetX;
    case TaskbarSide::Bottom:
    case TaskbarSide::Unknown:
        break;
    }
    // Bottom and Unknown slide upward, matching PlaceAlert's default start below the screen.
    if (y > p.targetY)
        y -= 10;
    return y <= p.targetY;
}

} // namespace velk
