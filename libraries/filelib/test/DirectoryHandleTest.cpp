/*
 * Tests DirectoryHandle on a scratch directory whose entries include a symbolic link to a second,
 * sentinel directory and a link to a file in that sentinel. The cases check that open resolves the
 * path it is given once. Walking, reading, replacing, rewriting and removing look at entries
 * themselves and refuse links, and the sentinel is never touched. Lock cases check the lock files'
 * modes, the busy message naming the holder, release when the lock object goes, interruption, and
 * refusal of planted or readable lock files. Failures are compared by exception type name and
 * message text through thrownBy.
 */
#include "DirectoryHandle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "TemporaryDirectory.h"

using ArdenoCorelib::Exception;
using ArdenoFilelib::DirectoryHandle;
using ArdenoFilelib::LockWait;

namespace {

using Kind = DirectoryHandle::EntryKind;

// Reads the whole file in binary mode, so the text is compared byte for byte.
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
    // The links point outside dir, so each test can check that nothing reached through them
    // changed.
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

// open resolves "..", the link and the trailing slash in the caller's path, giving outside's own
// path. An empty path and a regular file fail with Access_Failed, and a missing directory fails
// with Entry_NotFound and its own message.
TEST_F(DirectoryHandleTest, OpenTakesTheCanonicalPathAndRefusesEmptyOrMissingOnes) {
    EXPECT_EQ(DirectoryHandle::open(dir / "inside/a/../link/").getPath(), outside.path)
        << "the caller's own path is resolved once";
    EXPECT_EQ(thrownBy([] { (void)DirectoryHandle::open(""); }), "Access_Failed");
    std::string text;
    EXPECT_EQ(thrownBy([this] { (void)DirectoryHandle::open(dir / "missing"); }, &text), "Entry_NotFound");
    EXPECT_EQ(text, "Directory \"" + (dir / "missing") + "\" does not exist");
    EXPECT_EQ(thrownBy([this] { (void)DirectoryHandle::open(dir / "inside/file"); }), "Access_Failed");
}

TEST_F(DirectoryHandleTest, WalkingNeverPassesALinkOrLeavesTheDirectory) {
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    EXPECT_EQ(inside.walk("a/b").getPath(), dir / "inside/a/b");
    struct Row {
        std::string relative, thrown, says;
    };
    // Links are refused at any level, including the last. "..", empty, absolute and doubled-slash
    // paths name no entry, and a 300-character component fails at the system call.
    const std::vector<Row> rows = {
        {"link", "Entry_Refused", "symbolic link"},
        {"link/x", "Entry_Refused", "symbolic link"},
        {"a/filelink", "Entry_Refused", "symbolic link"},
        {"..", "Entry_Refused", "names no entry"},
        {"a/../..", "Entry_Refused", "names no entry"},
        {"", "Entry_Refused", "names no entry"},
        {"/etc", "Entry_Refused", "names no entry"},
        {"a//b", "Entry_Refused", "names no entry"},
        {"missing", "Entry_NotFound", "No \"missing\""},
        {"file", "Entry_NotDirectory", "is not a directory"},
        {std::string(300, 'n'), "Access_Failed", "File name too long"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.relative);
        std::string text;
        EXPECT_EQ(thrownBy([&] { (void)inside.walk(row.relative); }, &text), row.thrown);
        EXPECT_NE(text.find(row.says), std::string::npos) << text;
        // walkCreating must refuse the same paths for the same reasons, except that it creates a
        // missing level instead of reporting it.
        EXPECT_EQ(thrownBy([&] { (void)inside.walkCreating(row.relative + "/new"); }),
                  row.thrown == "Entry_NotFound" ? "" : row.thrown);
    }
    // The sentinel still holds only its one file, so no walk created anything through a link.
    EXPECT_EQ(namesIn(outside.path), std::set<std::string>{"precious"});
    // The "missing" level made by walkCreating is gone again, because its Created result was
    // discarded without keep.
    EXPECT_EQ(inside.kindOf("missing"), Kind::Missing) << "the levels made went with the result";
}

TEST_F(DirectoryHandleTest, WalkCreatingReportsTheLevelsItMade) {
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    {
        // Only levels this call made are listed, since "a" already existed; keep leaves them in
        // place when made goes.
        DirectoryHandle::Created made = inside.walkCreating("a/x/y");
        EXPECT_EQ(made.getDirectory().getPath(), dir / "inside/a/x/y");
        EXPECT_EQ(made.getLevels(), (std::vector<std::string>{"a/x", "a/x/y"}));
        made.keep();
    }
    EXPECT_EQ(inside.walk("a/x").kindOf("y"), Kind::Directory);
    {
        // Without keep, discarding made takes back w, which is empty, but v stays because a file
        // was put in it.
        const DirectoryHandle::Created made = inside.walkCreating("a/x/v/w");
        EXPECT_EQ(made.getLevels(), (std::vector<std::string>{"a/x/v", "a/x/v/w"}));
        std::ofstream(dir / "inside/a/x/v/file") << "kept\n";
    }
    EXPECT_EQ(inside.walk("a/x/v").getSubdirectories(), std::set<std::string>{})
        << "an emptied level goes, one that holds something stays";
    EXPECT_EQ(inside.walk("a/x/v").kindOf("file"), Kind::RegularFile);
    // The link is found before anything is made, so not even a/z is created.
    EXPECT_EQ(thrownBy([&] { (void)inside.walkCreating("a/z/filelink/../w"); }), "Entry_Refused");
    EXPECT_EQ(inside.walk("a").kindOf("z"), Kind::Missing) << "a refused path creates nothing";
    // This fails only after n and n/m were made, and both are removed again.
    EXPECT_EQ(thrownBy([&] { (void)inside.walkCreating("n/m/" + std::string(300, 'n')); }), "Access_Failed");
    EXPECT_EQ(inside.kindOf("n"), Kind::Missing) << "a failed walk takes back the levels it made";
    // kindOf takes a single name, so a path with a slash is refused.
    EXPECT_EQ(thrownBy([&] { (void)inside.kindOf("a/z"); }), "Entry_Refused") << "names only";
}

// kindOf reports a link as Link, not as what it points to; getSubdirectories leaves the link out,
// and readFile accepts only a regular file.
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
        EXPECT_EQ(thrownBy([&] { (void)inside.readFile(name); }), "Access_Failed");
    }
}

