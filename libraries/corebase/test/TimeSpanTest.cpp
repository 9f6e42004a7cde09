/*
 * Checks TimeSpan, which keeps years, months and milliseconds apart. It covers ISO 8601 duration
 * text in both directions, lenient parsing, whole-unit counts, arithmetic and comparison. The
 * helpers build spans with years and months and compare all three fields.
 */
#include "TimeSpan.h"

#include <gtest/gtest.h>

#include <string>

using ArdenoCorelib::TimeSpan;

namespace {

// Millisecond lengths of each unit, taken from TimeSpan itself.
constexpr long long Second = TimeSpan::MillisecondsPerSecond;
constexpr long long Minute = TimeSpan::MillisecondsPerMinute;
constexpr long long Hour = TimeSpan::MillisecondsPerHour;
constexpr long long Day = TimeSpan::MillisecondsPerDay;

// Years and months are public fields, set after a span is built from milliseconds alone.
TimeSpan span(long long years, long long months, long long milliseconds) {
    TimeSpan result(milliseconds);
    result.years = years;
    result.months = months;
    return result;
}

// Each field is checked separately, so a failure names the field that differs.
void expectSpan(const TimeSpan& actual, const TimeSpan& expected) {
    EXPECT_EQ(actual.years, expected.years);
    EXPECT_EQ(actual.months, expected.months);
    EXPECT_EQ(actual.milliseconds, expected.milliseconds);
}

TEST(TimeSpanTest, WritesIsoTextAndReadsItBack) {
    struct Case {
        TimeSpan value;
        const char* text;
    };
    // The last five constructor arguments are days, hours, minutes, seconds and milliseconds. A
    // negative span signs every part: -(Day + 2 Hour) writes "P-1DT-2H" and -500 writes
    // "PT-0.500S". A zero span writes just "P".
    const Case cases[] = {
        {TimeSpan(0, 0, 1, 2, 0, 1, 500), "P1DT2H1.500S"},
        {TimeSpan(), "P"},
        {span(1, 2, 3 * Day), "P1Y2M3D"},
        {TimeSpan(90 * Minute), "PT1H30M"},
        {TimeSpan(5 * Second), "PT5S"},
        {TimeSpan(7), "PT0.007S"},
        {TimeSpan(-1500), "PT-1.500S"},
        {TimeSpan(-500), "PT-0.500S"},
        {TimeSpan(-(Day + 2 * Hour)), "P-1DT-2H"},
        {span(-1, 0, 0), "P-1Y"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(row.value.getString(), row.text);
        expectSpan(TimeSpan(std::string(row.text)), row.value);
    }
}

TEST(TimeSpanTest, ReadsUnitsLeniently) {
    struct Case {
        const char* text;
        TimeSpan expected;
    };
    // Parsing goes by the unit letter and its place before or after "T". D after T and H before T
    // are ignored, repeated D adds up and repeated Y overwrites. An unknown letter such as W adds
    // nothing.
    const Case cases[] = {
        {"PT90M", TimeSpan(90 * Minute)},
        {"duration: P2D", TimeSpan(2 * Day)},        // everything before "P" is skipped
        {"2D", TimeSpan()},                          // no "P": zero span
        {"PT5h3m", TimeSpan(5 * Hour + 3 * Minute)}, // unit letters in either case
        {"P5H", TimeSpan()},                         // hours before "T" are ignored
        {"PT3D", TimeSpan()},                        // days after "T" are ignored
        {"P1D1D", TimeSpan(2 * Day)},                // days add up
        {"P1Y3Y", span(3, 0, 0)},                    // years are set
        {"PT1.5S", TimeSpan(1500)},
        {"PT-1.5S", TimeSpan(-1500)},
        {"PT1.2345S", TimeSpan(1234)}, // milliseconds are the first three digits
        {"PT2S.", TimeSpan(2 * Second)},
        {"P1W", TimeSpan()},
        {"P", TimeSpan()},
        {"PT", TimeSpan()},
        {"P-", TimeSpan()},
        {"", TimeSpan()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        expectSpan(TimeSpan(std::string(row.text)), row.expected);
    }
}

TEST(TimeSpanTest, HugeNumbersInTextDoNotOverflow) {
    // Runs under the undefined-behaviour sanitizer: the sums wrap instead of overflowing.
    const TimeSpan parsed(
        std::string("P99999999999999999999Y99999999999999999999DT99999999999999999999H9.999999S"));
    // The year count is expected to settle at the largest long long value.
    EXPECT_EQ(parsed.years, 9223372036854775807LL);
}

TEST(TimeSpanTest, FieldConstructorAndCounts) {
    const TimeSpan value(0, 0, 2, 3, 4, 5, 6);
    // Each count truncates: 2 days 3 hours is 51 whole hours, and the extra 4 minutes leave
    // countDays at 2.
    EXPECT_EQ(value.countMilliseconds(), 2 * Day + 3 * Hour + 4 * Minute + 5 * Second + 6);
    EXPECT_EQ(value.countSeconds(), 2 * 86400 + 3 * 3600 + 4 * 60 + 5);
    EXPECT_EQ(value.countMinutes(), 2 * 1440 + 3 * 60 + 4);
    EXPECT_EQ(value.countHours(), 51);
    EXPECT_EQ(value.countDays(), 2);
}

TEST(TimeSpanTest, Arithmetic) {
    TimeSpan value = span(1, 2, Hour);
    // Months add without carrying into years: 2 + 11 gives 13 months, not 2 years 1 month.
    value += span(0, 11, Minute);
    expectSpan(value, span(1, 13, Hour + Minute));
    value -= span(1, 13, Hour);
    expectSpan(value, TimeSpan(Minute));
    value *= 3; // a plain int factor must pick the integer form
    expectSpan(value, TimeSpan(3 * Minute));
    // 1 year 1 month is 13 months; halved, that is 6.5, of which 6 whole months are kept, while
    // 1001 ms becomes 501.
    expectSpan(span(1, 1, 1001) *= 0.5, span(0, 6, 501)); // 13 months halved keep the whole months
    // invert negates each of the three fields.
    expectSpan(span(1, -2, 5).invert(), span(-1, 2, -5));
}

TEST(TimeSpanTest, ComparisonByMonthsThenMilliseconds) {
    // 1 year equals 12 months, and months are compared before milliseconds, so 1 month outranks 40
    // days.
    EXPECT_EQ(span(1, 0, 0).compare(span(0, 12, 0)), 0);
    EXPECT_EQ(span(0, 1, 0).compare(TimeSpan(40 * Day)), 1);
    EXPECT_EQ(TimeSpan(1).compare(TimeSpan(2)), -1);
    EXPECT_TRUE(TimeSpan().isZero());
    // One month minus a day still counts as non-zero.
    EXPECT_FALSE(span(0, 1, -Day).isZero());
    EXPECT_TRUE(TimeSpan(-1).isNegative());
    // The months decide the sign, so 1 month minus 40 days is not negative.
    EXPECT_FALSE(span(0, 1, -40 * Day).isNegative());
}

} // namespace
