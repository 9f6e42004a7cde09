#pragma once
// Per-component logger: every record is sent as a "debug" message of the in-process message system.

#include "Exception.h"
#include "ImsAgent.h"
#include "ImsMessageParameter.h"
#include "ParamStream.h"

#include <new>
#include <string>
#include <string_view>

namespace ArdenoCorelib {

// Logs at levels 1 "fatal" to 8 "flood" under a module name. A call is carried out only when both the
// logger's own level and the process-wide MainLevel reach its level; the check is inline, so a disabled
// call costs two integer comparisons and builds nothing. The logger keeps no lock and writes nothing
// itself: whoever hooks "debug" messages receives the records. A record that cannot be delivered asks the
// process to quit and prints "FATAL ERROR: ..." on standard output. A record that cannot be built or sent
// for lack of memory is dropped, so that logging, also from destructors, never ends the process.
class Logger : public ImsAgent {
public:
    enum DebugLevel {
        LevelNone = 0,
        LevelFatal = 1,
        LevelError = 2,
        LevelWarning = 3,
        LevelInfo = 4,
        LevelVerbose = 5,
        LevelDebug = 6,
        LevelTrace = 7,
        LevelFlood = 8
    };

    // The record: lives on the logging thread's stack for the duration of the send.
    class LogMessageParameter : public ImsMessageParameter {
    public:
        int level = 0;
        std::string moduleName;
        unsigned long long time = 0;
        long long threadId = 0;
        int processId = 0;
        std::string message;
        ParamStream params;
    };

    static int MainLevel;
    static unsigned int Revision;

    Logger();
    explicit Logger(const std::string& moduleName, ImsAgent* target = nullptr);
    ~Logger() override;

    MessageHandleCode handleMessage(const ImsMessage& message) override;
    MessageHandleCode hookMessage(unsigned long long id, const ImsMessage& message) override;

    bool isEnabled(int messageLevel) const { return level >= messageLevel && MainLevel >= messageLevel; }

    void fatal(std::string_view message, const ParamStream& params) const {
        logIf(LevelFatal, message, params);
    }
    void fatal(std::string_view message) const { logIf(LevelFatal, message); }
    void fatal(const Exception& e) const { logIf(LevelFatal, e); }
    void error(std::string_view message, const ParamStream& params) const {
        logIf(LevelError, message, params);
    }
    void error(std::string_view message) const { logIf(LevelError, message); }
    void error(const Exception& e) const { logIf(LevelError, e); }
    void warning(std::string_view message, const ParamStream& params) const {
        logIf(LevelWarning, message, params);
    }
    void warning(std::string_view message) const { logIf(LevelWarning, message); }
    void warning(const Exception& e) const { logIf(LevelWarning, e); }
    void info(std::string_view message, const ParamStream& params) const {
        logIf(LevelInfo, message, params);
    }
    void info(std::string_view message) const { logIf(LevelInfo, message); }
    void info(const Exception& e) const { logIf(LevelInfo, e); }
    void verbose(std::string_view message, const ParamStream& params) const {
        logIf(LevelVerbose, message, params);
    }
    void verbose(std::string_view message) const { logIf(LevelVerbose, message); }
    void verbose(const Exception& e) const { logIf(LevelVerbose, e); }
    void debug(std::string_view message, const ParamStream& params) const {
        logIf(LevelDebug, message, params);
    }
    void debug(std::string_view message) const { logIf(LevelDebug, message); }
    void debug(const Exception& e) const { logIf(LevelDebug, e); }
    void trace(std::string_view message, const ParamStream& params) const {
        logIf(LevelTrace, message, params);
    }
    void trace(std::string_view message) const { logIf(LevelTrace, message); }
    void trace(const Exception& e) const { logIf(LevelTrace, e); }
    void flood(std::string_view message, const ParamStream& params) const {
        logIf(LevelFlood, message, params);
    }
    void flood(std::string_view message) const { logIf(LevelFlood, message); }
    void flood(const Exception& e) const { logIf(LevelFlood, e); }

    // Builds the record and sends it, whatever the levels say. A record that cannot be built or sent for
    // lack of memory is dropped: a log call never ends the run, and destructors may log.
    void log(int level, const std::string& message, const ParamStream& params = ParamStream()) const;
    // Logs the nested exceptions first, then the exception itself.
    void log(int level, const Exception& e) const;

    // Runs a logging call whose record, parameters included, is dropped when it cannot be built for lack
    // of memory; for callers that build parameters where nothing may throw, such as a destructor.
    template <class Logging> static void dropIfOutOfMemory(Logging logging) {
        try {
            logging();
        } catch (const std::bad_alloc&) {
        }
    }

    static std::string formatSource(std::string file, unsigned int line);
    static std::string mapDebugLevel(int level);
    static int mapDebugLevel(const std::string& name);
    static bool isValidDebugLevel(const std::string& name);

    // Reference count on the shared logger Log, taken by every agent that is not a logger.
    static void createLogger();
    static void destroyLogger();

    std::string moduleName;
    int level = LevelTrace;
    unsigned long long hookId = 0;
    ImsAgent* target = nullptr;

private:
    // The text becomes a string only for an enabled level, so a disabled call with a literal builds nothing.
    void logIf(int messageLevel, std::string_view message) const {
        if (isEnabled(messageLevel))
            dropIfOutOfMemory([&] { log(messageLevel, std::string(message)); });
    }
    void logIf(int messageLevel, std::string_view message, const ParamStream& params) const {
        if (isEnabled(messageLevel))
            dropIfOutOfMemory([&] { log(messageLevel, std::string(message), params); });
    }
    void logIf(int messageLevel, const Exception& e) const {
        if (isEnabled(messageLevel))
            log(messageLevel, e);
    }
    void sendRecord(int level, const std::string& message, const ParamStream& params) const;
    void setLevelHook();
};

// The message system's own logger, named "imsagent"; it lives while LogInstances is above 0.
extern Logger* Log;
extern unsigned int LogInstances;

// True when the shared logger exists and both its level and MainLevel reach the given level.
inline bool checkLevel(int level) {
    return Log != nullptr && Log->level >= level && level <= Logger::MainLevel;
}

} // namespace ArdenoCorelib
