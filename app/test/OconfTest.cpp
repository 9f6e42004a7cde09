// Runs the built oconf command on fixture files and checks what it prints, returns and writes.
#include "ChildProcess.h"
#include "ConfFile.h"
#include "EscapedLine.h"
#include "FaultInjection.h"
#include "GzipCodec.h"
#include "SchedulerFixture.h"
#include "ScratchRegistry.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::SmartPointer;
using ArdenoFilelib::GzipCodec;

namespace {

// Both commands are taken from the directory that the build passes in QUORVEL_COMMANDS_DIR. Oconf
// is the command under test; Quorvel produces the report that explain and the scan results must
// agree with.
const std::string Oconf = std::string(QUORVEL_COMMANDS_DIR) + "/oconf";
const std::string Quorvel = std::string(QUORVEL_COMMANDS_DIR) + "/quorvel";

// The environment of the runs, with the variables of extra added or put in place of these.
ChildProcess::Environment oconfEnvironment(const ChildProcess::Environment& extra = {}) {
    // Date-times show in local time, here GMT unless extra names another zone.
    ChildProcess::Environment environment = {{"ARDENO_FREG", "/nonexistent-registry"},
                                             {"ARDENO_FREG_DIR", std::nullopt},
                                             {"ARDENO_TZ", std::nullopt},
                                             {"TZ", "UTC"}};
    // Entries in extra replace the defaults by name and leave the rest as they are. For example,
    // {{"TZ", "Europe/Berlin"}} changes only the zone, and the registry variables still point at a
    // path that does not exist.
    for (const auto& [name, value] : extra) {
        environment[name] = value;
    }
    return environment;
}

// The argument vector starts with the command's path, followed by the words as given, and runs
// under oconfEnvironment(extra). The Result carries the standard output, the standard error and
// the exit value that the tests compare.
ChildProcess::Result oconf(const std::vector<std::string>& arguments,
                           const ChildProcess::Environment& extra = {}) {
    std::vector<std::string> command = {Oconf};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runCommand(command, oconfEnvironment(extra));
}

// Trees are equal when names, types, values, lists, attributes and child order are.
bool sameTree(const ConfNode& a, const ConfNode& b) {
    // childOrder is compared before the loop, so every name looked up with getChild on b is one
    // that b lists too. Attributes and list values are compared as whole containers.
    if (a.name != b.name || a.valueType != b.valueType || a.value != b.value || a.listValue != b.listValue ||
        a.separator != b.separator || a.attributes != b.attributes || a.childOrder != b.childOrder) {
        return false;
    }
    // This recurses through the children in their saved order, so two trees that hold the same
    // children in a different order already fail the childOrder comparison above.
    for (const std::string& name : a.childOrder) {
        if (!sameTree(*a.getChild(name), *b.getChild(name))) {
            return false;
        }
    }
    return true;
}

// This reads through ConfFile::loadFile, which valueAt further down avoids for names that loadFile
// would convert. Here it is used only for plain temporary paths.
SmartPointer<ConfNode> load(const std::string& path) {
    return ConfFile().loadFile(path);
}

TEST(OconfTest, CheckNamesEveryFileWithTheLineOfItsError) {
    // The letter prefixes make the listing order match the expected lines. The z- file shows that
    // files after the broken ones are still checked.
    TemporaryDirectory dir;
    const std::string d = dir.path;
    writeSchedulerFile(dir / "a-good.oconf", {{"p:A", pollerArguments("source=A")}});
    writeFile(dir / "b-empty.oconf", "");
    writeFile(dir / "c-name.oconf", "ro.ot\n{\n}\n");
    writeFile(dir / "d-missing-name.oconf", "root\n{\n\n  {\n}\n}\n");
    writeFile(dir / "e-attribute.oconf", "root\n{\n\tchild\n\t{\n\t\t=x\n\t}\n}\n");
    writeFile(dir / "f-type.oconf", "root\n{\n\tchild\n\t{\n\t\ttype=String\n\t}\n}\n");
    writeFile(dir / "g-unended.oconf", "root\n{\n\tchild\n\t{\n");
    std::string deep;
    for (int level = 0; level < 1001; ++level) {
        deep += "n{";
    }
    writeFile(dir / "h-deep.oconf", deep);
    writeFile(dir / "z-good.oconf", "root{}");

    // The directory and a named file that does not exist are checked in one run. Each file gets
    // one output line, and the missing name comes last because it was named last.
    const ChildProcess::Result result = oconf({"check", d, d + "/missing.oconf"});
    EXPECT_EQ(result.exitValue, 2) << "a file named is missing";
    EXPECT_EQ(result.err, "");
    // Standard output is split at line feeds so that the lines can be compared as a vector. This
    // shows which file's line differs rather than a single long string mismatch.
    std::istringstream lines(result.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
        got.push_back(line);
    }
    const std::vector<std::string> expected = {
        d + "/a-good.oconf: ok",
        d + "/b-empty.oconf:1: Premature end of file",
        d + "/c-name.oconf:1: Invalid node name",
        d + "/d-missing-name.oconf:4: Missing node name",
        d + "/e-attribute.oconf:5: Missing attribute name",
        d + "/f-type.oconf:5: Invalid node type \"String\"",
        d + "/g-unended.oconf:5: Premature end of file",
        d + "/h-deep.oconf:1: Nodes nested deeper than 1000 levels",
        d + "/z-good.oconf: ok",
        d + "/missing.oconf: Configuration file \"" + d + "/missing.oconf\" was not found",
    };
    EXPECT_EQ(got, expected);
}

// Exit value 0 requires every named file to load. The ok line repeats the path exactly as it was
// passed.
TEST(OconfTest, CheckPassesWhenEveryFileLoads) {
    TemporaryDirectory dir;
    writeFile(dir / "a.oconf", "root{}");
    const ChildProcess::Result result = oconf({"check", dir / "a.oconf"});
    EXPECT_EQ(result.out, dir / "a.oconf: ok\n");
    EXPECT_EQ(result.exitValue, 0);
}

TEST(OconfTest, ExplainGivesTheRuleOfEveryJobAndAgreesWithTheReport) {
    TemporaryDirectory dir;
    const std::string d = dir.path;
    // The five jobs cover a reported poller, three ways of being skipped and a second job whose
    // handle H1 repeats the first. The repeat is reported with a duplicate mark, not skipped.
    writeSchedulerFile(dir / "a.oconf", {{"p:Reported", pollerArguments("source=H1")},
                                         {"p:NotPoller", "--attributes source=H2"},
                                         {"p:NoAttributes", "PollCollector*.data"},
                                         {"p:NoSource", pollerArguments("site=x")},
                                         {"p:Second", pollerArguments("source=H1")}});
    // This job has an operations node with no arguments child, so explain names the missing
    // "operations.arguments" node.
    writeFile(dir / "b.oconf", "root{scheduler{jobs{p:NoArguments{operations{x{type=string\nvalue=v\n}}}}}}");
    writeFile(dir / "c.oconf", "root{other{}}");
    // "root{" never closes. Explain reports the load error with its line and skips the file
    // instead of failing the run, so the exit value is still 0.
    writeFile(dir / "d.oconf", "root{");

    const ChildProcess::Result result = oconf({"explain", d});
    const std::string expected =
        d + "/a.oconf: p:NotPoller: skipped: not a poller (arguments do not name \"PollCollector*.data\")\n" +
        d + "/a.oconf: p:NoAttributes: skipped: no word after \"--attributes\"\n" + d +
        "/a.oconf: p:NoSource: skipped: no \"source\" attribute after \"--attributes\"\n" + d +
        "/a.oconf: p:Reported: reported: product \"Reported\", handle \"H1\"\n" + d +
        "/a.oconf: p:Second: reported: product \"Second\", handle \"H1\" (duplicate handle)\n" + d +
        "/b.oconf: p:NoArguments: skipped: no \"operations.arguments\" node\n" + d +
        "/c.oconf: no \"scheduler.jobs\" node (file contributes nothing)\n" + d +
        "/d.oconf:1: Premature end of file (file skipped)\n";
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.exitValue, 0);

    // The report frames its records between two lines of 60 dashes. Everything after the first of
    // them, up to and including the closing one, is compared.
    const std::string rule = std::string(60, '-') + "\n";
    // The report tool reads the same directory. Its records are each product on one line, its
    // handle indented by four spaces, and the warning after a repeated handle.
    const ChildProcess::Result report = runCommand({Quorvel, "-c", d});
    EXPECT_EQ(report.out.substr(report.out.find(rule) + rule.size()),
              "Reported\n    H1\nSecond\n    H1\n    WARNING: Duplicate handle. Consider modifying "
              "configuration!\n" +
                  rule)
        << "the reported jobs are the tool's";
}

TEST(OconfTest, SetThenGetRoundTripsEveryTypeAndKeepsTheRestOfTheFile) {
    TemporaryDirectory dir;
    const std::string file = dir / "edit.oconf";
    // The file has a top-level attribute, a list child b before a typed child a, and an attribute
    // on a. These are what the assertions after the loop expect to survive twelve sets.
    writeFile(file, "root\n{\n\towner=ops\n\tb\n\t{\n\t\ttype=list\n\t\tseparator=,\n\t\tx,y,\n\t}\n"
                    "\ta\n\t{\n\t\tnote=kept\n\t\ttype=int\n\t\tvalue=7\n\t}\n}\n");
    struct Row {
        std::string type;
        std::string value;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {"bool", "yes", "true"},
        {"int", "-42", "-42"},
        {"uint", "42", "42"},
        {"float", "2.5", "2.5"},
        {"string", "run at 02:00", "run at 02:00"},
        {"datetime", "2024-03-05T14:07:09Z", "2024-03-05T14:07:09.000"},
        {"time-of-day", "14:07:09", "14:07:09"},
        {"timezone", "+01:00", "+01:00"},
        {"timespan", "PT5M", "PT5M"},
        {"dir", "/opt//x/../y", "/opt/y"},
        {"file", "/opt/y/z.txt", "/opt/y/z.txt"},
        {"list", "p,q", "p,q"},
    };
    // Each row uses its own path new.branch.TYPE. Every set therefore adds one leaf, and the
    // earlier rows' leaves stay in the file.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // The tree is loaded before each set. Dropping the new leaf from the tree afterwards must
        // give this tree back, but only once new.branch already existed before the set.
        const SmartPointer<ConfNode> before = load(file);
        const std::string path = "new.branch." + row.type;
        const ChildProcess::Result set = oconf({"set", file, path, row.value, "--type", row.type});
        EXPECT_EQ(set.out, "");
        EXPECT_EQ(set.exitValue, 0);
        const ChildProcess::Result get = oconf({"get", file, path});
        // get prints the stored form, which can differ from what was typed. For example, "yes"
        // shows as "true", a datetime gains milliseconds, and "/opt//x/../y" becomes "/opt/y".
        EXPECT_EQ(get.out, row.shown + "\n");
        EXPECT_EQ(get.exitValue, 0);
        const SmartPointer<ConfNode> after = load(file);
        after->getChild("new")->getChild("branch")->removeChild(row.type);
        // On the first row the set also creates new and branch, so removing the leaf alone cannot
        // restore the earlier tree. The comparison is therefore limited to later rows.
        if (before->findChild("new")) {
            EXPECT_TRUE(sameTree(*before, *after)) << "the rest of the file is unchanged";
        }
    }
    const SmartPointer<ConfNode> edited = load(file);
    // Existing children keep their order b then a, and the node created by the first set is
    // appended after them.
    EXPECT_EQ(edited->childOrder, (std::list<std::string>{"b", "a", "new"}));
    EXPECT_EQ(edited->getAttribute("owner", false), "ops");
    EXPECT_EQ(edited->find("a")->getAttribute("note", false), "kept");
    EXPECT_EQ(edited->find("b")->getAsString(), "x,y");
    // set must leave no temporary file beside the one it edits.
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST(OconfTest, SetChangesAnExistingValueInPlace) {
    TemporaryDirectory dir;
    const std::string file = dir / "edit.oconf";
    // The node a carries type=int. The set without --type below must therefore parse "8" as an int
    // and keep the type line.
    writeFile(file, "root\n{\n\ta\n\t{\n\t\ttype=int\n\t\tvalue=7\n\t}\n\tz\n\t{\n\t}\n}\n");
    EXPECT_EQ(oconf({"set", file, "a", "8"}).exitValue, 0) << "the node keeps its own type";
    // Only the value line changes. The empty node z and the tab layout stay byte for byte.
    EXPECT_EQ(readFile(file), "root\n{\n\ta\n\t{\n\t\ttype=int\n\t\tvalue=8\n\t}\n\tz\n\t{\n\t}\n}\n");
    // format prints the file's canonical text. Its equality with the file shows that the in-place
    // edit left a canonical file canonical.
    EXPECT_EQ(oconf({"format", file}).out, readFile(file));
}

TEST(OconfTest, BadInputGivesOneLineAndLeavesTheFileAlone) {
    TemporaryDirectory dir;
    const std::string file = dir / "edit.oconf";
    const std::string original = "root\n{\n\ta\n\t{\n\t\ttype=int\n\t\tvalue=7\n\t}\n}\n";
    writeFile(file, original);
    // The directory "closed" is never used by the rows. It is the second entry that the count
    // after the loop expects next to edit.oconf.
    std::filesystem::create_directory(dir / "closed");
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
        int exitValue;
    };
    // Malformed input gives exit value 4. A missing node gives 1 and a missing file gives 2, each
    // with exactly one ERROR line on standard error.
    const std::vector<Row> rows = {
        {"value that is no int",
         {"set", file, "a", "seven"},
         "ERROR: \"seven\" is not a valid int value\n",
         4},
        {"int out of range",
         {"set", file, "a", "9223372036854775808"},
         "ERROR: \"9223372036854775808\" is not a valid int value\n",
         4},
        {"value that is no datetime",
         {"set", file, "d", "soon", "--type", "datetime"},
         "ERROR: \"soon\" is not a valid datetime value\n",
         4},
        {"line feed in a value", {"set", file, "s", "a\nb"}, "ERROR: A value cannot hold a line feed\n", 4},
        {"type that is no value type",
         {"set", file, "x", "1", "--type", "none"},
         "ERROR: Unknown value type 'none'\n",
         4},
        {"empty path", {"set", file, ".", "1"}, "ERROR: Invalid node path \".\"\n", 4},
        {"missing node", {"get", file, "a.b"}, "ERROR: No node \"a.b\" in \"" + file + "\"\n", 1},
        {"missing file",
         {"get", dir / "none.oconf", "a"},
         "ERROR: Configuration file \"" + dir.path + "/none.oconf\" was not found\n",
         2},
        {"unknown command", {"frobnicate"}, "ERROR: Unknown command 'frobnicate'; see --help\n", 4},
        {"unknown option", {"get", file, "-x"}, "ERROR: Unknown option 'x'\n", 4},
        {"missing words", {"get", file}, "ERROR: Usage: oconf get FILE PATH\n", 4},
    };
    // Each row runs on the same unchanged file. A row that wrote anything would show up at its own
    // trace through the byte comparison with original.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ChildProcess::Result result = oconf(row.arguments);
        EXPECT_EQ(result.err, row.out);
        EXPECT_EQ(result.exitValue, row.exitValue);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readFile(file), original);
    }
    // Exactly two entries must remain: edit.oconf and the closed directory. Any file that a failed
    // set created beside them would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2)
        << "no temporary file left";
}

