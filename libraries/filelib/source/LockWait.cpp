// LockWait: how a lock between processes is awaited, and the one loop that awaits every such lock.
#include "LockWait.h"

#include <time.h>

#include <utility>

namespace ArdenoFilelib {

namespace {

// Sleeps for the pause or until a signal arrives, whichever comes first.
void pause() {
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(LockWait::Pause);
    const timespec time = {0, static_cast<long>(nanoseconds.count())};
    ::nanosleep(&time, nullptr);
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
        pause();
    }
}

} // namespace ArdenoFilelib
