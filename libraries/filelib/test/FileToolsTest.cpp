/*
 * Tests FileTools' reading, writing, moving, touching and path helpers, each inside its own
 * TemporaryDirectory. readRegularFile reads only regular files. readNamedFile and fileToString
 * also read FIFOs, and readNamedFile decompresses gzip names. A callback or a pending SIGTERM can
 * cut short fileToString's wait on a FIFO. The writing tests check that stringToFile replaces
 * content whole, keeps the mode and owner of the file or link target it replaces, leaves nothing
 * beside it after a failure or under contention, and ignores entries planted beside it. The path
 * helpers are checked for directory marks, parents and bases.
 */
#include "FileTools.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChildProcess.h"
#include "FileSizeLimit.h"
#include "GzipCodec.h"
#include "GlobalData.h"
#include "TemporaryDirectory.h"

using ArdenoFilelib::CopyParams;
using ArdenoFilelib::FileTools;
using ArdenoFilelib::GzipCodec;

namespace {

// Shorthand for every read-back check.
std::string contentOf(const std::string& path) {
    return FileTools::fileToString(path);
}

TEST(FileToolsTest, TypeQueriesLookAtTheEntryItself) {
    const TemporaryDirectory dir;
    FileTools::stringToFile("x", dir / "file", FileTools::WriteReplace);
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "dirlink");
    std::filesystem::create_symlink(dir / "missing", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        bool isFile, isLink;
    };
    // isFile is false only for a directory or a missing or empty path: a FIFO counts, and links
    // count without being followed, even a dangling one or one to a directory.
    const std::vector<Case> cases = {
        {dir / "file", true, false},
        {dir / "sub", false, false},
        {dir / "dirlink", true, true},
        {dir / "dangling", true, true},
        {dir / "fifo", true, false},
        {dir / "missing", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileTools::isFile(c.path), c.isFile);
        EXPECT_EQ(FileTools::isLink(c.path), c.isLink);
    }
}

// Only a regular file is read, through a link too; nothing else is opened, so a FIFO without a
// writer is passed over at once instead of being waited for.
TEST(FileToolsTest, ReadRegularFileReadsOnlyRegularFiles) {
    const TemporaryDirectory dir;
    // Contains a NUL byte, so reading must not stop there.
    const std::string text("a\0b\n", 4);
    FileTools::stringToFile(text, dir / "file", FileTools::WriteReplace);
    std::filesystem::create_symlink(dir / "file", dir / "link");
    std::filesystem::create_directory(dir / "sub");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "fifo", dir / "fifolink");
    struct Case {
        std::string name;
        std::optional<std::string> content;
    };
    // A link to a regular file is followed and read; a directory, a FIFO and a link to a FIFO give
    // nullopt, while a missing path throws below.
    const std::vector<Case> cases = {
        {"file", text},
        {"link", text},
        {"sub", std::nullopt},
        {"fifo", std::nullopt},
        {"fifolink", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileTools::readRegularFile(dir / c.name), c.content);
    }
    EXPECT_THROW((void)FileTools::readRegularFile(dir / "missing"), FileTools::FileToString_Failed);
}

