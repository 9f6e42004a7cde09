/*
 * Checks Logger records against a LogRecorder fixture that collects them. A record passes two
 * level gates: the logger's own level and the process-wide Logger::MainLevel. It then goes to the
 * recorder, unless the logger was built with a target agent. Other tests cover level changes sent
 * as "debug/level/<n>" messages, exceptions logged causes first, a quit request when delivery
 * throws, and the counted shared Log that ImsAgent instances keep alive. MainLevel, Revision and
 * GlobalData are shared by the whole process, so the fixture resets them after each test. The
 * lifetime tests assert that no agent is alive when they start.
 */
#include "Logger.h"

#include "DateTime.h"
#include "GlobalData.h"
#include "LogRecorder.h"
#include "ThreadLock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace ArdenoCorelib;
using namespace ArdenoCorelibTest;

namespace {

// Every TEST_F here logs into the recorder member. Each test reads back only what its own loggers
// emitted.
class LoggerTest : public ::testing::Test {
protected:
    // Puts back the process-wide state that tests change: MainLevel to trace (7), the source
    // revision to 0, and GlobalData, which holds the quit request. A test that stops halfway then
    // cannot pass its settings on to the next one.
    void TearDown() override {
        Logger::MainLevel = Logger::LevelTrace;
        Logger::Revision = 0;
        GlobalData::reset();
    }

