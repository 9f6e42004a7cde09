#pragma once
// CommitPoint: whether this process has already made the change it was asked to make.

#include <csignal>

namespace ArdenoCorelib {

// A command that replaces a file or a registry value passes its commit point at the rename that
// puts the new content in place. Before it, a failure or a signal leaves everything as it was and
// is reported as such; after it, the change is made, and the command's result is success whatever
// signal or failure follows. The frame's process entry asks passed() when it decides the exit
// value.
//
// Threads: one thread passes the point; passed() may be read from a signal handler. Nothing here
// allocates or fails.
class CommitPoint {
public:
    // Called right after the rename that made the change.
    static void pass() noexcept;
    [[nodiscard]] static bool passed() noexcept;
    // For a process that runs several commands one after another, as tests do.
    static void reset() noexcept;

private:
    static volatile std::sig_atomic_t Passed;
};

} // namespace ArdenoCorelib
