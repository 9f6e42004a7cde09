/*
 * Holds a duration as years and months, kept apart because their length in days varies, plus one
 * exact count of milliseconds into which days, hours, minutes and seconds are all folded. set
 * reads ISO 8601 duration text such as "P1Y2M3DT4H5.5S", and getString writes the same form back.
 * Integer arithmetic wraps modulo 2^64, scaling by a double clamps to the long long range, and
 * compare orders by total months before milliseconds.
 */
#include "TimeSpan.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace ArdenoCorelib {

namespace {

// Text may carry any number of digits; the sums wrap instead of overflowing.
long long wrappingAdd(long long a, long long b) {
    // Unsigned arithmetic wraps modulo 2^64, so the largest long long plus 1 comes back as the
    // smallest instead of being undefined.
    return static_cast<long long>(static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b));
}

long long wrappingMultiply(long long a, long long b) {
    return static_cast<long long>(static_cast<unsigned long long>(a) * static_cast<unsigned long long>(b));
}

long long clampToLongLong(double value) {
    // NaN compares false with both limits and would reach llround, so it is mapped to 0 first.
    if (std::isnan(value))
        return 0;
    // Just below the largest long long (about 9.223e18), so every value llround receives fits;
    // anything at or past it saturates.
    constexpr double limit = 9.2e18;
    if (value >= limit)
        return std::numeric_limits<long long>::max();
    if (value <= -limit)
        return std::numeric_limits<long long>::min();
    return std::llround(value);
}

long long readNumber(const std::string& collected) {
    // Only the whole part is read: strtol stops at the point, so "1.5" gives 1, "-0.5" gives 0 and
    // an empty text gives 0.
    return std::strtol(collected.c_str(), nullptr, 10);
}

// "1.5" gives 500: the digits after the point are milliseconds, filled to three places.
long long readFractionMilliseconds(const std::string& collected) {
    const auto point = collected.find('.');
    if (point == std::string::npos)
        return 0;
    std::string digits;
    // Digits past the third are dropped, not rounded: "2.3456" yields "345".
    for (auto i = point + 1;
         i < collected.size() && digits.size() < 3 && std::isdigit(static_cast<unsigned char>(collected[i]));
         ++i)
        digits += collected[i];
    digits.resize(3, '0');
    return readNumber(digits);
}

long long totalMonths(const TimeSpan& span) {
    // One year counts as twelve months, so 1Y and 12M compare equal; days never convert to months.
    return wrappingAdd(wrappingMultiply(span.years, 12), span.months);
}

int compareValues(long long a, long long b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

TimeSpan::TimeSpan(long long milliseconds) : milliseconds(milliseconds) {}

TimeSpan::TimeSpan(long long years, long long months, long long days, long long hours, long long minutes,
                   long long seconds, long long milliseconds)
    : years(years), months(months) {
    long long total = milliseconds;
    total = wrappingAdd(total, wrappingMultiply(seconds, MillisecondsPerSecond));
    total = wrappingAdd(total, wrappingMultiply(minutes, MillisecondsPerMinute));
    total = wrappingAdd(total, wrappingMultiply(hours, MillisecondsPerHour));
    this->milliseconds = wrappingAdd(total, wrappingMultiply(days, MillisecondsPerDay));
}

TimeSpan::TimeSpan(const std::string& text) {
    set(text);
}

// Parsing starts from zero, so a text without 'P' yields the zero span and anything before the
// first 'P' is ignored. Digits, '-' and '.' accumulate until a letter ends the number, and letters
// are matched case-insensitively.
TimeSpan& TimeSpan::set(const std::string& text) {
    *this = TimeSpan();
    const auto start = text.find('P');
    if (start == std::string::npos)
        return *this;
    bool inTimeHalf = false;
    std::string collected;
    for (auto pos = start + 1; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
            collected += c;
            continue;
        }
        const char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // 'T' switches the meaning of M from months to minutes; the digits gathered so far are
        // kept.
        if (unit == 'T') {
            inTimeHalf = true;
            continue;
        }
        const long long value = readNumber(collected);
        // Y and M replace the stored value, so a repeated unit keeps the last one, whereas D, H, M
        // and S add to the milliseconds.
        if (!inTimeHalf && unit == 'Y')
            years = value;
        else if (!inTimeHalf && unit == 'M')
            months = value;
        else if (!inTimeHalf && unit == 'D')
            milliseconds = wrappingAdd(milliseconds, wrappingMultiply(value, MillisecondsPerDay));
        else if (inTimeHalf && unit == 'H')
            milliseconds = wrappingAdd(milliseconds, wrappingMultiply(value, MillisecondsPerHour));
        else if (inTimeHalf && unit == 'M')
            milliseconds = wrappingAdd(milliseconds, wrappingMultiply(value, MillisecondsPerMinute));
        else if (inTimeHalf && unit == 'S') {
            // Trace: "PT-1.5S" gives value -1 and fraction 500, signed to -500, so -1000 - 500 =
            // -1500 ms.
            const long long fraction = readFractionMilliseconds(collected);
            // "-0.5" holds a negative span although its whole seconds read as 0.
            const long long signedFraction = !collected.empty() && collected[0] == '-' ? -fraction : fraction;
            milliseconds = wrappingAdd(
                milliseconds, wrappingAdd(wrappingMultiply(value, MillisecondsPerSecond), signedFraction));
        } else
            continue;
        // An unknown letter skips this clearing, so its digits join the next number: "P1X2D" reads
        // as 12 days.
        collected.clear();
    }
    return *this;
}

