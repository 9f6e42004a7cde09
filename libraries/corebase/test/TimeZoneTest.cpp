/*
 * Checks how TimeZone reads and writes its text forms, when it drops a daylight-saving rule, the
 * 2024 change instants it derives, and whether it counts an instant as daylight saving. Every zone
 * comes from parse, which starts from an unset zone and passes a context instant whose zone lends
 * its rule to bare numbers. The full form is the base offset, then in parentheses the
 * daylight-saving offset and the start and end rules as month, week, weekday and hour. As the
 * cases show, weekday 0 is Monday and 6 is Sunday, week 5 is the last such weekday, and rule hours
 * are local standard time.
 */
#include "TimeZone.h"

#include "DateTimeDetails.h"

#include <gtest/gtest.h>

#include <string>

using ArdenoCorelib::DateTime;
using ArdenoCorelib::DateTimeDetails;
using ArdenoCorelib::DSTTimeDef;
using ArdenoCorelib::TimeSpan;
using ArdenoCorelib::TimeZone;

namespace {

// Offsets are compared in milliseconds, the unit TimeZone stores.
constexpr long long Hour = TimeSpan::MillisecondsPerHour;
constexpr long long Minute = TimeSpan::MillisecondsPerMinute;

// The default context: no rule, so a bare number parsed against it gets no daylight saving.
const TimeZone NoRule = TimeZone(0, 0, {}, {});
const std::string EuropeanText = "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)";

// Starting from unset means isSet comes only from set; the context is the instant 0 in
// contextZone.
TimeZone parse(const std::string& text, const TimeZone& contextZone = NoRule) {
    TimeZone zone = TimeZone::unset();
    return zone.set(text, DateTime(0, contextZone));
}

// Instants below come from Python's datetime: milliseconds since 1899-12-31 00:00 GMT.
constexpr unsigned long long EuropeanStart2024 = 3920922000000ULL; // 2024-03-31T01:00Z
// 210 days and one hour after the start: 2H standard at +01:00 gives 01:00Z, and 3H standard gives
// 02:00Z.
constexpr unsigned long long EuropeanEnd2024 = 3939069600000ULL;   // 2024-10-27T02:00Z

// A sign and four digits, with or without a colon, make an offset and any text after them is
// ignored. Otherwise a number up to 1000000 counts as minutes and a larger one as milliseconds.
// Text that fits neither still gives a set zone with offset 0.
TEST(TimeZoneTest, ReadsOffsetsAndNumbers) {
    struct Case {
        const char* text;
        long long offset;
    };
    const Case cases[] = {
        {"+0530", 5 * Hour + 30 * Minute},
        {"+05:30", 5 * Hour + 30 * Minute},
        {"-05:30", -(5 * Hour + 30 * Minute)},
        {"-0100", -Hour},
        {"+05:30 and more", 5 * Hour + 30 * Minute},
        {"+00:00", 0},
        {"-60", -Hour}, // minutes
        {"90", 90 * Minute},
        {"1000000", 1000000 * Minute}, // still minutes
        {"-1000000", -10 * Hour},      // a sign and four characters make an offset first
        {"1000001", 1000001},          // milliseconds from here on
        {"3600000", Hour},
        {"+053", 0}, // too short for an offset, no number either
        {"", 0},
        {"abc", 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        const TimeZone zone = parse(row.text);
        EXPECT_EQ(zone.offset, row.offset);
        EXPECT_TRUE(zone.isSet);
        EXPECT_EQ(zone.dstOffset, 0);
    }
    EXPECT_EQ(parse("+0530"), parse("+05:30"));
}

// The 120 minutes are split: the context's one-hour daylight-saving offset is kept, leaving one
// hour as the base offset.
TEST(TimeZoneTest, NumberKeepsTheRuleOfTheContextZone) {
    const TimeZone european = parse(EuropeanText);
    const TimeZone zone = parse("120", european);
    EXPECT_EQ(zone.offset, Hour) << "the number is the whole offset, daylight saving included";
    EXPECT_EQ(zone.dstOffset, Hour);
    EXPECT_EQ(zone.dstStart, european.dstStart);
    EXPECT_EQ(zone.dstEnd, european.dstEnd);
}

// Both forms survive a round trip through getString, the second with a negative daylight-saving
// offset and a start month later than its end month.
TEST(TimeZoneTest, ReadsAndWritesTheFullForm) {
    const TimeZone zone = parse(EuropeanText);
    EXPECT_EQ(zone.offset, Hour);
    EXPECT_EQ(zone.dstOffset, Hour);
    EXPECT_EQ(zone.dstStart, DSTTimeDef(3, 5, 6, 2));
    EXPECT_EQ(zone.dstEnd, DSTTimeDef(10, 5, 6, 3));
    EXPECT_TRUE(zone.isValid());
    EXPECT_EQ(zone.getString(), EuropeanText);
    EXPECT_EQ(parse("-03:00 (-01:00 10M1W6D0H-2M3W6D0H)").getString(), "-03:00 (-01:00 10M1W6D0H-2M3W6D0H)");
}

// A rejected rule leaves the base offset in place, clears the daylight-saving offset, and
// getString then writes no parentheses. Months three to ten apart pass here, while one or eleven
// apart fail.
TEST(TimeZoneTest, InvalidRulesAreDropped) {
    const char* const texts[] = {
        "+01:00 (+01:00 3M5W6D2H-4M5W6D3H)",    // months only one apart
        "+01:00 (+01:00 1M5W6D2H-12M5W6D3H)",   // eleven apart
        "+01:00 (+01:00 13M5W6D2H-10M5W6D3H)",  // month out of range
        "+01:00 (+01:00 3M6W6D2H-10M5W6D3H)",   // week out of range
        "+01:00 (+01:00 3M5W7D2H-10M5W6D3H)",   // weekday out of range
        "+01:00 (+01:00 3M5W6D24H-10M5W6D3H)",  // hour out of range
        "+01:00 (+01:00 259M5W6D2H-10M5W6D3H)", // would pass as 3 if narrowed to a byte first
        "+01:00 (+00:00 3M5W6D2H-10M5W6D3H)",   // no daylight-saving offset
        "+01:00 (+01:00 3MxW6D2H-10M5W6D3H)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const TimeZone zone = parse(text);
        EXPECT_EQ(zone.offset, Hour);
        EXPECT_EQ(zone.dstOffset, 0);
        EXPECT_FALSE(zone.isValid());
        EXPECT_EQ(zone.getString(), "+01:00");
    }
    // The base offset is kept even when the rule is dropped for it.
    const TimeZone farEast = parse("+13:00 (+01:00 3M5W6D2H-10M5W6D3H)");
    EXPECT_EQ(farEast.offset, 13 * Hour);
    EXPECT_FALSE(farEast.isValid()) << "a rule needs an offset within twelve hours";
}

// The hour field is not limited to two digits: 1000000 minutes are 16666 hours and 40 minutes. The
// ISO form with true writes no colon.
TEST(TimeZoneTest, WritesOffsets) {
    EXPECT_EQ(NoRule.getString(), "+00:00");
    EXPECT_EQ(parse("-05:30").getString(), "-05:30");
    EXPECT_EQ(parse("1000000").getString(), "+16666:40");
    EXPECT_EQ(parse("-05:30").getIsoString(DateTime(0), true), "-0530");
}

// Instants are milliseconds since 1899-12-31 00:00 GMT. At -05:00, 02:00 standard time is 07:00Z
// for both changes. A zone without a rule gives 0.
TEST(TimeZoneTest, ChangeInstants) {
    struct Case {
        const char* zone;
        unsigned long long start;
        unsigned long long end;
    };
    const Case cases[] = {
        {"+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", EuropeanStart2024, EuropeanEnd2024},
        // Second Sunday of March, first Sunday of November, at 07:00 GMT.
        {"-05:00 (+01:00 3M2W6D2H-11M1W6D2H)", 3919129200000ULL, 3939692400000ULL},
        // February 2024 has four Wednesdays (the last on the 28th) and five Thursdays (the last on the 29th).
        {"+00:00 (+01:00 2M5W2D0H-9M5W3D0H)", 3918153600000ULL, 3936384000000ULL},
        {"+00:00 (+01:00 2M5W3D0H-9M1W0D0H)", 3918240000000ULL, 3934310400000ULL},
        // A southern rule: the change into daylight saving comes late in the year.
        {"+10:00 (+01:00 10M1W6D2H-4M1W6D2H)", 3937219200000ULL, 3921494400000ULL},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.zone);
        const TimeZone zone = parse(row.zone);
        ASSERT_TRUE(zone.isValid());
        EXPECT_EQ(zone.getDstStart(2024).time, row.start);
        EXPECT_EQ(zone.getDstEnd(2024).time, row.end);
    }
    EXPECT_EQ(NoRule.getDstStart(2024).time, 0u);
}

// The start instant itself is daylight saving and the end instant is not. For a southern rule,
// January counts as daylight saving and June does not. A zone whose rule was dropped never does.
TEST(TimeZoneTest, DaylightSavingAroundTheChanges) {
    struct Case {
        const char* zone;
        unsigned long long instant;
        bool inDst;
        const char* isoOffset;
    };
    const unsigned long long southernStart = 3937219200000ULL;
    const Case cases[] = {
        {"+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", EuropeanStart2024 - 1, false, "+01:00"},
        {"+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", EuropeanStart2024, true, "+02:00"},
        {"+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", EuropeanEnd2024 - 1, true, "+02:00"},
        {"+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", EuropeanEnd2024, false, "+01:00"},
        {"+10:00 (+01:00 10M1W6D2H-4M1W6D2H)", southernStart - 1, false, "+10:00"},
        {"+10:00 (+01:00 10M1W6D2H-4M1W6D2H)", southernStart, true, "+11:00"},
        {"+10:00 (+01:00 10M1W6D2H-4M1W6D2H)", DateTimeDetails(2024, 1, 15).getTimeType(), true, "+11:00"},
        {"+10:00 (+01:00 10M1W6D2H-4M1W6D2H)", DateTimeDetails(2024, 6, 15).getTimeType(), false, "+10:00"},
        {"+01:00 (+01:00 3M5W6D2H-4M5W6D3H)", DateTimeDetails(2024, 3, 31, 12).getTimeType(), false,
         "+01:00"},
        // 1899-12-31 is winter although its year has no change instants; in the last year the end lies
        // beyond the last instant.
        {"+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", DateTime::getMinTime(), false, "+01:00"},
        {"+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", DateTime::getMaxTime() - TimeSpan::MillisecondsPerDay, true,
         "+02:00"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.zone) + " at " + std::to_string(row.instant));
        const TimeZone zone = parse(row.zone);
        const DateTime instant(row.instant, zone);
        EXPECT_EQ(zone.isDST(instant), row.inDst);
        // The local difference is the base offset, plus the daylight-saving offset only while it
        // applies.
        EXPECT_EQ(zone.getGmtLocalDiff(instant), zone.offset + (row.inDst ? zone.dstOffset : 0));
        EXPECT_EQ(zone.getIsoString(instant), row.isoOffset);
    }
}

