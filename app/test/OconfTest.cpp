// Runs the built oconf command on fixture files and checks what it prints, returns and writes.
#include "ChildProcess.h"
#include "ConfFile.h"
#include "SchedulerFixture.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>

using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::SmartPointer;

namespace {

const std::string Oconf = std::string(QUORVEL_COMMANDS_DIR) + "/oconf";
const std::string Quorvel = std::string(QUORVEL_COMMANDS_DIR) + "/quorvel";

ChildProcess::Result oconf(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {Oconf};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // Date-times show in local time, here GMT.
    return runCommand(command, {{"ARDENO_FREG", "/nonexistent-registry"},
                                {"ARDENO_FREG_DIR", std::nullopt},
                                {"ARDENO_TZ", std::nullopt},
                                {"TZ", "UTC"}});
}

// Trees are equal when names, types, values, lists, attributes and child order are.
bool sameTree(const ConfNode& a, const ConfNode& b) {
    if (a.name != b.name || a.valueType != b.valueType || a.value != b.value || a.listValue != b.listValue ||
        a.separator != b.separator || a.attributes != b.attributes || a.childOrder != b.childOrder) {
        return false;
    }
    for (const std::string& name : a.childOrder) {
        if (!sameTree(*a.getChild(name), *b.getChild(name))) {
            return false;
        }
    }
    return true;
}

SmartPointer<ConfNode> load(const std::string& path) {
    return ConfFile().loadFile(path);
}

TEST(OconfTest, CheckNamesEveryFileWithTheLineOfItsError) {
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

    const ChildProcess::Result result = oconf({"check", d, d + "/missing.oconf"});
    EXPECT_EQ(result.exitValue, 1);
    EXPECT_EQ(result.err, "");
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
    writeSchedulerFile(dir / "a.oconf", {{"p:Reported", pollerArguments("source=H1")},
                                         {"p:NotPoller", "--attributes source=H2"},
                                         {"p:NoAttributes", "PollCollector*.data"},
                                         {"p:NoSource", pollerArguments("site=x")},
                                         {"p:Second", pollerArguments("source=H1")}});
    writeFile(dir / "b.oconf", "root{scheduler{jobs{p:NoArguments{operations{x{type=string\nvalue=v\n}}}}}}");
    writeFile(dir / "c.oconf", "root{other{}}");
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

    const std::string rule = std::string(60, '-') + "\n";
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
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        const SmartPointer<ConfNode> before = load(file);
        const std::string path = "new.branch." + row.type;
        const ChildProcess::Result set = oconf({"set", file, path, row.value, "--type", row.type});
        EXPECT_EQ(set.out, "");
        EXPECT_EQ(set.exitValue, 0);
        const ChildProcess::Result get = oconf({"get", file, path});
        EXPECT_EQ(get.out, row.shown + "\n");
        EXPECT_EQ(get.exitValue, 0);
        const SmartPointer<ConfNode> after = load(file);
        after->getChild("new")->getChild("branch")->removeChild(row.type);
        if (before->findChild("new")) {
            EXPECT_TRUE(sameTree(*before, *after)) << "the rest of the file is unchanged";
        }
    }
    const SmartPointer<ConfNode> edited = load(file);
    EXPECT_EQ(edited->childOrder, (std::list<std::string>{"b", "a", "new"}));
    EXPECT_EQ(edited->getAttribute("owner", false), "ops");
    EXPECT_EQ(edited->find("a")->getAttribute("note", false), "kept");
    EXPECT_EQ(edited->find("b")->getAsString(), "x,y");
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST(OconfTest, SetChangesAnExistingValueInPlace) {
    TemporaryDirectory dir;
    const std::string file = dir / "edit.oconf";
    writeFile(file, "root\n{\n\ta\n\t{\n\t\ttype=int\n\t\tvalue=7\n\t}\n\tz\n\t{\n\t}\n}\n");
    EXPECT_EQ(oconf({"set", file, "a", "8"}).exitValue, 0) << "the node keeps its own type";
    EXPECT_EQ(readFile(file), "root\n{\n\ta\n\t{\n\t\ttype=int\n\t\tvalue=8\n\t}\n\tz\n\t{\n\t}\n}\n");
    EXPECT_EQ(oconf({"format", file}).out, readFile(file));
}

TEST(OconfTest, BadInputGivesOneLineAndLeavesTheFileAlone) {
    TemporaryDirectory dir;
    const std::string file = dir / "edit.oconf";
    const std::string original = "root\n{\n\ta\n\t{\n\t\ttype=int\n\t\tvalue=7\n\t}\n}\n";
    writeFile(file, original);
    std::filesystem::create_directory(dir / "closed");
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::string out;
        int exitValue;
    };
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
         4},
        {"unknown command", {"frobnicate"}, "ERROR: Unknown command 'frobnicate'; see --help\n", 4},
        {"unknown option", {"get", file, "-x"}, "ERROR: Unknown option 'x'\n", 4},
        {"missing words", {"get", file}, "ERROR: Usage: oconf get FILE PATH\n", 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ChildProcess::Result result = oconf(row.arguments);
        EXPECT_EQ(result.out, row.out);
        EXPECT_EQ(result.exitValue, row.exitValue);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(file), original);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2)
        << "no temporary file left";
}

