#pragma once
// Participant of the in-process message system: sends, queues and receives messages.

#include "Exception.h"
#include "Ims.h"
#include "ImsMessage.h"

#include <string>

namespace ArdenoCorelib {

// What a receiver answers; any value other than Handled or HandledStop counts as NotHandled.
enum MessageHandleCode : int { NotHandled = 1, Handled = 2, HandledStop = 3 };

inline bool isHandled(int code) {
    return code == Handled || code == HandledStop;
}

// Base of every component that takes part in messaging. Messages addressed to the agent arrive in
// handleMessage, those matching one of its hooks in hookMessage. Every agent not named "logger" holds
// a count on the shared logger for its lifetime. An agent must remove the hooks it set before it dies.
class ImsAgent {
public:
    ARDENO_EXCEPTION(Hook_Duplicate);

    explicit ImsAgent(const std::string& name);
    ImsAgent(const std::string& name, Ims& ims);
    virtual ~ImsAgent();
    ImsAgent(const ImsAgent&) = delete;
    ImsAgent& operator=(const ImsAgent&) = delete;

    virtual MessageHandleCode handleMessage(const ImsMessage& message);
    virtual MessageHandleCode hookMessage(unsigned long long hookId, const ImsMessage& message);

    bool sendMessage(ImsMessage& message);
    bool sendMessage(ImsAgent& target, ImsMessage& message);
    bool queueMessageDelay(ImsMessage& message, unsigned long long delayMs);
    bool queueMessageDelay(ImsAgent& target, ImsMessage& message, unsigned long long delayMs);
    bool queueMessage(ImsMessage& message, unsigned long long dueTime);
    bool queueMessage(ImsAgent& target, ImsMessage& message, unsigned long long dueTime);

    unsigned long long setMessageHook(bool once, const std::string& general, const std::string& group,
                                      const std::string& message, HookType type);
    unsigned long long setMessageHook(Ims& system, bool once, const std::string& general,
                                      const std::string& group, const std::string& message, HookType type);
    unsigned long long setMessageHook(Ims& system, ImsAgent& source, bool once, const std::string& general,
                                      const std::string& group, const std::string& message, HookType type);
    unsigned long long setMessageHook(ImsAgent& source, bool once, const std::string& general,
                                      const std::string& group, const std::string& message, HookType type);
    bool removeMessageHook(unsigned long long id);
    bool removeMessageHook(Ims& system, unsigned long long id);

    // Sends the message as an "ems" message wrapping its type and routing; the message is restored after.
    bool sendMessageThroughEMS(ImsMessage& message, const std::string& from, const std::string& toFirst,
                               const std::string& toSecond);

    Ims& ims;
    std::string name;
    bool isLogger;

private:
    bool tracing(int level) const;
    bool tracing(int level, const std::string& generalType) const;
    void traceHookSetting(const std::string& format, const ImsAgent* source, bool once,
                          const std::string& general, const std::string& group,
                          const std::string& message) const;
    unsigned long long placeHook(Ims& system, ImsAgent* source, bool once, const std::string& general,
                                 const std::string& group, const std::string& message, HookType type);
};

} // namespace ArdenoCorelib
