// Re-entrant mutual-exclusion lock guarding the shared tables of the core library.

#include "ThreadLock.h"

#include "Logger.h"
#include "ParamStream.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace ArdenoCorelib {

namespace {

constexpr int RetryIntervalMilliseconds = 10;

// A trace line travels through the message system, which takes thread locks of its own. Their steps
// are not traced while the line is on its way, or tracing at the flood level would never end.
thread_local bool TraceInProgress = false;

class TraceScope {
public:
    TraceScope() { TraceInProgress = true; }
    ~TraceScope() { TraceInProgress = false; }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
};

bool tracing(int level) {
    return !TraceInProgress && checkLevel(level);
}

void trace(int level, const std::string& text, const ParamStream& params = ParamStream()) {
    TraceScope scope;
    Log->log(level, text, params);
}

// 0 until the thread first asks. A forked child inherits the forking thread's value although the kernel
// gave it an id of its own, so the child forgets it.
thread_local std::uint64_t CachedThreadId = 0;

void forgetThreadId() {
    CachedThreadId = 0;
}

[[maybe_unused]] const int ForkHandlerRegistration = pthread_atfork(nullptr, nullptr, forgetThreadId);

std::string addressText(const void* address) {
    char text[2 + 2 * sizeof(void*) + 1];
    std::snprintf(text, sizeof(text), "%p", address);
    return text;
}

} // namespace

ThreadLock::~ThreadLock() {
    if (owner == currentThreadId()) {
        level = 1;
        unlock();
    }
    if (initialized) {
        pthread_mutex_destroy(&mutex);
        pthread_mutexattr_destroy(&attributes);
    }
}

std::uint64_t ThreadLock::currentThreadId() {
    if (CachedThreadId == 0)
        CachedThreadId = static_cast<std::uint64_t>(syscall(SYS_gettid));
    return CachedThreadId;
}

void ThreadLock::createMutex() {
    std::call_once(creation, [this] {
        pthread_mutexattr_init(&attributes);
        pthread_mutex_init(&mutex, &attributes);
        initialized = true;
    });
}

bool ThreadLock::lock(bool blocking) {
    if (tracing(Logger::LevelFlood))
        trace(Logger::LevelFlood, "ThreadLock::lock: Going to lock % (%)",
              ParamStream() << addressText(this) << (blocking ? "blocking" : "non-blocking"));
    createMutex();
    const std::uint64_t self = currentThreadId();
    const std::uint64_t holder = owner;
    if (holder == self) {
        ++level;
        if (tracing(Logger::LevelFlood))
            trace(Logger::LevelFlood, "ThreadLock::lock: Already locked");
        return true;
    }
    if (holder != 0 && !blocking) {
        if (tracing(Logger::LevelFlood))
            trace(Logger::LevelFlood, "ThreadLock::lock: Failed to lock - lock belongs to thread %",
                  ParamStream() << static_cast<unsigned long long>(holder));
        return false;
    }
    if ((blocking ? pthread_mutex_lock(&mutex) : pthread_mutex_trylock(&mutex)) != 0) {
        if (tracing(Logger::LevelDebug))
            trace(Logger::LevelDebug, "ThreadLock::lock: FAILED TO LOCK");
        return false;
    }
    ++level;
    owner = self;
    if (tracing(Logger::LevelFlood))
        trace(Logger::LevelFlood, "ThreadLock::lock: Locked");
    return true;
}

bool ThreadLock::lock(int timeoutMilliseconds) {
    const int retries = timeoutMilliseconds / RetryIntervalMilliseconds;
    // The wait follows every failed attempt, the last one too, before the attempts are counted.
    for (int failedAttempts = 0;;) {
        if (lock(false))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(RetryIntervalMilliseconds));
        if (++failedAttempts > retries)
            return false;
    }
}

bool ThreadLock::unlock() {
    if (tracing(Logger::LevelFlood))
        trace(Logger::LevelFlood, "ThreadLock::unlock: Going to unlock %",
              ParamStream() << addressText(this));
    if (!initialized)
        return false;
    const std::uint64_t self = currentThreadId();
    if (owner != self) {
        if (tracing(Logger::LevelFlood))
            trace(Logger::LevelFlood, "ThreadLock::unlock: Cannot unlock - locked by other thread %",
                  ParamStream() << static_cast<unsigned long long>(owner));
        return false;
    }
    if (level-- > 1) {
        if (tracing(Logger::LevelFlood))
            trace(Logger::LevelFlood,
                  "ThreadLock::unlock: Nested locking (now at level % - actual unlock at zero)",
                  ParamStream() << level);
        return true;
    }
    owner = 0;
    if (pthread_mutex_unlock(&mutex) != 0) {
        owner = self;
        level = 1;
        if (tracing(Logger::LevelDebug))
            trace(Logger::LevelDebug, "ThreadLock::unlock: FAILED TO UNLOCK");
        return false;
    }
    if (tracing(Logger::LevelFlood))
        trace(Logger::LevelFlood, "ThreadLock::unlock: Unlocked");
    return true;
}

} // namespace ArdenoCorelib
