/*
 * Models a time zone as a standard offset from GMT in milliseconds plus an optional
 * daylight-saving part: an extra offset and two yearly change rules, each holding a month, week,
 * weekday and hour. set parses three textual forms, and getString writes the rule form back.
 * isValid decides whether the daylight part applies at all, and isDST places the year's two change
 * instants through changeMoment and changeInstant. The process default is built once, from
 * ARDENO_TZ when that is set, or else by probing the platform's local time hour by hour across the
 * current year.
 */
#include "TimeZone.h"

#include "DateTime.h"
#include "DateTimeDetails.h"
#include "GlobMatcher.h"
#include "StringTools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <tuple>

namespace ArdenoCorelib {

namespace {

constexpr long long MillisecondsPerMinute = TimeSpan::MillisecondsPerMinute;
constexpr long long MillisecondsPerHour = TimeSpan::MillisecondsPerHour;
constexpr long long MillisecondsPerDay = TimeSpan::MillisecondsPerDay;
// In set, a bare number within ±1,000,000 is read as minutes and a larger one as milliseconds:
// "120" gives 7,200,000 ms, while "7200000" is taken as it stands.
constexpr long long LargestMinuteCount = 1000000;

long long wrappingAdd(long long a, long long b) {
    return static_cast<long long>(static_cast<unsigned long long>(a) + static_cast<unsigned long long>(b));
}

long long wrappingSubtract(long long a, long long b) {
    return static_cast<long long>(static_cast<unsigned long long>(a) - static_cast<unsigned long long>(b));
}

// A zone with a standard offset and no daylight-saving rule.
TimeZone fixedZone(long long offset) {
    // The zero daylight offset makes isValid false, so the default rules never take effect.
    return TimeZone(offset, 0, DSTTimeDef(), DSTTimeDef());
}

std::string pieceAt(const std::string& text, std::string::size_type pos, std::string::size_type count) {
    // substr throws when pos passes the end, so out-of-range pieces come back empty instead.
    return pos < text.size() ? text.substr(pos, count) : std::string();
}

// The text from `pos` up to the next `end` character (or the end of the text); pos moves past that character.
std::string takeUpTo(const std::string& text, std::string::size_type& pos, char end) {
    const auto endPos = pos < text.size() ? text.find(end, pos) : std::string::npos;
    std::string piece = pieceAt(text, pos, endPos == std::string::npos ? std::string::npos : endPos - pos);
    pos = endPos == std::string::npos ? text.size() : endPos + 1;
    return piece;
}

// "+hh:mm" or "+hhmm": hours from the two characters after the sign, minutes from the two after an
// optional ":".
long long readOffset(const std::string& text) {
    // Example: "+05:30" finds ':' at index 3 and reads minutes from 4, giving 19,800,000 ms;
    // "-0130" reads minutes from 3 and negates, giving -5,400,000. Any first character other than
    // '-' counts as positive.
    const long long hours = StringTools::toInt64(pieceAt(text, 1, 2));
    const std::string::size_type minutesPos = pieceAt(text, 3, 1) == ":" ? 4 : 3;
    const long long minutes = StringTools::toInt64(pieceAt(text, minutesPos, 2));
    const long long offset = hours * MillisecondsPerHour + minutes * MillisecondsPerMinute;
    return pieceAt(text, 0, 1) == "-" ? -offset : offset;
}

std::string formatOffset(long long offset, bool withColon) {
    // The magnitude is taken in unsigned arithmetic so the smallest long long can be negated;
    // seconds and milliseconds are dropped, so -19,800,000 becomes "-05:30", or "-0530" without
    // the colon.
    const unsigned long long magnitude =
        offset < 0 ? 0ULL - static_cast<unsigned long long>(offset) : static_cast<unsigned long long>(offset);
    const unsigned long long minutes = magnitude / MillisecondsPerMinute;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%c%02llu%s%02llu", offset < 0 ? '-' : '+', minutes / 60,
                  withColon ? ":" : "", minutes % 60);
    return buffer;
}

bool matchesAny(const std::string& text, std::initializer_list<const char*> patterns) {
    for (const char* pattern : patterns) {
        if (GlobMatcher::match(text, pattern))
            return true;
    }
    return false;
}

// The change moment of `rule` in `year`, in local standard time: the rule's week-th occurrence of its
// weekday in its month (the last one when the month has fewer), at the rule's hour. Held within the range
// of a time value: the years around the last instant have change days beyond it.
unsigned long long changeMoment(const DSTTimeDef& rule, long long year) {
    const long long daysInMonth = DateTimeDetails::getDaysInMonth(year, rule.month);
    const long long firstWeekDay = DateTimeDetails::getWeekDay(year, rule.month, 1);
    // Example: a first day on weekday 3 and a rule weekday of 1 give 1 + 5 = 6; a 31-day month
    // then has (31 - 6) / 7 + 1 = 4 occurrences, so week 5 falls on day 27, the last.
    const long long firstOccurrence = 1 + (rule.weekDay - firstWeekDay + 7) % 7;
    const long long occurrences = (daysInMonth - firstOccurrence) / 7 + 1;
    const long long day = firstOccurrence + 7 * (std::min<long long>(rule.week, occurrences) - 1);
    const long long dayNumber = DateTimeDetails::countDays(year, rule.month, day);
    if (dayNumber < 0)
        return DateTime::getMinTime();
    // Checked before multiplying, so the product cannot overflow.
    if (static_cast<unsigned long long>(dayNumber) > DateTime::getMaxTime() / MillisecondsPerDay)
        return DateTime::getMaxTime();
    return DateTime::addMilliseconds(static_cast<unsigned long long>(dayNumber) * MillisecondsPerDay,
                                     rule.hour * MillisecondsPerHour);
}

// The change instant (GMT) of one rule of `zone`: its local moment with the standard offset removed.
DateTime changeInstant(const TimeZone& zone, const DSTTimeDef& rule, long long year) {
    if (!zone.isValid())
        return DateTime(0, zone);
    // The rule's hour is local standard time for both rules, so an offset of +1 hour turns a 02:00
    // change into 01:00 GMT.
    return DateTime(DateTime::subtractMilliseconds(changeMoment(rule, year), zone.offset), zone);
}

// The platform's zone at `now`: its standard offset, and a daylight-saving rule read off the hours of the
// current year at which the platform switches.
class PlatformZoneReader {
public:
    // yearStart and yearEnd are midnight GMT on the first of January of the current GMT year and
    // of the next; timegm reads the zeroed month as January.
    explicit PlatformZoneReader(std::time_t now) {
        std::tm parts{};
        gmtime_r(&now, &parts);
        std::tm yearParts{};
        yearParts.tm_year = parts.tm_year;
        yearParts.tm_mday = 1;
        yearStart = timegm(&yearParts);
        yearParts.tm_year += 1;
        yearEnd = timegm(&yearParts);
    }

