#include "Outcome.h"

#include <gtest/gtest.h>

using namespace ArdenoCorelib;

namespace {

enum class Attempt { Done, Busy, Failed };

TEST(OutcomeTest, OnlyTheValueInitialisedCodeIsSuccess) {
    EXPECT_TRUE(Outcome<>().succeeded());
    EXPECT_TRUE(Outcome<Attempt>());
    const Outcome<> refused(3, "no such key");
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.getCode(), 3u);
    EXPECT_EQ(refused.getCause(), "no such key");
    EXPECT_FALSE(Outcome<Attempt>(Attempt::Busy, "held elsewhere").succeeded());
}

TEST(OutcomeTest, ARefusalIsAFailureWithItsCause) {
    const Outcome<Acceptance> refusal = refused("not a number");
    EXPECT_FALSE(refusal);
    EXPECT_EQ(refusal.getCode(), Acceptance::Refused);
    EXPECT_EQ(refusal.getCause(), "not a number");
}

} // namespace
