#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace velk {

// A local calendar date and wall-clock time, as the program shows and stores
// it. Arithmetic is plain calendar arithmetic (no time zones), like the date
// values the stored files were written with.
struct DateTime {
    int year = 1900, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, msec = 0;

    auto operator<=>(const DateTime&) const = default;

    static DateTime now();
    static DateTime fromMsecs(int64_t msecs); // since 0001-01-01 00:00:00.000
    int64_t toMsecs() const;
    DateTime addDays(int days) const;
    DateTime addMsecs(int64_t msecs) const;
    DateTime dateOnly() const { return DateTime{year, month, day}; }
    int isoWeek() const;   // 1..53, weeks start on Monday
    int dayOfWeek() const; // 1 = Monday .. 7 = Sunday
    bool isValid() const;
};

int daysInMonth(int year, int month);

// The one place that knows the system's formats: short date "dd.MM.yyyy",
// long time "HH:mm:ss", date-time "dd.MM.yyyy HH:mm:ss", decimal separator ",".
namespace formats {

constexpr char kDecimalSeparator = ',';

std::string shortDate(const DateTime& dt);
std::string longTime(const DateTime& dt);
std::string dateTime(const DateTime& dt);

// Reading accepts what the writers above produce (a date-time may omit the
// time, a time may omit the seconds); anything else is nullopt.
std::optional<DateTime> parseShortDate(const std::string& text);
std::optional<DateTime> parseLongTime(const std::string& text); // date part 1900-01-01 ignored
std::optional<DateTime> parseDateTime(const std::string& text);

// A number with the given count of decimals, using the system's separator.
std::string decimal(double value, int decimals);
// Reads a decimal number written with either "," or "."; nullopt when it is not one.
std::optional<double> parseDecimal(const std::string& text);

} // namespace formats

// Text preceded by as many pad characters as width exceeds its length.
std::string PadLeft(const std::string& text, size_t width, char pad = '0');

// Injected wherever time matters, so tests can drive it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0;
};

class SystemClock : public Clock {
public:
    DateTime now() const override { return DateTime::now(); }
};

} // namespace velk
