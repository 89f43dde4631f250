#pragma once

#include "SystemFormats.h"

#include <optional>
#include <string>

namespace velk {

// The daily time range in which an update may install itself (UPDATE / WINDOW), in the
// computer's local time: "02:00-05:00", or one that passes midnight ("23:30-01:00"). The range
// includes its start and ends before its end.
struct UpdateWindow {
    int start = 0; // minutes after midnight
    int end = 0;

    // nullopt for anything but "H:MM-H:MM" (hours 0-23, minutes 0-59, spaces allowed around
    // the parts) and for a range of no length.
    static std::optional<UpdateWindow> parse(const std::string& text);
    std::string text() const;

    bool contains(const DateTime& t) const;
    // The moment the window holding t opened and the moment it closes (t inside the window).
    DateTime openedAt(const DateTime& t) const;
    DateTime closesAt(const DateTime& t) const;
    // The next opening after t (t outside the window), or t itself inside it.
    DateTime nextOpening(const DateTime& t) const;
};

// May an installation that took lastSeconds over lastBytes of databases start, now that the
// databases hold bytes and secondsLeft remain of the window? An installation never measured
// (lastSeconds 0 or less) always may; without sizes the last duration is the estimate.
bool InstallationFits(int64_t lastSeconds, int64_t lastBytes, int64_t bytes, int64_t secondsLeft,
                      int64_t* estimate = nullptr);

} // namespace velk