    TimeZone read() const {
        const std::tm startOfYear = localAt(yearStart);
        std::optional<std::time_t> dstBegins;
        std::optional<std::time_t> dstEnds;
        // A year that begins in daylight-saving time has the daylight offset in tm_gmtoff, so the
        // standard offset comes from the global timezone, which counts seconds west of GMT and is
        // therefore negated.
        long long standardOffset = startOfYear.tm_isdst > 0 ? -timezone : startOfYear.tm_gmtoff;
        long long daylightOffset = 0;
        bool inDst = startOfYear.tm_isdst > 0;
        // Probing every hour records the first probed hour in each new state; when a year has more
        // than two flips, the later ones overwrite the earlier.
        for (std::time_t hour = yearStart + 3600; hour < yearEnd; hour += 3600) {
            const std::tm parts = localAt(hour);
            const bool nowDst = parts.tm_isdst > 0;
            if (nowDst == inDst)
                continue;
            (nowDst ? dstBegins : dstEnds) = hour;
            (nowDst ? daylightOffset : standardOffset) = parts.tm_gmtoff;
            inDst = nowDst;
        }
        // tm_gmtoff is in seconds, while zones keep milliseconds.
        TimeZone zone = fixedZone(standardOffset * 1000);
        // A year with only one change, or none, leaves a fixed zone.
        if (dstBegins && dstEnds) {
            zone.dstOffset = (daylightOffset - standardOffset) * 1000;
            zone.dstStart = ruleAt(*dstBegins, standardOffset);
            zone.dstEnd = ruleAt(*dstEnds, standardOffset);
        }
        // A derived rule that fails isValid, such as changes less than two months apart, is
        // dropped in favour of the plain standard offset.
        if (!zone.isValid())
            zone = fixedZone(zone.offset);
        return zone;
    }

private:
    static std::tm localAt(std::time_t instant) {
        std::tm parts{};
        localtime_r(&instant, &parts);
        return parts;
    }

