/*
 * Exercises GlobalData's process-wide stop state, which lives in the statics SCode, SReason and
 * Signal. The first quit, restart or signal request sets the code and the reason, and later
 * requests leave them alone, although a later signal still updates Signal. mustQuit fills in the
 * reason only when a stop is pending.
 */
#include "GlobalData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ArdenoCorelib;

namespace {

class GlobalDataTest : public ::testing::Test {
protected:
    // The state is static, so it is reset after each test to keep a request from leaking into the
    // next one.
    void TearDown() override { GlobalData::reset(); }
};

TEST_F(GlobalDataTest, RunningProcessNeedNotQuit) {
    std::string reason = "unchanged";
    EXPECT_FALSE(GlobalData::mustQuit(reason));
    EXPECT_EQ(reason, "unchanged");
}

TEST_F(GlobalDataTest, FirstRequestWins) {
    struct Row {
        const char* name;
        std::function<void()> first;
        int code;
        std::string reason;
        int signal;
    };
    // Each row makes a different first request, and the quit and restart calls marked "later" that
    // follow must lose to it. setSignalInHandler builds the reason text from the signal number on
    // its own.
    const std::vector<Row> rows = {
        {"quit", [] { GlobalData::quit("done"); }, GlobalData::QuitRequested, "done", 0},
        {"restart", [] { GlobalData::restart("again"); }, GlobalData::RestartRequested, "again", 0},
        {"signal", [] { GlobalData::setSignal(2, "Intercepted signal 2"); }, GlobalData::SignalIntercepted,
         "Intercepted signal 2", 2},
        {"signal handler", [] { GlobalData::setSignalInHandler(15); }, GlobalData::SignalIntercepted,
         "Intercepted signal 15", 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.first();
        GlobalData::quit("later");
        GlobalData::restart("later");
        std::string reason;
        ASSERT_TRUE(GlobalData::mustQuit(reason));
        EXPECT_EQ(reason, row.reason);
        EXPECT_EQ(GlobalData::SCode, row.code);
        EXPECT_EQ(GlobalData::Signal, row.signal);
        // The rows share one process state, so each row resets it and checks that it is back to
        // Running, with an empty reason and signal 0.
        GlobalData::reset();
        EXPECT_EQ(GlobalData::SCode, GlobalData::Running);
        EXPECT_EQ(GlobalData::SReason, "");
        EXPECT_EQ(GlobalData::Signal, 0);
    }
}

TEST_F(GlobalDataTest, LaterSignalIsRecordedButKeepsTheFirstReason) {
    GlobalData::quit("first");
    GlobalData::setSignal(15, "Intercepted signal 15");
    std::string reason;
    ASSERT_TRUE(GlobalData::mustQuit(reason));
    EXPECT_EQ(reason, "first");
    EXPECT_EQ(GlobalData::SCode, GlobalData::QuitRequested);
    EXPECT_EQ(GlobalData::Signal, 15);
}

} // namespace
