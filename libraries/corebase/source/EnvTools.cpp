/*
 * Thin wrappers over the process environment. get clears the value first, so a missing variable
 * gives false and an empty string. set always overwrites an existing variable. remove and exists
 * report the C library results.
 */
#include "EnvTools.h"

#include <cstdlib>

namespace ArdenoCorelib {

bool EnvTools::get(const std::string& name, std::string& value) {
    value.clear();
    const char* found = std::getenv(name.c_str());
    if (found == nullptr) {
        return false;
    }
    value = found;
    return true;
}

bool EnvTools::set(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool EnvTools::remove(const std::string& name) {
    return ::unsetenv(name.c_str()) == 0;
}

bool EnvTools::exists(const std::string& name) {
    return std::getenv(name.c_str()) != nullptr;
}

} // namespace ArdenoCorelib
