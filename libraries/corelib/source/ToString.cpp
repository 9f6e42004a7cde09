// Text forms of numbers and system error numbers.
#include "ToString.h"

#include "StringTools.h"

#include <cstring>

namespace ArdenoCorelib {

ToString::~ToString() = default;

// Forwards to StringTools::toString, so the decimal text matches the rest of the library's number
// formatting.
std::string ToString::fromInt(long long value) {
    return StringTools::toString(value);
}

// Builds "errno=N: text"; for errorNumber 2 the result is "errno=2: " plus the C library's
// message, and a null from strerror gives "errno=2: Unknown error 2" instead.
std::string ToString::fromErrno(int errorNumber) {
    const std::string number = fromInt(errorNumber);
    const char* systemText = std::strerror(errorNumber);
    return "errno=" + number + ": " +
           (systemText != nullptr ? std::string(systemText) : "Unknown error " + number);
}

} // namespace ArdenoCorelib
