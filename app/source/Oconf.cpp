#include "Oconf.h"

#include "ConfAgent.h"
#include "ConfFile.h"
#include "ConfLayout.h"
#include "ConfPath.h"
#include "ConfSplice.h"
#include "DirTools.h"
#include "FileRegistry.h"
#include "FileTools.h"
#include "Scanner.h"
#include "TargetFile.h"
#include "TypedValue.h"

#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfLayout;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::ConfSplice;
using ArdenoCorelib::Exception;
using ArdenoCorelib::FileRegistry;
using ArdenoFilelib::DirTools;
using ArdenoFilelib::FileTools;
using ArdenoFilelib::TargetFile;

namespace Ardeno {

namespace {

// Up to 31 years of --wait, which its milliseconds hold with room to spare.
constexpr std::size_t MaxWaitDigits = 9;

// The line that tells that a directory holds nothing to read.
std::string noFilesLine(const std::string& dir) {
    return CommandApp::escaped("No \"*.oconf\" files in \"" + dir + "\"") + "\n";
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
    case Scanner::JobVerdict::EmptyJobs:
        return "no jobs";
    case Scanner::JobVerdict::NotRegularFile:
        return "not a regular file";
    }
    return "";
}

const char* verdictName(Scanner::JobVerdict verdict) {
    switch (verdict) {
    case Scanner::JobVerdict::Reported:
        return "reported";
    case Scanner::JobVerdict::NoJobs:
    case Scanner::JobVerdict::EmptyJobs:
        return "no-jobs";
    case Scanner::JobVerdict::FileSkipped:
    case Scanner::JobVerdict::NotRegularFile:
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

// What explain saw, for the summary and the conditions of --fail-on.
class ExplainTally {
public:
    // The conditions --fail-on can name.
    static constexpr const char* Conditions[] = {"duplicate", "skipped", "none"};

    void count(const Scanner::Step& step) {
        ++steps;
        duplicates += step.duplicate ? 1 : 0;
        if (step.verdict == Scanner::JobVerdict::Reported) {
            ++reported;
        } else if (step.verdict == Scanner::JobVerdict::FileSkipped ||
                   step.verdict == Scanner::JobVerdict::NotRegularFile) {
            ++skippedFiles;
        } else if (!step.job.empty()) {
            ++passedOver;
        }
    }

    [[nodiscard]] bool sawNothing() const { return steps == 0; }

    [[nodiscard]] bool holds(const std::string& condition) const {
        return condition == "duplicate" ? duplicates != 0
               : condition == "skipped" ? skippedFiles != 0
                                        : reported == 0;
    }

    [[nodiscard]] std::string summary() const {
        return "reported jobs: " + std::to_string(reported) + ", duplicates: " + std::to_string(duplicates) +
               ", skipped files: " + std::to_string(skippedFiles) +
               ", passed-over jobs: " + std::to_string(passedOver) + "\n";
    }

private:
    unsigned long steps = 0;
    unsigned long reported = 0;
    unsigned long duplicates = 0;
    unsigned long skippedFiles = 0;
    unsigned long passedOver = 0;
};

} // namespace

Oconf::Oconf(int argc, char** argv)
    : CommandApp(
          "oconf",
          "check PATH... | explain [DIR] [--json] [--fail-on LIST] | get FILE PATH | set FILE PATH VALUE | "
          "format FILE") {
    start(argc, argv);
}

bool Oconf::construct() {
    nameAppLogger("oconf");
    cmdParser.specifyOptionWithValueArg("Value type for set (default string)", 't', "type", {});
    cmdParser.specifyOptionOnlyArg("One JSON object a line for explain", 0, "json");
    cmdParser.specifyOptionWithValueArg("Seconds set waits for another set in the file's directory "
                                        "(default 10; 0 tries once)",
                                        0, "wait", {});
    cmdParser.specifyOptionOnlyArg("Let set replace a file with more than one hard link, leaving the "
                                   "other names with the old content",
                                   0, "break-hard-links");
    cmdParser.specifyOptionWithValueArg("Exit 1 from explain when one of the conditions holds: duplicate, "
                                        "skipped, none (comma-separated)",
                                        0, "fail-on", {});
    cmdParser.addDocLine("Checks, explains, reads and edits scheduler configuration files (*.oconf).");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("check PATH...        report the files that fail to load or lose text");
    cmdParser.addDocLine("explain [DIR]        why quorvel reports or skips each job");
    cmdParser.addDocLine("get FILE PATH        print the value or subtree at PATH");
    cmdParser.addDocLine("set FILE PATH VALUE  set the value, creating the path");
    cmdParser.addDocLine("format FILE          print the file as a save writes it");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("PATH names a node by the names below the top node joined by \".\" (\"root.\" in "
                         "front is ignored); NODEPATH=KEY names the attribute KEY of a node, =KEY one of "
                         "the top node. Setting an attribute to an empty VALUE removes it.");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("Words after the command are taken as typed; a VALUE that starts with \"-\" goes "
                         "after \"--\", which ends the options: oconf set FILE PATH -- -VALUE.");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("set locks the directory of FILE (waiting --wait seconds for another set), refuses "
                         "what is no regular file or has several hard links, and replaces FILE keeping its "
                         "owner, group, mode, ACLs, extended attributes and gzip compression. SIGINT or "
                         "SIGTERM stop it with nothing written (exit 6 or 5).");
    cmdParser.addDocLine("");
    cmdParser.addDocLine(
        "A directory stands for its *.oconf files. Types: bool, int, uint, float, string, "
        "datetime, time-of-day, timezone, timespan, dir, file, list. Exit values: 0 done, "
        "1 a file failed to load or loses text, a node or attribute is missing or a --fail-on "
        "condition holds, 4 any other error, 5 or 6 stopped by SIGTERM or SIGINT.");
    return true;
}

// A file that does not parse is named with its line, as check names it.
int Oconf::runCommand(const std::string& command, const std::vector<std::string>& words) {
    try {
        return runSubCommand(command, words);
    } catch (const Exception& e) {
        if (words.empty() || ConfFile::failedLine(e) == 0) {
            throw;
        }
        return fail(describeLoadError(words.front(), e), ExitFailure);
    }
}

int Oconf::runSubCommand(const std::string& command, const std::vector<std::string>& words) {
    const int type = requestedType();
    if (type < 0 || !readWaitOption()) {
        return ExitUsage;
    }
    if (command == "check") {
        return checkWordCount(words, 1, words.size(), "oconf check PATH...") ? check(words) : ExitUsage;
    }
    if (command == "explain") {
        return checkWordCount(words, 0, 1, "oconf explain [DIR] [--json] [--fail-on LIST]") ? explain(words)
                                                                                            : ExitUsage;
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
    int result = ExitSuccess;
    for (const std::string& path : paths) {
        if (!DirTools::isDir(path)) {
            if (interruption() != 0) {
                return interruption();
            }
            result = std::max(result, checkFile(path, false));
            continue;
        }
        std::vector<std::string> files;
        try {
            files = Scanner::listFiles(path);
        } catch (const Exception& e) {
            result = fail(oneLine(e), ExitFailure);
            continue;
        }
        if (files.empty()) {
            report(noFilesLine(path));
        }
        for (const std::string& file : files) {
            if (interruption() != 0) {
                return interruption();
            }
            result = std::max(result, checkFile(file, true));
        }
    }
    return result;
}

// Read strictly: a file that loads may still hold text that a rewrite would lose.
int Oconf::checkFile(const std::string& file, bool listed) {
    try {
        ConfLayout layout;
        if (!listed) {
            ConfFile().loadFile(file, layout);
        } else if (const std::optional<std::string> bytes = FileTools::readRegularFile(file)) {
            ConfFile().loadText(*bytes, file, layout);
        } else {
            printLine(escaped(file + ": warning: skipped: not a regular file"));
            return ExitSuccess;
        }
        const std::vector<ConfLayout::Warning>& warnings = layout.warnings();
        if (warnings.empty()) {
            printLine(escaped(file + ": ok"));
        }
        for (const ConfLayout::Warning& warning : warnings) {
            printLine(escaped(file + ":" + std::to_string(warning.line) + ": " + warning.message));
        }
        return warnings.empty() ? ExitSuccess : ExitNotFound;
    } catch (const Exception& e) {
        printLine(escaped(describeLoadError(file, e)));
        return ExitNotFound;
    }
}

int Oconf::explain(const std::vector<std::string>& words) {
    std::vector<std::string> failOn;
    if (!requestedConditions(failOn)) {
        return ExitUsage;
    }
    Scanner scanner;
    const std::string given = words.empty() ? std::string() : words.front();
    std::string errorText;
    if (!scanner.getConfDir(given, errorText)) {
        return fail(given.empty() ? installationDirProblem(scanner.schedulerDir) : oneLine(errorText),
                    ExitFailure);
    }
    const bool json = cmdParser.haveOption("json");
    ExplainTally tally;
    scanner.stopWhen([] { return interruption() != 0; });
    scanner.observe([&](const Scanner::Step& step) {
        if (interruption() != 0) {
            return;
        }
        tally.count(step);
        printLine(json ? jsonLine(step) : textLine(step));
    });
    scanner.run();
    if (interruption() != 0) {
        return interruption();
    }
    if (tally.sawNothing()) {
        report(noFilesLine(scanner.schedulerDir));
    }
    if (failOn.empty()) {
        return ExitSuccess;
    }
    report(tally.summary());
    const bool holds = std::any_of(failOn.begin(), failOn.end(),
                                   [&tally](const std::string& condition) { return tally.holds(condition); });
    return holds ? ExitNotFound : ExitSuccess;
}

bool Oconf::requestedConditions(std::vector<std::string>& conditions) {
    std::string list;
    if (!cmdParser.getOptionValue("fail-on", list)) {
        return true;
    }
    // Every word between commas counts, an empty one too: it names no condition.
    for (std::string::size_type start = 0, comma = 0; comma != std::string::npos; start = comma + 1) {
        comma = list.find(',', start);
        const std::string word = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (std::find(std::begin(ExplainTally::Conditions), std::end(ExplainTally::Conditions), word) ==
            std::end(ExplainTally::Conditions)) {
            fail("Unknown condition '" + word + "' for --fail-on; one of duplicate, skipped, none",
                 ExitUsage);
            return false;
        }
        conditions.push_back(word);
    }
    return true;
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

// Every field escaped, so that one step is one line.
std::string Oconf::textLine(const Scanner::Step& step) {
    return escaped(unescapedTextLine(step));
}

std::string Oconf::unescapedTextLine(const Scanner::Step& step) {
    if (step.verdict == Scanner::JobVerdict::FileSkipped) {
        return describeLoadError(step.file, *step.failure) + " (file skipped)";
    }
    if (step.verdict == Scanner::JobVerdict::NotRegularFile) {
        return step.file + ": skipped: " + reasonText(step.verdict);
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
    return step.duplicate ? line + " (duplicate handle)" : line;
}

std::string Oconf::jsonLine(const Scanner::Step& step) {
    nlohmann::ordered_json object = {
        {"file", step.file},
        {"job", step.job.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(step.job)},
        {"verdict", verdictName(step.verdict)},
        {"reason", stepReason(step)},
        {"product", nullptr},
        {"handle", nullptr},
        {"duplicate", step.duplicate}};
    if (step.handleDef != nullptr) {
        object["product"] = step.handleDef->product;
        object["handle"] = step.handleDef->handle;
    }
    // Names and values are bytes, not necessarily UTF-8: what is not valid becomes U+FFFD.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int Oconf::get(const std::string& file, const std::string& word) {
    const NodePointer root = ConfFile().loadFile(file);
    const ConfPath path(word);
    const ConfPath::Reach reached = path.reach(root);
    if (!reached.exists) {
        const std::string attribute = ConfPath::shadowedAttribute(reached);
        return fail("No node \"" + path.nodePath + "\" in \"" + file + "\"" +
                        (attribute.empty() ? "" : "; there is an attribute " + attribute),
                    ExitNotFound);
    }
    const ConfNode& node = *reached.node;
    if (path.namesAttribute) {
        const auto entry = node.attributes.find(path.attribute);
        if (entry == node.attributes.end()) {
            return fail("No attribute \"" + word + "\" in \"" + file + "\"", ExitNotFound);
        }
        printLine(entry->second);
        return ExitSuccess;
    }
    if (!node.childOrder.empty()) {
        output(ConfFile::subtreeText(node), false);
        return ExitSuccess;
    }
    printLine(node.getAsString());
    return ExitSuccess;
}

int Oconf::set(const std::string& file, const std::string& path, const std::string& value, int type) {
    try {
        // Locked, read and replaced as one file, so that concurrent sets never lose a change.
        TargetFile target(file, targetOptions());
        const NodePointer root = ConfFile().loadText(target.getText(), file);
        if (const int refused = edit(root, path, value, type); refused != ExitSuccess) {
            return refused;
        }
        target.replace(ConfSplice::splice(target.getText(), *root, file));
        return ExitSuccess;
    } catch (const TargetFile::Interrupted& e) {
        return fail(oneLine(e), exitValueAfterRun(ExitSuccess));
    } catch (const TargetFile::Replace_Unsynced& e) {
        // Past the commit point: the change is made, only its durability is in doubt.
        report("WARNING: " + oneLine(e) + "\n");
        return ExitSuccess;
    } catch (const TargetFile::Open_HardLinked& e) {
        return fail(oneLine(e) + "; --break-hard-links replaces it all the same", ExitFailure);
    }
}

TargetFile::Options Oconf::targetOptions() const {
    TargetFile::Options options;
    options.lockWait = std::chrono::seconds(waitSeconds);
    options.breakHardLinks = cmdParser.haveOption("break-hard-links");
    // An intercepted SIGINT or SIGTERM shows in the exit value a run would end with.
    options.interrupted = [] { return exitValueAfterRun(ExitSuccess) != ExitSuccess; };
    return options;
}

// Nodes are created along the path as needed, but never one named like an attribute of the node
// it would go under: the two would read alike to a person, and the attribute would keep its text.
int Oconf::edit(const NodePointer& root, const std::string& word, const std::string& value, int type) {
    const ConfPath path(word);
    const ConfPath::Reach reached = path.reach(root);
    NodePointer node = reached.node;
    if (!reached.exists) {
        const std::string attribute = ConfPath::shadowedAttribute(reached);
        if (!attribute.empty()) {
            return fail("Cannot create node \"" + path.nodePath +
                            "\" beside an attribute of the same name; set the attribute as " + attribute,
                        ExitFailure);
        }
        node = node->ensureNodePath(reached.missing,
                                    path.namesAttribute ? static_cast<int>(ConfNode::TypeNone) : type);
    }
    if (node.isNull()) {
        return fail("Invalid node path \"" + word + "\"", ExitUsage);
    }
    if (path.namesAttribute) {
        return setAttribute(*node, path.attribute, value, type);
    }
    const auto assigned = TypedValue::assign(*node, value);
    return assigned.succeeded() ? ExitSuccess : fail(assigned.getCause(), ExitFailure);
}

// An attribute holds text as it stands; an empty text removes it, as an empty attribute line does.
int Oconf::setAttribute(ConfNode& node, const std::string& key, const std::string& value, int type) {
    if (key.empty()) {
        return fail("Missing attribute name after \"=\"", ExitUsage);
    }
    if (key == "type" || key == "value" || key == "separator") {
        return fail("\"" + key + "\" is the node's own setting, not an attribute", ExitFailure);
    }
    if (type != ConfNode::TypeString) {
        return fail("An attribute holds text; --type does not apply to it", ExitUsage);
    }
    if (value.find('\n') != std::string::npos) {
        return fail("A value cannot hold a line feed", ExitFailure);
    }
    node.setAttribute(key, value);
    return ExitSuccess;
}

int Oconf::format(const std::string& file) {
    printTree(ConfFile().loadFile(file));
    return ExitSuccess;
}

void Oconf::printTree(const NodePointer& node) {
    output(ConfFile::toText(*node), false);
}

bool Oconf::readWaitOption() {
    std::string text;
    if (!cmdParser.getOptionValue("wait", text)) {
        return true;
    }
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly || text.size() > MaxWaitDigits) {
        fail("Invalid --wait '" + text + "'; give whole seconds", ExitUsage);
        return false;
    }
    waitSeconds = std::stol(text);
    return true;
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
