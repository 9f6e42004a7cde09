#include "TimeZone.h"

#include "ScopedVariable.h"

#include <gtest/gtest.h>

#include <ctime>

using ArdenoCorelib::DSTTimeDef;
using ArdenoCorelib::TimeSpan;
using ArdenoCorelib::TimeZone;

namespace {

// The default zone is read once per process, so this program holds this one test only.
TEST(TimeZonePlatformTest, DefaultZoneIsDerivedFromThePlatformWhenArdenoTzIsEmpty) {
    {
        const ScopedVariable ardeno("ARDENO_TZ", "");
        // Central European time: changes on the last Sundays of March and October at 01:00 GMT.
        const ScopedVariable platform("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        const TimeZone zone;
        EXPECT_EQ(zone.offset, TimeSpan::MillisecondsPerHour);
        EXPECT_EQ(zone.dstOffset, TimeSpan::MillisecondsPerHour);
        EXPECT_EQ(zone.dstStart, DSTTimeDef(3, 5, 6, 2));
        EXPECT_EQ(zone.dstEnd, DSTTimeDef(10, 5, 6, 2)) << "02:00 standard time is 03:00 summer time";
        EXPECT_EQ(zone.getString(), "+01:00 (+01:00 3M5W6D2H-10M5W6D2H)");
    }
    tzset();
}

} // namespace
