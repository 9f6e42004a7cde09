#pragma once
// CommandApp: an application of the frame whose first word names a sub-command.

#include "AppFrame.h"

#include <string>
#include <vector>

namespace Ardeno {

// Collects the plain words of the command line, refuses options it does not know, and hands the
// sub-command and its words to runCommand. Problems are reported as one "ERROR: " line on
// standard output, as the frame reports its own.
class CommandApp : public ArdenoCorelib::AppFrame {
public:
    // Exit values of the sub-commands, beside the frame's own.
    static constexpr int ExitNotFound = 1;
    static constexpr int ExitUsage = ExitFailure;

    CommandApp(const std::string& appName, const std::string& synopsis);

    bool destruct() override;
    int run() override;

protected:
    // Runs the named sub-command with the words after it; returns the exit value.
    virtual int runCommand(const std::string& command, const std::vector<std::string>& words) = 0;

    // Prints "ERROR: " and the text and returns the exit value, for one-line returns.
    static int fail(const std::string& text, int exitValue);
    // Fails with a usage line when the number of words is outside [least, most].
    static bool checkWordCount(const std::vector<std::string>& words, std::size_t least, std::size_t most,
                               const std::string& usage);
    static void printLine(const std::string& text);
};

} // namespace Ardeno
