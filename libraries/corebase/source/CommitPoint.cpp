// CommitPoint: whether this process has already made the change it was asked to make.
#include "CommitPoint.h"

namespace ArdenoCorelib {

volatile std::sig_atomic_t CommitPoint::Passed = 0;

void CommitPoint::pass() noexcept {
    Passed = 1;
}

bool CommitPoint::passed() noexcept {
    return Passed != 0;
}

void CommitPoint::reset() noexcept {
    Passed = 0;
}

} // namespace ArdenoCorelib