// Concurrent sets of distinct paths on one file keep every change, and a reader meanwhile always
// finds a whole file. Twelve writers in a queue can keep one waiting past the default bound of the
// lock's wait, which is not what this test is about.
TEST(OconfTest, ConcurrentSetsOfOneFileKeepEveryChange) {
    // There are 12 writers with 30 sets each, so 360 distinct nodes must be found in the saved
    // file.
    constexpr int Writers = 12;
    constexpr int Sets = 30;
    TemporaryDirectory dir;
    const std::string file = dir / "shared.oconf";
    const std::string stop = dir / "stop";
    writeFile(file, "root\n{\n}\n");
    // The environment is built here rather than through oconfEnvironment, so neither TZ nor
    // ARDENO_TZ is set. No row in this test depends on a time zone.
    const ChildProcess::Environment environment = {{"ARDENO_FREG", "/nonexistent-registry"},
                                                   {"ARDENO_FREG_DIR", std::nullopt}};
    // In the script, $0 is the oconf path, $1 the file and $2 the stop file. The loop runs check
    // until stop exists and exits 1 with check's output as soon as one check fails to load the
    // file.
    const std::string reading =
        "while [ ! -e \"$2\" ]; do out=$(\"$0\" check \"$1\") || { echo \"$out\"; exit 1; }; done";
    ChildProcess reader({"/bin/sh", "-c", reading, Oconf, file, stop}, environment);
    // $2 is the writer's number, so writer 3 sets w3.n1 to w3.n30. No two writers touch the same
    // path, and a lost update shows as a missing node.
    const std::string writing = "for i in $(seq " + std::to_string(Sets) +
                                "); do \"$0\" set --wait 300 \"$1\" w$2.n$i v || exit 1; done";
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int writer = 0; writer < Writers; ++writer) {
        writers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c", writing, Oconf, file, std::to_string(writer)},
            environment));
    }
    // All writers are waited for before stop is created, so the reader keeps checking during every
    // write.
    for (const auto& writer : writers) {
        const ChildProcess::Result result = writer->finish();
        EXPECT_EQ(result.exitValue, 0) << result.out << result.err;
    }
    writeFile(stop, "");
    const ChildProcess::Result read = reader.finish();
    EXPECT_EQ(read.exitValue, 0) << "a reader failed to load: " << read.out << read.err;

    // The count below covers every writer and set number, so a single lost change makes it fall
    // below 360.
    const SmartPointer<ConfNode> saved = load(file);
    int found = 0;
    for (int writer = 0; writer < Writers; ++writer) {
        for (int set = 1; set <= Sets; ++set) {
            found += saved->find("w" + std::to_string(writer) + ".n" + std::to_string(set)) ? 1 : 0;
        }
    }
    EXPECT_EQ(found, Writers * Sets);
    // Apart from the edited file and the stop marker, nothing may remain: no temporary file from
    // any of the 360 sets.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2)
        << "only the file and stop";
}

