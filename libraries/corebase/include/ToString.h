// Text forms of numbers and system error numbers for message parameters.
#pragma once

#include <string>

namespace ArdenoCorelib {

/// Small helpers that turn system values into message parameter text.
class ToString {
public:
    virtual ~ToString();

    /// Decimal text: "0" for zero, a leading "-" for negative values.
    static std::string fromInt(long long value);
    /// "errno=N: " and the system's text for the error number, or "Unknown error N" without one.
    static std::string fromErrno(int errorNumber);
};

} // namespace ArdenoCorelib
