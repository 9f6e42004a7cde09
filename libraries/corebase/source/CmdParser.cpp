/*
 * Parses command-line words against declared options and positional values, and builds the
 * matching usage text. The specify* calls, usually through init(), fill optionSpecs, a set kept in
 * ArgumentSpec::compare order, and valueSpecs, kept in declaration order. addDocLine() adds free
 * text for the usage page. Each parse() overload turns its input into a word list, resets the
 * earlier results and walks the words through handleWord(), which dispatches to option, cluster,
 * name=value or plain-argument handlers. Results land in parsedOptions and parsedValues, which
 * haveOption(), getOptionValue() and getNextValueArg() then read, so specifying must come before
 * parsing.
 */
#include "CmdParser.h"

#include "Logger.h"
#include "StringSplitter.h"
#include "StringTools.h"

#include <algorithm>

#if !defined(REL_VERSION) || !defined(REL_REVISION)
#error "REL_VERSION and REL_REVISION come from the build configuration"
#endif

namespace ArdenoCorelib {

namespace {

// A break before this position of a help line would leave too short a line; the search stops there.
constexpr std::size_t LowestDocBreak = CmdParser::LineWidth / 2 + 1;

// Entries are padded to the widest option column plus this many characters before ": ".
constexpr unsigned EntryPadding = 9;

// Process arguments: backslash-quote stands for a quote, backslash-apostrophe for a backslash and
// backslash-zero for the digit zero.
constexpr char ArgumentEscapeCodes[] = "\"'0";
constexpr char ArgumentEscapeReplacements[] = "\"\\0'";

// Break characters of the allowed-values list besides white space.
constexpr char AllowedValueBreaks[] = "-/.,:;&+*%";

// Yields -1, 0 or 1 from two comparisons, e.g. sign(-7) is 0 - 1 = -1, which turns string
// compare() results into the compare() contract.
int sign(int value) {
    return (value > 0) - (value < 0);
}

bool isDocBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameCharacter(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

// name=value: a name of letters, digits and "_" that does not start with a digit, then "=".
bool isOptionEqualsWord(const std::string& word) {
    // "level=3" qualifies, while "3d=x" (leading digit), "a.b=1" (the scan stops at '.') and
    // "level" (no '=') do not.
    if (word.empty() || !(isAsciiLetter(word[0]) || word[0] == '_'))
        return false;
    const auto end = std::find_if_not(word.begin() + 1, word.end(), isNameCharacter);
    return end != word.end() && *end == '=';
}

// A zero short name never matches, so specs declared without a short name cannot be found through
// '\0'.
bool matchesName(const CmdParser::ArgumentSpec& spec, char shortName) {
    return shortName != 0 && spec.shortName == shortName;
}

bool matchesName(const CmdParser::ArgumentSpec& spec, const std::string& longName) {
    return !longName.empty() && spec.longName == longName;
}

// At least two characters, so a lone '"' is not treated as an opening and closing quote.
bool isQuotedValue(const std::string& value) {
    return value.size() >= 2 && value.front() == '"' && value.back() == '"';
}

} // namespace

// Orders by type, then puts specs with a short name first (by unsigned character value), then
// non-empty long names first, then by long name. Two specs are therefore duplicates only when
// type, short name and long name all match.
int CmdParser::ArgumentSpec::compare(const ArgumentSpec& other) const {
    if (type != other.type)
        return type < other.type ? -1 : 1;
    if ((shortName != 0) != (other.shortName != 0))
        return shortName != 0 ? -1 : 1;
    if (shortName != other.shortName)
        return static_cast<unsigned char>(shortName) < static_cast<unsigned char>(other.shortName) ? -1 : 1;
    if (longName.empty() != other.longName.empty())
        return longName.empty() ? 1 : -1;
    return sign(longName.compare(other.longName));
}

// An empty build version or revision suppresses the matching standard option in init().
CmdParser::CmdParser() : versionText(REL_VERSION), revisionText(REL_REVISION) {}

CmdParser::CmdParser(const std::string& programName, bool standardOptions) : CmdParser() {
    init(programName, standardOptions, false, false);
}

void CmdParser::init(const std::string& name, bool standardOptions, bool acceptExtra,
                     bool configurationOptions) {
    // Only the first call counts; later calls change neither the name, the standard options nor
    // acceptExtraArguments.
    if (initialised)
        return;
    programName = name;
    if (standardOptions) {
        specifyOptionOnlyArg("Display this help text", '?', "help");
        if (!versionText.empty())
            specifyOptionOnlyArg("Display version information", 0, "version");
        if (!revisionText.empty())
            specifyOptionOnlyArg("Display SVN revision information", 0, "revision");
        specifyOptionWithValueArg("Set debug level", 0, "debug");
        if (configurationOptions) {
            specifyOptionWithValueArg("Specify configuration file explicitly", 'c', "");
            specifyOptionWithValueArg("Specify alternate file registry", 0, "filereg");
        }
    }
    acceptExtraArguments = acceptExtra;
    initialised = true;
}

bool CmdParser::specify(const std::string& help, ArgumentType type, char shortName,
                        const std::string& longName, const std::set<std::string>& allowedValues) {
    // The sequence number is the option count at this moment, which records declaration order for
    // the usage text.
    ArgumentSpec spec{
        static_cast<unsigned>(optionSpecs.size()), type, shortName, longName, allowedValues, help};
    // Positional values carry only help text; any name or allowed list makes the call fail.
    if (type == TypeValue) {
        if (shortName != 0 || !longName.empty() || !allowedValues.empty())
            return false;
        valueSpecs.push_back(std::move(spec));
        return true;
    }
    // Rejects any type number outside the enum range from TypeOptionOnly to TypeRemainder.
    if (type < TypeOptionOnly || type > TypeRemainder)
        return false;
    if (type == TypeFixedValues && allowedValues.empty())
        return false;
    if (shortName == 0 && longName.empty())
        return false;
    if (!optionSpecs.insert(std::move(spec)).second)
        return false;
    // Only long names widen the option column, e.g. "filereg" (7 characters) raises it to at least
    // 11.
    optionWidth = std::max(optionWidth, static_cast<unsigned>(longName.size() + 4));
    return true;
}

bool CmdParser::specifyValueArg(const std::string& help) {
    return specify(help, TypeValue, 0, "", {});
}

bool CmdParser::specifyOptionOnlyArg(const std::string& help, char shortName, const std::string& longName) {
    return specify(help, TypeOptionOnly, shortName, longName, {});
}

bool CmdParser::specifyOptionWithValueArg(const std::string& help, char shortName,
                                          const std::string& longName,
                                          const std::set<std::string>& allowedValues) {
    return specify(help, TypeWithValue, shortName, longName, allowedValues);
}

bool CmdParser::specifyRequiredOptionWithFixedValuesArg(const std::string& help, char shortName,
                                                        const std::string& longName,
                                                        const std::set<std::string>& allowedValues) {
    return specify(help, TypeFixedValues, shortName, longName, allowedValues);
}

bool CmdParser::specifyOptionEqualsValue(const std::string& help, const std::string& longName) {
    return specify(help, TypeEqualsValue, 0, longName, {});
}

bool CmdParser::specifyRemainder(const std::string& help, const std::string& longName) {
    return specify(help, TypeRemainder, 0, longName, {});
}

// Breaks at the last blank, "-" or "\" within the width; every continuation gets the line's indent.
// A break inside the indent counts as none: the continuation would be the same line again.
void CmdParser::addDocLine(std::string line) {
    // The indent is the leading run of blanks; a line made only of blanks is all indent, because
    // find returns npos.
    const std::string indent = line.substr(0, std::min(line.find_first_not_of(" \t\n"), line.size()));
    const std::size_t lowestBreak = std::max(LowestDocBreak, indent.size());
    while (line.size() > LineWidth) {
        std::size_t position = LineWidth;
        // Walks back from LineWidth, which is a valid index because the line is longer than that.
        // A line with no break point at or after lowestBreak is pushed whole, even though it is
        // too long.
        while (position >= lowestBreak && !isDocBlank(line[position]) && line[position] != '-' &&
               line[position] != '\\')
            --position;
        if (position < lowestBreak)
            break;
        // A blank is dropped at the break and the continuation's leading blanks are trimmed,
        // whereas "-" or "\" stays at the end of the first part.
        if (isDocBlank(line[position])) {
            docLines.push_back(line.substr(0, position));
            std::string rest = line.substr(position + 1);
            line = indent + StringTools::trimLeft(rest);
        } else {
            docLines.push_back(line.substr(0, position + 1));
            line = indent + line.substr(position + 1);
        }
    }
    docLines.push_back(std::move(line));
}

// Every argv entry, argv[0] included, is unescaped before parsing.
bool CmdParser::parse(int argc, const char* const* argv, std::string& result, const std::string& skip) {
    std::vector<std::string> arguments;
    for (int index = 0; index < argc; ++index)
        arguments.push_back(
            StringTools::unescape(argv[index], ArgumentEscapeCodes, ArgumentEscapeReplacements));
    return parse(arguments, result, skip);
}

bool CmdParser::parse(const std::string& commandLine, std::string& result, const std::string& skip) {
    return parse(StringSplitter::splitArgString(commandLine), result, skip);
}

bool CmdParser::parse(const std::vector<std::string>& newWords, std::string& result,
                      const std::string& skip) {
    // Words are copied into the member because args refers to them and the queries read the
    // results after parse() returns.
    words = newWords;
    parsedOptions.clear();
    parsedValues.clear();
    // Restarting the cursor lets getNextValueArg() hand out the new values from the first one.
    nextValue = 0;
    // Entries of the skip list are dropped only where the loop meets them; a word consumed as an
    // option's value or as part of a remainder is kept even if it is listed.
    const auto ignored = StringSplitter::toList(
        skip, ',', StringSplitter::SplitTrim | StringSplitter::SplitSkipEmpty | StringSplitter::SplitQuoted);
    ParserArgs args{words, 0, true, "", 0, result};
    // With a program name the first word is the executable and is not parsed; without one,
    // words[0] is parsed like any other word.
    if (!programName.empty()) {
        if (words.empty()) {
            result = "Missing executable argument";
            return false;
        }
        executable = words.front();
        args.position = 1;
    }
    for (; args.position < words.size(); ++args.position) {
        const std::string& word = words[args.position];
        if (std::find(ignored.begin(), ignored.end(), word) != ignored.end())
            continue;
        if (!handleWord(args))
            return false;
    }
    // Runs only when every word was accepted, so a failed parse leaves the debug level untouched.
    applyRequestedOutput(result);
    return true;
}

// The first of help, version and revision that was given fills the result; the debug level counts
// only when none of them was given.
void CmdParser::applyRequestedOutput(std::string& result) const {
    if (haveOption('?')) {
        result = getUsageText();
    } else if (haveOption("version")) {
        result = versionText;
    } else if (haveOption("revision")) {
        result = revisionText;
    } else if (const ArgumentDef* debug = findParsed(std::string("debug"))) {
        const int level = Logger::mapDebugLevel(debug->value);
        // A mapped level above LevelFlood leaves MainLevel as it was.
        if (level <= Logger::LevelFlood)
            Logger::MainLevel = level;
    }
}

bool CmdParser::handleWord(ParserArgs& args) {
    const std::string& word = args.words[args.position];
    // Empty words and a lone "-" are skipped without using up a positional slot.
    if (word.empty() || word == "-")
        return true;
    if (args.optionsAllowed) {
        // After "--", words starting with "-" and name=value words all become plain arguments.
        if (word == "--") {
            args.optionsAllowed = false;
            return true;
        }
        if (word.front() == '-')
            return handleOptionWord(args);
        if (isOptionEqualsWord(word))
            return handleOptionEqualsWord(args);
    }
    return handlePlainArgument(args, word);
}

// "--name" names one long option; "-abc" is the short option a followed by the cluster "bc".
bool CmdParser::handleOptionWord(ParserArgs& args) {
    const std::string& word = args.words[args.position];
    // Indexing word[1] is in range: the word starts with '-', is not "-" itself, and so has at
    // least two characters.
    if (word[1] == '-') {
        const std::string name = word.substr(2);
        const ArgumentSpec* spec = findSpec(name);
        return spec != nullptr ? handleOption(args, *spec, name) : handleUnknownOption(args, name);
    }
    // The cluster is set before the first letter is handled, so even that letter sees pending
    // characters: "-cv" fails when c takes a value, while "-c file" works.
    args.cluster = word.substr(2);
    if (!handleShortOption(args, word[1]))
        return false;
    // A cluster character stays pending while it is handled, so that a value-taking option anywhere
    // in a cluster is refused.
    while (!args.cluster.empty()) {
        if (!handleShortOption(args, args.cluster.front()))
            return false;
        // handleUnknownOption() may already have emptied the cluster, so erasing must check first.
        if (!args.cluster.empty())
            args.cluster.erase(0, 1);
    }
    return true;
}

bool CmdParser::handleShortOption(ParserArgs& args, char shortName) {
    const std::string name(1, shortName);
    const ArgumentSpec* spec = findSpec(shortName);
    return spec != nullptr ? handleOption(args, *spec, name) : handleUnknownOption(args, name);
}

bool CmdParser::handleUnknownOption(ParserArgs& args, const std::string& name) {
    if (!acceptExtraArguments) {
        args.error = "Unknown option '" + name + "'";
        return false;
    }
    // The word as written becomes a plain argument, the rest of its cluster with it.
    args.cluster.clear();
    return handlePlainArgument(args, args.words[args.position]);
}

bool CmdParser::handleOption(ParserArgs& args, const ArgumentSpec& spec, const std::string& name) {
    // Options without a value are recorded with an empty value.
    ArgumentDef parsed{spec, ""};
    if (spec.takesValue() && !takeOptionValue(args, spec, name, parsed.value))
        return false;
    // The first occurrence of an option stays.
    parsedOptions.insert(std::move(parsed));
    return true;
}

bool CmdParser::takeOptionValue(ParserArgs& args, const ArgumentSpec& spec, const std::string& name,
                                std::string& value) {
    if (!args.cluster.empty()) {
        args.error = "Option '" + name + "' requires argument but is located inside an options token";
        return false;
    }
    if (args.position + 1 >= args.words.size()) {
        args.error = "Missing argument to '" + name + "' option";
        return false;
    }
    // The next word is taken even when it looks like an option, so in "--debug --version" the text
    // "--version" is the debug value.
    value = args.words[++args.position];
    // A remainder joins every following word with single spaces, unaffected by "--" or the skip
    // list, and ends the parse.
    if (spec.type == TypeRemainder) {
        while (args.position + 1 < args.words.size())
            value += " " + args.words[++args.position];
        return true;
    }
    // The allowed-value check runs before unquoting, so a quoted word must appear in the list with
    // its quotes.
    if (spec.type == TypeFixedValues && spec.allowedValues.count(value) == 0) {
        args.error = "Invalid argument to '" + name + "' option";
        return false;
    }
    if (isQuotedValue(value))
        StringTools::unQuote(value);
    return true;
}

// name=value: recorded as given (no unquoting) when name is an option-equals option.
bool CmdParser::handleOptionEqualsWord(ParserArgs& args) {
    std::string value = args.words[args.position];
    // The name is the text before the first '=', and what is left in value is stored unchanged.
    const std::string name = StringTools::split(value, '=');
    const auto equalsOption =
        std::find_if(optionSpecs.begin(), optionSpecs.end(), [&name](const ArgumentSpec& spec) {
            return spec.type == TypeEqualsValue && matchesName(spec, name);
        });
    if (equalsOption != optionSpecs.end()) {
        parsedOptions.insert(ArgumentDef{*equalsOption, value});
        return true;
    }
    // A known name of another type gets a specific message, so users learn the option exists but
    // takes a different form.
    args.error = findSpec(name) != nullptr ? "Option '" + name + "' must be option=value"
                                           : "Unknown option '" + name + "'";
    return false;
}

bool CmdParser::handlePlainArgument(ParserArgs& args, const std::string& word) {
    // Once every declared value is filled, extra arguments get a default spec appended. That spec
    // stays in valueSpecs for later parses and for the usage text.
    if (args.valueSpecPosition == valueSpecs.size()) {
        if (!acceptExtraArguments) {
            args.error = "Too many arguments";
            return false;
        }
        valueSpecs.emplace_back();
    }
    parsedValues.push_back(ArgumentDef{valueSpecs[args.valueSpecPosition++], word});
    return true;
}

bool CmdParser::takesValueWord(const std::string& optionWord) const {
    const ArgumentSpec* spec = nullptr;
    // Only "--name" or an exact "-x" are looked up; a cluster such as "-xy" reports false.
    if (optionWord.rfind("--", 0) == 0) {
        spec = findSpec(optionWord.substr(2));
    } else if (optionWord.size() == 2 && optionWord[0] == '-') {
        spec = findSpec(optionWord[1]);
    }
    return spec != nullptr && spec->takesValue();
}

const CmdParser::ArgumentSpec* CmdParser::findOption(const std::string& longName) const {
    return findSpec(longName);
}

// A linear search in set order. When one name is declared under several types, the spec ordered
// first by compare() wins.
template <class Name> const CmdParser::ArgumentSpec* CmdParser::findSpec(const Name& name) const {
    const auto found = std::find_if(optionSpecs.begin(), optionSpecs.end(),
                                    [&name](const ArgumentSpec& spec) { return matchesName(spec, name); });
    return found == optionSpecs.end() ? nullptr : &*found;
}

template <class Name> const CmdParser::ArgumentDef* CmdParser::findParsed(const Name& name) const {
    const auto found = std::find_if(parsedOptions.begin(), parsedOptions.end(),
                                    [&name](const ArgumentDef& parsed) { return matchesName(parsed, name); });
    return found == parsedOptions.end() ? nullptr : &*found;
}

// A flag also copies its empty value but returns false, so false means either absent or given
// without a value.
template <class Name> bool CmdParser::getValue(const Name& name, std::string& value) const {
    const ArgumentDef* parsed = findParsed(name);
    if (parsed == nullptr)
        return false;
    value = parsed->value;
    return parsed->takesValue();
}

template <class Name>
bool CmdParser::getMappedValue(const Name& name, int& value,
                               const std::map<std::string, int>& mapping) const {
    const ArgumentDef* parsed = findParsed(name);
    // On any failure value is left as it was, e.g. a value missing from the mapping.
    if (parsed == nullptr || !parsed->takesValue())
        return false;
    const auto mapped = mapping.find(parsed->value);
    if (mapped == mapping.end())
        return false;
    value = mapped->second;
    return true;
}

bool CmdParser::haveOption(char shortName) const {
    return findParsed(shortName) != nullptr;
}

bool CmdParser::haveOption(const std::string& longName) const {
    return findParsed(longName) != nullptr;
}

bool CmdParser::getOptionValue(char shortName, std::string& value) const {
    return getValue(shortName, value);
}

bool CmdParser::getOptionValue(const std::string& longName, std::string& value) const {
    return getValue(longName, value);
}

bool CmdParser::getOptionValue(char shortName, int& value, const std::map<std::string, int>& mapping) const {
    return getMappedValue(shortName, value, mapping);
}

bool CmdParser::getOptionValue(const std::string& longName, int& value,
                               const std::map<std::string, int>& mapping) const {
    return getMappedValue(longName, value, mapping);
}

// Each call consumes one positional value in command-line order; parse() restarts the sequence.
bool CmdParser::getNextValueArg(std::string& value) {
    if (nextValue >= parsedValues.size())
        return false;
    value = parsedValues[nextValue++].value;
    return true;
}

std::string CmdParser::getUsageText() const {
    std::string text = "Usage:";
    if (!programName.empty())
        text += " " + programName;
    if (!optionSpecs.empty())
        text += " [options]";
    for (const ArgumentSpec& spec : valueSpecs)
        text += " <" + spec.help + ">";
    if (!optionSpecs.empty()) {
        std::vector<const ArgumentSpec*> declared;
        for (const ArgumentSpec& spec : optionSpecs)
            declared.push_back(&spec);
        // The set is ordered by type and name, so sorting by sequence restores declaration order
        // for the listing.
        std::sort(declared.begin(), declared.end(),
                  [](const ArgumentSpec* a, const ArgumentSpec* b) { return a->sequence < b->sequence; });
        text += "\nOptions:\n";
        for (const ArgumentSpec* spec : declared)
            text += (spec == declared.front() ? "" : "\n") + usageEntry(*spec);
    }
    if (!docLines.empty()) {
        text += "\n";
        for (const std::string& line : docLines)
            text += "\n" + line;
    }
    // The text is never empty because it starts with "Usage:", so back() is in range.
    if (text.back() != '\n')
        text += "\n";
    return text;
}

// An option with both names takes two lines: the short form, then the long one with the help text.
std::string CmdParser::usageEntry(const ArgumentSpec& spec) const {
    std::string entry;
    std::string line = "  ";
    // For '?' with "help" this yields "  -?" on one line and "    --help", padded and followed by
    // ": " and the help, on the next. A value-taking option shows " <arg>" on both lines.
    if (spec.shortName != 0) {
        line += std::string("-") + spec.shortName;
        if (!spec.longName.empty()) {
            if (spec.takesValue())
                line += " <arg>";
            entry = line + "\n";
            line = "    --" + spec.longName;
        }
    } else if (spec.type == TypeEqualsValue) {
        line += spec.longName + "=<value>";
    } else {
        line += "--" + spec.longName;
    }
    if (spec.takesValue() && spec.type != TypeEqualsValue)
        line += " <arg>";
    // Pads every entry to the same column so the ": " separators line up.
    StringTools::padRight(line, optionWidth + EntryPadding);
    entry += line + ": " + spec.help;
    if (!spec.allowedValues.empty())
        entry += allowedValuesLines(spec.allowedValues);
    return entry;
}

// "(One of: a, b)" on lines of their own below the help text, indented past the option column.
std::string CmdParser::allowedValuesLines(const std::set<std::string>& values) const {
    const std::string list = "(One of: " + StringSplitter::join(values, ", ") + ")";
    const unsigned fullWidth = LineWidth + EntryPadding;
    // Width 0 finds no break: an option column as wide as the line leaves the list whole.
    const StringTools::LineSizeSearcher searcher(optionWidth < fullWidth ? fullWidth - optionWidth : 0,
                                                 StringTools::whitespace() + AllowedValueBreaks);
    // The indent places the list two columns past the ": " of the entries above it.
    const std::string indent(optionWidth + EntryPadding + 2, ' ');
    std::string lines;
    std::size_t start = 0, lineEnd = 0, separatorLength = 0;
    while (start < list.size()) {
        // Without a break within the width, the rest of the list forms the last line. Otherwise
        // start then skips the separator length the searcher reports.
        if (!searcher(lineEnd, separatorLength, list, start, std::string::npos))
            lineEnd = list.size();
        lines += "\n" + indent + list.substr(start, lineEnd - start);
        start = lineEnd + separatorLength;
    }
    return lines;
}

} // namespace ArdenoCorelib
