#include "Quorvel.h"

#include "Scanner.h"

#include <set>

using ArdenoCorelib::AppFrame;

namespace Ardeno {

namespace {

const std::string Rule(60, '-');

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

void Quorvel::printReport(const Scanner& scanner) const {
    output("For use in Brantide handle configuration, copy the handle part and paste as\n", false);
    output("value for \"centralized-license\" element under the \"licenses\" section\n", false);
    output("\n", false);
    output("Product\n    Handle\n", false);
    output(Rule + "\n", false);
    std::set<std::string> seenHandles;
    for (const Scanner::HandleDef& handleDef : scanner.handleDefs) {
        output(handleDef.product + "\n", false);
        output("    " + handleDef.handle + "\n", false);
        if (!seenHandles.insert(handleDef.handle).second) {
            output("    WARNING: Duplicate handle. Consider modifying configuration!\n", false);
        }
    }
    output(Rule + "\n", false);
}

} // namespace Ardeno
