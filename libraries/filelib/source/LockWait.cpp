// LockWait: how a lock between processes is awaited, and the one loop that awaits every such lock.
#include "LockWait.h"

#include <time.h>

#include <cerrno>
#include <utility>

namespace ArdenoFilelib {

namespace {

// Sleeps for the pause; a signal ends it early only when interrupted then says true, so that other
// signals do not shorten the wait.
void pause(const std::function<bool()>& interrupted) {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(LockWait::Pause);
    timespec left = {0, static_cast<long>(nanoseconds.count())};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR && !interrupted()) {
    }
}

} // namespace

LockWait::LockWait(std::chrono::milliseconds patience, std::function<bool()> interrupted)
    : patience(patience < std::chrono::milliseconds::zero() ? std::chrono::milliseconds::zero() : patience),
      interrupted(std::move(interrupted)) {}

LockWait::Attempt LockWait::await(const std::function<Attempt()>& tryOnce) const {
    const long long tries = patience / Pause + 1;
    for (long long tried = 1;; ++tried) {
        if (interrupted()) {
            return Attempt::Interrupted;
        }
        const Attempt attempt = tryOnce();
        if (attempt != Attempt::Busy || tried == tries) {
            return attempt;
        }
        pause(interrupted);
    }
}

} // namespace ArdenoFilelib
