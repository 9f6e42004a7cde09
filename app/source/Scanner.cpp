/*
 * Finds the scheduler configuration directory, reads each .oconf file in it, and collects a
 * product and handle record for every job whose arguments contain the poll collector's file
 * pattern. getConfDir must succeed first, because run does nothing while schedulerDir is empty.
 * For each file, scan loads the node tree and getJobs keeps the matching jobs while queueing the
 * reasons for the others in passedOver. processJob then extracts each handle and appends the
 * record to handleDefs. If an observer is set, every outcome reaches it through tell, which adds
 * currentFile; a file that fails is told as skipped, but an out-of-memory failure is rethrown as
 * std::bad_alloc.
 */
#include "Scanner.h"

#include "ConfAgent.h"
#include "ConfFile.h"
#include "DirTools.h"
#include "Exception.h"
#include "FileTools.h"
#include "PathTools.h"
#include "StringSplitter.h"

#include <new>
#include <optional>
#include <vector>

using ArdenoCorelib::ConfAgent;
using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::SmartPointer;
using ArdenoCorelib::StringSplitter;
using ArdenoFilelib::DirTools;
using ArdenoFilelib::FileTools;
using ArdenoFilelib::PathTools;

namespace Ardeno {

namespace {

// Trim, skip empty items, quote aware.
constexpr int AttributeSplitFlags =
    StringSplitter::SplitTrim | StringSplitter::SplitSkipEmpty | StringSplitter::SplitQuoted;
// Flags of the local query for the configuration directory; 2 of them trims the answer.
constexpr int ConfDirQueryFlags = 10;

constexpr char NotFoundStart[] = "Could not find scheduler configuration directory at \"";
constexpr char NotFoundEndGiven[] = "\".\nPlease specify a different directory.";
constexpr char NotFoundEndInstalled[] = "\".\nPlease run with the -c option.";
constexpr char NoConfigurationDir[] =
    "Could not get main configuration directory.\nPlease run with the -c option.";

// The "*" is an ordinary character here: it is part of the poll collector's file pattern.
constexpr char PollerMarker[] = "PollCollector*.data";

} // namespace

// A non-empty given path is used as it stands; an empty one means the installed configuration
// directory with "/scheduler" appended. On false, errorText names which of the two lookups failed.
bool Scanner::getConfDir(const std::string& given, std::string& errorText) {
    if (!given.empty()) {
        return useNamedDir(PathTools::getValid(given, PathTools::PathStandard), errorText);
    }
    try {
        schedulerDir = PathTools::getValid(
            ConfAgent().getLocalConfString(ConfigurationDirKey, ConfDirQueryFlags), PathTools::PathStandard);
    } catch (const ArdenoCorelib::Exception&) {
        errorText = NoConfigurationDir;
        return false;
    }
    schedulerDir += "/scheduler";
    if (DirTools::isDir(schedulerDir)) {
        return true;
    }
    errorText = NotFoundStart + schedulerDir + NotFoundEndInstalled;
    return false;
}

bool Scanner::useNamedDir(const std::string& dir, std::string& errorText) {
    schedulerDir = dir;
    if (DirTools::isDir(schedulerDir)) {
        return true;
    }
    errorText = NotFoundStart + schedulerDir + NotFoundEndGiven;
    return false;
}

void Scanner::observe(Observer stepObserver) {
    observer = std::move(stepObserver);
}

void Scanner::stopWhen(std::function<bool()> condition) {
    stopCondition = std::move(condition);
}

std::vector<std::string> Scanner::listFiles(const std::string& dir) {
    // "d/" gives "d/a.oconf", not "d//a.oconf"; "/" stays the root.
    const std::string prefix = dir.substr(0, dir.find_last_not_of('/') + 1) + "/";
    std::vector<std::string> paths;
    for (const std::string& name : DirTools::getFiles(dir, "*.oconf")) {
        paths.push_back(prefix + name);
    }
    return paths;
}

void Scanner::run() {
    if (schedulerDir.empty()) {
        return;
    }
    for (const std::string& path : listFiles(schedulerDir)) {
        // The condition is checked between files, never inside one, so every file begun is scanned
        // to the end and records already collected stay.
        if (stopCondition && stopCondition()) {
            return;
        }
        try {
            scan(path);
        } catch (const ArdenoCorelib::Exception& e) {
            // A file that cannot be read or parsed is not this tool's to report. Lack of memory
            // says nothing about the file: skipping it would print a report that looks complete.
            if (e.reportsOutOfMemory()) {
                throw std::bad_alloc();
            }
            // The empty job name marks a whole-file outcome. The exception pointer is valid only
            // during this call, while the catch block is still active.
            tell("", JobVerdict::FileSkipped, nullptr, &e);
        }
    }
}

void Scanner::scan(const std::string& path) {
    // currentFile is set before loading so that a load failure caught in run is told with this
    // file's path. passedOver is cleared so earlier files' verdicts are not told again.
    currentFile = path;
    passedOver.clear();
    SmartPointer<ConfNode> root = loadFile(path);
    if (!root) {
        tell("", JobVerdict::NotRegularFile);
        return;
    }
    const JobMap jobs = getJobs(root);
    // Passed-over and file-level verdicts are told before any reported job of the same file.
    for (const auto& [jobName, verdict] : passedOver) {
        tell(jobName, verdict);
    }
    for (const auto& [jobName, arguments] : jobs) {
        processJob(jobName, arguments);
    }
}

SmartPointer<ConfNode> Scanner::loadFile(const std::string& path) {
    const std::optional<std::string> bytes = FileTools::readRegularFile(path);
    // An empty result becomes a null pointer, which scan tells as NotRegularFile instead of
    // throwing.
    if (!bytes) {
        return SmartPointer<ConfNode>();
    }
    return ConfFile().loadText(*bytes, path);
}

Scanner::JobMap Scanner::getJobs(SmartPointer<ConfNode> root) {
    JobMap jobs;
    const SmartPointer<ConfNode> jobsNode = root->find("scheduler.jobs");
    if (!jobsNode) {
        // Verdicts are queued only when an observer exists, so an unobserved scan keeps no list.
        if (observer) {
            passedOver.emplace_back("", JobVerdict::NoJobs);
        }
        return jobs;
    }
    if (jobsNode->childOrder.empty() && observer) {
        passedOver.emplace_back("", JobVerdict::EmptyJobs);
    }
    const std::list<std::string> jobNames = jobsNode->childOrder;
    for (const std::string& jobName : jobNames) {
        std::string arguments;
        const JobVerdict verdict = selectPoller(*jobsNode->getChild(jobName), arguments);
        if (verdict == JobVerdict::Reported) {
            // A later job with the same name replaces the earlier one's arguments.
            jobs[jobName] = std::move(arguments);
        } else if (observer) {
            passedOver.emplace_back(jobName, verdict);
        }
    }
    return jobs;
}

void Scanner::processJob(const std::string& jobName, const std::string& arguments) {
    HandleDef handleDef;
    const JobVerdict verdict = extractHandle(jobName, arguments, handleDef);
    if (verdict == JobVerdict::Reported) {
        handleDefs.push_back(std::move(handleDef));
        // The record is kept even when its handle repeats. Each appended record gets exactly one
        // Reported step, in the same order, and the report's duplicate flags rely on that pairing.
        const bool duplicate = reportedHandles.repeats(handleDefs.back().handle);
        tell(jobName, verdict, &handleDefs.back(), nullptr, duplicate);
    } else {
        tell(jobName, verdict);
    }
}

void Scanner::tell(const std::string& job, JobVerdict verdict, const HandleDef* handleDef,
                   const ArdenoCorelib::Exception* failure, bool duplicate) const {
    if (observer) {
        observer(Step{currentFile, job, verdict, handleDef, failure, duplicate});
    }
}

Scanner::JobVerdict Scanner::selectPoller(const ConfNode& job, std::string& arguments) {
    const SmartPointer<ConfNode> argumentsNode = job.find("operations.arguments");
    if (!argumentsNode) {
        return JobVerdict::NoArguments;
    }
    std::string text = argumentsNode->getAsString();
    // The marker is matched as plain text anywhere in the arguments: "-f PollCollector*.data"
    // matches, but "PollCollector1.data" does not.
    if (text.find(PollerMarker) == std::string::npos) {
        return JobVerdict::NotAPoller;
    }
    arguments = std::move(text);
    return JobVerdict::Reported;
}

Scanner::JobVerdict Scanner::extractHandle(const std::string& jobName, const std::string& arguments,
                                           HandleDef& handleDef) {
    // Only the word after "--attributes" and its first "source" pair matter: the rest of the line
    // and of the attribute map is never taken apart.
    const std::optional<std::string> attributes = StringSplitter::argumentAfter(arguments, "--attributes");
    if (!attributes) {
        return JobVerdict::NoAttributes;
    }
    std::optional<std::string> source =
        StringSplitter::mapValue(*attributes, ';', '=', AttributeSplitFlags, "source");
    if (!source) {
        return JobVerdict::NoSource;
    }
    handleDef.product = StringSplitter::tLeft(jobName, ':').second;
    handleDef.handle = std::move(*source);
    return JobVerdict::Reported;
}

} // namespace Ardeno