// A named file is the one the system finds under the path as typed: a "\" or "$NAME" is part of the
// name; a FIFO is read to its end; a gzip name decompresses compressed content only.
TEST(FileToolsTest, ReadNamedFileReadsThePathAsTheSystemResolvesIt) {
    const TemporaryDirectory dir;
    const std::string text("a\0b\n", 4);
    const std::string packed = GzipCodec::compress(text);
    // The name holds a backslash, spaces and variable-like words; reading it back shows none of
    // them is expanded.
    FileTools::stringToFile(text, dir / "a\\b $HOME %HOME%", FileTools::WriteReplace);
    std::filesystem::create_directories(dir / "x/y");
    // link points at x/y, so the system resolves link/../f to x/f ("up"), not to f ("textual") as
    // folding ".." in the text would give.
    std::filesystem::create_symlink(dir / "x/y", dir / "link");
    FileTools::stringToFile("up", dir / "x/f", FileTools::WriteReplace);
    FileTools::stringToFile("textual", dir / "f", FileTools::WriteReplace);
    // Decompression follows the final ending in any case: packed.oconf.GZ is unpacked,
    // plain.oconf.gz holds plain text and still reads as that text, and packed.gz.oconf comes back
    // packed.
    FileTools::stringToFile(packed, dir / "packed.oconf.GZ", FileTools::WriteReplace);
    FileTools::stringToFile(text, dir / "plain.oconf.gz", FileTools::WriteReplace);
    FileTools::stringToFile(packed, dir / "packed.gz.oconf", FileTools::WriteReplace);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The writer blocks in open until readNamedFile opens the FIFO as its reader, so the "fifo"
    // row must come before the join.
    std::thread writer([&dir, &text] {
        const int fifo = ::open((dir / "fifo").c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_EQ(::write(fifo, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fifo);
    });
    struct Case {
        std::string name;
        std::optional<std::string> content;
    };
    const std::vector<Case> cases = {
        {"a\\b $HOME %HOME%", text}, {"link/../f", std::string("up")}, {"packed.oconf.GZ", text},
        {"plain.oconf.gz", text},    {"packed.gz.oconf", packed},      {"fifo", text},
        {"x", std::nullopt},         {"missing", std::nullopt},        {"f/below", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileTools::readNamedFile(dir / c.name), c.content);
    }
    writer.join();
    EXPECT_EQ(FileTools::readNamedFile(""), std::nullopt);
    // Mode 0 makes the file unreadable, but root reads it anyway, so the throw is checked only for
    // other users.
    ASSERT_EQ(::chmod((dir / "f").c_str(), 0), 0);
    if (::geteuid() != 0) {
        EXPECT_THROW((void)FileTools::readNamedFile(dir / "f"), FileTools::FileToString_Failed);
    }
    // A truncated archive fails inside GzipCodec, and that error reaches the caller unchanged.
    FileTools::stringToFile(packed.substr(0, 12), dir / "cut.gz", FileTools::WriteReplace);
    EXPECT_THROW((void)FileTools::readNamedFile(dir / "cut.gz"), GzipCodec::Decompress_Failed);
}

// The texts shrink from 200000 bytes to empty, so each write must drop the longer tail of the one
// before.
TEST(FileToolsTest, StringToFileReplacesAndFileToStringReadsBack) {
    const TemporaryDirectory dir;
    const std::string path = dir / "value";
    for (const std::string& text :
         {std::string(200000, 'y'), std::string("a\0b\n", 4), std::string("5\n"), std::string()}) {
        SCOPED_TRACE(text.size());
        FileTools::stringToFile(text, path, FileTools::WriteReplace);
        EXPECT_EQ(contentOf(path), text);
    }
}

// A FIFO is read as its writer gives it, whenever the writer comes; a wait for one that never comes
// ends when the process is asked to stop.
TEST(FileToolsTest, FileToStringReadsAFifoAndStopsWaitingWhenInterrupted) {
    const TemporaryDirectory dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The shell writes "a\nb" once its open of the FIFO meets a reader; contentOf must wait for it
    // and read to the end.
    ChildProcess writer({"/bin/sh", "-c", "printf 'a\\nb' > \"$1\"", "sh", fifo});
    EXPECT_EQ(contentOf(fifo), "a\nb");
    EXPECT_EQ(writer.finish().exitValue, 0);

    int asked = 0;
    // The callback is polled while waiting for a writer; returning true on the third call ends the
    // wait with FileToString_Interrupted, and asked shows exactly three polls.
    EXPECT_THROW((void)FileTools::fileToString(fifo, [&asked] { return ++asked == 3; }),
                 FileTools::FileToString_Interrupted);
    EXPECT_EQ(asked, 3);
    // Without a callback, a SIGTERM recorded in GlobalData interrupts the wait; reset clears it
    // for later tests.
    ArdenoCorelib::GlobalData::setSignalInHandler(SIGTERM);
    EXPECT_THROW((void)contentOf(fifo), FileTools::FileToString_Interrupted)
        << "by default an intercepted SIGTERM";
    ArdenoCorelib::GlobalData::reset();
}

TEST(FileToolsTest, ReadAndWriteFailures) {
    const TemporaryDirectory dir;
    try {
        (void)FileTools::fileToString(dir / "missing");
        ADD_FAILURE() << "no exception";
    } catch (const FileTools::FileToString_Failed& e) {
        // Only the start is compared, because the text after errno=2 comes from the system.
        EXPECT_EQ(
            e.getFullMessage(false).rfind("Failed to read file \"" + (dir / "missing") + "\" (errno=2: ", 0),
            0u);
    }
    EXPECT_THROW((void)FileTools::fileToString(dir.path), FileTools::FileToString_Failed);
    EXPECT_THROW(FileTools::stringToFile("x", dir / "missing/value", FileTools::WriteReplace),
                 FileTools::StringToFile_Failed);
    // 1 is not a mode stringToFile accepts, and the check below shows that nothing was created.
    EXPECT_THROW(FileTools::stringToFile("x", dir / "value", 1), FileTools::StringToFile_UnknownMode);
    EXPECT_FALSE(FileTools::isFile(dir / "value"));
}

// Entry names, used to show that writes leave no temporary or backup files beside the target.
std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(FileToolsTest, StringToFileThatFailsKeepsTheOldContentAndLeavesNothingBeside) {
    const TemporaryDirectory dir;
    const std::string path = dir / "value";
    FileTools::stringToFile("old\n", path, FileTools::WriteReplace);
    {
        // Under the limit set for this block, writing 4096 bytes must fail.
        const FileSizeLimit limit(1024);
        EXPECT_THROW(FileTools::stringToFile(std::string(4096, 'n'), path, FileTools::WriteReplace),
                     FileTools::StringToFile_Failed);
    }
    // The failed write leaves the old content in place and no partial file beside it.
    EXPECT_EQ(contentOf(path), "old\n");
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"value"});
}

