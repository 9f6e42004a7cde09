#include "Oconf.h"

#include "ConfAgent.h"
#include "ConfFile.h"
#include "DirTools.h"
#include "FileTools.h"
#include "Scanner.h"
#include "TypedValue.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::Exception;
using ArdenoFilelib::DirTools;
using ArdenoFilelib::FileTools;

namespace Ardeno {

namespace {

constexpr int StringType = 5;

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

// The text on one line: what followed a line feed follows ": ".
std::string oneLine(std::string text) {
    for (std::size_t position = text.find('\n'); position != std::string::npos; position = text.find('\n')) {
        text.replace(position, 1, ": ");
    }
    return text;
}

// The rendered message on one line, its causes after it.
std::string oneLine(const Exception& e) {
    return oneLine(e.getFullMessage(false));
}

// A private directory below the system's temporary directory, removed with its content.
class ScratchDirectory {
public:
    ScratchDirectory() {
        std::string pattern = std::filesystem::temp_directory_path() / "oconf-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::filesystem::filesystem_error("cannot create a scratch directory", pattern,
                                                    std::error_code(errno, std::generic_category()));
        }
        path = pattern;
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string path;
};

// The 1-based line a load error names, or 0 when it names none. The loader counts the line feeds
// read before the error, except where its message already counts the line itself.
unsigned long loadErrorLine(const Exception& e) {
    ArdenoCorelib::ParamStream params = e.params;
    if (e.typeName == "Load_InvalidNodeType") {
        params.getNext();
        return std::strtoul(params.getNext().c_str(), nullptr, 10);
    }
    if (e.typeName == "Load_MissingNodeName") {
        return std::strtoul(params.getNext().c_str(), nullptr, 10);
    }
    if (e.typeName == "Load_InvalidNodeName" || e.typeName == "Load_PrematureEndOfFile" ||
        e.typeName == "Load_MissingAttributeName") {
        return std::strtoul(params.getNext().c_str(), nullptr, 10) + 1;
    }
    return 0;
}

std::string describeLoadError(const std::string& file, const Exception& e) {
    const unsigned long line = loadErrorLine(e);
    return file + (line != 0 ? ":" + std::to_string(line) : std::string()) + ": " + oneLine(e);
}

const char* verdictText(Scanner::JobVerdict verdict) {
    switch (verdict) {
    case Scanner::JobVerdict::Reported:
        return "reported";
    case Scanner::JobVerdict::NoArguments:
        return "skipped: no \"operations.arguments\" node";
    case Scanner::JobVerdict::NotAPoller:
        return "skipped: not a poller (arguments do not name \"PollCollector*.data\")";
    case Scanner::JobVerdict::NoAttributes:
        return "skipped: no word after \"--attributes\"";
    case Scanner::JobVerdict::NoSource:
        return "skipped: no \"source\" attribute after \"--attributes\"";
    }
    return "";
}

} // namespace

Oconf::Oconf(int argc, char** argv)
    : CommandApp("oconf", "check PATH... | explain [DIR] | get FILE PATH | set FILE PATH VALUE | format FILE") {
    CommandLineC = argc;
    CommandLineV = argv;
    setup();
    construct();
    parseCmd();
}

bool Oconf::construct() {
    nameAppLogger("oconf");
    cmdParser.specifyOptionWithValueArg("Value type for set: bool, int, uint, float, string, datetime, "
                                        "time-of-day, timezone, timespan, dir, file or list (default string)",
                                        't', "type", {});
    cmdParser.addDocLine("Checks, explains, reads and edits scheduler configuration files (*.oconf).");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("  check PATH...        load each file (a directory: its *.oconf files) and report errors");
    cmdParser.addDocLine("  explain [DIR]        tell for each job why quorvel reports it or passes it over");
    cmdParser.addDocLine("  get FILE PATH        print the value of the node at the dotted path");
    cmdParser.addDocLine("  set FILE PATH VALUE  set the value, creating the path when missing");
    cmdParser.addDocLine("  format FILE          print the file as a save writes it");
    return true;
}

