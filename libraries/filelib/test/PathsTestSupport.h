// Scratch directories and environment overrides shared by the directory, path and file tools tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "EnvTools.h"

namespace PathsTestSupport {

// A fresh directory below the system's temporary directory, removed with all it holds. Its path
// has no symbolic links in it, so that traced paths can be compared with it.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-paths-XXXXXX").string();
        if (::mkdtemp(&pattern[0]) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory");
        }
        path = std::filesystem::canonical(pattern).string();
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    [[nodiscard]] std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

// Sets an environment variable (or removes it, given no value) until the end of the scope, then
// puts back what was there before.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
        : name(std::move(name)) {
        std::string old;
        if (ArdenoCorelib::EnvTools::get(this->name, old)) {
            previous = old;
        }
        apply(value);
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;
    ~ScopedEnvironmentVariable() { apply(previous); }

private:
    void apply(const std::optional<std::string>& value) const {
        if (value) {
            ArdenoCorelib::EnvTools::set(name, *value);
        } else {
            ArdenoCorelib::EnvTools::remove(name);
        }
    }

    const std::string name;
    std::optional<std::string> previous;
};

} // namespace PathsTestSupport
