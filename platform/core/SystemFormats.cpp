/*
 * Handles local dates and times as DateTime values, counting time as milliseconds from 0001-01-01
 * through std::chrono's civil-day conversions. Also covers the dd.mm.yyyy, hh:mm[:ss] and combined
 * text forms with their strict parsers, and decimal numbers written with the program's separator.
 * The parsers share readInt and expect, which move one position index through the text; the whole
 * text must be used up, or the parse fails.
 */
#include "SystemFormats.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

namespace velk {

namespace {

using namespace std::chrono;

constexpr int64_t kMsecsPerDay = 86'400'000;

// Days since 1970-01-01, negative for earlier dates.
int64_t daysFromCivil(int y, int m, int d) {
    return sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}}
        .time_since_epoch()
        .count();
}

// Subtracting this makes toMsecs count from 0001-01-01, so midnight of that day gives 0.
const int64_t kEpochDays = daysFromCivil(1, 1, 1);

std::string two(int v) {
    return PadLeft(std::to_string(v), 2);
}

// Reads at most maxDigits digits and fails with fewer than minDigits. With "123" and a maximum of
// 2 it reads 12 and leaves pos on '3', which the next expect or the end check then rejects.
bool readInt(const std::string& s, size_t& pos, int minDigits, int maxDigits, int& out) {
    size_t start = pos;
    out = 0;
    while (pos < s.size() && pos - start < static_cast<size_t>(maxDigits) && s[pos] >= '0' &&
           s[pos] <= '9')
        out = out * 10 + (s[pos++] - '0');
    return pos - start >= static_cast<size_t>(minDigits);
}

bool expect(const std::string& s, size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

bool parseDatePart(const std::string& s, size_t& pos, DateTime& dt) {
    // Day and month take one or two digits and the year exactly four, so "1.2.2024" is accepted;
    // whether the day exists in that month is left to isValid.
    return readInt(s, pos, 1, 2, dt.day) && expect(s, pos, '.') &&
           readInt(s, pos, 1, 2, dt.month) && expect(s, pos, '.') && readInt(s, pos, 4, 4, dt.year);
}

bool parseTimePart(const std::string& s, size_t& pos, DateTime& dt) {
    if (!readInt(s, pos, 1, 2, dt.hour) || !expect(s, pos, ':') ||
        !readInt(s, pos, 1, 2, dt.minute))
        return false;
    // Seconds are optional, but a second colon must be followed by digits.
    if (expect(s, pos, ':') && !readInt(s, pos, 1, 2, dt.second))
        return false;
    // Ranges are checked here because parseLongTime does not call isValid.
    return dt.hour < 24 && dt.minute < 60 && dt.second < 60;
}

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

} // namespace

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12)
        return 0;
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

bool DateTime::isValid() const {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month) && hour >= 0 && hour < 24 && minute >= 0 &&
           minute < 60 && second >= 0 && second < 60 && msec >= 0 && msec < 1000;
}

DateTime DateTime::now() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    localtime_r(&tv.tv_sec, &tm);
    // Milliseconds come from the microseconds, truncated.
    return DateTime{tm.tm_year + 1900,
                    tm.tm_mon + 1,
                    tm.tm_mday,
                    tm.tm_hour,
                    tm.tm_min,
                    tm.tm_sec,
                    static_cast<int>(tv.tv_usec / 1000)};
}

int64_t DateTime::toMsecs() const {
    int64_t days = daysFromCivil(year, month, day) - kEpochDays;
    return days * kMsecsPerDay + ((hour * 60 + minute) * 60 + second) * 1000LL + msec;
}

DateTime DateTime::fromMsecs(int64_t msecs) {
    // Division truncates toward zero, so a negative count gives a negative rest, which is moved
    // into the previous day. For example, -1 gives days -1 and rest 86399999, which is
    // 23:59:59.999.
    int64_t days = msecs / kMsecsPerDay;
    int64_t rest = msecs % kMsecsPerDay;
    if (rest < 0) {
        rest += kMsecsPerDay;
        --days;
    }
    year_month_day ymd{sys_days{std::chrono::days{days + kEpochDays}}};
    DateTime dt;
    dt.year = static_cast<int>(ymd.year());
    dt.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    dt.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    dt.msec = static_cast<int>(rest % 1000);
    rest /= 1000;
    dt.second = static_cast<int>(rest % 60);
    rest /= 60;
    dt.minute = static_cast<int>(rest % 60);
    dt.hour = static_cast<int>(rest / 60);
    return dt;
}

