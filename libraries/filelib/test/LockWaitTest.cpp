/*
 * Drives LockWait::await with scripted answers through run, which counts the tries. It checks how
 * many tries a patience allows, that the first answer other than busy ends the wait, and that an
 * interruption stops it.
 */
#include "LockWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using ArdenoFilelib::LockWait;
using Attempt = LockWait::Attempt;

namespace {

// How many tries a wait makes, and what it ends with, when every try answers busy until the
// answers given run out and then answers last.
struct WaitRun {
    int tries = 0;
    Attempt end = Attempt::Busy;
};

WaitRun run(const LockWait& wait, std::vector<Attempt> answers, Attempt last = Attempt::Busy) {
    WaitRun result;
    result.end = wait.await([&] {
        // The try count is increased before an answer is picked, so tries equals the number of
        // times await called the lambda.
        const auto index = static_cast<std::size_t>(result.tries++);
        return index < answers.size() ? answers[index] : last;
    });
    return result;
}

TEST(LockWaitTest, MakesOneTryPerPauseAndOneMore) {
    struct Row {
        long long patienceMs;
        int tries;
    };
    // The rows expect one try per 10 ms of patience plus one: 19 ms gives 1 + 1 = 2, and 100 ms
    // gives 10 + 1 = 11. Zero or negative patience gives a single try.
    for (const Row& row : {Row{0, 1}, Row{5, 1}, Row{19, 2}, Row{100, 11}, Row{-1, 1}}) {
        SCOPED_TRACE(row.patienceMs);
        const WaitRun busy = run(LockWait(std::chrono::milliseconds(row.patienceMs)), {});
        EXPECT_EQ(busy.tries, row.tries);
        EXPECT_EQ(busy.end, Attempt::Busy);
    }
}

TEST(LockWaitTest, StopsAtTheFirstAnswerThatIsNotBusy) {
    const LockWait wait(std::chrono::hours(24));
    for (const Attempt answer : {Attempt::Acquired, Attempt::Failed}) {
        const WaitRun stopped = run(wait, {Attempt::Busy, Attempt::Busy}, answer);
        EXPECT_EQ(stopped.tries, 3);
        EXPECT_EQ(stopped.end, answer);
    }
}

TEST(LockWaitTest, AnInterruptionEndsTheWaitBeforeTheNextTry) {
    int asked = 0;
    // The interruption check answers yes on its third call, by which time two tries have been
    // made.
    const LockWait wait(std::chrono::hours(24), [&asked] { return ++asked == 3; });
    const WaitRun interrupted = run(wait, {});
    EXPECT_EQ(interrupted.tries, 2);
    EXPECT_EQ(interrupted.end, Attempt::Interrupted);
}

} // namespace