// replaceFile keeps the mode set here, 0600, on the new content.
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
    // Links to a directory or a file, a FIFO and a directory are refused by both replaceFile and
    // rewriteFile, and the message must have no '%' left unfilled.
    for (const std::string name : {"link", "filelink", "fifo", "a"}) {
        SCOPED_TRACE(name);
        std::string text;
        EXPECT_EQ(thrownBy([&] { inside.replaceFile(name, "x"); }, &text) +
                      thrownBy([&] { inside.rewriteFile(name, "x"); }),
                  "Access_FailedAccess_Failed");
        EXPECT_EQ(text.find('%'), std::string::npos) << text;
    }
    {
        // With a FileSizeLimit of 2 in scope, writing the 8-byte text fails and the old content
        // stays.
        const FileSizeLimit limit(2);
        EXPECT_EQ(thrownBy([&] { inside.replaceFile("file", "too long"); }), "Access_Failed");
    }
    EXPECT_EQ(contentOf(dir / "inside/file"), "new\n");
    EXPECT_EQ(contentOf(outside / "precious"), "precious\n");
    // No other name is left in the directory after the replacement and the refusals.
    EXPECT_EQ(namesIn(dir / "inside"), (std::set<std::string>{"a", "fifo", "file", "filelink", "link"}));
}

