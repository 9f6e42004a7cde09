#include "Oconf.h"

#include "ConfAgent.h"
#include "ConfFile.h"
#include "DirTools.h"
#include "DirectoryHandle.h"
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
using ArdenoFilelib::DirectoryHandle;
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

// Where a load error keeps its line among its parameters, and whether the line is counted from 0
// (the line feeds read before the error) or already from 1.
struct LineParameter {
    const char* typeName;
    int index;
    bool countedFromZero;
};

const LineParameter LineParameters[] = {
    {"Load_InvalidNodeName", 0, true},      {"Load_MissingNodeName", 0, false},
    {"Load_PrematureEndOfFile", 0, true},   {"Load_MissingAttributeName", 0, true},
    {"Load_InvalidNodeType", 1, false},     {"Load_NestingTooDeep", 1, false},
};

// The 1-based line a load error names, or 0 when it names none.
unsigned long loadErrorLine(const Exception& e) {
    for (const LineParameter& parameter : LineParameters) {
        if (e.typeName == parameter.typeName) {
            ArdenoCorelib::ParamStream params = e.params;
            for (int skipped = 0; skipped < parameter.index; ++skipped) {
                params.getNext();
            }
            return std::strtoul(params.getNext().c_str(), nullptr, 10) + (parameter.countedFromZero ? 1 : 0);
        }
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
    cmdParser.specifyOptionWithValueArg("Value type for set (default string)", 't', "type", {});
    cmdParser.addDocLine("Checks, explains, reads and edits scheduler configuration files (*.oconf).");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("check PATH...        report the files that fail to load");
    cmdParser.addDocLine("explain [DIR]        why quorvel reports or skips each job");
    cmdParser.addDocLine("get FILE PATH        print the value at the dotted path");
    cmdParser.addDocLine("set FILE PATH VALUE  set the value, creating the path");
    cmdParser.addDocLine("format FILE          print the file as a save writes it");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("A directory stands for its *.oconf files. Types: bool, int, uint, float, string, "
                         "datetime, time-of-day, timezone, timespan, dir, file, list. Exit values: 0 done, "
                         "1 a file failed to load or a node is missing, 4 any other error.");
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