    // taken() and texts() both return what was gathered since the last read and empty it. This is
    // why a row can count exactly one record, or check exactly its own texts.
    LogRecorder recorder;
};

// A record is kept only when its level is at most both the logger's level and MainLevel. For
// example, info (4) under main level 3 is dropped while warning (3) passes. Flood (8) needs both
// levels at 8, and at main level 0 even fatal is dropped.
TEST_F(LoggerTest, LevelOperationsObeyTheLoggerAndTheMainLevel) {
    using Call = std::function<void(const Logger&)>;
    struct Row {
        const char* name;
        int mainLevel;
        int loggerLevel;
        Call call;
        bool recorded;
    };
    const std::vector<Row> rows = {
        {"trace at 7/7", 7, 7, [](const Logger& l) { l.trace("t"); }, true},
        {"flood at 7/7", 7, 7, [](const Logger& l) { l.flood("f"); }, false},
        {"flood at 8/8", 8, 8, [](const Logger& l) { l.flood("f", ParamStream() << 1); }, true},
        {"info below main level 3", 3, 7, [](const Logger& l) { l.info("i"); }, false},
        {"warning at main level 3", 3, 7, [](const Logger& l) { l.warning("w"); }, true},
        {"error at logger level 2", 7, 2, [](const Logger& l) { l.error("e"); }, true},
        {"warning above logger level 2", 7, 2, [](const Logger& l) { l.warning("w"); }, false},
        {"fatal at level 1", 1, 1, [](const Logger& l) { l.fatal(Exception("x")); }, true},
        {"nothing at level 0", 0, 7, [](const Logger& l) { l.fatal("f"); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh logger per row, so a level set in one row cannot reach the next.
        Logger logger("levels");
        Logger::MainLevel = row.mainLevel;
        logger.level = row.loggerLevel;
        // Drains anything left over, so the count below covers only this row's call.
        recorder.taken();
        row.call(logger);
        EXPECT_EQ(recorder.taken().size(), row.recorded ? 1U : 0U);
    }
}

// With both gates open at flood, log() at each level from 1 to 8 yields one record, and every
// field of each record is checked.
TEST_F(LoggerTest, RecordCarriesLevelModuleTimeThreadAndProcess) {
    Logger::MainLevel = Logger::LevelFlood;
    Logger logger("records");
    logger.level = Logger::LevelFlood;
    const unsigned long long before = DateTime::getCurrentTime().getTime();
    for (int level = Logger::LevelFatal; level <= Logger::LevelFlood; ++level)
        logger.log(level, "file % line %", ParamStream() << "a.oconf" << 57);
    const unsigned long long after = DateTime::getCurrentTime().getTime();

    const auto records = recorder.taken();
    ASSERT_EQ(records.size(), 8U);
    for (int level = Logger::LevelFatal; level <= Logger::LevelFlood; ++level) {
        // Records arrive in call order, so the record for level n sits at index n-1.
        const LogEntry& entry = records[static_cast<std::size_t>(level - 1)];
        SCOPED_TRACE(level);
        EXPECT_EQ(entry.level, level);
        // Fatal, error and warning (1 to 3) go to group "functional", the rest to "debug". The
        // message type is the level as decimal text.
        EXPECT_EQ(entry.groupType, level <= 3 ? "functional" : "debug");
        EXPECT_EQ(entry.messageType, std::to_string(level));
        EXPECT_EQ(entry.moduleName, "records");
        // message keeps the template with its % signs, while text holds it with the parameters
        // filled in.
        EXPECT_EQ(entry.message, "file % line %");
        EXPECT_EQ(entry.text, "file a.oconf line 57");
        EXPECT_EQ(entry.threadId, static_cast<long long>(ThreadLock::currentThreadId()));
        EXPECT_EQ(entry.processId, getpid());
        // The record time must lie between the clock readings taken before and after the loop.
        EXPECT_GE(entry.time, before);
        EXPECT_LE(entry.time, after);
    }
}

// A default logger uses module "anonymous", starts at trace and gets a non-zero hook id. A zero id
// would make the hook test below meaningless.
TEST_F(LoggerTest, DefaultLoggerIsAnonymousAtLevelSeven) {
    const Logger logger;
    EXPECT_EQ(logger.moduleName, "anonymous");
    EXPECT_EQ(logger.level, Logger::LevelTrace);
    EXPECT_EQ(logger.name, "logger");
    EXPECT_TRUE(logger.isLogger);
    EXPECT_NE(logger.hookId, 0U);
}

// With a target, each record goes straight to that agent's handleMessage as general type "debug",
// with group "functional" or "debug" and the level as type. The recorder gets nothing.
TEST_F(LoggerTest, TargetReceivesRecordsInsteadOfTheHooks) {
    struct Target : ImsAgent {
        Target() : ImsAgent("target") {}
        MessageHandleCode handleMessage(const ImsMessage& message) override {
            types.push_back(message.generalType + "/" + message.groupType + "/" + message.messageType);
            return Handled;
        }
        std::vector<std::string> types;
    } target;
    const Logger logger("direct", &target);
    logger.warning("w");
    logger.info("i");
    EXPECT_EQ(target.types, (std::vector<std::string>{"debug/functional/3", "debug/debug/4"}));
    EXPECT_TRUE(recorder.taken().empty());
}

// Any agent's "debug/level/<n>" message sets the level of every live logger, the shared Log
// included, when n lies in 0..MainLevel. For example, 3 under main level 2, or 8 or -1 under 7,
// leave the 5 set below unchanged. A text that is no number, such as "loud", is taken as 0 and
// silences them.
TEST_F(LoggerTest, LevelMessagesReachEveryLoggerUnderTheMainLevel) {
    struct Row {
        const char* messageType;
        int mainLevel;
        int expected;
    };
    const std::vector<Row> rows = {
        {"3", 7, 3}, {"3", 3, 3}, {"3", 2, 5}, {"8", 7, 5}, {"-1", 7, 5}, {"0", 7, 0}, {"loud", 7, 0},
    };
    ImsAgent sender("level-sender");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.messageType) + " under main level " + std::to_string(row.mainLevel));
        Logger first("first");
        Logger second("second");
        // The levels are reset to 5 in every row, so a remaining 5 shows the message was ignored.
        first.level = second.level = Log->level = 5;
        Logger::MainLevel = row.mainLevel;
        ImsMessage message("debug", "level", row.messageType);
        EXPECT_TRUE(sender.sendMessage(message));
        EXPECT_EQ(first.level, row.expected);
        EXPECT_EQ(second.level, row.expected);
        EXPECT_EQ(Log->level, row.expected);
    }
    // TearDown does not touch the shared logger's level, so it is put back here.
    Log->level = Logger::LevelTrace;
}

// hookMessage applies a level message only when the id equals the logger's own hookId.
// handleMessage ignores a "debug/data" message, so only the matching hook call moves the level
// from trace to 2.
TEST_F(LoggerTest, HookAnswersOnlyForItsOwnId) {
    Logger logger("hooked");
    const ImsMessage levelMessage("debug", "level", "2");
    EXPECT_EQ(logger.hookMessage(logger.hookId + 1, levelMessage), NotHandled);
    EXPECT_EQ(logger.level, Logger::LevelTrace);
    EXPECT_EQ(logger.handleMessage(ImsMessage("debug", "data", "2")), NotHandled);
    EXPECT_EQ(logger.hookMessage(logger.hookId, levelMessage), Handled);
    EXPECT_EQ(logger.level, 2);
}

