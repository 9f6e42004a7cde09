// Text forms of numbers and system error numbers.
#include "ToString.h"

#include "StringTools.h"

#include <cstring>

namespace ArdenoCorelib {

// Defaulted out of line, so the destructor is emitted in this translation unit.
ToString::~ToString() = default;

// Widens every integer to long long, so one StringTools overload serves all callers.
std::string ToString::fromInt(long long value) {
    return StringTools::toString(value);
}

std::string ToString::fromErrno(int errorNumber) {
    const std::string number = fromInt(errorNumber);
    const char* systemText = std::strerror(errorNumber);
    // A null or empty system text falls back to "Unknown error <n>", so some text always follows
    // "errno=<n>: ".
    const bool haveText = systemText != nullptr && *systemText != '\0';
    return "errno=" + number + ": " + (haveText ? std::string(systemText) : "Unknown error " + number);
}

} // namespace ArdenoCorelib