    static DSTTimeDef ruleAt(std::time_t change, long long standardOffset) {
        // Shifting by the standard offset and reading with gmtime gives local standard time, the
        // time that changeMoment expects.
        const std::time_t standardTime = change + standardOffset;
        std::tm parts{};
        gmtime_r(&standardTime, &parts);
        const long long daysInMonth =
            DateTimeDetails::getDaysInMonth(parts.tm_year + 1900LL, parts.tm_mon + 1LL);
        // A day among the month's last seven becomes week 5, which changeMoment clamps to the last
        // occurrence: the 26th of a 31-day month gives 5, and the 10th gives (10 - 1) / 7 + 1 = 2.
        const int week = parts.tm_mday + 7 > daysInMonth ? 5 : (parts.tm_mday - 1) / 7 + 1;
        // (tm_wday + 6) % 7 renumbers the Sunday-first weekdays to Monday = 0 through Sunday = 6.
        return DSTTimeDef(parts.tm_mon + 1, week, (parts.tm_wday + 6) % 7, parts.tm_hour);
    }

    std::time_t yearStart = 0;
    std::time_t yearEnd = 0;
};

TimeZone readDefaultZone() {
    const char* text = std::getenv("ARDENO_TZ");
    if (text != nullptr && *text != '\0') {
        // The context carries no default zone: this runs while the default zone is being made.
        TimeZone zone = TimeZone::unset();
        return zone.set(text, DateTime(DateTime::getCurrentMilliseconds(), TimeZone::unset()));
    }
    // tzset loads TZ, so that the timezone global and localtime_r reflect it.
    tzset();
    return PlatformZoneReader(std::time(nullptr)).read();
}

} // namespace

// Copies the process-wide default zone.
TimeZone::TimeZone() : TimeZone(setTZ()) {}

// Begins unset; the current time serves as context, and its zone lends its daylight rules when the
// text is a bare number.
TimeZone::TimeZone(const std::string& text) : TimeZone(unset()) {
    set(text, DateTime::getCurrentTime());
}

TimeZone::TimeZone(long long offset, long long dstOffset, const DSTTimeDef& dstStart,
                   const DSTTimeDef& dstEnd)
    : isSet(true), offset(offset), dstOffset(dstOffset), dstStart(dstStart), dstEnd(dstEnd) {}

TimeZone TimeZone::unset() {
    TimeZone zone = fixedZone(0);
    zone.isSet = false;
    return zone;
}

const TimeZone& TimeZone::setTZ() {
    // A function-local static: it is read on first use, initialized once even with concurrent
    // callers, and not reread when the environment changes later.
    static const TimeZone defaultZone = readDefaultZone();
    return defaultZone;
}

TimeZone& TimeZone::set(const std::string& text, const DateTime& context) {
    // Glob form "+01:00 (+01:00 <rule>-<rule>)", where '?' stands for one character and '*' for
    // any run.
    if (GlobMatcher::match(text, "???:?? (???:?? *M*W*D*H-*M*W*D*H)")) {
        std::string::size_type pos = 0;
        *this = fixedZone(readOffset(takeUpTo(text, pos, ' ')));
        // Skips the empty text between the space and '(', leaving pos on the daylight offset.
        takeUpTo(text, pos, '(');
        dstOffset = readOffset(takeUpTo(text, pos, ' '));
        // The end rule is read only when the start rule parses; on any failure, or when the rules
        // do not pass isValid, only the standard offset stays.
        const bool rulesRead = dstStart.set(takeUpTo(text, pos, '-')) && dstEnd.set(takeUpTo(text, pos, ')'));
        if (!rulesRead || !isValid())
            *this = fixedZone(offset);
    } else if (matchesAny(text, {"+????*", "-????*"})) {
        *this = fixedZone(readOffset(text));
    } else {
        // Any other text is read as a number giving the whole GMT-local difference, including the
        // context's daylight shift, which is subtracted out while the context's rules are kept.
        // With a context dstOffset of 3,600,000, "120" gives a standard offset of 3,600,000.
        const long long number = StringTools::toInt64(text);
        const bool isMinutes = number >= -LargestMinuteCount && number <= LargestMinuteCount;
        const long long total = isMinutes ? number * MillisecondsPerMinute : number;
        const TimeZone& contextZone = context.zone;
        *this = TimeZone(wrappingSubtract(total, contextZone.dstOffset), contextZone.dstOffset,
                         contextZone.dstStart, contextZone.dstEnd);
    }
    return *this;
}