// setISO also takes Z, hours alone, and a bare number as minutes.
TEST(TimeZoneTest, SetIsoReadsFixedOffsets) {
    struct Case {
        const char* text;
        long long offset;
    };
    const Case cases[] = {
        {"Z", 0},    {"+01", Hour}, {"-02", -2 * Hour}, {"+0130", 90 * Minute}, {"-01:30", -90 * Minute},
        {"60", Hour}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        TimeZone zone = TimeZone::unset();
        zone.setISO(row.text, DateTime(0, NoRule));
        EXPECT_EQ(zone.offset, row.offset);
        EXPECT_TRUE(zone.isSet);
    }
}

// compare orders by offset first, and with equal offsets it puts a zone with a rule above one
// without. A default-constructed zone compares equal to setTZ's.
TEST(TimeZoneTest, UnsetAndCompare) {
    TimeZone zone = parse("+01:00");
    zone.reset();
    EXPECT_FALSE(zone.isSet);
    EXPECT_EQ(zone.offset, 0);
    EXPECT_EQ(parse("+01:00").compare(parse("+02:00")), -1);
    EXPECT_EQ(parse(EuropeanText).compare(parse("+01:00")), 1);
    EXPECT_EQ(TimeZone().compare(TimeZone::setTZ()), 0);
}

