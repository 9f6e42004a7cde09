#include "SmartPointer.h"

#include "Logger.h"

namespace ArdenoCorelib {

// Only its address matters: it is the guard word of every well-formed SmartPointer.
int SecurityInt = 0;

void logReleaseFailure(const Exception& failure) {
    if (Log != nullptr) {
        Log->error(failure);
    }
}

} // namespace ArdenoCorelib
