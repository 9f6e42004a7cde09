/*
 * Tests the Scanner class in-process. A scan is driven by setting schedulerDir and calling run(),
 * after which handleDefs holds one product and handle record per reported poller job, which
 * recordsOf flattens for comparison. Single jobs go through processJob or the static
 * extractHandle, and getConfDir is checked against a scratch registry that the fixture builds
 * before its SystemBase. An observer set with observe() before run() receives a Step for every
 * decision, carrying the file, the job, the verdict and, for reported jobs, the record just
 * appended and whether its handle repeats. A reference split built from StringSplitter checks
 * extractHandle over example, generated and fuzz-corpus inputs.
 */
#include "Scanner.h"

#include "ChildProcess.h"
#include "FileRegistry.h"
#include "SchedulerFixture.h"
#include "ScratchRegistry.h"
#include "StringSplitter.h"
#include "SystemBase.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <tuple>

using Ardeno::Scanner;
using ArdenoCorelib::FileRegistry;
using ArdenoCorelib::StringSplitter;
using ArdenoCorelib::SystemBase;

namespace {

using Records = std::vector<std::pair<std::string, std::string>>;
const std::string SourceDir = QUORVEL_SOURCE_DIR;
// Trim, skip-empty and quote handling for the reference split's toMap, the behaviour the JobRules
// rows show for the scanner.
constexpr int AttributeFlags =
    StringSplitter::SplitTrim | StringSplitter::SplitSkipEmpty | StringSplitter::SplitQuoted;

// The contents of the regular files below a directory, in path order.
std::vector<std::string> filesBelow(const std::string& dir) {
    std::vector<std::filesystem::path> paths;
    // recursive_directory_iterator gives no fixed order, so paths are collected and sorted to make
    // the corpus order the same on every run.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> contents;
    for (const std::filesystem::path& path : paths) {
        contents.push_back(readFile(path.string()));
    }
    return contents;
}

// The "operations.arguments" text of every job of the "*.oconf" files below a directory that load.
std::vector<std::string> jobArgumentsBelow(const std::string& dir) {
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().extension() != ".oconf") {
            continue;
        }
        try {
            // loadFile throws on a file it cannot parse, and find yields null when there is no
            // jobs node.
            const auto jobs = Scanner::loadFile(entry.path().string())->find("scheduler.jobs");
            // With no jobs node, the loop runs over an empty list instead of dereferencing null.
            for (const std::string& name : jobs ? jobs->childOrder : std::list<std::string>()) {
                if (const auto arguments = jobs->getChild(name)->find("operations.arguments")) {
                    texts.push_back(arguments->getAsString());
                }
            }
        } catch (const ArdenoCorelib::Exception&) {
            // A file the scan skips holds no job it reads.
        }
    }
    return texts;
}

Records recordsOf(const Scanner& scanner) {
    Records records;
    for (const Scanner::HandleDef& handleDef : scanner.handleDefs) {
        records.emplace_back(handleDef.product, handleDef.handle);
    }
    return records;
}

Records scanDirectory(const std::string& dir) {
    // Each call uses a fresh Scanner, so records never carry over between scans.
    Scanner scanner;
    scanner.schedulerDir = dir;
    scanner.run();
    return recordsOf(scanner);
}

// Each test gets its own registry root and installation directory, with the system base that
// answers the configuration agent from the registry.
class ScannerTest : public testing::Test {
protected:
    void registerConfigurationDir(const std::string& value) {
        // The key path uses backslash separators; a nonzero return fails the test at this point.
        ASSERT_EQ(FileRegistry::set("Resources\\ConfigurationDir", value), 0U);
    }

    // Declared before systemBase, so the scratch registry is constructed first and destroyed last,
    // as members are handled in declaration order.
    ArdenoCorelibTest::ScratchRegistry registry;
    TemporaryDirectory installation;
    SystemBase systemBase;
    Scanner scanner;
    // A sentinel: it still reads "untouched" only if getConfDir never wrote an error.
    std::string errorText = "untouched";
};

TEST_F(ScannerTest, EmptyDirectoryNameListsNothing) {
    // An empty name yields no records and does not throw, unlike a named directory that is
    // missing.
    EXPECT_TRUE(scanDirectory("").empty());
}

TEST_F(ScannerTest, DirectoryWithoutConfigurationFilesYieldsNothing) {
    TemporaryDirectory dir;
    // Only ".oconf" files are scanned, so a valid scheduler file named "jobs.conf" is ignored.
    writeFile(dir / "jobs.conf", schedulerFileText({{"poll:A", pollerArguments("source=H1")}}));
    EXPECT_TRUE(scanDirectory(dir.path).empty());
}