// Every prefix and every suffix of the full form is parsed. getString must still write at least an
// offset, even for the empty prefix.
TEST(TimeZoneTest, ZoneTextNeverReadsPastTheEnd) {
    const std::string full = EuropeanText;
    for (size_t length = 0; length <= full.size(); ++length) {
        for (const std::string& text : {full.substr(0, length), full.substr(length)}) {
            std::string exact;
            // Each copy is sized to its text, so a read beyond the last character leaves what the
            // text occupies.
            exact.reserve(text.size());
            exact.assign(text);
            EXPECT_FALSE(parse(exact).getString().empty());
        }
    }
}

// A rule needs all four numbers, each followed by its letter, and month 0 and week 0 are refused.
// A refused set leaves the default DSTTimeDef, not the earlier value.
TEST(TimeZoneTestDSTTimeDef, ReadsAndWritesRules) {
    DSTTimeDef rule;
    EXPECT_TRUE(rule.set("3M5W6D2H"));
    EXPECT_EQ(rule, DSTTimeDef(3, 5, 6, 2));
    EXPECT_EQ(rule.getString(), "3M5W6D2H");
    for (const char* bad : {"3M5W6D", "0M1W0D0H", "3M0W0D0H", "", "MWDH"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(rule.set(bad));
        EXPECT_EQ(rule, DSTTimeDef());
    }
}

} // namespace
