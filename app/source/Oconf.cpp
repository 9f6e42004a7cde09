/*
 * Implements the oconf command over scheduler configuration files: check, explain, get, set,
 * unset, format and list. runCommand wraps runSubCommand and turns library exceptions into exit
 * values, while runSubCommand validates --type, --wait, the word counts and empty words before it
 * dispatches. Reads load the whole tree through ConfFile with stoppedBySignal as the stop test.
 * set and unset go through rewrite, which locks and reads the file through TargetFile, lets edit
 * or remove change the tree and splices only the changed lines back. check prints through
 * checkReport, which must be set before checkFile runs, and explain drives a Scanner whose
 * observer feeds an ExplainTally.
 */
#include "Oconf.h"

#include "CheckReport.h"
#include "ConfAgent.h"
#include "ConfFile.h"
#include "ConfLayout.h"
#include "ConfListing.h"
#include "ConfPath.h"
#include "ConfSplice.h"
#include "DirTools.h"
#include "DirectoryHandle.h"
#include "FileRegistry.h"
#include "FileTools.h"
#include "Scanner.h"
#include "TargetFile.h"
#include "TypedValue.h"
#include "ValueCheck.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>

#include <nlohmann/json.hpp>

using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfLayout;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::ConfSplice;
using ArdenoCorelib::Exception;
using ArdenoCorelib::FileRegistry;
using ArdenoFilelib::DirectoryHandle;
using ArdenoFilelib::DirTools;
using ArdenoFilelib::FileTools;
using ArdenoFilelib::TargetFile;

namespace Ardeno {

namespace {

// Up to 31 years of --wait, which its milliseconds hold with room to spare.
constexpr std::size_t MaxWaitDigits = 9;

// The line that tells that a directory holds nothing to read.
std::string noFilesLine(const std::string& dir) {
    // The text is escaped as a whole before the line feed is added, so a directory name holding a
    // line feed still gives one line.
    return CommandApp::escaped("No \"*.oconf\" files in \"" + dir + "\"") + "\n";
}

// A load error's message without its own mention of the line and the file, and the line it names
// (counted from 1; 0 for none), which the callers show once, in front. Line feeds that names bring
// are kept, for the lines that escape them.
std::string loadErrorMessage(Exception e, unsigned long& line) {
    // failedLine gives 0 when the error names no line; the location part then stays in the text,
    // so the file is still named.
    line = ConfFile::failedLine(e);
    const std::string location = " in line % in file \"%\"";
    // e is a copy, so erasing from its message leaves the caller's exception unchanged.
    const std::size_t position = e.message.find(location);
    if (line != 0 && position != std::string::npos) {
        e.message.erase(position, location.size());
    }
    return CommandApp::messageText(e);
}

// "FILE:LINE: MESSAGE", or "FILE: MESSAGE" when the error names no line.
std::string describeLoadError(const std::string& file, const Exception& e) {
    unsigned long line = 0;
    const std::string message = loadErrorMessage(e, line);
    return file + (line != 0 ? ":" + std::to_string(line) : std::string()) + ": " + message;
}

// Whether nothing is at the path as typed; false when it cannot be told (no permission).
bool isMissing(const std::string& path) {
    std::error_code error;
    // The error_code overload reports failure instead of throwing; an error makes the answer
    // false, so callers exit with the general failure rather than the missing one.
    return !std::filesystem::exists(path, error) && !error;
}

// Whether the exception says that a file or directory named on the command line is not there.
bool namesMissingEntry(const Exception& e) {
    // Each of these three library exceptions leads to the missing exit (2) in runCommand and
    // checkFile.
    return dynamic_cast<const ConfFile::Load_FileNotFound*>(&e) != nullptr ||
           dynamic_cast<const TargetFile::Open_NotFound*>(&e) != nullptr ||
           dynamic_cast<const DirectoryHandle::Entry_NotFound*>(&e) != nullptr;
}

// The rule that passed a job over, or why a file gave no jobs; a skipped file's reason is its error.
const char* reasonText(Scanner::JobVerdict verdict) {
    // Reported needs no reason, and a skipped file's reason comes from its load error through
    // stepReason.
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
    // Reached only for a value outside the listed verdicts.
    return "";
}

const char* verdictName(Scanner::JobVerdict verdict) {
    // Folds the verdicts into four JSON names: NoJobs and EmptyJobs both read no-jobs,
    // NotRegularFile counts as file-skipped, and every per-job rule lands in skipped.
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
    // failure is dereferenced only for FileSkipped, the verdict that carries a load error.
    const std::string message = loadErrorMessage(*step.failure, line);
    return line != 0 ? "line " + std::to_string(line) + ": " + message : message;
}

// What explain saw, for the summary and the conditions of --fail-on.
class ExplainTally {
public:
    // The conditions --fail-on can name.
    static constexpr const char* Conditions[] = {"duplicate", "skipped", "none", "lossy"};

