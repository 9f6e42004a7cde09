#include "SmartPointer.h"

#include "Logger.h"

#include <new>

namespace ArdenoCorelib {

// Only its address matters: it is the guard word of every well-formed SmartPointer.
int SecurityInt = 0;

void logReleaseFailure(const Exception& failure) {
    if (Log != nullptr) {
        Log->error(failure);
    }
}

void freeCountBlock(void* block) noexcept {
    ::operator delete(block);
}

} // namespace ArdenoCorelib
