// Runs the built commands with standard output that cannot take their output, or closed at start,
// and commands of the process entry's own that meet signals and failures at its edges.
#include "ApplicationMain.h"
#include "ChildProcess.h"
#include "CommitPoint.h"
#include "ConfFile.h"
#include "SchedulerFixture.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <new>

namespace {

// Set from a compile-time definition; each command name used below is joined to it.
const std::string CommandsDir = QUORVEL_COMMANDS_DIR;

// The command run by bash with its standard output redirected as given.
ChildProcess::Result runRedirected(const std::string& redirection, const std::vector<std::string>& command,
                                   const std::string& registry) {
    // exec replaces bash with the command, so the redirection applies to the command and the exit
    // value and standard error are its own; "$0" and "$@" are the command words appended after the
    // script.
    std::vector<std::string> shell = {"/bin/bash", "-c", "exec \"$0\" \"$@\" " + redirection};
    shell.insert(shell.end(), command.begin(), command.end());
    // Each command reads the test's registry through ARDENO_FREG, while ARDENO_FREG_DIR is passed
    // without a value.
    return runCommand(shell, {{"ARDENO_FREG", registry}, {"ARDENO_FREG_DIR", std::nullopt}});
}

class ApplicationMainTest : public testing::Test {
protected:
    // Each test starts with a scheduler file holding one poller job, "p:A", and a registry with
    // one string key, so every command in the lists has something to print.
    ApplicationMainTest() {
        writeSchedulerFile(dir / "jobs.oconf", {{"p:A", pollerArguments("source=H")}});
        std::filesystem::create_directories(registry / "Key");
        writeFile(registry / "Key/string", "value\n");
    }

