/*
 * Represents an instant as an unsigned millisecond count together with a TimeZone. DateTimeDetails
 * does the calendar work in both directions: getGmt and getLocal break the count into fields, and
 * set(details) and getCurrentMilliseconds build a count from fields. Every millisecond shift
 * saturates between getMinTime and getMaxTime instead of wrapping. Adding years and months goes
 * through local calendar fields. The align methods move the instant back to the start of a period
 * measured in GMT, in a given zone, or on the calendar.
 */
#include "DateTime.h"

#include "DateTimeDetails.h"
#include "StringTools.h"

#include <algorithm>
#include <ctime>
#include <sys/time.h>

namespace ArdenoCorelib {

namespace {

unsigned long long magnitude(long long value) {
    // Negating in unsigned arithmetic keeps the smallest value representable.
    return value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
}

// The test against getMaxTime minus amount finds an overflow without ever forming the overflowing
// sum.
unsigned long long saturatingAdd(unsigned long long time, unsigned long long amount) {
    return time > DateTime::getMaxTime() - amount ? DateTime::getMaxTime() : time + amount;
}

unsigned long long saturatingSubtract(unsigned long long time, unsigned long long amount) {
    // An amount larger than the time clamps to getMinTime instead of wrapping to a huge unsigned
    // value.
    return time < amount ? DateTime::getMinTime() : time - amount;
}

} // namespace

DateTime::DateTime(unsigned long long time) : time(time) {}

DateTime::DateTime(unsigned long long time, const TimeZone& zone) : time(time), zone(zone) {}

DateTime::DateTime(const DateTimeDetails& details) {
    set(details);
}

DateTime DateTime::getCurrentTime() {
    return DateTime(getCurrentMilliseconds());
}

// The count comes from DateTimeDetails, so it uses that class's day numbering, in which 1899-12-31
// is day 0, rather than seconds since 1970.
unsigned long long DateTime::getCurrentMilliseconds() {
    timeval now{};
    // If gettimeofday fails, whole seconds from time() are used and the millisecond part is 0.
    if (gettimeofday(&now, nullptr) != 0)
        now = timeval{std::time(nullptr), 0};
    std::tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    // tm_year counts years since 1900 and tm_mon starts at 0, hence the +1900 and +1; microseconds
    // are truncated to milliseconds.
    const DateTimeDetails details(parts.tm_year + 1900LL, parts.tm_mon + 1LL, parts.tm_mday, parts.tm_hour,
                                  parts.tm_min, parts.tm_sec, now.tv_usec / 1000);
    return details.getTimeType();
}

unsigned long long DateTime::addMilliseconds(unsigned long long time, long long milliseconds) {
    // The sign chooses the direction, so addMilliseconds(5, -10) clamps to getMinTime instead of
    // wrapping.
    return milliseconds < 0 ? saturatingSubtract(time, magnitude(milliseconds))
                            : saturatingAdd(time, magnitude(milliseconds));
}

unsigned long long DateTime::subtractMilliseconds(unsigned long long time, long long milliseconds) {
    return milliseconds < 0 ? saturatingAdd(time, magnitude(milliseconds))
                            : saturatingSubtract(time, magnitude(milliseconds));
}

// Accepts only digits in the form YYYY-MM-DD with year 1000 or later. For example, "2023-02-29"
// fails because February 2023 has 28 days, and month 13 fails because getDaysInMonth returns 0 for
// it.
bool DateTime::isDate(const std::string& text) {
    if (text.find_first_not_of("0123456789-") != std::string::npos)
        return false;
    const auto pieces = StringTools::splitVector(text, '-', 0, true);
    if (pieces.size() != 3 || pieces[0].size() != 4 || pieces[1].size() != 2 || pieces[2].size() != 2)
        return false;
    const long long year = StringTools::toInt64(pieces[0]);
    const long long month = StringTools::toInt64(pieces[1]);
    const long long day = StringTools::toInt64(pieces[2]);
    return year >= 1000 && day >= 1 && day <= DateTimeDetails::getDaysInMonth(year, month);
}

DateTime& DateTime::set(unsigned long long time) {
    this->time = time;
    return *this;
}

DateTime& DateTime::set(unsigned long long time, const TimeZone& zone) {
    this->time = time;
    this->zone = zone;
    return *this;
}

DateTime& DateTime::set(const DateTimeDetails& details) {
    time = details.getTimeType();
    // The zone from the details is taken only if it is set; otherwise the current zone is kept.
    return setTimeZone(details.zone);
}

DateTime& DateTime::setTimeZone(const TimeZone& zone) {
    if (zone.isSet)
        this->zone = zone;
    return *this;
}

void DateTime::reset() {
    time = 0;
    zone.reset();
}

DateTimeDetails DateTime::getGmt() const {
    return DateTimeDetails(*this);
}

DateTimeDetails DateTime::getLocal() const {
    DateTimeDetails details(*this);
    details.makeLocal(zone);
    return details;
}

std::string DateTime::getGmtString(bool withMilliseconds, bool compact, bool withZone) const {
    return getGmt().getString(withMilliseconds, compact, withZone);
}

std::string DateTime::getLocalString(bool withMilliseconds, bool compact, bool withZone) const {
    return getLocal().getString(withMilliseconds, compact, withZone);
}

DateTime& DateTime::operator+=(const TimeSpan& span) {
    // Years and months are applied to local calendar fields and normalized there. For example,
    // 2023-01-31 plus one month rolls over to 2023-03-03. The millisecond part is then added
    // straight to the instant.
    if (span.years != 0 || span.months != 0) {
        TimeSpan calendarPart = span;
        calendarPart.milliseconds = 0;
        DateTimeDetails local = getLocal();
        local += calendarPart;
        time = local.getTimeType();
    }
    time = addMilliseconds(time, span.milliseconds);
    return *this;
}

DateTime& DateTime::operator-=(const TimeSpan& span) {
    TimeSpan negated = span;
    // Adding the inverted copy keeps the same order as +=: calendar part first, then milliseconds.
    return *this += negated.invert();
}

DateTime& DateTime::alignGmt(const TimeSpan& step) {
    return alignTZ(step, TimeZone::unset());
}

// Moves the time back to the latest multiple of step in the zone's local reading. For example,
// with step 1 hour, a difference of +30 minutes and time 10:10 GMT, the local time is 10:40 and
// the remainder is 40 minutes, so the result is 09:30 GMT, which is 10:00 local. A step of 0 or
// less leaves the time unchanged.
DateTime& DateTime::alignTZ(const TimeSpan& step, const TimeZone& zone) {
    if (step.milliseconds <= 0)
        return *this;
    // The local reading (time + difference) may lie outside the range of a time value, so its remainder is
    // put together from the remainders of its two terms.
    const auto size = static_cast<unsigned long long>(step.milliseconds);
    // C++ % keeps the sign of the dividend, so a negative difference for a zone west of GMT is
    // lifted into [0, step).
    long long differenceRemainder = zone.getGmtLocalDiff(*this) % step.milliseconds;
    if (differenceRemainder < 0)
        differenceRemainder += step.milliseconds;
    const unsigned long long remainder =
        (time % size + static_cast<unsigned long long>(differenceRemainder)) % size;
    // Saturating, so a time smaller than the remainder clamps to getMinTime.
    time = saturatingSubtract(time, remainder);
    return *this;
}

DateTime& DateTime::alignGmtMonths(long long months) {
    return alignCalendar(getGmt(), months, 0);
}

DateTime& DateTime::alignLocalMonths(long long months) {
    return alignCalendar(getLocal(), months, 0);
}

DateTime& DateTime::alignGmtYears(long long years) {
    // A year step below 1 is treated as 1.
    return alignCalendar(getGmt(), 1, std::max(years, 1LL));
}

DateTime& DateTime::alignLocalYears(long long years) {
    return alignCalendar(getLocal(), 1, std::max(years, 1LL));
}

int DateTime::compare(const DateTime& other) const {
    return time < other.time ? -1 : (time > other.time ? 1 : 0);
}

// Truncates the fields to the start of the period. Month steps count groups from January, so a
// step of 3 maps May to April. Year steps round the year down to a multiple, so a step of 10 turns
// 2024 into 2020, but never below 1900.
DateTime& DateTime::alignCalendar(DateTimeDetails details, long long months, long long years) {
    details.day = 1;
    details.hour = 0;
    details.minute = 0;
    details.second = 0;
    details.millisecond = 0;
    if (years > 0) {
        details.month = 1;
        details.year = std::max(details.year - details.year % years, 1900LL);
    } else {
        const long long step = std::max(months, 1LL);
        details.month = (details.month - 1) / step * step + 1;
    }
    // Cleared so getTimeType normalizes the edited fields again and, for local fields, converts
    // them through the zone.
    details.normalized = false;
    // A boundary before 1900 normalizes forward to the reset value; the first instant is the nearest one.
    const unsigned long long aligned = details.getTimeType();
    time = aligned > time ? getMinTime() : aligned;
    return *this;
}

} // namespace ArdenoCorelib
