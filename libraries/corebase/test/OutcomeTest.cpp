/*
 * Checks Outcome, a code paired with a cause. A value-initialised code (0, or Attempt::Done) means
 * success, and any other code means failure. A numbered Outcome converts to its unsigned code, so
 * it reads true exactly when it failed, as a status code does.
 */
#include "Outcome.h"

#include <gtest/gtest.h>

using namespace ArdenoCorelib;

namespace {

enum class Attempt { Done, Busy, Failed };

TEST(OutcomeTest, OnlyTheValueInitialisedCodeIsSuccess) {
    EXPECT_TRUE(Outcome<>().succeeded());
    EXPECT_TRUE(Outcome<Attempt>().succeeded());
    const Outcome<> refused(3, "no such key");
    EXPECT_FALSE(refused.succeeded());
    EXPECT_EQ(refused.getCode(), 3u);
    EXPECT_EQ(refused.getCause(), "no such key");
    EXPECT_FALSE(Outcome<Attempt>(Attempt::Busy, "held elsewhere").succeeded());
}

// A caller that wants a plain status code gets one, with the meaning of a status code.
TEST(OutcomeTest, ANumberedOutcomeReadsAsItsCode) {
    const unsigned code = Outcome<>(5, "no such key");
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(Outcome<>(), 0u);
    EXPECT_TRUE(Outcome<>(2, "cannot write")) << "a non-zero code is true, as a failing status is";
}

// refused() builds a failed Outcome<Acceptance> whose code is Refused and whose cause is the given
// text.
TEST(OutcomeTest, ARefusalIsAFailureWithItsCause) {
    const Outcome<Acceptance> refusal = refused("not a number");
    EXPECT_FALSE(refusal.succeeded());
    EXPECT_EQ(refusal.getCode(), Acceptance::Refused);
    EXPECT_EQ(refusal.getCause(), "not a number");
}

} // namespace