TimeZone& TimeZone::setISO(const std::string& text, const DateTime& context) {
    // Besides "Z", only the exact three-character form "+hh" is handled here; "+05" gives hours 5.
    // Everything else goes through set.
    if (text == "Z")
        *this = fixedZone(0);
    else if (matchesAny(text, {"+??", "-??"}))
        *this = fixedZone(readOffset(text));
    else
        set(text, context);
    return *this;
}

void TimeZone::reset() {
    *this = unset();
}

std::string TimeZone::getString() const {
    // The daylight part is written only when it counts, so a fixed zone prints as "+01:00" alone.
    std::string text = formatOffset(offset, true);
    if (isValid())
        text += " (" + formatOffset(dstOffset, true) + " " + dstStart.getString() + "-" + dstEnd.getString() +
                ")";
    return text;
}

std::string TimeZone::getIsoString(const DateTime& instant, bool compact) const {
    // This is the offset in effect at the instant, daylight shift included; compact drops the
    // colon, as in "+0200".
    return formatOffset(getGmtLocalDiff(instant), !compact);
}

bool TimeZone::isValid() const {
    // Month distance is taken both ways: March and October (7) qualify, but January and December
    // (11) do not. The standard offset must also lie within ±12 hours.
    const long long monthDistance =
        dstStart.month > dstEnd.month ? dstStart.month - dstEnd.month : dstEnd.month - dstStart.month;
    return dstOffset != 0 && offset >= -12 * MillisecondsPerHour && offset <= 12 * MillisecondsPerHour &&
           dstStart.isValid() && dstEnd.isValid() && monthDistance >= 2 && monthDistance <= 10;
}

bool TimeZone::isDST(const DateTime& instant) const {
    if (!isValid())
        return false;
    const long long year = DateTimeDetails(instant).year;
    const unsigned long long start = getDstStart(year).time;
    const unsigned long long end = getDstEnd(year).time;
    // A start after the end in the year is a southern rule: daylight-saving time spans the new year. Equal
    // instants only come from a year before the first instant, where both are held at getMinTime().
    if (start == end)
        return false;
    // Example: a March-to-October rule has start < end, with daylight time between them; an
    // October-to-April rule counts from start to the year's end and from the year's beginning to
    // end.
    return start < end ? instant.time >= start && instant.time < end
                       : instant.time >= start || instant.time < end;
}

DateTime TimeZone::getDstStart(long long year) const {
    return changeInstant(*this, dstStart, year);
}

DateTime TimeZone::getDstEnd(long long year) const {
    return changeInstant(*this, dstEnd, year);
}

long long TimeZone::getGmtLocalDiff(const DateTime& instant) const {
    return isDST(instant) ? wrappingAdd(offset, dstOffset) : offset;
}

int TimeZone::compare(const TimeZone& other) const {
    // Ordered by offset, then daylight offset, then start and end rules; isSet takes no part, so
    // unset() compares equal to a fixed zero zone.
    const auto offsets = std::make_tuple(offset, dstOffset);
    const auto otherOffsets = std::make_tuple(other.offset, other.dstOffset);
    if (offsets != otherOffsets)
        return offsets < otherOffsets ? -1 : 1;
    const int byStart = dstStart.compare(other.dstStart);
    return byStart != 0 ? byStart : dstEnd.compare(other.dstEnd);
}

} // namespace ArdenoCorelib