TEST(FileToolsTest, StringToFileKeepsTheModeOfTheFileItReplaces) {
    const TemporaryDirectory dir;
    // A fixed umask makes the mode of a new file predictable; it is restored before the checks.
    const mode_t mask = ::umask(022);
    FileTools::stringToFile("new file", dir / "fresh", FileTools::WriteReplace);
    FileTools::stringToFile("old", dir / "private", FileTools::WriteReplace);
    ASSERT_EQ(::chmod((dir / "private").c_str(), 0640), 0);
    FileTools::stringToFile("replaced", dir / "private", FileTools::WriteReplace);
    ::umask(mask);
    struct stat fresh, replaced;
    ASSERT_EQ(::stat((dir / "fresh").c_str(), &fresh), 0);
    ASSERT_EQ(::stat((dir / "private").c_str(), &replaced), 0);
    EXPECT_EQ(fresh.st_mode & 07777, 0644u) << "a new file is shaped by the umask";
    // The replaced file keeps its own 0640 instead of the mode a new file would get.
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    EXPECT_EQ(contentOf(dir / "private"), "replaced");
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"fresh", "private"}));
}

TEST(FileToolsTest, StringToFileThroughALinkSavesTheFileItNamesAndKeepsItsModeAndOwner) {
    const TemporaryDirectory dir;
    const std::string real = dir / "real.oconf";
    FileTools::stringToFile("old", real, FileTools::WriteReplace);
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // Only the superuser can give the file away; anyone else keeps their own.
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    }
    // A relative link beside its target; writing through it must replace real.oconf and leave
    // link.oconf a link.
    ASSERT_EQ(::symlink("real.oconf", (dir / "link.oconf").c_str()), 0);

    FileTools::stringToFile("new", dir / "link.oconf", FileTools::WriteReplace);

    EXPECT_TRUE(FileTools::isLink(dir / "link.oconf"));
    EXPECT_EQ(contentOf(real), "new");
    struct stat info;
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // As root, the owner given away above must survive the replacement.
    EXPECT_EQ(info.st_uid, superuser ? 65534u : ::geteuid());
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"link.oconf", "real.oconf"}));

    // A dangling link is not followed into creating its missing target: the write fails and
    // nothing appears at "missing".
    ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
    EXPECT_THROW(FileTools::stringToFile("x", dir / "dangling", FileTools::WriteReplace),
                 FileTools::StringToFile_Failed);
    EXPECT_FALSE(FileTools::isFile(dir / "missing"));
}

