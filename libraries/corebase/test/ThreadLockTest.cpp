/*
 * Exercises ThreadLock, which the tests show one thread may take again and must release as many
 * times. They cover nesting, unlock only by the holder, blocking and timed locking, the
 * flood-level log trace, the thread id after fork, and Guard under contention. A call made through
 * onOtherThread counts as coming from a foreign thread. LogRecorder collects the log entries that
 * the trace tests compare.
 */
#include "ThreadLock.h"

#include "LogRecorder.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <vector>

using namespace ArdenoCorelib;
using namespace ArdenoCorelibTest;

namespace {

// Runs one call on another thread, so that its owner test sees a foreign thread id.
template <typename Call> auto onOtherThread(Call call) {
    // std::launch::async forces a new thread, and get() blocks until the call returns, so the
    // caller has the result before its next step.
    return std::async(std::launch::async, call).get();
}

TEST(ThreadLockTest, NestedLockIsReleasedAtTheOutermostUnlock) {
    ThreadLock lock;
    ASSERT_TRUE(lock.lock(true));
    ASSERT_TRUE(lock.lock(true));
    EXPECT_TRUE(lock.unlock());
    // After two locks and one unlock the level is one, so a non-blocking lock from another thread
    // fails.
    EXPECT_FALSE(onOtherThread([&] { return lock.lock(false); })) << "one level is still held";
    EXPECT_TRUE(lock.unlock());
    EXPECT_TRUE(onOtherThread([&] { return lock.lock(false) && lock.unlock(); }));
}

TEST(ThreadLockTest, UnlockByAnotherThreadFailsAndKeepsTheHolder) {
    ThreadLock lock;
    ASSERT_TRUE(lock.lock(true));
    // A foreign unlock returns false and leaves the lock held, which the foreign lock attempt
    // after it confirms.
    EXPECT_FALSE(onOtherThread([&] { return lock.unlock(); }));
    EXPECT_FALSE(onOtherThread([&] { return lock.lock(false); }));
    EXPECT_TRUE(lock.unlock());
    EXPECT_FALSE(lock.unlock()) << "released twice";
}

TEST(ThreadLockTest, UnlockOfANeverLockedLockFails) {
    ThreadLock lock;
    EXPECT_FALSE(lock.unlock());
}

TEST(ThreadLockTest, BlockingLockWaitsForTheHolder) {
    ThreadLock lock;
    std::atomic<bool> released{false};
    ASSERT_TRUE(lock.lock(true));
    // The waiter reads released only after its lock returns. Because released is set before
    // unlock, true means the lock was granted only after the release; it is atomic since both
    // threads touch it.
    auto waiter = std::async(std::launch::async, [&] {
        const bool locked = lock.lock(true);
        const bool sawRelease = released;
        return locked && sawRelease && lock.unlock();
    });
    // Fifty milliseconds without a result shows the waiter is blocked rather than failed.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    released = true;
    EXPECT_TRUE(lock.unlock());
    EXPECT_TRUE(waiter.get());
}

TEST(ThreadLockTest, TimedLockSucceedsAtOnceWhenFreeOrOwn) {
    ThreadLock lock;
    // An int argument is a timeout in milliseconds; a free lock, or one this thread already holds,
    // is taken without waiting, even with 0.
    EXPECT_TRUE(lock.lock(25));
    EXPECT_TRUE(lock.lock(0)) << "re-entry needs no waiting";
    EXPECT_TRUE(lock.unlock());
    EXPECT_TRUE(lock.unlock());
}

TEST(ThreadLockTest, TimedLockAgainstAHeldLockRetriesEveryTenMilliseconds) {
    LogRecorder recorder;
    const LevelScope flood(Logger::LevelFlood, Logger::LevelFlood);
    ThreadLock lock;
    ASSERT_TRUE(lock.lock(true));
    // Records from taking the lock are dropped by discarding this result, so the count below
    // covers only the foreign attempt.
    recorder.taken();

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(onOtherThread([&] { return lock.lock(25); }));
    const auto elapsed = std::chrono::steady_clock::now() - start;

    const auto records = recorder.taken();
    const auto failures = std::count_if(records.begin(), records.end(), [](const LogEntry& entry) {
        return entry.message == "ThreadLock::lock: Failed to lock - lock belongs to thread %";
    });
    // A 25 ms timeout gives three failed attempts. The message is matched with its "%"
    // placeholder, so the recorder holds the format text.
    EXPECT_EQ(failures, 3);
    EXPECT_GE(elapsed, std::chrono::milliseconds(30)) << "each of the three failed attempts waits 10 ms";
    EXPECT_TRUE(lock.unlock());
}

TEST(ThreadLockTest, FloodTraceFollowsEveryStep) {
    LogRecorder recorder;
    const LevelScope flood(Logger::LevelFlood, Logger::LevelFlood);
    ThreadLock lock;
    recorder.taken();
    ASSERT_TRUE(lock.lock(true));
    ASSERT_TRUE(lock.lock(false));
    ASSERT_TRUE(lock.unlock());
    ASSERT_TRUE(lock.unlock());

    std::vector<std::string> messages;
    for (const LogEntry& entry : recorder.taken()) {
        EXPECT_EQ(entry.level, Logger::LevelFlood);
        messages.push_back(entry.message);
    }
    // Each call logs a "Going to" entry and then its outcome. The first lock locks, and the second
    // finds it already held. The first unlock only lowers the level, and the second releases.
    const std::vector<std::string> expected = {
        "ThreadLock::lock: Going to lock % (%)",
        "ThreadLock::lock: Locked",
        "ThreadLock::lock: Going to lock % (%)",
        "ThreadLock::lock: Already locked",
        "ThreadLock::unlock: Going to unlock %",
        "ThreadLock::unlock: Nested locking (now at level % - actual unlock at zero)",
        "ThreadLock::unlock: Going to unlock %",
        "ThreadLock::unlock: Unlocked",
    };
    EXPECT_EQ(messages, expected);
}

TEST(ThreadLockTest, ForkedChildKnowsItsOwnThreadId) {
    const std::uint64_t parentId = ThreadLock::currentThreadId();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool ownId = ThreadLock::currentThreadId() == static_cast<std::uint64_t>(syscall(SYS_gettid));
        // _exit ends the child without running exit handlers or flushing buffers copied from the
        // parent; the exit code carries the result back.
        _exit(ownId && ThreadLock::currentThreadId() != parentId ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The parent's id is unchanged after the fork.
    EXPECT_EQ(ThreadLock::currentThreadId(), parentId);
}

TEST(ThreadLockTest, GuardsACounterAcrossThreads) {
    ThreadLock lock;
    long counter = 0;
    constexpr int Threads = 4;
    constexpr int Rounds = 2000;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < Rounds; ++i) {
                // Each round takes the lock twice through nested Guards. The read, yield and write
                // of counter would lose increments unless the lock excludes other threads, so the
                // total must be 4 × 2000 = 8000.
                const ThreadLock::Guard outer(lock);
                const ThreadLock::Guard inner(lock);
                const long seen = counter;
                std::this_thread::yield();
                counter = seen + 1;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(counter, Threads * Rounds);
}

} // namespace
