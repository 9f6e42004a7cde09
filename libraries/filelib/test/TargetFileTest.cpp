#include "TargetFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "DirectoryHandle.h"
#include "TemporaryDirectory.h"

using ArdenoFilelib::DirectoryHandle;
using ArdenoFilelib::TargetFile;

namespace {

const std::string Text = "root\n{\n}\n";

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(TargetFileTest, AnInterruptionEndsTheLockWaitAndTheEditWithNothingWritten) {
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    writeFile(file, Text);
    bool interrupted = false;
    TargetFile::Options options;
    options.interrupted = [&interrupted] { return interrupted; };
    {
        const int lock = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        options.lockWait = std::chrono::milliseconds(0);
        EXPECT_THROW((void)TargetFile(file, options), DirectoryHandle::Lock_Busy);
        // Interrupted at the first check, long before a day's wait would end.
        options.lockWait = std::chrono::hours(24);
        interrupted = true;
        EXPECT_THROW((void)TargetFile(file, options), TargetFile::Interrupted);
        ::close(lock);
    }
    interrupted = false;
    TargetFile target(file, options);
    EXPECT_EQ(target.getText(), Text);
    interrupted = true;
    EXPECT_THROW(target.replace("root\n{\n\ta=b\n}\n"), TargetFile::Interrupted);
    EXPECT_EQ(contentOf(file), Text);
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"f.oconf"});
}

TEST(TargetFileTest, ReplacesTheFileItRead) {
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    writeFile(file, Text);
    TargetFile target(file, {});
    target.replace("root\n{\n\ta=b\n}\n");
    EXPECT_EQ(contentOf(file), "root\n{\n\ta=b\n}\n");
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"f.oconf"});
}

} // namespace