// A set that the file could not hold is refused and leaves the file as it was; either way the file
// still loads, and check and the scan agree on it.
TEST(OconfTest, SetThatIsRefusedOrDoneLeavesAFileThatCheckAndTheScanAccept) {
    TemporaryDirectory dir;
    const std::string file = dir / "jobs.oconf";
    writeSchedulerFile(file, {{"p:A", pollerArguments("source=H1")}, {"p:B", pollerArguments("source=H2")}});
    // The report before any set is the reference. Every row, refused or taken, must leave the scan
    // producing exactly this text.
    const std::string report = runCommand({Quorvel, "-c", dir.path}).out;
    ASSERT_NE(report.find("B\n    H2\n"), std::string::npos) << report;
    struct Row {
        std::vector<std::string> words;
        bool refused;
    };
    // Names with braces, a blank or an @ sign, and a value with a carriage return, cannot be saved
    // and are refused. A quoted value, a ${x.y} name and a list with blanks, quotes and an empty
    // item are stored.
    const std::vector<Row> rows = {
        {{"scheduler.jobs.p:A.x}y", "v"}, true},
        {{"scheduler.jobs.p:A.x{y", "v"}, true},
        {{"scheduler.jobs.p:A.a b", "v"}, true},
        {{"scheduler.jobs.p:A.a@", "v"}, true},
        {{"scheduler.jobs.p:A.note", "a\rb"}, true},
        {{"scheduler.jobs.p:A.note", "\"quoted\""}, false},
        {{"scheduler.jobs.p:A.${x.y}", "v"}, false},
        {{"scheduler.jobs.p:A.hosts", "a b,\"c\",,d", "--type", "list"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words[0] + " = " + row.words[1]);
        const std::string before = readFile(file);
        std::vector<std::string> arguments = {"set", file};
        arguments.insert(arguments.end(), row.words.begin(), row.words.end());
        const ChildProcess::Result set = oconf(arguments);
        if (row.refused) {
            // A refused set exits with 4, names "Cannot save node" and leaves every byte of the
            // file as it was before the row.
            EXPECT_EQ(set.exitValue, 4);
            EXPECT_NE(set.err.find("Cannot save node"), std::string::npos) << set.err;
            EXPECT_EQ(readFile(file), before);
        } else {
            EXPECT_EQ(set.exitValue, 0) << set.out;
            EXPECT_EQ(oconf({"get", file, row.words[0]}).exitValue, 0);
        }
        const ChildProcess::Result check = oconf({"check", file});
        EXPECT_EQ(check.out, file + ": ok\n");
        EXPECT_EQ(check.exitValue, 0);
        EXPECT_EQ(runCommand({Quorvel, "-c", dir.path}).out, report) << "every poller is still reported";
    }
    // The list value keeps its items exactly as typed. For "a b,\"c\",,d" split at commas, that is
    // the blank, the quotes and the empty third item.
    EXPECT_EQ(load(file)->find("scheduler.jobs.p:A.hosts")->listValue,
              (std::list<std::string>{"a b", "\"c\"", "", "d"}));
}

TEST(OconfTest, WordsAfterTheCommandArriveAsTyped) {
    TemporaryDirectory dir;
    const std::string file = dir / "edit.oconf";
    writeFile(file, "root\n{\n}\n");
    struct Row {
        std::vector<std::string> set; // the words after "set FILE"
        std::string path;
        std::string shown;
    };
    // Each row's words follow "set FILE". A value with "=", backslashes, a literal backslash-zero,
    // "-", an empty word and "-5" must all arrive unchanged.
    const std::vector<Row> rows = {
        {{"equals", "x=y"}, "equals", "x=y\n"},
        {{"backslashes", "C:\\temp\\"}, "backslashes", "C:\\temp\\\n"},
        {{"zero", "a\\0b"}, "zero", "a\\0b\n"},
        {{"arguments", "--", "-f /var/data/PollCollector*.data"},
         "arguments",
         "-f /var/data/PollCollector*.data\n"},
        {{"dash", "-"}, "dash", "-\n"},
        {{"empty", ""}, "empty", "\n"},
        {{"negative", "-5", "--type", "int"}, "negative", "-5\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::vector<std::string> set = {"set", file};
        set.insert(set.end(), row.set.begin(), row.set.end());
        const ChildProcess::Result result = oconf(set);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exitValue, 0);
        EXPECT_EQ(oconf({"get", file, row.path}).out, row.shown);
    }
    // The tree holds the backslashes as typed, not doubled or unescaped, which matches what get
    // printed.
    EXPECT_EQ(load(file)->find("backslashes")->value, "C:\\temp\\");
}

TEST(OconfTest, OptionErrorsEndTheRunBeforeAnythingIsReadOrWritten) {
    TemporaryDirectory dir;
    const std::string file = dir / "edit.oconf";
    const std::string original = "root\n{\n}\n";
    writeFile(file, original);
    // The rows are: a --type without its word, an unknown short option, an unknown option before
    // the command, an unknown type name, and a cluster of short options.
    const std::vector<std::vector<std::string>> rows = {
        {"set", file, "p", "v", "--type"},  {"set", file, "p", "-v"},
        {"--bogus", "set", file, "p", "v"}, {"set", file, "p", "v", "--type", "text"},
        {"-tj", "set", file, "p", "v"},
    };
    for (const std::vector<std::string>& row : rows) {
        // The last word names the row in the trace, for example "text" for the unknown type or
        // "--type" for the one missing its word.
        SCOPED_TRACE(row[row.size() - 1]);
        const ChildProcess::Result result = oconf(row);
        // rfind with position 0 matches only at the start, so this checks that standard error
        // begins with "ERROR: ".
        EXPECT_EQ(result.err.rfind("ERROR: ", 0), 0U) << result.err;
        // Exactly one line feed means the whole error fits on a single line.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exitValue, 4);
        EXPECT_EQ(readFile(file), original);
    }
}

// Text that the reading drops or merges would be lost for good by a rewrite: check names each
// place and fails, set refuses the file naming the line and leaves it alone, the scan still reads it.
TEST(OconfTest, TextTheReadingDropsIsReportedByCheckAndRefusedBySet) {
    TemporaryDirectory dir;
    struct Row {
        const char* name;
        std::string text;
        std::string warning; // after "FILE:"
    };
    // Each row is text that a lenient load accepts but a rewrite would lose. The cases are a
    // second top block, a comment joined into the following name, and a key given twice.
    const Row rows[] = {
        {"second block", "root\n{\n\ta=1\n}\nroot\n{\n\tb=2\n}\n",
         "5: text after the top node's closing brace is never read"},
        {"comment glued into a name",
         "root\n{\n\t# reviewed 2024-05\n\tscheduler\n\t{\n\t\tjobs\n\t\t{\n\t\t}\n\t}\n}\n",
         "3: \"#reviewed2024-05scheduler\" is read as one name from text split by blanks or line breaks"},
        {"repeated key", "root\n{\n\towner=ops\n\ta=1\n\towner=dev\n}\n",
         "5: key \"owner\" is given again (first in line 3); only its last value counts"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = dir / "lossy.oconf";
        writeFile(file, row.text);
        const ChildProcess::Result check = oconf({"check", file});
        // check sends the finding to one of its streams. The streams are joined so that only the
        // text, "FILE:LINE: message", is compared.
        EXPECT_EQ(check.out + check.err, file + ":" + row.warning + "\n");
        EXPECT_EQ(check.exitValue, 1);
        const ChildProcess::Result set = oconf({"set", file, "x", "1"});
        // The warning starts with its line number, so the text before the first colon is the
        // number that set's refusal must name too.
        const std::string lineNumber = row.warning.substr(0, row.warning.find(':'));
        EXPECT_NE((set.out + set.err).find(file + ":" + lineNumber + ": "), std::string::npos)
            << set.out + set.err;
        EXPECT_EQ(set.exitValue, 4);
        EXPECT_EQ(readFile(file), row.text);
        // Exit value 1 means the node x is missing, not that the load failed. Exit value 4 would
        // mean a load error.
        EXPECT_EQ(oconf({"get", file, "x"}).exitValue, 1) << "the lenient reading still loads the file";
    }
}

// A hand-written file keeps every byte but the line of the value set: spaces, blank lines, order,
// braces on the names' lines, attributes after children.
TEST(OconfTest, SetRewritesOnlyTheLineOfTheValue) {
    TemporaryDirectory dir;
    const std::string file = dir / "hand.oconf";
    const std::string text = "root {\n"
                             "    owner=ops team\n"
                             "\n"
                             "    scheduler {\n"
                             "        jobs {\n"
                             "            poll:Brantide {\n"
                             "                operations {\n"
                             "                    arguments=PollCollector7.data --attributes source=B1\n"
                             "                }\n"
                             "                interval {\n"
                             "                    type=timespan\n"
                             "                    value=PT5M\n"
                             "                }\n"
                             "                description=polls Brantide\n"
                             "            }\n"
                             "\n"
                             "            poll:Ostrel {\n"
                             "                operations {\n"
                             "                    arguments=PollCollector7.data --attributes source=O1\n"
                             "                }\n"
                             "            }\n"
                             "        }\n"
                             "    }\n"
                             "\n"
                             "    note=\"kept as written\"\n"
                             "}\n";
    writeFile(file, text);
    // Only the interval's value changes, from PT5M to PT10M. The node already has type timespan,
    // so no --type is needed.
    const ChildProcess::Result set = oconf({"set", file, "scheduler.jobs.poll:Brantide.interval", "PT10M"});
    EXPECT_EQ(set.out + set.err, "");
    EXPECT_EQ(set.exitValue, 0);
    std::string expected = text;
    // The ten characters "value=PT5M" are replaced by "value=PT10M". Everything else in the
    // expected text is the original, byte for byte.
    expected.replace(expected.find("value=PT5M"), 10, "value=PT10M");
    EXPECT_EQ(readFile(file), expected);
}

TEST(OconfTest, SetKeepsTheFilesByteOrderMarkLineEndsAndIndentation) {
    TemporaryDirectory dir;
    const std::string file = dir / "crlf.oconf";
    // The file starts with a UTF-8 byte order mark, uses CR LF line ends, indents by two spaces
    // and has a blank line before b.
    writeFile(file, "\xEF\xBB\xBFroot\r\n{\r\n  a\r\n  {\r\n    type=int\r\n    value=1\r\n  }\r\n\r\n"
                    "  b\r\n  {\r\n  }\r\n}\r\n");
    EXPECT_EQ(oconf({"set", file, "a", "2"}).exitValue, 0);
    // The new branch c with leaf d goes after b. It copies the two-space step and CR LF ends, and
    // gets type=string because no --type is given.
    EXPECT_EQ(oconf({"set", file, "c.d", "new"}).exitValue, 0);
    EXPECT_EQ(readFile(file),
              "\xEF\xBB\xBFroot\r\n{\r\n  a\r\n  {\r\n    type=int\r\n    value=2\r\n  }\r\n\r\n"
              "  b\r\n  {\r\n  }\r\n"
              "  c\r\n  {\r\n    d\r\n    {\r\n      type=string\r\n      value=new\r\n"
              "    }\r\n  }\r\n}\r\n");
    EXPECT_EQ(oconf({"get", file, "c.d"}).out, "new\n");
}

// Braces side by side, keys on brace lines and a list's hand-written text stay as they are: set
// changes the region of what it sets and nothing else.
TEST(OconfTest, SetKeepsCompactBracesAndTheTextOfLists) {
    TemporaryDirectory dir;
    const std::string file = dir / "compact.oconf";
    struct Row {
        const char* what;
        std::string original;
        std::vector<std::string> set;
        std::string expected;
    };
    // In compact, the closing brace of a sits next to the closing brace of root, and both
    // owner=ops and x=1 share a line with an opening brace.
    const std::string compact = "root { owner=ops\n  a { x=1\n  }}\n";
    // In hosts, the list's items follow a comment line and end with a trailing comma. These must
    // stay untouched when only an attribute of the list is set.
    const std::string hosts = "root {\n  hosts {\n    type=list\n    separator=,\n"
                              "    # production hosts, keep sorted\n    alpha, beta,\n  }\n}\n";
    // The second row shows the closing braces pulled apart. The new node c must go between a's
    // brace and root's, and root's brace stays at the end of that line.
    const std::vector<Row> rows = {
        {"a new child before closing braces side by side",
         compact,
         {"a.b", "v"},
         "root { owner=ops\n  a { x=1\n    b\n    {\n      type=string\n      value=v\n    }\n  }}\n"},
        {"a new node after a child whose brace closes its parent's too",
         compact,
         {"c", "v"},
         "root { owner=ops\n  a { x=1\n  }\n  c\n  {\n    type=string\n    value=v\n  }}\n"},
        {"a key on an opening brace's line",
         compact,
         {"=owner", "dev"},
         "root { owner=dev\n  a { x=1\n  }}\n"},
        {"an attribute of a list",
         hosts,
         {"hosts=owner", "ops"},
         "root {\n  hosts {\n    owner=ops\n    type=list\n    separator=,\n"
         "    # production hosts, keep sorted\n    alpha, beta,\n  }\n}\n"},
    };
    for (const Row& row : rows) {
        writeFile(file, row.original);
        const ChildProcess::Result result = oconf({"set", file, row.set[0], row.set[1]});
        EXPECT_EQ(result.exitValue, 0) << row.what << ": " << result.err;
        EXPECT_EQ(readFile(file), row.expected) << row.what;
    }
}

// unset takes the node's lines, or the attribute's text, and nothing else; what is not there is
// missing as for get, with the file left alone.
TEST(OconfTest, UnsetRemovesTheNodeOrAttributeAndKeepsEveryOtherByte) {
    TemporaryDirectory dir;
    const std::string file = dir / "crlf.oconf";
    // Braces share lines with names and with the key k, indentation is irregular, and lines end in
    // CR LF. Each removal must take out exactly the text that belongs to what is removed.
    const std::string original = "root {\r\n   owner=ops\r\n   a {\r\n      x=1\r\n   }\r\n   b { k=v\r\n    "
                                 "  c {\r\n      }\r\n   }}\r\n";
    struct Row {
        std::string path;
        int exitValue;
        std::string expected; // the file after it
        std::string err;
    };
    const std::vector<Row> rows = {
        {"a", 0, "root {\r\n   owner=ops\r\n   b { k=v\r\n      c {\r\n      }\r\n   }}\r\n", ""},
        {"b", 0, "root {\r\n   owner=ops\r\n   a {\r\n      x=1\r\n   }\r\n}\r\n", ""},
        {"b.c", 0, "root {\r\n   owner=ops\r\n   a {\r\n      x=1\r\n   }\r\n   b { k=v\r\n   }}\r\n", ""},
        {"=owner", 0,
         "root {\r\n   a {\r\n      x=1\r\n   }\r\n   b { k=v\r\n      c {\r\n      }\r\n   }}\r\n", ""},
        {"b=k", 0,
         "root {\r\n   owner=ops\r\n   a {\r\n      x=1\r\n   }\r\n   b {\r\n      c {\r\n      }\r\n   "
         "}}\r\n",
         ""},
        {"a.x", 1, original, "ERROR: No node \"a.x\" in \"" + file + "\"; there is an attribute a=x\n"},
        {"d", 1, original, "ERROR: No node \"d\" in \"" + file + "\"\n"},
        {"a=y", 1, original, "ERROR: No attribute \"a=y\" in \"" + file + "\"\n"},
    };
    // The file is rewritten before every row, so each row starts from original, whatever the
    // previous row removed.
    for (const Row& row : rows) {
        writeFile(file, original);
        const ChildProcess::Result result = oconf({"unset", file, row.path});
        EXPECT_EQ(result.exitValue, row.exitValue) << row.path;
        EXPECT_EQ(result.out, "") << row.path;
        EXPECT_EQ(result.err, row.err) << row.path;
        EXPECT_EQ(readFile(file), row.expected) << row.path;
    }
}

// Files the library writes keep getting exactly the writer's text.
TEST(OconfTest, SetOfACanonicalFileWritesWhatTheWriterWrites) {
    TemporaryDirectory dir;
    const std::string file = dir / "canonical.oconf";
    writeSchedulerFile(file, {{"p:A", pollerArguments("source=H1")}, {"p:B", pollerArguments("source=H2")}});
    const SmartPointer<ConfNode> tree = load(file);
    // The file that writeSchedulerFile wrote must already match the library's canonical text,
    // otherwise the comparison at the end would test nothing.
    ASSERT_EQ(readFile(file), ConfFile::toText(*tree));
    ASSERT_EQ(oconf({"set", file, "scheduler.jobs.p:A.operations.arguments", "x"}).exitValue, 0);
    ASSERT_EQ(oconf({"set", file, "scheduler.jobs.p:C.interval", "PT1M", "--type", "timespan"}).exitValue, 0);
    // The same two edits are made in memory: an existing value is changed and a timespan node is
    // created under a new job. toText of this tree is the expected file.
    tree->find("scheduler.jobs.p:A.operations.arguments")->value = "x";
    const SmartPointer<ConfNode> interval =
        tree->ensureNodePath("scheduler.jobs.p:C.interval", ConfNode::TypeTimeSpan);
    interval->value = "PT1M";
    EXPECT_EQ(readFile(file), ConfFile::toText(*tree));
}

TEST(OconfTest, GetOfABranchPrintsItsSubtreeAsSaved) {
    TemporaryDirectory dir;
    const std::string file = dir / "tree.oconf";
    writeFile(
        file,
        "root\n{\n\ta\n\t{\n\t\tnote=kept\n\t\tb\n\t\t{\n\t\t\ttype=int\n\t\t\tvalue=7\n\t\t}\n\t}\n}\n");
    // A branch prints as its own name, its block and its descendants, indented from column zero
    // rather than from its depth in the file.
    const ChildProcess::Result result = oconf({"get", file, "a"});
    EXPECT_EQ(result.out, "a\n{\n\tnote=kept\n\tb\n\t{\n\t\ttype=int\n\t\tvalue=7\n\t}\n}\n");
    EXPECT_EQ(result.exitValue, 0);
}

// A typed value is stored only when it reads back as typed: what the lenient readers would skip,
// roll over or wrap is refused and leaves the file alone. Empty "shown" marks a refused row.
TEST(OconfTest, SetTakesATypedValueOnlyWhenItReadsBackAsTyped) {
    TemporaryDirectory dir;
    const std::string file = dir / "typed.oconf";
    writeFile(file, "root\n{\n}\n");
    struct Row {
        std::string type;
        std::string text;
        std::string shown;
    };
    // Empty shown marks a refusal. Accepted rows show normalized text: for example "PT90M" shows
    // as "PT1H30M", and a +01:00 datetime is shown one hour earlier.
    const std::vector<Row> rows = {
        {"timespan", "-PT1S", ""},
        {"timespan", "Pgarbage", ""},
        {"timespan", "PT99999999999999999H", ""},
        {"timespan", "PT-1S", "PT-1S"},
        {"timespan", "PT90M", "PT1H30M"},
        {"datetime", "2024-13-45", ""},
        {"datetime", "2023-02-29", ""},
        {"datetime", "2024-03-05T14:07:09.5", ""},
        {"datetime", "2024-02-29", "2024-02-29T00:00:00.000"},
        {"datetime", "2024-03-05T14:07:09.250+01:00", "2024-03-05T13:07:09.250"},
        {"time-of-day", "25:99", ""},
        {"time-of-day", "14:07", "14:07:00"},
        {"timezone", "0garbage", ""},
        {"timezone", "+01:99", ""},
        {"timezone", "+01", ""},
        {"timezone", "+0530", "+05:30"},
        {"timezone", "-60", "-01:00"},
        {"float", " 1", ""},
        {"float", "0x10", ""},
        {"float", "1.0000000000000002", ""},
        {"float", "1e3", "1000"},
        {"float", "1e400", ""},
        {"float", "0.30000000000000001", ""},
        {"bool", "True", ""},
        {"datetime", "2024-03-05T02:00+24:00", ""},
        {"time-of-day", "02:00+25:00", ""},
        {"time-of-day", "14:07:09.250", ""},
        {"timezone", "+25:00", ""},
        {"timezone", "1440", ""},
        {"timespan", "5min", ""},
        {"int", " 42", ""},
        {"int", "42 ", ""},
        {"int", "4 2", ""},
        {"list", "a,b,", ""},
        {"list", ",a", ""},
        {"list", "a,,b", "a,,b"},
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        SCOPED_TRACE(row.type + " \"" + row.text + "\"");
        // Each row sets its own node v0, v1 and so on. Accepted rows leave their node in place,
        // and refused rows must leave the file exactly as it was before them.
        const std::string path = "v" + std::to_string(index);
        const std::string before = readFile(file);
        // The "--" keeps text such as "-PT1S" or "-60" from being read as an option.
        const ChildProcess::Result set = oconf({"set", file, path, "--type", row.type, "--", row.text});
        if (row.shown.empty()) {
            EXPECT_EQ(set.exitValue, 4);
            EXPECT_NE((set.out + set.err).find("\"" + row.text + "\" is not a valid " + row.type + " value"),
                      std::string::npos)
                << set.out + set.err;
            EXPECT_EQ(readFile(file), before);
            continue;
        }
        EXPECT_EQ(set.exitValue, 0) << set.out + set.err;
        EXPECT_EQ(oconf({"get", file, path}).out, row.shown + "\n");
    }
    // 1e23 has no exact binary double. The refusal quotes the text that the stored value would
    // read back as.
    const ChildProcess::Result inexact = oconf({"set", file, "f", "--type", "float", "--", "1e23"});
    EXPECT_NE((inexact.out + inexact.err)
                  .find("\"1e23\" is not a valid float value (it would be stored as "
                        "\"9.999999999999999e+22\")"),
              std::string::npos)
        << inexact.out + inexact.err;
}

// What set stores, get shows, and set takes the shown text back as the same value in every time
// zone. Empty "shown" marks a row whose text is shown otherwise in each zone.
TEST(OconfTest, TypedValuesRoundTripInEveryTimeZone) {
    TemporaryDirectory dir;
    const std::string file = dir / "zones.oconf";
    struct Row {
        std::string type;
        std::string text;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {"time-of-day", "02:00", "02:00:00"},
        {"time-of-day", "23:30:15.000", "23:30:15"},
        {"time-of-day", "00:30+01:00", "23:30:00"},
        {"datetime", "2024-07-01T12:00", "2024-07-01T12:00:00.000"},
        {"datetime", "2024-10-27T02:30", "2024-10-27T02:30:00.000"},
        {"datetime", "2024-03-05T14:07:09Z", ""},
        {"timezone", "-60", ""},
        {"timezone", "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)"},
        {"float", "1.797693134862316e+308", "1.797693134862316e+308"},
        {"float", "-1.797693134862316e+308", "-1.797693134862316e+308"},
    };
    // The same rows run in four zones whose offsets from UTC differ. A value whose shown text
    // depended on the wrong offset would fail to set back the stored value.
    for (const std::string zone : {"UTC", "Europe/Berlin", "America/St_Johns", "Pacific/Chatham"}) {
        const ChildProcess::Environment inZone = {{"TZ", zone}};
        for (const Row& row : rows) {
            SCOPED_TRACE(zone + ": " + row.type + " \"" + row.text + "\"");
            writeFile(file, "root\n{\n}\n");
            const ChildProcess::Result set =
                oconf({"set", file, "v", "--type", row.type, "--", row.text}, inZone);
            ASSERT_EQ(set.exitValue, 0) << set.out + set.err;
            // The stored text is read straight from the file. It is the reference that the second
            // set, fed with get's output, must reproduce exactly.
            const std::string stored = load(file)->find("v")->value;
            const ChildProcess::Result get = oconf({"get", file, "v"}, inZone);
            ASSERT_EQ(get.exitValue, 0) << get.out + get.err;
            if (!row.shown.empty()) {
                EXPECT_EQ(get.out, row.shown + "\n");
            }
            // get's output ends with one line feed. Dropping it leaves the shown text to feed back
            // to set.
            const std::string shown = get.out.substr(0, get.out.size() - 1);
            // No --type is given here, so the value is parsed with the node's own type, the one
            // stored by the first set.
            const ChildProcess::Result again = oconf({"set", file, "v", "--", shown}, inZone);
            EXPECT_EQ(again.exitValue, 0) << again.out + again.err;
            EXPECT_EQ(load(file)->find("v")->value, stored) << "the shown text sets the same value";
        }
    }
}

// A local time inside the hour the clock skips when daylight-saving time begins names no instant;
// the same text is a time like any other in a zone without that change.
TEST(OconfTest, SetRefusesALocalTimeTheClockSkips) {
    TemporaryDirectory dir;
    const std::string file = dir / "gap.oconf";
    writeFile(file, "root\n{\n}\n");
    struct Row {
        std::string zone;
        std::string text;
        bool taken;
    };
    // Three Berlin rows cover the skipped hour's middle, its first instant and the first valid
    // instant after it. The St John's row is the last millisecond of its gap, and the UTC row
    // shows that the same text is accepted where no gap exists.
    const std::vector<Row> rows = {
        {"Europe/Berlin", "2024-03-31T02:30", false},
        {"Europe/Berlin", "2024-03-31T02:00:00.000", false},
        {"Europe/Berlin", "2024-03-31T03:00", true},
        {"America/St_Johns", "2024-03-10T02:59:59.999", false},
        {"UTC", "2024-03-31T02:30", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zone + ": \"" + row.text + "\"");
        const std::string before = readFile(file);
        const ChildProcess::Result set =
            oconf({"set", file, "v", "--type", "datetime", "--", row.text}, {{"TZ", row.zone}});
        if (row.taken) {
            EXPECT_EQ(set.exitValue, 0) << set.out + set.err;
            continue;
        }
        EXPECT_EQ(set.exitValue, 4);
        EXPECT_NE((set.out + set.err).find("\"" + row.text + "\" is not a valid datetime value"),
                  std::string::npos)
            << set.out + set.err;
        EXPECT_EQ(readFile(file), before);
    }
}

TEST(OconfTest, AttributesAreReadAndSetAsNodePathEqualsKey) {
    TemporaryDirectory dir;
    const std::string file = dir / "attributes.oconf";
    writeFile(file, "root\n{\n\towner=ops\n\ta\n\t{\n\t\tnote=old\n\t\ttype=int\n\t\tvalue=7\n\t}\n}\n");
    // A path and key joined by "=" read an attribute. An empty path before "=" names the top node,
    // and a leading "root." is ignored.
    EXPECT_EQ(oconf({"get", file, "a=note"}).out, "old\n");
    EXPECT_EQ(oconf({"get", file, "=owner"}).out, "ops\n") << "an empty node path is the top node";
    EXPECT_EQ(oconf({"get", file, "root.a=note"}).out, "old\n");

    for (const std::vector<std::string>& set : std::vector<std::vector<std::string>>{
             {"a=note", "new text"}, {"=owner", "dev"}, {"b.c=tag", "x y"}, {"a=gone", "v"}}) {
        const ChildProcess::Result result = oconf({"set", file, set[0], set[1]});
        EXPECT_EQ(result.exitValue, 0) << set[0] << ": " << result.out + result.err;
    }
    EXPECT_EQ(oconf({"set", file, "a=gone", ""}).exitValue, 0) << "an empty value removes the attribute";
    const SmartPointer<ConfNode> saved = load(file);
    // Only owner remains on the top node, with its new value.
    EXPECT_EQ(saved->attributes, (std::map<std::string, std::string>{{"owner", "dev"}}));
    EXPECT_EQ(saved->find("a")->attributes, (std::map<std::string, std::string>{{"note", "new text"}}));
    EXPECT_EQ(saved->find("a")->getInt(), 7) << "the node's value stays";
    EXPECT_EQ(saved->find("b.c")->getAttribute("tag", false), "x y");
    // A valueType of 0 is what a node created only to hold an attribute gets. The message calls
    // that a branch.
    EXPECT_EQ(saved->find("b.c")->valueType, 0U) << "a node made for an attribute is a branch";

    const ChildProcess::Result missing = oconf({"get", file, "a=none"});
    EXPECT_EQ(missing.exitValue, 1);
    EXPECT_EQ(missing.out + missing.err, "ERROR: No attribute \"a=none\" in \"" + file + "\"\n");
    const std::string edited = readFile(file);
    for (const std::vector<std::string>& refused : std::vector<std::vector<std::string>>{
             {"a=type", "string"}, {"a=", "v"}, {"a=note", "v", "--type", "int"}, {"a=note", "x\ny"}}) {
        std::vector<std::string> arguments = {"set", file};
        arguments.insert(arguments.end(), refused.begin(), refused.end());
        const ChildProcess::Result result = oconf(arguments);
        EXPECT_EQ(result.exitValue, 4) << refused[0] << ": " << result.out + result.err;
        EXPECT_EQ(readFile(file), edited);
    }
}

TEST(OconfTest, SetNeverCreatesANodeBesideAnAttributeOfItsName) {
    TemporaryDirectory dir;
    const std::string file = dir / "jobs.oconf";
    const std::string original = "root\n{\n\tjob\n\t{\n\t\tdescription=seats\n\t}\n}\n";
    writeFile(file, original);
    // Both the path that collides with the attribute and a path below it are refused with the same
    // message. It tells the user to write job=description instead.
    for (const std::string path : {"job.description", "job.description.deeper"}) {
        const ChildProcess::Result set = oconf({"set", file, path, "x"});
        EXPECT_EQ(set.exitValue, 4);
        EXPECT_EQ(set.out + set.err, "ERROR: Cannot create node \"" + path +
                                         "\" beside an attribute of the same name; set the attribute as "
                                         "job=description\n");
        EXPECT_EQ(readFile(file), original);
    }
    const ChildProcess::Result get = oconf({"get", file, "job.description"});
    EXPECT_EQ(get.exitValue, 1);
    EXPECT_NE((get.out + get.err).find("there is an attribute job=description"), std::string::npos)
        << get.out;
}

// Both commands ignore "root." in front of a path from a top node named "root", as ConfNode::find
// does, and only there.
TEST(OconfTest, GetAndSetReadALeadingRootAlike) {
    struct Row {
        std::string top;
        std::string path;
        std::list<std::string> created; // the names from below the top node
    };
    // A leading "root." is dropped only when the top node is named root. "root.root.a" therefore
    // keeps one root level, and under a top node named config the whole "root.a" is kept.
    const std::vector<Row> rows = {
        {"root", "root.a", {"a"}},
        {"root", "a", {"a"}},
        {"root", "root.root.a", {"root", "a"}},
        {"config", "root.a", {"root", "a"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.top + ": " + row.path);
        TemporaryDirectory dir;
        const std::string file = dir / "edit.oconf";
        writeFile(file, row.top + "\n{\n}\n");
        EXPECT_EQ(oconf({"set", file, row.path, "v"}).exitValue, 0);
        EXPECT_EQ(oconf({"get", file, row.path}).out, "v\n");
        std::list<std::string> created;
        // This walks down the first child at each level until a node has no children, collecting
        // the names below the top node that the set created.
        for (SmartPointer<ConfNode> node = load(file); !node->childOrder.empty();
             node = node->getChild(node->childOrder.front())) {
            created.push_back(node->childOrder.front());
        }
        EXPECT_EQ(created, row.created);
    }
}

TEST(OconfTest, GetPrintsASubtreeWhoseNameNoTopNodeCouldHave) {
    TemporaryDirectory dir;
    const std::string file = dir / "tree.oconf";
    // The child's name ${a.b} holds a dot. The get below must take it whole as one name, and print
    // it as the top of the subtree.
    writeFile(file, "root\n{\n\tjobs\n\t{\n\t\t${a.b}\n\t\t{\n\t\t\tc\n\t\t\t{\n\t\t\t\ttype=int\n"
                    "\t\t\t\tvalue=7\n\t\t\t}\n\t\t}\n\t}\n}\n");
    const ChildProcess::Result result = oconf({"get", file, "jobs.${a.b}"});
    EXPECT_EQ(result.out, "${a.b}\n{\n\tc\n\t{\n\t\ttype=int\n\t\tvalue=7\n\t}\n}\n");
    EXPECT_EQ(result.exitValue, 0);
}

TEST(OconfTest, EveryCommandNamesTheLineOfALoadError) {
    TemporaryDirectory dir;
    const std::string file = dir / "broken.oconf";
    const std::string original = "root\n{\n\ta\n\t{\n";
    writeFile(file, original);
    // check reports the located error as a finding without the ERROR prefix. get, set and format
    // report it as an error with the prefix.
    const std::string located = file + ":5: Premature end of file\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{"check", file}, located},
        {{"get", file, "a"}, "ERROR: " + located},
        {{"set", file, "a.b", "v"}, "ERROR: " + located},
        {{"format", file}, "ERROR: " + located},
    };
    for (const auto& [arguments, expected] : rows) {
        SCOPED_TRACE(arguments[0]);
        const ChildProcess::Result result = oconf(arguments);
        EXPECT_EQ(result.out + result.err, expected);
        EXPECT_NE(result.exitValue, 0);
    }
    EXPECT_EQ(readFile(file), original);
}

TEST(OconfTest, ExplainWithoutInstallationNamesTheKeyAndTheRegistry) {
    TemporaryDirectory registry;
    // The registry directory is empty, so explain without a DIR cannot find the installation's
    // directory. It must name the key, the registry and the way to pass DIR.
    const ChildProcess::Result result =
        runCommand({Oconf, "explain"}, {{"ARDENO_FREG", registry.path}, {"ARDENO_FREG_DIR", std::nullopt}});
    EXPECT_EQ(result.err, "ERROR: Could not get the main configuration directory from key "
                          "\"Resources\\ConfigurationDir\" in registry \"" +
                              registry.path + "\"; name the scheduler directory: oconf explain DIR\n");
    EXPECT_EQ(result.exitValue, 4);
}

// One generated scheduler directory: pollers, non-pollers, broken files, "file" values that are no
// valid path, and handles that repeat.
void writeRandomDirectory(const std::string& dir, std::mt19937& random) {
    // pick(count) yields 0 to count-1 by taking the generator's value modulo count. For example,
    // pick(4) gives one of 0, 1, 2 or 3.
    auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    const int files = 1 + pick(4);
    for (int fileIndex = 0; fileIndex < files; ++fileIndex) {
        // With names f0 to f9 and up to four files, two picks may hit the same name. The later
        // write then replaces the earlier file.
        const std::string path = dir + "/f" + std::to_string(pick(10)) + ".oconf";
        // One file in six, on average, never closes its braces, so explain must skip it and the
        // report must leave it out.
        if (pick(6) == 0) {
            writeFile(path, "root{scheduler{jobs{");
            continue;
        }
        std::string jobs;
        const int jobCount = pick(5);
        for (int job = 0; job < jobCount; ++job) {
            // Only four handles, H0 to H3, are possible, so repeated handles across jobs and files
            // are frequent.
            const std::string handle = "H" + std::to_string(pick(4));
            std::string type = "string";
            std::string arguments;
            // Case 0 lacks the poller pattern, case 1 lacks a source attribute, and case 2 stores
            // the arguments as a file-typed value, one with a ".." path. The remaining three cases
            // in six are regular pollers.
            switch (pick(6)) {
            case 0:
                arguments = "--attributes source=" + handle;
                break;
            case 1:
                arguments = "/PollCollector*.data --attributes site=x";
                break;
            case 2:
                type = "file";
                arguments = pick(2) == 0 ? "/../PollCollector*.data" : "/data/PollCollector*.data";
                break;
            default:
                arguments = pollerArguments("source=" + handle);
            }
            // The ":P" plus job index keeps job names distinct within a file, while the random j
            // prefix varies their order.
            jobs += "j" + std::to_string(pick(8)) + ":P" + std::to_string(job) +
                    "{operations{arguments{type=" + type + "\nvalue=" + arguments + "\n}}}";
        }
        writeFile(path, "root{scheduler{jobs{" + jobs + "}}}");
    }
}

// The report's records: product, handle and whether the warning followed.
std::vector<nlohmann::json> reportRecords(const std::string& report) {
    const std::string rule = std::string(60, '-') + "\n";
    // The report's records start after the first 60-dash rule. Reading stops at the closing rule,
    // whose line without its line feed is 60 dashes.
    std::istringstream lines(report.substr(report.find(rule) + rule.size()));
    std::vector<nlohmann::json> records;
    for (std::string line; std::getline(lines, line) && line != std::string(60, '-');) {
        // A warning line belongs to the record before it, which is marked as a duplicate instead
        // of starting a new record.
        if (line == "    WARNING: Duplicate handle. Consider modifying configuration!") {
            records.back()["duplicate"] = true;
            continue;
        }
        std::string handle;
        // A record takes two lines: the product, then the handle indented by four spaces.
        // substr(4) strips that indent.
        std::getline(lines, handle);
        records.push_back({{"product", line}, {"handle", handle.substr(4)}, {"duplicate", false}});
    }
    return records;
}

TEST(OconfTest, ExplainAgreesWithTheReportOverGeneratedDirectories) {
    // The fixed seed makes all 60 generated directories the same on every run, so a failing round
    // can be reproduced by its number.
    std::mt19937 random(19);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TemporaryDirectory dir;
        writeRandomDirectory(dir.path, random);
        const ChildProcess::Result json = oconf({"explain", "--json", dir.path});
        const ChildProcess::Result text = oconf({"explain", dir.path});
        const ChildProcess::Result report = runCommand({Quorvel, "-c", dir.path});
        ASSERT_EQ(json.exitValue, 0);
        ASSERT_EQ(report.exitValue, 0);
        std::istringstream lines(json.out);
        std::vector<nlohmann::json> reported;
        std::size_t steps = 0;
        // Each JSON line is one step. It must carry all seven keys, and only steps with verdict
        // "reported" are collected for the comparison with the report.
        for (std::string line; std::getline(lines, line); ++steps) {
            const nlohmann::json step = nlohmann::json::parse(line);
            for (const char* key : {"file", "job", "verdict", "reason", "product", "handle", "duplicate"}) {
                EXPECT_TRUE(step.contains(key)) << line;
            }
            if (step["verdict"] == "reported") {
                reported.push_back({{"product", step["product"]},
                                    {"handle", step["handle"]},
                                    {"duplicate", step["duplicate"]}});
            }
        }
        // The reported steps must match the report's records in order and in their duplicate
        // marks.
        EXPECT_EQ(reported, reportRecords(report.out)) << json.out << report.out;
        // The text form prints one line per step. Its line count must therefore equal the number
        // of JSON lines.
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.out.begin(), text.out.end(), '\n')), steps)
            << "one line a step in both views";
    }
}

