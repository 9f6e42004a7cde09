#include "CommandApp.h"

#include <algorithm>
#include <cctype>

namespace Ardeno {

using ArdenoCorelib::CmdParser;

CommandApp::CommandApp(const std::string& appName, const std::string& synopsis)
    : AppFrame(appName, appName, "1", "", true, "Ardeno, Inc.") {
    // Sub-commands take any number of words, so the parser accepts plain words beyond its specs.
    cmdParser = CmdParser();
    cmdParser.init(appName, true, true, false);
    cmdParser.specifyValueArg(synopsis);
}

bool CommandApp::destruct() {
    return true;
}

int CommandApp::run() {
    std::vector<std::string> words;
    std::string word;
    while (cmdParser.getNextValueArg(word)) {
        // An accepting parser passes unknown options on as words; a sub-command never takes one,
        // though a value may be a negative number.
        if (word.size() > 1 && word[0] == '-' && !std::isdigit(static_cast<unsigned char>(word[1])) &&
            word[1] != '.') {
            return fail("Unknown option '" + word.substr(std::min(word.find_first_not_of('-'), word.size())) + "'", ExitUsage);
        }
        words.push_back(word);
    }
    if (words.empty()) {
        return fail("Missing command; see --help", ExitUsage);
    }
    const std::string command = words.front();
    words.erase(words.begin());
    return runCommand(command, words);
}

int CommandApp::fail(const std::string& text, int exitValue) {
    output("ERROR: " + text + "\n", false);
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

void CommandApp::printLine(const std::string& text) {
    output(text + "\n", false);
}

} // namespace Ardeno