// Concurrent sets of distinct paths on one file keep every change, and a reader meanwhile always
// finds a whole file.
TEST(OconfTest, ConcurrentSetsOfOneFileKeepEveryChange) {
    constexpr int Writers = 12;
    constexpr int Sets = 30;
    TemporaryDirectory dir;
    const std::string file = dir / "shared.oconf";
    const std::string stop = dir / "stop";
    writeFile(file, "root\n{\n}\n");
    const ChildProcess::Environment environment = {{"ARDENO_FREG", "/nonexistent-registry"},
                                                   {"ARDENO_FREG_DIR", std::nullopt}};
    const std::string reading =
        "while [ ! -e \"$2\" ]; do out=$(\"$0\" check \"$1\") || { echo \"$out\"; exit 1; }; done";
    ChildProcess reader({"/bin/sh", "-c", reading, Oconf, file, stop}, environment);
    const std::string writing =
        "for i in $(seq " + std::to_string(Sets) + "); do \"$0\" set \"$1\" w$2.n$i v || exit 1; done";
    std::vector<std::unique_ptr<ChildProcess>> writers;
    for (int writer = 0; writer < Writers; ++writer) {
        writers.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c", writing, Oconf, file, std::to_string(writer)},
            environment));
    }
    for (const auto& writer : writers) {
        const ChildProcess::Result result = writer->finish();
        EXPECT_EQ(result.exitValue, 0) << result.out;
    }
    writeFile(stop, "");
    const ChildProcess::Result read = reader.finish();
    EXPECT_EQ(read.exitValue, 0) << "a reader failed to load: " << read.out;

    const SmartPointer<ConfNode> saved = load(file);
    int found = 0;
    for (int writer = 0; writer < Writers; ++writer) {
        for (int set = 1; set <= Sets; ++set) {
            found += saved->find("w" + std::to_string(writer) + ".n" + std::to_string(set)) ? 1 : 0;
        }
    }
    EXPECT_EQ(found, Writers * Sets);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2)
        << "only the file and stop";
}

// A set that the file could not hold is refused and leaves the file as it was; either way the file
// still loads, and check and the scan agree on it.
TEST(OconfTest, SetThatIsRefusedOrDoneLeavesAFileThatCheckAndTheScanAccept) {
    TemporaryDirectory dir;
    const std::string file = dir / "jobs.oconf";
    writeSchedulerFile(file, {{"p:A", pollerArguments("source=H1")}, {"p:B", pollerArguments("source=H2")}});
    const std::string report = runCommand({Quorvel, "-c", dir.path}).out;
    ASSERT_NE(report.find("B\n    H2\n"), std::string::npos) << report;
    struct Row {
        std::vector<std::string> words;
        bool refused;
    };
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
            EXPECT_EQ(set.exitValue, 4);
            EXPECT_NE(set.out.find("Cannot save node"), std::string::npos) << set.out;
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
    EXPECT_EQ(load(file)->find("backslashes")->value, "C:\\temp\\");
}

