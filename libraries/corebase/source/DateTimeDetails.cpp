/*
 * Converts between calendar fields and time values. normalize carries oversized or negative fields
 * upward (milliseconds into seconds, and so on up to months into years) and clamps the result to
 * the representable range. setFromTime and setDate go the other way, from a millisecond count to
 * fields. getTimeType counts days from 1899-12-31 and, for local fields, subtracts the zone's
 * difference. set parses text that getString writes. The derived week, weekDay and yearDay fields
 * are recomputed whenever the date fields are settled.
 */
#include "DateTimeDetails.h"

#include "DateTime.h"
#include "StringTools.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <vector>

namespace ArdenoCorelib {

namespace {

constexpr long long MillisecondsPerSecond = TimeSpan::MillisecondsPerSecond;
constexpr long long MillisecondsPerMinute = TimeSpan::MillisecondsPerMinute;
constexpr long long MillisecondsPerHour = TimeSpan::MillisecondsPerHour;
constexpr long long MillisecondsPerDay = TimeSpan::MillisecondsPerDay;
constexpr long long DaysPer400Years = 146097;

// Rounds toward negative infinity, e.g. floorDiv(-1, 4) is -1 where -1 / 4 is 0.
long long floorDiv(long long a, long long b) {
    const long long quotient = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

// The result takes the sign of b, e.g. floorMod(-1, 12) is 11.
long long floorMod(long long a, long long b) {
    const long long remainder = a % b;
    return (remainder != 0 && (remainder < 0) != (b < 0)) ? remainder + b : remainder;
}

// Fields may come from spans of any size; they stop at the ends of the range instead of overflowing.
long long saturatingAdd(long long a, long long b) {
    constexpr long long largest = std::numeric_limits<long long>::max();
    constexpr long long smallest = std::numeric_limits<long long>::min();
    if (b > 0 && a > largest - b)
        return largest;
    if (b < 0 && a < smallest - b)
        return smallest;
    return a + b;
}

// Moves whole multiples of `base` from `lower` into `upper`, leaving lower in [0, base).
void carry(long long& lower, long long& upper, long long base) {
    // E.g. lower -1 with base 60 gives upper decreased by 1 and lower 59.
    upper = saturatingAdd(upper, floorDiv(lower, base));
    lower = floorMod(lower, base);
}

// Fields of the latest representable instant, carrying the caller's isLocal flag and zone.
DateTimeDetails lastInstantFields(bool isLocal, const TimeZone& zone) {
    DateTimeDetails fields(DateTime(DateTime::getMaxTime(), zone));
    fields.isLocal = isLocal;
    return fields;
}

long long lastYear() {
    // Built once through setFromTime, which never calls normalize, so normalize can rely on it
    // without recursing.
    static const long long year = lastInstantFields(false, TimeZone::unset()).year;
    return year;
}

long long daysBeforeMonth(long long year, long long month) {
    long long days = 0;
    // The loop stops at 12, so a month above 12 counts a whole year of days.
    for (long long earlier = 1; earlier < month && earlier <= 12; ++earlier)
        days += DateTimeDetails::getDaysInMonth(year, earlier);
    return days;
}

long long weeksInYear(long long year) {
    // weekDay 0 is Monday, so 3 is Thursday and 2 is Wednesday. A year has 53 ISO weeks when it
    // starts on a Thursday, or on a Wednesday in a leap year.
    const long long januaryFirst = DateTimeDetails::getWeekDay(year, 1, 1);
    const bool longYear = januaryFirst == 3 || (januaryFirst == 2 && DateTimeDetails::isLeapYear(year));
    return longYear ? 53 : 52;
}

std::string zeroFilled(long long value, int width) {
    char buffer[32];
    // Pads to width with zeros; negative values and wider values keep all their digits.
    std::snprintf(buffer, sizeof buffer, "%0*lld", width, value);
    return buffer;
}

// Reads fixed-width fields that may also be cut short by `separator`, so "2024-03-05" and "20240305" both
// give three fields. Missing fields read as 0.
std::vector<long long> readFields(const std::string& piece, char separator,
                                  std::initializer_list<size_t> widths) {
    std::vector<long long> fields;
    std::string::size_type pos = 0;
    for (const size_t width : widths) {
        const auto start = pos;
        // The width cap lets fields run together: "2024123" with widths 4, 2, 2 gives 2024, 12 and
        // 3.
        while (pos < piece.size() && piece[pos] != separator && pos - start < width)
            ++pos;
        fields.push_back(StringTools::toInt64(piece.substr(start, pos - start)));
        if (pos < piece.size() && piece[pos] == separator)
            ++pos;
    }
    return fields;
}

struct TextPieces {
    std::string date;
    std::string time;
    std::string zone;
    bool markedGmt = false;
};

// The date runs up to "T"; the time from there up to " ", "+", "-" or "Z"; a "+" or "-" begins the zone,
// while " " and "Z" are dropped, a "Z" marking the fields as GMT.
TextPieces splitPieces(const std::string& text) {
    TextPieces pieces;
    const auto timeStart = text.find('T');
    pieces.date = text.substr(0, timeStart);
    // Without a "T" the whole text is the date, and the time and zone stay empty.
    if (timeStart == std::string::npos)
        return pieces;
    // The search starts after "T", so the hyphens in the date are never taken as a zone sign.
    auto zoneStart = text.find_first_of(" +-Z", timeStart + 1);
    // When nothing follows the time, npos minus the start is still longer than the rest of the
    // text, and substr takes everything to the end.
    pieces.time = text.substr(timeStart + 1, zoneStart - (timeStart + 1));
    // Milliseconds are a field of their own, so "09.5" reads like "09:5".
    std::replace(pieces.time.begin(), pieces.time.end(), '.', ':');
    // E.g. "…T10:00:00Z" sets markedGmt and leaves no zone, while "…T10:00 +01:00" leaves the zone
    // text "+01:00".
    for (; zoneStart < text.size() && (text[zoneStart] == ' ' || text[zoneStart] == 'Z'); ++zoneStart)
        pieces.markedGmt = pieces.markedGmt || text[zoneStart] == 'Z';
    if (zoneStart < text.size())
        pieces.zone = text.substr(zoneStart);
    return pieces;
}

} // namespace

DateTimeDetails::DateTimeDetails(long long year, long long month, long long day, long long hour,
                                 long long minute, long long second, long long millisecond)
    : year(year), month(month), day(day), hour(hour), minute(minute), second(second),
      millisecond(millisecond), normalized(false) {
    // Normalizing at once lets callers pass out-of-range fields such as month 14.
    normalize();
}

DateTimeDetails::DateTimeDetails(const DateTime& instant) : zone(instant.zone) {
    setFromTime(instant.time);
}

DateTimeDetails::DateTimeDetails(const std::string& text) {
    set(text);
}

DateTimeDetails& DateTimeDetails::set(const std::string& text) {
    // The zone survives reset, so text without an offset is read in the zone already held.
    const TimeZone keptZone = zone;
    reset();
    zone = keptZone;

    const TextPieces pieces = splitPieces(text);
    const auto date = readFields(pieces.date, '-', {4, 2, 2});
    const auto clock = readFields(pieces.time, ':', {2, 2, 2, 3});
    year = date[0];
    month = date[1];
    day = date[2];
    hour = clock[0];
    minute = clock[1];
    second = clock[2];
    millisecond = clock[3];
    isLocal = !pieces.markedGmt;
    // Marked normalized only if the fields are already in range; otherwise getTimeType normalizes
    // a copy and the parsed fields stay as typed.
    normalized = isInRange();
    computeDerivedFields();

    if (!pieces.zone.empty()) {
        DateTimeDetails asGmt = *this;
        asGmt.isLocal = false;
        // The zone text is set against the instant the fields give when read as GMT, with the
        // previously held zone attached.
        zone.set(pieces.zone, DateTime(asGmt.getTimeType(), zone));
    } else if (!zone.isSet)
        zone = TimeZone();
    return *this;
}

std::string DateTimeDetails::getString(bool withMilliseconds, bool compact, bool withZone) const {
    const std::string dateSeparator = compact ? "" : "-";
    const std::string timeSeparator = compact ? "" : ":";
    // E.g. "2024-03-05T10:15:00", or "20240305T101500" when compact.
    std::string text = zeroFilled(year, 4) + dateSeparator + zeroFilled(month, 2) + dateSeparator +
                       zeroFilled(day, 2) + "T" + zeroFilled(hour, 2) + timeSeparator +
                       zeroFilled(minute, 2) + timeSeparator + zeroFilled(second, 2);
    if (withMilliseconds)
        text += "." + zeroFilled(millisecond, 3);
    // The trailing "Z" marks GMT fields, the same marker set reads back.
    if (!isLocal)
        text += "Z";
    if (withZone)
        text += zone.getIsoString(DateTime(getTimeType(), zone), compact);
    return text;
}

unsigned long long DateTimeDetails::getTimeType() const {
    if (!normalized) {
        // Normalizing a copy lets a const object still produce its time.
        DateTimeDetails copy = *this;
        return copy.normalize().getTimeType();
    }
    // Day numbers below 0 clamp to 0, and days beyond the last whole day clamp to getMaxTime.
    const auto dayNumber = static_cast<unsigned long long>(std::max(countDays(year, month, day), 0LL));
    const unsigned long long lastDay = DateTime::getMaxTime() / MillisecondsPerDay;
    const unsigned long long dayStart =
        dayNumber > lastDay ? DateTime::getMaxTime() : dayNumber * MillisecondsPerDay;
    const unsigned long long localTime =
        DateTime::addMilliseconds(dayStart, hour * MillisecondsPerHour + minute * MillisecondsPerMinute +
                                                second * MillisecondsPerSecond + millisecond);
    if (!isLocal)
        return localTime;
    // The difference is looked up at the standard-time reading of the fields; inside the hour skipped or
    // repeated at a change that picks one of the two possible instants.
    const unsigned long long standardTime = DateTime::subtractMilliseconds(localTime, zone.offset);
    return DateTime::subtractMilliseconds(localTime, zone.getGmtLocalDiff(DateTime(standardTime, zone)));
}

DateTimeDetails& DateTimeDetails::normalize() {
    // Months are shifted to start at 0 so that carry works. For example, month 14 becomes 13,
    // carries one year and leaves 1, then ends as 2; month 0 becomes -1, borrows a year and ends
    // as 12.
    carry(millisecond, second, 1000);
    carry(second, minute, 60);
    carry(minute, hour, 60);
    carry(hour, day, 24);
    month = saturatingAdd(month, -1);
    carry(month, year, 12);
    month += 1;
    // Before 1900 the whole value becomes the reset value; past the last instant the fields become those of
    // the last instant. Years no day count could bring into range are settled before counting days.
    if (year > lastYear())
        return *this = lastInstantFields(isLocal, zone);
    if (year < -lastYear()) {
        reset();
        return *this;
    }
    // Days outside the month become an absolute day number and are converted back, so 2024-02-30
    // becomes 2024-03-01.
    if (day < 1 || day > getDaysInMonth(year, month)) {
        const long long dayNumber = saturatingAdd(countDays(year, month, 0), day);
        if (dayNumber > static_cast<long long>(DateTime::getMaxTime() / MillisecondsPerDay))
            return *this = lastInstantFields(isLocal, zone);
        if (dayNumber < 1) {
            reset();
            return *this;
        }
        setDate(dayNumber);
    }
    // setDate can move the year below 1900, which is settled here.
    if (year < 1900) {
        reset();
        return *this;
    }
    computeDerivedFields();
    // The flag is set only after the derived fields match the new date.
    normalized = true;
    return *this;
}

DateTimeDetails& DateTimeDetails::makeLocal(const TimeZone& zone) {
    const unsigned long long instant = getTimeType();
    // The instant is shifted by the zone's difference at that instant, so the fields show the
    // local wall clock.
    setFromTime(DateTime::addMilliseconds(instant, zone.getGmtLocalDiff(DateTime(instant, zone))));
    isLocal = true;
    this->zone = zone;
    return *this;
}

DateTimeDetails& DateTimeDetails::makeGmt() {
    // getTimeType already removes the zone difference from local fields, so the fields become the
    // GMT reading of the same instant.
    setFromTime(getTimeType());
    isLocal = false;
    return *this;
}

void DateTimeDetails::reset() {
    *this = DateTimeDetails();
}

bool DateTimeDetails::isReset() const {
    // Compares against a freshly constructed value field by field, including the flags and the
    // zone.
    const DateTimeDetails resetValue;
    return year == resetValue.year && month == resetValue.month && day == resetValue.day &&
           hour == resetValue.hour && minute == resetValue.minute && second == resetValue.second &&
           millisecond == resetValue.millisecond && week == resetValue.week &&
           weekDay == resetValue.weekDay && yearDay == resetValue.yearDay &&
           normalized == resetValue.normalized && isLocal == resetValue.isLocal &&
           zone.isSet == resetValue.zone.isSet && zone == resetValue.zone;
}

int DateTimeDetails::compare(const DateTimeDetails& other) const {
    const unsigned long long mine = getTimeType();
    const unsigned long long theirs = other.getTimeType();
    return mine < theirs ? -1 : (mine > theirs ? 1 : 0);
}

DateTimeDetails& DateTimeDetails::operator+=(const TimeSpan& span) {
    // The span parts are added as raw fields and normalize carries them, so 90,000,000
    // milliseconds adds one day and one hour.
    year = saturatingAdd(year, span.years);
    month = saturatingAdd(month, span.months);
    millisecond = saturatingAdd(millisecond, span.milliseconds);
    normalized = false;
    return normalize();
}

DateTimeDetails& DateTimeDetails::operator-=(const TimeSpan& span) {
    TimeSpan negated = span;
    return *this += negated.invert();
}

bool DateTimeDetails::isLeapYear(long long year) {
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

long long DateTimeDetails::getDaysInMonth(long long year, long long month) {
    switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 2:
        return isLeapYear(year) ? 29 : 28;
    default:
        // Months outside 1 to 12 give 0 days, so any day check against them fails.
        return month >= 1 && month <= 12 ? 31 : 0;
    }
}

long long DateTimeDetails::countLeapYears(long long year) {
    // Counts leap years before the given year, minus 460, which is the count before 1900 (474 - 18
    // + 4), so 1900 gives 0.
    const long long before = year - 1;
    return floorDiv(before, 4) - floorDiv(before, 100) + floorDiv(before, 400) - 460;
}

long long DateTimeDetails::countDays(long long year, long long month, long long day) {
    // The year term is 0 for 1900 and negative before it, so 1899-12-31 is day 0, the first day that a
    // time value can hold.
    return day + daysBeforeMonth(year, month) + (year - 1900) * 365 + countLeapYears(year);
}

long long DateTimeDetails::getWeekDay(long long year, long long month, long long day) {
    // The +6 makes 1900-01-01, which is day 1 and a Monday, give 0.
    return floorMod(countDays(year, month, day) + 6, 7);
}

long long DateTimeDetails::getYearDay(long long year, long long month, long long day) {
    return day + daysBeforeMonth(year, month);
}

// ISO week number: 0 means the last week of the previous year, and a value past the year's week
// count means week 1 of the next year. For example, 2021-01-01 is a Friday, which gives (1 - 5 +
// 10) / 7 = 0, so it falls in week 53 of 2020.
long long DateTimeDetails::getWeek(long long year, long long month, long long day) {
    const long long isoWeekDay = getWeekDay(year, month, day) + 1;
    const long long week = floorDiv(getYearDay(year, month, day) - isoWeekDay + 10, 7);
    if (week < 1)
        return weeksInYear(year - 1);
    return week > weeksInYear(year) ? 1 : week;
}

void DateTimeDetails::setFromTime(unsigned long long milliseconds) {
    // The time of day is split off first; the whole days then go through setDate.
    const auto dayNumber = static_cast<long long>(milliseconds / MillisecondsPerDay);
    long long rest = static_cast<long long>(milliseconds % MillisecondsPerDay);
    hour = rest / MillisecondsPerHour;
    rest %= MillisecondsPerHour;
    minute = rest / MillisecondsPerMinute;
    rest %= MillisecondsPerMinute;
    second = rest / MillisecondsPerSecond;
    millisecond = rest % MillisecondsPerSecond;

    setDate(dayNumber);
    computeDerivedFields();
    normalized = true;
}

void DateTimeDetails::setDate(long long dayNumber) {
    // An estimate from the mean Gregorian year, corrected by at most a step or two.
    year = 1900 + floorDiv((dayNumber - 1) * 400, DaysPer400Years);
    while (countDays(year + 1, 1, 1) <= dayNumber)
        ++year;
    while (countDays(year, 1, 1) > dayNumber)
        --year;
    // The day of the year, starting at 1; the loop below subtracts whole months until it fits.
    day = dayNumber - countDays(year, 1, 1) + 1;
    for (month = 1; day > getDaysInMonth(year, month); ++month)
        day -= getDaysInMonth(year, month);
}

void DateTimeDetails::computeDerivedFields() {
    week = getWeek(year, month, day);
    weekDay = getWeekDay(year, month, day);
    yearDay = getYearDay(year, month, day);
}

bool DateTimeDetails::isInRange() const {
    // Seconds stop at 59, so a leap second of 60 counts as out of range.
    return year >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= getDaysInMonth(year, month) &&
           hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           millisecond >= 0 && millisecond < 1000;
}

} // namespace ArdenoCorelib
