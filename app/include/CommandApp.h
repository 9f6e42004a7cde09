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
    static constexpr int ExitMissing = 2;
    static constexpr int ExitUsage = ExitFailure;

    // What the help says of one sub-command: a line of the whole help's table, and the help that
    // "COMMAND --help" shows in place of the whole one.
    struct CommandHelp {
        std::string term;                 // the table's first column: "explain [DIR]"
        std::string summary;              // its second column, wrapped under itself
        std::string synopsis;             // "explain [DIR] [--json] [--fail-on LIST]"
        std::vector<std::string> options; // the long names of the options that apply to it
        std::vector<std::string> text;    // paragraphs below the options: what it does, its exit values
    };

    CommandApp(const std::string& appName, const std::string& synopsis);

    bool destruct() override;
    int run() override;

    // The rendered message on one line, each cause after it, without the names of exception
    // classes; a line feed becomes a blank.
    static std::string oneLine(const ArdenoCorelib::Exception& e);
    static std::string oneLine(std::string text);
    // The same message with the line feeds that names bring kept, for a line that escapes them.
    static std::string messageText(const ArdenoCorelib::Exception& e);
    // The text with a backslash as "\\", NUL as "\0", line feed as "\n" and every other control
    // byte (below 0x20, and 0x7F) and each byte of a C1 control in UTF-8 (0xC2 followed by 0x80 to
    // 0x9F) as "\x" and two lower-case hex digits; every other byte stands for itself. So a name
    // printed in a line stays on it, no terminal acts on it, and the line decodes back to its bytes.
    static std::string escaped(const std::string& text);
    // The text with control bytes escaped as escaped writes them and backslashes as they are: for an
    // error line a person reads, in which a registry key's backslashes separate its parts.
    static std::string printable(const std::string& text);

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
    // Adds the sub-commands' table to the help text, each summary wrapped under its own column, and
    // keeps each command's help for "COMMAND --help".
    void addCommandTable(std::vector<CommandHelp> commands);
    // The value of an option as it was typed: the parser takes the quotes off a quoted value.
    [[nodiscard]] std::string optionAsTyped(const std::string& longName) const;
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
    // Fails with an error line for a sub-command without a help entry and for an option that another
    // sub-command's entry names but this one's does not.
    bool checkCommandOptions(const std::string& command) const;
    // escaped, with or without doubling the backslashes.
    static std::string escapeControls(const std::string& text, bool doubleBackslashes);
    // Shows the help of the named sub-command when the options ask for help; false when they do
    // not, do not parse, or name no sub-command with a help of its own.
    bool showCommandHelp(const std::vector<char*>& optionArguments);
    [[nodiscard]] std::string commandHelpText(const CommandHelp& command) const;

    // The command's own name, which its usage lines start with.
    std::string programName;
    // The sub-command and its words, as typed.
    std::vector<std::string> plainWords;
    // The option words with their values, as typed.
    std::vector<std::string> optionWords;
    std::vector<CommandHelp> commandHelps;
};

} // namespace Ardeno
