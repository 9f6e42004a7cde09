/*
 * Checks CmdParser with table-driven gtest cases. They cover declaration refusal, spec ordering,
 * init, parsing of word vectors, single strings and argv arrays, the help, version and revision
 * texts, the debug level, value queries and the usage layout. Two builders supply parsers: one
 * shaped like the tool, with standard options plus -c/--config, and one using every declaration
 * form with no standard options. summarize turns a parser's results into one compact string that
 * each row compares against. A fixture resets the process-wide logger level, because --debug
 * changes it.
 */
#include "CmdParser.h"

#include "Logger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using ArdenoCorelib::CmdParser;
using ArdenoCorelib::Logger;

namespace {

const std::string ToolName = "Quorvel";
const std::string ConfigHelp = "Path to scheduler configuration dir (optional)";
// These lines are added after the option in makeToolParser, so their wrapping shows up in the
// usage text compared against QuorvelUsage.txt.
const std::vector<std::string> ToolDocLines = {
    "Scan scheduler configuration for license poller jobs and report Centralized License handles (for use "
    "in Brantide handle configuration).",
    "",
    "Note that if no configuration dir is given, the one from the current installation will be used. (This "
    "is "
    "the normal behaviour. You would only use the -c option under special circumstances.)",
};

// Declared the way the tool and its frame declare it.
CmdParser makeToolParser() {
    // The second argument brings in the standard options ?, version, revision and debug that
    // ToolOptionNames queries; TakesValueWord relies on --debug being present.
    CmdParser parser(ToolName, true);
    parser.specifyOptionWithValueArg(ConfigHelp, 'c', "config");
    for (const std::string& line : ToolDocLines) {
        parser.addDocLine(line);
    }
    return parser;
}

// The order here fixes the order in which summarize reports options, so every expected "parsed"
// string for the tool lists them in this order.
const std::vector<std::string> ToolOptionNames = {"?", "version", "revision", "debug", "c"};

// Every declaration form, extra arguments accepted, no standard options.
CmdParser makeRichParser() {
    CmdParser parser;
    // Per InitDeclaresTheStandardAndConfigurationOptionsOnce, the last flag only adds
    // configuration options next to standard ones, so false here changes nothing.
    parser.init("prog", false, true, false);
    parser.specifyValueArg("input file");
    // Eight values make the "One of:" list in the usage text too long for one line, which
    // UsageTextOfEveryDeclarationForm relies on.
    parser.specifyRequiredOptionWithFixedValuesArg(
        "Mode", 'm', "mode", {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golfer", "hotel"});
    parser.specifyOptionEqualsValue("Define a symbol", "define");
    parser.specifyRemainder("Command to run", "exec");
    // With an empty long name the flag is reachable only as -v.
    parser.specifyOptionOnlyArg("Verbose", 'v', "");
    return parser;
}

// The plain "input file" argument has no name here; summarize reports it as "<...>" through
// getNextValueArg.
const std::vector<std::string> RichOptionNames = {"m", "define", "exec", "v"};

// The parsed options among `names` ("name" for a flag, "name[value]" for an option with a value),
// then the plain arguments as "<arg>", separated by spaces.
std::string summarize(CmdParser& parser, const std::vector<std::string>& names) {
    std::string summary;
    for (const std::string& name : names) {
        const bool isShort = name.size() == 1;
        // One-character names go through the char overloads and longer ones through the string
        // overloads, so "c" and "config" are distinct queries.
        if (!(isShort ? parser.haveOption(name[0]) : parser.haveOption(name))) {
            continue;
        }
        std::string value;
        // getOptionValue is false for a flag, which leaves just the bare name, as with "v" and
        // "?".
        const bool hasValue =
            isShort ? parser.getOptionValue(name[0], value) : parser.getOptionValue(name, value);
        summary += " " + name + (hasValue ? "[" + value + "]" : "");
    }
    std::string argument;
    // The loop ends only when getNextValueArg returns false after the last plain argument.
    while (parser.getNextValueArg(argument)) {
        summary += " <" + argument + ">";
    }
    // Drops the space before the first entry, e.g. " c[/etc]" becomes "c[/etc]"; an empty summary
    // stays empty.
    return summary.empty() ? summary : summary.substr(1);
}

std::string readFixture(const std::string& name) {
    // CMDPARSER_FIXTURES comes from the build; binary mode compares line endings byte for byte,
    // and a missing file yields "", which the fixture test rejects with ASSERT_FALSE.
    std::ifstream file(std::string(CMDPARSER_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Keeps the process-wide main level of the logger for the next test.
class CmdParserTest : public testing::Test {
protected:
    // DebugOptionSetsTheMainLevel and --debug rows change the global level; resetting it to
    // LevelTrace keeps test order from mattering.
    void TearDown() override { Logger::MainLevel = Logger::LevelTrace; }
};

TEST_F(CmdParserTest, DeclarationsAreRefusedAsDocumented) {
    struct Row {
        const char* name;
        CmdParser::ArgumentType type;
        char shortName;
        std::string longName;
        std::set<std::string> allowed;
        bool accepted;
    };
    // The rows run in order on one parser, so "same flag again" fails only because "flag" was
    // accepted before it, and the two 'x' rows rely on "fixed values" having been accepted. The
    // rows establish these rules. Plain arguments (type 0) take no names and no allowed values. An
    // option needs at least one name. Fixed values need a non-empty set. A duplicate is matched on
    // type and both names. Types outside 0 to 5 are refused.
    const Row rows[] = {
        {"plain argument", 0, 0, "", {}, true},
        {"plain argument with short name", 0, 'p', "", {}, false},
        {"plain argument with long name", 0, 0, "plain", {}, false},
        {"plain argument with allowed values", 0, 0, "", {"a"}, false},
        {"flag", 1, 'f', "", {}, true},
        {"same flag again", 1, 'f', "", {}, false},
        {"option without any name", 2, 0, "", {}, false},
        {"fixed values without values", 3, 'x', "fixed", {}, false},
        {"fixed values", 3, 'x', "fixed", {"a", "b"}, true},
        {"same names, other type", 2, 'x', "fixed", {}, true},
        {"same type and short name, other long name", 2, 'x', "other", {}, true},
        {"option equals", 4, 0, "define", {}, true},
        {"remainder", 5, 0, "exec", {}, true},
        {"type below the table", -1, 'n', "negative", {}, false},
        {"type above the table", 6, 's', "six", {}, false},
    };
    CmdParser parser;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Snapshot of the usage text, so a refused call can be shown to leave no trace.
        const std::string before = parser.getUsageText();
        EXPECT_EQ(parser.specify("help", row.type, row.shortName, row.longName, row.allowed), row.accepted);
        if (!row.accepted) {
            EXPECT_EQ(parser.getUsageText(), before) << "a refused declaration changes nothing";
        }
    }
}

TEST_F(CmdParserTest, SpecsOrderByTypeThenShortNameThenLongName) {
    struct Row {
        CmdParser::ArgumentSpec a, b;
        int expected;
    };
    // Builds a spec with only the fields compare looks at; help and sequence keep their defaults.
    const auto spec = [](int type, char shortName, std::string longName) {
        CmdParser::ArgumentSpec result;
        result.type = type;
        result.shortName = shortName;
        result.longName = std::move(longName);
        return result;
    };
    // Order: lower type first. Within a type, a spec with a short name precedes one without, short
    // names ascend, and a long name precedes an empty one. Long names compare byte-wise, so "B"
    // (0x42) sorts before "a" (0x61).
    const Row rows[] = {
        {spec(1, 'z', "zz"), spec(2, 'a', "aa"), -1},
        {spec(2, 'a', ""), spec(2, 0, "aa"), -1},   // a short name first
        {spec(2, 'a', "zz"), spec(2, 'b', ""), -1}, // short names ascending
        {spec(2, 0, "b"), spec(2, 0, ""), -1},      // a long name before none
        {spec(2, 0, "B"), spec(2, 0, "a"), -1},     // byte-wise
        {spec(2, 'c', "config"), spec(2, 'c', "config"), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.a.longName + " vs " + row.b.longName);
        EXPECT_EQ(row.a.compare(row.b), row.expected);
        // Swapping the operands must negate the result, so compare returns exactly -1, 0 or 1.
        EXPECT_EQ(row.b.compare(row.a), -row.expected);
    }
    CmdParser::ArgumentSpec other = spec(2, 'c', "config");
    other.help = "different help";
    other.sequence = 7;
    EXPECT_EQ(spec(2, 'c', "config").compare(other), 0) << "help and sequence do not count";
}

TEST_F(CmdParserTest, VersionAndRevisionComeFromTheBuild) {
    const CmdParser parser;
    // REL_VERSION and REL_REVISION come from the build; the test also demands that neither is
    // empty.
    EXPECT_EQ(parser.getVersionText(), REL_VERSION);
    EXPECT_EQ(parser.getRevisionText(), REL_REVISION);
    EXPECT_FALSE(parser.getVersionText().empty());
    EXPECT_FALSE(parser.getRevisionText().empty());
}

TEST_F(CmdParserTest, InitDeclaresTheStandardAndConfigurationOptionsOnce) {
    CmdParser parser;
    parser.init("app", true, false, true);
    // Were this second init honoured, "prog"-style extra arguments would be accepted; the "Too
    // many arguments" failure below shows it was ignored.
    parser.init("other", false, true, false);
    // Help is listed as -? with --help on its own indented line, and every entry is padded to one
    // colon column.
    EXPECT_EQ(parser.getUsageText(), "Usage: app [options]\n"
                                     "Options:\n"
                                     "  -?\n"
                                     "    --help           : Display this help text\n"
                                     "  --version          : Display version information\n"
                                     "  --revision         : Display SVN revision information\n"
                                     "  --debug <arg>      : Set debug level\n"
                                     "  -c <arg>           : Specify configuration file explicitly\n"
                                     "  --filereg <arg>    : Specify alternate file registry\n");
    std::string text;
    EXPECT_FALSE(parser.parse(std::vector<std::string>{"app", "extra"}, text))
        << "the second init is ignored";
    EXPECT_EQ(text, "Too many arguments");

    CmdParser bare;
    // With standard options off, the configuration flag adds nothing and an empty name leaves just
    // "Usage:".
    bare.init("", false, false, true);
    EXPECT_EQ(bare.getUsageText(), "Usage:\n") << "configuration options come only with the standard ones";
}

// parsed holds summarize output even for failing rows, showing which options were stored before
// the error.
struct ParseRow {
    const char* name;
    bool rich; // makeRichParser, else makeToolParser
    std::vector<std::string> words;
    bool ok;
    std::string error;
    std::string parsed; // summarize()
};

TEST_F(CmdParserTest, ParsesWordsAndReportsEveryError) {
    // Expected rules: a value option inside a cluster like "-?c" is an error; "--config=/etc" is
    // not split; double quotes around a value are removed but single or lone quotes stay; a
    // repeated option keeps its first value; "" and "-" are skipped; a remainder takes all later
    // words joined by spaces; allowed values are checked before quote removal; a "name=value" word
    // counts as an option unless it starts with a digit or "="; the tool refuses extra plain words
    // while the rich parser keeps them, along with unknown options, as plain arguments.
    const ParseRow rows[] = {
        {"nothing given", false, {"Quorvel"}, true, "", ""},
        {"no executable", false, {}, false, "Missing executable argument", ""},
        {"short option with value", false, {"Quorvel", "-c", "/etc"}, true, "", "c[/etc]"},
        {"long option with value", false, {"Quorvel", "--config", "/etc"}, true, "", "c[/etc]"},
        {"type-2 option as last word", false, {"Quorvel", "-c"}, false, "Missing argument to 'c' option", ""},
        {"long type-2 option as last word",
         false,
         {"Quorvel", "-?", "--config"},
         false,
         "Missing argument to 'config' option",
         "?"},
        {"flag-and-value cluster",
         false,
         {"Quorvel", "-?c", "/etc"},
         false,
         "Option 'c' requires argument but is located inside an options token",
         "?"},
        {"value-and-flag cluster",
         false,
         {"Quorvel", "-c?", "/etc"},
         false,
         "Option 'c' requires argument but is located inside an options token",
         ""},
        {"--name=value", false, {"Quorvel", "--config=/etc"}, false, "Unknown option 'config=/etc'", ""},
        {"unknown short option", false, {"Quorvel", "-x"}, false, "Unknown option 'x'", ""},
        {"unknown in a cluster", false, {"Quorvel", "-?x"}, false, "Unknown option 'x'", "?"},
        {"-- then -x", false, {"Quorvel", "--", "-x"}, false, "Too many arguments", ""},
        {"Too many arguments",
         false,
         {"Quorvel", "-c", "/etc", "stray"},
         false,
         "Too many arguments",
         "c[/etc]"},
        {"quoted value", false, {"Quorvel", "-c", "\"/my dir\""}, true, "", "c[/my dir]"},
        {"lone quote stays", false, {"Quorvel", "-c", "\""}, true, "", "c[\"]"},
        {"single quotes stay", false, {"Quorvel", "-c", "'/my dir'"}, true, "", "c['/my dir']"},
        {"same option twice", false, {"Quorvel", "-c", "first", "--config", "second"}, true, "", "c[first]"},
        {"empty word and dash ignored", false, {"Quorvel", "", "-", "-c", "/etc"}, true, "", "c[/etc]"},
        {"value starting with a dash", false, {"Quorvel", "-c", "-?"}, true, "", "c[-?]"},
        {"equals word of another type",
         false,
         {"Quorvel", "config=/etc"},
         false,
         "Option 'config' must be option=value",
         ""},
        {"equals word unknown", false, {"Quorvel", "_name1=x"}, false, "Unknown option '_name1'", ""},
        {"fixed value", true, {"prog", "-m", "echo"}, true, "", "m[echo]"},
        {"fixed value not allowed",
         true,
         {"prog", "--mode", "quick"},
         false,
         "Invalid argument to 'mode' option",
         ""},
        {"fixed value checked as written",
         true,
         {"prog", "-m", "\"echo\""},
         false,
         "Invalid argument to 'm' option",
         ""},
        {"option equals", true, {"prog", "define=a=\"b\""}, true, "", "define[a=\"b\"]"},
        {"option equals as long option", true, {"prog", "--define", "\"x\""}, true, "", "define[x]"},
        {"remainder", true, {"prog", "-v", "--exec", "run", "-m", "\"q\""}, true, "", "exec[run -m \"q\"] v"},
        {"remainder without words", true, {"prog", "--exec"}, false, "Missing argument to 'exec' option", ""},
        {"-- then options are plain",
         true,
         {"prog", "--", "-v", "define=x", "--"},
         true,
         "",
         "<-v> <define=x> <-->"},
        {"extra arguments accepted",
         true,
         {"prog", "in", "more", "-m", "hotel"},
         true,
         "",
         "m[hotel] <in> <more>"},
        {"unknown option as plain argument", true, {"prog", "-x", "--nope"}, true, "", "<-x> <--nope>"},
        {"unknown in a cluster as plain argument", true, {"prog", "-vxv"}, true, "", "v <-vxv>"},
        {"digit first is no equals word", true, {"prog", "1a=2", "=x"}, true, "", "<1a=2> <=x>"},
        {"bad fixed value keeps earlier options",
         true,
         {"prog", "-v", "in", "-m", "zulu"},
         false,
         "Invalid argument to 'm' option",
         "v <in>"},
    };
    for (const ParseRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh parser per row, so results of one row never leak into the next.
        CmdParser parser = row.rich ? makeRichParser() : makeToolParser();
        std::string text;
        EXPECT_EQ(parser.parse(row.words, text), row.ok);
        EXPECT_EQ(text, row.error);
        EXPECT_EQ(summarize(parser, row.rich ? RichOptionNames : ToolOptionNames), row.parsed);
    }
}

TEST_F(CmdParserTest, SkipListIgnoresListedWords) {
    CmdParser parser = makeToolParser();
    std::string text;
    // The skip list is comma-separated, with blanks trimmed and empty entries ignored.
    EXPECT_TRUE(parser.parse(std::vector<std::string>{"Quorvel", "-psn_0", "-c", "/etc", "\"a,b\""}, text,
                             " -psn_0 , \"a,b\",,"));
    EXPECT_EQ(summarize(parser, ToolOptionNames), "c[/etc]");
    // Entries match whole words only, so "-psn" does not skip "-psn_0", which then parses as a
    // cluster whose first letter 'p' is unknown.
    EXPECT_FALSE(parser.parse(std::vector<std::string>{"Quorvel", "-psn_0"}, text, "-psn"));
    EXPECT_EQ(text, "Unknown option 'p'");
}

TEST_F(CmdParserTest, ParsesOneCommandLineString) {
    CmdParser parser = makeToolParser();
    std::string text;
    // The single string is split into words, and the splitter removes double quotes.
    ASSERT_TRUE(parser.parse("Quorvel -c \"/my dir\"", text));
    EXPECT_EQ(summarize(parser, ToolOptionNames), "c[/my dir]");
    // Single quotes are removed here too, unlike the word-vector form where they stay; doubled
    // blanks yield no extra word.
    ASSERT_TRUE(parser.parse("Quorvel  --config '/my dir'", text));
    EXPECT_EQ(summarize(parser, ToolOptionNames), "c[/my dir]") << "the splitter drops the quotes";
    // An empty string yields no words at all, hence the missing executable.
    EXPECT_FALSE(parser.parse("", text));
    EXPECT_EQ(text, "Missing executable argument");
}

TEST_F(CmdParserTest, ProcessArgumentsLoseTheirBackslashEscapes) {
    const std::pair<const char*, const char*> rows[] = {
        {"dir\\", "dir"},         // a backslash at the end is dropped
        {"a\\'b", "a\\b"},        // backslash-apostrophe gives one backslash
        {"\\\"q\\\"", "\"q\""},   // backslash-quote gives a quote
        {"x\\0", "x0"},           // backslash-zero gives the digit
        {"a\\\\b", "a\\b"},       // two backslashes give one
        {"C:\\temp", "C:\\temp"}, // any other character keeps its backslash
        {"plain 'text'", "plain 'text'"},
    };
    for (const auto& [argument, expected] : rows) {
        SCOPED_TRACE(argument);
        // "--" makes the argument plain, so summarize reports it unchanged as "<...>" and only the
        // escape handling of the argv form is tested.
        const char* argv[] = {"prog", "--", argument};
        CmdParser parser = makeRichParser();
        std::string text;
        ASSERT_TRUE(parser.parse(3, argv, text));
        EXPECT_EQ(summarize(parser, RichOptionNames), std::string("<") + expected + ">");
    }
    // An escaped quoted value arrives unquoted.
    const char* argv[] = {"Quorvel", "-c", "\\\"/my dir\\\""};
    CmdParser parser = makeToolParser();
    std::string text;
    // After the backslashes go, the value is an ordinary double-quoted one and loses its quotes,
    // as in the word-vector rows.
    ASSERT_TRUE(parser.parse(3, argv, text));
    EXPECT_EQ(summarize(parser, ToolOptionNames), "c[/my dir]");
}

TEST_F(CmdParserTest, HelpVersionAndRevisionFillTheResult) {
    struct Row {
        std::vector<std::string> words;
        std::string expected;
    };
    // One parser serves every row, so each parse must replace the previous result.
    CmdParser parser = makeToolParser();
    // Help outranks version and version outranks revision, whatever their order on the line; parse
    // still returns true.
    const Row rows[] = {
        {{"Quorvel", "--help"}, parser.getUsageText()},
        {{"Quorvel", "--version", "-?"}, parser.getUsageText()},
        {{"Quorvel", "--revision", "--version"}, REL_VERSION},
        {{"Quorvel", "--revision"}, REL_REVISION},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words.back());
        // Starting from "untouched" proves that parse overwrites text.
        std::string text = "untouched";
        EXPECT_TRUE(parser.parse(row.words, text));
        EXPECT_EQ(text, row.expected);
    }
}

TEST_F(CmdParserTest, DebugOptionSetsTheMainLevel) {
    struct Row {
        std::vector<std::string> words;
        int mainLevel;
    };
    // Level names match regardless of case, e.g. "Warning" gives 3. An unknown name or a bare
    // number gives 0. Without --debug the level stays 6, and a requested text such as --revision
    // keeps --debug from taking effect.
    const Row rows[] = {
        {{"Quorvel", "--debug", "Warning"}, 3},
        {{"Quorvel", "--debug", "flood"}, 8},
        {{"Quorvel", "--debug", "loud"}, 0}, // an unknown name silences logging
        {{"Quorvel", "--debug", "5"}, 0},
        {{"Quorvel"}, 6},                                  // unchanged
        {{"Quorvel", "--debug", "info", "--revision"}, 6}, // a requested text wins
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.words));
        Logger::MainLevel = 6;
        CmdParser parser = makeToolParser();
        std::string text;
        EXPECT_TRUE(parser.parse(row.words, text));
        EXPECT_EQ(Logger::MainLevel, row.mainLevel);
    }
}

TEST_F(CmdParserTest, TakesValueWordNamesTheOptionsThatTakeTheNextWord) {
    const CmdParser parser = makeRichParser();
    // True only for an exact dashed form of an option that takes a value, including the equals and
    // remainder kinds; clusters such as "-mx", undashed names and empty words give false.
    const std::map<std::string, bool> rows = {
        {"-m", true},  {"--mode", true}, {"--define", true},   {"--exec", true},
        {"-v", false}, {"-x", false},    {"--unknown", false}, {"-", false},
        {"--", false}, {"-mx", false},   {"mode", false},      {"", false},
    };
    for (const auto& [word, takesValue] : rows) {
        EXPECT_EQ(parser.takesValueWord(word), takesValue) << word;
    }
    EXPECT_TRUE(makeToolParser().takesValueWord("--debug")) << "a standard option";
    EXPECT_FALSE(makeToolParser().takesValueWord("--version"));
}

TEST_F(CmdParserTest, OptionValueQueries) {
    CmdParser parser = makeRichParser();
    std::string text;
    ASSERT_TRUE(parser.parse(std::vector<std::string>{"prog", "-v", "-m", "bravo", "define=2"}, text));
    const std::map<std::string, int> numbers = {{"bravo", 20}, {"2", 2}};

    // An absent option leaves the string untouched.
    std::string value = "kept";
    EXPECT_FALSE(parser.getOptionValue("exec", value)) << "absent";
    EXPECT_EQ(value, "kept");
    // A flag returns false but clears the string, as the next check shows.
    EXPECT_FALSE(parser.getOptionValue('v', value)) << "a flag takes no value";
    EXPECT_EQ(value, "");
    EXPECT_TRUE(parser.getOptionValue("mode", value));
    EXPECT_EQ(value, "bravo");
    EXPECT_FALSE(parser.getOptionValue('\0', value)) << "no short name is no name";
    EXPECT_FALSE(parser.haveOption(""));

    int number = -1;
    // The map overload looks the stored value up in the given map, so "bravo" turns into 20.
    EXPECT_TRUE(parser.getOptionValue('m', number, numbers));
    EXPECT_EQ(number, 20);
    EXPECT_TRUE(parser.getOptionValue("define", number, numbers));
    EXPECT_EQ(number, 2);
    number = -1;
    EXPECT_FALSE(parser.getOptionValue('v', number, {{"", 1}})) << "a flag takes no value";
    EXPECT_FALSE(parser.getOptionValue("exec", number, numbers)) << "absent";
    // Absent, flag or unmapped values all return false and leave number at -1.
    EXPECT_FALSE(parser.getOptionValue("mode", number, {{"alpha", 1}})) << "not in the map";
    EXPECT_EQ(number, -1);

    std::string argument;
    // "define=2" was taken as an option, so no plain argument is left to read.
    EXPECT_FALSE(parser.getNextValueArg(argument));
}

// The lines addDocLine keeps, read back from the usage text of a parser that has nothing else.
std::vector<std::string> docLinesOf(const std::string& line) {
    CmdParser parser;
    parser.addDocLine(line);
    const std::string usage = parser.getUsageText();
    // With only a doc line, the usage text is "Usage:\n\n" followed by the wrapped lines and a
    // final newline.
    const std::string head = "Usage:\n\n";
    EXPECT_EQ(usage.substr(0, head.size()), head);
    // Starting with one empty line makes an empty doc line come back as {""}, and each newline
    // starts a new entry.
    std::vector<std::string> lines(1);
    // The trailing newline is cut off so it does not add an empty last line.
    for (const char c : usage.substr(head.size(), usage.size() - head.size() - 1)) {
        if (c == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += c;
        }
    }
    return lines;
}

TEST_F(CmdParserTest, DocLinesWrapAtSixtyCharacters) {
    struct Row {
        const char* name;
        std::string line;
        std::vector<std::string> expected;
    };
    const std::string x30(30, 'x'), x40(40, 'x'), y29(29, 'y');
    const std::string indent40(40, ' ');
    // Lines up to 60 characters stay whole. A break needs a blank, tab, hyphen or backslash past
    // column 30 and past the indent: x30+" " puts the space at index 30 and does not break, while
    // index 31 does. A hyphen or backslash stays on the first line. Blanks after the break are
    // dropped, but blanks before it are kept up to the width. The indent is repeated on each
    // continuation line.
    const Row rows[] = {
        {"60 characters stay", std::string(60, 'a'), {std::string(60, 'a')}},
        {"70 characters, one space at 20",
         std::string(20, 'a') + " " + std::string(49, 'b'),
         {std::string(20, 'a') + " " + std::string(49, 'b')}},
        {"space at 30 is too early", x30 + " " + x30, {x30 + " " + x30}},
        {"space at 31 breaks", x30 + "y " + y29 + "z", {x30 + "y", y29 + "z"}},
        {"blanks after the break are dropped",
         std::string(50, 'x') + std::string(20, ' ') + "abc",
         {std::string(50, 'x') + std::string(10, ' '), "abc"}},
        {"hyphen stays on the line", x40 + "-" + x30, {x40 + "-", x30}},
        {"backslash stays on the line", x40 + "\\" + x30, {x40 + "\\", x30}},
        {"last break within the width wins", x40 + " a " + y29, {x40 + " a", y29}},
        {"indent repeats on every line",
         "  " + x40 + " " + x40 + " " + x40,
         {"  " + x40, "  " + x40, "  " + x40}},
        {"tab as break", x40 + "\t" + x30, {x40, x30}},
        {"indent of 40, no break past it", indent40 + x30, {indent40 + x30}},
        {"indent of 40, break past it", indent40 + "ab " + y29, {indent40 + "ab", indent40 + y29}},
        {"only blanks", std::string(70, ' '), {std::string(70, ' ')}},
        {"empty", "", {""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(docLinesOf(row.line), row.expected);
    }
}

TEST_F(CmdParserTest, UsageTextOfTheToolMatchesTheFixture) {
    const std::string expected = readFixture("QuorvelUsage.txt");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(makeToolParser().getUsageText(), expected);
}

TEST_F(CmdParserTest, UsageTextOfEveryDeclarationForm) {
    // Widest option column 10 ("define"): entries padded to 19, the allowed values wrapped at 59 and
    // indented by 21.
    const std::string indent(21, ' ');
    const std::string expected = "Usage: prog [options] <input file>\n"
                                 "Options:\n"
                                 "  -m <arg>\n"
                                 "    --mode <arg>   : Mode\n" +
                                 indent + "(One of: alpha, bravo, charlie, delta, echo, foxtrot,\n" + indent +
                                 "golfer, hotel)\n"
                                 "  define=<value>   : Define a symbol\n"
                                 "  --exec <arg>     : Command to run\n"
                                 "  -v               : Verbose\n";
    EXPECT_EQ(makeRichParser().getUsageText(), expected);
}

TEST_F(CmdParserTest, UsageTextOfAVeryWideOptionColumnKeepsAllowedValuesWhole) {
    CmdParser parser;
    const std::string longName(70, 'w');
    parser.specifyRequiredOptionWithFixedValuesArg("Wide", 0, longName, {"a", "b"});
    const std::string entry = "  --" + longName + " <arg>";
    // entry is 4 + 70 + 6 = 80 characters, padded with 3 spaces to column 83. The allowed values
    // start at column 85, past the ": " separator, and are not wrapped even though that exceeds
    // 60.
    EXPECT_EQ(parser.getUsageText(), "Usage: [options]\nOptions:\n" + entry +
                                         std::string(83 - entry.size(), ' ') + ": Wide\n" +
                                         std::string(85, ' ') + "(One of: a, b)\n");
}

} // namespace
