#include "DirectoryHandle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "TemporaryDirectory.h"

using ArdenoCorelib::Exception;
using ArdenoFilelib::DirectoryHandle;

namespace {

using Kind = DirectoryHandle::EntryKind;

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The exception class an action throws, with its rendered text; "" when it throws none.
std::string thrownBy(const std::function<void()>& action, std::string* text = nullptr) {
    try {
        action();
    } catch (const Exception& e) {
        if (text != nullptr) {
            *text = e.getFullMessage(false);
        }
        return e.typeName;
    }
    return "";
}

// A scratch directory with a sentinel directory beside it that a link inside points to.
class DirectoryHandleTest : public testing::Test {
protected:
    DirectoryHandleTest() {
        std::filesystem::create_directories(dir / "inside/a/b");
        writeFile(dir / "inside/file", "file\n");
        writeFile(outside / "precious", "precious\n");
        std::filesystem::create_directory_symlink(outside.path, dir / "inside/link");
        std::filesystem::create_symlink(outside / "precious", dir / "inside/a/filelink");
    }

    TemporaryDirectory dir;
    TemporaryDirectory outside;
};

TEST_F(DirectoryHandleTest, OpenTakesTheCanonicalPathAndRefusesEmptyOrMissingOnes) {
    EXPECT_EQ(DirectoryHandle::open(dir / "inside/a/../link/").getPath(), outside.path)
        << "the caller's own path is resolved once";
    EXPECT_EQ(thrownBy([] { (void)DirectoryHandle::open(""); }), "Open_EmptyPath");
    std::string text;
    EXPECT_EQ(thrownBy([this] { (void)DirectoryHandle::open(dir / "missing"); }, &text), "Open_NotFound");
    EXPECT_EQ(text, "Directory \"" + (dir / "missing") + "\" does not exist");
    EXPECT_EQ(thrownBy([this] { (void)DirectoryHandle::open(dir / "inside/file"); }), "Open_Failed");
}

TEST_F(DirectoryHandleTest, WalkingNeverPassesALinkOrLeavesTheDirectory) {
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    EXPECT_EQ(inside.walk("a/b").getPath(), dir / "inside/a/b");
    struct Row {
        std::string relative, thrown;
    };
    const std::vector<Row> rows = {
        {"link", "Walk_Link"},
        {"link/x", "Walk_Link"},
        {"a/filelink", "Walk_Link"},
        {"..", "Walk_InvalidName"},
        {"a/../..", "Walk_InvalidName"},
        {"", "Walk_InvalidName"},
        {"/etc", "Walk_InvalidName"},
        {"a//b", "Walk_InvalidName"},
        {"missing", "Walk_NotFound"},
        {"file", "Walk_NotDirectory"},
        {std::string(300, 'n'), "Walk_Failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.relative);
        EXPECT_EQ(thrownBy([&] { (void)inside.walk(row.relative); }), row.thrown);
        std::vector<std::string> created;
        EXPECT_EQ(thrownBy([&] { (void)inside.walkCreating(row.relative + "/new", created); }),
                  row.thrown == "Walk_NotFound" ? "" : row.thrown);
    }
    EXPECT_EQ(namesIn(outside.path), std::set<std::string>{"precious"});
    EXPECT_TRUE(inside.removeEmptyDirectory("missing/new"));
    EXPECT_TRUE(inside.removeEmptyDirectory("missing"));
    EXPECT_FALSE(inside.removeEmptyDirectory("a")) << "not empty";
    EXPECT_FALSE(inside.removeEmptyDirectory("link")) << "a link is no directory of its own";
}

TEST_F(DirectoryHandleTest, WalkCreatingReportsTheLevelsItMade) {
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    std::vector<std::string> created;
    EXPECT_EQ(inside.walkCreating("a/x/y", created).getPath(), dir / "inside/a/x/y");
    EXPECT_EQ(created, (std::vector<std::string>{"a/x", "a/x/y"}));
    created.clear();
    EXPECT_EQ(thrownBy([&] { (void)inside.walkCreating("a/z/filelink/../w", created); }), "Walk_InvalidName");
    EXPECT_EQ(created, std::vector<std::string>{}) << "a refused path creates nothing";
    EXPECT_EQ(inside.walk("a").kindOf("z"), Kind::Missing);
    EXPECT_EQ(thrownBy([&] { (void)inside.kindOf("a/z"); }), "Walk_InvalidName") << "names only";
}

TEST_F(DirectoryHandleTest, KindsAndSubdirectoriesLookAtTheEntriesThemselves) {
    ASSERT_EQ(::mkfifo((dir / "inside/fifo").c_str(), 0600), 0);
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    EXPECT_EQ(inside.kindOf("a"), Kind::Directory);
    EXPECT_EQ(inside.kindOf("file"), Kind::RegularFile);
    EXPECT_EQ(inside.kindOf("link"), Kind::Link);
    EXPECT_EQ(inside.kindOf("fifo"), Kind::Other);
    EXPECT_EQ(inside.kindOf("missing"), Kind::Missing);
    EXPECT_EQ(inside.getSubdirectories(), std::set<std::string>{"a"});
    EXPECT_EQ(inside.readFile("file"), "file\n");
    for (const std::string name : {"fifo", "link", "a", "missing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(thrownBy([&] { (void)inside.readFile(name); }), "Read_Failed");
    }
}

TEST_F(DirectoryHandleTest, ReplacingKeepsModeAndLeavesNothingBeside) {
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    ASSERT_EQ(::chmod((dir / "inside/file").c_str(), 0600), 0);
    inside.replaceFile("file", "new\n");
    struct stat info;
    ASSERT_EQ(::stat((dir / "inside/file").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(contentOf(dir / "inside/file"), "new\n");

    ASSERT_EQ(::mkfifo((dir / "inside/fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(outside / "precious", dir / "inside/filelink");
    for (const std::string name : {"link", "filelink", "fifo", "a"}) {
        SCOPED_TRACE(name);
        std::string text;
        EXPECT_EQ(thrownBy([&] { inside.replaceFile(name, "x"); }, &text) +
                      thrownBy([&] { inside.rewriteFile(name, "x"); }),
                  "Write_FailedWrite_Failed");
        EXPECT_EQ(text.find('%'), std::string::npos) << text;
    }
    {
        const FileSizeLimit limit(2);
        EXPECT_EQ(thrownBy([&] { inside.replaceFile("file", "too long"); }), "Write_Failed");
    }
    EXPECT_EQ(contentOf(dir / "inside/file"), "new\n");
    EXPECT_EQ(contentOf(outside / "precious"), "precious\n");
    EXPECT_EQ(namesIn(dir / "inside"), (std::set<std::string>{"a", "fifo", "file", "filelink", "link"}));
}

TEST_F(DirectoryHandleTest, RewritingKeepsTheFileItself) {
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    struct stat before, after;
    ASSERT_EQ(::stat((dir / "inside/file").c_str(), &before), 0);
    inside.rewriteFile("file", "a");
    ASSERT_EQ(::stat((dir / "inside/file").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(contentOf(dir / "inside/file"), "a") << "the longer old content is cut";
    EXPECT_EQ(thrownBy([&] { inside.rewriteFile("missing", "x"); }), "Write_Failed");
}

TEST_F(DirectoryHandleTest, RemovingATreeRemovesLinksButNotWhatTheyName) {
    std::filesystem::create_directory_symlink(outside.path, dir / "inside/a/b/deeplink");
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    inside.removeTree("a");
    inside.removeTree("link");
    inside.removeTree("missing");
    EXPECT_EQ(namesIn(dir / "inside"), std::set<std::string>{"file"});
    EXPECT_EQ(contentOf(outside / "precious"), "precious\n");
}

TEST_F(DirectoryHandleTest, TheLockKeepsOutOthersUntilItGoes) {
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    const int other = ::open((dir / "inside").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    {
        const DirectoryHandle::ExclusiveLock lock = inside.lockExclusive(std::chrono::milliseconds(0), [] {});
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    }
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
    EXPECT_EQ(namesIn(dir / "inside"), (std::set<std::string>{"a", "file", "link"})) << "nothing left behind";
}

} // namespace
