/*
 * Tests DirTools' listing, pattern filtering, type queries, directory creation and removal. The
 * fixture directory holds regular files, a hidden name, an upper-case name, a sub-directory,
 * symbolic links and a FIFO. Each test gets a fresh TemporaryDirectory, and the expected lists
 * show which kinds of entry each query counts. Permission failures are produced by dropping the
 * file-access override capabilities for the thread during that test and restoring them afterwards.
 */
#include "DirTools.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "TemporaryDirectory.h"

using ArdenoFilelib::DirTools;

namespace {

// Any one-byte content will do; the temporary stream is flushed and closed at the end of the
// statement.
void writeFile(const std::string& path) {
    std::ofstream(path) << "x";
}

// readDir gives names in the order the directory yields them, which is not fixed, so they are
// sorted before comparing.
std::vector<std::string> sorted(const std::list<std::string>& names) {
    std::vector<std::string> result(names.begin(), names.end());
    std::sort(result.begin(), result.end());
    return result;
}

// A scheduler-like directory: plain, hidden and upper-case names, a sub-directory named like a
// match, links to a directory and to nothing, and a FIFO.
class DirToolsTest : public ::testing::Test {
protected:
    // listing is already set when the body runs, so the body can build paths from it.
    DirToolsTest() : listing(dir / "listing") {
        std::filesystem::create_directories(dir / "target");
        std::filesystem::create_directories(listing + "/d.oconf");
        for (const char* name : {"b.oconf", "a.oconf", ".h.oconf", "notes.txt", "Upper.OCONF"}) {
            writeFile(listing + "/" + name);
        }
        std::filesystem::create_directory_symlink(dir / "target", listing + "/x.oconf");
        std::filesystem::create_symlink(dir / "missing", listing + "/dangling.oconf");
        // A fixture without its FIFO would make later expectations wrong, so a failure stops the
        // test here.
        if (::mkfifo((listing + "/p.oconf").c_str(), 0600) != 0) {
            throw std::runtime_error("mkfifo failed");
        }
    }