TEST_F(ScannerTest, MissingDirectoryThrows) {
    TemporaryDirectory dir;
    // Unlike an unparsable file, a missing directory is an error thrown out of run().
    EXPECT_THROW(scanDirectory(dir / "missing"), ArdenoCorelib::Exception);
}

TEST_F(ScannerTest, FilesInNameOrderJobsInNameOrderBrokenFilesSkipped) {
    TemporaryDirectory dir;
    writeSchedulerFile(dir / "b.oconf", {{"poll:zeta", pollerArguments("source=B2")},
                                         {"poll:alpha", pollerArguments("source=B1")}});
    // In ab.oconf "scheduler" is a String, not a block, so that file is skipped. The order is a,
    // ab, b, c by file name, and within b, alpha comes before zeta although zeta was written
    // first. A1 appears twice because the scanner keeps repeated handles.
    writeFile(dir / "ab.oconf", "root\n{\n\tscheduler\n\t{\n\t\ttype=String\n\t}\n}\n");
    writeSchedulerFile(dir / "a.oconf", {{"poll:A", pollerArguments("source=A1")}});
    writeSchedulerFile(dir / "c.oconf", {{"poll:C", pollerArguments("source=A1")}});
    const Records expected = {{"A", "A1"}, {"alpha", "B1"}, {"zeta", "B2"}, {"C", "A1"}};
    EXPECT_EQ(scanDirectory(dir.path), expected);
}

TEST_F(ScannerTest, FileWithoutJobsContributesNothing) {
    TemporaryDirectory dir;
    writeFile(dir / "a.oconf", "root\n{\n\tscheduler\n\t{\n\t}\n}\n");
    // The arguments lack the poller marker, so the job is not reported even though it has a
    // source.
    writeSchedulerFile(dir / "b.oconf", {{"poll:B", "--attributes source=H"}});
    EXPECT_TRUE(scanDirectory(dir.path).empty()) << "no poller marker in b.oconf";
}

