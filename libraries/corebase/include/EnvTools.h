// EnvTools: reading and writing the process environment.
#pragma once

#include <string>

namespace ArdenoCorelib {

// Thin, checked access to environment variables. The environment is process-wide: callers that
// change it from several threads must serialise those changes themselves.
class EnvTools {
public:
    // Clears value; when the variable is set, copies it into value and returns true.
    static bool get(const std::string& name, std::string& value);
    // Sets or overwrites the variable; false when the platform refuses (such as a name with "=").
    static bool set(const std::string& name, const std::string& value);
    // Unsets the variable; false when the platform refuses the name.
    static bool remove(const std::string& name);
    // True when the variable is set, also when it is set to the empty string.
    static bool exists(const std::string& name);
};

} // namespace ArdenoCorelib