// A set through a link saves the file the link names with its mode and owner; links and FIFOs planted
// at names a save might use are left alone and never written through.
TEST(OconfTest, SetSavesThroughALinkKeepsModeAndOwnerAndLeavesPlantedNamesAlone) {
    TemporaryDirectory dir;
    TemporaryDirectory outside;
    const std::string real = dir / "real.oconf";
    const std::string victim = outside / "victim";
    writeFile(real, "root\n{\n}\n");
    writeFile(victim, "victim\n");
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // Only the superuser can give the file away; anyone else keeps their own.
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        // As the superuser, the file is handed to uid and gid 65534, so keeping the owner is
        // tested with an owner other than the one running the test.
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::symlink("real.oconf", (dir / "link.oconf").c_str()), 0);
    // Symbolic links to victim sit at names a save might use. FIFOs sit at two more, which would
    // block a plain open for writing.
    for (const std::string name : {"real.oconf.tmp", ".real.oconf.tmp", "link.oconf.new"}) {
        ASSERT_EQ(::symlink(victim.c_str(), (dir / name).c_str()), 0);
    }
    for (const std::string name : {"link.oconf.tmp", "real.oconf.new"}) {
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    }
    // The directory must hold exactly these names after the set: nothing planted removed and
    // nothing new left next to them.
    const std::set<std::string> planted = {"link.oconf",      "real.oconf",     "real.oconf.tmp",
                                           ".real.oconf.tmp", "link.oconf.new", "link.oconf.tmp",
                                           "real.oconf.new"};

    const ChildProcess::Result result = oconf({"set", dir / "link.oconf", "a", "v"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitValue, 0);

    struct stat info {};
    // lstat looks at the link itself, which must still be a link. The stat after it follows the
    // link to check the file it names.
    ASSERT_EQ(::lstat((dir / "link.oconf").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays";
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    // The mask 07777 keeps the permission bits together with setuid, setgid and sticky, so that
    // any change among them fails.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, superuser ? 65534u : ::geteuid());
    EXPECT_EQ(load(real)->find("a")->getAsString(), "v");
    EXPECT_EQ(readFile(victim), "victim\n");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, planted) << "nothing left beside, nothing planted removed";
}

// ---- the file that set works on

const std::string PlainFile = "root\n{\n\tkept=yes\n}\n";

// The names in a directory.
std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The value at path in the file named exactly so: loadFile would convert the name.
std::string valueAt(const std::string& file, const std::string& path) {
    // loadText reads the bytes from the exact name, and the name is passed only as the file's
    // label. A missing node returns "(none)" rather than failing.
    const SmartPointer<ConfNode> node = ConfFile().loadText(readFile(file), file)->find(path);
    return node ? node->getAsString() : "(none)";
}

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    // lstat gives the inode of a link itself rather than of its target. A path that cannot be
    // examined gives 0.
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// oconf with a shell command run once, with the name as $1, just before set creates its new file:
// after the file was read, before it is replaced.
ChildProcess::Result oconfWithHook(const std::vector<std::string>& arguments, const std::string& hook) {
    std::vector<std::string> command = {Oconf};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The hook is run through the fault-injection library built for the tests, under the same
    // environment as the other oconf runs. Only the child's result is returned.
    return FaultInjection(FAULT_INJECTION_LIBRARY)
        .run(command, {}, oconfEnvironment(), {hook, ".tmp"})
        .result;
}

TEST(OconfTest, SetEditsTheFileNamedByTheWordAsTyped) {
    TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "x");
    std::filesystem::create_directories(dir / "elsewhere/sub");
    ASSERT_EQ(::symlink((dir / "elsewhere/sub").c_str(), (dir / "link").c_str()), 0);
    struct Row {
        const char* name;
        std::string word;  // FILE as typed
        std::string meant; // the file the kernel finds under that word
        std::string decoy; // what a conversion of the word would name
        ChildProcess::Environment environment;
    };
    // Each row has a file name as typed that the kernel resolves to meant, and a decoy that a
    // conversion of the name would reach. Only meant may change.
    const std::vector<Row> rows = {
        {"backslash", dir / "x\\y.oconf", dir / "x\\y.oconf", dir / "x/y.oconf", {}},
        {"percent variable", dir / "%V%.oconf", dir / "%V%.oconf", dir / "victim.oconf", {{"V", "victim"}}},
        {"dollar variable", dir / "$V.oconf", dir / "$V.oconf", dir / "victim.oconf", {{"V", "victim"}}},
        {"dot-dot after a link", dir / "link/../f.oconf", dir / "elsewhere/f.oconf", dir / "f.oconf", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(row.meant, PlainFile);
        // The decoy holds the same text as the meant file, so only which file gained the value
        // tells them apart.
        writeFile(row.decoy, PlainFile);
        const ChildProcess::Result result = oconf({"set", row.word, "a", "v"}, row.environment);
        EXPECT_EQ(result.exitValue, 0) << result.out << result.err;
        EXPECT_EQ(valueAt(row.meant, "a"), "v");
        EXPECT_EQ(readFile(row.decoy), PlainFile);
    }
}

// Every command reads the file or directory that the word names as typed, the one set writes:
// nothing of a FILE or DIR word is converted, whatever a conversion would have found instead.
TEST(OconfTest, EveryCommandReadsTheFileNamedByTheWordAsTyped) {
    TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "elsewhere/sub");
    std::filesystem::create_directories(dir / "near");
    ASSERT_EQ(::symlink((dir / "elsewhere/sub").c_str(), (dir / "near/link").c_str()), 0);
    const std::string meantJob = pollerArguments("source=MEANT");
    const std::string broken = "root\n{\n";
    struct Row {
        const char* name;
        std::string word;  // DIR as typed; FILE is DIR/f.oconf
        std::string meant; // the directory the kernel finds under that word
        std::string decoy; // what a conversion of the word would name
        ChildProcess::Environment environment;
    };
    const std::vector<Row> rows = {
        {"backslash", dir / "a\\b", dir / "a\\b", dir / "a/b", {}},
        {"dollar variable", dir / "$D", dir / "$D", dir / "victim", {{"D", "victim"}}},
        {"percent variable", dir / "%D%", dir / "%D%", dir / "victim", {{"D", "victim"}}},
        {"dot-dot after a link", dir / "near/link/../z", dir / "elsewhere/z", dir / "near/z", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both directories are rebuilt for each row. The dot-dot row's meant directory lies under
        // elsewhere, so what an earlier row left there cannot carry over.
        std::filesystem::remove_all(row.meant);
        std::filesystem::remove_all(row.decoy);
        std::filesystem::create_directories(row.meant);
        std::filesystem::create_directories(row.decoy);
        writeSchedulerFile(row.meant + "/f.oconf", {{"p:Meant", meantJob}});
        // The decoy holds a file that fails to load. Any command that read it would fail or change
        // its output.
        writeFile(row.decoy + "/f.oconf", broken);
        const std::string file = row.word + "/f.oconf";
        // As the text lines of check and explain show it: a backslash doubled.
        std::string shown;
        for (const char c : file) {
            shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        struct Run {
            std::vector<std::string> arguments;
            std::string out;
        };
        // The runs follow the same file through check by file, check by directory, explain, get,
        // format, set, and a get that sees the set's value.
        const std::vector<Run> runs = {
            {{"check", file}, shown + ": ok\n"},
            {{"check", row.word}, shown + ": ok\n"},
            {{"explain", row.word}, shown + ": p:Meant: reported: product \"Meant\", handle \"MEANT\"\n"},
            {{"get", file, "scheduler.jobs.p:Meant.operations.arguments"}, meantJob + "\n"},
            {{"format", file}, readFile(row.meant + "/f.oconf")},
            {{"set", file, "scheduler.jobs.p:Meant.note", "set"}, ""},
            {{"get", file, "scheduler.jobs.p:Meant.note"}, "set\n"},
        };
        for (const Run& run : runs) {
            SCOPED_TRACE(run.arguments[0] + " " + run.arguments[1]);
            const ChildProcess::Result result = oconf(run.arguments, row.environment);
            EXPECT_EQ(result.out, run.out);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.exitValue, 0);
        }
        EXPECT_EQ(readFile(row.decoy + "/f.oconf"), broken);
    }
}

// An empty word is most often a variable a script left unset: it names nothing, for every command,
// and nothing is read in its place (neither the installation's directory nor the current one).
TEST(OconfTest, AnEmptyFileOrDirectoryWordIsRefused) {
    TemporaryDirectory registry;
    TemporaryDirectory installation;
    std::filesystem::create_directories(installation / "scheduler");
    writeSchedulerFile(installation / "scheduler/a.oconf", {{"p:A", pollerArguments("source=A")}});
    writeSchedulerFile(installation / "scheduler/b.oconf", {{"p:B", pollerArguments("source=A")}});
    std::filesystem::create_directories(registry / "Resources/ConfigurationDir");
    // The installation's directory is given through the registry under the key
    // Resources\ConfigurationDir. Its text is stored in the file "string" below that key's
    // directory.
    writeFile(registry / "Resources/ConfigurationDir/string", installation.path + "\n");
    const auto withInstallation = [&registry](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), Oconf);
        return runCommand(arguments, {{"ARDENO_FREG", registry.path}, {"ARDENO_FREG_DIR", std::nullopt}});
    };
    // The empty word appears as FILE, as DIR, and as the second PATH of check. Each form must be
    // refused with the same message for its command.
    const std::vector<std::vector<std::string>> rows = {
        {"explain", ""},  {"explain", "", "--fail-on", "duplicate"},
        {"check", ""},    {"check", installation / "scheduler", ""},
        {"get", "", "a"}, {"set", "", "a", "v"},
        {"format", ""},
    };
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE(row[0] + " with " + std::to_string(row.size() - 1) + " words");
        const ChildProcess::Result result = withInstallation(row);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
                  "ERROR: An empty word names no file or directory; give oconf " + row[0] + " a path\n");
        EXPECT_EQ(result.exitValue, 4);
    }
    const ChildProcess::Result explain = withInstallation({"explain", "--fail-on", "duplicate"});
    // Both installation files report handle A, so explain without a word, reading the
    // installation, fails on duplicate with exit value 1.
    EXPECT_EQ(explain.exitValue, 1) << "without a word, explain reads the installation's directory: "
                                    << explain.out << explain.err;
    // The registry directory is cleared of the lock files that reading the registry left in it.
    ArdenoCorelibTest::ScratchRegistry::removeLockFiles(registry.path);
}