TEST_F(ScannerTest, JobRules) {
    struct Row {
        const char* name;
        std::string jobName;
        std::string arguments;
        bool reported;
        std::string product;
        std::string handle;
    };
    // The product is everything after the first colon, so "a:b:c" gives "b:c". The source value is
    // trimmed inside quotes (" source = H 2 " gives "H 2"), an empty source is still reported, and
    // "--Attributes" fails because the flag is matched exactly.
    const std::vector<Row> rows = {
        {"product after first colon", "poll:ProductA", pollerArguments("source=H1"), true, "ProductA", "H1"},
        {"no colon, no product", "pollA", pollerArguments("source=H1"), true, "", "H1"},
        {"later colons kept", "a:b:c", pollerArguments("source=H1"), true, "b:c", "H1"},
        {"attributes trimmed, quotes of the word removed", "p:X",
         "PollCollector*.data --attributes \" source = H 2 ;x=2\"", true, "X", "H 2"},
        {"unquoted attributes word", "p:X", "PollCollector*.data --attributes source=H1;x=2", true, "X",
         "H1"},
        {"first source wins", "p:X", "PollCollector*.data --attributes source=H1;source=H2", true, "X", "H1"},
        {"empty source is still a handle", "p:X", "PollCollector*.data --attributes source=;x=1", true, "X",
         ""},
        {"no source attribute", "p:X", "PollCollector*.data --attributes x=2", false, "", ""},
        {"--attributes as last word", "p:X", "PollCollector*.data --attributes", false, "", ""},
        {"no --attributes", "p:X", "PollCollector*.data source=H1", false, "", ""},
        {"--attributes compared exactly", "p:X", "PollCollector*.data --Attributes source=H1", false, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Scanner scanner;
        // processJob works on a bare name and argument text, with no file or directory involved.
        scanner.processJob(row.jobName, row.arguments);
        const Records expected = row.reported ? Records{{row.product, row.handle}} : Records{};
        EXPECT_EQ(recordsOf(scanner), expected);
    }
}

TEST_F(ScannerTest, PollerMarkerIsAPlainSubstring) {
    TemporaryDirectory dir;
    // The marker is the literal text "PollCollector*.data", asterisk included.
    // "PollCollectorX.data" and lowercase fail, while "/x/PollCollector*.data2" contains it and is
    // reported.
    writeSchedulerFile(dir / "a.oconf", {{"p:glob", "PollCollectorX.data --attributes source=G"},
                                         {"p:lower", "pollcollector*.data --attributes source=L"},
                                         {"p:plain", "/x/PollCollector*.data2 --attributes source=P"}});
    const Records expected = {{"plain", "P"}};
    EXPECT_EQ(scanDirectory(dir.path), expected);
}

TEST_F(ScannerTest, JobWithoutArgumentsNodeIsSkipped) {
    TemporaryDirectory dir;
    writeFile(dir / "a.oconf",
              "root{scheduler{jobs{p:A{operations{command{type=string\nvalue=PollCollector*.data "
              "--attributes source=X\n}}}}}}");
    EXPECT_TRUE(scanDirectory(dir.path).empty());
}

// The observer hears every decision in scan order, and a reported step names the record appended.
TEST_F(ScannerTest, ObserverHearsEveryStepInScanOrder) {
    TemporaryDirectory dir;
    // Steps come in job-name order, so "other" (no marker) precedes p:a (no source), which
    // precedes p:z.
    writeSchedulerFile(dir / "a.oconf", {{"p:z", pollerArguments("source=Z")},
                                         {"other", "--attributes source=O"},
                                         {"p:a", pollerArguments("x=1")}});
    writeFile(
        dir / "b.oconf",
        "root{scheduler{jobs{p:ok{operations{arguments{type=string\nvalue=" + pollerArguments("source=B") +
            "\n}}}p:bad{operations{arguments{type=file\nvalue=/../PollCollector*.data\n}}}}}}");
    // c.oconf parses but has no scheduler jobs, giving one NoJobs step with an empty job name;
    // d.oconf is unterminated and skipped.
    writeFile(dir / "c.oconf", "root{other{}}");
    writeFile(dir / "d.oconf", "root{");
    using Verdict = Scanner::JobVerdict;
    std::vector<std::tuple<std::string, std::string, Verdict>> steps;
    scanner.schedulerDir = dir.path;
    scanner.observe([&](const Scanner::Step& step) {
        steps.emplace_back(std::filesystem::path(step.file).filename().string(), step.job, step.verdict);
        EXPECT_EQ(step.handleDef != nullptr, step.verdict == Verdict::Reported);
        EXPECT_EQ(step.failure != nullptr, step.verdict == Verdict::FileSkipped);
        if (step.handleDef != nullptr) {
            // The pointer must address the last element of handleDefs, so the observer is called
            // after the append.
            EXPECT_EQ(step.handleDef, &scanner.handleDefs.back()) << "the record just appended";
        }
    });
    scanner.run();
    const std::vector<std::tuple<std::string, std::string, Verdict>> expected = {
        {"a.oconf", "other", Verdict::NotAPoller}, {"a.oconf", "p:a", Verdict::NoSource},
        {"a.oconf", "p:z", Verdict::Reported},     {"b.oconf", "", Verdict::FileSkipped},
        {"c.oconf", "", Verdict::NoJobs},          {"d.oconf", "", Verdict::FileSkipped},
    };
    EXPECT_EQ(steps, expected) << "a file that cannot be read whole reports none of its jobs";
    EXPECT_EQ(recordsOf(scanner), (Records{{"z", "Z"}}));
}

// A reported step says whether an earlier record, in this file or an earlier one, has its handle.
TEST_F(ScannerTest, ReportedStepsTellRepeatedHandles) {
    TemporaryDirectory dir;
    // Repeats are case-sensitive and span files: "H" and "h" are first occurrences, the second "H"
    // and b's "h" repeat, and p:5 is NoSource with no duplicate flag.
    writeSchedulerFile(dir / "a.oconf", {{"p:1", pollerArguments("source=H")},
                                         {"p:2", pollerArguments("source=h")},
                                         {"p:3", pollerArguments("source=H")}});
    writeSchedulerFile(dir / "b.oconf", {{"p:4", pollerArguments("source=h")},
                                         {"p:5", pollerArguments("x=1")},
                                         {"p:6", pollerArguments("source=G")}});
    std::vector<std::pair<std::string, bool>> marks;
    scanner.schedulerDir = dir.path;
    scanner.observe([&marks](const Scanner::Step& step) {
        if (step.verdict == Scanner::JobVerdict::Reported) {
            marks.emplace_back(step.handleDef->handle, step.duplicate);
        } else {
            EXPECT_FALSE(step.duplicate) << step.job;
        }
    });
    scanner.run();
    const std::vector<std::pair<std::string, bool>> expected = {
        {"H", false}, {"h", false}, {"H", true}, {"h", true}, {"G", false}};
    EXPECT_EQ(marks, expected);
}

// The handle is read from the word after "--attributes" alone; it must be the one the full split of
// the line and of that word gives, for every argument text at hand: the jobs of the example
// installation and of generated directories, and every fuzz corpus input, whole and line by line,
// as a line and as the word after "--attributes".
TEST_F(ScannerTest, HandleIsTheOneTheFullSplitGivesOverTheCorpus) {
    using Verdict = Scanner::JobVerdict;
    // The reference: split the whole line into words, take the word after "--attributes", map it
    // on ';' and '=', and look up "source".
    const auto fullSplit = [](const std::string& arguments) -> std::pair<Verdict, std::string> {
        const std::vector<std::string> words = StringSplitter::splitArgString(arguments, false);
        const auto flag = std::find(words.begin(), words.end(), "--attributes");
        // A missing flag, or a flag that is the last word, counts as NoAttributes, with an empty
        // handle.
        if (flag == words.end() || flag + 1 == words.end()) {
            return {Verdict::NoAttributes, ""};
        }
        const auto attributes = StringSplitter::toMap(*(flag + 1), ';', '=', AttributeFlags);
        const auto source = attributes.find("source");
        return source == attributes.end() ? std::make_pair(Verdict::NoSource, std::string())
                                          : std::make_pair(Verdict::Reported, source->second);
    };
    TemporaryDirectory generated;
    // The generator writes a scheduler tree into the directory, and the run must yield exactly 400
    // job argument texts.
    ASSERT_EQ(
        runCommand({"/bin/bash", SourceDir + "/bench/generate-scheduler.sh", generated.path, "10", "400"})
            .exitValue,
        0);
    std::vector<std::string> texts = jobArgumentsBelow(SourceDir + "/examples");
    const std::vector<std::string> generatedTexts = jobArgumentsBelow(generated.path);
    ASSERT_EQ(generatedTexts.size(), 400U);
    texts.insert(texts.end(), generatedTexts.begin(), generatedTexts.end());
    for (const std::string& input : filesBelow(SourceDir + "/fuzz/corpus")) {
        texts.push_back(input);
        std::istringstream lines(input);
        // Each corpus line is tried alone, and again after the marker and the flag, so that it
        // lands as the attributes word.
        for (std::string line; std::getline(lines, line);) {
            texts.push_back(line);
            texts.push_back("PollCollector*.data --attributes " + line);
        }
    }
    std::size_t reported = 0;
    for (const std::string& text : texts) {
        // A fresh HandleDef per text leaves the handle empty when nothing is reported, matching
        // the reference's empty string.
        Scanner::HandleDef handleDef;
        const Verdict verdict = Scanner::extractHandle("p:X", text, handleDef);
        reported += verdict == Verdict::Reported ? 1 : 0;
        EXPECT_EQ(std::make_pair(verdict, handleDef.handle), fullSplit(text)) << text;
    }
    // Guards against a vacuous pass in which few texts ever reach a handle.
    EXPECT_GT(reported, 200U) << "the corpus reaches the handles";
}

TEST_F(ScannerTest, GivenDirectoryIsUsedItselfAfterNormalising) {
    std::filesystem::create_directory(installation / "conf");
    // "//conf/." normalises to "conf" and is used as given, with no "scheduler" appended and the
    // error text left as it was.
    EXPECT_TRUE(scanner.getConfDir(installation.path + "//conf/.", errorText));
    EXPECT_EQ(scanner.schedulerDir, installation / "conf");
    EXPECT_EQ(errorText, "untouched");
}

TEST_F(ScannerTest, GivenDirectoryMissing) {
    EXPECT_FALSE(scanner.getConfDir(installation.path + "//none/.", errorText));
    EXPECT_EQ(errorText, "Could not find scheduler configuration directory at \"" + installation.path +
                             "/none\".\nPlease specify a different directory.");
}

TEST_F(ScannerTest, InstallationDirectoryFromTheRegistry) {
    std::filesystem::create_directories(installation / "etc/scheduler");
    // The surrounding spaces are trimmed from the value, and "/scheduler" is appended to it.
    registerConfigurationDir("  " + installation.path + "/etc  ");
    EXPECT_TRUE(scanner.getConfDir("", errorText));
    EXPECT_EQ(scanner.schedulerDir, installation / "etc/scheduler");
}

TEST_F(ScannerTest, InstallationWithoutSchedulerDirectory) {
    registerConfigurationDir(installation / "etc");
    EXPECT_FALSE(scanner.getConfDir("", errorText));
    EXPECT_EQ(errorText, "Could not find scheduler configuration directory at \"" + installation.path +
                             "/etc/scheduler\".\nPlease run with the -c option.");
}

TEST_F(ScannerTest, RegistryWithoutTheKey) {
    // A fresh scratch registry has no key, so the registry route fails.
    EXPECT_FALSE(scanner.getConfDir("", errorText));
    EXPECT_EQ(errorText, "Could not get main configuration directory.\nPlease run with the -c option.");
}

TEST_F(ScannerTest, EmptyConfiguredDirectoryBecomesSchedulerAtTheTop) {
    registerConfigurationDir("");
    // The result is not checked; an empty value still sets schedulerDir to "/scheduler", the
    // suffix alone.
    scanner.getConfDir("", errorText);
    EXPECT_EQ(scanner.schedulerDir, "/scheduler");
}

} // namespace
