// In-process message system: hooks over message types, synchronous dispatch and a delay queue.

#include "Ims.h"

#include "DateTime.h"
#include "GlobMatcher.h"
#include "ImsAgent.h"
#include "Logger.h"

#include <new>

namespace ArdenoCorelib {

namespace {

constexpr char SourceName[] = "libraries/corelib/source/Ims";

bool matchesGlob(const std::string& glob, const std::string& text) {
    return glob.empty() || GlobMatcher::match(text, glob, 0, std::string::npos);
}

} // namespace

Ims* Ims::DefaultMessageSystem = nullptr;

// The first call may come from any thread: the local static lets exactly one of them create the
// system, and a failed creation leaves it uninitialised, so the next call tries again. Unlike
// std::call_once, it throws without unwinding through C library frames, whose first unwinding
// loads the unwinder and could fail for the same lack of memory.
Ims& Ims::getDefaultMessageSystem() {
    static const bool created = [] {
        if (DefaultMessageSystem == nullptr)
            DefaultMessageSystem = new (std::nothrow) Ims();
        if (DefaultMessageSystem == nullptr)
            throw Ims_OutOfMemory("@out-of-memory{Out of memory};",
                                  Logger::formatSource(SourceName, __LINE__));
        return true;
    }();
    (void)created;
    return *DefaultMessageSystem;
}

std::size_t Ims::registryIndex(HookType type) {
    switch (type) {
    case HookFirst:
        return 0;
    case HookNormal:
        return 1;
    default:
        return 2;
    }
}

unsigned long long Ims::setMessageHook(ImsAgent& agent, bool once, const std::string& generalGlob,
                                       const std::string& groupGlob, const std::string& messageGlob,
                                       ImsAgent* source, HookType type) {
    MessageHook hook{&agent, ImsMessage(generalGlob, groupGlob, messageGlob), once};
    hook.pattern.source = source;
    ThreadLock::Guard guard(hookLock);
    rejectDuplicate(agent, hook.pattern);
    const unsigned long long id = nextHookId();
    hooks.emplace(id, hook);
    // An entry that already exists keeps the source filter it was created with.
    registries[registryIndex(type)][hook.pattern].insert(id);
    return id;
}

// Only the first registry entry with these patterns is consulted: patterns and agent decide.
void Ims::rejectDuplicate(const ImsAgent& agent, const ImsMessage& pattern) const {
    for (const Registry& registry : registries) {
        const auto entry = registry.find(pattern);
        if (entry == registry.end())
            continue;
        for (const unsigned long long id : entry->second)
            if (hooks.at(id).agent == &agent)
                throw Hook_Duplicate(
                    "@ims.hook.duplicate{Trying to set a hook identical to a hook already set};",
                    Logger::formatSource(SourceName, __LINE__));
        return;
    }
}

// The largest id plus one, so an id freed at the top is given out again.
unsigned long long Ims::nextHookId() const {
    return hooks.empty() ? 1 : hooks.rbegin()->first + 1;
}

bool Ims::removeMessageHook(unsigned long long id) {
    ThreadLock::Guard guard(hookLock);
    const auto hook = hooks.find(id);
    if (hook == hooks.end())
        return false;
    // Equal patterns may have entries in several registries; the id lives in exactly one of them.
    for (Registry& registry : registries) {
        const auto entry = registry.find(hook->second.pattern);
        if (entry == registry.end() || entry->second.erase(id) == 0)
            continue;
        if (entry->second.empty())
            registry.erase(entry);
        break;
    }
    hooks.erase(hook);
    return true;
}

bool Ims::send(const ImsMessage& message) {
    int code = NotHandled;
    HookIds toRemove;
    for (std::size_t index = 0; index < registries.size() && code != HandledStop; ++index)
        code = dispatch(snapshot(index), message, code, toRemove);
    for (const unsigned long long id : toRemove)
        removeMessageHook(id);
    return code != NotHandled;
}

// Hooks run on a copy with no lock held, so that they may send, set and remove hooks.
Ims::Registry Ims::snapshot(std::size_t index) {
    ThreadLock::Guard guard(hookLock);
    return registries[index];
}

// Another thread may remove the hook after the snapshot was taken; the lookup sees the live table.
Ims::HookCall Ims::lookUpHook(unsigned long long id) {
    ThreadLock::Guard guard(hookLock);
    const auto hook = hooks.find(id);
    if (hook == hooks.end())
        return HookCall{};
    return HookCall{hook->second.agent, hook->second.once};
}

int Ims::dispatch(const Registry& registry, const ImsMessage& message, int code, HookIds& toRemove) {
    for (const auto& [pattern, ids] : registry) {
        if (!messageMatchesHook(pattern, message))
            continue;
        for (const unsigned long long id : ids) {
            if (code == HandledStop)
                return code;
            const HookCall hook = lookUpHook(id);
            if (hook.agent == nullptr)
                continue;
            const int result = hook.agent->hookMessage(id, message);
            if (isHandled(result))
                code = result;
            // The code so far decides: a "once" hook after another one handled the message goes too.
            if (hook.once && code != NotHandled)
                toRemove.push_back(id);
        }
        if (code == HandledStop)
            return code;
    }
    return code;
}

bool Ims::messageMatchesHook(const ImsMessage& pattern, const ImsMessage& message) {
    return matchesGlob(pattern.generalType, message.generalType) &&
           matchesGlob(pattern.groupType, message.groupType) &&
           matchesGlob(pattern.messageType, message.messageType) &&
           (pattern.source == nullptr || pattern.source == message.source);
}

bool Ims::queue(const ImsMessage& message, unsigned long long dueTime) {
    enqueue(nullptr, message, dueTime);
    return true;
}

bool Ims::queue(ImsAgent& target, const ImsMessage& message, unsigned long long dueTime) {
    enqueue(&target, message, dueTime);
    return true;
}

void Ims::enqueue(ImsAgent* target, const ImsMessage& message, unsigned long long dueTime) {
    const TimeDelayMsg queued{target, message};
    ThreadLock::Guard guard(queueLock);
    delayQueue[dueTime].push_back(queued);
    queueFilled = true;
}

// Each message leaves the queue before it is delivered, so one that throws is not delivered again
// and the messages behind it wait for the next update.
void Ims::update() {
    if (!queueFilled)
        return;
    const unsigned long long now = DateTime::getCurrentMilliseconds();
    ThreadLock::Guard guard(queueLock);
    while (!delayQueue.empty() && delayQueue.begin()->first <= now) {
        const auto entry = delayQueue.begin();
        const TimeDelayMsg due = entry->second.front();
        entry->second.pop_front();
        if (entry->second.empty())
            delayQueue.erase(entry);
        queueFilled = !delayQueue.empty();
        deliver(due);
    }
}

void Ims::deliver(const TimeDelayMsg& queued) {
    if (queued.target == nullptr) {
        send(queued.message);
        return;
    }
    try {
        queued.target->handleMessage(queued.message);
    } catch (...) {
        // Nobody waits for the answer of a queued direct message, so its failure is dropped.
    }
}

bool Ims::sendDefault(const ImsMessage& message) {
    return getDefaultMessageSystem().send(message);
}

bool Ims::queueDefault(const ImsMessage& message, unsigned long long dueTime) {
    return getDefaultMessageSystem().queue(message, dueTime);
}

bool Ims::queueDefault(ImsAgent& target, const ImsMessage& message, unsigned long long dueTime) {
    return getDefaultMessageSystem().queue(target, message, dueTime);
}

void Ims::updateDefault() {
    getDefaultMessageSystem().update();
}

} // namespace ArdenoCorelib
