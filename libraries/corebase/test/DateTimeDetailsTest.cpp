/*
 * Checks DateTimeDetails, the broken-down calendar fields, against a table of dates computed
 * independently. It also covers text parsing and writing, normalization of out-of-range fields,
 * clamping at both ends of the time range, and conversion between local and GMT fields. Instants
 * are milliseconds counted from midnight of 1899-12-31, so day number n starts at n times
 * MillisecondsPerDay. The table rows, Fields and expectFields feed most of the checks. Several
 * tests rely on construction normalizing the fields and on parsing giving the default zone when
 * the text has none.
 */
#include "DateTimeDetails.h"

#include "DateTime.h"

#include <gtest/gtest.h>

#include <string>

using ArdenoCorelib::DateTime;
using ArdenoCorelib::DateTimeDetails;
using ArdenoCorelib::TimeSpan;
using ArdenoCorelib::TimeZone;

namespace {

// Shorthand for building instants, e.g. 13 * Hour + 7 * Minute + 9250 is 13:07:09.250.
constexpr long long Day = TimeSpan::MillisecondsPerDay;
constexpr long long Hour = TimeSpan::MillisecondsPerHour;
constexpr long long Minute = TimeSpan::MillisecondsPerMinute;

// One expected answer set per date; dayNumber also serves as the day part of the test instant,
// since 1900-01-01 is day 1 and its midnight is 86400000 ms.
struct CalendarRow {
    long long year;
    long long month;
    long long day;
    long long dayNumber; // days since 1899-12-31
    long long weekDay;   // 0 Monday
    // Counts from 1 on January 1, so 1904-02-29 is day 60.
    long long yearDay;
    // ISO week, which can belong to the neighbouring year: 2005-01-01 falls in week 53 and
    // 2008-12-29 in week 1.
    long long isoWeek;
    bool leapYear;
};

// Drawn from Python's datetime module (date - date(1899, 12, 31), weekday(), tm_yday, isocalendar(),
// calendar.isleap()): fixed edge dates plus random ones over 1900-2400.
const CalendarRow CalendarTable[] = {
    {1900, 1, 1, 1, 0, 1, 1, false},           {1900, 2, 28, 59, 2, 59, 9, false},
    {1900, 3, 1, 60, 3, 60, 9, false},         {1900, 12, 31, 365, 0, 365, 1, false},
    {1904, 2, 29, 1520, 0, 60, 9, true},       {1923, 8, 14, 8626, 1, 226, 33, false},
    {1947, 5, 8, 17294, 3, 128, 19, false},    {1948, 9, 6, 17781, 0, 250, 37, true},
    {1952, 9, 19, 19255, 4, 263, 38, true},    {1964, 12, 8, 23718, 1, 343, 50, true},
    {1965, 4, 26, 23857, 0, 116, 17, false},   {1970, 1, 1, 25568, 3, 1, 1, false},
    {1980, 5, 6, 29346, 1, 127, 19, true},     {1984, 12, 29, 31044, 5, 364, 52, true},
    {1996, 7, 17, 35262, 2, 199, 29, true},    {1999, 12, 31, 36524, 4, 365, 52, false},
    {2000, 2, 29, 36584, 1, 60, 9, true},      {2000, 3, 1, 36585, 2, 61, 9, true},
    {2001, 9, 20, 37153, 3, 263, 38, false},   {2004, 12, 31, 38351, 4, 366, 53, true},
    {2005, 1, 1, 38352, 5, 1, 53, false},      {2007, 4, 29, 39200, 6, 119, 17, false},
    {2008, 12, 29, 39810, 0, 364, 1, true},    {2010, 1, 3, 40180, 6, 3, 53, false},
    {2010, 4, 26, 40293, 0, 116, 17, false},   {2016, 10, 23, 42665, 6, 297, 42, true},
    {2018, 4, 7, 43196, 5, 97, 14, false},     {2020, 12, 31, 44195, 3, 366, 53, true},
    {2024, 3, 5, 45355, 1, 65, 10, true},      {2030, 12, 28, 47844, 5, 362, 52, false},
    {2046, 7, 14, 53521, 5, 195, 28, false},   {2049, 2, 10, 54463, 2, 41, 6, false},
    {2076, 10, 8, 64565, 3, 282, 41, true},    {2100, 2, 28, 73108, 6, 59, 8, false},
    {2100, 3, 1, 73109, 0, 60, 9, false},      {2111, 9, 27, 77336, 6, 270, 39, false},
    {2135, 3, 19, 85910, 5, 78, 11, false},    {2135, 7, 30, 86043, 5, 211, 30, false},
    {2143, 2, 10, 88795, 6, 41, 6, false},     {2145, 10, 19, 89777, 1, 292, 42, false},
    {2163, 5, 9, 96188, 0, 129, 19, false},    {2172, 1, 1, 99347, 2, 1, 1, true},
    {2203, 6, 15, 110834, 2, 166, 24, false},  {2206, 8, 20, 111996, 2, 232, 34, false},
    {2215, 5, 19, 115190, 4, 139, 20, false},  {2229, 2, 12, 120208, 3, 43, 7, false},
    {2233, 8, 31, 121869, 5, 243, 35, false},  {2264, 4, 7, 133046, 3, 98, 14, true},
    {2294, 3, 10, 143975, 5, 69, 10, false},   {2306, 12, 11, 148633, 1, 345, 50, false},
    {2317, 12, 27, 152667, 3, 361, 52, false}, {2348, 5, 3, 163752, 0, 124, 19, true},
    {2371, 1, 29, 172058, 4, 29, 4, false},    {2373, 10, 28, 173061, 6, 301, 43, false},
    {2381, 3, 16, 175757, 0, 75, 12, false},   {2382, 10, 30, 176350, 5, 303, 43, false},
    {2391, 8, 20, 179566, 1, 232, 34, false},  {2395, 6, 25, 180971, 6, 176, 25, false},
    {2400, 2, 29, 182681, 1, 60, 9, true},     {2400, 12, 31, 182987, 6, 366, 52, true},
};

// Every field is long long so the tests can pass negative or overflowing values straight to the
// constructor.
struct Fields {
    long long year, month, day, hour, minute, second, millisecond;
};

// Compares only the seven date and time fields; weekday, zone and flags are checked separately
// where a test needs them.
void expectFields(const DateTimeDetails& actual, const Fields& expected) {
    EXPECT_EQ(actual.year, expected.year);
    EXPECT_EQ(actual.month, expected.month);
    EXPECT_EQ(actual.day, expected.day);
    EXPECT_EQ(actual.hour, expected.hour);
    EXPECT_EQ(actual.minute, expected.minute);
    EXPECT_EQ(actual.second, expected.second);
    EXPECT_EQ(actual.millisecond, expected.millisecond);
}

// Zero offset and no daylight rules, so GMT fields and local fields coincide.
const TimeZone Gmt = TimeZone(0, 0, {}, {});

TEST(DateTimeDetailsTest, CalendarAgreesWithAnIndependentCalendar) {
    for (const CalendarRow& row : CalendarTable) {
        SCOPED_TRACE(std::to_string(row.year) + "-" + std::to_string(row.month) + "-" +
                     std::to_string(row.day));
        EXPECT_EQ(DateTimeDetails::countDays(row.year, row.month, row.day), row.dayNumber);
        EXPECT_EQ(DateTimeDetails::getWeekDay(row.year, row.month, row.day), row.weekDay);
        EXPECT_EQ(DateTimeDetails::getYearDay(row.year, row.month, row.day), row.yearDay);
        EXPECT_EQ(DateTimeDetails::getWeek(row.year, row.month, row.day), row.isoWeek);
        EXPECT_EQ(DateTimeDetails::isLeapYear(row.year), row.leapYear);
        // The February length comes from the row's leap flag, tying getDaysInMonth to isLeapYear.
        EXPECT_EQ(DateTimeDetails::getDaysInMonth(row.year, 2), row.leapYear ? 29 : 28);

        // From the instant to the fields and back, and through the text form.
        const unsigned long long instant = row.dayNumber * Day + 13 * Hour + 7 * Minute + 9250;
        // Splitting the instant must give back the row's date at 13:07:09.250; for 1900-01-01 the
        // instant is 86400000 + 47229250.
        const DateTimeDetails gmt(DateTime(instant, Gmt));
        expectFields(gmt, {row.year, row.month, row.day, 13, 7, 9, 250});
        EXPECT_EQ(gmt.weekDay, row.weekDay);
        EXPECT_EQ(gmt.yearDay, row.yearDay);
        EXPECT_EQ(gmt.week, row.isoWeek);
        // getTimeType recombines the fields into exactly the instant they came from.
        EXPECT_EQ(gmt.getTimeType(), instant);
        // With milliseconds and the Z suffix, the parsed text is GMT (isLocal false) and must lead
        // back to the same instant.
        const std::string text = gmt.getString(true);
        const DateTimeDetails parsed(text);
        EXPECT_FALSE(parsed.isLocal) << text;
        EXPECT_EQ(parsed.getTimeType(), instant) << text;
        // The compact form without separators must round-trip as well.
        EXPECT_EQ(DateTimeDetails(gmt.getString(true, true)).getTimeType(), instant);
    }
}

// countLeapYears counts leap years after 1900 up to the given year: 1905 gives 1 for 1904, and
// 2001 gives 25, counting 2000 but not 1900.
TEST(DateTimeDetailsTest, LeapYearRules) {
    EXPECT_TRUE(DateTimeDetails::isLeapYear(2000));
    EXPECT_FALSE(DateTimeDetails::isLeapYear(1900));
    EXPECT_FALSE(DateTimeDetails::isLeapYear(2100));
    EXPECT_TRUE(DateTimeDetails::isLeapYear(2024));
    EXPECT_EQ(DateTimeDetails::countLeapYears(1900), 0);
    EXPECT_EQ(DateTimeDetails::countLeapYears(1905), 1);
    EXPECT_EQ(DateTimeDetails::countLeapYears(2001), 25);
    EXPECT_EQ(DateTimeDetails::getDaysInMonth(2023, 4), 30);
    // A month outside 1 to 12 yields 0 days rather than failing.
    EXPECT_EQ(DateTimeDetails::getDaysInMonth(2023, 13), 0);
}

TEST(DateTimeDetailsTest, ParsesSeparatedAndCompactText) {
    struct Case {
        const char* text;
        Fields fields;
        bool isLocal;
    };
    // Text ending in Z, even with a space before it, is GMT; everything else, including empty or
    // unreadable text, is local. Missing time parts default to zero and one-digit fields are
    // accepted.
    const Case cases[] = {
        {"2024-03-05T14:07:09Z", {2024, 3, 5, 14, 7, 9, 0}, false},
        {"20240305T140709", {2024, 3, 5, 14, 7, 9, 0}, true},
        {"2024-03-05T14:07:09.5", {2024, 3, 5, 14, 7, 9, 5}, true}, // digits, not a fraction
        {"2024-03-05T14:07:09.250Z", {2024, 3, 5, 14, 7, 9, 250}, false},
        {"20240305T140709.250", {2024, 3, 5, 14, 7, 9, 250}, true},
        {"2024-3-5T4:7", {2024, 3, 5, 4, 7, 0, 0}, true},
        {"2024-03-05", {2024, 3, 5, 0, 0, 0, 0}, true},
        {"2024-03-05T14:07:09 Z", {2024, 3, 5, 14, 7, 9, 0}, false},
        {"", {0, 0, 0, 0, 0, 0, 0}, true},
        {"garbage", {0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        const DateTimeDetails parsed{std::string(row.text)};
        expectFields(parsed, row.fields);
        EXPECT_EQ(parsed.isLocal, row.isLocal);
        // The zone is marked set even when the text was empty or garbage.
        EXPECT_TRUE(parsed.zone.isSet) << "a text without a zone takes the default zone";
    }
    // Unreadable text leaves the fields unnormalized, while a date-only text gets its weekday
    // computed: 1, a Tuesday with 0 as Monday.
    EXPECT_FALSE(DateTimeDetails(std::string("garbage")).normalized);
    EXPECT_EQ(DateTimeDetails(std::string("2024-03-05")).weekDay, 1);
}

TEST(DateTimeDetailsTest, ZonePieceGivesTheZoneOfLocalFields) {
    // An offset suffix keeps the fields as local time and stores the offset, so 14:07:09 at +05:30
    // is the instant of 08:37:09 GMT.
    const DateTimeDetails parsed(std::string("2024-03-05T14:07:09+05:30"));
    expectFields(parsed, {2024, 3, 5, 14, 7, 9, 0});
    EXPECT_TRUE(parsed.isLocal);
    EXPECT_EQ(parsed.zone.offset, 5 * Hour + 30 * Minute);
    EXPECT_EQ(parsed.getTimeType(), DateTimeDetails(2024, 3, 5, 8, 37, 9).getTimeType());
    // The compact offset -0100 is read as minus one hour.
    EXPECT_EQ(DateTimeDetails(std::string("20240305T140709-0100")).zone.offset, -Hour);

    // A zone already given is kept when the text has none.
    DateTimeDetails withZone;
    withZone.zone = TimeZone(2 * Hour, 0, {}, {});
    withZone.set("2024-03-05T14:07:09");
    EXPECT_EQ(withZone.zone.offset, 2 * Hour);
    // Local 14:07:09 in a +2 hour zone is 12:07:09 GMT.
    EXPECT_EQ(withZone.getTimeType(), DateTimeDetails(2024, 3, 5, 12, 7, 9).getTimeType());
}

TEST(DateTimeDetailsTest, ParsingNeverReadsPastTheEnd) {
    // Every prefix of a long text, each held in a buffer of exactly its size for the address sanitizer.
    const std::string full = "2024-03-05T14:07:09.250+01:00 (+01:00 3M5W6D2H-10M5W6D3H)";
    // Every length from 0 to the full size is tried, the empty string included, so each cut point
    // inside the date, fraction, offset and rule text is parsed.
    for (size_t length = 0; length <= full.size(); ++length) {
        const std::string prefix = full.substr(0, length);
        std::string exact;
        exact.reserve(length);
        exact.assign(prefix);
        const DateTimeDetails parsed(exact);
        // Whatever was read, writing back must still give a full value; 20 characters is one more
        // than a date and time with neither milliseconds nor zone.
        EXPECT_GE(parsed.getString(true, false, true).size(), 20u);
    }
}

TEST(DateTimeDetailsTest, WritesTheTextForms) {
    DateTimeDetails value(2024, 3, 5, 14, 7, 9, 250);
    // The first flag adds milliseconds, the second selects the compact form, the third writes a
    // numeric offset in place of Z; a local value written without the third flag gets no suffix.
    EXPECT_EQ(value.getString(), "2024-03-05T14:07:09Z");
    EXPECT_EQ(value.getString(true), "2024-03-05T14:07:09.250Z");
    EXPECT_EQ(value.getString(false, true), "20240305T140709Z");
    // makeLocal with +01:00 moves the fields to 15:07:09 while the instant stays the same.
    value.makeLocal(TimeZone(Hour, 0, {}, {}));
    EXPECT_EQ(value.getString(true, true), "20240305T150709.250");
    EXPECT_EQ(value.getString(false, false, true), "2024-03-05T15:07:09+01:00");
    EXPECT_EQ(value.getString(false, true, true), "20240305T150709+0100");
    EXPECT_EQ(DateTimeDetails(1900, 1, 1).getString(), "1900-01-01T00:00:00Z");
    // Midnight of day 1 is 86400000 ms, matching the first calendar row.
    EXPECT_EQ(DateTimeDetails(1900, 1, 1).getTimeType(), 86400000u);
}

TEST(DateTimeDetailsTest, NormalizationBorrowsAndCarries) {
    struct Case {
        Fields input;
        Fields expected;
    };
    const Case cases[] = {
        {{2024, 3, 1, 0, 0, 0, -1}, {2024, 2, 29, 23, 59, 59, 999}},
        {{2023, 3, 1, 0, 0, 0, -1}, {2023, 2, 28, 23, 59, 59, 999}},
        {{2023, 13, 1, 0, 0, 0, 0}, {2024, 1, 1, 0, 0, 0, 0}},
        {{2023, 0, 15, 0, 0, 0, 0}, {2022, 12, 15, 0, 0, 0, 0}},
        {{2023, -11, 15, 0, 0, 0, 0}, {2022, 1, 15, 0, 0, 0, 0}},
        {{2023, 1, 32, 0, 0, 0, 0}, {2023, 2, 1, 0, 0, 0, 0}},
        {{2023, 2, 30, 0, 0, 0, 0}, {2023, 3, 2, 0, 0, 0, 0}},
        {{2023, 3, 0, 0, 0, 0, 0}, {2023, 2, 28, 0, 0, 0, 0}},
        {{2023, 12, 31, 24, 0, 0, 0}, {2024, 1, 1, 0, 0, 0, 0}},
        {{2023, 1, 1, 0, 0, 0, 86400000LL * 366}, {2024, 1, 2, 0, 0, 0, 0}},
        {{2023, 1, 1, -26, 61, 61, 1001}, {2022, 12, 30, 23, 2, 2, 1}},
        {{1899, 12, 31, 0, 0, 0, 0}, {1900, 1, 1, 0, 0, 0, 0}}, // before 1900: the reset value
        {{1900, 1, 1, 0, 0, 0, -1}, {1900, 1, 1, 0, 0, 0, 0}},
    };
    // Each field carries into the next larger one. E.g. 2023-01-01 -26:61:61.1001 gives 1 ms plus
    // 1 s, then 62 s is 2 s plus 1 min, then 62 min is 2 min plus 1 h. The remaining -25 h is two
    // days back plus 23 h, so the day becomes -1 of January, which is 2022-12-30.
    for (const Case& row : cases) {
        const Fields& in = row.input;
        SCOPED_TRACE(std::to_string(in.year) + "-" + std::to_string(in.month) + "-" + std::to_string(in.day));
        const DateTimeDetails value(in.year, in.month, in.day, in.hour, in.minute, in.second, in.millisecond);
        expectFields(value, row.expected);
        EXPECT_TRUE(value.normalized);
    }
    // Any date before the start normalizes to the reset value 1900-01-01 00:00, which isReset
    // reports; the next day is not a reset value.
    EXPECT_TRUE(DateTimeDetails(1899, 6, 1).isReset());
    EXPECT_FALSE(DateTimeDetails(1900, 1, 2).isReset());
}

TEST(DateTimeDetailsTest, FieldsPastEitherEndStopThere) {
    // The largest instant splits into fields and recombines unchanged.
    const DateTimeDetails last(DateTime(DateTime::getMaxTime(), Gmt));
    EXPECT_EQ(last.getTimeType(), DateTime::getMaxTime());
    const long long huge = 9223372036854775807LL;
    // Fields past the last representable date, even every field at the largest long long, clamp to
    // getMaxTime instead of overflowing.
    const Fields beyond[] = {{last.year + 1, 1, 1, 0, 0, 0, 0},
                             {huge, huge, huge, huge, huge, huge, huge},
                             {last.year, last.month, last.day + 1, 0, 0, 0, 0}};
    for (const Fields& in : beyond) {
        const DateTimeDetails value(in.year, in.month, in.day, in.hour, in.minute, in.second, in.millisecond);
        EXPECT_EQ(value.getTimeType(), DateTime::getMaxTime()) << in.year;
    }
    // The smallest values clamp the other way, to the reset value.
    EXPECT_TRUE(DateTimeDetails(-huge - 1, -huge - 1, huge, 0, 0, 0, 0).isReset());
    DateTimeDetails value(2024, 3, 5);
    // Adding a span of an enormous number of years also saturates at the largest instant.
    value += TimeSpan(std::string("P99999999999999999999Y"));
    EXPECT_EQ(value.getTimeType(), DateTime::getMaxTime());
}

TEST(DateTimeDetailsTest, UnnormalizedFieldsAreNormalizedForTheInstant) {
    DateTimeDetails value(2024, 1, 31);
    value.day += 1;
    value.normalized = false;
    // With normalized cleared, getTimeType still treats January 32 as February 1, without writing
    // normalized fields back.
    EXPECT_EQ(value.getTimeType(), DateTimeDetails(2024, 2, 1).getTimeType());
    EXPECT_EQ(value.day, 32) << "the fields themselves are left alone";
}

TEST(DateTimeDetailsTest, LocalAndGmtConversions) {
    const TimeZone india(5 * Hour + 30 * Minute, 0, {}, {});
    DateTimeDetails value(2024, 3, 5, 20, 0, 0);
    // +05:30 moves 20:00 on the 5th to 01:30 on the 6th; compare looks at the instant, so the
    // value still equals its GMT original.
    value.makeLocal(india);
    expectFields(value, {2024, 3, 6, 1, 30, 0, 0});
    EXPECT_TRUE(value.isLocal);
    EXPECT_EQ(value.compare(DateTimeDetails(2024, 3, 5, 20, 0, 0)), 0);
    value.makeGmt();
    expectFields(value, {2024, 3, 5, 20, 0, 0, 0});
    EXPECT_FALSE(value.isLocal);
    // Back in GMT, a value one second later compares as -1.
    EXPECT_EQ(value.compare(DateTimeDetails(2024, 3, 5, 20, 0, 1)), -1);
}

TEST(DateTimeDetailsTest, AddingSpansCarriesDaysIntoTheNextMonth) {
    DateTimeDetails value(2024, 1, 31, 12);
    // One month from January 31 gives February 31, which carries to March 2 because February 2024
    // has 29 days.
    value += TimeSpan(0, 1, 0, 0, 0, 0, 0);
    expectFields(value, {2024, 3, 2, 12, 0, 0, 0});
    // From 2024-03-02 12:00, one year back gives 2023-03-02; then one day and 13 hours back give
    // 2023-02-28 23:00.
    value -= TimeSpan(1, 0, 1, 13, 0, 0, 0);
    expectFields(value, {2023, 2, 28, 23, 0, 0, 0});
}

} // namespace
