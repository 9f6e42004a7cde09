#include "Quorvel.h"

#include "Scanner.h"

#include <set>
#include <string>
#include <vector>

using ArdenoCorelib::AppFrame;

namespace Ardeno {

namespace {

constexpr std::size_t RuleWidth = 60;

} // namespace

Quorvel::Quorvel(int argc, char** argv) : AppFrame("Quorvel", "Quorvel", "1", "", true, "Ardeno, Inc.") {
    CommandLineC = argc;
    CommandLineV = argv;
    setup();
    if (!construct()) {
        startState = StartFailed;
    }
    parseCmd();
}

Quorvel::~Quorvel() {
    appLogger.info("Ending run");
}

bool Quorvel::construct() {
    nameAppLogger("main");
    appLogger.info("Constructing application");
    cmdParser.specifyOptionWithValueArg("Path to scheduler configuration dir (optional)", 'c', "config", {});
    cmdParser.addDocLine("Scan scheduler configuration for license poller jobs and report Centralized License "
                         "handles (for use in Brantide handle configuration).");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("Note that if no configuration dir is given, the one from the current installation will "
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
    scanner.run();
    printReport(scanner);
    return ExitSuccess;
}

// The whole report is composed before its first line is printed, so that running out of memory
// on the way leaves no report rather than one that looks complete without being so.
void Quorvel::printReport(const Scanner& scanner) const {
    const std::string rule = std::string(RuleWidth, '-') + "\n";
    std::vector<std::string> outputs = {
        "For use in Brantide handle configuration, copy the handle part and paste as\n",
        "value for \"centralized-license\" element under the \"licenses\" section\n", "\n",
        "Product\n    Handle\n", rule};
    std::set<std::string> seenHandles;
    for (const Scanner::HandleDef& handleDef : scanner.handleDefs) {
        outputs.push_back(handleDef.product + "\n");
        outputs.push_back("    " + handleDef.handle + "\n");
        if (!seenHandles.insert(handleDef.handle).second) {
            outputs.push_back("    WARNING: Duplicate handle. Consider modifying configuration!\n");
        }
    }
    outputs.push_back(rule);
    for (const std::string& text : outputs) {
        output(text, false);
    }
}

} // namespace Ardeno