// A value that its readers take as another is reported with its line, as set refuses it; a value
// written as set would write it is not.
TEST(OconfTest, CheckWarnsOfValuesThatDoNotReadBackAsWritten) {
    TemporaryDirectory dir;
    const std::string file = dir / "values.oconf";
    struct Row {
        std::string type;
        std::string value;
        std::string warning; // after "FILE:6: "; empty for a value that reads back
    };
    const std::vector<Row> rows = {
        {"bool", "True",
         "value of \"root.v\" does not read back as written: \"True\" is not a valid bool value"},
        {"datetime", "2024-13-45",
         "value of \"root.v\" does not read back as written: \"2024-13-45\" is not a valid datetime value"},
        {"time-of-day", "25:99",
         "value of \"root.v\" does not read back as written: \"25:99\" is not a valid time-of-day value"},
        {"timespan", "5min",
         "value of \"root.v\" does not read back as written: \"5min\" is not a valid timespan value"},
        {"int", "0x10",
         "value of \"root.v\" does not read back as written: \"0x10\" is not a valid int value"},
        {"string", std::string("a\0b", 3),
         "value of \"root.v\" holds a NUL byte, where readers of the text stop"},
        {"bool", "true", ""},
        {"datetime", "2024-03-05T14:07:09.000", ""},
        {"time-of-day", "14:07:09", ""},
        {"timespan", "PT5M", ""},
        {"int", "-42", ""},
        {"float", "2.5", ""},
        {"string", "True", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type + " " + row.value);
        writeFile(file,
                  "root\n{\n\tv\n\t{\n\t\ttype=" + row.type + "\n\t\tvalue=" + row.value + "\n\t}\n}\n");
        const ChildProcess::Result check = oconf({"check", file});
        // A value that reads back gives ": ok" and exit value 0. Any warning gives the located
        // line and exit value 1.
        EXPECT_EQ(check.out, file + (row.warning.empty() ? ": ok" : ":6: " + row.warning) + "\n");
        EXPECT_EQ(check.exitValue, row.warning.empty() ? 0 : 1);
    }
}

// A NUL byte ends the text for every reader that takes it as a C string: check names each place,
// in the order of the lines and among the other warnings; get and format print every byte.
TEST(OconfTest, NulBytesInValuesAreReportedByCheckAndPrintedWhole) {
    TemporaryDirectory dir;
    const std::string file = dir / "nul.oconf";
    const std::string nul("a\0b", 3);
    writeFile(file, "root\n{\n\tnote=" + nul + "\n\ts\n\t{\n\t\ttype=string\n\t\tvalue=" + nul +
                        "\n\t}\n\tl\n\t{\n\t\ttype=list\n\t\tseparator=,\n\t\tx," + nul +
                        "\n\t}\n\tk=1\n\tk=2\n}\n");
    const ChildProcess::Result check = oconf({"check", file});
    EXPECT_EQ(check.out,
              file + ":3: attribute \"note\" of \"root\" holds a NUL byte, where readers of the text stop\n" +
                  file + ":7: value of \"root.s\" holds a NUL byte, where readers of the text stop\n" + file +
                  ":13: list \"root.l\" holds a NUL byte, where readers of the text stop\n" + file +
                  ":16: key \"k\" is given again (first in line 15); only its last value counts\n");
    EXPECT_EQ(check.exitValue, 1);

    struct Row {
        std::vector<std::string> arguments;
        std::string out;
    };
    const std::vector<Row> rows = {
        {{"get", file, "s"}, nul + "\n"},
        {{"get", file, "=note"}, nul + "\n"},
        {{"get", file, "l"}, "x," + nul + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments[2]);
        const ChildProcess::Result result = oconf(row.arguments);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.exitValue, 0);
    }
    const ChildProcess::Result format = oconf({"format", file});
    // format must print all three NUL bytes and still reach the closing brace, so no part of the
    // text is cut at a NUL.
    EXPECT_EQ(std::count(format.out.begin(), format.out.end(), '\0'), 3) << format.out;
    EXPECT_EQ(format.out.substr(format.out.size() - 2), "}\n");
    EXPECT_EQ(format.exitValue, 0);
}

// set keeps a node's type: a --type that names another one is refused, naming both, and the file
// stays as it was. The node's own type, or --type for a new node, is taken.
TEST(OconfTest, SetRefusesATypeThatDiffersFromTheNodes) {
    TemporaryDirectory dir;
    const std::string file = dir / "typed.oconf";
    const std::string original = "root\n{\n\tn\n\t{\n\t\ttype=int\n\t\tvalue=7\n\t}\n}\n";
    writeFile(file, original);
    const ChildProcess::Result refused = oconf({"set", file, "n", "8", "--type", "string"});
    EXPECT_EQ(refused.err,
              "ERROR: Node \"n\" is of type int, not string; --type does not change the type of a node\n");
    EXPECT_EQ(refused.exitValue, 4);
    EXPECT_EQ(readFile(file), original);
    // -t is the short form of --type. A type that differs from the node's is refused the same way
    // when it is given with -t.
    EXPECT_EQ(oconf({"set", file, "n", "8", "-t", "uint"}).exitValue, 4);
    EXPECT_EQ(readFile(file), original);

    // Giving the node's own type is accepted. A new node takes the type from --type, as the bool
    // node m shows in the expected file.
    EXPECT_EQ(oconf({"set", file, "n", "8", "--type", "int"}).exitValue, 0);
    EXPECT_EQ(oconf({"set", file, "m", "true", "--type", "bool"}).exitValue, 0);
    EXPECT_EQ(readFile(file), "root\n{\n\tn\n\t{\n\t\ttype=int\n\t\tvalue=8\n\t}\n\tm\n\t{\n\t\ttype=bool\n"
                              "\t\tvalue=true\n\t}\n}\n");
}

// An option that a command does not take is refused before anything is read: ignored, it would let
// a script believe it got what it asked for.
TEST(OconfTest, OptionsThatDoNotApplyToTheCommandAreRefused) {
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    writeSchedulerFile(file, {{"p:A", pollerArguments("source=A")}});
    const std::string original = readFile(file);
    struct Row {
        std::vector<std::string> arguments;
        std::string option;
    };
    // Each row pairs an option with a command that does not take it. The message names the
    // option's long form even when the short form was given, as -z for --null and -t for --type.
    const std::vector<Row> rows = {
        {{"check", "--default", "d", file}, "--default"},
        {{"check", "-z", file}, "--null"},
        {{"check", file, "--fail-on", "none"}, "--fail-on"},
        {{"check", "--wait", "1", file}, "--wait"},
        {{"check", "--type", "int", file}, "--type"},
        {{"check", "--break-hard-links", file}, "--break-hard-links"},
        {{"explain", dir.path, "--type", "int"}, "--type"},
        {{"explain", dir.path, "--wait", "1"}, "--wait"},
        {{"get", file, "x", "--type", "int"}, "--type"},
        {{"get", file, "x", "-t", "int"}, "--type"},
        {{"get", file, "x", "--json"}, "--json"},
        {{"get", file, "x", "--quiet"}, "--quiet"},
        {{"unset", file, "x", "--type", "int"}, "--type"},
        {{"list", file, "--format", "github"}, "--format"},
        {{"set", file, "x", "v", "--json"}, "--json"},
        {{"set", file, "x", "v", "--fail-on", "none"}, "--fail-on"},
        {{"format", file, "--wait", "1"}, "--wait"},
        {{"format", file, "--type", "int"}, "--type"},
    };
    for (const Row& row : rows) {
        const std::string& command = row.arguments[0];
        SCOPED_TRACE(command + " " + row.option);
        const ChildProcess::Result result = oconf(row.arguments);
        EXPECT_EQ(result.err,
                  "ERROR: Option '" + row.option + "' does not apply to '" + command + "'; see --help\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exitValue, 4);
        EXPECT_EQ(readFile(file), original);
    }
    // The same options pass where they apply, including all three of set's options given before
    // FILE.
    EXPECT_EQ(oconf({"explain", "--json", "--fail-on", "none", dir.path}).exitValue, 0);
    EXPECT_EQ(oconf({"set", "--wait", "1", "--break-hard-links", "--type", "int", file, "n", "1"}).exitValue,
              0);
    // An unknown command is reported as such, before any check of which options apply to it.
    EXPECT_EQ(oconf({"frobnicate", "--json"}).err, "ERROR: Unknown command 'frobnicate'; see --help\n");
}

// Whatever happens to the file between its reading and its replacement, set writes nothing.
TEST(OconfTest, SetRefusesWhenTheFileWasMovedWhileItWasEdited) {
    TemporaryDirectory dir;
    const std::string conf = dir / "conf";
    const std::string deployed = "root\n{\n\tdeployed=yes\n}\n";
    const std::string secret = "root\n{\n\tsecret=yes\n}\n";
    struct Row {
        const char* name;
        std::string file; // FILE, in conf
        std::string hook; // run after the file was read
        std::function<void()> check;
    };
    // Each hook changes the file after set read it. The changes are: the whole directory replaced,
    // the file deleted, the file rewritten to the same byte count, or the link repointed at a file
    // readable only by its owner.
    const std::vector<Row> rows = {
        {"directory swapped by a deploy", conf + "/f.oconf",
         "mv '" + conf + "' '" + conf + ".old' && mkdir '" + conf +
             "' && printf 'root\\n{\\n\\tdeployed=yes\\n}\\n' > '" + conf + "/f.oconf'",
         [&] {
             EXPECT_EQ(readFile(conf + "/f.oconf"), deployed);
             EXPECT_EQ(readFile(conf + ".old/f.oconf"), PlainFile);
         }},
        {"file deleted", conf + "/f.oconf", "rm '" + conf + "/f.oconf'",
         [&] { EXPECT_FALSE(std::filesystem::exists(conf + "/f.oconf")); }},
        {"file rewritten in place to the same size", conf + "/f.oconf",
         "printf 'root\\n{\\n\\tkept=no!\\n}\\n' > '" + conf + "/f.oconf'",
         [&] { EXPECT_EQ(readFile(conf + "/f.oconf"), "root\n{\n\tkept=no!\n}\n"); }},
        {"link swapped to a root-only file", conf + "/link.oconf",
         "ln -sfn '" + (dir / "secret.oconf") + "' '" + conf + "/link.oconf'",
         [&] {
             EXPECT_EQ(readFile(dir / "secret.oconf"), secret);
             EXPECT_EQ(readFile(conf + "/f.oconf"), PlainFile);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(conf);
        std::filesystem::remove_all(conf + ".old");
        std::filesystem::create_directories(conf);
        writeFile(conf + "/f.oconf", PlainFile);
        // link.oconf points at f.oconf in the same directory. Only the last row uses it, and there
        // the hook repoints it at secret.oconf.
        ASSERT_EQ(::symlink("f.oconf", (conf + "/link.oconf").c_str()), 0);
        writeFile(dir / "secret.oconf", secret);
        ASSERT_EQ(::chmod((dir / "secret.oconf").c_str(), 0600), 0);

        const ChildProcess::Result result =
            oconfWithHook({"set", row.file, "a", "v"}, row.hook + " && touch '" + dir.path + "/ran'");
        ASSERT_TRUE(std::filesystem::remove(dir / "ran")) << "the hook did not run";
        EXPECT_EQ(result.exitValue, 4);
        EXPECT_NE((result.out + result.err).find("while it was edited; nothing was written"),
                  std::string::npos)
            << result.out << result.err;
        row.check();
        // No name with ".tmp" may remain in conf after a refused set.
        for (const std::string& name : namesIn(conf)) {
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name << " left behind";
        }
    }
}

// The new file is created exclusively: a file planted at its name is neither written nor put in place.
TEST(OconfTest, SetNeverWritesThroughAFilePlantedAtTheNameOfItsNewFile) {
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    const std::string victim = dir / "victim";
    writeFile(file, PlainFile);
    writeFile(victim, "victim\n");
    const ChildProcess::Result result =
        oconfWithHook({"set", file, "a", "v"}, "ln '" + victim + "' '" + dir.path + "'/\"$1\"");
    EXPECT_EQ(result.exitValue, 0) << result.out << result.err;
    EXPECT_EQ(readFile(victim), "victim\n");
    EXPECT_EQ(valueAt(file, "a"), "v");
    // The edited file must be a new inode, not the victim's inode put in place under the file's
    // name.
    EXPECT_NE(inodeOf(file), inodeOf(victim));
    struct stat info {};
    ASSERT_EQ(::stat(victim.c_str(), &info), 0);
    // A link count of 2 means the hard link made by the hook still exists under its own name. Set
    // neither removed it nor renamed it over the file.
    EXPECT_EQ(info.st_nlink, 2u) << "the planted link stays where it was planted";
}

TEST(OconfTest, SetKeepsAGzipFileCompressed) {
    TemporaryDirectory dir;
    const std::string packed = dir / "packed.oconf.gz";
    const std::string plain = dir / "plain.oconf.gz";
    // packed holds gzip data under a .gz name. plain holds plain text under a .gz name too.
    writeFile(packed, GzipCodec::compress(PlainFile));
    writeFile(plain, PlainFile);
    for (const std::string& file : {packed, plain}) {
        const ChildProcess::Result result = oconf({"set", file, "a", "v"});
        EXPECT_EQ(result.exitValue, 0) << result.out << result.err;
        EXPECT_EQ(load(file)->find("a")->getAsString(), "v");
        EXPECT_EQ(load(file)->getAttribute("kept", false), "yes");
    }
    // After the set, the compressed file is still gzip data and the plain one is still plain. The
    // format follows the content, not the name's suffix.
    EXPECT_TRUE(GzipCodec::isCompressed(readFile(packed)));
    EXPECT_FALSE(GzipCodec::isCompressed(readFile(plain))) << "a .gz name alone compresses nothing";
}

// The new file gets exactly the old one's rights: its ACL and attributes, and not the default ACL
// that the directory would give a file created in it.
TEST(OconfTest, SetKeepsAclsAndExtendedAttributes) {
    TemporaryDirectory dir;
    const std::string withAcl = dir / "acl.oconf";
    const std::string plain = dir / "inherits/plain.oconf";
    std::filesystem::create_directories(dir / "inherits");
    // The directory inherits gets a default ACL entry for user 4321. A file newly created in it
    // would carry that entry, but plain.oconf had none before the set.
    ASSERT_EQ(runCommand({"/usr/bin/setfacl", "-d", "-m", "u:4321:rwx", dir / "inherits"}).exitValue, 0);
    for (const std::string& file : {withAcl, plain}) {
        writeFile(file, PlainFile);
        // setfacl -b strips every ACL entry, so each file starts from mode bits alone before its
        // own rights are given.
        ASSERT_EQ(runCommand({"/usr/bin/setfacl", "-b", file}).exitValue, 0);
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    }
    ASSERT_EQ(runCommand({"/usr/bin/setfacl", "-m", "u:4321:rw-,g:1234:r--,m::rw-", withAcl}).exitValue, 0);
    ASSERT_EQ(runCommand({"/usr/bin/setfattr", "-n", "user.origin", "-v", "deploy", withAcl}).exitValue, 0);
    // The rights compared are the numeric ACL and the extended attributes as the two tools print
    // them. Any difference in either shows up in one string.
    const auto rights = [](const std::string& file) {
        return runCommand({"/usr/bin/getfacl", "--numeric", "--omit-header", file}).out +
               runCommand({"/usr/bin/getfattr", "--absolute-names", "-d", file}).out;
    };
    ASSERT_NE(rights(withAcl).find("user:4321:rw-"), std::string::npos) << rights(withAcl);
    ASSERT_NE(rights(withAcl).find("user.origin=\"deploy\""), std::string::npos) << rights(withAcl);
    // Before the set, plain.oconf has no entry for user 4321, so a later match of rights(plain)
    // with before proves the default ACL was not applied.
    ASSERT_EQ(rights(plain).find("user:4321"), std::string::npos) << rights(plain);

    for (const std::string& file : {withAcl, plain}) {
        SCOPED_TRACE(file);
        const std::string before = rights(file);
        const ChildProcess::Result result = oconf({"set", file, "a", "v"});
        EXPECT_EQ(result.exitValue, 0) << result.out << result.err;
        EXPECT_EQ(valueAt(file, "a"), "v");
        EXPECT_EQ(rights(file), before);
    }
}

// An editor who is not root cannot give the new file to the file's owner: the file would change
// hands, so nothing is written.
TEST(OconfTest, SetByAGroupMemberWhoCannotKeepTheOwnerWritesNothing) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    constexpr gid_t SharedGroup = 4242;
    TemporaryDirectory dir;
    const std::string file = dir / "shared.oconf";
    // The directory is open to everyone for writing, so the only obstacle left for the new file is
    // handing it to root.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0777), 0);
    writeFile(file, PlainFile);
    ASSERT_EQ(::chown(file.c_str(), 0, SharedGroup), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    // setpriv runs the set as uid 65534 with the shared group as its only supplementary group.
    // That user can write the file through its group bits but cannot own a file as root.
    std::vector<std::string> command = {"/usr/bin/setpriv",
                                        "--reuid=65534",
                                        "--regid=65534",
                                        "--groups=" + std::to_string(SharedGroup),
                                        "--",
                                        Oconf,
                                        "set",
                                        file,
                                        "a",
                                        "v"};
    const ChildProcess::Result result = runCommand(command, oconfEnvironment());
    EXPECT_EQ(result.exitValue, 4) << result.out << result.err;
    EXPECT_NE(result.err.find("Operation not permitted"), std::string::npos) << result.err;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, SharedGroup);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0664u);
    EXPECT_EQ(readFile(file), PlainFile);
    // Only shared.oconf may remain: the refused set left no new file in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "no new file is left";
}

// Refused before anything is opened that could block; the command is bounded so that a hang fails.
TEST(OconfTest, SetRefusesWhatIsNoRegularFileWithoutBlocking) {
    TemporaryDirectory dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.oconf").c_str(), 0644), 0);
    std::filesystem::create_directories(dir / "directory.oconf");
    // device.oconf is a link to /dev/null, so the check must follow the link and see a device
    // rather than the link itself.
    ASSERT_EQ(::symlink("/dev/null", (dir / "device.oconf").c_str()), 0);
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"fifo.oconf", "is a FIFO"}, {"directory.oconf", "is a directory"}, {"device.oconf", "is a device"}};
    for (const auto& [name, kind] : rows) {
        SCOPED_TRACE(name);
        // timeout stops a run that blocks after 60 seconds, and the expected exit value 4 then
        // fails the test.
        const ChildProcess::Result result =
            runCommand({"/usr/bin/timeout", "60", Oconf, "set", dir / name, "a", "v"}, oconfEnvironment());
        EXPECT_EQ(result.exitValue, 4);
        EXPECT_NE((result.out + result.err).find(kind + ", not a regular file"), std::string::npos)
            << result.out << result.err;
    }
}

