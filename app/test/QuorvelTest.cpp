// Runs the built quorvel command as an administrator would and checks what it prints and returns.
#include "ChildProcess.h"
#include "FaultInjection.h"
#include "SchedulerFixture.h"
#include "ScratchRegistry.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>

namespace {

// QUORVEL_COMMANDS_DIR and QUORVEL_EXAMPLES_DIR are preprocessor definitions set by the build, so
// these paths point at the built command and the shipped example installation.
const std::string Quorvel = std::string(QUORVEL_COMMANDS_DIR) + "/quorvel";
const std::string ExampleConfigurationDir = std::string(QUORVEL_EXAMPLES_DIR) + "/installation/etc";

// The 60-dash line both closes the report head and ends every report, so each expected text below
// appends it once more after the records.
const std::string Rule = std::string(60, '-') + "\n";
// The report's opening, one element per output of the tool.
const std::vector<std::string> ReportHeadOutputs = {
    "For use in Brantide handle configuration, copy the handle part and paste as\n",
    "value for \"centralized-license\" element under the \"licenses\" section\n", "\n",
    "Product\n    Handle\n", Rule};

// The outputs joined, each with the prefix that an intercepted signal puts in front.
std::string joined(const std::vector<std::string>& outputs, const std::string& prefix = "") {
    std::string text;
    for (const std::string& output : outputs) {
        // With the default empty prefix this is plain concatenation, which is how ReportHead is
        // built from the same outputs the signal tests prefix.
        text += prefix + output;
    }
    return text;
}

const std::string ReportHead = joined(ReportHeadOutputs);
// Expected after the handle line of a record whose handle an earlier record already had, never
// after the first occurrence.
const std::string Duplicate = "    WARNING: Duplicate handle. Consider modifying configuration!\n";

// The registry is chosen for every run, so that no test reads the machine's own installation.
ChildProcess::Environment registryAt(const std::string& root) {
    // ARDENO_FREG names the registry root, and ARDENO_FREG_DIR is given std::nullopt rather than a
    // value, so only the root chosen by the test is in play.
    return {{"ARDENO_FREG", root}, {"ARDENO_FREG_DIR", std::nullopt}};
}

// A run leaves the lock files of the registry keys it read in "/tmp"; they are removed after it.
ChildProcess::Result quorvel(const std::vector<std::string>& arguments,
                             const std::string& registry = "/nonexistent-registry") {
    std::vector<std::string> command = {Quorvel};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess::Result result = runCommand(command, registryAt(registry));
    ArdenoCorelibTest::ScratchRegistry::removeLockFiles(registry);
    return result;
}

void expectRun(const ChildProcess::Result& result, const std::string& out, int exitValue) {
    EXPECT_EQ(result.out, out);
    // Every run, failing or not, must leave standard error empty: errors, help and the report all
    // go to standard output.
    EXPECT_EQ(result.err, "") << "the tool writes nothing to standard error";
    EXPECT_EQ(result.exitValue, exitValue);
}

TEST(QuorvelTest, ExampleInstallationThroughTheRegistry) {
    // As `make run` does: a registry whose key names the example's configuration directory.
    TemporaryDirectory registry;
    // The key is a directory holding a "string" file whose text is the value, here the example's
    // "etc" directory.
    std::filesystem::create_directories(registry / "Resources/ConfigurationDir");
    writeFile(registry / "Resources/ConfigurationDir/string", ExampleConfigurationDir + "\n");
    // Quillon's handle repeats Brantide's, so the Duplicate warning follows Quillon's handle line;
    // the records sit between ReportHead and a closing Rule.
    const std::string expected = ReportHead + "Brantide\n    CL-7F3A-BRANTIDE-01\n" +
                                 "Ferrolux\n    CL-22C9-FERROLUX-01\n" + "Kestrel\n    CL-90B1-KESTREL-02\n" +
                                 "Quillon\n    CL-7F3A-BRANTIDE-01\n" + Duplicate +
                                 "Tessaly\n    CL-5D0E-TESSALY-01\n" + Rule;
    // Without "-c" the scheduler directory is found through the registry key, and a full report
    // with a duplicate still exits with 0.
    expectRun(quorvel({}, registry.path), expected, 0);
}

TEST(QuorvelTest, ReportCases) {
    struct Row {
        const char* name;
        std::vector<FixtureJob> jobs;
        std::string body;
    };
    // Traced: "report" lacks the poller marker, so the body is empty but the head and rule still
    // print. Warnings are case-sensitive ("H" and "h" differ). "poller" has no colon, so its
    // product line is empty. The NUL rows are built with explicit lengths (5 and 10) so the
    // strings keep the NUL and the trailing character, yet only "a" and "H" appear.
    const std::vector<Row> rows = {
        {"no poller jobs", {{"report", "--attributes source=H"}}, ""},
        {"warning after the second and third, not the first",
         {{"p:a", pollerArguments("source=H")},
          {"p:b", pollerArguments("source=H")},
          {"p:c", pollerArguments("source=H")}},
         "a\n    H\nb\n    H\n" + Duplicate + "c\n    H\n" + Duplicate},
        {"handles differing in case are not duplicates",
         {{"p:a", pollerArguments("source=H")}, {"p:b", pollerArguments("source=h")}},
         "a\n    H\nb\n    h\n"},
        {"empty product", {{"poller", pollerArguments("source=H")}}, "\n    H\n"},
        {"a NUL ends the text of its line, never the line",
         {{std::string("p:a\0x", 5), pollerArguments(std::string("source=H\0y", 10))},
          {"p:b", pollerArguments("source=G")}},
         "a\n    H\nb\n    G\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory dir;
        // The file must end in ".oconf" for the scan to read it; each row gets a fresh directory,
        // so rows never see each other's jobs.
        writeSchedulerFile(dir / "jobs.oconf", row.jobs);
        // With "-c" given, the default nonexistent registry is never needed, and every row exits
        // with 0.
        expectRun(quorvel({"-c", dir.path}), ReportHead + row.body + Rule, 0);
    }
}

TEST(QuorvelTest, UnreadableAndBrokenFilesAreSkippedSilently) {
    TemporaryDirectory dir;
    writeSchedulerFile(dir / "a.oconf", {{"p:A", pollerArguments("source=A")}});
    // The root and scheduler blocks are never closed, so the file cannot be parsed; exact stdout
    // and empty stderr prove it is skipped without a message.
    writeFile(dir / "b.oconf", "root\n{\n\tscheduler\n");
    writeSchedulerFile(dir / "c.oconf", {{"p:C", pollerArguments("source=C")}});
    ::chmod((dir / "c.oconf").c_str(), 0);
    writeSchedulerFile(dir / "d.oconf", {{"p:D", pollerArguments("source=D")}});
    // Root bypasses file permissions, so under root c.oconf is read and its record appears between
    // A and D.
    const bool canReadAnyway = ::geteuid() == 0;
    const std::string cRecord = canReadAnyway ? "C\n    C\n" : "";
    expectRun(quorvel({"-c", dir.path}), ReportHead + "A\n    A\n" + cRecord + "D\n    D\n" + Rule, 0);
}

TEST(QuorvelTest, SchedulerDirectoryErrors) {
    TemporaryDirectory installation;
    TemporaryDirectory registryWithKey;
    TemporaryDirectory emptyRegistry;
    std::filesystem::create_directories(registryWithKey / "Resources/ConfigurationDir");
    // The key names installation/etc, but no "scheduler" directory is created under it, which the
    // last row relies on.
    writeFile(registryWithKey / "Resources/ConfigurationDir/string", installation / "etc\n");
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string registry;
        std::string out;
    };
    // Every row exits with 4; the advice differs by route: a path given with "-c" asks for a
    // different directory, while a path from the registry asks for "-c". In the first row,
    // "//none/." is shown as "/none".
    const std::vector<Row> rows = {
        {"given directory missing, shown normalised",
         {"-c", installation.path + "//none/."},
         emptyRegistry.path,
         "ERROR: Could not find scheduler configuration directory at \"" + installation.path +
             "/none\".\nPlease specify a different directory.\n"},
        {"registry without the key",
         {},
         emptyRegistry.path,
         "ERROR: Could not get main configuration directory.\nPlease run with the -c option.\n"},
        {"no registry at all",
         {},
         emptyRegistry / "missing",
         "ERROR: Could not get main configuration directory.\nPlease run with the -c option.\n"},
        {"installation without scheduler directory",
         {},
         registryWithKey.path,
         "ERROR: Could not find scheduler configuration directory at \"" + installation.path +
             "/etc/scheduler\".\nPlease run with the -c option.\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row names its case in the failure trace, and the registry differs per row while the
        // arguments may be empty.
        expectRun(quorvel(row.arguments, row.registry), row.out, 4);
    }
}

TEST(QuorvelTest, InvalidGivenPathIsReportedByTheFrame) {
    // "a/../.." climbs above its own start; only exit 4, an empty standard error and the path
    // echoed somewhere in the output are required.
    const ChildProcess::Result result = quorvel({"-c", "a/../.."});
    EXPECT_EQ(result.exitValue, 4);
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("a/../.."), std::string::npos) << result.out;
}

TEST(QuorvelTest, HelpAndVersionEndTheRunWithZero) {
    const ChildProcess::Result help = quorvel({"-?"});
    EXPECT_EQ(help.exitValue, 0);
    // rfind with position 0 matches only at the start, so this checks that the output begins with
    // the usage line.
    EXPECT_EQ(help.out.rfind("Usage: Quorvel [options]\n", 0), 0U) << help.out;
    EXPECT_NE(help.out.find("Path to scheduler configuration dir (optional)"), std::string::npos);
    // Help ends the run before any scan, so no report head may follow it.
    EXPECT_EQ(help.out.find(ReportHead), std::string::npos) << "no scan after help";

    const ChildProcess::Result both = quorvel({"--help", "--version"});
    EXPECT_EQ(both.exitValue, 0);
    // "\nVersion=" is 9 characters, so the substring from help size plus 9 is the version text;
    // equality then proves the output is the help text, a newline, "Version=" and the version, in
    // that order.
    EXPECT_EQ(both.out, help.out + "\nVersion=" + both.out.substr(help.out.size() + 9));
    // Without this, an empty substring would let the equality above pass with no version text at
    // all.
    EXPECT_GT(both.out.size(), help.out.size() + 9) << "the version text is not empty";

    const ChildProcess::Result revision = quorvel({"--revision"});
    EXPECT_EQ(revision.exitValue, 0);
    EXPECT_EQ(revision.out.rfind("Revision=", 0), 0U) << revision.out;
    EXPECT_EQ(help.err + both.err + revision.err, "");
}

// An option error ends the run before the registry or any directory is read: the report of
// another installation, or of the directory before the error, would pass for the one asked for.
TEST(QuorvelTest, UnknownOptionIsReportedAndTheRunGoesOn) {
    TemporaryDirectory dir;
    TemporaryDirectory registry;
    std::filesystem::create_directories(registry / "Resources/ConfigurationDir");
    writeFile(registry / "Resources/ConfigurationDir/string", ExampleConfigurationDir + "\n");
    // lockFileOf gives the file a read of that key leaves behind; its presence after a run means
    // the registry was read.
    const std::string registryLock =
        ArdenoCorelibTest::ScratchRegistry::lockFileOf(registry / "Resources/ConfigurationDir");
    struct Row {
        std::vector<std::string> arguments;
        std::string out;
    };
    // An unknown option fails whether it comes before or after "-c". An extra positional word
    // fails too. "-x" after "--help" still fails, and no help is printed, since the output must
    // equal the error alone.
    const std::vector<Row> rows = {
        {{"--bogus", "-c", dir.path}, "ERROR: Unknown option 'bogus'\n"},
        {{"-c", dir.path, "--confg", "/elsewhere"}, "ERROR: Unknown option 'confg'\n"},
        {{"-c", dir.path, "extra"}, "ERROR: Too many arguments\n"},
        {{"--bogus"}, "ERROR: Unknown option 'bogus'\n"},
        {{"--help", "-x"}, "ERROR: Unknown option 'x'\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.out);
        std::vector<std::string> command = {Quorvel};
        command.insert(command.end(), row.arguments.begin(), row.arguments.end());
        // runCommand is called directly, not through quorvel(), so the lock check below runs
        // before the lock files are removed.
        const ChildProcess::Result result = runCommand(command, registryAt(registry.path));
        EXPECT_FALSE(std::filesystem::exists(registryLock)) << "the registry was read";
        // Removed before expectRun so that a failing row leaves no lock behind to mislead the next
        // row's check.
        ArdenoCorelibTest::ScratchRegistry::removeLockFiles(registry.path);
        expectRun(result, row.out, 4);
    }
}

// Runs quorvel on the directory, stopped just before it opens the file, and sends the signal
// while it is stopped: the signal arrives in the middle of the scan, at that file.
ChildProcess::Result interruptScanAt(const std::string& dir, const std::string& file, int signal) {
    const FaultInjection injection(FAULT_INJECTION_LIBRARY);
    // The injection library stops the child just before it opens the named file, using the
    // registry environment that every other run gets.
    ChildProcess child({Quorvel, "-c", dir},
                       injection.stoppingBeforeOpening(file, registryAt("/nonexistent-registry")));
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure here is recorded
    // and the run still goes on.
    EXPECT_TRUE(child.waitUntilStopped());
    // A stopped process keeps the signal pending; SIGCONT lets it run, so the signal is handled at
    // that file, mid-scan.
    child.sendSignal(signal);
    child.sendSignal(SIGCONT);
    return child.finish();
}

// An interrupt during the scan is noted, the scan completes and the exit value tells of the
// interrupt; every output after the notice is prefixed.
TEST(QuorvelTest, InterruptWhileBlockedCompletesTheReportWithPrefixedLines) {
    TemporaryDirectory dir;
    writeSchedulerFile(dir / "a.oconf", {{"p:A", pollerArguments("source=A")}});
    writeSchedulerFile(dir / "b.oconf", {{"p:B", pollerArguments("source=A")}});
    writeSchedulerFile(dir / "c.oconf", {{"p:C", pollerArguments("source=C")}});

    // The child is stopped before b.oconf, so a.oconf has been read but b.oconf and c.oconf have
    // not.
    const ChildProcess::Result result = interruptScanAt(dir.path, dir / "b.oconf", SIGINT);

    // Both unread files still appear, and B's handle repeats A's, so the warning follows it: the
    // scan finishes after the interrupt.
    std::vector<std::string> outputs = ReportHeadOutputs;
    for (const std::string output :
         {"A\n", "    A\n", "B\n", "    A\n", Duplicate.c_str(), "C\n", "    C\n"}) {
        outputs.push_back(output);
    }
    outputs.push_back(Rule);
    // Signal 2 is SIGINT. Its notice comes first and begins with two backspace characters; every
    // output, the report head included, then carries "Quorvel: ", so the report is written only
    // after the scan. The exit value is 6.
    const std::string expected =
        "\b\bQuorvel: Quorvel#0: Intercepted signal 2\n" + joined(outputs, "Quorvel: ");
    expectRun(result, expected, 6);
}

TEST(QuorvelTest, TerminationIsReportedInTheExitValue) {
    TemporaryDirectory dir;
    writeFile(dir / "a.oconf", "");
    // An empty a.oconf holds no jobs, so only the prefixed head and rule follow the notice.
    const ChildProcess::Result result = interruptScanAt(dir.path, dir / "a.oconf", SIGTERM);
    EXPECT_EQ(result.out, "Quorvel: Quorvel#0: Intercepted signal 15\n" +
                              joined(ReportHeadOutputs, "Quorvel: ") + "Quorvel: " + Rule);
    // SIGTERM (15) gives 5, where SIGINT gives 6, and its notice has no leading backspace
    // characters.
    EXPECT_EQ(result.exitValue, 5);
    EXPECT_EQ(result.err, "");
}

// A file swapped for a FIFO after the scan saw a regular file, and before it opens it, is passed
// over as well instead of being waited for.
TEST(QuorvelTest, AFileSwappedForAFifoBeforeItIsOpenedIsPassedOver) {
    TemporaryDirectory dir;
    writeSchedulerFile(dir / "a.oconf", {{"p:A", pollerArguments("source=A")}});
    writeSchedulerFile(dir / "b.oconf", {{"p:B", pollerArguments("source=B")}});
    const FaultInjection injection(FAULT_INJECTION_LIBRARY);
    ChildProcess child({Quorvel, "-c", dir.path},
                       injection.stoppingBeforeOpening(dir / "a.oconf", registryAt("/nonexistent-registry")));
    ASSERT_TRUE(child.waitUntilStopped());
    ASSERT_EQ(::unlink((dir / "a.oconf").c_str()), 0);
    // The regular file is replaced by a FIFO of the same name while the child is stopped.
    ASSERT_EQ(::mkfifo((dir / "a.oconf").c_str(), 0600), 0);
    child.sendSignal(SIGCONT);
    // Opening a FIFO for reading with no writer would block, and finish() would then not return;
    // only B's record and exit 0 are expected.
    expectRun(child.finish(), ReportHead + "B\n    B\n" + Rule, 0);
}

} // namespace
