#pragma once
// Test helper: collects the log records sent through the default message system.

#include "ImsAgent.h"
#include "Logger.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ArdenoCorelibTest {

using namespace ArdenoCorelib;

struct LogEntry {
    int level = 0;
    std::string groupType;
    std::string messageType;
    std::string moduleName;
    std::string message;
    std::string text; // message with its parameters filled in
    long long threadId = 0;
    int processId = 0;
    unsigned long long time = 0;
};

// Hooks every record ("debug" messages other than level messages); records may arrive from any thread.
class LogRecorder : public ImsAgent {
public:
    LogRecorder() : ImsAgent("log-recorder") { hookId = setMessageHook(false, "debug", "", "", HookNormal); }
    ~LogRecorder() override { removeMessageHook(hookId); }

    MessageHandleCode hookMessage(unsigned long long, const ImsMessage& message) override {
        const auto* record = dynamic_cast<const Logger::LogMessageParameter*>(message.parameter);
        if (record == nullptr)
            return NotHandled;
        ParamStream params = record->params;
        const LogEntry entry{record->level,      message.groupType, message.messageType,
                             record->moduleName, record->message,   params.format(record->message),
                             record->threadId,   record->processId, record->time};
        const std::lock_guard<std::mutex> guard(mutex);
        entries.push_back(entry);
        return Handled;
    }

    std::vector<LogEntry> taken() {
        const std::lock_guard<std::mutex> guard(mutex);
        return std::exchange(entries, {});
    }

    std::vector<std::string> texts() {
        std::vector<std::string> result;
        for (const LogEntry& entry : taken())
            result.push_back(entry.text);
        return result;
    }

private:
    unsigned long long hookId = 0;
    std::mutex mutex;
    std::vector<LogEntry> entries;
};

// Raises (or lowers) the main level and the shared logger's level for one test and restores both.
class LevelScope {
public:
    LevelScope(int mainLevel, int sharedLevel) : savedMain(Logger::MainLevel), savedShared(Log->level) {
        Logger::MainLevel = mainLevel;
        Log->level = sharedLevel;
    }
    ~LevelScope() {
        Logger::MainLevel = savedMain;
        if (Log != nullptr)
            Log->level = savedShared;
    }
    LevelScope(const LevelScope&) = delete;
    LevelScope& operator=(const LevelScope&) = delete;

private:
    int savedMain;
    int savedShared;
};

} // namespace ArdenoCorelibTest