    void count(const Scanner::Step& step) {
        // Every step counts toward sawNothing, and a duplicate is counted whatever its verdict.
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

    // A file that loads but holds text a rewrite would lose.
    void countLossyFile() { ++lossyFiles; }

    [[nodiscard]] bool sawNothing() const { return steps == 0; }

    [[nodiscard]] bool holds(const std::string& condition) const {
        // Any name but the first three is read as none, which holds when no job was reported;
        // requestedConditions lets only the four known names reach here.
        return condition == "duplicate" ? duplicates != 0
               : condition == "skipped" ? skippedFiles != 0
               : condition == "lossy"   ? lossyFiles != 0
                                        : reported == 0;
    }

    // The lossy files are counted only when asked for: finding them reads every file once more.
    [[nodiscard]] std::string summary(bool withLossyFiles) const {
        return "reported jobs: " + std::to_string(reported) + ", duplicates: " + std::to_string(duplicates) +
               ", skipped files: " + std::to_string(skippedFiles) +
               ", passed-over jobs: " + std::to_string(passedOver) +
               (withLossyFiles ? ", lossy files: " + std::to_string(lossyFiles) : std::string()) + "\n";
    }

private:
    unsigned long steps = 0;
    unsigned long reported = 0;
    unsigned long duplicates = 0;
    unsigned long skippedFiles = 0;
    unsigned long passedOver = 0;
    unsigned long lossyFiles = 0;
};

} // namespace

Oconf::Oconf(int argc, char** argv)
    : CommandApp("oconf",
                 "check PATH... | explain [DIR] [--json] [--fail-on LIST] | get FILE PATH | set FILE "
                 "PATH VALUE | unset FILE PATH | format FILE | list FILE [PATH]") {
    start(argc, argv);
}

bool Oconf::construct() {
    nameAppLogger("oconf");
    cmdParser.specifyOptionWithValueArg("Value type for set (default string)", 't', "type", {});
    cmdParser.specifyOptionOnlyArg("One JSON object a line for check, explain and list", 0, "json");
    // --wait takes whole seconds; readWaitOption checks its text before any command runs.
    cmdParser.specifyOptionWithValueArg("Seconds set waits for another set in the file's directory "
                                        "(default 10; 0 tries once)",
                                        0, "wait", {});
    cmdParser.specifyOptionOnlyArg("Let set replace a file with more than one hard link, leaving the "
                                   "other names with the old content",
                                   0, "break-hard-links");
    cmdParser.specifyOptionWithValueArg("Exit 1 from explain when one of the conditions holds: duplicate, "
                                        "skipped, none, lossy (comma-separated)",
                                        0, "fail-on", {});
    cmdParser.specifyOptionWithValueArg("Lines of check: text (default) or github (workflow annotations)", 0,
                                        "format", {});
    cmdParser.specifyOptionOnlyArg("Only the files with problems, for check", 'q', "quiet");
    cmdParser.specifyOptionOnlyArg("Records of list ended by NUL, path and value apart by a line feed, "
                                   "unescaped",
                                   'z', "null");
    // get prints --default exactly as typed; see printDefault.
    cmdParser.specifyOptionWithValueArg("What get prints, with exit 0, when the node or attribute is missing",
                                        0, "default", {});
    cmdParser.addDocLine("Checks, explains, reads and edits scheduler configuration files (*.oconf).");
    cmdParser.addDocLine("");
    // The command table comes from commandHelps, which also carries the text each command shows
    // for its own --help.
    addCommandTable(commandHelps());
    cmdParser.addDocLine("");
    cmdParser.addDocLine("PATH names a node by the names below the top node joined by \".\" (\"root.\" in "
                         "front is ignored); NODEPATH=KEY names the attribute KEY of a node, =KEY one of "
                         "the top node. Setting an attribute to an empty VALUE removes it.");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("Words after the command are taken as typed; a VALUE that starts with \"-\" goes "
                         "after \"--\", which ends the options: oconf set FILE PATH -- -VALUE.");
    cmdParser.addDocLine("");
    cmdParser.addDocLine("set and unset lock FILE for its writers (waiting --wait seconds for another set), "
                         "refuse what is no regular file or has several hard links, change only the lines "
                         "of what they change, and replace FILE keeping its owner, group, mode, ACLs, "
                         "extended attributes and gzip compression. SIGINT or SIGTERM stop them with "
                         "nothing written (exit 6 or 5) until FILE is replaced; after that they exit 0.");
    cmdParser.addDocLine("");
    cmdParser.addDocLine(EscapingRule);
    cmdParser.addDocLine("");
    cmdParser.addDocLine("A directory stands for its *.oconf files. Types: bool, int, uint, float, string, "
                         "datetime, time-of-day, timezone, timespan, dir, file, list. Exit values: 0 done, "
                         "1 a file failed to load or loses text, a node or attribute is missing or a "
                         "--fail-on condition holds, 2 a file or directory named is missing, 4 any other "
                         "error, 5 or 6 stopped by SIGTERM or SIGINT. COMMAND --help shows the help of "
                         "one command.");
    return true;
}

std::vector<CommandApp::CommandHelp> Oconf::commandHelps() {
    // Each entry gives the command, its one-line summary, its usage line, the options it takes and
    // its help paragraphs, the last of them with the exit values.
    return {
        {"check PATH...",
         "report the files that fail to load or lose text",
         "check PATH... [--json | --format FORMAT] [--quiet]",
         {"json", "format", "quiet"},
         {"One line per file, a directory standing for its *.oconf files read as quorvel reads them: "
          "\"FILE: ok\", \"FILE:LINE: MESSAGE\" for a file that does not load or holds text a rewrite "
          "would lose (an error), \"FILE: warning: MESSAGE\" for an entry that is no regular file. "
          "--quiet leaves out the ok lines. --json prints one object a line with file, line (null for "
          "none), severity (ok, warning, error) and message; --format github prints the problems as "
          "workflow annotations, ::error file=FILE,line=LINE::MESSAGE or ::warning.",
          EscapingRule,
          "Exit values: 0 every file is ok, 1 a file does not load or loses text, 2 a file named is "
          "missing, 4 any other error (a directory that cannot be read), 5 or 6 stopped by SIGTERM or "
          "SIGINT."}},
        {"explain [DIR]",
         "why quorvel reports or skips each job",
         "explain [DIR] [--json] [--fail-on LIST]",
         {"json", "fail-on"},
         {"Every step of quorvel's scan of DIR (the installation's scheduler directory when none is "
          "named): each job reported or passed over with the rule, each file skipped with the reason. "
          "--json prints one object a line with file, job, verdict, reason, product, handle and "
          "duplicate. --fail-on exits 1 when a condition it names holds, duplicate (a handle is "
          "reported twice), skipped (a file is not read), none (no job is reported) or lossy (a file "
          "holds text a rewrite would lose), and prints a summary line on standard error.",
          EscapingRule,
          "Exit values: 0 done, 1 a --fail-on condition holds, 2 the DIR named is missing, 4 any other "
          "error, 5 or 6 stopped by SIGTERM or SIGINT."}},
        {"get FILE PATH",
         "print the value or subtree at PATH",
         "get FILE PATH [--default TEXT]",
         {"default"},
         {"Prints the value of the node at PATH, a node with children as its subtree in the file's form, "
          "and the text of the attribute NODEPATH=KEY. --default TEXT prints TEXT, as typed, when the "
          "node or attribute is missing.",
          "Exit values: 0 printed, 1 the node or attribute is missing (without --default), 2 FILE is "
          "missing, 4 FILE does not load or any other error."}},
        {"set FILE PATH VALUE",
         "set the value, creating the path",
         "set FILE PATH VALUE [--type TYPE] [--wait SECONDS] [--break-hard-links]",
         {"type", "wait", "break-hard-links"},
         {"Sets the value of the node at PATH, creating the nodes that are missing (a new node gets "
          "--type, string by default), or the attribute NODEPATH=KEY (an empty VALUE removes it), and "
          "replaces FILE changing only the lines of what it sets. It locks FILE for its writers, "
          "waiting --wait seconds for another set, refuses what is no regular file or has several hard "
          "links unless --break-hard-links is given, and keeps FILE's owner, group, mode, ACLs, "
          "extended attributes and gzip compression.",
          "Exit values: 0 set, 2 FILE or its directory is missing, 4 any other error, 5 or 6 stopped by "
          "SIGTERM or SIGINT; on every value but 0 nothing is written."}},
        {"unset FILE PATH",
         "remove the node at PATH with its subtree, or the attribute",
         "unset FILE PATH [--wait SECONDS] [--break-hard-links]",
         {"wait", "break-hard-links"},
         {"Removes the node at PATH with everything below it, or the attribute NODEPATH=KEY, and "
          "replaces FILE as set does, removing only the lines of what it removes.",
          "Exit values: 0 removed, 1 the node or attribute is missing, 2 FILE or its directory is "
          "missing, 4 any other error, 5 or 6 stopped by SIGTERM or SIGINT; on every value but 0 "
          "nothing is written."}},
        {"format FILE",
         "print the file as a save writes it",
         "format FILE",
         {},
         {"Prints FILE in the layout the library writes.",
          "Exit values: 0 printed, 2 FILE is missing, 4 FILE does not load or any other error."}},
        {"list FILE [PATH]",
         "print the path and value of every value and attribute",
         "list FILE [PATH] [-z | --json]",
         {"null", "json"},
         {"One line \"PATH=VALUE\" for every value and attribute below PATH (all of FILE when none is "
          "given) in the file's order, PATH being what get takes: the node path, or NODEPATH=KEY for an "
          "attribute. A line splits at its first \"=\": PATH writes its own \"=\" as \\x3d. -z prints "
          "records ended by NUL instead, PATH, a line feed and VALUE, unescaped; --json one object a "
          "line with path, attribute (null for a node's value), type and value.",
          EscapingRule,
          "Exit values: 0 listed, 1 the node or attribute at PATH is missing, 2 FILE is missing, 4 FILE "
          "does not load or any other error."}},
    };
}

// A file that does not parse is named with its line, as check names it.
int Oconf::runCommand(const std::string& command, const std::vector<std::string>& words) {
    try {
        // The interrupted reads are caught before the general Exception handler and exit with the
        // value of the interruption.
        return runSubCommand(command, words);
    } catch (const ConfFile::Load_Interrupted& e) {
        return fail(oneLine(e), interruption());
    } catch (const FileTools::FileToString_Interrupted& e) {
        return fail(oneLine(e), interruption());
    } catch (const Exception& e) {
        // A missing file or directory exits 2, whatever the command.
        if (namesMissingEntry(e)) {
            return fail(oneLine(e), ExitMissing);
        }
        // An error without a line, or with no word to name the file, is rethrown to the caller;
        // one with a line is shown as FILE:LINE: MESSAGE, with the first word as FILE.
        if (words.empty() || ConfFile::failedLine(e) == 0) {
            throw;
        }
        return fail(oneLine(describeLoadError(words.front(), e)), ExitFailure);
    }
}

int Oconf::runSubCommand(const std::string& command, const std::vector<std::string>& words) {
    // --type and --wait are validated for every command, so a bad value is refused even by a
    // command that does not read it.
    const int type = requestedType();
    if (type < 0 || !readWaitOption()) {
        return ExitUsage;
    }
    if (command == "check") {
        // check takes one or more words, all of which must name files or directories.
        return checkWordCount(words, 1, words.size(), "oconf check PATH...") &&
                       namesFiles(command, words.begin(), words.end())
                   ? check(words)
                   : ExitUsage;
    }
    if (command == "explain") {
        return checkWordCount(words, 0, 1, "oconf explain [DIR] [--json] [--fail-on LIST]") &&
                       namesFiles(command, words.begin(), words.end())
                   ? explain(words)
                   : ExitUsage;
    }
    if (command == "get") {
        return checkWordCount(words, 2, 2, "oconf get FILE PATH") &&
                       namesFiles(command, words.begin(), words.begin() + 1)
                   ? get(words[0], words[1])
                   : ExitUsage;
    }
    if (command == "set") {
        return checkWordCount(words, 3, 3, "oconf set FILE PATH VALUE [--type TYPE]") &&
                       namesFiles(command, words.begin(), words.begin() + 1)
                   ? set(words[0], words[1], words[2], type)
                   : ExitUsage;
    }
    if (command == "unset") {
        return checkWordCount(words, 2, 2, "oconf unset FILE PATH") &&
                       namesFiles(command, words.begin(), words.begin() + 1)
                   ? unset(words[0], words[1])
                   : ExitUsage;
    }
    if (command == "format") {
        return checkWordCount(words, 1, 1, "oconf format FILE") &&
                       namesFiles(command, words.begin(), words.end())
                   ? format(words[0])
                   : ExitUsage;
    }
    if (command == "list") {
        return checkWordCount(words, 1, 2, "oconf list FILE [PATH] [-z | --json]") &&
                       namesFiles(command, words.begin(), words.begin() + 1)
                   ? list(words)
                   : ExitUsage;
    }
    return fail("Unknown command '" + command + "'; see --help", ExitUsage);
}

// An empty word is most often a variable that a script left unset: read as the current directory or
// the installation's, it would check or explain another file than the one meant.
bool Oconf::namesFiles(const std::string& command, std::vector<std::string>::const_iterator first,
                       std::vector<std::string>::const_iterator last) {
    // Example: oconf check a.oconf "" is refused with a usage exit before any file is read.
    if (std::find(first, last, std::string()) == last) {
        return true;
    }
    fail("An empty word names no file or directory; give oconf " + command + " a path", ExitUsage);
    return false;
}

int Oconf::check(const std::vector<std::string>& paths) {
    std::string formatName = "text";
    // formatNamed records whether --format was given at all, so --json together with --format text
    // is refused too.
    const bool formatNamed = cmdParser.getOptionValue("format", formatName);
    const std::optional<CheckReport::Format> format = CheckReport::formatNamed(formatName);
    if (!format) {
        return fail("Unknown format '" + formatName + "' for --format; one of text, github", ExitUsage);
    }
    const bool json = cmdParser.haveOption("json");
    if (json && formatNamed) {
        return fail("--json and --format exclude each other", ExitUsage);
    }
    // checkReport is set here, before the first checkFile, which prints through it.
    checkReport.emplace(json ? CheckReport::Format::Json : *format, cmdParser.haveOption("quiet"));
    int result = ExitSuccess;
    for (const std::string& path : paths) {
        // A word that is not a directory is read as a single file named as typed; if nothing is
        // there, the load error marks it missing.
        if (!DirTools::isDir(path)) {
            if (interruption() != 0) {
                return interruption();
            }
            // The larger exit value wins, the values being 0 ok, 1 problem, 2 missing and 4 other
            // error in the help: one ok file and one missing file end with 2.
            result = std::max(result, checkFile(path, false));
            continue;
        }
        std::vector<std::string> files;
        try {
            files = Scanner::listFiles(path);
        } catch (const Exception& e) {
            // A directory that cannot be listed sets the general failure, and the remaining paths
            // are still checked.
            result = fail(oneLine(e), ExitFailure);
            continue;
        }
        if (files.empty()) {
            // An empty directory is only reported and does not change the exit value.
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

int Oconf::checkFile(const std::string& file, bool listed) {
    try {
        const std::optional<std::string> text = readForCheck(file, listed);
        // No text means a listed entry that is not a regular file: a warning with exit 0, not a
        // failure.
        if (!text) {
            printFinding({file, 0, CheckReport::Severity::Warning, "skipped: not a regular file"});
            return ExitSuccess;
        }
        const std::vector<ConfLayout::Warning> warnings = strictWarnings(*text, file);
        if (warnings.empty()) {
            printFinding({file, 0, CheckReport::Severity::Ok, ""});
        }
        for (const ConfLayout::Warning& warning : warnings) {
            printFinding({file, warning.line, CheckReport::Severity::Error, warning.message});
        }
        // Any warning makes the file fail with 1; a file without warnings gives a single ok
        // finding.
        return warnings.empty() ? ExitSuccess : ExitNotFound;
    } catch (const ConfFile::Load_Interrupted&) {
        // Interruptions go on to runCommand, which exits with the interruption's value instead of
        // reporting the file.
        throw;
    } catch (const FileTools::FileToString_Interrupted&) {
        throw;
    } catch (const Exception& e) {
        unsigned long line = 0;
        const std::string message = loadErrorMessage(e, line);
        printFinding({file, line, CheckReport::Severity::Error, message});
        // A load error is reported against its line, if it has one, and the file fails with 2 when
        // it is missing, else with 1.
        return namesMissingEntry(e) ? ExitMissing : ExitNotFound;
    }
}

// A listed file is read as the scan reads it, one given as typed.
std::optional<std::string> Oconf::readForCheck(const std::string& file, bool listed) {
    return listed ? FileTools::readRegularFile(file)
                  : std::optional<std::string>(ConfFile::readNamedFile(file));
}

// Read strictly: a file that loads may still hold text that a rewrite would lose, or values that its
// readers take as something else; both in the order of their lines.
std::vector<ConfLayout::Warning> Oconf::strictWarnings(const std::string& text, const std::string& file) {
    ConfLayout layout;
    // The tree is loaded to fill layout and to feed ValueCheck; the load stops early once a signal
    // arrives.
    const NodePointer root = ConfFile().stopWhen(stoppedBySignal).loadText(text, file, layout);
    const std::vector<ConfLayout::Warning> valueWarnings = ValueCheck::warnings(text, *root, layout);
    std::vector<ConfLayout::Warning> warnings;
    // std::merge needs both lists ordered by line, as the comment above says they are; on equal
    // lines the layout's warnings come first.
    std::merge(layout.warnings().begin(), layout.warnings().end(), valueWarnings.begin(), valueWarnings.end(),
               std::back_inserter(warnings),
               [](const ConfLayout::Warning& a, const ConfLayout::Warning& b) { return a.line < b.line; });
    return warnings;
}

void Oconf::printFinding(const CheckReport::Finding& finding) const {
    // Nothing is printed when the report gives no line for the finding.
    if (const std::optional<std::string> line = checkReport->line(finding)) {
        printLine(*line);
    }
}

// A file the scan reads a second time: what it read first is gone once its steps are told.
bool Oconf::losesText(const std::string& file) {
    try {
        const std::optional<std::string> text = readForCheck(file, true);
        // An entry that is not a regular file yields no text and counts as not lossy.
        return text && !strictWarnings(*text, file).empty();
    } catch (const Exception& e) {
        // Any other load error counts as not lossy; only running out of memory propagates.
        if (e.reportsOutOfMemory()) {
            throw;
        }
        return false;
    }
}

int Oconf::explain(const std::vector<std::string>& words) {
    std::vector<std::string> failOn;
    // --fail-on is parsed before the scan, so an unknown condition ends the command before any
    // output.
    if (!requestedConditions(failOn)) {
        return ExitUsage;
    }
    Scanner scanner;
    std::string errorText;
    // Without DIR the directory comes from the registry through getConfDir; with one it is used as
    // named.
    if (words.empty() ? !scanner.getConfDir("", errorText) : !scanner.useNamedDir(words.front(), errorText)) {
        if (words.empty()) {
            return fail(installationDirProblem(scanner.schedulerDir), ExitFailure);
        }
        // A named directory exits 2 only when nothing is at the path; one that exists but cannot
        // be used exits 4.
        return fail(oneLine(errorText), isMissing(words.front()) ? ExitMissing : ExitFailure);
    }
    const bool json = cmdParser.haveOption("json");
    const bool lossy = std::find(failOn.begin(), failOn.end(), "lossy") != failOn.end();
    ExplainTally tally;
    std::string lastFile;
    // stopWhen lets the scan itself stop on a signal, and the observer also returns early, so no
    // step is counted or printed after the signal.
    scanner.stopWhen([] { return interruption() != 0; });
    scanner.observe([&](const Scanner::Step& step) {
        if (interruption() != 0) {
            return;
        }
        tally.count(step);
        // Each file is reread for lossy text once, on its first step, which relies on a file's
        // steps arriving together; a file the scan did not load is not reread.
        if (lossy && step.file != lastFile) {
            lastFile = step.file;
            const bool loaded = step.verdict != Scanner::JobVerdict::FileSkipped &&
                                step.verdict != Scanner::JobVerdict::NotRegularFile;
            if (loaded && losesText(step.file)) {
                tally.countLossyFile();
            }
        }
        printLine(json ? jsonLine(step) : textLine(step));
    });
    scanner.run();
    // An interrupted run exits with the interruption's value and prints no summary.
    if (interruption() != 0) {
        return interruption();
    }
    if (tally.sawNothing()) {
        report(noFilesLine(scanner.schedulerDir));
    }
    // Without --fail-on the run exits 0 and prints no summary.
    if (failOn.empty()) {
        return ExitSuccess;
    }
    report(tally.summary(lossy));
    // Example: --fail-on none,duplicate with one reported job and no duplicate handle holds
    // neither condition, so the exit is 0.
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
        // substr with npos takes the rest after the last comma. Example: duplicate,,none yields
        // duplicate and then the empty word, which is refused; a trailing comma gives an empty
        // last word too.
        const std::string word = list.substr(start, comma == std::string::npos ? comma : comma - start);
        if (std::find(std::begin(ExplainTally::Conditions), std::end(ExplainTally::Conditions), word) ==
            std::end(ExplainTally::Conditions)) {
            fail("Unknown condition '" + word + "' for --fail-on; one of duplicate, skipped, none, lossy",
                 ExitUsage);
            return false;
        }
        // A repeated name is kept and only repeats the same test.
        conditions.push_back(word);
    }
    return true;
}

std::string Oconf::installationDirProblem(const std::string& schedulerDir) {
    // The message names the registry key and root the directory was looked up from, so the user
    // sees which setting to check.
    const std::string source = "key \"" + std::string(Scanner::ConfigurationDirKey) + "\" in registry \"" +
                               FileRegistry::getRootDir() + "\"";
    const std::string advice = "; name the scheduler directory: oconf explain DIR";
    // An empty schedulerDir means the registry gave no directory; otherwise it gave one that could
    // not be found.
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
    // The cases are tried in order: a file that failed to load, a file that is not regular, a
    // file-level verdict without a job, a job passed over (no handle), then a reported job, as in
    // FILE: JOB: reported: product "P", handle "H" (duplicate handle).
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
    // get reads FILE as typed and loads the whole tree; the load stops once a signal arrives.
    const NodePointer root =
        ConfFile().stopWhen(stoppedBySignal).loadText(ConfFile::readNamedFile(file), file);
    const ConfPath path(word);
    const ConfPath::Reach reached = path.reach(root);
    const bool hasDefault = cmdParser.haveOption("default");
    // A missing node prints the default when --default is given, else exits 1 with a hint when an
    // attribute of that name stands there.
    if (!reached.exists) {
        return hasDefault ? printDefault() : failMissingNode(file, path, reached);
    }
    const ConfNode& node = *reached.node;
    if (path.namesAttribute) {
        // The node exists but may lack the attribute; the same default rule then applies.
        const auto entry = node.attributes.find(path.attribute);
        if (entry == node.attributes.end()) {
            return hasDefault ? printDefault()
                              : fail("No attribute \"" + word + "\" in \"" + file + "\"", ExitNotFound);
        }
        printLine(entry->second);
        return ExitSuccess;
    }
    // A node with children is printed as its subtree in the file's form through outputBytes; a
    // leaf prints its value as one line.
    if (!node.childOrder.empty()) {
        outputBytes(ConfFile::subtreeText(node));
        return ExitSuccess;
    }
    printLine(node.getAsString());
    return ExitSuccess;
}

// As typed: a default in quotes is printed with them, as get prints a value in quotes.
int Oconf::printDefault() const {
    printLine(optionAsTyped("default"));
    return ExitSuccess;
}

int Oconf::list(const std::vector<std::string>& words) {
    // -z is looked up by its short letter, which names the same option as --null.
    const bool records = cmdParser.haveOption('z');
    const bool json = cmdParser.haveOption("json");
    if (records && json) {
        return fail("-z and --json exclude each other", ExitUsage);
    }
    const std::string& file = words.front();
    const NodePointer root =
        ConfFile().stopWhen(stoppedBySignal).loadText(ConfFile::readNamedFile(file), file);
    std::vector<ConfListing::Entry> entries;
    // One word lists the whole file; a second word narrows the listing to a node's subtree or to a
    // single attribute.
    if (words.size() == 1) {
        entries = ConfListing::entries(*root);
    } else {
        const ConfPath path(words[1]);
        const ConfPath::Reach reached = path.reach(root);
        if (!reached.exists) {
            return fail("No node \"" + path.nodePath + "\" in \"" + file + "\"", ExitNotFound);
        }
        if (!path.namesAttribute) {
            entries = ConfListing::entries(*reached.node);
        } else if (reached.node->attributes.count(path.attribute) != 0) {
            entries.push_back(ConfListing::attributeEntry(*reached.node, path.attribute));
        } else {
            return fail("No attribute \"" + words[1] + "\" in \"" + file + "\"", ExitNotFound);
        }
    }
    for (const ConfListing::Entry& entry : entries) {
        if (records) {
            // Each record ends with a NUL byte, written raw through outputBytes instead of as a
            // line.
            outputBytes(ConfListing::record(entry) + std::string(1, '\0'));
        } else {
            printLine(json ? ConfListing::jsonLine(entry) : ConfListing::textLine(entry));
        }
    }
    return ExitSuccess;
}

int Oconf::set(const std::string& file, const std::string& path, const std::string& value, int type) {
    // The lambda runs inside rewrite while FILE is locked; the references it captures live until
    // set returns, after rewrite has finished.
    return rewrite(file, [&](const NodePointer& root) { return edit(root, path, value, type); });
}

int Oconf::unset(const std::string& file, const std::string& word) {
    return rewrite(file, [&](const NodePointer& root) { return remove(root, file, word); });
}

// Locked, read and replaced as one file, so that concurrent changes never lose one another; the new
// text changes only what the change made differ.
int Oconf::rewrite(const std::string& file, const std::function<int(const NodePointer&)>& change) {
    try {
        // Opening the target takes the lock for FILE's writers, waiting as targetOptions says, and
        // gives the text the tree is loaded from.
        TargetFile target(file, targetOptions());
        const NodePointer root = ConfFile().stopWhen(stoppedBySignal).loadText(target.getText(), file);
        // A refused change returns before replace, so nothing is written.
        if (const int refused = change(root); refused != ExitSuccess) {
            return refused;
        }
        // ConfSplice builds the new text from the old text and the edited tree, so the lines of
        // untouched nodes stay as they were.
        target.replace(ConfSplice::splice(target.getText(), *root, file, stoppedBySignal));
        return ExitSuccess;
    } catch (const TargetFile::Interrupted& e) {
        // An interruption before the replace exits with the value the signal set, 5 or 6 in the
        // help, because exitValueAfterRun is handed success.
        return fail(oneLine(e), exitValueAfterRun(ExitSuccess));
    } catch (const TargetFile::Replace_Unsynced& e) {
        // Past the commit point: the change is made, only its durability is in doubt.
        report("WARNING: " + oneLine(e) + "\n");
        return ExitSuccess;
    } catch (const TargetFile::Open_HardLinked& e) {
        // A file with several hard links is refused with exit 4, naming the option that overrides
        // it; any other exception goes on to runCommand.
        return fail(oneLine(e) + "; --break-hard-links replaces it all the same", ExitFailure);
    }
}

// A node goes with its subtree, an attribute alone; what is not there is missing, as for get.
int Oconf::remove(const NodePointer& root, const std::string& file, const std::string& word) {
    const ConfPath path(word);
    const ConfPath::Reach reached = path.reach(root);
    if (!reached.exists) {
        return failMissingNode(file, path, reached);
    }
    ConfNode& node = *reached.node;
    if (path.namesAttribute) {
        // NODEPATH= with nothing after it names no attribute.
        if (path.attribute.empty()) {
            return fail("Missing attribute name after \"=\"", ExitUsage);
        }
        // erase returns the number of entries removed, 0 when the attribute was not there.
        if (node.attributes.erase(path.attribute) == 0) {
            return fail("No attribute \"" + word + "\" in \"" + file + "\"", ExitNotFound);
        }
        return ExitSuccess;
    }
    // Only the top node has no parent.
    if (node.parent == nullptr) {
        return fail("The top node cannot be removed", ExitUsage);
    }
    // The node is removed through its parent, by name, together with its subtree.
    node.parent->removeChild(node.name);
    return ExitSuccess;
}

int Oconf::failMissingNode(const std::string& file, const ConfPath& path, const ConfPath::Reach& reached) {
    // shadowedAttribute names an attribute standing where the missing node would be, so the
    // message can point to the NODEPATH=KEY form.
    const std::string attribute = ConfPath::shadowedAttribute(reached);
    return fail("No node \"" + path.nodePath + "\" in \"" + file + "\"" +
                    (attribute.empty() ? "" : "; there is an attribute " + attribute),
                ExitNotFound);
}

TargetFile::Options Oconf::targetOptions() const {
    TargetFile::Options options;
    // waitSeconds holds what readWaitOption read when --wait was given.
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
        // Missing nodes are created along reached.missing; they take the requested type when the
        // path ends at a value, and TypeNone when it ends at an attribute.
        node = node->ensureNodePath(reached.missing,
                                    path.namesAttribute ? static_cast<int>(ConfNode::TypeNone) : type);
    }
    // A null node here means the path could be neither reached nor created.
    if (node.isNull()) {
        return fail("Invalid node path \"" + word + "\"", ExitUsage);
    }
    if (path.namesAttribute) {
        return setAttribute(*node, path.attribute, value, type);
    }
    // An existing node keeps its type: an explicit --type that differs is refused when the node
    // already has a value type, and without --type the value is taken by the node's own type.
    if (reached.exists && cmdParser.haveOption("type") &&
        node->valueType != static_cast<std::uint32_t>(type) &&
        TypedValue::isValueType(static_cast<int>(node->valueType))) {
        return fail("Node \"" + path.nodePath + "\" is of type " +
                        ConfNode::mapConfType(static_cast<int>(node->valueType)) + ", not " +
                        ConfNode::mapConfType(type) + "; --type does not change the type of a node",
                    ExitFailure);
    }
    // assign's cause is shown as it is on failure, with exit 4.
    const auto assigned = TypedValue::assign(*node, value);
    return assigned.succeeded() ? ExitSuccess : fail(assigned.getCause(), ExitFailure);
}

// An attribute holds text as it stands; an empty text removes it, as an empty attribute line does.
int Oconf::setAttribute(ConfNode& node, const std::string& key, const std::string& value, int type) {
    if (key.empty()) {
        return fail("Missing attribute name after \"=\"", ExitUsage);
    }
    // These three names are refused as attribute keys.
    if (key == "type" || key == "value" || key == "separator") {
        return fail("\"" + key + "\" is the node's own setting, not an attribute", ExitFailure);
    }
    // type is TypeString unless --type names another, so an explicit --type string still passes.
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
    // The tree is written in the library's own layout, not in the file's.
    printTree(ConfFile().stopWhen(stoppedBySignal).loadText(ConfFile::readNamedFile(file), file));
    return ExitSuccess;
}

void Oconf::printTree(const NodePointer& node) {
    outputBytes(ConfFile::toText(*node));
}

bool Oconf::stoppedBySignal() {
    // The stop test handed to every load and splice.
    return interruption() != 0;
}

bool Oconf::readWaitOption() {
    std::string text;
    if (!cmdParser.getOptionValue("wait", text)) {
        return true;
    }
    // Only plain digits pass, so an empty text, a sign or a space is refused; at most nine digits
    // keep std::stol in range, and 0 is accepted.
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
        // Without --type, set creates nodes of string type.
        return ConfNode::TypeString;
    }
    const int type = ConfNode::mapConfType(name);
    // A name that maps to no value type is refused; -1 tells runSubCommand to exit with a usage
    // error.
    if (!TypedValue::isValueType(type)) {
        fail("Unknown value type '" + name + "'", ExitUsage);
        return -1;
    }
    return type;
}

} // namespace Ardeno
