/*
 * Tests TargetFile, which loads a file under a lock and replaces it with new text, against
 * interruptions and other programs acting on the same file. The `interrupted` callback is expected
 * to stop both a wait for a busy lock and a replace, with the file left as it was. The `reached`
 * callback reports each step of a replace, so a test can check the file and the global CommitPoint
 * there, or run a shell command that moves, removes or rewrites the file. A replace is expected to
 * pass CommitPoint only at the rename; any race ends in a named exception saying nothing was
 * written.
 */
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

#include "ChildProcess.h"
#include "CommitPoint.h"
#include "DirectoryHandle.h"
#include "LockWait.h"
#include "TemporaryDirectory.h"

using ArdenoCorelib::CommitPoint;
using ArdenoFilelib::DirectoryHandle;
using ArdenoFilelib::LockWait;
using ArdenoFilelib::TargetFile;
using Step = TargetFile::Step;

namespace {

// The starting content of each edited file, compared against afterwards to show that nothing was
// written.
const std::string Text = "root\n{\n}\n";

// Binary mode keeps the bytes exact; the temporary stream flushes and closes when the statement
// ends.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Entry names only, so a test can check that no temporary file is left and whether the lock file
// is there.
std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Interruption is checked twice, first while waiting for a lock held elsewhere and then in a
// replace on a loaded file.
TEST(TargetFileTest, AnInterruptionEndsTheLockWaitAndTheEditWithNothingWritten) {
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    writeFile(file, Text);
    bool interrupted = false;
    TargetFile::Options options;
    options.interrupted = [&interrupted] { return interrupted; };
    {
        // A second handle on the directory holds the entry's lock the way another editor would,
        // for the span of this block.
        const DirectoryHandle holder = DirectoryHandle::open(dir.path);
        const auto lock = holder.lockEntry("f.oconf", LockWait(std::chrono::milliseconds(0)));
        ASSERT_TRUE(lock.has_value());
        options.lockWait = std::chrono::milliseconds(0);
        // With a zero wait the busy lock fails at once, which shows the lock is really held before
        // the interrupted wait is tried.
        EXPECT_THROW((void)TargetFile(file, options), DirectoryHandle::Lock_Busy);
        // Interrupted at the first check, long before a day's wait would end.
        options.lockWait = std::chrono::hours(24);
        interrupted = true;
        EXPECT_THROW((void)TargetFile(file, options), TargetFile::Interrupted);
    }
    // The holder's lock was released when its block ended, so this construction gets the lock.
    interrupted = false;
    TargetFile target(file, options);
    EXPECT_EQ(target.getText(), Text);
    interrupted = true;
    EXPECT_THROW(target.replace("root\n{\n\ta=b\n}\n"), TargetFile::Interrupted);
    EXPECT_EQ(contentOf(file), Text);
    // The target is still alive here, so its lock file stays beside the file.
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{".f.oconf.lock", "f.oconf"})) << "the lock is held";
}

TEST(TargetFileTest, ReplacesTheFileItReadAndPassesTheCommitPointAtTheRename) {
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    writeFile(file, Text);
    CommitPoint::reset();
    TargetFile::Options options;
    std::vector<Step> steps;
    // Runs at every reported step, each of which comes before the rename, so the file must still
    // hold the old text and the commit point must not yet be passed.
    options.reached = [&steps, &file](Step step) {
        steps.push_back(step);
        EXPECT_FALSE(CommitPoint::passed());
        EXPECT_EQ(contentOf(file), Text);
    };
    TargetFile target(file, options);
    target.replace("root\n{\n\ta=b\n}\n");
    EXPECT_TRUE(CommitPoint::passed());
    // CommitPoint is global state, so it is reset again to leave a clean state for the next test.
    CommitPoint::reset();
    EXPECT_EQ(steps,
              (std::vector<Step>{Step::Loaded, Step::NewFileWritten, Step::NewFileFlushed, Step::Renaming}));
    EXPECT_EQ(contentOf(file), "root\n{\n\ta=b\n}\n");
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{".f.oconf.lock", "f.oconf"})) << "the lock is held";
}

