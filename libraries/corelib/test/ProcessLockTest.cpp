/*
 * Exercises ProcessLock, a lock named by a string and kept as a file under "/tmp". The tests cover
 * counted nested holds and their release, timed waits, forked processes and files planted at the
 * lock path. A replacement open records the flags of each open of a test lock file before passing
 * the call on to the C library, so one test can check how the file is created. The fixture gives
 * each test a name built from the process id and the test name, and removes the lock file
 * afterwards. Holds are checked from outside with the otherProcessCanLock and LockHeldElsewhere
 * helpers.
 */
#include "ProcessLock.h"

#include "LogRecorder.h"
#include "OtherProcess.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

using namespace ArdenoCorelib;
using namespace ArdenoCorelibTest;

namespace {

// Matched against the start of every opened path; it is "/tmp/lock_" followed by the start of the
// fixture's names, so only these tests' lock files are recorded.
constexpr char TestLockFilePrefix[] = "/tmp/lock_quorvel-test-";

// Builds the LockWait argument that selects the lock overload whose Outcome the tests read for its
// code and cause.
ArdenoFilelib::LockWait waitingFor(long long milliseconds) {
    return ArdenoFilelib::LockWait(std::chrono::milliseconds(milliseconds));
}

// The flags of every open of a lock file of these tests.
std::vector<int>& lockFileOpenFlags() {
    // Built on the first call rather than at program start, so open can record into it however
    // early it runs.
    static std::vector<int> flags;
    return flags;
}

} // namespace

// Stands in for the C library's open in this test program, to see the flags the locks pass.
extern "C" int open(const char* path, int flags, ...) {
    // The mode is a variadic argument that exists only when O_CREAT is given, so it is read only
    // then; otherwise 0 is passed on, which the real open does not use without O_CREAT.
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    // Compares only the prefix's characters, leaving out its terminating null, so any path that
    // begins with it counts.
    if (std::strncmp(path, TestLockFilePrefix, sizeof TestLockFilePrefix - 1) == 0)
        lockFileOpenFlags().push_back(flags);
    using Open = int (*)(const char*, int, ...);
    // RTLD_NEXT finds the next definition of open after this one, the C library's; it is looked up
    // once and kept for every later call.
    static const auto next = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "open"));
    return next(path, flags, mode);
}

