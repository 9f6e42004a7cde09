#pragma once
// CommandApp: an application of the frame whose first word names a sub-command.

#include "AppFrame.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace Ardeno {

// Takes the sub-command and its words exactly as typed: no backslash conversion, and a word
// counts as an option only when it starts with "-" (not "-" alone, not a negative number) and
// no "--" came before it. The options alone go through the frame's parser, wherever they stand;
// an option error ends the start, so nothing is read or written. An option with a value given twice
// is such an error: one of the two would be dropped. Standard output carries the command's output
// alone: problems are reported as one "ERROR: " line on standard error, as the frame reports its
// own (an exception from a sub-command included) and the signal notice.
class CommandApp : public ArdenoCorelib::AppFrame {
public:
    // Exit values of the sub-commands, beside the frame's own.
    static constexpr int ExitNotFound = 1;
    static constexpr int ExitUsage = ExitFailure;

    // The options of each sub-command, by their long names, beyond the frame's own (help, version,
    // revision, debug), which every sub-command takes. An option of the table given with a
    // sub-command whose entry lacks it is refused, and a word without an entry is no sub-command:
    // adding an option to a sub-command is adding its name to that entry. An empty table leaves the
    // sub-commands and their options to runCommand.
    using OptionTable = std::map<std::string, std::set<std::string>>;

    CommandApp(const std::string& appName, const std::string& synopsis, OptionTable commandOptions = {});

    bool destruct() override;
    int run() override;

    // The rendered message on one line, each cause after it, without the names of exception
    // classes; a line feed becomes a blank.
    static std::string oneLine(const ArdenoCorelib::Exception& e);
    static std::string oneLine(std::string text);
    // The text with NUL as "\0", line feed as "\n" and every other control byte (below 0x20, and
    // 0x7F) as "\x" and two lower-case hex digits, so that a name printed in a line stays on it.
    static std::string escaped(const std::string& text);

protected:
    // The start-up of a command, called by the derived constructor once its construct can run:
    // setup, construct, then the options parsed; a failure of either marks the start failed.
    void start(int argc, char** argv);

    // Runs the named sub-command with the words after it; returns the exit value.
    virtual int runCommand(const std::string& command, const std::vector<std::string>& words) = 0;

    // Prints "ERROR: " and the text and returns the exit value, for one-line returns.
    static int fail(const std::string& text, int exitValue);
    // Fails with a usage line when the number of words is outside [least, most].
    static bool checkWordCount(const std::vector<std::string>& words, std::size_t least, std::size_t most,
                               const std::string& usage);
    // Prints the text and a line feed, every byte of it: a value is written as it is held.
    static void printLine(const std::string& text);
    // The exit value of an intercepted SIGINT (6) or SIGTERM (5); 0 while neither came. A command
    // that only reads stops at its next file or line once it is not 0.
    static int interruption();

private:
    // Splits the command line into the option words with their values, which it returns with the
    // program name in front, and the plain words, which it keeps.
    std::vector<char*> separateOptions(int argc, char** argv);
    // Parses the option words alone: the frame's parser reads the command line it is given.
    bool parseOptions(std::vector<char*> optionArguments);
    // Fails with an error line when an option that takes a value is given more than once.
    bool checkRepeatedOptions(const ArdenoCorelib::CmdParser& declared,
                              const std::vector<char*>& optionArguments) const;
    // Fails with an error line for a sub-command outside the table and for an option that does not
    // apply to the sub-command.
    bool checkCommandOptions(const std::string& command) const;

    const OptionTable commandOptions;

    // The sub-command and its words, as typed.
    std::vector<std::string> plainWords;
};

} // namespace Ardeno
