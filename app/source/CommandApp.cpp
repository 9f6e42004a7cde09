/*
 * A base for command-line programs run as a sub-command with options. start() splits the arguments
 * into option words with their values and plain words, answers "<command> --help" with that
 * command's own help, and otherwise parses the options and rejects a valued option given twice.
 * run() then checks that the first plain word is a known command whose options fit, hands the
 * remaining words to runCommand, and turns library exceptions into one-line errors with an exit
 * value. Escaping helpers keep control bytes of user text out of the output.
 */
#include "CommandApp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>
#include <utility>

namespace Ardeno {

using ArdenoCorelib::CmdParser;

namespace {

// "-" alone, a negative number and everything after "--" are words, not options.
bool isOptionWord(const std::string& word) {
    // "-" alone, "-5" and "-.5" are words; "-x" and "--all" are options.
    return word.size() > 1 && word[0] == '-' &&
           (word[1] == '-' || (std::isdigit(static_cast<unsigned char>(word[1])) == 0 && word[1] != '.'));
}

// The second byte of a C1 control in UTF-8, after 0xC2.
bool isC1Trail(const std::string& text, std::size_t position) {
    if (position >= text.size()) {
        return false;
    }
    const auto byte = static_cast<unsigned char>(text[position]);
    // U+0080 to U+009F are encoded as 0xC2 followed by one of these bytes.
    return byte >= 0x80 && byte <= 0x9F;
}

void appendHexEscape(std::string& text, unsigned char byte) {
    constexpr char Digits[] = "0123456789abcdef";
    text += "\\x";
    text += Digits[byte >> 4];
    text += Digits[byte & 0xF];
}

// The name of a sub-command: the first word of its column in the table.
std::string commandName(const CommandApp::CommandHelp& command) {
    // A term "check FILE" gives "check"; a term without a space is its own name.
    return command.term.substr(0, command.term.find(' '));
}

} // namespace

CommandApp::CommandApp(const std::string& appName, const std::string& synopsis)
    : AppFrame(appName, appName, "1", "", true, "Ardeno, Inc."), programName(appName) {
    reportOnStandardError();
    cmdParser = CmdParser();
    cmdParser.init(appName, true, false, false);
    // Shown in the usage line only: the plain words never reach the parser.
    cmdParser.specifyValueArg(synopsis);
}

void CommandApp::start(int argc, char** argv) {
    CommandLineC = argc;
    CommandLineV = argv;
    setup();
    // Options are split and parsed only when construct() succeeds; either failure marks the start
    // as failed.
    if (!construct() || !parseOptions(separateOptions(argc, argv))) {
        startState = StartFailed;
    }
}

std::vector<char*> CommandApp::separateOptions(int argc, char** argv) {
    // The program name stays first so the parser sees an ordinary argument vector.
    std::vector<char*> optionArguments = {argv[0]};
    bool optionsEnded = false;
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        // After "--", every word is plain, even one starting with "-".
        if (optionsEnded || !isOptionWord(word)) {
            plainWords.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else {
            optionArguments.push_back(argv[index]);
            optionWords.push_back(word);
            // A valued option takes the next word whatever it looks like, so "--config -x" gives
            // the value "-x"; as the last word it takes none.
            if (cmdParser.takesValueWord(word) && index + 1 < argc) {
                optionArguments.push_back(argv[++index]);
                optionWords.emplace_back(argv[index]);
            }
        }
    }
    return optionArguments;
}

bool CommandApp::parseOptions(std::vector<char*> optionArguments) {
    // When command help is printed, nothing else is parsed and the start counts as successful.
    if (showCommandHelp(optionArguments)) {
        return true;
    }
    // A copy of the parser as it stands before parsing, for checkRepeatedOptions to parse single
    // options into.
    const CmdParser declared = cmdParser;
    const int processCount = CommandLineC;
    char** const processVector = CommandLineV;
    // parseCmd is given only the option words, and the process's own argument vector is put back
    // afterwards.
    CommandLineC = static_cast<int>(optionArguments.size());
    CommandLineV = optionArguments.data();
    const bool parsed = parseCmd();
    CommandLineC = processCount;
    CommandLineV = processVector;
    return parsed && checkRepeatedOptions(declared, optionArguments);
}

// Two words name one option when the parser, given the first alone, has the option the second names.
bool CommandApp::checkRepeatedOptions(const CmdParser& declared,
                                      const std::vector<char*>& optionArguments) const {
    // The positions of the option words that take a value; the value follows each.
    std::vector<std::size_t> valued;
    // The value word is skipped by the extra increment; options without a value are never checked
    // for repetition.
    for (std::size_t index = 1; index + 1 < optionArguments.size(); ++index) {
        if (cmdParser.takesValueWord(optionArguments[index])) {
            valued.push_back(index++);
        }
    }
    for (auto first = valued.begin(); first != valued.end(); ++first) {
        CmdParser alone = declared;
        std::string ignored;
        alone.parse(std::vector<std::string>{optionArguments[0], optionArguments[*first],
                                             optionArguments[*first + 1]},
                    ignored);
        for (auto later = first + 1; later != valued.end(); ++later) {
            const std::string word = optionArguments[*later];
            // For example "--config a -c b", where "c" is the short name of config: the parser
            // given "--config a" alone has option 'c', so the later "-c" is reported.
            const std::string name = word.substr(word.find_first_not_of('-'));
            if (word.rfind("--", 0) == 0 ? alone.haveOption(name) : alone.haveOption(name[0])) {
                fail("Option '" + name + "' is given more than once", ExitUsage);
                return false;
            }
        }
    }
    return true;
}

// An option that does not apply would be ignored, and the run would look as if it had done what
// the option asks: "check --json" printing text into a JSON reader. The sub-commands' help entries
// say which options each takes; an application without them leaves its words to runCommand.
bool CommandApp::checkCommandOptions(const std::string& command) const {
    if (commandHelps.empty()) {
        return true;
    }
    const auto entry =
        std::find_if(commandHelps.begin(), commandHelps.end(),
                     [&command](const CommandHelp& help) { return commandName(help) == command; });
    if (entry == commandHelps.end()) {
        // The name is escaped because it is the user's word and matched no command.
        fail("Unknown command '" + escaped(command) + "'; see --help", ExitUsage);
        return false;
    }
    // Only options listed for some other command and not this one are refused; an option no entry
    // lists is never refused here.
    for (const CommandHelp& other : commandHelps) {
        for (const std::string& option : other.options) {
            if (std::find(entry->options.begin(), entry->options.end(), option) == entry->options.end() &&
                cmdParser.haveOption(option)) {
                fail("Option '--" + option + "' does not apply to '" + command + "'; see --help", ExitUsage);
                return false;
            }
        }
    }
    return true;
}

bool CommandApp::showCommandHelp(const std::vector<char*>& optionArguments) {
    if (plainWords.empty()) {
        return false;
    }
    const auto command =
        std::find_if(commandHelps.begin(), commandHelps.end(),
                     [this](const CommandHelp& help) { return commandName(help) == plainWords.front(); });
    // A copy, so that the parser parseOptions uses is left unparsed.
    CmdParser trial = cmdParser;
    std::string ignored;
    // Unknown commands and unparseable options fall through to normal parsing, which reports them.
    if (command == commandHelps.end() ||
        !trial.parse(static_cast<int>(optionArguments.size()), optionArguments.data(), ignored) ||
        !trial.haveOption('?')) {
        return false;
    }
    output(commandHelpText(*command), false);
    startState = StartHelpShown;
    return true;
}

// Rendered by a parser of its own that knows only the command's options, so that they read as in
// the whole help.
std::string CommandApp::commandHelpText(const CommandHelp& command) const {
    CmdParser help;
    help.init(programName, false, false, false);
    help.specifyValueArg(command.synopsis);
    for (const std::string& name : command.options) {
        // Options the parser does not know are left out of the help.
        if (const CmdParser::ArgumentSpec* spec = cmdParser.findOption(name)) {
            help.specify(spec->help, spec->type, spec->shortName, spec->longName, spec->allowedValues);
        }
    }
    for (const std::string& paragraph : command.text) {
        // A blank line separates paragraphs; the address comparison marks only the first element,
        // even when two paragraphs have the same text.
        if (&paragraph != &command.text.front()) {
            help.addDocLine("");
        }
        help.addDocLine(paragraph);
    }
    return help.getUsageText();
}

void CommandApp::addCommandTable(std::vector<CommandHelp> commands) {
    std::size_t column = 0;
    for (const CommandHelp& command : commands) {
        // The summaries start two spaces past the longest term: terms "check" and "list FILE" give
        // column 11.
        column = std::max(column, command.term.size() + 2);
    }
    for (const CommandHelp& command : commands) {
        std::string line = command.term + std::string(column - command.term.size(), ' ');
        std::size_t start = 0;
        while (start < command.summary.size()) {
            const std::size_t end = std::min(command.summary.find(' ', start), command.summary.size());
            const std::string word = command.summary.substr(start, end - start);
            start = end + 1;
            // A line is broken only once it holds at least one word past the padding, so an
            // overlong word overflows instead of leaving an empty line; continuation lines are
            // padded to the column.
            if (line.size() > column && line.size() + 1 + word.size() > CmdParser::LineWidth) {
                cmdParser.addDocLine(line);
                line = std::string(column, ' ');
            }
            line += (line.size() > column ? " " : "") + word;
        }
        cmdParser.addDocLine(line);
    }
    commandHelps = std::move(commands);
}

// The value word of the last occurrence of the option, long or short form, as the user typed it;
// empty when the option is unknown or not given.
std::string CommandApp::optionAsTyped(const std::string& longName) const {
    const CmdParser::ArgumentSpec* spec = cmdParser.findOption(longName);
    std::string value;
    // Walks the words in pairs as checkRepeatedOptions does; a valued option at the very end has
    // no value and ends the loop.
    for (std::size_t index = 0; spec != nullptr && index + 1 < optionWords.size(); ++index) {
        if (!cmdParser.takesValueWord(optionWords[index])) {
            continue;
        }
        const std::string& word = optionWords[index++];
        if (word == "--" + longName || (spec->shortName != 0 && word == std::string{'-', spec->shortName})) {
            value = optionWords[index];
        }
    }
    return value;
}

bool CommandApp::destruct() {
    return true;
}

int CommandApp::run() {
    if (plainWords.empty()) {
        return fail("Missing command; see --help", ExitUsage);
    }
    if (!checkCommandOptions(plainWords.front())) {
        return ExitUsage;
    }
    // The command's own arguments: every plain word after its name.
    const std::vector<std::string> words(plainWords.begin() + 1, plainWords.end());
    try {
        return runCommand(plainWords.front(), words);
    } catch (const ArdenoCorelib::Exception& e) {
        if (e.reportsOutOfMemory()) {
            // As std::bad_alloc, which the frame's runApp passes on to the process entry's
            // "ERROR: OUT OF MEMORY" instead of reporting it as an ordinary exception.
            throw std::bad_alloc();
        }
        // Any other library exception becomes one error line and the failure exit value.
        return fail(oneLine(e), ExitFailure);
    }
}

std::string CommandApp::oneLine(const ArdenoCorelib::Exception& e) {
    return oneLine(messageText(e));
}

std::string CommandApp::messageText(const ArdenoCorelib::Exception& e) {
    // The copy's causes are removed so that getFullMessage yields only its own message; each cause
    // is then appended after ": ", depth first.
    ArdenoCorelib::Exception own = e;
    own.contained.clear();
    std::string text = own.getFullMessage(false);
    for (const ArdenoCorelib::Exception& cause : e.contained) {
        text += ": " + messageText(cause);
    }
    return text;
}

std::string CommandApp::oneLine(std::string text) {
    // The error report is kept to one line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string CommandApp::escaped(const std::string& text) {
    return escapeControls(text, true);
}

std::string CommandApp::printable(const std::string& text) {
    return escapeControls(text, false);
}

// Runs of plain bytes are copied whole: explain escapes every line it prints.
std::string CommandApp::escapeControls(const std::string& text, bool doubleBackslashes) {
    std::string result;
    result.reserve(text.size());
    std::size_t plainStart = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        const auto byte = static_cast<unsigned char>(text[position]);
        // A C1 control spans two bytes, and both are escaped, as in "\xc2\x85"; other bytes from
        // 0x80 up pass through, so UTF-8 text stays readable.
        const bool c1Control = byte == 0xC2 && isC1Trail(text, position + 1);
        if (byte >= 0x20 && byte != 0x7F && (byte != '\\' || !doubleBackslashes) && !c1Control) {
            continue;
        }
        // The pending run of plain bytes is copied before the escape.
        result.append(text, plainStart, position - plainStart);
        if (c1Control) {
            appendHexEscape(result, byte);
            // The increment stays in range because isC1Trail has checked that the byte exists.
            appendHexEscape(result, static_cast<unsigned char>(text[++position]));
        } else if (byte == '\\') {
            result += "\\\\";
        } else if (byte == '\0') {
            result += "\\0";
        } else if (byte == '\n') {
            result += "\\n";
        } else {
            // For example a tab becomes "\x09" and DEL becomes "\x7f".
            appendHexEscape(result, byte);
        }
        plainStart = position + 1;
    }
    result.append(text, plainStart);
    return result;
}

int CommandApp::fail(const std::string& text, int exitValue) {
    // Returning the exit value lets a caller write "return fail(...)".
    report("ERROR: " + text + "\n");
    return exitValue;
}

bool CommandApp::checkWordCount(const std::vector<std::string>& words, std::size_t least, std::size_t most,
                                const std::string& usage) {
    // Both bounds are inclusive: least 1 and most 2 accept one or two words.
    if (words.size() >= least && words.size() <= most) {
        return true;
    }
    fail("Usage: " + usage, ExitUsage);
    return false;
}

int CommandApp::interruption() {
    return exitValueAfterRun(ExitSuccess);
}

void CommandApp::printLine(const std::string& text) {
    outputBytes(text + "\n");
}

} // namespace Ardeno