// rewriteFile writes into the same inode, cutting off any old content that is longer than the new.
TEST_F(DirectoryHandleTest, RewritingKeepsTheFileItself) {
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    struct stat before, after;
    ASSERT_EQ(::stat((dir / "inside/file").c_str(), &before), 0);
    inside.rewriteFile("file", "a");
    ASSERT_EQ(::stat((dir / "inside/file").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(contentOf(dir / "inside/file"), "a") << "the longer old content is cut";
    EXPECT_EQ(thrownBy([&] { inside.rewriteFile("missing", "x"); }), "Access_Failed");
}

// deeplink sits inside the tree being removed: the link goes but the sentinel it names stays
// intact, and a missing name is accepted.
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
    ASSERT_EQ(::chmod((dir / "inside/file").c_str(), 0664), 0);
    // A wait of 0 tries once and gives up at once.
    const LockWait once(std::chrono::milliseconds(0));
    {
        const std::optional<DirectoryHandle::ExclusiveLock> lock = inside.lockEntry("file", once);
        ASSERT_TRUE(lock.has_value());
        struct stat lockFile;
        ASSERT_EQ(::stat((dir / "inside/.file.lock").c_str(), &lockFile), 0);
        // The file is 0664, and its lock file gets 0220, the write bits only.
        EXPECT_EQ(lockFile.st_mode & 07777, 0220u) << "who may write the file, and no reader";
        std::string text;
        // Even in the same process, a second lock on the name is busy, and the message names the
        // holding process and the wait.
        EXPECT_EQ(thrownBy([&] { (void)inside.lockEntry("file", once); }, &text), "Lock_Busy");
        EXPECT_EQ(text, "\"file\" in \"" + (dir / "inside") + "\" is locked by process " +
                            std::to_string(::getpid()) + " (waited 0 s)");
        EXPECT_TRUE(DirectoryHandle::open(dir / "inside").lockEntry("a", once).has_value())
            << "another file's lock is another lock";
    }
    // Destroying the lock object released the lock, so taking it again succeeds.
    EXPECT_TRUE(inside.lockEntry("file", once).has_value()) << "released with the object";
    // Interrupted at the first question, long before a day's wait would end.
    EXPECT_FALSE(inside.lockEntry("file", LockWait(std::chrono::hours(24), [] { return true; })).has_value());
    // The lock file is removed together with its lock.
    EXPECT_EQ(namesIn(dir / "inside"), (std::set<std::string>{"a", "file", "link"})) << "nothing left behind";
}

// A lock file is writable only by those who may write its directory, keeps out other processes,
// naming the holder, and goes with its lock; what a writer planted at its name is refused.
TEST_F(DirectoryHandleTest, ALockFileKeepsOutOthersAndGoesWithItsLock) {
    // A directory of 0775 gives the lock file 0620: the owner may read and write, the group may
    // only write.
    ASSERT_EQ(::chmod((dir / "inside").c_str(), 0775), 0);
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    const LockWait once(std::chrono::milliseconds(0));
    {
        const std::optional<DirectoryHandle::FileLock> lock = inside.lockFile(".lock", once);
        ASSERT_TRUE(lock.has_value());
        struct stat made;
        ASSERT_EQ(::stat((dir / "inside/.lock").c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0620u);
        const std::string expected = "Lock file \"" + (dir / "inside/.lock") + "\" is held by process " +
                                     std::to_string(::getpid()) + " (waited 0 s)";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // _exit ends the child without running test teardown or destructors, which would otherwise
        // remove the directories the parent still uses.
        if (child == 0) {
            std::string text;
            const std::string thrown = thrownBy([&] { (void)inside.lockFile(".lock", once); }, &text);
            ::_exit(thrown == "Lock_Busy" && text == expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(namesIn(dir / "inside"), (std::set<std::string>{"a", "file", "link"})) << "the file goes";

    // A symbolic link, and then a hard link to another file, are planted at the lock name; both
    // are refused, and neither target is written.
    std::filesystem::create_symlink(outside / "precious", dir / "inside/.lock");
    EXPECT_EQ(thrownBy([&] { (void)inside.lockFile(".lock", once); }), "Access_Failed");
    std::filesystem::remove(dir / "inside/.lock");
    ASSERT_EQ(::link((dir / "inside/file").c_str(), (dir / "inside/.lock").c_str()), 0);
    EXPECT_EQ(thrownBy([&] { (void)inside.lockFile(".lock", once); }), "Access_Failed");
    EXPECT_EQ(contentOf(outside / "precious"), "precious\n");
    EXPECT_EQ(contentOf(dir / "inside/file"), "file\n");
}

TEST_F(DirectoryHandleTest, ALockFileThatOthersMayReadIsRefusedAndLeftAlone) {
    const DirectoryHandle inside = DirectoryHandle::open(dir / "inside");
    // A lock file of mode 0644 is refused with a message saying it may be read by others, and it
    // is left in place.
    writeFile(dir / "inside/.file.lock", "");
    ASSERT_EQ(::chmod((dir / "inside/.file.lock").c_str(), 0644), 0);
    std::string text;
    EXPECT_EQ(thrownBy([&] { (void)inside.lockEntry("file", LockWait(std::chrono::hours(24))); }, &text),
              "Access_Failed");
    EXPECT_NE(text.find("may be read by others"), std::string::npos) << text;
    EXPECT_EQ(namesIn(dir / "inside"), (std::set<std::string>{".file.lock", "a", "file", "link"}));
    // What a killed holder left is taken over, and removed with the lock.
    ASSERT_EQ(::chmod((dir / "inside/.file.lock").c_str(), 0200), 0);
    // At 0200 the left-over file is accepted, and it is gone once the temporary lock is released.
    EXPECT_TRUE(inside.lockEntry("file", LockWait(std::chrono::milliseconds(0))).has_value());
    EXPECT_EQ(namesIn(dir / "inside"), (std::set<std::string>{"a", "file", "link"}));
}

} // namespace
