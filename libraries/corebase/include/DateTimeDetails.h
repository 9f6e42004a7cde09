// The broken-down (calendar) form of an instant, and the calendar arithmetic behind it.
#pragma once

#include "TimeSpan.h"
#include "TimeZone.h"

#include <string>

namespace ArdenoCorelib {

class DateTime;

// Calendar fields of an instant in GMT (`isLocal` false) or in local time of `zone`, using the proleptic
// Gregorian calendar from 1900 on. `normalized` tells that the fields are known to be in range; code that
// changes fields directly clears it, and `normalize` brings them back into range (a year before 1900 makes
// the whole value the reset value). A plain value; nothing here throws.
class DateTimeDetails {
public:
    long long year = 1900;
    long long month = 1;
    long long day = 1;
    long long hour = 0;
    long long minute = 0;
    long long second = 0;
    long long millisecond = 0;
    long long week = 1;
    long long weekDay = 0;
    long long yearDay = 1;
    bool normalized = true;
    bool isLocal = false;
    TimeZone zone = TimeZone::unset();

    DateTimeDetails() = default;
    // GMT fields, normalized.
    DateTimeDetails(long long year, long long month, long long day, long long hour = 0, long long minute = 0,
                    long long second = 0, long long millisecond = 0);
    // The GMT fields of the instant, keeping its zone.
    explicit DateTimeDetails(const DateTime& instant);
    explicit DateTimeDetails(const std::string& text);
    virtual ~DateTimeDetails() = default;

    // Reads the date up to "T" (4, 2 and 2 digits, "-" between them optional), the time up to " ", "+", "-"
    // or "Z" (2, 2, 2 and 3 digits, ":" or "." between them optional) and an optional zone from a "+" or "-"
    // on. A "Z" there marks GMT fields; otherwise they are local. Unreadable text gives zero fields. Without
    // a zone in the text a zone not yet set becomes the process default.
    DateTimeDetails& set(const std::string& text);
    // "2024-03-05T14:07:09Z"; compact drops "-" and ":"; local values carry no "Z".
    std::string getString(bool withMilliseconds = false, bool compact = false, bool withZone = false) const;
    // The instant (milliseconds since 1899-12-31 GMT) that the fields describe.
    unsigned long long getTimeType() const;

    DateTimeDetails& normalize();
    DateTimeDetails& makeLocal(const TimeZone& zone);
    DateTimeDetails& makeGmt();
    void reset();
    bool isReset() const;

    // Orders by the instant described: -1, 0 or 1.
    int compare(const DateTimeDetails& other) const;
    DateTimeDetails& operator+=(const TimeSpan& span);
    DateTimeDetails& operator-=(const TimeSpan& span);

    static bool isLeapYear(long long year);
    // 0 for a month outside 1-12.
    static long long getDaysInMonth(long long year, long long month);
    // Leap years from 1900 up to, not including, `year`.
    static long long countLeapYears(long long year);
    // Day number of a date; 1900-01-01 is day 1.
    static long long countDays(long long year, long long month, long long day);
    // 0 Monday ... 6 Sunday.
    static long long getWeekDay(long long year, long long month, long long day);
    // 1-based day of the year.
    static long long getYearDay(long long year, long long month, long long day);
    // ISO 8601 week number (weeks start on Monday; week 1 holds the year's first Thursday).
    static long long getWeek(long long year, long long month, long long day);

private:
    void setFromTime(unsigned long long milliseconds);
    void setDate(long long dayNumber);
    void computeDerivedFields();
    bool isInRange() const;
};

} // namespace ArdenoCorelib
