#include "Oconf.h"

#include "ConfAgent.h"
#include "ConfFile.h"
#include "ConfLayout.h"
#include "ConfSplice.h"
#include "DirTools.h"
#include "DirectoryHandle.h"
#include "FileRegistry.h"
#include "Scanner.h"
#include "TypedValue.h"

#include <set>

#include <nlohmann/json.hpp>

using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfLayout;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::ConfSplice;
using ArdenoCorelib::Exception;
using ArdenoCorelib::FileRegistry;
using ArdenoFilelib::DirTools;
using ArdenoFilelib::DirectoryHandle;

namespace Ardeno {

namespace {

// The files a path stands for: a directory's "*.oconf" files in scan order, or the path itself.
std::vector<std::string> filesOf(const std::string& path) {
    if (!DirTools::isDir(path)) {
        return {path};
    }
    std::vector<std::string> files;
    for (const std::string& name : DirTools::getFiles(path, "*.oconf")) {
        files.push_back(path + "/" + name);
    }
    return files;
}

// A load error's message without its own mention of the line and the file, and the line it names
// (counted from 1; 0 for none), which the callers show once, in front.
std::string loadErrorMessage(Exception e, unsigned long& line) {
    line = ConfFile::failedLine(e);
    const std::string location = " in line % in file \"%\"";
    const std::size_t position = e.message.find(location);
    if (line != 0 && position != std::string::npos) {
        e.message.erase(position, location.size());
    }
    return CommandApp::oneLine(e);
}

// "FILE:LINE: MESSAGE", or "FILE: MESSAGE" when the error names no line.
std::string describeLoadError(const std::string& file, const Exception& e) {
    unsigned long line = 0;
    const std::string message = loadErrorMessage(e, line);
    return file + (line != 0 ? ":" + std::to_string(line) : std::string()) + ": " + message;
}

// The rule that passed a job over, or why a file gave no jobs; a skipped file's reason is its error.
const char* reasonText(Scanner::JobVerdict verdict) {
    switch (verdict) {
    case Scanner::JobVerdict::Reported:
    case Scanner::JobVerdict::FileSkipped:
        return "";
    case Scanner::JobVerdict::NoArguments:
        return "no \"operations.arguments\" node";
    case Scanner::JobVerdict::NotAPoller:
        return "not a poller (arguments do not name \"PollCollector*.data\")";
    case Scanner::JobVerdict::NoAttributes:
        return "no word after \"--attributes\"";
    case Scanner::JobVerdict::NoSource:
        return "no \"source\" attribute after \"--attributes\"";
    case Scanner::JobVerdict::NoJobs:
        return "no \"scheduler.jobs\" node (file contributes nothing)";
    }
    return "";
}

const char* verdictName(Scanner::JobVerdict verdict) {
    switch (verdict) {
    case Scanner::JobVerdict::Reported:
        return "reported";
    case Scanner::JobVerdict::NoJobs:
        return "no-jobs";
    case Scanner::JobVerdict::FileSkipped:
        return "file-skipped";
    default:
        return "skipped";
    }
}

// The reason of a step: the rule, or for a skipped file its load error with the line in front.
std::string stepReason(const Scanner::Step& step) {
    if (step.verdict != Scanner::JobVerdict::FileSkipped) {
        return reasonText(step.verdict);
    }
    unsigned long line = 0;
    const std::string message = loadErrorMessage(*step.failure, line);
    return line != 0 ? "line " + std::to_string(line) + ": " + message : message;
}

} // namespace

Oconf::Oconf(int argc, char** argv)
    : CommandApp(
          "oconf",
          "check PATH... | explain [DIR] [--json] | get FILE PATH | set FILE PATH VALUE | format FILE") {
    start(argc, argv);
}

bool Oconf::construct() {
    nameAppLogger("oconf");
    cmdParser.specifyOptionWithValueArg("Value type for set (default string)", 't', "type", {});
    cmdParser.specifyOptionOnlyArg("One JSON object a line for explain", 0, "json");
    cmdParser.addDocLine("Checks, explains, reads and edits scheduler configuration files (*.oconf).");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("check PATH...        report the files that fail to load or lose text");
    cmdParser.addDocLine("explain [DIR]        why quorvel reports or skips each job");
    cmdParser.addDocLine("get FILE PATH        print the value or subtree at PATH");
    cmdParser.addDocLine("set FILE PATH VALUE  set the value, creating the path");
    cmdParser.addDocLine("format FILE          print the file as a save writes it");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("Words after the command are taken as typed; a VALUE that starts with \"-\" goes "
                         "after \"--\", which ends the options: oconf set FILE PATH -- -VALUE.");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("A directory stands for its *.oconf files. Types: bool, int, uint, float, string, "
                         "datetime, time-of-day, timezone, timespan, dir, file, list. Exit values: 0 done, "
                         "1 a file failed to load or loses text, or a node is missing, 4 any other error.");
    return true;
}

int Oconf::runCommand(const std::string& command, const std::vector<std::string>& words) {
    const int type = requestedType();
    if (type < 0) {
        return ExitUsage;
    }
    if (command == "check") {
        return checkWordCount(words, 1, words.size(), "oconf check PATH...") ? check(words) : ExitUsage;
    }
    if (command == "explain") {
        return checkWordCount(words, 0, 1, "oconf explain [DIR] [--json]") ? explain(words) : ExitUsage;
    }
    if (command == "get") {
        return checkWordCount(words, 2, 2, "oconf get FILE PATH") ? get(words[0], words[1]) : ExitUsage;
    }
    if (command == "set") {
        return checkWordCount(words, 3, 3, "oconf set FILE PATH VALUE [--type TYPE]")
                   ? set(words[0], words[1], words[2], type)
                   : ExitUsage;
    }
    if (command == "format") {
        return checkWordCount(words, 1, 1, "oconf format FILE") ? format(words[0]) : ExitUsage;
    }
    return fail("Unknown command '" + command + "'; see --help", ExitUsage);
}

int Oconf::check(const std::vector<std::string>& paths) {
    bool allLoaded = true;
    for (const std::string& path : paths) {
        std::vector<std::string> files;
        try {
            files = filesOf(path);
        } catch (const Exception& e) {
            printLine(path + ": " + oneLine(e));
            allLoaded = false;
        }
        for (const std::string& file : files) {
            try {
                // Read strictly: a file that loads may still hold text that a rewrite would lose.
                ConfLayout layout;
                ConfFile().loadFile(file, layout);
                const std::vector<ConfLayout::Warning>& warnings = layout.warnings();
                if (warnings.empty()) {
                    printLine(file + ": ok");
                }
                for (const ConfLayout::Warning& warning : warnings) {
                    printLine(file + ":" + std::to_string(warning.line) + ": " + warning.message);
                }
                allLoaded = allLoaded && warnings.empty();
            } catch (const Exception& e) {
                printLine(describeLoadError(file, e));
                allLoaded = false;
            }
        }
    }
    return allLoaded ? ExitSuccess : ExitNotFound;
}

int Oconf::explain(const std::vector<std::string>& words) {
    Scanner scanner;
    std::string errorText;
    const std::string given = words.empty() ? std::string() : words.front();
    if (!scanner.getConfDir(given, errorText)) {
        return fail(given.empty() ? installationDirProblem(scanner.schedulerDir) : oneLine(errorText),
                    ExitFailure);
    }
    const bool json = cmdParser.haveOption("json");
    std::set<std::string> seenHandles;
    scanner.observe([&](const Scanner::Step& step) {
        const bool duplicate =
            step.handleDef != nullptr && !seenHandles.insert(step.handleDef->handle).second;
        printLine(json ? jsonLine(step, duplicate) : textLine(step, duplicate));
    });
    scanner.run();
    return ExitSuccess;
}

std::string Oconf::installationDirProblem(const std::string& schedulerDir) {
    const std::string source = "key \"" + std::string(Scanner::ConfigurationDirKey) + "\" in registry \"" +
                               FileRegistry::getRootDir() + "\"";
    const std::string advice = "; name the scheduler directory: oconf explain DIR";
    if (schedulerDir.empty()) {
        return "Could not get the main configuration directory from " + source + advice;
    }
    return "Could not find scheduler configuration directory at \"" + schedulerDir + "\" (from " + source +
           ")" + advice;
}

std::string Oconf::textLine(const Scanner::Step& step, bool duplicate) {
    if (step.verdict == Scanner::JobVerdict::FileSkipped) {
        return describeLoadError(step.file, *step.failure) + " (file skipped)";
    }
    if (step.job.empty()) {
        return step.file + ": " + reasonText(step.verdict);
    }
    std::string line = step.file + ": " + step.job + ": ";
    if (step.handleDef == nullptr) {
        return line + "skipped: " + reasonText(step.verdict);
    }
    line +=
        "reported: product \"" + step.handleDef->product + "\", handle \"" + step.handleDef->handle + "\"";
    return duplicate ? line + " (duplicate handle)" : line;
}

std::string Oconf::jsonLine(const Scanner::Step& step, bool duplicate) {
    nlohmann::ordered_json object = {
        {"file", step.file},
        {"job", step.job.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(step.job)},
        {"verdict", verdictName(step.verdict)},
        {"reason", stepReason(step)},
        {"product", nullptr},
        {"handle", nullptr},
        {"duplicate", duplicate}};
    if (step.handleDef != nullptr) {
        object["product"] = step.handleDef->product;
        object["handle"] = step.handleDef->handle;
    }
    // Names and values are bytes, not necessarily UTF-8: what is not valid becomes U+FFFD.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int Oconf::get(const std::string& file, const std::string& path) {
    const NodePointer node = ConfFile().loadFile(file)->find(path);
    if (!node) {
        return fail("No node \"" + path + "\" in \"" + file + "\"", ExitNotFound);
    }
    if (!node->childOrder.empty()) {
        printTree(node);
        return ExitSuccess;
    }
    printLine(node->getAsString());
    return ExitSuccess;
}

int Oconf::set(const std::string& file, const std::string& path, const std::string& value, int type) {
    // Held from the load to the save, so that concurrent sets of one file never lose a change.
    std::string name;
    const DirectoryHandle::ExclusiveLock lock = DirectoryHandle::openHolder(file, name).lockExclusive();
    const NodePointer root = ConfFile().loadFile(file);
    const NodePointer node = root->ensureNodePath(path, type);
    if (!node) {
        return fail("Invalid node path \"" + path + "\"", ExitUsage);
    }
    std::string problem;
    if (!TypedValue::assign(*node, value, problem)) {
        return fail(problem, ExitFailure);
    }
    ConfFile().saveText(file, ConfSplice::splice(ConfFile::fileText(file), *root, file));
    return ExitSuccess;
}

int Oconf::format(const std::string& file) {
    printTree(ConfFile().loadFile(file));
    return ExitSuccess;
}

void Oconf::printTree(const NodePointer& node) {
    output(ConfFile::toText(*node), false);
}

int Oconf::requestedType() {
    std::string name;
    if (!cmdParser.getOptionValue("type", name)) {
        return ConfNode::TypeString;
    }
    const int type = ConfNode::mapConfType(name);
    if (!TypedValue::isValueType(type)) {
        fail("Unknown value type '" + name + "'", ExitUsage);
        return -1;
    }
    return type;
}

} // namespace Ardeno
