// TemporaryDirectory: a scratch directory for one test, removed with all it holds.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

// Created below the system's temporary directory. Its path has no symbolic links in it, so that
// traced paths can be compared with it.
class TemporaryDirectory {
public:
    TemporaryDirectory() : TemporaryDirectory(std::filesystem::temp_directory_path().string()) {}
    // Below the given directory instead, for a test that needs a particular file system.
    explicit TemporaryDirectory(const std::string& parent) {
        std::string pattern = (std::filesystem::path(parent) / "quorvel-test-XXXXXX").string();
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
