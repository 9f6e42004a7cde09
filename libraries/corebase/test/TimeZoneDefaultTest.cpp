#include "TimeZone.h"

#include "ScopedVariable.h"

#include <gtest/gtest.h>

using ArdenoCorelib::TimeSpan;
using ArdenoCorelib::TimeZone;

namespace {

// The default zone is read once per process, so this program holds this one test only.
TEST(TimeZoneDefaultTest, DefaultZoneComesFromArdenoTzOnce) {
    {
        const ScopedVariable variable("ARDENO_TZ", "+02:00");
        const TimeZone zone;
        EXPECT_TRUE(zone.isSet);
        EXPECT_EQ(zone.offset, 2 * TimeSpan::MillisecondsPerHour);
        EXPECT_EQ(zone.dstOffset, 0);
        EXPECT_FALSE(zone.isValid());
    }
    const ScopedVariable changed("ARDENO_TZ", "+05:00");
    EXPECT_EQ(TimeZone().offset, 2 * TimeSpan::MillisecondsPerHour);
}

} // namespace
