#include "Quorvel.h"

#include "Scanner.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using ArdenoCorelib::AppFrame;

namespace Ardeno {

namespace {

// Constant texts, so that printing the report needs no memory of its own but its line.
constexpr const char* LeadLines[] = {
    "For use in Brantide handle configuration, copy the handle part and paste as\n",
    "value for \"centralized-license\" element under the \"licenses\" section\n", "\n",
    "Product\n    Handle\n"};
constexpr char RuleLine[] = "------------------------------------------------------------\n";
constexpr char DuplicateWarning[] = "    WARNING: Duplicate handle. Consider modifying configuration!\n";
constexpr std::string_view HandleIndent = "    ";

// The line of one field in the buffer: a NUL would end the printed text before its line feed.
void printField(std::string& line, std::string_view indent, const std::string& field) {
    line.assign(indent.data(), indent.size());
    line.append(field, 0, field.find('\0'));
    line += '\n';
    AppFrame::output(line, false);
}

} // namespace

Quorvel::Quorvel(int argc, char** argv) : AppFrame("Quorvel", "Quorvel", "1", "", true, "Ardeno, Inc.") {
    CommandLineC = argc;
    CommandLineV = argv;
    setup();
    // An option error must not pass for a run: whatever the line meant is unknown, so nothing is
    // read, neither the registry nor a directory.
    if (!construct() || !parseCmd()) {
        startState = StartFailed;
    }
}

Quorvel::~Quorvel() {
    appLogger.info("Ending run");
}

bool Quorvel::construct() {
    nameAppLogger("main");
    appLogger.info("Constructing application");
    cmdParser.specifyOptionWithValueArg("Path to scheduler configuration dir (optional)", 'c', "config", {});
    cmdParser.addDocLine(
        "Scan scheduler configuration for license poller jobs and report Centralized License "
        "handles (for use in Brantide handle configuration).");
    cmdParser.addDocLine("");
    cmdParser.addDocLine(
        "Note that if no configuration dir is given, the one from the current installation will "
        "be used. (This is the normal behaviour. You would only use the -c option under special "
        "circumstances.)");
    return true;
}

bool Quorvel::destruct() {
    appLogger.info("Ending run");
    return true;
}

int Quorvel::run() {
    appLogger.info("Running application");
    std::string configDir;
    cmdParser.getOptionValue("config", configDir);
    Scanner scanner;
    std::string errorText;
    if (!scanner.getConfDir(configDir, errorText)) {
        output("ERROR: " + errorText + "\n", false);
        return ExitFailure;
    }
    // For each record in order, whether an earlier record has the same handle, as the scan tells it.
    std::vector<bool> repeated;
    scanner.observe([&repeated](const Scanner::Step& step) {
        if (step.verdict == Scanner::JobVerdict::Reported) {
            repeated.push_back(step.duplicate);
        }
    });
    scanner.run();
    printReport(scanner, repeated);
    return ExitSuccess;
}

// Whatever printing needs is made before the first line, so that running out of memory on the way
// leaves no report rather than one that looks complete without being so; the records themselves
// are not copied: one line buffer, as long as the longest line, serves every line.
void Quorvel::printReport(const Scanner& scanner, const std::vector<bool>& repeated) const {
    std::size_t longest = 0;
    for (const Scanner::HandleDef& handleDef : scanner.handleDefs) {
        longest =
            std::max({longest, handleDef.product.size(), HandleIndent.size() + handleDef.handle.size()});
    }
    std::string line;
    line.reserve(longest + 1);
    for (const char* text : LeadLines) {
        output(text, false);
    }
    output(RuleLine, false);
    auto isRepeated = repeated.begin();
    for (const Scanner::HandleDef& handleDef : scanner.handleDefs) {
        printField(line, "", handleDef.product);
        printField(line, HandleIndent, handleDef.handle);
        if (*isRepeated++) {
            output(DuplicateWarning, false);
        }
    }
    output(RuleLine, false);
}

} // namespace Ardeno