// An exception is written as one record per exception, the innermost cause first, each as "<type>:
// <message>". With no template the message reads "<NO MESSAGE>". A wrapper without its own text
// reads "Container for above exceptions".
TEST_F(LoggerTest, ExceptionsAreLoggedCausesFirst) {
    struct Row {
        const char* name;
        Exception exception;
        std::vector<std::string> texts;
    };
    // formatSource("source/Cause", 12) adds the @logsrc block with only the file's last path part,
    // as FormatsSourceLocations shows.
    const Exception cause("@x.y.z{File % missing};", Logger::formatSource("source/Cause", 12),
                          ParamStream() << "a.oconf");
    Exception named;
    named.typeName = "Empty_Thing";
    const std::vector<Row> rows = {
        {"no template, no cause", named, {"Empty_Thing: <NO MESSAGE>"}},
        {"template with parameters",
         cause,
         {"Exception: @x.y.z{File a.oconf missing}; @logsrc{file=\"Cause\" line=12};"}},
        {"wrapper",
         Exception(Logger::formatSource("source/Outer", 7), cause),
         {"Exception: @x.y.z{File a.oconf missing}; @logsrc{file=\"Cause\" line=12};",
          "Exception: Container for above exceptions"}},
    };
    const Logger logger("exceptions");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        logger.error(row.exception);
        EXPECT_EQ(recorder.texts(), row.texts);
    }
}

// If delivering a record throws, the logger prints "FATAL ERROR: " with the exception to stdout.
// It also asks GlobalData to quit with the same text as reason and sets SCode to QuitRequested.
TEST_F(LoggerTest, UndeliverableRecordAsksToQuitAndPrintsFatalError) {
    struct Failing : ImsAgent {
        // Hooks every "debug" message at HookFirst. The destructor removes the hook, so it cannot
        // outlive the object.
        Failing() : ImsAgent("failing") { id = setMessageHook(false, "debug", "", "", HookFirst); }
        ~Failing() override { removeMessageHook(id); }
        MessageHandleCode hookMessage(unsigned long long, const ImsMessage&) override {
            if (armed)
                throw Exception("@test.fail{Record store % is full};", ParamStream() << "main");
            return NotHandled;
        }
        unsigned long long id = 0;
        bool armed = true;
    } failing;
    const Logger logger("fatal");
    ::testing::internal::CaptureStdout();
    logger.error("lost");
    // Disarmed right after the one error, so no later "debug" message throws while this agent
    // lives.
    failing.armed = false;
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "FATAL ERROR: Exception: Record store main is full\n");
    std::string reason;
    ASSERT_TRUE(GlobalData::mustQuit(reason));
    EXPECT_EQ(reason, "Exception: Record store main is full");
    EXPECT_EQ(GlobalData::SCode, GlobalData::QuitRequested);
}

// Each plain ImsAgent adds one to LogInstances and shares the same Log, while a Logger does not
// count. One agent plus one logger therefore raise the count by exactly one, and Log stays the
// same object.
TEST_F(LoggerTest, SharedLoggerLivesWhileNonLoggerAgentsDo) {
    const unsigned int outer = LogInstances;
    Logger* const shared = Log;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->moduleName, "imsagent");
    {
        const ImsAgent another("another");
        const Logger notCounted("logger-only");
        EXPECT_EQ(LogInstances, outer + 1);
        EXPECT_EQ(Log, shared);
    }
    EXPECT_EQ(LogInstances, outer);
}

// Plain TEST without the fixture, so no recorder is alive. The only agent creates the shared
// logger with module "imsagent", and its end deletes it and leaves Log null.
TEST(LoggerTestLifetime, LastAgentDeletesTheSharedLogger) {
    ASSERT_EQ(LogInstances, 0U);
    ASSERT_EQ(Log, nullptr);
    {
        const ImsAgent agent("only");
        EXPECT_EQ(LogInstances, 1U);
        ASSERT_NE(Log, nullptr);
        EXPECT_EQ(Log->moduleName, "imsagent");
    }
    EXPECT_EQ(LogInstances, 0U);
    EXPECT_EQ(Log, nullptr);
}

// Four threads start together and each creates and ends 300 agents. While any agent lives, Log
// must never be seen as null. After all threads join, the count is back to 0 and Log is null.
TEST(LoggerTestLifetime, AgentsComingAndGoingOnManyThreadsKeepTheCountRight) {
    ASSERT_EQ(LogInstances, 0U);
    std::atomic<bool> start{false};
    std::atomic<int> withoutLogger{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&] {
            // Busy-waits until every thread exists, so the agents really overlap.
            while (!start) {
            }
            for (int round = 0; round < 300; ++round) {
                const ImsAgent agent("worker");
                if (Log == nullptr)
                    ++withoutLogger;
            }
        });
    }
    start = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(withoutLogger, 0);
    EXPECT_EQ(LogInstances, 0U);
    EXPECT_EQ(Log, nullptr);
}

