#pragma once
// In-process message system: hooks over message types, synchronous dispatch and a delay queue.

#include "Exception.h"
#include "ImsMessage.h"
#include "ThreadLock.h"

#include <array>
#include <atomic>
#include <list>
#include <map>
#include <set>
#include <string>

namespace ArdenoCorelib {

class ImsAgent;

// Dispatch class of a hook; any other value counts as HookLast (hence the fixed underlying type).
enum HookType : int { HookFirst = 0, HookNormal = 1, HookLast = 2 };

// Routes messages to the agents whose hooks match them.
//
// Threads: delivery is synchronous on the sender's thread; the system starts no thread. The hook
// tables are guarded by hookLock, held only while they are read or changed and never while a hook
// runs, so hooks may send, set and remove hooks. The delay queue is guarded by queueLock, which update()
// holds while it delivers.
// Re-entrancy: both locks are re-entrant, so a hook may send and a queued receiver may queue again.
// Failure: an exception thrown by a hook propagates to the sender and leaves "once" hooks of that send
// in place; a queued broadcast that throws propagates out of update(), which releases its lock and keeps
// the messages not yet delivered. Setting a hook that the same agent already has throws Hook_Duplicate.
// Agents must remove their hooks before they are destroyed: the tables refer to them by pointer.
class Ims {
public:
    ARDENO_EXCEPTION(Hook_Duplicate);
    ARDENO_EXCEPTION(Ims_OutOfMemory);

    struct MessageHook {
        ImsAgent* agent = nullptr;
        ImsMessage pattern; // three globs; its source is the only sender accepted (null: any)
        bool once = false;  // "Hook only once"
    };

    struct TimeDelayMsg {
        ImsAgent* target = nullptr; // null: deliver through the hooks
        ImsMessage message;
    };

    static Ims* DefaultMessageSystem;

    Ims() = default;
    virtual ~Ims() = default;
    Ims(const Ims&) = delete;
    Ims& operator=(const Ims&) = delete;

    static Ims& getDefaultMessageSystem();

    unsigned long long setMessageHook(ImsAgent& agent, bool once, const std::string& generalGlob,
                                      const std::string& groupGlob, const std::string& messageGlob,
                                      ImsAgent* source, HookType type);
    bool removeMessageHook(unsigned long long id);

    // True when at least one hook handled the message.
    bool send(const ImsMessage& message);
    // The queued copy takes over the message's parameter.
    bool queue(const ImsMessage& message, unsigned long long dueTime);
    bool queue(ImsAgent& target, const ImsMessage& message, unsigned long long dueTime);
    void update();

    static bool messageMatchesHook(const ImsMessage& pattern, const ImsMessage& message);

    static bool sendDefault(const ImsMessage& message);
    static bool queueDefault(const ImsMessage& message, unsigned long long dueTime);
    static bool queueDefault(ImsAgent& target, const ImsMessage& message, unsigned long long dueTime);
    static void updateDefault();

private:
    using Registry = std::map<ImsMessage, std::set<unsigned long long>>;
    using HookIds = std::list<unsigned long long>;

    struct HookCall {
        ImsAgent* agent = nullptr;
        bool once = false;
    };

    static std::size_t registryIndex(HookType type);
    void rejectDuplicate(const ImsAgent& agent, const ImsMessage& pattern) const;
    unsigned long long nextHookId() const;
    Registry snapshot(std::size_t index);
    HookCall lookUpHook(unsigned long long id);
    int dispatch(const Registry& registry, const ImsMessage& message, int code, HookIds& toRemove);
    void enqueue(ImsAgent* target, const ImsMessage& message, unsigned long long dueTime);
    void deliver(const TimeDelayMsg& queued);

    std::map<unsigned long long, MessageHook> hooks;
    std::array<Registry, 3> registries; // HookFirst, HookNormal, HookLast
    ThreadLock hookLock;
    std::map<unsigned long long, std::list<TimeDelayMsg>> delayQueue;
    ThreadLock queueLock;
    // Lets update() return without locking when nothing is queued, also while other threads queue.
    std::atomic<bool> queueFilled{false};
};

} // namespace ArdenoCorelib
