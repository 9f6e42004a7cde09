// Participant of the in-process message system: sends, queues and receives messages.

#include "ImsAgent.h"

#include "DateTime.h"
#include "EmsMessageParameter.h"
#include "ImsMessageParameter.h"
#include "Logger.h"
#include "ParamStream.h"

namespace ArdenoCorelib {

namespace {

// Passed with __LINE__ to Logger::formatSource to name where thrown exceptions come from.
constexpr char SourceName[] = "libraries/corelib/source/ImsAgent";
// An agent with exactly this name is the logger itself: it neither creates nor destroys the logger
// and never traces.
constexpr char LoggerAgentName[] = "logger";
// General type that sendMessageThroughEMS gives a message for the duration of its send, so only
// hooks matching it see relayed messages.
constexpr char RelayGeneralType[] = "ems";

const char* yesNo(bool value) {
    return value ? "yes" : "no";
}

// Wraps a message for a relay for the duration of one send and leaves it as it was afterwards,
// also when a hook throws: the wrapper lives only as long as this object.
class RelayWrapping {
public:
    // Saves the general type, parameter pointer and ownership flag, then installs the relay type
    // and the wrapper. ownsParameter is cleared because the wrapper is a local object of the
    // caller.
    RelayWrapping(ImsMessage& wrapped, EmsMessageParameter& wrapper)
        : message(wrapped), generalType(wrapped.generalType), parameter(wrapped.parameter),
          ownsParameter(wrapped.ownsParameter) {
        wrapped.generalType = RelayGeneralType;
        wrapped.parameter = &wrapper;
        wrapped.ownsParameter = false;
    }
    // Puts back all three saved values, so the caller gets its message unchanged after the send,
    // thrown or not.
    ~RelayWrapping() {
        message.generalType = generalType;
        message.parameter = parameter;
        message.ownsParameter = ownsParameter;
    }
    // Copying is deleted, since two objects would both write the saved values back into the same
    // message.
    RelayWrapping(const RelayWrapping&) = delete;
    RelayWrapping& operator=(const RelayWrapping&) = delete;

private:
    // The message being wrapped; the three fields below hold its values from before the wrapping.
    ImsMessage& message;
    std::string generalType;
    ImsMessageParameter* parameter;
    bool ownsParameter;
};

} // namespace

// Binds to the process-wide default system, whose first creation can throw Ims_OutOfMemory.
ImsAgent::ImsAgent(const std::string& name) : ImsAgent(name, Ims::getDefaultMessageSystem()) {}

// Every agent except the logger calls Logger::createLogger here and Logger::destroyLogger in its
// destructor, so those calls come in pairs.
ImsAgent::ImsAgent(const std::string& name, Ims& ims)
    : ims(ims), name(name), isLogger(name == LoggerAgentName) {
    if (!isLogger)
        Logger::createLogger();
}

ImsAgent::~ImsAgent() {
    if (!isLogger)
        Logger::destroyLogger();
}

// The base handler declines every message; returning NotHandled makes a direct send report false.
MessageHandleCode ImsAgent::handleMessage(const ImsMessage&) {
    return NotHandled;
}

// The base hook declines too, so Ims::send reports false unless some other hook handles the
// message.
MessageHandleCode ImsAgent::hookMessage(unsigned long long, const ImsMessage&) {
    return NotHandled;
}

// The logger's own traffic never traces itself: logger agents and "debug" messages are left out.
bool ImsAgent::tracing(int level) const {
    return !isLogger && checkLevel(level);
}

bool ImsAgent::tracing(int level, const std::string& generalType) const {
    return tracing(level) && generalType != "debug";
}

// Stamps this agent as source, so hooks filtered on a source agent can match, then dispatches
// through the hook registries. It returns true if any hook handled the message. Broadcasts trace
// only at flood level, while direct sends trace at trace level.
bool ImsAgent::sendMessage(ImsMessage& message) {
    message.source = this;
    if (tracing(Logger::LevelFlood, message.generalType))
        Log->log(Logger::LevelFlood, "ImsAgent::sendMessage:\n%", ParamStream() << message.getLogString());
    return ims.send(message);
}

// Goes straight to the target's handleMessage, bypassing every hook, and reports whether the
// returned code counts as handled.
bool ImsAgent::sendMessage(ImsAgent& target, ImsMessage& message) {
    message.source = this;
    if (tracing(Logger::LevelTrace, message.generalType))
        Log->log(Logger::LevelTrace, "ImsAgent::sendMessage: To \"%\":\n%",
                 ParamStream() << target.name << message.getLogString());
    return isHandled(target.handleMessage(message));
}

// The due time is the current millisecond clock plus delayMs. The message goes out through the
// hooks on the first Ims::update at or after that time.
bool ImsAgent::queueMessageDelay(ImsMessage& message, unsigned long long delayMs) {
    message.source = this;
    if (tracing(Logger::LevelTrace, message.generalType))
        Log->log(Logger::LevelTrace, "ImsAgent::queueMessageDelay: Delay % milliseconds\n%",
                 ParamStream() << delayMs << message.getLogString());
    return ims.queue(message, DateTime::getCurrentMilliseconds() + delayMs);
}

// Delivered later through the target's handleMessage; an exception it throws is caught and dropped
// by Ims::deliver.
bool ImsAgent::queueMessageDelay(ImsAgent& target, ImsMessage& message, unsigned long long delayMs) {
    message.source = this;
    if (tracing(Logger::LevelTrace, message.generalType))
        Log->log(Logger::LevelTrace, "ImsAgent::queueMessageDelay: To \"%\", delay % milliseconds\n%",
                 ParamStream() << target.name << delayMs << message.getLogString());
    return ims.queue(target, message, DateTime::getCurrentMilliseconds() + delayMs);
}

// dueTime is absolute, on the same millisecond clock as DateTime::getCurrentMilliseconds; a time
// already past goes out on the next update.
bool ImsAgent::queueMessage(ImsMessage& message, unsigned long long dueTime) {
    message.source = this;
    if (tracing(Logger::LevelTrace, message.generalType))
        Log->log(Logger::LevelTrace, "ImsAgent::queueMessageDelay: Send at %\n%",
                 ParamStream() << DateTime(dueTime) << message.getLogString());
    return ims.queue(message, dueTime);
}

bool ImsAgent::queueMessage(ImsAgent& target, ImsMessage& message, unsigned long long dueTime) {
    message.source = this;
    if (tracing(Logger::LevelTrace, message.generalType))
        Log->log(Logger::LevelTrace, "ImsAgent::queueMessageDelay: To \"%\", send at %\n%",
                 ParamStream() << target.name << DateTime(dueTime) << message.getLogString());
    return ims.queue(target, message, dueTime);
}

// Hooks this agent on the system it was built with, for messages from any source.
unsigned long long ImsAgent::setMessageHook(bool once, const std::string& general, const std::string& group,
                                            const std::string& message, HookType type) {
    traceHookSetting("ImsAgent::setMessageHook: Setting hook:\n\tHook only once   : %\n\tGeneral type glob: "
                     "%\n\tGroup type glob  : %\n\tMessage type glob: %",
                     nullptr, once, general, group, message);
    return placeHook(ims, nullptr, once, general, group, message, type);
}

unsigned long long ImsAgent::setMessageHook(Ims& system, bool once, const std::string& general,
                                            const std::string& group, const std::string& message,
                                            HookType type) {
    traceHookSetting("ImsAgent::setMessageHook: Setting hook for specific IMS system:\n\tHook only once   : "
                     "%s\n\tGeneral type glob: %\n\tGroup type glob  : %\n\tMessage type glob: %",
                     nullptr, once, general, group, message);
    return placeHook(system, nullptr, once, general, group, message, type);
}

// Hooks only messages whose source is exactly the given agent, on the given system.
unsigned long long ImsAgent::setMessageHook(Ims& system, ImsAgent& source, bool once,
                                            const std::string& general, const std::string& group,
                                            const std::string& message, HookType type) {
    traceHookSetting(
        "ImsAgent::setMessageHook: Setting hook for specific IMS system:\n\tHook from source : "
        "%\n\tHook only once   : %s\n\tGeneral type glob: %\n\tGroup type glob  : %\n\tMessage type "
        "glob: %",
        &source, once, general, group, message);
    return placeHook(system, &source, once, general, group, message, type);
}

// Uses the default message system, not the one this agent was built with.
unsigned long long ImsAgent::setMessageHook(ImsAgent& source, bool once, const std::string& general,
                                            const std::string& group, const std::string& message,
                                            HookType type) {
    traceHookSetting("ImsAgent::setMessageHook: Setting hook:\n\tHook from source : %\n\tHook only once   : "
                     "%s\n\tGeneral type glob: %\n\tGroup type glob  : %\n\tMessage type glob: %",
                     &source, once, general, group, message);
    return placeHook(Ims::getDefaultMessageSystem(), &source, once, general, group, message, type);
}

// The source name is pushed only when a source is given, so the parameters line up with formats
// that begin with "Hook from source". Hooks on "debug" general types are not traced.
void ImsAgent::traceHookSetting(const std::string& format, const ImsAgent* source, bool once,
                                const std::string& general, const std::string& group,
                                const std::string& message) const {
    if (!tracing(Logger::LevelVerbose, general))
        return;
    ParamStream params;
    if (source != nullptr)
        params << source->name;
    params << yesNo(once) << general << group << message;
    Log->log(Logger::LevelVerbose, format, params);
}

// Any Exception from Ims::setMessageHook is rethrown as Hook_Duplicate, with this location and the
// original attached.
unsigned long long ImsAgent::placeHook(Ims& system, ImsAgent* source, bool once, const std::string& general,
                                       const std::string& group, const std::string& message, HookType type) {
    try {
        return system.setMessageHook(*this, once, general, group, message, source, type);
    } catch (const Exception& e) {
        throw Hook_Duplicate(Logger::formatSource(SourceName, __LINE__), e);
    }
}

// Destructors remove their hooks, so the trace of a removal is dropped rather than thrown when its
// parameters cannot be built for lack of memory.
bool ImsAgent::removeMessageHook(unsigned long long id) {
    if (tracing(Logger::LevelVerbose))
        Logger::dropIfOutOfMemory([id] {
            Log->log(Logger::LevelVerbose, "ImsAgent::removeMessageHook: Removing hook %",
                     ParamStream() << id);
        });
    // Removes from the default system, whatever system this agent was built with; false if the id
    // is not registered there.
    return Ims::getDefaultMessageSystem().removeMessageHook(id);
}

bool ImsAgent::removeMessageHook(Ims& system, unsigned long long id) {
    if (tracing(Logger::LevelVerbose))
        Logger::dropIfOutOfMemory([id] {
            Log->log(Logger::LevelVerbose,
                     "ImsAgent::removeMessageHook: Removing hook % from specific IMS system",
                     ParamStream() << id);
        });
    // Returns false when the id is not registered in the given system.
    return system.removeMessageHook(id);
}

bool ImsAgent::sendMessageThroughEMS(ImsMessage& message, const std::string& from, const std::string& toFirst,
                                     const std::string& toSecond) {
    message.source = this;
    if (tracing(Logger::LevelTrace, message.generalType))
        Log->log(Logger::LevelTrace, "ImsAgent::sendMessageThroughEMS: To \"%s@%s\", from \"%\"\n%s",
                 ParamStream() << toFirst << toSecond << from << message.getLogString());
    // The wrapper keeps the original general type, both target parts, the sender and the
    // parameter's user data, which is null when the message has no parameter.
    EmsMessageParameter wrapper(message.generalType, toFirst, toSecond, from,
                                message.parameter != nullptr ? message.parameter->userData : nullptr);
    // Declared after the wrapper so it is destroyed first: the message is restored before the
    // wrapper it points to goes away.
    const RelayWrapping wrapping(message, wrapper);
    return ims.send(message);
}

} // namespace ArdenoCorelib