namespace {

// Each test locks a name of its own and removes the lock file it leaves in "/tmp".
class ProcessLockTest : public ::testing::Test {
protected:
    // The process id keeps names apart from other runs of the program at the same time, and the
    // test name keeps tests apart. path is where the lock puts the file for that name, as the
    // first test confirms.
    ProcessLockTest()
        : name("quorvel-test-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()),
          path("/tmp/lock_" + name) {}
    // Removes the lock file even when the test fails, so none is left behind in "/tmp".
    ~ProcessLockTest() override { std::remove(path.c_str()); }

    const std::string name;
    const std::string path;
};

// The failure message is matched with its % placeholders, so entries hold the message pattern
// before its values are filled in.
long countRecords(const std::vector<LogEntry>& records, const std::string& message) {
    return std::count_if(records.begin(), records.end(),
                         [&](const LogEntry& entry) { return entry.message == message; });
}

std::string contentOf(const std::string& file) {
    std::ifstream in(file);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// lstat reports a symbolic link itself rather than its target, and a missing file gives mode 0.
mode_t modeOf(const std::string& file) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Slashes, colons and backslashes in the name each become an underscore, and lockFilePath gives
// the same path without any lock.
TEST_F(ProcessLockTest, SeparatorsBecomeUnderscoresBehindTheLockFilePrefix) {
    ProcessLock lock("a/b:c\\d");
    EXPECT_TRUE(lock.initialize());
    EXPECT_EQ(lock.name, "/tmp/lock_a_b_c_d");
    EXPECT_TRUE(lock.initialize()) << "a second initialisation keeps the path";
    EXPECT_EQ(lock.name, "/tmp/lock_a_b_c_d");
    EXPECT_EQ(ProcessLock::lockFilePath("a/b:c\\d"), lock.name) << "the path without a lock";
}

// An object with no name throws HaveNoName on lock, with an empty message; a name can be set once,
// and a second setName throws AlreadyHaveName.
TEST_F(ProcessLockTest, NamingFailuresThrowTheirClasses) {
    ProcessLock unnamed;
    try {
        unnamed.lock(false);
        FAIL() << "locking without a name";
    } catch (const ProcessLock::HaveNoName& e) {
        EXPECT_EQ(e.typeName, "HaveNoName");
        EXPECT_EQ(e.getMessage(), "");
    }
    unnamed.setName("x");
    EXPECT_THROW(unnamed.setName("y"), ProcessLock::AlreadyHaveName);
    EXPECT_EQ(ProcessLock::LockFailed().typeName, "LockFailed");
}

// Each successful lock adds one hold, and the file lock is released only when the count falls back
// to zero. An unlock with no hold left fails and leaves owner at 0.
TEST_F(ProcessLockTest, NestedHoldsAreReleasedAtTheLastUnlock) {
    ProcessLock lock(name);
    ASSERT_TRUE(lock.lock(false));
    ASSERT_TRUE(lock.lock(true));
    EXPECT_EQ(lock.holdCount, 2u);
    EXPECT_EQ(lock.owner, getpid());
    EXPECT_FALSE(otherProcessCanLock(name));

    EXPECT_TRUE(lock.unlock());
    EXPECT_FALSE(otherProcessCanLock(name)) << "one hold is left";
    EXPECT_TRUE(lock.unlock());
    EXPECT_TRUE(otherProcessCanLock(name));
    EXPECT_FALSE(lock.unlock()) << "released twice";
    EXPECT_EQ(lock.owner, 0);
}

// Two objects of one name in one process keep separate hold counts. Neither the inner object's
// release nor its destructor, which runs with one hold still taken, may free the lock the outer
// object has.
TEST_F(ProcessLockTest, ASecondObjectOfTheSameNameLeavesTheFirstHoldInPlace) {
    ProcessLock outer(name);
    ASSERT_TRUE(outer.lock(false));
    {
        ProcessLock inner(name);
        EXPECT_FALSE(inner.unlock()) << "not taken through this object";
        ASSERT_TRUE(inner.lock(false));
        EXPECT_TRUE(inner.unlock());
        EXPECT_FALSE(otherProcessCanLock(name)) << "the inner release must not drop the outer hold";
        ASSERT_TRUE(inner.lock(false));
        EXPECT_TRUE(inner.assertFDescOpen());
    }
    EXPECT_FALSE(otherProcessCanLock(name)) << "nor may the inner object's destructor";
    EXPECT_TRUE(outer.unlock());
    EXPECT_TRUE(otherProcessCanLock(name));
}

// Releasing the outer object first still leaves the inner object's hold in force until it too
// unlocks.
TEST_F(ProcessLockTest, TheInnerObjectMayOutliveTheOuterHold) {
    ProcessLock outer(name);
    ProcessLock inner(name);
    ASSERT_TRUE(outer.lock(false));
    ASSERT_TRUE(inner.lock(false));
    EXPECT_TRUE(outer.unlock());
    EXPECT_FALSE(otherProcessCanLock(name));
    EXPECT_TRUE(inner.unlock());
    EXPECT_TRUE(otherProcessCanLock(name));
}

// The destructor drops all three holds at once, but the file stays for the next locker.
TEST_F(ProcessLockTest, DestructorReleasesEveryHold) {
    {
        ProcessLock lock(name);
        ASSERT_TRUE(lock.lock(false));
        ASSERT_TRUE(lock.lock(false));
        ASSERT_TRUE(lock.lock(false));
    }
    EXPECT_TRUE(otherProcessCanLock(name));
    EXPECT_TRUE(::access(path.c_str(), F_OK) == 0) << "the lock file stays on disk";
}

// A refused lock changes neither owner nor hold count, so the following unlock has nothing to
// release.
TEST_F(ProcessLockTest, ALockHeldElsewhereIsRefused) {
    const LockHeldElsewhere other(name);
    ProcessLock lock(name);
    EXPECT_FALSE(lock.lock(false));
    EXPECT_EQ(lock.owner, 0);
    EXPECT_EQ(lock.holdCount, 0u);
    EXPECT_FALSE(lock.unlock());
}

// A timed lock retries every 10 ms plus once more, logging one failure per try: 100 ms gives
// 100/10+1 = 11, 5 ms gives 0+1 = 1, 19 ms gives 1+1 = 2, and -1 gives a single try.
TEST_F(ProcessLockTest, TimedLockMakesOneTryPerTenMillisecondsAndOneMore) {
    LogRecorder recorder;
    const LevelScope flood(Logger::LevelFlood, Logger::LevelFlood);
    const LockHeldElsewhere other(name);
    const std::string failure = "ProcessLock::lock: Failed to lock % (%)";
    ProcessLock lock(name);
    // Drains the records made during setup, so the first count holds only the 100 ms attempt.
    recorder.taken();

    EXPECT_FALSE(lock.lock(100));
    EXPECT_EQ(countRecords(recorder.taken(), failure), 11);
    EXPECT_FALSE(lock.lock(5));
    EXPECT_EQ(countRecords(recorder.taken(), failure), 1);
    EXPECT_FALSE(lock.lock(19ULL));
    EXPECT_EQ(countRecords(recorder.taken(), failure), 2);
    EXPECT_FALSE(lock.lock(-1));
    EXPECT_EQ(countRecords(recorder.taken(), failure), 1);
}

// A timeout of 0 waits with no limit: the child takes the lock, reports through ready and releases
// after 100 ms, and the parent's lock(0) must then succeed.
TEST_F(ProcessLockTest, ZeroTimeoutWaitsForTheOtherProcess) {
    int released[2];
    ASSERT_EQ(::pipe(released), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ProcessLock held(name);
        const char answer = held.lock(true) ? 'L' : 'F';
        if (::write(ready[1], &answer, 1) != 1)
            ::_exit(2);
        ::usleep(100 * 1000);
        // Written before the release, so that the parent finds it once it holds the lock.
        if (::write(released[1], "R", 1) != 1)
            ::_exit(3);
        ::_exit(held.unlock() ? 0 : 1);
    }
    ::close(released[1]);
    // Blocks until the child holds the lock, so the parent's attempt starts while the lock is
    // taken.
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'L');

    ProcessLock lock(name);
    EXPECT_TRUE(lock.lock(0));
    // The parent closed its copy of released[1], so a child that dies without writing gives end of
    // file here instead of a read that never returns.
    char marker = 0;
    EXPECT_EQ(::read(released[0], &marker, 1), 1);
    EXPECT_EQ(marker, 'R');
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int descriptor : {released[0], ready[0], ready[1]})
        ::close(descriptor);
}

// The child works on a copy of the parent's object: both its unlock and its lock must fail, and
// neither may touch the parent's hold.
TEST_F(ProcessLockTest, AForkedChildDoesNotInheritTheHold) {
    ProcessLock lock(name);
    ASSERT_TRUE(lock.lock(false));
    const int childResult = ChildProcess([&] {
                                const bool released = lock.unlock();
                                const bool locked = lock.lock(false);
                                return !released && !locked ? 0 : 1;
                            })
                                .finish()
                                .exitValue;
    EXPECT_EQ(childResult, 0);
    EXPECT_FALSE(otherProcessCanLock(name)) << "the child's attempts leave the parent's hold alone";
    EXPECT_TRUE(lock.unlock());
}

// reEnforce adds a hold only for the pid that holds the lock. unixLock counts as the first hold,
// so after reEnforce two unlocks are needed.
TEST_F(ProcessLockTest, ReEnforceCountsAHoldOnlyForTheOwner) {
    ProcessLock lock(name);
    EXPECT_FALSE(lock.reEnforce(0));
    EXPECT_FALSE(lock.reEnforce(getpid())) << "not held yet";
    ASSERT_TRUE(lock.unixLock(false, getpid()));
    EXPECT_FALSE(lock.reEnforce(getpid() + 1));
    EXPECT_TRUE(lock.reEnforce(getpid()));
    EXPECT_EQ(lock.holdCount, 2u);
    EXPECT_TRUE(lock.unlock());
    EXPECT_FALSE(otherProcessCanLock(name));
    EXPECT_TRUE(lock.unlock());
    EXPECT_TRUE(otherProcessCanLock(name));
}

// assertFDescOpen opens the lock file, creating it, without locking. assertFDescClosed refuses
// while a hold exists, since closing the descriptor would drop the lock.
TEST_F(ProcessLockTest, DescriptorIsNotClosedWhileTheLockIsHeld) {
    ProcessLock lock(name);
    EXPECT_TRUE(lock.assertFDescClosed()) << "nothing open yet";
    EXPECT_TRUE(lock.assertFDescOpen());
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(lock.assertFDescClosed());
    ASSERT_TRUE(lock.lock(false));
    EXPECT_FALSE(lock.assertFDescClosed()) << "closing would drop the lock";
    EXPECT_FALSE(otherProcessCanLock(name));
    EXPECT_TRUE(lock.unlock());
    EXPECT_TRUE(lock.assertFDescClosed());
}

// Under umask 077 a new file would lose every group and other bit, so 0622 shows the mode is set
// regardless of the umask. The umask is restored before any assertion can end the test.
TEST_F(ProcessLockTest, LockFileIsWritableByEverybodyWhateverTheUmask) {
    const mode_t saved = ::umask(077);
    ProcessLock lock(name);
    const bool locked = lock.lock(false);
    ::umask(saved);
    ASSERT_TRUE(locked);
    EXPECT_EQ(modeOf(path) & 07777, 0622u);
}

// With fs.protected_regular=2 an O_CREAT open of another user's file in "/tmp" fails, for the
// superuser too: only a missing lock file is opened with O_CREAT, and then exclusively.
TEST_F(ProcessLockTest, OnlyAMissingLockFileIsCreatedAndThenExclusively) {
    // Clearing first keeps earlier opens out. The first lock's open without O_CREAT fails on the
    // missing file, so it creates the file with O_CREAT|O_EXCL; the second lock's plain open finds
    // it. That gives three recorded opens.
    lockFileOpenFlags().clear();
    ASSERT_TRUE(ProcessLock(name).lock(false));
    ASSERT_TRUE(ProcessLock(name).lock(false)) << "the second opener finds the file";
    const std::vector<int> flags = lockFileOpenFlags();
    ASSERT_EQ(flags.size(), 3u) << "the opens of a missing file, then of an existing one";
    EXPECT_EQ(flags[0] & O_CREAT, 0);
    EXPECT_EQ(flags[1] & (O_CREAT | O_EXCL), O_CREAT | O_EXCL);
    EXPECT_EQ(flags[2] & O_CREAT, 0);
    for (const int flag : flags)
        EXPECT_EQ(flag & (O_NOFOLLOW | O_NONBLOCK), O_NOFOLLOW | O_NONBLOCK);
}

// Only the file the lock made gets its mode; a file found in place, or linked there from elsewhere,
// is left as it is, and one of more than one name is no lock file.
TEST_F(ProcessLockTest, AFileFoundAtTheLockPathKeepsItsMode) {
    // A file already at the path keeps its 0604 rather than being given the lock's mode.
    std::ofstream(path) << "";
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    ASSERT_TRUE(ProcessLock(name).lock(false));
    EXPECT_EQ(modeOf(path) & 07777, 0604u);

    std::remove(path.c_str());
    // Beside the lock files: a hard link cannot cross file systems.
    const TemporaryDirectory directory("/tmp");
    const std::string victim = directory / "victim";
    std::ofstream(victim) << "precious\n";
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    // The hard link gives the victim a second name at the lock path. The lock must refuse it as
    // Failed, naming that cause, and leave the victim's mode and content as they were.
    ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0);
    ProcessLock lock(name);
    const Outcome<ProcessLock::Attempt> linked = lock.lock(waitingFor(20));
    EXPECT_EQ(linked.getCode(), ProcessLock::Attempt::Failed);
    EXPECT_EQ(linked.getCause(), "Lock file \"" + path + "\" has more than one name");
    EXPECT_EQ(modeOf(victim) & 07777, 0600u);
    EXPECT_EQ(contentOf(victim), "precious\n");
}

