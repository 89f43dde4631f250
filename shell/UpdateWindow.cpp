/*
 * Parses and applies a daily local time range written "HH:MM-HH:MM", whose end may fall past
 * midnight. parse turns text into start and end minutes of the day, and text writes them back in
 * the same form. contains, openedAt, closesAt and nextOpening place a given time against that
 * range, and InstallationFits estimates whether an installation still fits in the seconds left.
 */
#include "UpdateWindow.h"

#include <cctype>

namespace velk {

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr int64_t kMsecsPerMinute = 60 * 1000;

// Strips only spaces and tabs at both ends; a blank or empty text gives an empty string.
std::string trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::optional<int> minutesOf(const std::string& part) {
    const std::string t = trim(part);
    const size_t colon = t.find(':');
    // The hours take one or two digits and the minutes exactly two, so "2:05" and "02:05" pass
    // while "02:5" and "002:05" fail.
    if (colon == std::string::npos || colon == 0 || colon > 2 || t.size() != colon + 3)
        return std::nullopt;
    for (size_t i = 0; i < t.size(); ++i)
        if (i != colon && !std::isdigit(static_cast<unsigned char>(t[i])))
            return std::nullopt;
    const int hours = std::stoi(t.substr(0, colon)), minutes = std::stoi(t.substr(colon + 1));
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return hours * 60 + minutes;
}

std::string clockText(int minutes) {
    const auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return two(minutes / 60) + ":" + two(minutes % 60);
}

int64_t sinceMidnight(const DateTime& t) {
    return t.toMsecs() - t.dateOnly().toMsecs();
}

int lengthOf(const UpdateWindow& w) {
    // Adding a whole day keeps the difference positive when the range wraps: 22:00-02:00 gives
    // (120 - 1320 + 1440) % 1440 = 240 minutes.
    return (w.end - w.start + kMinutesPerDay) % kMinutesPerDay;
}

} // namespace

std::optional<UpdateWindow> UpdateWindow::parse(const std::string& text) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos)
        return std::nullopt;
    const auto start = minutesOf(text.substr(0, dash)), end = minutesOf(text.substr(dash + 1));
    // An equal start and end is refused, so a range is never empty and never lasts exactly a whole
    // day.
    if (!start || !end || *start == *end)
        return std::nullopt;
    return UpdateWindow{*start, *end};
}

std::string UpdateWindow::text() const {
    return clockText(start) + "-" + clockText(end);
}

bool UpdateWindow::contains(const DateTime& t) const {
    const int64_t at = sinceMidnight(t), from = start * kMsecsPerMinute, to = end * kMsecsPerMinute;
    // A wrapping range is the union of the evening part and the small hours, hence "or" instead of
    // "and".
    return start < end ? at >= from && at < to : at >= from || at < to;
}

DateTime UpdateWindow::openedAt(const DateTime& t) const {
    // Past midnight, the window that holds the small hours opened the evening before.
    const bool openedYesterday = start > end && sinceMidnight(t) < end * kMsecsPerMinute;
    return t.dateOnly().addDays(openedYesterday ? -1 : 0).addMsecs(start * kMsecsPerMinute);
}

DateTime UpdateWindow::closesAt(const DateTime& t) const {
    return openedAt(t).addMsecs(lengthOf(*this) * kMsecsPerMinute);
}

DateTime UpdateWindow::nextOpening(const DateTime& t) const {
    if (contains(t))
        return t;
    const DateTime today = t.dateOnly().addMsecs(start * kMsecsPerMinute);
    // Once today's opening has passed outside the range, the next one is tomorrow's.
    return today > t ? today : today.addDays(1);
}

bool InstallationFits(int64_t lastSeconds, int64_t lastBytes, int64_t bytes, int64_t secondsLeft,
                      int64_t* estimate) {
    // With no earlier duration there is nothing to scale, so it fits and estimate is left
    // untouched.
    if (lastSeconds <= 0)
        return true;
    // The time grows with the data that is backed up, restored and compared.
    int64_t expected = lastSeconds;
    // Scales linearly with size: 600 s for 1 GB last time gives 1200 s for 2 GB now.
    if (lastBytes > 0 && bytes > 0)
        expected =
            static_cast<int64_t>(static_cast<double>(lastSeconds) * static_cast<double>(bytes) /
                                 static_cast<double>(lastBytes));
    if (estimate)
        *estimate = expected;
    return expected <= secondsLeft;
}

} // namespace velk
