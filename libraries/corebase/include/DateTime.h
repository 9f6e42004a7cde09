// An instant: milliseconds since 1899-12-31 00:00:00.000 GMT, with the zone to show it in.
#pragma once

#include "TimeSpan.h"
#include "TimeZone.h"

#include <string>

namespace ArdenoCorelib {

class DateTimeDetails;

// `time` is always GMT; `zone` only decides how the instant is shown in local form. Comparison is by `time`
// alone. A plain value; nothing here throws.
class DateTime {
public:
    unsigned long long time = 0;
    TimeZone zone;

    // The zone is the process default.
    DateTime(unsigned long long time = 0);
    DateTime(unsigned long long time, const TimeZone& zone);
    DateTime(const DateTimeDetails& details);
    virtual ~DateTime() = default;

    static DateTime getCurrentTime();
    // The current instant as a bare time value, without consulting the default zone.
    static unsigned long long getCurrentMilliseconds();
    // time + milliseconds and time - milliseconds, held within getMinTime() and getMaxTime().
    static unsigned long long addMilliseconds(unsigned long long time, long long milliseconds);
    static unsigned long long subtractMilliseconds(unsigned long long time, long long milliseconds);
    static unsigned long long getMinTime() { return 0; }
    static unsigned long long getMaxTime() { return ~0ULL; }
    // True for "YYYY-MM-DD" with a year from 1000 on and a day that exists in that month.
    static bool isDate(const std::string& text);

    DateTime& set(unsigned long long time);
    DateTime& set(unsigned long long time, const TimeZone& zone);
    DateTime& set(const DateTimeDetails& details);
    // Keeps the present zone when the given one was never set.
    DateTime& setTimeZone(const TimeZone& zone);
    void reset();
    unsigned long long getTime() const { return time; }

    DateTimeDetails getGmt() const;
    DateTimeDetails getLocal() const;
    std::string getGmtString(bool withMilliseconds = false, bool compact = false,
                             bool withZone = false) const;
    std::string getLocalString(bool withMilliseconds = false, bool compact = false,
                               bool withZone = false) const;

    // Years and months are applied to the local calendar fields, milliseconds to the instant.
    DateTime& operator+=(const TimeSpan& span);
    DateTime& operator-=(const TimeSpan& span);

    // Move back to a multiple of `step` counted from the epoch in GMT, or in local time of `zone` (a boundary
    // before the first instant gives getMinTime()). Steps of no milliseconds leave the instant alone.
    DateTime& alignGmt(const TimeSpan& step);
    DateTime& alignTZ(const TimeSpan& step, const TimeZone& zone);
    // Move back to the start of a month whose number minus one is a multiple of `months` (1: this month).
    DateTime& alignGmtMonths(long long months = 1);
    DateTime& alignLocalMonths(long long months = 1);
    // Move back to the start of a year that is a multiple of `years` (1: this year), never before 1900.
    // A month or year boundary before the first instant gives getMinTime().
    DateTime& alignGmtYears(long long years = 1);
    DateTime& alignLocalYears(long long years = 1);

    int compare(const DateTime& other) const;
    // Friends, so that a bare time value converts on either side.
    friend bool operator==(const DateTime& a, const DateTime& b) { return a.time == b.time; }
    friend bool operator!=(const DateTime& a, const DateTime& b) { return a.time != b.time; }
    friend bool operator<(const DateTime& a, const DateTime& b) { return a.time < b.time; }
    friend bool operator<=(const DateTime& a, const DateTime& b) { return a.time <= b.time; }
    friend bool operator>(const DateTime& a, const DateTime& b) { return a.time > b.time; }
    friend bool operator>=(const DateTime& a, const DateTime& b) { return a.time >= b.time; }

private:
    DateTime& alignCalendar(DateTimeDetails details, long long months, long long years);
};

} // namespace ArdenoCorelib
