#pragma once
// Test helper: a file registry root of its own for one test.

#include "FileRegistry.h"
#include "TemporaryDirectory.h"

#include <filesystem>
#include <string>

namespace ArdenoCorelibTest {

// Points the registry at a fresh temporary directory (or a directory below it) with the
// ARDENO_FREG_DIR override switched off, and afterwards restores the registry's root settings and
// removes the lock files that the keys of this root left in "/tmp".
class ScratchRegistry {
public:
    explicit ScratchRegistry(const std::string& below = "")
        : root(below.empty() ? directory.path : directory / below),
          savedRoot(ArdenoCorelib::FileRegistry::RootDir),
          savedEnvRoot(ArdenoCorelib::FileRegistry::EnvRootDir),
          savedEnvRootRead(ArdenoCorelib::FileRegistry::EnvRootDirRead) {
        std::filesystem::create_directories(root);
        ArdenoCorelib::FileRegistry::EnvRootDir.clear();
        ArdenoCorelib::FileRegistry::EnvRootDirRead = true;
        ArdenoCorelib::FileRegistry::setRootDir(root);
    }
    ~ScratchRegistry() {
        ArdenoCorelib::FileRegistry::setRootDir(savedRoot);
        ArdenoCorelib::FileRegistry::EnvRootDir = savedEnvRoot;
        ArdenoCorelib::FileRegistry::EnvRootDirRead = savedEnvRootRead;
        removeLockFiles(directory.path);
    }
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    // The path of a registry file or directory given with "/" below the root.
    std::string operator/(const std::string& relative) const { return root + "/" + relative; }

    // The lock file of a lock name, as ProcessLock names it.
    static std::string lockFileOf(std::string name) {
        for (char& c : name) {
            if (c == '/' || c == ':' || c == '\\')
                c = '_';
        }
        return "/tmp/lock_" + name;
    }

    // Removes the lock files of every lock named by a path at or below the directory.
    static void removeLockFiles(const std::string& directory) {
        const std::string prefix = std::filesystem::path(lockFileOf(directory)).filename().string();
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
            const std::string name = entry.path().filename().string();
            if (name == prefix || name.rfind(prefix + "_", 0) == 0)
                std::filesystem::remove(entry.path(), ignored);
        }
    }

    TemporaryDirectory directory;
    const std::string root;

private:
    const std::string savedRoot;
    const std::string savedEnvRoot;
    const bool savedEnvRootRead;
};

} // namespace ArdenoCorelibTest