TEST(OconfTest, SetWaitsForTheFilesLockWithinItsBoundAndStopsOnASignal) {
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    writeFile(file, PlainFile);
    // Held as a set holds it, through a descriptor of the lock file alone, so that the command's
    // own descriptor of the directory tells when it waits.
    const int lock = ::open((dir / ".f.oconf.lock").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0200);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    // With --wait 0 the set gives up at once. Its message names the directory and the test's own
    // process id as the lock holder.
    const ChildProcess::Result once = oconf({"set", file, "a", "v", "--wait", "0"});
    EXPECT_EQ(once.exitValue, 4);
    EXPECT_NE(
        (once.out + once.err).find("\"" + dir.path + "\" is locked by process " + std::to_string(::getpid())),
        std::string::npos)
        << once.out << once.err;
    const ChildProcess::Result invalid = oconf({"set", file, "a", "v", "--wait", "soon"});
    EXPECT_EQ(invalid.exitValue, 4);
    EXPECT_NE((invalid.out + invalid.err).find("Invalid --wait 'soon'"), std::string::npos) << invalid.out;

    ChildProcess waiting({Oconf, "set", file, "a", "v"}, oconfEnvironment());
    // The directory's descriptor: the wait for the lock follows at once, and a signal that comes
    // before it ends it at its first question.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // This polls for up to 60 seconds until the waiting set holds a descriptor on the directory.
    // The signal is sent once it does, or when the time runs out.
    while (waiting.descriptorsOn(dir.path) < 1 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    waiting.sendSignal(SIGTERM);
    const ChildProcess::Result stopped = waiting.finish();
    // A set stopped by SIGTERM while waiting exits with 5 and states that nothing was written. The
    // file keeps its original text.
    EXPECT_EQ(stopped.exitValue, 5);
    EXPECT_NE((stopped.out + stopped.err).find("nothing was written"), std::string::npos) << stopped.out;
    EXPECT_EQ(readFile(file), PlainFile);
    ::close(lock);
}

// Everything a user who may read the file and its directory, but write neither, can lock: none of
// it holds up a set.
TEST(OconfTest, AReaderCannotHoldUpASet) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs the superuser to have a reader of another user";
    }
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    writeFile(file, PlainFile);
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ChildProcess reader([&dir, &file] {
        // The child drops to uid and gid 65534 with no supplementary groups before taking any
        // lock. It returns 99 if a drop fails, which would fail the waitForOutput assertion below.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            return 99;
        }
        const int directory = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
        const int readable = ::open(file.c_str(), O_RDONLY);
        struct flock whole = {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        // The reader takes an exclusive flock on the directory, a shared flock and an OFD read
        // lock on the file, and must not be able to create the lock file. Return value 98 marks
        // any of these going otherwise.
        if (::flock(directory, LOCK_EX) != 0 || ::flock(readable, LOCK_SH) != 0 ||
            ::fcntl(readable, F_OFD_SETLK, &whole) != 0 ||
            ::open((dir / ".f.oconf.lock").c_str(), O_WRONLY | O_CREAT, 0666) >= 0) {
            return 98;
        }
        std::printf("holding\n");
        std::fflush(stdout);
        ::pause();
        return 0;
    });
    ASSERT_TRUE(reader.waitForOutput("holding\n"));
    // With --wait 0 any wait would fail the set at once, so exit value 0 shows that none of the
    // reader's locks held it up.
    const ChildProcess::Result set = oconf({"set", file, "a", "v", "--wait", "0"});
    EXPECT_EQ(set.exitValue, 0) << set.err;
    EXPECT_EQ(valueAt(file, "a"), "v");
}

TEST(OconfTest, SetRemovesTheNewFilesThatKilledSetsLeftAndNothingElse) {
    TemporaryDirectory dir;
    TemporaryDirectory outside;
    const std::string file = dir / "f.oconf";
    writeFile(file, PlainFile);
    writeFile(outside / "victim", "victim\n");
    // Both stale names are the file's name with a leading dot, 16 lowercase hex digits and ".tmp".
    // One is a half-written file and the other a link that must be removed without being followed.
    const std::set<std::string> stale = {".f.oconf.0123456789abcdef.tmp", ".f.oconf.fedcba9876543210.tmp"};
    writeFile(dir / ".f.oconf.0123456789abcdef.tmp", "half a file");
    ASSERT_EQ(::symlink((outside / "victim").c_str(), (dir / ".f.oconf.fedcba9876543210.tmp").c_str()), 0);
    // Each kept name breaks the pattern in one way: uppercase digits, 15 digits, an extra suffix,
    // another file's name, or no leading dot. The last one has a valid name but is a directory.
    const std::set<std::string> kept = {"f.oconf",
                                        ".f.oconf.0123456789ABCDEF.tmp",
                                        ".f.oconf.0123456789abcde.tmp",
                                        ".f.oconf.0123456789abcdef.tmp.x",
                                        ".g.oconf.0123456789abcdef.tmp",
                                        "f.oconf.0123456789abcdef.tmp",
                                        ".f.oconf.1111111111111111.tmp"};
    for (const std::string& name : kept) {
        if (name == ".f.oconf.1111111111111111.tmp") {
            std::filesystem::create_directories(dir / name);
        } else if (name != "f.oconf") {
            writeFile(dir / name, "kept");
        }
    }
    const ChildProcess::Result result = oconf({"set", file, "a", "v"});
    EXPECT_EQ(result.exitValue, 0) << result.out << result.err;
    // The directory must hold exactly the kept names. Both stale entries are gone and nothing of
    // the set's own remains.
    EXPECT_EQ(namesIn(dir.path), kept);
    EXPECT_EQ(readFile(outside / "victim"), "victim\n");
}

TEST(OconfTest, SetRefusesAFileWithSeveralHardLinksUnlessAskedToBreakThem) {
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    writeFile(file, PlainFile);
    // other.oconf is a second name for the same inode, giving the link count of 2 that the refusal
    // states.
    ASSERT_EQ(::link(file.c_str(), (dir / "other.oconf").c_str()), 0);
    const ChildProcess::Result refused = oconf({"set", file, "a", "v"});
    EXPECT_EQ(refused.exitValue, 4);
    EXPECT_NE((refused.out + refused.err).find("has 2 hard links"), std::string::npos) << refused.out;
    EXPECT_NE((refused.out + refused.err).find("--break-hard-links"), std::string::npos) << refused.out;
    EXPECT_EQ(readFile(file), PlainFile);

    const ChildProcess::Result broken = oconf({"set", file, "a", "v", "--break-hard-links"});
    EXPECT_EQ(broken.exitValue, 0) << broken.out;
    EXPECT_EQ(valueAt(file, "a"), "v");
    // After breaking the link, f.oconf is a new file with the value, while other.oconf keeps the
    // old inode and its old text.
    EXPECT_EQ(readFile(dir / "other.oconf"), PlainFile);
}

// Under a file size limit the write fails like any other, instead of the limit's signal ending the
// command with its new file left behind.
TEST(OconfTest, SetUnderAFileSizeLimitFailsWithOneLine) {
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    writeFile(file, PlainFile);
    // ulimit -f 1 allows one block, far below the 4096-byte value. exec makes the shell's child
    // the oconf process itself, so its signal or exit value is what the result holds.
    const ChildProcess::Result result =
        runCommand({"/bin/sh", "-c", "ulimit -f 1 && exec \"$0\" set \"$1\" a \"$2\"", Oconf, file,
                    std::string(4096, 'v')},
                   oconfEnvironment());
    // A signal of 0 means the file size limit's signal did not end the command. It exited with 4
    // and one ERROR line instead.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitValue, 4);
    EXPECT_EQ((result.out + result.err).rfind("ERROR: ", 0), 0u) << result.out << result.err;
    EXPECT_EQ(readFile(file), PlainFile);
    // Only f.oconf remains, so the partly written new file was removed after the write failed.
    EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"f.oconf"});
}

// The end of the report after its opening rule: the records and the closing rule.
std::string reportBody(const std::string& report) {
    const std::string rule = std::string(60, '-') + "\n";
    // This assumes a rule is present. If find returns npos, adding the rule's size wraps around to
    // a small offset near the start.
    return report.substr(report.find(rule) + rule.size());
}

// Runs a command as "nobody" when the tests run as the superuser, whom no permission stops.
ChildProcess::Result runUnprivileged(const std::vector<std::string>& command) {
    ChildProcess child([&command] {
        // The drop to 65534 happens only when running as the superuser. Any other user already
        // meets the permissions, and 99 marks a failed drop.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            return 99;
        }
        ChildProcess::execute(command,
                              {{"ARDENO_FREG", "/nonexistent-registry"}, {"ARDENO_FREG_DIR", std::nullopt}});
    });
    return child.finish();
}

// A directory that can be listed but not searched is no empty directory: every command says why
// it cannot read it.
TEST(OconfTest, ADirectoryWhoseEntriesCannotBeExaminedIsAnErrorOfEveryCommand) {
    TemporaryDirectory dir;
    const std::string scheduler = dir / "scheduler";
    std::filesystem::create_directory(scheduler);
    writeSchedulerFile(scheduler + "/a.oconf", {{"p:A", pollerArguments("source=A")}});
    // The scheduler directory is readable but not searchable. Its names can be listed, but no
    // entry can be examined.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(scheduler.c_str(), 0644), 0);
    const std::string cause = "Failed to read directory \"" + scheduler +
                              "\" (entries cannot be examined: errno=13: Permission denied)\n";
    struct Row {
        std::vector<std::string> command;
        std::string out;
        std::string err;
    };
    // The report prints the cause on standard output. oconf prints it on standard error with the
    // ERROR prefix, and all three exit with 4.
    const std::vector<Row> rows = {
        {{Quorvel, "-c", scheduler}, cause, ""},
        {{Oconf, "explain", scheduler}, "", "ERROR: " + cause},
        {{Oconf, "check", scheduler}, "", "ERROR: " + cause},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command[0] + " " + row.command[1]);
        const ChildProcess::Result result = runUnprivileged(row.command);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.exitValue, 4);
    }
    ::chmod(scheduler.c_str(), 0755);
}

// A listed name is no path template: a backslash in it is no separator and "%HOME%" no variable.
TEST(OconfTest, ListedNamesAreReadAsListed) {
    TemporaryDirectory dir;
    const std::string d = dir.path;
    std::filesystem::create_directory(dir / "sub");
    // sub/x.oconf lies in a subdirectory, which the scan of d leaves out. "sub\x.oconf" is a file
    // directly in d whose name holds a backslash.
    writeSchedulerFile(dir / "sub/x.oconf", {{"p:Other", pollerArguments("source=OTHER")}});
    writeSchedulerFile(dir / "sub\\x.oconf", {{"p:Listed", pollerArguments("source=LISTED")}});
    writeSchedulerFile(dir / "pct%HOME%.oconf", {{"p:Percent", pollerArguments("source=PERCENT")}});

    // Only the two files directly in d are reported, in their listing order.
    EXPECT_EQ(reportBody(runCommand({Quorvel, "-c", d}).out),
              "Percent\n    PERCENT\nListed\n    LISTED\n" + std::string(60, '-') + "\n");
    EXPECT_EQ(oconf({"explain", d}).out,
              d + "/pct%HOME%.oconf: p:Percent: reported: product \"Percent\", handle \"PERCENT\"\n" + d +
                  "/sub\\\\x.oconf: p:Listed: reported: product \"Listed\", handle \"LISTED\"\n")
        << "the backslash escaped as every text line escapes it";
    const ChildProcess::Result check = oconf({"check", d});
    EXPECT_EQ(check.out, d + "/pct%HOME%.oconf: ok\n" + d + "/sub\\\\x.oconf: ok\n");
    EXPECT_EQ(check.exitValue, 0);
}