DateTime DateTime::addDays(int days) const {
    // The product is 64-bit because kMsecsPerDay is int64_t.
    return addMsecs(days * kMsecsPerDay);
}

DateTime DateTime::addMsecs(int64_t msecs) const {
    return fromMsecs(toMsecs() + msecs);
}

int DateTime::dayOfWeek() const {
    weekday wd{sys_days{
        year_month_day{std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                       std::chrono::day{static_cast<unsigned>(day)}}}};
    // ISO numbering: Monday is 1 and Sunday is 7.
    return static_cast<int>(wd.iso_encoding());
}

int DateTime::isoWeek() const {
    // The week holding this date's Thursday decides the week-based year.
    int64_t d = daysFromCivil(year, month, day);
    // Thursday of the same ISO week; for a Sunday (7) that is three days back.
    int64_t thursday = d - dayOfWeek() + 4;
    year_month_day ymd{sys_days{std::chrono::days{thursday}}};
    int64_t jan1 = daysFromCivil(static_cast<int>(ymd.year()), 1, 1);
    // Example: 2021-01-01 is a Friday, so its Thursday is 2020-12-31. That is 365 days after
    // 2020-01-01, giving 365/7+1 = 53, week 53 of 2020.
    return static_cast<int>((thursday - jan1) / 7 + 1);
}

std::string PadLeft(const std::string& text, size_t width, char pad) {
    if (text.size() >= width)
        return text;
    return std::string(width - text.size(), pad) + text;
}

namespace formats {

std::string shortDate(const DateTime& dt) {
    return two(dt.day) + "." + two(dt.month) + "." + PadLeft(std::to_string(dt.year), 4);
}

std::string longTime(const DateTime& dt) {
    return two(dt.hour) + ":" + two(dt.minute) + ":" + two(dt.second);
}

std::string dateTime(const DateTime& dt) {
    return shortDate(dt) + " " + longTime(dt);
}

std::optional<DateTime> parseShortDate(const std::string& text) {
    std::string s = trimmed(text);
    DateTime dt;
    size_t pos = 0;
    if (!parseDatePart(s, pos, dt) || pos != s.size() || !dt.isValid())
        return std::nullopt;
    return dt;
}

std::optional<DateTime> parseLongTime(const std::string& text) {
    std::string s = trimmed(text);
    DateTime dt;
    size_t pos = 0;
    if (!parseTimePart(s, pos, dt) || pos != s.size())
        return std::nullopt;
    return dt;
}

std::optional<DateTime> parseDateTime(const std::string& text) {
    std::string s = trimmed(text);
    DateTime dt;
    size_t pos = 0;
    if (!parseDatePart(s, pos, dt))
        return std::nullopt;
    // The time part is optional; one or more spaces must separate it from the date.
    if (pos < s.size()) {
        if (!expect(s, pos, ' '))
            return std::nullopt;
        while (pos < s.size() && s[pos] == ' ')
            ++pos;
        if (!parseTimePart(s, pos, dt))
            return std::nullopt;
    }
    // isValid rejects days the month lacks, such as 30.02.2024.
    if (pos != s.size() || !dt.isValid())
        return std::nullopt;
    return dt;
}

std::string decimal(double value, int decimals) {
    char buf[64];
    // %.*f rounds to the given decimals, and the '.' it always writes is then swapped for
    // kDecimalSeparator.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string s = buf;
    for (char& c : s)
        if (c == '.')
            c = kDecimalSeparator;
    return s;
}

std::optional<double> parseDecimal(const std::string& text) {
    std::string s = trimmed(text);
    if (s.empty())
        return std::nullopt;
    // Both ',' and '.' are taken as the separator; any other character, such as the 'e' of "1e5",
    // rejects the text.
    for (char& c : s) {
        if (c == ',')
            c = '.';
        else if (!(c >= '0' && c <= '9') && c != '.' && c != '-' && c != '+')
            return std::nullopt;
    }
    // from_chars does not take a leading '+'.
    if (s[0] == '+')
        s.erase(0, 1);
    // from_chars ignores the process locale, which may want "," itself.
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Text left unread, as after "1.2" in "1.2.3", rejects the whole.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace formats

} // namespace velk
