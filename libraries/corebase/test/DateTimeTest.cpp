/*
 * Checks DateTime, an instant in milliseconds from 1899-12-31 paired with a zone, against
 * DateTimeDetails. It covers text forms, daylight-saving local fields, span arithmetic, alignment
 * to calendar boundaries, the platform clock and comparison. The gmt helper turns GMT fields into
 * expected instants, and european supplies a zone with daylight rules for the local tests. Results
 * that would fall before the smallest instant are held at getMinTime rather than wrapping.
 */
#include "DateTime.h"

#include "DateTimeDetails.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

using ArdenoCorelib::DateTime;
using ArdenoCorelib::DateTimeDetails;
using ArdenoCorelib::TimeSpan;
using ArdenoCorelib::TimeZone;

namespace {

constexpr long long Hour = TimeSpan::MillisecondsPerHour;
constexpr long long Minute = TimeSpan::MillisecondsPerMinute;
constexpr long long Day = TimeSpan::MillisecondsPerDay;

const TimeZone Gmt = TimeZone(0, 0, {}, {});
const TimeZone India = TimeZone(5 * Hour + 30 * Minute, 0, {}, {});
const TimeZone Eastern = TimeZone(-5 * Hour, 0, {}, {});

// Builds the zone from its text form relative to instant 0; per the tests, it shows +02:00 in July
// 2024 and +01:00 in December 2024.
TimeZone european() {
    TimeZone zone = TimeZone::unset();
    return zone.set("+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", DateTime(0, Gmt));
}

// Normalizes the fields as GMT and returns their instant, so expected values can be written as
// dates.
unsigned long long gmt(long long year, long long month, long long day, long long hour = 0,
                       long long minute = 0, long long second = 0, long long millisecond = 0) {
    return DateTimeDetails(year, month, day, hour, minute, second, millisecond).getTimeType();
}

TEST(DateTimeTest, TheFirstDayOfTheCalendar) {
    EXPECT_EQ(DateTime(DateTimeDetails(std::string("1900-01-01T00:00:00Z"))).time, 86400000u);
    EXPECT_EQ(DateTime(86400000, Gmt).getGmtString(), "1900-01-01T00:00:00Z");
    EXPECT_EQ(DateTimeDetails::getWeekDay(1900, 1, 1), 0);
    // getMinTime is instant 0, midnight of the day before the calendar's day 1.
    EXPECT_EQ(DateTime(DateTime::getMinTime(), Gmt).getGmtString(true), "1899-12-31T00:00:00.000Z");
    EXPECT_EQ(DateTime(DateTime(0, Gmt).getGmt()).time, 0u) << "the smallest instant survives its fields";
}

TEST(DateTimeTest, IsDate) {
    struct Case {
        const char* text;
        bool isDate;
    };
    // isDate wants a four-digit year from 1000 upward with two-digit month and day that form a
    // real date; compact text, one-digit fields and trailing text are rejected.
    const Case cases[] = {
        {"2024-03-05", true},   {"2000-02-29", true},  {"1900-02-29", false},    {"2100-02-29", false},
        {"2023-04-31", false},  {"2023-13-01", false}, {"2023-00-10", false},    {"0999-01-01", false},
        {"1000-01-01", true},   {"2024--03-05", true}, {"20240305", false},      {"2024-3-05", false},
        {"2024-03-05T", false}, {"", false},           {"2024-03-05-01", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(DateTime::isDate(row.text), row.isDate);
    }
}

TEST(DateTimeTest, LocalFormFollowsDaylightSaving) {
    const DateTime summer(gmt(2024, 7, 1, 12), european());
    EXPECT_EQ(summer.getLocalString(), "2024-07-01T14:00:00");
    EXPECT_EQ(summer.getLocalString(false, false, true), "2024-07-01T14:00:00+02:00");
    EXPECT_EQ(summer.getGmtString(true, true), "20240701T120000.000Z");
    const DateTime winter(gmt(2024, 12, 1, 12), european());
    EXPECT_EQ(winter.getLocalString(false, false, true), "2024-12-01T13:00:00+01:00");
}

TEST(DateTimeTest, LocalFieldsLeadBackToTheInstant) {
    const TimeZone zone = european();
    const unsigned long long repeatedHourEnd = zone.getDstEnd(2024).time;
    // Steps through 2024 one hour at a time and requires the local fields to convert back to
    // exactly the same instant.
    for (unsigned long long instant = gmt(2024, 1, 1); instant < gmt(2025, 1, 1); instant += Hour) {
        // The hour before the change back is shown twice in local time; its fields stand for the later one.
        if (instant >= repeatedHourEnd - Hour && instant < repeatedHourEnd)
            continue;
        const DateTime value(instant, zone);
        ASSERT_EQ(DateTime(value.getLocal()).time, instant) << value.getGmtString();
    }
}

TEST(DateTimeTest, ConstructionFromDetailsTakesTheirZoneWhenSet) {
    DateTimeDetails details(2024, 3, 5, 12);
    // Details whose zone was never set give a DateTime with the default zone; once a zone is set,
    // it is carried over.
    EXPECT_EQ(DateTime(details).zone, TimeZone());
    details.zone = India;
    EXPECT_EQ(DateTime(details).zone, India);

    DateTime value(0, India);
    value.setTimeZone(TimeZone::unset());
    EXPECT_EQ(value.zone, India) << "an unset zone is not taken";
    // reset zeroes the instant and leaves the zone unset.
    value.reset();
    EXPECT_EQ(value.time, 0u);
    EXPECT_FALSE(value.zone.isSet);
}

TEST(DateTimeTest, AddingSpans) {
    DateTime value(gmt(2024, 1, 31, 12), Gmt);
    value += TimeSpan(0, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(value.time, gmt(2024, 3, 2, 12)) << "February 31st carries into March";
    value -= TimeSpan(1, 0, 1, 0, 0, 0, 0);
    EXPECT_EQ(value.time, gmt(2023, 3, 1, 12));

    // Months move the local calendar; days are exact lengths of time.
    DateTime local(gmt(2024, 3, 15, 11), european());
    local += TimeSpan(0, 1, 0, 0, 0, 0, 0);
    // 11:00 GMT on 2024-03-15 is 12:00 local; one month later is again 12:00 local on April 15,
    // even though the offset changed in between.
    EXPECT_EQ(local.getLocalString(), "2024-04-15T12:00:00");
    local -= TimeSpan(0, 0, 30, 0, 0, 0, 0);
    // Thirty exact days back from 12:00 local on April 15 (10:00 GMT) is 10:00 GMT on March 16,
    // which is 11:00 local at the winter offset.
    EXPECT_EQ(local.getLocalString(), "2024-03-16T11:00:00");

    DateTime early(Day, Gmt);
    early -= TimeSpan(2 * Day);
    EXPECT_EQ(early.time, DateTime::getMinTime()) << "held at the smallest instant";
}

TEST(DateTimeTest, Alignment) {
    const unsigned long long instant = gmt(2024, 3, 5, 14, 7, 9, 250);
    struct Case {
        const char* name;
        DateTime aligned;
        unsigned long long expected;
    };
    // alignTZ aligns in the given zone, so an India day starts at 18:30 GMT the previous day and
    // an Eastern day at 05:00 GMT. Multi-year steps align to multiples of the step, e.g. 1000
    // years gives 2000, and a zero step leaves the instant unchanged.
    const Case cases[] = {
        {"hour", DateTime(instant, Gmt).alignGmt(TimeSpan(Hour)), gmt(2024, 3, 5, 14)},
        {"zero step", DateTime(instant, Gmt).alignGmt(TimeSpan()), instant},
        {"local day", DateTime(instant, Gmt).alignTZ(TimeSpan(Day), India), gmt(2024, 3, 4, 18, 30)},
        {"month", DateTime(instant, Gmt).alignGmtMonths(1), gmt(2024, 3, 1)},
        {"quarter", DateTime(instant, Gmt).alignGmtMonths(3), gmt(2024, 1, 1)},
        {"year", DateTime(instant, Gmt).alignGmtYears(1), gmt(2024, 1, 1)},
        {"decade", DateTime(instant, Gmt).alignGmtYears(10), gmt(2020, 1, 1)},
        {"millennium", DateTime(instant, Gmt).alignGmtYears(1000), gmt(2000, 1, 1)},
        {"local month", DateTime(gmt(2024, 2, 29, 20), India).alignLocalMonths(1), gmt(2024, 2, 29, 18, 30)},
        {"local year", DateTime(gmt(2023, 12, 31, 20), India).alignLocalYears(1), gmt(2023, 12, 31, 18, 30)},
        {"local day west", DateTime(gmt(2024, 3, 5, 3), Gmt).alignTZ(TimeSpan(Day), Eastern),
         gmt(2024, 3, 4, 5)},
        // Boundaries before the first instant stop there instead of wrapping or moving forward.
        {"local day at the start", DateTime(Hour, Gmt).alignTZ(TimeSpan(Day), Eastern),
         DateTime::getMinTime()},
        {"year at the start", DateTime(Hour, Gmt).alignGmtYears(1), DateTime::getMinTime()},
        {"month at the start", DateTime(Hour, Eastern).alignLocalMonths(1), DateTime::getMinTime()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.aligned.time, row.expected);
    }
}

TEST(DateTimeTest, CurrentTimeMatchesThePlatformClock) {
    // 1970-01-01 is day 25568 of this calendar.
    const auto toCalendar = [](std::time_t seconds) { return (seconds + 25568ULL * 86400) * 1000; };
    const unsigned long long before = toCalendar(std::time(nullptr));
    const unsigned long long now = DateTime::getCurrentTime().time;
    // One second of slack covers the whole-second resolution of std::time and the clock ticking
    // between the readings.
    const unsigned long long after = toCalendar(std::time(nullptr)) + 1000;
    EXPECT_GE(now, before);
    EXPECT_LT(now, after);
}

TEST(DateTimeTest, Comparison) {
    EXPECT_EQ(DateTime(1).compare(DateTime(2)), -1);
    EXPECT_EQ(DateTime(2, India).compare(DateTime(2, Gmt)), 0) << "only the instant counts";
    EXPECT_EQ(DateTime(3).compare(DateTime(2)), 1);
    EXPECT_TRUE(DateTime(1) < DateTime(2));
    // The raw number converts and is compared against the instant, ignoring the zone.
    EXPECT_TRUE(2ULL == DateTime(2, India)) << "a time value converts on either side";
}

} // namespace
