// LockWait: how a lock between processes is awaited, and the one loop that awaits every such lock.
#pragma once

#include <chrono>
#include <functional>

namespace ArdenoFilelib {

// Which lock serves what, and why:
// - File registry keys: first DirectoryHandle::lockFile, a lock file in the key's directory that only
//   those who may write the directory can take or replace, which keeps the registry's writers apart;
//   then ProcessLock, as below, for the other programs that share the registry's layout. One wait
//   bounds all the locks of an operation, and ends once the process has intercepted SIGINT or
//   SIGTERM.
// - An application's single instance: ProcessLock, a lockf lock on a named file in "/tmp", so that
//   unrelated processes, which share nothing but the name, meet on it.
// - oconf set: DirectoryHandle::lockEntry, a flock lock on the lock file ".NAME.lock" beside the
//   edited file, so that the writers of one file exclude each other, and a writer may remove the
//   new files that killed writers of the file left before it renames its own. Only who may write
//   the file can take it: the lock file grants writing as the file does and reading to nobody, and
//   flock needs an open description, so a reader has no way to hold it and make a set wait. (A
//   lock on the directory needs only read access to it; a write lock on the file itself is held
//   up by the read lock any reader may take.) Readers never look at it. Its holder removes it
//   while still holding it, and a taker makes sure that the name still names what it locked.
// - The new file that replaces another (NewFile) needs no lock: its random name is created with
//   O_EXCL, so no two writers ever share one.
// The locking call differs per use; how long and how a lock held by another process is awaited is
// this one policy. The one wait outside it is ProcessLock's wait without limit (lock(true), for the
// frame's instance numbers), a blocking lockf.
//
// A wait makes single tries Pause apart, patience / Pause + 1 of them (one for zero patience), and
// asks interrupted before each: a true answer ends the wait. A signal that arrives during a pause
// has interrupted asked at once, so that SIGINT or SIGTERM end a wait without delay where the caller
// counts them as interruptions. A plain value; await runs on the calling thread.
class LockWait {
public:
    // What one try or a whole wait came to; the first is success.
    enum class Attempt { Acquired, Busy, Failed, Interrupted };

    static constexpr std::chrono::milliseconds Pause{10};

    // A wait that the caller cannot interrupt unless it says how.
    explicit LockWait(
        std::chrono::milliseconds patience, std::function<bool()> interrupted = [] { return false; });

    [[nodiscard]] std::chrono::milliseconds getPatience() const { return patience; }

    // Calls tryOnce until it answers other than Busy, or the tries run out (Busy), or interrupted
    // says true (Interrupted); returns that answer.
    [[nodiscard]] Attempt await(const std::function<Attempt()>& tryOnce) const;

private:
    std::chrono::milliseconds patience;
    std::function<bool()> interrupted;
};

} // namespace ArdenoFilelib