TEST(FileToolsTest, StringToFileLeavesWhatIsPlantedBesideAlone) {
    const TemporaryDirectory dir;
    const TemporaryDirectory outside;
    const std::string path = dir / "conf";
    const std::string victim = outside / "victim";
    FileTools::stringToFile("victim", victim, FileTools::WriteReplace);
    FileTools::stringToFile("old", path, FileTools::WriteReplace);
    // Links into another directory and FIFOs sit under names a temporary file might take.
    // stringToFile must neither write through them nor remove them, so victim keeps its text.
    ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp").c_str()), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (dir / ".conf.tmp").c_str()), 0);
    ASSERT_EQ(::mkfifo((path + ".fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    FileTools::stringToFile("new", path, FileTools::WriteReplace);
    // Writing to a FIFO or to a directory fails instead of replacing it or blocking.
    EXPECT_THROW(FileTools::stringToFile("x", dir / "fifo", FileTools::WriteReplace),
                 FileTools::StringToFile_Failed)
        << "a FIFO is not replaced, nor waited for";
    EXPECT_THROW(FileTools::stringToFile("x", dir.path, FileTools::WriteReplace),
                 FileTools::StringToFile_Failed);

    EXPECT_EQ(contentOf(path), "new");
    EXPECT_EQ(contentOf(victim), "victim");
    // Every planted entry is still there next to the new conf.
    EXPECT_EQ(namesIn(dir.path),
              (std::set<std::string>{".conf.tmp", "conf", "conf.fifo", "conf.tmp", "fifo"}));
}

// Writers of one file never take each other's new file: the last whole content wins.
TEST(FileToolsTest, ConcurrentStringToFileCallsLeaveOneWholeContent) {
    const TemporaryDirectory dir;
    const std::string path = dir / "shared";
    FileTools::stringToFile("start", path, FileTools::WriteReplace);
    // Six forked children each write a 5000-byte text of their own letter 40 times. A child's exit
    // status is its count of failed writes, so 0 means all 40 succeeded.
    constexpr int Writers = 6;
    std::vector<pid_t> children;
    for (int writer = 0; writer < Writers; ++writer) {
        // The child leaves through _exit, so dir's destructor runs only in the parent.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int round = 0; round < 40; ++round) {
                try {
                    FileTools::stringToFile(std::string(5000, static_cast<char>('a' + writer)), path,
                                            FileTools::WriteReplace);
                } catch (const ArdenoCorelib::Exception&) {
                    ++failures;
                }
            }
            ::_exit(failures);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string content = contentOf(path);
    ASSERT_EQ(content.size(), 5000u);
    // One letter throughout shows that the content came whole from a single write and was not
    // interleaved.
    EXPECT_EQ(content, std::string(5000, content.front()));
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"shared"});
}

TEST(FileToolsTest, MoveReplacesAnExistingFileWhenAllowed) {
    const TemporaryDirectory dir;
    FileTools::stringToFile("new", dir / "conf.tmp", FileTools::WriteReplace);
    FileTools::stringToFile("old content", dir / "conf", FileTools::WriteReplace);

    // Default CopyParams refuse an existing target; the CopyParams(2, 1024) used below lets it be
    // replaced.
    EXPECT_THROW(FileTools::move(dir / "conf.tmp", dir / "conf", CopyParams()), FileTools::Move_TargetExists);
    EXPECT_EQ(contentOf(dir / "conf"), "old content");

    FileTools::move(dir / "conf.tmp", dir / "conf", CopyParams(2, 1024));
    EXPECT_EQ(contentOf(dir / "conf"), "new");
    EXPECT_FALSE(FileTools::isFile(dir / "conf.tmp"));

    // With the source already moved away, move fails with errno 2 and the target keeps its
    // content.
    try {
        FileTools::move(dir / "conf.tmp", dir / "conf", CopyParams(2, 1024));
        ADD_FAILURE() << "no exception";
    } catch (const FileTools::Move_Failed& e) {
        EXPECT_EQ(e.getFullMessage(false).rfind("Failed to move \"" + (dir / "conf.tmp") + "\" to \"" +
                                                    (dir / "conf") + "\" (errno=2: ",
                                                0),
                  0u);
    }
    EXPECT_EQ(contentOf(dir / "conf"), "new");
}

TEST(FileToolsTest, MoveAcrossFileSystemsCopiesThroughTheBuffer) {
    const TemporaryDirectory dir;
    const std::string otherFileSystem = "/dev/shm";
    struct stat here, there;
    // Skipped unless /dev/shm lies on another device than the temporary directory, since only then
    // must move copy instead of renaming.
    if (::stat(dir.path.c_str(), &here) != 0 || ::stat(otherFileSystem.c_str(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system at " << otherFileSystem;
    }
    // The process id keeps the name apart from other runs sharing /dev/shm.
    const std::string source = otherFileSystem + "/quorvel-paths-move-" + std::to_string(::getpid());
    const std::string text = "spans several buffers of seven bytes";
    FileTools::stringToFile(text, source, FileTools::WriteReplace);
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    FileTools::stringToFile("old", dir / "target", FileTools::WriteReplace);

    // With seven-byte buffers, as the text says, its 36 bytes pass in five full chunks and one of
    // a single byte.
    FileTools::move(source, dir / "target", CopyParams(2, 7));

    EXPECT_EQ(contentOf(dir / "target"), text);
    EXPECT_FALSE(FileTools::isFile(source));
    struct stat moved;
    ASSERT_EQ(::stat((dir / "target").c_str(), &moved), 0);
    // The source's 0640 carries over to the copy.
    EXPECT_EQ(moved.st_mode & 07777, 0640u);
    // Only the target remains, so no temporary copy is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
}

TEST(FileToolsTest, TouchCreatesOrRefreshes) {
    const TemporaryDirectory dir;
    FileTools::touch(dir / "new");
    EXPECT_EQ(contentOf(dir / "new"), "");

    FileTools::stringToFile("kept", dir / "old", FileTools::WriteReplace);
    // Access and modification times are set to 1000 seconds after the epoch, so a refreshed
    // modification time must be larger.
    const timespec longAgo[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "old").c_str(), longAgo, 0), 0);
    FileTools::touch(dir / "old");
    struct stat info;
    ASSERT_EQ(::stat((dir / "old").c_str(), &info), 0);
    EXPECT_GT(info.st_mtim.tv_sec, 1000);
    EXPECT_EQ(contentOf(dir / "old"), "kept");

    // touch does not create missing directories.
    EXPECT_THROW(FileTools::touch(dir / "missing/file"), FileTools::Touch_Failed);
}

TEST(FileToolsTest, ProcessPathMarksDirectories) {
    const TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "etc/sub");
    struct Case {
        std::string path, expected;
    };
    // A directory gains a trailing slash, ".." and doubled slashes are folded, and the empty path
    // stays empty.
    const std::vector<Case> cases = {
        {dir / "etc", dir / "etc/"},
        {dir / "etc/sub/../", dir / "etc/"},
        {dir / "etc/" + "../", dir.path + "/"},
        {dir / "etc//server.conf", dir / "etc/server.conf"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileTools::processPath(c.path), c.expected);
    }
}