// With O_NOFOLLOW every open of the planted link fails, whether untimed, timed or through
// assertFDescOpen. The link itself remains, as lstat through modeOf shows.
TEST_F(ProcessLockTest, ASymbolicLinkPlantedAtTheLockPathIsNotFollowed) {
    const TemporaryDirectory directory;
    const std::string victim = directory / "victim";
    std::ofstream(victim) << "precious\n";
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);

    ProcessLock lock(name);
    EXPECT_FALSE(lock.lock(false));
    EXPECT_FALSE(lock.lock(20));
    EXPECT_FALSE(lock.assertFDescOpen());
    EXPECT_EQ(contentOf(victim), "precious\n");
    EXPECT_EQ(modeOf(victim) & 07777, 0600u);
    EXPECT_TRUE(S_ISLNK(modeOf(path)));
}

// The lock must return failure rather than wait on a FIFO at its path.
TEST_F(ProcessLockTest, AFifoPlantedAtTheLockPathIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    ProcessLock lock(name);
    EXPECT_FALSE(lock.lock(false));
}

// A lock held elsewhere yields Busy with the holder's pid in the cause. Failures that waiting
// cannot cure, a FIFO or a name too long to open, return Failed well inside the 10 s given.
TEST_F(ProcessLockTest, TheFailureNamesTheLockFileAndATimedLockWaitsOnlyForAHolder) {
    // Far below the 10 s asked for.
    constexpr std::chrono::seconds NoWait(5);
    {
        const LockHeldElsewhere other(name);
        ProcessLock lock(name);
        const Outcome<ProcessLock::Attempt> busy = lock.lock(waitingFor(20));
        EXPECT_EQ(busy.getCode(), ProcessLock::Attempt::Busy);
        EXPECT_EQ(busy.getCause(),
                  "Lock file \"" + path + "\" is held by process " + std::to_string(other.getPid()));
    }
    std::remove(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    ProcessLock planted(name);
    const auto start = std::chrono::steady_clock::now();
    const Outcome<ProcessLock::Attempt> fifo = planted.lock(waitingFor(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, NoWait) << "waited for a FIFO";
    EXPECT_EQ(fifo.getCode(), ProcessLock::Attempt::Failed);
    EXPECT_EQ(fifo.getCause().rfind("Cannot open lock file \"" + path + "\" (errno=", 0), 0u)
        << fifo.getCause();

    // The 300 added characters make a file name longer than one path component may be, so the open
    // itself fails. The 10000ULL lock of a free name that follows shows a long wait still succeeds
    // when nothing holds the lock.
    ProcessLock tooLong(name + std::string(300, 'k'));
    const Outcome<ProcessLock::Attempt> failed = tooLong.lock(waitingFor(10000));
    EXPECT_EQ(failed.getCode(), ProcessLock::Attempt::Failed);
    EXPECT_EQ(failed.getCause().rfind("Cannot open lock file \"" + tooLong.name + "\" (errno=36: ", 0), 0u)
        << failed.getCause();
    EXPECT_TRUE(ProcessLock(name + "-free").lock(10000ULL));
    std::remove(("/tmp/lock_" + name + "-free").c_str());
}

} // namespace
