// Runs the built commands with standard output that cannot take their output, or closed at start.
#include "ChildProcess.h"
#include "ConfFile.h"
#include "SchedulerFixture.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace {

const std::string CommandsDir = QUORVEL_COMMANDS_DIR;

// The command run by bash with its standard output redirected as given.
ChildProcess::Result runRedirected(const std::string& redirection, const std::vector<std::string>& command,
                                   const std::string& registry) {
    std::vector<std::string> shell = {"/bin/bash", "-c", "exec \"$0\" \"$@\" " + redirection};
    shell.insert(shell.end(), command.begin(), command.end());
    return runCommand(shell, {{"ARDENO_FREG", registry}, {"ARDENO_FREG_DIR", std::nullopt}});
}

class ApplicationMainTest : public testing::Test {
protected:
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
    for (const std::string redirection : {">/dev/full", ">&-"}) {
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
        ChildProcess child([&command] {
            int ends[2];
            if (::pipe(ends) != 0 || ::close(ends[0]) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0) {
                return 99;
            }
            std::signal(SIGPIPE, SIG_IGN);
            ChildProcess::execute(command, {});
        });
        const ChildProcess::Result result = child.finish();
        EXPECT_EQ(result.exitValue, 4);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(ApplicationMainTest, CommandWithoutOutputSucceedsWithStandardOutputClosed) {
    const std::string file = dir / "jobs.oconf";
    const ChildProcess::Result result =
        runRedirected(">&-", {CommandsDir + "/oconf", "set", file, "added", "v"}, registry.path);
    EXPECT_EQ(result.exitValue, 0);
    EXPECT_EQ(ArdenoCorelib::ConfFile().loadFile(file)->find("added")->getAsString(), "v");
}

// Interrupts arriving all through a save write their notice to descriptor 2, which must not be
// the file being written.
TEST_F(ApplicationMainTest, InterruptsDuringASaveWithStandardOutputClosedLeaveTheFileClean) {
    std::vector<FixtureJob> jobs;
    for (int job = 0; job < 5000; ++job) {
        jobs.push_back({"p:" + std::to_string(job), pollerArguments("source=H" + std::to_string(job))});
    }
    const std::string file = dir / "big.oconf";
    writeSchedulerFile(file, jobs);
    const std::string original = readFile(file);
    const std::string script =
        "\"$0\" \"$@\" >&- 2>&- & child=$!; "
        "for i in $(seq 1 3000); do kill -INT $child 2>/dev/null || break; sleep 0.001; done; "
        "wait $child";
    const ChildProcess::Result result =
        runCommand({"/bin/bash", "-c", script, CommandsDir + "/oconf", "set", file, "added", "v"},
                   {{"ARDENO_FREG", registry.path}, {"ARDENO_FREG_DIR", std::nullopt}});
    EXPECT_EQ(result.err, "");
    const std::string saved = readFile(file);
    EXPECT_EQ(saved.find("Intercepted"), std::string::npos);
    // An interrupt before the file is replaced ends the set with nothing written; one that comes
    // after leaves the set done. Either way the exit value tells of the interrupt.
    const bool replaced = bool(ArdenoCorelib::ConfFile().loadFile(file)->find("added"));
    EXPECT_EQ(result.exitValue, 6) << "the interrupts reached the command";
    if (!replaced) {
        EXPECT_EQ(saved, original);
    }
}

} // namespace
