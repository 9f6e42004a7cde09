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
    return word.size() > 1 && word[0] == '-' &&
           (word[1] == '-' || (std::isdigit(static_cast<unsigned char>(word[1])) == 0 && word[1] != '.'));
}

} // namespace

CommandApp::CommandApp(const std::string& appName, const std::string& synopsis, OptionTable commandOptions)
    : AppFrame(appName, appName, "1", "", true, "Ardeno, Inc."), commandOptions(std::move(commandOptions)) {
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
    if (!construct() || !parseOptions(separateOptions(argc, argv))) {
        startState = StartFailed;
    }
}

std::vector<char*> CommandApp::separateOptions(int argc, char** argv) {
    std::vector<char*> optionArguments = {argv[0]};
    bool optionsEnded = false;
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        if (optionsEnded || !isOptionWord(word)) {
            plainWords.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else {
            optionArguments.push_back(argv[index]);
            if (cmdParser.takesValueWord(word) && index + 1 < argc) {
                optionArguments.push_back(argv[++index]);
            }
        }
    }
    return optionArguments;
}

bool CommandApp::parseOptions(std::vector<char*> optionArguments) {
    const CmdParser declared = cmdParser;
    const int processCount = CommandLineC;
    char** const processVector = CommandLineV;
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
// the option asks: "check --json" printing text into a JSON reader.
bool CommandApp::checkCommandOptions(const std::string& command) const {
    if (commandOptions.empty()) {
        return true;
    }
    const auto entry = commandOptions.find(command);
    if (entry == commandOptions.end()) {
        fail("Unknown command '" + escaped(command) + "'; see --help", ExitUsage);
        return false;
    }
    for (const auto& [anyCommand, options] : commandOptions) {
        for (const std::string& option : options) {
            if (entry->second.count(option) == 0 && cmdParser.haveOption(option)) {
                fail("Option '--" + option + "' does not apply to '" + command + "'; see --help", ExitUsage);
                return false;
            }
        }
    }
    return true;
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
    const std::vector<std::string> words(plainWords.begin() + 1, plainWords.end());
    try {
        return runCommand(plainWords.front(), words);
    } catch (const ArdenoCorelib::Exception& e) {
        if (e.reportsOutOfMemory()) {
            // As std::bad_alloc, which the frame's runApp passes on to the process entry's
            // "ERROR: OUT OF MEMORY" instead of reporting it as an ordinary exception.
            throw std::bad_alloc();
        }
        return fail(oneLine(e), ExitFailure);
    }
}

std::string CommandApp::oneLine(const ArdenoCorelib::Exception& e) {
    ArdenoCorelib::Exception own = e;
    own.contained.clear();
    std::string text = oneLine(own.getFullMessage(false));
    for (const ArdenoCorelib::Exception& cause : e.contained) {
        text += ": " + oneLine(cause);
    }
    return text;
}

std::string CommandApp::oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Runs of plain bytes are copied whole: explain escapes every line it prints.
std::string CommandApp::escaped(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    std::size_t plainStart = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte >= 0x20 && byte != 0x7F) {
            continue;
        }
        result.append(text, plainStart, position - plainStart);
        plainStart = position + 1;
        if (byte == '\0') {
            result += "\\0";
        } else if (byte == '\n') {
            result += "\\n";
        } else {
            constexpr char Digits[] = "0123456789abcdef";
            result += "\\x";
            result += Digits[byte >> 4];
            result += Digits[byte & 0xF];
        }
    }
    result.append(text, plainStart);
    return result;
}

int CommandApp::fail(const std::string& text, int exitValue) {
    report("ERROR: " + text + "\n");
    return exitValue;
}

bool CommandApp::checkWordCount(const std::vector<std::string>& words, std::size_t least, std::size_t most,
                                const std::string& usage) {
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
