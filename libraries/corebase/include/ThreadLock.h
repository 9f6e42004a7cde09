#pragma once
// Re-entrant mutual-exclusion lock guarding the shared tables of the core library.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace ArdenoCorelib {

// A lock that the holding thread may take again; it is released at the outermost unlock.
//
// Threads: any thread may lock and unlock; the holder is identified by its kernel thread id,
// so each successful lock must be matched by one unlock from the same thread.
// Re-entrancy: a thread that holds the lock gets it again at once and only counts the nesting.
// Failure: nothing throws; a lock that cannot be taken or released yields false and a trace line.
// Every step is traced through the shared logger at the flood level.
class ThreadLock {
public:
    // Scoped holder for blocking locks, so that every path out of a block releases the lock.
    class Guard {
    public:
        explicit Guard(ThreadLock& held) : lock(held), locked(held.lock(true)) {}
        ~Guard() {
            if (locked)
                lock.unlock();
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        ThreadLock& lock;
        bool locked;
    };

    ThreadLock() = default;
    virtual ~ThreadLock();
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;

    bool lock(bool blocking = true);
    bool lock(int timeoutMilliseconds);
    bool unlock();

    // The kernel id of the calling thread (the gettid system call), cached per thread and read afresh
    // in a forked child.
    static std::uint64_t currentThreadId();

private:
    void createMutex();

    // Atomic because lock() reads them before it holds the mutex, and the lazy creation may race.
    std::atomic<bool> initialized{false};
    std::atomic<std::uint64_t> owner{0};
    std::int32_t level = 0;
    pthread_mutex_t mutex{};
    pthread_mutexattr_t attributes{};
    std::once_flag creation;
};

} // namespace ArdenoCorelib
