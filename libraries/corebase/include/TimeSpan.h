// A signed length of time: years and months kept apart from the exactly measured milliseconds.
#pragma once

#include <string>
#include <type_traits>

namespace ArdenoCorelib {

// Years and months are kept apart from `milliseconds` because their length depends on the calendar
// position they are applied to; days and smaller units live in `milliseconds`. A plain value.
class TimeSpan {
public:
    static constexpr long long MillisecondsPerSecond = 1000;
    static constexpr long long MillisecondsPerMinute = 60 * MillisecondsPerSecond;
    static constexpr long long MillisecondsPerHour = 60 * MillisecondsPerMinute;
    static constexpr long long MillisecondsPerDay = 24 * MillisecondsPerHour;

    long long years = 0;
    long long months = 0;
    long long milliseconds = 0;

    TimeSpan(long long milliseconds = 0);
    TimeSpan(long long years, long long months, long long days, long long hours, long long minutes,
             long long seconds, long long milliseconds);
    // Reads the ISO 8601 duration text ("P1DT2H1.500S"); see set().
    explicit TimeSpan(const std::string& text);
    virtual ~TimeSpan() = default;

    // Unreadable text gives a zero span; nothing throws.
    TimeSpan& set(const std::string& text);
    // ISO 8601 duration text; a zero span is "P".
    std::string getString() const;

    long long countDays() const;
    long long countHours() const;
    long long countMinutes() const;
    long long countSeconds() const;
    long long countMilliseconds() const;

    TimeSpan& operator+=(const TimeSpan& other);
    TimeSpan& operator-=(const TimeSpan& other);
    // Takes every integer type: an int factor would otherwise fit a long long and a double form equally well.
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    TimeSpan& operator*=(Integer factor) {
        return multiply(static_cast<long long>(factor));
    }
    // Fractions of years move into months; fractions of months are dropped; milliseconds are rounded.
    TimeSpan& operator*=(double factor);
    TimeSpan& invert();

    bool isZero() const;
    bool isNegative() const;
    // Orders by the total number of months first, then by milliseconds: -1, 0 or 1.
    int compare(const TimeSpan& other) const;
    bool operator==(const TimeSpan& other) const { return compare(other) == 0; }
    bool operator!=(const TimeSpan& other) const { return compare(other) != 0; }
    bool operator<(const TimeSpan& other) const { return compare(other) < 0; }
    bool operator>(const TimeSpan& other) const { return compare(other) > 0; }

private:
    TimeSpan& multiply(long long factor);
};

} // namespace ArdenoCorelib
