// Per-component logger: every record is sent as a "debug" message of the in-process message system.

#include "Logger.h"

#include "DateTime.h"
#include "GlobalData.h"
#include "StringTools.h"
#include "ThreadLock.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <mutex>

namespace ArdenoCorelib {

int Logger::MainLevel = Logger::LevelTrace;
unsigned int Logger::Revision = 0;
Logger* Log = nullptr;
unsigned int LogInstances = 0;

namespace {

const std::array<const char*, 9> LevelNames = {"none",    "fatal", "error", "warning", "info",
                                               "verbose", "debug", "trace", "flood"};
constexpr char SharedLoggerName[] = "imsagent";
constexpr char RecordGeneralType[] = "debug";
constexpr char LevelGroupType[] = "level";

// Agents are made and destroyed on any thread: their count and the shared logger change together.
// Neither the creation nor the deletion of the shared logger comes back here.
std::mutex SharedLoggerMutex;

// Records up to "warning" concern the function of the program; the rest is diagnostics.
const char* recordGroupType(int level) {
    return level <= Logger::LevelWarning ? "functional" : "debug";
}

// Level names are matched in any case; -1 for a name that is not a level.
int levelOfName(std::string name) {
    StringTools::lower(name);
    const auto found = std::find(LevelNames.begin(), LevelNames.end(), name);
    return found == LevelNames.end() ? -1 : static_cast<int>(std::distance(LevelNames.begin(), found));
}

} // namespace

Logger::Logger() : Logger("anonymous") {}

Logger::Logger(const std::string& moduleName, ImsAgent* target)
    : ImsAgent("logger"), moduleName(moduleName), target(target) {
    setLevelHook();
}

Logger::~Logger() {
    if (hookId != 0)
        removeMessageHook(hookId);
}

// Without the hook the logger still logs; it only misses the level messages.
void Logger::setLevelHook() {
    try {
        hookId = setMessageHook(false, RecordGeneralType, LevelGroupType, "", HookNormal);
    } catch (const Exception&) {
        hookId = 0;
    }
}

void Logger::log(int level, const std::string& message, const ParamStream& params) const {
    dropIfOutOfMemory([&] { sendRecord(level, message, params); });
}

void Logger::log(int level, const Exception& e) const {
    dropIfOutOfMemory([&] {
        for (const Exception& cause : e.contained)
            log(level, cause);
        if (e.message.empty() && e.messageW.empty())
            log(level,
                e.typeName + (e.contained.empty() ? ": <NO MESSAGE>" : ": Container for above exceptions"));
        else
            log(level, e.typeName + ": " + e.getMessageWithLocation(), e.params);
    });
}

void Logger::sendRecord(int level, const std::string& message, const ParamStream& params) const {
    LogMessageParameter record;
    record.level = level;
    record.moduleName = moduleName;
    record.time = DateTime::getCurrentMilliseconds();
    record.threadId = static_cast<long long>(ThreadLock::currentThreadId());
    record.processId = getpid();
    record.message = message;
    record.params = params;
    ImsMessage recordMessage(RecordGeneralType, recordGroupType(level), std::to_string(level), &record);
    // Sending only stamps the record with this agent as its source; the logger itself does not change.
    auto& sender = const_cast<Logger&>(*this);
    try {
        if (target != nullptr)
            sender.sendMessage(*target, recordMessage);
        else
            sender.sendMessage(recordMessage);
    } catch (const Exception& e) {
        const std::string text = e.getFullMessage(true);
        GlobalData::quit(text);
        std::printf("FATAL ERROR: %s\n", text.c_str());
        std::fflush(stdout);
    }
}

std::string Logger::formatSource(std::string file, unsigned int line) {
    const std::string::size_type slash = file.rfind('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    std::string segment = " @logsrc{file=\"" + name + "\" line=" + std::to_string(line);
    if (Revision != 0)
        segment += " rev=" + std::to_string(Revision);
    return segment + "};";
}

std::string Logger::mapDebugLevel(int level) {
    if (level < LevelNone || level > LevelFlood)
        return "undefined";
    return LevelNames[static_cast<std::size_t>(level)];
}

int Logger::mapDebugLevel(const std::string& name) {
    return std::max(levelOfName(name), static_cast<int>(LevelNone));
}

bool Logger::isValidDebugLevel(const std::string& name) {
    return levelOfName(name) >= LevelNone;
}

MessageHandleCode Logger::hookMessage(unsigned long long id, const ImsMessage& message) {
    return id == hookId ? handleMessage(message) : NotHandled;
}

// Every logger with its hook sees the same level message, so one message adjusts all of them;
// MainLevel stays the ceiling.
MessageHandleCode Logger::handleMessage(const ImsMessage& message) {
    if (message.generalType != RecordGeneralType || message.groupType != LevelGroupType)
        return NotHandled;
    const int requested = StringTools::toInt32(message.messageType);
    if (requested >= 0 && requested <= MainLevel)
        level = requested;
    return Handled;
}

void Logger::createLogger() {
    const std::lock_guard<std::mutex> guard(SharedLoggerMutex);
    ++LogInstances;
    if (Log == nullptr && LogInstances == 1) {
        Log = new Logger();
        Log->moduleName = SharedLoggerName;
    }
}

void Logger::destroyLogger() {
    const std::lock_guard<std::mutex> guard(SharedLoggerMutex);
    if (LogInstances-- == 1) {
        delete Log;
        Log = nullptr;
    }
}

} // namespace ArdenoCorelib
