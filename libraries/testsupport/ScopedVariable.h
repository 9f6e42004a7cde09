// ScopedVariable: gives an environment variable a value for one test and restores it afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

// Sets (or, given no value, unsets) a variable; the destructor brings back what was there before.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::optional<std::string>& value) : name(std::move(name)) {
        if (const char* old = std::getenv(this->name.c_str())) {
            previous = old;
        }
        apply(value);
    }
    ~ScopedVariable() { apply(previous); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void apply(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

    std::string name;
    std::optional<std::string> previous;
};