// Years and months are written as stored; the milliseconds are split by truncating division, so
// each field of a negative span is negative or zero, and a zero span gives "P".
std::string TimeSpan::getString() const {
    std::string text = "P";
    if (years != 0)
        text += std::to_string(years) + "Y";
    if (months != 0)
        text += std::to_string(months) + "M";
    const long long days = milliseconds / MillisecondsPerDay;
    if (days != 0)
        text += std::to_string(days) + "D";
    long long rest = milliseconds % MillisecondsPerDay;
    const long long hours = rest / MillisecondsPerHour;
    rest %= MillisecondsPerHour;
    const long long minutes = rest / MillisecondsPerMinute;
    rest %= MillisecondsPerMinute;
    const long long seconds = rest / MillisecondsPerSecond;
    const long long remainder = rest % MillisecondsPerSecond;
    // Milliseconds alone still need the seconds field, or they would be lost.
    if (hours == 0 && minutes == 0 && seconds == 0 && remainder == 0)
        return text;
    text += "T";
    if (hours != 0)
        text += std::to_string(hours) + "H";
    if (minutes != 0)
        text += std::to_string(minutes) + "M";
    if (seconds != 0 || remainder != 0) {
        char buffer[32];
        // Example: -500 ms splits into seconds 0 and remainder -500; "%lld" prints 0 without a
        // sign, so the "-" is added, giving "PT-0.500S", which set reads back as -500.
        if (remainder == 0)
            std::snprintf(buffer, sizeof buffer, "%lldS", seconds);
        else
            std::snprintf(buffer, sizeof buffer, "%s%lld.%03lldS", seconds == 0 && remainder < 0 ? "-" : "",
                          seconds, std::llabs(remainder));
        text += buffer;
    }
    return text;
}

// These counts come from milliseconds alone and truncate toward zero: years and months are not
// converted, and -1500 ms gives -1 second.
long long TimeSpan::countDays() const {
    return milliseconds / MillisecondsPerDay;
}

long long TimeSpan::countHours() const {
    return milliseconds / MillisecondsPerHour;
}

long long TimeSpan::countMinutes() const {
    return milliseconds / MillisecondsPerMinute;
}

long long TimeSpan::countSeconds() const {
    return milliseconds / MillisecondsPerSecond;
}

long long TimeSpan::countMilliseconds() const {
    return milliseconds;
}

TimeSpan& TimeSpan::operator+=(const TimeSpan& other) {
    years = wrappingAdd(years, other.years);
    months = wrappingAdd(months, other.months);
    milliseconds = wrappingAdd(milliseconds, other.milliseconds);
    return *this;
}

TimeSpan& TimeSpan::operator-=(const TimeSpan& other) {
    // Subtracting is adding the wrapped negation; the smallest long long negates to itself.
    TimeSpan negated = other;
    return *this += negated.invert();
}

TimeSpan& TimeSpan::multiply(long long factor) {
    years = wrappingMultiply(years, factor);
    months = wrappingMultiply(months, factor);
    milliseconds = wrappingMultiply(milliseconds, factor);
    return *this;
}

// Example: 1Y6M times 0.5 gives 18 × 0.5 = 9 months, stored as 0Y9M. Months are truncated toward
// zero and rewritten normalized, while milliseconds are rounded to nearest.
TimeSpan& TimeSpan::operator*=(double factor) {
    const long long scaledMonths =
        clampToLongLong(std::trunc(static_cast<double>(totalMonths(*this)) * factor));
    years = scaledMonths / 12;
    months = scaledMonths % 12;
    milliseconds = clampToLongLong(static_cast<double>(milliseconds) * factor);
    return *this;
}

TimeSpan& TimeSpan::invert() {
    return multiply(-1);
}

bool TimeSpan::isZero() const {
    return years == 0 && months == 0 && milliseconds == 0;
}

bool TimeSpan::isNegative() const {
    return compare(TimeSpan()) < 0;
}

// Months decide before milliseconds, so 1M exceeds 40D, and "P1M-40D" does not count as negative
// in isNegative.
int TimeSpan::compare(const TimeSpan& other) const {
    const int byMonths = compareValues(totalMonths(*this), totalMonths(other));
    return byMonths != 0 ? byMonths : compareValues(milliseconds, other.milliseconds);
}

} // namespace ArdenoCorelib