TEST(FileToolsTest, ParentAndBaseEndWalkingAtTheRoot) {
    struct Case {
        std::string path, parent, base;
    };
    // getParent keeps the trailing slash and gives empty for the root or a bare name; getBase
    // drops the slash, so "/opt/x/bin/" has base "bin".
    const std::vector<Case> cases = {
        {"/opt/x/bin/quorvel", "/opt/x/bin/", "quorvel"},
        {"/opt/x/bin/", "/opt/x/", "bin"},
        {"/opt", "/", "opt"},
        {"/", "", ""},
        {"bin/quorvel", "bin/", "quorvel"},
        {"bin/", "", "bin"},
        {"quorvel", "", "quorvel"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileTools::getParent(c.path), c.parent);
        EXPECT_EQ(FileTools::getBase(c.path), c.base);
    }
    std::vector<std::string> walked;
    // The parent of "/" is empty, so walking upward stops after the root instead of repeating it.
    for (std::string dir = "/opt/x/bin/"; !dir.empty(); dir = FileTools::getParent(dir)) {
        walked.push_back(dir);
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"/opt/x/bin/", "/opt/x/", "/opt/", "/"}));
}

// The current directory is returned with a trailing slash, in the same form as the parents above.
TEST(FileToolsTest, GetCurrentDirEndsInSeparator) {
    EXPECT_EQ(FileTools::getCurrentDir(), std::filesystem::current_path().string() + "/");
}

} // namespace