int Oconf::runCommand(const std::string& command, const std::vector<std::string>& words) {
    try {
        if (command == "check") {
            return checkWordCount(words, 1, words.size(), "oconf check PATH...") ? check(words) : ExitUsage;
        }
        if (command == "explain") {
            return checkWordCount(words, 0, 1, "oconf explain [DIR]") ? explain(words) : ExitUsage;
        }
        if (command == "get") {
            return checkWordCount(words, 2, 2, "oconf get FILE PATH") ? get(words[0], words[1]) : ExitUsage;
        }
        if (command == "set") {
            return checkWordCount(words, 3, 3, "oconf set FILE PATH VALUE [--type TYPE]")
                       ? set(words[0], words[1], words[2])
                       : ExitUsage;
        }
        if (command == "format") {
            return checkWordCount(words, 1, 1, "oconf format FILE") ? format(words[0]) : ExitUsage;
        }
    } catch (const Exception& e) {
        return fail(oneLine(e), ExitFailure);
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
                ConfFile().loadFile(file);
                printLine(file + ": ok");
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
    if (!scanner.getConfDir(words.empty() ? std::string() : words.front(), errorText)) {
        return fail(oneLine(errorText), ExitFailure);
    }
    for (const std::string& name : DirTools::getFiles(scanner.schedulerDir, "*.oconf")) {
        explainFile(scanner.schedulerDir + "/" + name);
    }
    return ExitSuccess;
}

void Oconf::explainFile(const std::string& file) {
    NodePointer root;
    try {
        root = ConfFile().loadFile(file);
    } catch (const Exception& e) {
        printLine(describeLoadError(file, e) + " (file skipped)");
        return;
    }
    const NodePointer jobs = root->find("scheduler.jobs");
    if (!jobs) {
        printLine(file + ": no \"scheduler.jobs\" node (file contributes nothing)");
        return;
    }
    for (const std::string& jobName : jobs->getChildren()) {
        std::string arguments;
        Scanner::JobVerdict verdict = Scanner::selectPoller(*jobs->getChild(jobName), arguments);
        Scanner::HandleDef handleDef;
        if (verdict == Scanner::JobVerdict::Reported) {
            verdict = Scanner::extractHandle(jobName, arguments, handleDef);
        }
        std::string line = file + ": " + jobName + ": " + verdictText(verdict);
        if (verdict == Scanner::JobVerdict::Reported) {
            line += ": product \"" + handleDef.product + "\", handle \"" + handleDef.handle + "\"";
        }
        printLine(line);
    }
}

int Oconf::get(const std::string& file, const std::string& path) {
    const NodePointer node = ConfFile().loadFile(file)->find(path);
    if (!node) {
        return fail("No node \"" + path + "\" in \"" + file + "\"", ExitNotFound);
    }
    printLine(node->getAsString());
    return ExitSuccess;
}

int Oconf::set(const std::string& file, const std::string& path, const std::string& value) {
    const int type = requestedType(StringType);
    if (type < 0) {
        return ExitUsage;
    }
    const NodePointer root = ConfFile().loadFile(file);
    const NodePointer node = root->ensureNodePath(path, type);
    if (!node) {
        return fail("Invalid node path \"" + path + "\"", ExitUsage);
    }
    std::string problem;
    if (!TypedValue::assign(*node, value, problem)) {
        return fail(problem, ExitFailure);
    }
    ConfFile().saveFile(file, root);
    return ExitSuccess;
}

int Oconf::format(const std::string& file) {
    const NodePointer root = ConfFile().loadFile(file);
    // The canonical form is what a save writes, so the tree is saved where nobody else looks.
    const ScratchDirectory scratch;
    const std::string formatted = scratch.path + "/formatted.oconf";
    ConfFile().saveFile(formatted, root);
    output(FileTools::fileToString(formatted), false);
    return ExitSuccess;
}

int Oconf::requestedType(int fallback) {
    std::string name;
    if (!cmdParser.getOptionValue("type", name)) {
        return fallback;
    }
    const int type = ConfNode::mapConfType(name);
    if (!TypedValue::isValueType(type)) {
        fail("Unknown value type '" + name + "'", ExitUsage);
        return -1;
    }
    return type;
}

} // namespace Ardeno