    const TemporaryDirectory dir;
    const std::string listing;
};

// Links, even dangling ones or ones to a directory, and the FIFO all count as files; only the real
// directory d.oconf is left out. The set's byte order puts the dot name first, and the absence of
// Upper.OCONF shows that matching is case-sensitive.
TEST_F(DirToolsTest, GetFilesListsNonDirectoriesInByteOrder) {
    const std::set<std::string> files = DirTools::getFiles(listing, "*.oconf");
    const std::vector<std::string> expected = {".h.oconf",       "a.oconf", "b.oconf",
                                               "dangling.oconf", "p.oconf", "x.oconf"};
    EXPECT_EQ(std::vector<std::string>(files.begin(), files.end()), expected);
}

// x.oconf points at a directory yet is not listed, so links are not followed here.
TEST_F(DirToolsTest, GetSubDirsListsRealDirectoriesOnly) {
    const std::set<std::string> expected = {"d.oconf"};
    EXPECT_EQ(DirTools::getSubDirs(listing, "*"), expected);
    EXPECT_TRUE(DirTools::getSubDirs(listing, "*.txt").empty());
}

TEST_F(DirToolsTest, ReadDirAppliesPatternGroups) {
    struct Case {
        std::string pattern;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"*.oconf", {".h.oconf", "a.oconf", "b.oconf", "d.oconf", "dangling.oconf", "p.oconf", "x.oconf"}},
        {"*.OCONF", {"Upper.OCONF"}},
        {"  *.txt   a.* ", {"a.oconf", "notes.txt"}},
        {"'*.txt'", {"notes.txt"}},
        {"\"?.oconf\"", {"a.oconf", "b.oconf", "d.oconf", "p.oconf", "x.oconf"}},
        {"*.oconf -?.oconf", {".h.oconf", "dangling.oconf"}},
        {"*.oconf -?.oconf +a*", {".h.oconf", "a.oconf", "dangling.oconf"}},
        {"*.txt -* +n* a.oconf", {"a.oconf", "notes.txt"}},
        {"-*.oconf", {"Upper.OCONF", "notes.txt"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        // ~0u, the largest unsigned value, leaves the count effectively unlimited.
        EXPECT_EQ(sorted(DirTools::readDir(listing, c.pattern, ~0u)), c.expected);
    }
}

// A maximum of 3 stops after three names, and 0 returns none.
TEST_F(DirToolsTest, ReadDirStopsAtTheMaximum) {
    EXPECT_EQ(DirTools::readDir(listing, "*", 3).size(), 3u);
    EXPECT_TRUE(DirTools::readDir(listing, "*", 0).empty());
}

// An empty path, a missing one, a regular file and a dangling link are all reported the same way,
// with the path quoted in the message.
TEST_F(DirToolsTest, MissingDirectoryIsNoSuchDir) {
    for (const std::string& path :
         {std::string(), dir / "missing", listing + "/a.oconf", listing + "/dangling.oconf"}) {
        SCOPED_TRACE(path);
        try {
            (void)DirTools::getFiles(path, "*.oconf");
            ADD_FAILURE() << "no exception";
        } catch (const DirTools::NoSuchDir& e) {
            EXPECT_EQ(e.typeName, "NoSuchDir");
            EXPECT_EQ(e.getFullMessage(false),
                      "Trying to access \"" + path + "\", but no such dir (readDir)");
        }
    }
}

// Takes away, for the calling thread, the capabilities that let root read and write any
// directory, so that permission failures can be produced whoever runs the tests.
class WithoutAccessOverride {
public:
    // Capability version 3 uses two data structs, one per 32 bits, and both override bits are
    // below 32, so only the first struct's effective set changes. The permitted set is left alone,
    // which lets the destructor raise the saved sets again. Return values are not checked; the
    // probe in the test decides whether the drop worked.
    WithoutAccessOverride() {
        ::syscall(SYS_capget, &header, saved);
        __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header, lowered);
    }
    WithoutAccessOverride(const WithoutAccessOverride&) = delete;
    WithoutAccessOverride& operator=(const WithoutAccessOverride&) = delete;
    ~WithoutAccessOverride() { ::syscall(SYS_capset, &header, saved); }

private:
    // A pid of 0 in the header means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved[2]{};
};

// Mode 0 is set while the capabilities are still held; after they are dropped, the directory can
// be neither listed nor written.
TEST_F(DirToolsTest, PermissionFailures) {
    const std::string locked = dir / "locked";
    std::filesystem::create_directory(locked);
    writeFile(locked + "/file");
    ::chmod(locked.c_str(), 0);
    const WithoutAccessOverride asOrdinaryUser;
    // If the directory still opens, its mode is restored so the temporary directory can be cleaned
    // up, and the test is skipped.
    if (DIR* probe = ::opendir(locked.c_str())) {
        ::closedir(probe);
        ::chmod(locked.c_str(), 0700);
        GTEST_SKIP() << "permissions are not enforced here";
    }
    try {
        (void)DirTools::readDir(locked, "*", ~0u);
        ADD_FAILURE() << "no exception";
    } catch (const DirTools::ReadDir_Failed& e) {
        EXPECT_EQ(e.getFullMessage(false),
                  "Failed to read directory \"" + locked + "\" (errno#" + std::to_string(EACCES) + ")");
        EXPECT_EQ(e.getLocations(), " @logsrc{file=\"DirTools\" line=753};");
    }
    try {
        DirTools::createDir(locked + "/sub");
        ADD_FAILURE() << "no exception";
    } catch (const ArdenoFilelib::AccessDenied& e) {
        EXPECT_EQ(e.getFullMessage(false),
                  "Trying to access \"" + locked + "/sub\", but was denied (createDir)");
    }
    ::chmod(locked.c_str(), 0500);
    try {
        DirTools::remove(locked + "/file");
        ADD_FAILURE() << "no exception";
    } catch (const DirTools::AccessDenied& e) {
        EXPECT_EQ(e.getFullMessage(false),
                  "Trying to access \"" + locked + "/file\", but was denied (remove)");
    }
    ::chmod(locked.c_str(), 0700);
}

// isDir and exists follow links, so x.oconf is a directory and dangling.oconf does not exist,
// while isLink looks at the entry itself.
TEST_F(DirToolsTest, TypeQueries) {
    struct Case {
        std::string path;
        bool isDir, exists, isLink;
    };
    const std::vector<Case> cases = {
        {listing, true, true, false},
        {listing + "/d.oconf", true, true, false},
        {listing + "/x.oconf", true, true, true},
        {listing + "/a.oconf", false, true, false},
        {listing + "/p.oconf", false, true, false},
        {listing + "/dangling.oconf", false, false, true},
        {dir / "missing", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DirTools::isDir(c.path), c.isDir);
        EXPECT_EQ(DirTools::exists(c.path), c.exists);
        EXPECT_EQ(DirTools::isLink(c.path), c.isLink);
    }
}

// A repeated call and a trailing slash are accepted, and a level made through a linked directory
// lands in the link's target.
TEST_F(DirToolsTest, CreateDirMakesEveryLevelAndToleratesExisting) {
    DirTools::createDir(dir / "new/a/b");
    DirTools::createDir(dir / "new/a/b");
    DirTools::createDir(dir / "new/a/b/");
    EXPECT_TRUE(DirTools::isDir(dir / "new/a/b"));
    DirTools::createDir(listing + "/x.oconf/through-link");
    EXPECT_TRUE(DirTools::isDir(dir / "target/through-link"));
}

// A regular file on the way is reported as TargetExists naming that file; a 300-character name is
// rejected with ENAMETOOLONG.
TEST_F(DirToolsTest, CreateDirFailures) {
    const std::string file = listing + "/a.oconf";
    try {
        DirTools::createDir(file + "/sub");
        ADD_FAILURE() << "no exception";
    } catch (const DirTools::TargetExists& e) {
        EXPECT_EQ(e.getFullMessage(false), "\"" + file + "\" must not exists prior to operation (createDir)");
    }
    const std::string tooLong = dir / std::string(300, 'n');
    try {
        DirTools::createDir(tooLong);
        ADD_FAILURE() << "no exception";
    } catch (const DirTools::CreateDir_Failed& e) {
        EXPECT_NE(e.getFullMessage(false).find("errno=" + std::to_string(ENAMETOOLONG)), std::string::npos);
    }
}

// With a trailing slash the whole path is the directory to create; otherwise only the part before
// the last slash is made, and a bare name makes nothing.
TEST_F(DirToolsTest, EnsureParentExists) {
    DirTools::ensureParentExists(dir / "key/dir/");
    EXPECT_TRUE(DirTools::isDir(dir / "key/dir"));
    DirTools::ensureParentExists(dir / "conf/sub/file.oconf.tmp");
    EXPECT_TRUE(DirTools::isDir(dir / "conf/sub"));
    EXPECT_FALSE(DirTools::exists(dir / "conf/sub/file.oconf.tmp"));
    DirTools::ensureParentExists("relative-name-only");
    EXPECT_FALSE(DirTools::exists("relative-name-only"));
}

// Removing a tree deletes a link inside it but not the file the link names; a missing path is not
// an error, while a name too long to look up is.
TEST_F(DirToolsTest, RemoveTakesWholeTreesButNotLinkTargets) {
    writeFile(dir / "target/keep");
    std::filesystem::create_symlink(dir / "target/keep", listing + "/d.oconf/link");
    writeFile(listing + "/d.oconf/inner");
    DirTools::remove(listing);
    EXPECT_FALSE(DirTools::exists(listing));
    EXPECT_TRUE(DirTools::exists(dir / "target/keep"));
    DirTools::remove(dir / "target/keep");
    EXPECT_FALSE(DirTools::exists(dir / "target/keep"));
    DirTools::remove(dir / "missing");
    EXPECT_THROW(DirTools::remove(dir / std::string(300, 'n')), DirTools::Remove_Failed);
}

// The result must match the standard library's view of the current directory.
TEST(DirToolsTestCurrentDir, GetCurrentDirIsAbsolute) {
    EXPECT_EQ(DirTools::getCurrentDir(), std::filesystem::current_path().string());
}

} // namespace