TEST(OconfTest, OptionErrorsEndTheRunBeforeAnythingIsReadOrWritten) {
    TemporaryDirectory dir;
    const std::string file = dir / "edit.oconf";
    const std::string original = "root\n{\n}\n";
    writeFile(file, original);
    const std::vector<std::vector<std::string>> rows = {
        {"set", file, "p", "v", "--type"},  {"set", file, "p", "-v"},
        {"--bogus", "set", file, "p", "v"}, {"set", file, "p", "v", "--type", "text"},
        {"-tj", "set", file, "p", "v"},
    };
    for (const std::vector<std::string>& row : rows) {
        SCOPED_TRACE(row[row.size() - 1]);
        const ChildProcess::Result result = oconf(row);
        EXPECT_EQ(result.out.rfind("ERROR: ", 0), 0U) << result.out;
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1) << result.out;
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
        EXPECT_EQ(check.out + check.err, file + ":" + row.warning + "\n");
        EXPECT_EQ(check.exitValue, 1);
        const ChildProcess::Result set = oconf({"set", file, "x", "1"});
        const std::string lineNumber = row.warning.substr(0, row.warning.find(':'));
        EXPECT_NE((set.out + set.err).find(file + ":" + lineNumber + ": "), std::string::npos)
            << set.out + set.err;
        EXPECT_EQ(set.exitValue, 4);
        EXPECT_EQ(readFile(file), row.text);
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
    const ChildProcess::Result set = oconf({"set", file, "scheduler.jobs.poll:Brantide.interval", "PT10M"});
    EXPECT_EQ(set.out + set.err, "");
    EXPECT_EQ(set.exitValue, 0);
    std::string expected = text;
    expected.replace(expected.find("value=PT5M"), 10, "value=PT10M");
    EXPECT_EQ(readFile(file), expected);
}

TEST(OconfTest, SetKeepsTheFilesByteOrderMarkLineEndsAndIndentation) {
    TemporaryDirectory dir;
    const std::string file = dir / "crlf.oconf";
    writeFile(file, "\xEF\xBB\xBFroot\r\n{\r\n  a\r\n  {\r\n    type=int\r\n    value=1\r\n  }\r\n\r\n"
                    "  b\r\n  {\r\n  }\r\n}\r\n");
    EXPECT_EQ(oconf({"set", file, "a", "2"}).exitValue, 0);
    EXPECT_EQ(oconf({"set", file, "c.d", "new"}).exitValue, 0);
    EXPECT_EQ(readFile(file),
              "\xEF\xBB\xBFroot\r\n{\r\n  a\r\n  {\r\n    type=int\r\n    value=2\r\n  }\r\n\r\n"
              "  b\r\n  {\r\n  }\r\n"
              "  c\r\n  {\r\n    d\r\n    {\r\n      type=string\r\n      value=new\r\n"
              "    }\r\n  }\r\n}\r\n");
    EXPECT_EQ(oconf({"get", file, "c.d"}).out, "new\n");
}

// Files the library writes keep getting exactly the writer's text.
TEST(OconfTest, SetOfACanonicalFileWritesWhatTheWriterWrites) {
    TemporaryDirectory dir;
    const std::string file = dir / "canonical.oconf";
    writeSchedulerFile(file, {{"p:A", pollerArguments("source=H1")}, {"p:B", pollerArguments("source=H2")}});
    const SmartPointer<ConfNode> tree = load(file);
    ASSERT_EQ(readFile(file), ConfFile::toText(*tree));
    ASSERT_EQ(oconf({"set", file, "scheduler.jobs.p:A.operations.arguments", "x"}).exitValue, 0);
    ASSERT_EQ(oconf({"set", file, "scheduler.jobs.p:C.interval", "PT1M", "--type", "timespan"}).exitValue, 0);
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
    const ChildProcess::Result result = oconf({"get", file, "a"});
    EXPECT_EQ(result.out, "a\n{\n\tnote=kept\n\tb\n\t{\n\t\ttype=int\n\t\tvalue=7\n\t}\n}\n");
    EXPECT_EQ(result.exitValue, 0);
}

