#pragma once
// Request parameter of the "system" messages: an installation-local key or a system value.

#include "ImsMessageParameter.h"

#include <string>

namespace ArdenoCorelib {

// Sent by ConfAgent, answered by SystemBase. The sender owns the object and the variable that
// `result` points to; the answerer writes the value there and sets `status`.
class SystemQueryParam : public ImsMessageParameter {
public:
    // Bits of `flags`; other bits are passed on and ignored by the system base.
    enum Flag : int { TrimWhiteSpace = 2, Modify = 16 };

    // Values of `status`, written by the answerer.
    enum Status : int {
        Unanswered = 0,
        Done = 1,
        NotFound = 3,
        WrongType = 4,
        TypeNotServed = 5,
        NoAccess = 6,
        InvalidSetType = 9,
        SetNoAccess = 10,
        SetFailed = 11
    };

    SystemQueryParam(const std::string& key, int type, void* result, int flags)
        : key(key), type(type), result(result), flags(flags) {}

    std::string key;
    // 20 system string; 21 to 25 local int, uint, float, string, set.
    int type = 0;
    // long long (21), unsigned long long (22), double (23), std::string (20, 24),
    // std::list<std::string> (25); for a set, the value to store.
    void* result = nullptr;
    int flags = 0;
    int status = Unanswered;
};

} // namespace ArdenoCorelib
