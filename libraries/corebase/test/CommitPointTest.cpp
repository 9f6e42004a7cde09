/*
 * Checks that the static CommitPoint flag is cleared by reset, stays set through repeated passes,
 * and clears again on the next reset.
 */
#include "CommitPoint.h"

#include <gtest/gtest.h>

using ArdenoCorelib::CommitPoint;

TEST(CommitPointTest, StaysPassedUntilReset) {
    CommitPoint::reset();
    EXPECT_FALSE(CommitPoint::passed());
    CommitPoint::pass();
    CommitPoint::pass();
    EXPECT_TRUE(CommitPoint::passed());
    CommitPoint::reset();
    EXPECT_FALSE(CommitPoint::passed());
}