// Entries that are not regular files are passed over unopened: a FIFO without a writer would hold a
// command for ever. A link to a regular file is read as before. Each run is bounded by 5 seconds.
TEST(OconfTest, EntriesThatAreNoRegularFilesArePassedOverWithoutWaiting) {
    TemporaryDirectory dir;
    TemporaryDirectory elsewhere;
    const std::string d = dir.path;
    writeSchedulerFile(dir / "a.oconf", {{"p:A", pollerArguments("source=A")}});
    // b.oconf is a FIFO with no writer, so opening it for reading would block. d.oconf is a link
    // to that FIFO.
    ASSERT_EQ(::mkfifo((dir / "b.oconf").c_str(), 0600), 0);
    writeSchedulerFile(elsewhere / "real", {{"p:C", pollerArguments("source=C")}});
    std::filesystem::create_symlink(elsewhere / "real", dir / "c.oconf");
    std::filesystem::create_symlink(dir / "b.oconf", dir / "d.oconf");
    struct Row {
        std::vector<std::string> command;
        std::string out;
    };
    const std::vector<Row> rows = {
        {{Quorvel, "-c", d}, "A\n    A\nC\n    C\n" + std::string(60, '-') + "\n"},
        {{Oconf, "explain", d},
         d + "/a.oconf: p:A: reported: product \"A\", handle \"A\"\n" + d +
             "/b.oconf: skipped: not a regular file\n" + d +
             "/c.oconf: p:C: reported: product \"C\", handle \"C\"\n" + d +
             "/d.oconf: skipped: not a regular file\n"},
        {{Oconf, "check", d},
         d + "/a.oconf: ok\n" + d + "/b.oconf: warning: skipped: not a regular file\n" + d +
             "/c.oconf: ok\n" + d + "/d.oconf: warning: skipped: not a regular file\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command[0] + " " + row.command[1]);
        // timeout sends KILL after 5 seconds. A run still blocked then exits with 137, as the
        // message in the assertion says.
        std::vector<std::string> bounded = {"/usr/bin/timeout", "-s", "KILL", "5"};
        bounded.insert(bounded.end(), row.command.begin(), row.command.end());
        const ChildProcess::Result result = runCommand(bounded, oconfEnvironment());
        EXPECT_EQ(result.exitValue, 0) << "137: still waiting after 5 seconds";
        EXPECT_EQ(row.command[0] == Quorvel ? reportBody(result.out) : result.out, row.out);
        EXPECT_EQ(result.err, "");
    }
}

// A signal that comes while a command loads a file ends the load: nothing of the file is printed.
TEST(OconfTest, ASignalDuringTheLoadEndsTheCommandWithoutItsOutput) {
    TemporaryDirectory dir;
    const std::string file = dir / "f.oconf";
    writeFile(file, "root {\n  a {\n    type=string\n    value=x\n  }\n}\n");
    const FaultInjection injection(FAULT_INJECTION_LIBRARY);
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"get", file, "a"}, {"format", file}, {"check", file}}) {
        std::vector<std::string> command = {Oconf};
        command.insert(command.end(), words.begin(), words.end());
        // The child stops before opening the file. The interrupt is sent while it is stopped and
        // takes effect once SIGCONT resumes it, during the load.
        ChildProcess child(command, injection.stoppingBeforeOpening(file, oconfEnvironment()));
        ASSERT_TRUE(child.waitUntilStopped()) << words[0];
        child.sendSignal(SIGINT);
        child.sendSignal(SIGCONT);
        const ChildProcess::Result result = child.finish();
        // An interrupted load exits with 6, prints nothing on standard output, and reports on
        // standard error which file was being loaded.
        EXPECT_EQ(result.exitValue, 6) << words[0];
        EXPECT_EQ(result.out, "") << words[0];
        EXPECT_NE(result.err.find("ERROR: Loading \"" + file + "\" was interrupted"), std::string::npos)
            << words[0] << ": " << result.err;
    }
}

// An interrupt stops explain at its next file with the exit value of SIGINT; standard output holds
// whole JSON lines only, the notice goes to standard error.
TEST(OconfTest, InterruptedJsonExplainStopsWithWholeLines) {
    constexpr int Files = 2000;
    TemporaryDirectory dir;
    for (int file = 0; file < Files; ++file) {
        const std::string number = std::to_string(file);
        // The numbers are zero-padded to five digits, so the files list in numeric order. Each
        // file holds a poller and a second job, giving two JSON lines per file.
        writeSchedulerFile(dir / ("f" + std::string(5 - number.size(), '0') + number + ".oconf"),
                           {{"p:" + number, pollerArguments("source=H" + number)}, {"report", "--daily"}});
    }
    ChildProcess child({Oconf, "explain", "--json", dir.path}, oconfEnvironment());
    // The interrupt is sent after the first whole line appears, while most of the 2000 files are
    // still to come.
    ASSERT_TRUE(child.waitForOutput("\n"));
    child.sendSignal(SIGINT);
    const ChildProcess::Result result = child.finish();
    EXPECT_EQ(result.exitValue, 6);
    EXPECT_EQ(result.err, "\b\boconf: oconf#0: Intercepted signal 2\n");
    // The last byte must be a line feed, so no half-written JSON line ends the output.
    ASSERT_EQ(result.out.back(), '\n');
    std::istringstream lines(result.out);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
    }
    // Fewer than 4000 lines, two per file, shows that explain stopped before reading every file.
    EXPECT_LT(count, 2U * Files) << "stopped before the end";
}

// --fail-on lets a script fail on what it names; a summary on standard error says what was seen.
TEST(OconfTest, ExplainFailOnGivesOneWhenANamedConditionHolds) {
    // poller is a full file with one job whose handle is H. Writing it twice in one directory
    // gives the duplicate case.
    const std::string poller =
        "root{scheduler{jobs{p:A{operations{arguments{type=string\nvalue=" + pollerArguments("source=H") +
        "\n}}}}}}";
    TemporaryDirectory clean;
    writeFile(clean / "a.oconf", poller);
    TemporaryDirectory duplicates;
    writeFile(duplicates / "a.oconf", poller);
    writeFile(duplicates / "b.oconf", poller);
    TemporaryDirectory broken;
    writeFile(broken / "a.oconf", poller);
    writeFile(broken / "b.oconf", "root{");
    TemporaryDirectory noPollers;
    writeSchedulerFile(noPollers / "a.oconf", {{"report", "--daily"}});
    struct Row {
        std::string dir;
        std::string conditions;
        int exitValue;
    };
    // Each directory fails only on the condition it shows: duplicates on duplicate, broken on
    // skipped, noPollers on none. The clean directory fails on nothing.
    const std::vector<Row> rows = {
        {clean.path, "duplicate,skipped,none", 0}, {duplicates.path, "duplicate", 1},
        {duplicates.path, "skipped,none", 0},      {broken.path, "skipped", 1},
        {broken.path, "duplicate,none", 0},        {noPollers.path, "none", 1},
        {noPollers.path, "duplicate,skipped", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dir + " --fail-on " + row.conditions);
        const ChildProcess::Result result = oconf({"explain", row.dir, "--fail-on", row.conditions});
        EXPECT_EQ(result.exitValue, row.exitValue);
        EXPECT_EQ(result.err.rfind("reported jobs: ", 0), 0U) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    EXPECT_EQ(oconf({"explain", duplicates.path, "--fail-on", "none"}).err,
              "reported jobs: 2, duplicates: 1, skipped files: 0, passed-over jobs: 0\n");
    EXPECT_EQ(oconf({"explain", broken.path, "--fail-on", "none"}).err,
              "reported jobs: 1, duplicates: 0, skipped files: 1, passed-over jobs: 0\n");

    // "dup" is not a condition. The empty list and the trailing comma each give an empty condition
    // name, which the message quotes as ''.
    for (const std::string list : {"duplicate,dup", "", "none,"}) {
        SCOPED_TRACE("--fail-on '" + list + "'");
        const ChildProcess::Result unknown = oconf({"explain", clean.path, "--fail-on", list});
        EXPECT_EQ(unknown.err, "ERROR: Unknown condition '" +
                                   std::string(list == "duplicate,dup" ? "dup" : "") +
                                   "' for --fail-on; one of duplicate, skipped, none, lossy\n");
        EXPECT_EQ(unknown.out, "");
        EXPECT_EQ(unknown.exitValue, 4);
    }
    EXPECT_EQ(oconf({"explain", clean / "missing", "--fail-on", "none"}).exitValue, 2);
    // A file given where explain needs a directory is an error with exit value 4, not a missing
    // path with exit value 2.
    EXPECT_EQ(oconf({"explain", clean / "a.oconf", "--fail-on", "none"}).exitValue, 4) << "no directory";
}

TEST(OconfTest, EveryFileExaminedGetsALineAndAnEmptyDirectorySaysSo) {
    TemporaryDirectory dir;
    writeFile(dir / "a.oconf", "root{scheduler{jobs{}}}");
    // A file whose scheduler.jobs node is empty still gets a line, "no jobs". In JSON the verdict
    // is "no-jobs".
    EXPECT_EQ(oconf({"explain", dir.path}).out, dir / "a.oconf: no jobs\n");
    const nlohmann::json step = nlohmann::json::parse(oconf({"explain", "--json", dir.path}).out);
    EXPECT_EQ(step["verdict"], "no-jobs");
    EXPECT_EQ(step["reason"], "no jobs");

    TemporaryDirectory empty;
    for (const std::string command : {"explain", "check"}) {
        SCOPED_TRACE(command);
        const ChildProcess::Result result = oconf({command, empty.path});
        EXPECT_EQ(result.out, "");
        // An empty directory is not an error: both commands say so on standard error and exit with
        // 0.
        EXPECT_EQ(result.err, "No \"*.oconf\" files in \"" + empty.path + "\"\n");
        EXPECT_EQ(result.exitValue, 0);
    }
}

// Text lines escape NUL, line feeds and control bytes, so that one step or file is one line; JSON
// carries the names as they are.
TEST(OconfTest, TextLinesEscapeControlBytes) {
    TemporaryDirectory dir;
    // The job name holds a NUL byte and the file name holds a line feed. The text form escapes
    // them as \0 and \n, and the handle's 0x01 byte as \x01.
    const std::string job("p:a\0b", 5);
    writeSchedulerFile(dir / "x\ny.oconf", {{job, pollerArguments("source=H\x01I")}});
    EXPECT_EQ(oconf({"explain", dir.path}).out,
              dir / "x\\ny.oconf: p:a\\0b: reported: product \"a\\0b\", handle \"H\\x01I\"\n");
    const nlohmann::json step = nlohmann::json::parse(oconf({"explain", "--json", dir.path}).out);
    EXPECT_EQ(step["file"], dir / "x\ny.oconf");
    EXPECT_EQ(step["job"], job);
    EXPECT_EQ(step["handle"], "H\x01I");
    // A trailing slash on DIR must not double the slash in the printed path.
    EXPECT_EQ(oconf({"check", dir.path + "/"}).out, dir / "x\\ny.oconf: ok\n") << "one slash, escaped";
}

std::vector<std::string> linesOf(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// One directory with a file of each kind check tells apart, and a file named that is missing: the
// text, quiet, JSON and workflow forms say the same, each in its own way.
TEST(OconfTest, CheckSpeaksToAPersonAScriptAndAWorkflow) {
    TemporaryDirectory dir;
    const std::string d = dir.path;
    writeFile(dir / "a-good.oconf", "root{}");
    writeFile(dir / "b-broken.oconf", "root{");
    writeFile(dir / "c-lossy.oconf", "root\n{\n\towner=ops\n\ta=1\n\towner=dev\n}\n");
    ASSERT_EQ(::mkfifo((dir / "d.oconf").c_str(), 0600), 0);
    const std::string missing = d + "/missing.oconf";
    // In the JSON form, the quotes in the message are escaped with a backslash. This variable
    // holds that escaped text.
    const std::string repeated =
        "key \\\"owner\\\" is given again (first in line 3); only its last value counts";
    struct Row {
        std::vector<std::string> options;
        std::string out;
    };
    // The text form lists every file. --quiet drops the ok lines, JSON gives each line file, line,
    // severity and message, and github gives workflow annotations for the problems only.
    const std::vector<Row> rows = {
        {{},
         d + "/a-good.oconf: ok\n" + d + "/b-broken.oconf:1: Premature end of file\n" + d +
             "/c-lossy.oconf:5: key \"owner\" is given again (first in line 3); only its last value "
             "counts\n" +
             d + "/d.oconf: warning: skipped: not a regular file\n" + missing + ": Configuration file \"" +
             missing + "\" was not found\n"},
        {{"--quiet", "--format", "text"},
         d + "/b-broken.oconf:1: Premature end of file\n" + d +
             "/c-lossy.oconf:5: key \"owner\" is given again (first in line 3); only its last value "
             "counts\n" +
             d + "/d.oconf: warning: skipped: not a regular file\n" + missing + ": Configuration file \"" +
             missing + "\" was not found\n"},
        {{"--json"},
         "{\"file\":\"" + d + "/a-good.oconf\",\"line\":null,\"severity\":\"ok\",\"message\":\"ok\"}\n" +
             "{\"file\":\"" + d +
             "/b-broken.oconf\",\"line\":1,\"severity\":\"error\",\"message\":\"Premature end of file\"}\n" +
             "{\"file\":\"" + d + "/c-lossy.oconf\",\"line\":5,\"severity\":\"error\",\"message\":\"" +
             repeated + "\"}\n" + "{\"file\":\"" + d +
             "/d.oconf\",\"line\":null,\"severity\":\"warning\",\"message\":\"skipped: not a regular "
             "file\"}\n" +
             "{\"file\":\"" + missing +
             "\",\"line\":null,\"severity\":\"error\",\"message\":\"Configuration "
             "file \\\"" +
             missing + "\\\" was not found\"}\n"},
        {{"-q", "--json"},
         "{\"file\":\"" + d +
             "/b-broken.oconf\",\"line\":1,\"severity\":\"error\",\"message\":\"Premature end of file\"}\n" +
             "{\"file\":\"" + d + "/c-lossy.oconf\",\"line\":5,\"severity\":\"error\",\"message\":\"" +
             repeated + "\"}\n" + "{\"file\":\"" + d +
             "/d.oconf\",\"line\":null,\"severity\":\"warning\",\"message\":\"skipped: not a regular "
             "file\"}\n" +
             "{\"file\":\"" + missing +
             "\",\"line\":null,\"severity\":\"error\",\"message\":\"Configuration "
             "file \\\"" +
             missing + "\\\" was not found\"}\n"},
        {{"--format", "github"},
         "::error file=" + d + "/b-broken.oconf,line=1::Premature end of file\n::error file=" + d +
             "/c-lossy.oconf,line=5::key \"owner\" is given again (first in line 3); only its last value "
             "counts\n::warning file=" +
             d + "/d.oconf::skipped: not a regular file\n::error file=" + missing +
             "::Configuration file \"" + missing + "\" was not found\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.options));
        std::vector<std::string> arguments = {"check", d, missing};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const ChildProcess::Result result = oconf(arguments);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitValue, 2) << "a file named is missing";
        // Only the JSON rows are checked line by line as JSON. The other forms pass this check
        // trivially.
        const bool json = std::count(row.options.begin(), row.options.end(), "--json") != 0;
        for (const std::string& line : linesOf(result.out)) {
            EXPECT_TRUE(!json || nlohmann::json::accept(line)) << line;
        }
    }
    const ChildProcess::Result problems = oconf({"check", "--quiet", d});
    // --quiet does not change the exit value: the problems found still give 1.
    EXPECT_EQ(problems.exitValue, 1);
    const ChildProcess::Result quietAndClean = oconf({"check", "-q", dir / "a-good.oconf"});
    EXPECT_EQ(quietAndClean.out, "");
    EXPECT_EQ(quietAndClean.exitValue, 0);
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--format", "gitlab"}, "ERROR: Unknown format 'gitlab' for --format; one of text, github\n"},
        {{"--json", "--format", "github"}, "ERROR: --json and --format exclude each other\n"},
    };
    for (const auto& [options, err] : refused) {
        std::vector<std::string> arguments = {"check", d};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ChildProcess::Result result = oconf(arguments);
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.exitValue, 4);
    }
}

// A workflow command reads "%", CR and LF in its message as escapes, and also ":" and "," in a
// property; a name holding them arrives whole.
TEST(OconfTest, CheckAnnotationsEscapeWhatTheWorkflowRunnerReads) {
    TemporaryDirectory dir;
    const std::string d = dir.path;
    // The file name holds %, a comma, a colon, a line feed and a carriage return, which the
    // workflow runner would read specially.
    writeFile(dir / "p%q,r:s\nt\ru.oconf", "root{");
    const std::string missing = d + "/m%:\n,\r.oconf";
    const ChildProcess::Result result = oconf({"check", "--format", "github", d, missing});
    // In the file property, all five characters are percent-escaped. In the message, only %, CR
    // and LF are escaped, so the colon and comma in the missing name stay as they are.
    EXPECT_EQ(result.out, "::error file=" + d +
                              "/p%25q%2Cr%3As%0At%0Du.oconf,line=1::Premature end of file\n" +
                              "::error file=" + d + "/m%25%3A%0A%2C%0D.oconf::Configuration file \"" + d +
                              "/m%25:%0A,%0D.oconf\" was not found\n");
    EXPECT_EQ(result.exitValue, 2);
}