TEST(OconfTest, ExplainWithoutInstallationNamesTheKeyAndTheRegistry) {
    TemporaryDirectory registry;
    const ChildProcess::Result result =
        runCommand({Oconf, "explain"}, {{"ARDENO_FREG", registry.path}, {"ARDENO_FREG_DIR", std::nullopt}});
    EXPECT_EQ(result.out, "ERROR: Could not get the main configuration directory from key "
                          "\"Resources\\ConfigurationDir\" in registry \"" +
                              registry.path + "\"; name the scheduler directory: oconf explain DIR\n");
    EXPECT_EQ(result.exitValue, 4);
}

// One generated scheduler directory: pollers, non-pollers, broken files, "file" values that are no
// valid path, and handles that repeat.
void writeRandomDirectory(const std::string& dir, std::mt19937& random) {
    auto pick = [&random](int count) { return static_cast<int>(random() % static_cast<unsigned>(count)); };
    const int files = 1 + pick(4);
    for (int fileIndex = 0; fileIndex < files; ++fileIndex) {
        const std::string path = dir + "/f" + std::to_string(pick(10)) + ".oconf";
        if (pick(6) == 0) {
            writeFile(path, "root{scheduler{jobs{");
            continue;
        }
        std::string jobs;
        const int jobCount = pick(5);
        for (int job = 0; job < jobCount; ++job) {
            const std::string handle = "H" + std::to_string(pick(4));
            std::string type = "string";
            std::string arguments;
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
            jobs += "j" + std::to_string(pick(8)) + ":P" + std::to_string(job) +
                    "{operations{arguments{type=" + type + "\nvalue=" + arguments + "\n}}}";
        }
        writeFile(path, "root{scheduler{jobs{" + jobs + "}}}");
    }
}

// The report's records: product, handle and whether the warning followed.
std::vector<nlohmann::json> reportRecords(const std::string& report) {
    const std::string rule = std::string(60, '-') + "\n";
    std::istringstream lines(report.substr(report.find(rule) + rule.size()));
    std::vector<nlohmann::json> records;
    for (std::string line; std::getline(lines, line) && line != std::string(60, '-');) {
        if (line == "    WARNING: Duplicate handle. Consider modifying configuration!") {
            records.back()["duplicate"] = true;
            continue;
        }
        std::string handle;
        std::getline(lines, handle);
        records.push_back({{"product", line}, {"handle", handle.substr(4)}, {"duplicate", false}});
    }
    return records;
}

TEST(OconfTest, ExplainAgreesWithTheReportOverGeneratedDirectories) {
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
        EXPECT_EQ(reported, reportRecords(report.out)) << json.out << report.out;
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
        ASSERT_EQ(::chown(real.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::symlink("real.oconf", (dir / "link.oconf").c_str()), 0);
    for (const std::string name : {"real.oconf.tmp", ".real.oconf.tmp", "link.oconf.new"}) {
        ASSERT_EQ(::symlink(victim.c_str(), (dir / name).c_str()), 0);
    }
    for (const std::string name : {"link.oconf.tmp", "real.oconf.new"}) {
        ASSERT_EQ(::mkfifo((dir / name).c_str(), 0600), 0);
    }
    const std::set<std::string> planted = {"link.oconf",      "real.oconf",     "real.oconf.tmp",
                                           ".real.oconf.tmp", "link.oconf.new", "link.oconf.tmp",
                                           "real.oconf.new"};

    const ChildProcess::Result result = oconf({"set", dir / "link.oconf", "a", "v"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exitValue, 0);

    struct stat info {};
    ASSERT_EQ(::lstat((dir / "link.oconf").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays";
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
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

} // namespace