    TemporaryDirectory dir;
    TemporaryDirectory registry;
};

TEST_F(ApplicationMainTest, EveryCommandEndsWithFourWhenItsOutputIsLost) {
    const std::string file = dir / "jobs.oconf";
    const std::vector<std::vector<std::string>> commands = {
        {"quorvel", "-c", dir.path},
        {"quorvel", "--help"},
        {"quorvel", "-c", dir / "missing"},
        {"oconf", "check", file},
        {"oconf", "explain", dir.path},
        {"oconf", "explain", "--json", dir.path},
        {"oconf", "get", file, "scheduler.jobs.p:A.operations.arguments"},
        {"oconf", "format", file},
        {"oconf", "--help"},
        {"freg", "get", "Key"},
        {"freg", "list"},
        {"freg", "--version"},
    };
    // ">/dev/full" makes every write fail with no space left, and ">&-" closes descriptor 1 so
    // that writes fail on a bad descriptor; both must end with 4.
    for (const std::string redirection : {">/dev/full", ">&-"}) {
        // The command is copied on each pass because its program name is rewritten to the full
        // path, while the trace keeps the short name.
        for (std::vector<std::string> command : commands) {
            SCOPED_TRACE(redirection + (" " + command[0] + " " + command[1]));
            command[0] = CommandsDir + "/" + command[0];
            const ChildProcess::Result result = runRedirected(redirection, command, registry.path);
            EXPECT_EQ(result.exitValue, 4);
            EXPECT_EQ(result.err, "") << "nothing goes to standard error instead";
        }
        // An error line goes to standard error, where it is not lost with the output.
        const ChildProcess::Result error =
            runRedirected(redirection, {CommandsDir + "/oconf", "get", file, "missing"}, registry.path);
        EXPECT_EQ(error.exitValue, 1);
        EXPECT_EQ(error.err, "ERROR: No node \"missing\" in \"" + file + "\"\n");
    }
}

// A pipe whose reader has gone, with SIGPIPE ignored as a calling program may leave it: the write
// fails with EPIPE instead of ending the process.
TEST_F(ApplicationMainTest, PipeWithoutReaderEndsWithFourWhenSigpipeIsIgnored) {
    const std::vector<std::vector<std::string>> commands = {
        {CommandsDir + "/quorvel", "-c", dir.path},
        {CommandsDir + "/oconf", "explain", dir.path},
        {CommandsDir + "/freg", "--root", registry.path, "get", "Key"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        // The child closes the read end of its pipe and makes the write end standard output, so
        // the command's first write meets a pipe with no reader.
        ChildProcess child([&command] {
            int ends[2];
            if (::pipe(ends) != 0 || ::close(ends[0]) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) {
                // 99 marks a failed setup, apart from the 4 expected of the command.
                return 99;
            }
            std::signal(SIGPIPE, SIG_IGN);
            // The ignored SIGPIPE disposition and the pipe on descriptor 1 both carry over through
            // exec into the command.
            ChildProcess::execute(command, {});
        });
        const ChildProcess::Result result = child.finish();
        EXPECT_EQ(result.exitValue, 4);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(ApplicationMainTest, CommandWithoutOutputSucceedsWithStandardOutputClosed) {
    const std::string file = dir / "jobs.oconf";
    // oconf set writes only to its file, so a closed standard output must not make it fail;
    // reading the file back shows the value was saved.
    const ChildProcess::Result result =
        runRedirected(">&-", {CommandsDir + "/oconf", "set", file, "added", "v"}, registry.path);
    EXPECT_EQ(result.exitValue, 0);
    EXPECT_EQ(ArdenoCorelib::ConfFile().loadFile(file)->find("added")->getAsString(), "v");
}

// Interrupts arriving all through a save write their notice to descriptor 2, which must not be
// the file being written.
TEST_F(ApplicationMainTest, InterruptsDuringASaveWithStandardOutputClosedLeaveTheFileClean) {
    std::vector<FixtureJob> jobs;
    // 5000 jobs make the file large, so that saving it lasts long enough for some interrupts to
    // arrive while it is being written.
    for (int job = 0; job < 5000; ++job) {
        jobs.push_back({"p:" + std::to_string(job), pollerArguments("source=H" + std::to_string(job))});
    }
    const std::string file = dir / "big.oconf";
    writeSchedulerFile(file, jobs);
    const std::string original = readFile(file);
    // The command runs in the background with descriptors 1 and 2 closed, and SIGINT is sent up to
    // 3000 times about a millisecond apart, until kill fails because the command has ended.
    const std::string script =
        "\"$0\" \"$@\" >&- 2>&- & child=$!; "
        "for i in $(seq 1 3000); do kill -INT $child 2>/dev/null || break; sleep 0.001; done; "
        "wait $child";
    const ChildProcess::Result result =
        runCommand({"/bin/bash", "-c", script, CommandsDir + "/oconf", "set", file, "added", "v"},
                   {{"ARDENO_FREG", registry.path}, {"ARDENO_FREG_DIR", std::nullopt}});
    EXPECT_EQ(result.err, "");
    const std::string saved = readFile(file);
    // An "Intercepted" notice inside the saved file would mean the notice went to descriptor 2
    // while that was the file.
    EXPECT_EQ(saved.find("Intercepted"), std::string::npos);
    // An interrupt before the file is replaced ends the set with nothing written (6); one that
    // comes after leaves the set done (0).
    const bool replaced = bool(ArdenoCorelib::ConfFile().loadFile(file)->find("added"));
    EXPECT_EQ(result.exitValue, replaced ? 0 : 6) << "the interrupts reached the command";
    if (!replaced) {
        EXPECT_EQ(saved, original);
    }
}

// A command whose run passes its commit point and then meets what its word asks for.
class CommittingCommand : public Ardeno::CommandApp {
public:
    CommittingCommand(int argc, char** argv) : CommandApp("committing", "signal|memory|nothing") {
        start(argc, argv);
    }
    bool construct() override { return true; }

protected:
    int runCommand(const std::string& command, const std::vector<std::string>&) override {
        printLine("changed");
        // Output is printed before the commit point is passed; whatever the word asks for happens
        // only after it.
        ArdenoCorelib::CommitPoint::pass();
        if (command == "signal") {
            std::raise(SIGINT);
        } else if (command == "memory") {
            throw std::bad_alloc();
        }
        return ExitSuccess;
    }
};

// SIGINT raised before any part of the frame is built.
struct SignalledFirst {
    SignalledFirst() { std::raise(SIGINT); }
};

// SignalledFirst is listed before CommandApp, so it is constructed first and SIGINT arrives before
// CommandApp's constructor runs.
class EarlySignalledCommand : private SignalledFirst, public Ardeno::CommandApp {
public:
    EarlySignalledCommand(int argc, char** argv) : CommandApp("early", "print") { start(argc, argv); }
    bool construct() override { return true; }

protected:
    int runCommand(const std::string&, const std::vector<std::string>&) override {
        printLine("{\"json\": true}");
        return ExitSuccess;
    }
};

template <class Command> ChildProcess::Result runEntry(const std::string& word) {
    // The child calls the entry point directly with argv {"command", word}; the strings are locals
    // of the lambda, so their pointers stay valid for the whole call.
    ChildProcess child([&word] {
        std::string program = "command";
        std::string argument = word;
        char* argv[] = {program.data(), argument.data(), nullptr};
        return Ardeno::runApplication<Command>(2, argv);
    });
    return child.finish();
}

TEST_F(ApplicationMainTest, AfterTheCommitPointTheExitValueIsSuccessWhateverFollows) {
    const ChildProcess::Result clean = runEntry<CommittingCommand>("nothing");
    EXPECT_EQ(clean.exitValue, 0);
    EXPECT_EQ(clean.out, "changed\n");
    EXPECT_EQ(clean.err, "");

    // A signal raised after the commit point still gives 0, and its notice goes only to standard
    // error.
    const ChildProcess::Result signalled = runEntry<CommittingCommand>("signal");
    EXPECT_EQ(signalled.exitValue, 0);
    EXPECT_EQ(signalled.out, "changed\n") << "the notice stays off standard output";
    EXPECT_NE(signalled.err.find("Intercepted signal 2\n"), std::string::npos) << signalled.err;
    EXPECT_NE(signalled.err.find("NOTICE: The signal came after the change was made; the change stands\n"),
              std::string::npos)
        << signalled.err;

    // bad_alloc after the commit point also gives 0, with a single warning line as the only text
    // on standard error.
    const ChildProcess::Result outOfMemory = runEntry<CommittingCommand>("memory");
    EXPECT_EQ(outOfMemory.exitValue, 0);
    EXPECT_EQ(outOfMemory.err, "WARNING: OUT OF MEMORY after the change was made; the change stands\n");
}

TEST_F(ApplicationMainTest, ACommandsSignalNoticeGoesToStandardErrorFromProcessStart) {
    const ChildProcess::Result result = runEntry<EarlySignalledCommand>("print");
    // The early signal ends the run with 6, yet the command's output is printed in full, and the
    // notice goes to standard error from the process's start.
    EXPECT_EQ(result.exitValue, 6);
    EXPECT_EQ(result.out, "{\"json\": true}\n") << "no notice and no prefix in the output";
    EXPECT_NE(result.err.find("Intercepted signal 2\n"), std::string::npos) << result.err;
}

} // namespace