// checkLevel is false while there is no shared logger. Otherwise the level must be within both
// Log->level and MainLevel, which stays 7 here. So info (4) fails under a warning (3) logger, and
// flood (8) still fails after Log->level is raised to 8.
TEST(LoggerTestStatic, CheckLevelNeedsTheSharedLoggerAndBothLevels) {
    EXPECT_FALSE(checkLevel(Logger::LevelFatal)) << "no shared logger";
    const ImsAgent agent("checker");
    EXPECT_TRUE(checkLevel(Logger::LevelTrace));
    EXPECT_FALSE(checkLevel(Logger::LevelFlood));
    Log->level = Logger::LevelWarning;
    EXPECT_FALSE(checkLevel(Logger::LevelInfo));
    Log->level = Logger::LevelFlood;
    EXPECT_FALSE(checkLevel(Logger::LevelFlood)) << "main level 7 is the ceiling";
}

// Level names map case-insensitively to 0..8. Anything else, including an empty name or one with a
// trailing space, maps to 0 and is invalid. Numbers outside 0..8 map back to "undefined".
TEST(LoggerTestStatic, MapsLevelNamesAndNumbers) {
    struct Row {
        const char* name;
        int level;
        bool valid;
    };
    const std::vector<Row> rows = {
        {"none", 0, true},  {"fatal", 1, true},   {"error", 2, true}, {"Warning", 3, true},
        {"INFO", 4, true},  {"verbose", 5, true}, {"debug", 6, true}, {"trace", 7, true},
        {"fLoOd", 8, true}, {"loud", 0, false},   {"", 0, false},     {"info ", 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Logger::mapDebugLevel(std::string(row.name)), row.level);
        EXPECT_EQ(Logger::isValidDebugLevel(row.name), row.valid);
    }
    const std::vector<std::pair<int, std::string>> names = {
        {0, "none"}, {3, "warning"}, {8, "flood"}, {9, "undefined"}, {-1, "undefined"}};
    for (const auto& [level, name] : names)
        EXPECT_EQ(Logger::mapDebugLevel(level), name) << level;
}

// formatSource keeps only the text after the last '/', so "a/b/" gives an empty file name. It adds
// a rev field only when Revision is non-zero.
TEST(LoggerTestStatic, FormatsSourceLocations) {
    struct Row {
        const char* file;
        unsigned int line;
        unsigned int revision;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"libraries/corelib/source/ConfFile", 50, 0, " @logsrc{file=\"ConfFile\" line=50};"},
        {"Ims", 7, 0, " @logsrc{file=\"Ims\" line=7};"},
        {"a/b/", 1, 0, " @logsrc{file=\"\" line=1};"},
        {"source/AppFrame", 831, 42, " @logsrc{file=\"AppFrame\" line=831 rev=42};"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Logger::Revision = row.revision;
        EXPECT_EQ(Logger::formatSource(row.file, row.line), row.expected);
    }
    Logger::Revision = 0;
}

// A receiver of records that has no memory left for them.
class OutOfMemoryReceiver : public ImsAgent {
public:
    // Hooks every "debug" message at normal priority. The destructor removes the hook before the
    // agent ends.
    OutOfMemoryReceiver() : ImsAgent("out-of-memory") {
        hookId = setMessageHook(false, "debug", "", "", HookNormal);
    }
    ~OutOfMemoryReceiver() override { removeMessageHook(hookId); }

    // Every hooked delivery throws bad_alloc, as if memory ran out while delivering.
    MessageHandleCode hookMessage(unsigned long long, const ImsMessage&) override { throw std::bad_alloc(); }

private:
    unsigned long long hookId = 0;
};

// bad_alloc during delivery is swallowed by info, error, log and dropIfOutOfMemory. Unlike other
// delivery failures, it sets no quit request. Once the receiver is gone, the same logger records
// again.
TEST_F(LoggerTest, RecordsThatRunOutOfMemoryAreDroppedWithoutEndingTheRun) {
    Logger logger("oom");
    {
        const OutOfMemoryReceiver receiver;
        EXPECT_NO_THROW(logger.info("dropped"));
        EXPECT_NO_THROW(logger.error(Exception("@a{dropped};", ParamStream() << 1)));
        EXPECT_NO_THROW(logger.log(Logger::LevelWarning, "dropped"));
        EXPECT_NO_THROW(Logger::dropIfOutOfMemory([] { throw std::bad_alloc(); }));
    }
    std::string reason;
    EXPECT_FALSE(GlobalData::mustQuit(reason)) << "lack of memory is no failed delivery: " << reason;
    // Drains any records that reached the recorder during the failing phase, so only "kept" is
    // compared.
    recorder.taken();
    logger.info("kept");
    EXPECT_EQ(recorder.texts(), std::vector<std::string>{"kept"});
}

} // namespace