// 2 tells a script that a file or directory it named is not there, apart from what it asked about
// (1) and from other errors (4). Nothing is created for a file that is missing.
TEST(OconfTest, ExitValuesTellAMissingFileFromAProblemAndAnError) {
    TemporaryDirectory dir;
    const std::string good = dir / "good.oconf";
    const std::string broken = dir / "broken.oconf";
    const std::string missing = dir / "missing.oconf";
    writeFile(good, "root\n{\n\ta\n\t{\n\t\ttype=int\n\t\tvalue=7\n\t}\n}\n");
    writeFile(broken, "root{");
    struct Row {
        std::vector<std::string> arguments;
        int exitValue;
    };
    // 0 means no problem, 1 means a problem with what was asked, 2 means a named file or directory
    // is missing, and 4 is any other error. A missing file named together with a broken one still
    // gives 2.
    const std::vector<Row> rows = {
        {{"check", good}, 0},
        {{"check", broken}, 1},
        {{"check", missing}, 2},
        {{"check", missing, broken}, 2},
        {{"get", good, "a"}, 0},
        {{"get", good, "b"}, 1},
        {{"get", missing, "a"}, 2},
        {{"get", broken, "a"}, 4},
        {{"set", missing, "a", "1"}, 2},
        {{"set", dir / "no-dir/f.oconf", "a", "1"}, 2},
        {{"format", missing}, 2},
        {{"list", missing}, 2},
        {{"list", good, "b"}, 1},
        {{"explain", dir / "no-dir"}, 2},
        {{"explain", good}, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const ChildProcess::Result result = oconf(row.arguments);
        EXPECT_EQ(result.exitValue, row.exitValue) << result.err;
        // Each run prints at most one line on standard error.
        EXPECT_LE(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
    // The sets on the missing file and on the file in a missing directory created nothing. Only
    // the two files written by the test remain.
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"broken.oconf", "good.oconf"}));
}

// lossy is what check fails on beyond a file that does not load: one command gates both.
TEST(OconfTest, ExplainFailOnLossyHoldsWhenAFileLosesTextOnARewrite) {
    // jobs is the canonical file text, so appending a second top block makes a file that loads but
    // would lose that block on a rewrite.
    const std::string jobs = schedulerFileText({{"p:A", pollerArguments("source=H")}});
    TemporaryDirectory clean;
    writeFile(clean / "a.oconf", jobs);
    writeFile(clean / "b.oconf", "root{");
    TemporaryDirectory lossy;
    writeFile(lossy / "a.oconf", jobs + "after\n{\n}\n");
    struct Row {
        std::string dir;
        std::string conditions;
        int exitValue;
        std::string summary;
    };
    // The lossy count appears in the summary only when lossy is among the conditions, as the third
    // row shows.
    const std::vector<Row> rows = {
        {clean.path, "lossy", 0,
         "reported jobs: 1, duplicates: 0, skipped files: 1, passed-over jobs: 0, lossy files: 0\n"},
        {lossy.path, "lossy", 1,
         "reported jobs: 1, duplicates: 0, skipped files: 0, passed-over jobs: 0, lossy files: 1\n"},
        {lossy.path, "duplicate,none", 0,
         "reported jobs: 1, duplicates: 0, skipped files: 0, passed-over jobs: 0\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dir + " --fail-on " + row.conditions);
        const ChildProcess::Result result = oconf({"explain", row.dir, "--fail-on", row.conditions});
        EXPECT_EQ(result.err, row.summary);
        EXPECT_EQ(result.exitValue, row.exitValue);
    }
    EXPECT_EQ(oconf({"check", lossy.path}).exitValue, 1) << "check fails on the same file";
}

// The decoder follows the rule the help states; every byte a file name can hold comes back.
TEST(OconfTest, TextLinesDecodeBackToEveryByteOfRandomFileNames) {
    TemporaryDirectory dir;
    std::mt19937 random(34);
    std::set<std::string> names;
    // Names are 1 to 16 bytes from 1 to 255, excluding '/', so they can hold any byte a file name
    // can. The ".oconf" suffix keeps them from being "." or "..".
    while (names.size() < 1000) {
        std::string name(1 + random() % 16, '\0');
        for (char& byte : name) {
            do {
                byte = static_cast<char>(1 + random() % 255);
            } while (byte == '/');
        }
        names.insert(name + ".oconf");
    }
    for (const std::string& name : names) {
        writeFile(dir / name, "root{}");
    }
    const ChildProcess::Result result = oconf({"check", dir.path});
    ASSERT_EQ(result.exitValue, 0) << result.err;
    std::set<std::string> decoded;
    for (const std::string& line : linesOf(result.out)) {
        // Each line is decoded from its escaped form. The bytes between the directory prefix and
        // ": ok" must be the name exactly as created.
        const std::optional<std::string> bytes = decodeEscapedLine(line);
        ASSERT_TRUE(bytes) << line;
        const std::string prefix = dir.path + "/";
        const std::string suffix = ": ok";
        ASSERT_EQ(bytes->rfind(prefix, 0), 0U) << line;
        ASSERT_EQ(bytes->substr(bytes->size() - suffix.size()), suffix) << line;
        decoded.insert(bytes->substr(prefix.size(), bytes->size() - prefix.size() - suffix.size()));
    }
    EXPECT_EQ(decoded, names);
}

// A line feed in a file name inside a reason is a line feed again once decoded, not a blank.
TEST(OconfTest, ReasonsKeepTheLineFeedsOfTheNamesInThem) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a file its reader may not open needs a reader other than its owner";
    }
    TemporaryDirectory dir;
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    const std::string file = dir / "x\ny.oconf";
    writeFile(file, "root{}");
    // Mode 0 lets only a reader with superuser rights open the file. runUnprivileged drops those
    // rights, so the read fails with errno 13.
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    const ChildProcess::Result text = runUnprivileged({Oconf, "explain", dir.path});
    // The output line without its final line feed decodes to a reason whose file name holds a real
    // line feed again.
    const std::optional<std::string> decoded = decodeEscapedLine(text.out.substr(0, text.out.size() - 1));
    EXPECT_EQ(decoded,
              file + ": Failed to read file \"" + file + "\" (errno=13: Permission denied) (file skipped)");
    const nlohmann::json step =
        nlohmann::json::parse(runUnprivileged({Oconf, "explain", "--json", dir.path}).out);
    EXPECT_EQ(step["reason"], "Failed to read file \"" + file + "\" (errno=13: Permission denied)");
}

TEST(OconfTest, ListPrintsEveryValueAndAttributeAsGetReadsThem) {
    TemporaryDirectory dir;
    const std::string file = dir / "list.oconf";
    writeFile(file,
              "root\n{\n\towner=ops\n\tscheduler\n\t{\n\t\tjobs\n\t\t{\n\t\t\tp:A\n\t\t\t{\n"
              "\t\t\t\tdescription=nightly \\ poll\n\t\t\t\tinterval\n\t\t\t\t{\n\t\t\t\t\ttype=timespan\n"
              "\t\t\t\t\tvalue=PT5M\n\t\t\t\t}\n\t\t\t\targuments\n\t\t\t\t{\n\t\t\t\t\ttype=string\n"
              "\t\t\t\t\tvalue=PollCollector7.data --attributes source=B1\n\t\t\t\t}\n\t\t\t}\n\t\t}\n"
              "\t}\n\tempty\n\t{\n\t}\n\thosts\n\t{\n\t\ttype=list\n\t\tseparator=,\n\t\ta,b\n\t}\n}\n");
    const ChildProcess::Result text = oconf({"list", file});
    // In a listed path, '=' is escaped as \x3d and a value's backslash is doubled. The first raw
    // '=' is therefore the one that separates path from value.
    EXPECT_EQ(text.out, "\\x3downer=ops\n"
                        "scheduler.jobs.p:A\\x3ddescription=nightly \\\\ poll\n"
                        "scheduler.jobs.p:A.interval=PT5M\n"
                        "scheduler.jobs.p:A.arguments=PollCollector7.data --attributes source=B1\n"
                        "empty=\n"
                        "hosts=a,b\n");
    EXPECT_EQ(text.exitValue, 0);
    for (const std::string& line : linesOf(text.out)) {
        SCOPED_TRACE(line);
        // The split at the first '=' relies on that escaping. Each half decodes to what get takes
        // as a path and what it prints.
        const std::size_t equals = line.find('=');
        const std::optional<std::string> path = decodeEscapedLine(line.substr(0, equals));
        const std::optional<std::string> value = decodeEscapedLine(line.substr(equals + 1));
        ASSERT_TRUE(path && value);
        EXPECT_EQ(oconf({"get", file, *path}).out, *value + "\n") << "get reads the path listed";
    }

    // With -z, each entry is the path, a line feed, then the value ending in a NUL. An attribute's
    // path joins its node and key with '='.
    EXPECT_EQ(oconf({"list", "-z", file, "scheduler.jobs"}).out,
              "scheduler.jobs.p:A=description\nnightly \\ poll" + std::string(1, '\0') +
                  "scheduler.jobs.p:A.interval\nPT5M" + std::string(1, '\0') +
                  "scheduler.jobs.p:A.arguments\nPollCollector7.data --attributes source=B1" +
                  std::string(1, '\0'));
    // In JSON, an attribute has its key in "attribute" and type string. A node's value has
    // "attribute" null and the node's own type.
    EXPECT_EQ(oconf({"list", "--json", file, "scheduler.jobs.p:A"}).out,
              "{\"path\":\"scheduler.jobs.p:A\",\"attribute\":\"description\",\"type\":\"string\","
              "\"value\":\"nightly \\\\ poll\"}\n"
              "{\"path\":\"scheduler.jobs.p:A.interval\",\"attribute\":null,\"type\":\"timespan\","
              "\"value\":\"PT5M\"}\n"
              "{\"path\":\"scheduler.jobs.p:A.arguments\",\"attribute\":null,\"type\":\"string\","
              "\"value\":\"PollCollector7.data --attributes source=B1\"}\n");
    EXPECT_EQ(oconf({"list", file, "=owner"}).out, "\\x3downer=ops\n");
    EXPECT_EQ(oconf({"list", file, "root.hosts"}).out, "hosts=a,b\n");

    struct Row {
        std::vector<std::string> arguments;
        std::string err;
        int exitValue;
    };
    const std::vector<Row> refused = {
        {{"list", file, "nope"}, "ERROR: No node \"nope\" in \"" + file + "\"\n", 1},
        {{"list", file, "=nope"}, "ERROR: No attribute \"=nope\" in \"" + file + "\"\n", 1},
        {{"list", "-z", "--json", file}, "ERROR: -z and --json exclude each other\n", 4},
        {{"list"}, "ERROR: Usage: oconf list FILE [PATH] [-z | --json]\n", 4},
    };
    for (const Row& row : refused) {
        SCOPED_TRACE(testing::PrintToString(row.arguments));
        const ChildProcess::Result result = oconf(row.arguments);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.exitValue, row.exitValue);
    }
}

TEST(OconfTest, GetWithADefaultPrintsItForWhatIsMissing) {
    TemporaryDirectory dir;
    const std::string file = dir / "get.oconf";
    writeFile(file, "root\n{\n\ta\n\t{\n\t\tnote=kept\n\t\ttype=int\n\t\tvalue=7\n\t}\n}\n");
    struct Row {
        std::string path;
        std::string defaultText;
        std::string out;
    };
    // The default is printed only for what is missing: a node, a deeper path, a node's attribute
    // or a top-level attribute. Text such as "-1" or backslashes is printed as typed.
    const std::vector<Row> rows = {
        {"a", "9", "7\n"},
        {"a=note", "other", "kept\n"},
        {"b", "9", "9\n"},
        {"a.b.c", "", "\n"},
        {"a=missing", "\"quoted\" as typed", "\"quoted\" as typed\n"},
        {"=missing", "\"q\"", "\"q\"\n"},
        {"b", "-1", "-1\n"},
        {"b", "C:\\temp\\", "C:\\temp\\\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path + " --default " + row.defaultText);
        const ChildProcess::Result result = oconf({"get", file, row.path, "--default", row.defaultText});
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitValue, 0);
    }
    // A missing file still gives exit value 2. --default does not stand in for the file.
    EXPECT_EQ(oconf({"get", dir / "missing.oconf", "a", "--default", "x"}).exitValue, 2)
        << "a default stands for a value, not for the file";
}

// COMMAND --help shows that command alone; --help alone the whole help, whose table wraps each
// description under its own column.
TEST(OconfTest, EachCommandHasAHelpOfItsOwn) {
    struct Row {
        std::string command;
        std::string synopsis;
        std::vector<std::string> options;
        std::vector<std::string> otherOptions;
    };
    // For each command, the options its help must list and some options of other commands that it
    // must not mention.
    const std::vector<Row> rows = {
        {"check",
         "check PATH... [--json | --format FORMAT] [--quiet]",
         {"--json", "--format", "--quiet"},
         {"--wait"}},
        {"explain", "explain [DIR] [--json] [--fail-on LIST]", {"--json", "--fail-on"}, {"--quiet"}},
        {"get", "get FILE PATH [--default TEXT]", {"--default"}, {"--type"}},
        {"set",
         "set FILE PATH VALUE [--type TYPE] [--wait SECONDS] [--break-hard-links]",
         {"--type", "--wait", "--break-hard-links"},
         {"--json"}},
        {"format", "format FILE", {}, {"--json"}},
        {"list", "list FILE [PATH] [-z | --json]", {"--null", "--json"}, {"--default"}},
    };
    const std::string whole = oconf({"--help"}).out;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        const ChildProcess::Result result = oconf({row.command, "--help"});
        EXPECT_EQ(result.exitValue, 0);
        EXPECT_EQ(result.err, "");
        // The first line is the usage. "[options] " appears only for commands that take options,
        // as format shows.
        EXPECT_EQ(linesOf(result.out).front(), "Usage: oconf " +
                                                   std::string(row.options.empty() ? "" : "[options] ") +
                                                   "<" + row.synopsis + ">");
        for (const std::string& option : row.options) {
            EXPECT_NE(result.out.find("  " + option), std::string::npos) << option;
        }
        for (const std::string& option : row.otherOptions) {
            EXPECT_EQ(result.out.find(option), std::string::npos) << option;
        }
        EXPECT_NE(result.out.find("\nExit values: 0 "), std::string::npos) << result.out;
        // "--help COMMAND" gives the same text as "COMMAND --help".
        EXPECT_EQ(oconf({"--help", row.command}).out, result.out) << "before the command or after it";
        EXPECT_NE(whole.find("\n" + row.command + " "), std::string::npos) << "a row of the whole help";
    }
    EXPECT_EQ(oconf({"explain", "--help", "--bogus"}).exitValue, 4) << "an option error stays one";
    // An unknown command given with --help prints the whole help instead of the unknown-command
    // error.
    EXPECT_EQ(oconf({"frobnicate", "--help"}).out, whole);

    const std::vector<std::string> lines = linesOf(whole);
    const auto table = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("check PATH...", 0) == 0;
    });
    ASSERT_NE(table, lines.end());
    // The column is where "report" starts in the check row's description. Every description in the
    // table must start there too.
    const std::size_t column = table->find("report");
    int continued = 0;
    // The table runs from the check row to the first empty line. Lines that start with a blank
    // continue a description, and every line stays within 60 characters.
    for (auto line = table; line != lines.end() && !line->empty(); ++line) {
        SCOPED_TRACE(*line);
        if ((*line)[0] == ' ') {
            ++continued;
            EXPECT_EQ(line->find_first_not_of(' '), column) << "a wrapped description stays in its column";
        } else {
            // A row's description starts after the first double space that follows the command's
            // synopsis.
            EXPECT_EQ(line->find_first_not_of(' ', line->find("  ")), column);
        }
        EXPECT_LE(line->size(), 60U);
    }
    EXPECT_GT(continued, 0) << "some description wraps";
}

} // namespace