// Another program acts on the file at one step of an edit, as a shell command given the file's path.
struct Race {
    // Shown in the trace so a failing combination can be told apart.
    const char* name;
    const char* script;
    // The exception's type name the edit should end with.
    const char* thrown;
    // The file afterwards, "" when it is gone.
    std::string left;
};

// Same byte count as Text, so only the content itself shows the rewrite.
const std::string Rewritten = "ROOT\n{\n}\n";

// Three races at each of four steps make twelve runs, each in a fresh directory.
TEST(TargetFileTest, AFileRenamedRemovedOrRewrittenAtAnyStepIsLeftAsTheOtherProgramMadeIt) {
    const std::vector<Race> races = {
        {"a deploy's mv over it", "printf 'root\\n{\\n\\tnew=1\\n}\\n' > \"$1.new\" && mv \"$1.new\" \"$1\"",
         "Replace_Moved", "root\n{\n\tnew=1\n}\n"},
        {"rm", "rm \"$1\"", "Replace_Moved", ""},
        {"an in-place rewrite of the same size", "printf 'ROOT\\n{\\n}\\n' > \"$1\"", "Replace_Changed",
         Rewritten},
    };
    for (const Race& race : races) {
        for (const Step at : {Step::Loaded, Step::NewFileWritten, Step::NewFileFlushed, Step::Renaming}) {
            SCOPED_TRACE(std::string(race.name) + " at step " + std::to_string(static_cast<int>(at)));
            TemporaryDirectory dir;
            const std::string file = dir / "f.oconf";
            writeFile(file, Text);
            CommitPoint::reset();
            TargetFile::Options options;
            options.reached = [&](Step step) {
                if (step == at) {
                    // In `sh -c script sh file`, "sh" becomes $0 and the file path $1 for the
                    // script.
                    const ChildProcess::Result other = runCommand({"/bin/sh", "-c", race.script, "sh", file});
                    ASSERT_EQ(other.exitValue, 0) << other.err;
                }
            };
            std::string thrown;
            try {
                TargetFile target(file, options);
                target.replace("root\n{\n\ta=b\n}\n");
            } catch (const ArdenoCorelib::Exception& e) {
                // The type name is compared as a string, so one catch serves every expected
                // exception.
                thrown = e.typeName;
                EXPECT_NE(e.getFullMessage(false).find("nothing was written"), std::string::npos);
            }
            EXPECT_EQ(thrown, race.thrown);
            EXPECT_FALSE(CommitPoint::passed());
            EXPECT_EQ(std::filesystem::exists(file) ? contentOf(file) : "", race.left);
            // The target is destroyed by now, so its lock file must be gone too; after `rm` the
            // directory is empty.
            EXPECT_EQ(namesIn(dir.path),
                      race.left.empty() ? std::set<std::string>{} : std::set<std::string>{"f.oconf"});
        }
    }
}

// The read asks for an interruption before each chunk: the second question comes between the first
// chunk and the next, where another program rewrites the file in place.
TEST(TargetFileTest, AFileRewrittenWhileItIsReadIsRefused) {
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    // 200009 bytes, so the read takes more than one chunk.
    const std::string old = "root\n{\n" + std::string(200000, ' ') + "}\n";
    std::string rewritten = old;
    rewritten[0] = 'R';
    // Both changes keep the length, so the refusal cannot rest on the size; byte 0 is in the part
    // already read.
    rewritten[150000] = '#';
    writeFile(file, old);
    writeFile(dir / "rewritten", rewritten);
    int questions = 0;
    TargetFile::Options options;
    options.interrupted = [&] {
        if (++questions == 3) {
            // `cp` onto an existing file rewrites it in place rather than replacing the entry.
            EXPECT_EQ(runCommand({"/bin/cp", dir / "rewritten", file}).exitValue, 0);
        }
        return false;
    };
    std::string thrown;
    try {
        TargetFile target(file, options);
        // The new text differs from the old, so a write would really be needed.
        target.replace(old + "\n");
    } catch (const TargetFile::Replace_Changed& e) {
        thrown = e.getFullMessage(false);
    }
    EXPECT_NE(thrown.find("while it was edited; nothing was written"), std::string::npos) << thrown;
    // The other program's text is what stays.
    EXPECT_EQ(contentOf(file), rewritten);
}

} // namespace
