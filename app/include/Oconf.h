#pragma once
// Oconf: checks, explains, reads and edits configuration files for administrators.

#include "CheckReport.h"
#include "CommandApp.h"
#include "ConfLayout.h"
#include "ConfNode.h"
#include "ConfPath.h"
#include "Scanner.h"
#include "SmartPointer.h"
#include "TargetFile.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Ardeno {

// Sub-commands:
//   check PATH...            one line per file: "FILE: ok" or "FILE:LINE: MESSAGE", also for text a
//                            rewrite would lose and values that do not read back (ValueCheck); exit 1
//                            if any fails; --json or --format github for a machine, --quiet for the
//                            problems alone
//   explain [DIR] [--json] [--fail-on LIST]
//                            every step of quorvel's scan: each job reported or passed over with the
//                            rule, each file skipped with the reason; --json gives one object a line;
//                            --fail-on exits 1 when a named condition holds, with a summary
//   get FILE PATH            the value of the node at the dotted path, or its subtree as saved
//   set FILE PATH VALUE      creates the path when missing, sets the value, replaces the file (see
//                            TargetFile); --wait SECONDS bounds the wait for the file's lock,
//                            --break-hard-links lets it replace a file with several names; --type
//                            gives a new node's type and must name an existing node's own
//   unset FILE PATH          removes the node at the path with its subtree, or the attribute, and
//                            replaces the file as set does
//   format FILE              the file as a save writes it
//   list FILE [PATH]         "PATH=VALUE" for every value and attribute; -z or --json for a machine
// An option is taken only by the commands whose help entry names it, and refused by the others.
// FILE and DIR are taken as typed by every command, as the system resolves them (no "\" converted,
// no variables, ".." after a link as the kernel sees it), so that get reads the file set writes; an
// empty one is refused. Values are printed with every byte.
// PATH names a node or, as NODEPATH=KEY, an attribute (see ConfPath); get and set read it alike.
// A directory stands for its "*.oconf" files in the order quorvel scans them, read as quorvel reads
// them. Text output escapes backslashes and control bytes (EscapingRule), so that one line is one
// file or step and decodes back to its bytes; check and explain stop at their next file or line
// after SIGINT or SIGTERM, and a load of a file stops within its next megabyte. A file or directory
// named that is missing gives exit value 2.
class Oconf : public CommandApp {
public:
    Oconf(int argc, char** argv);

    bool construct() override;

protected:
    int runCommand(const std::string& command, const std::vector<std::string>& words) override;

private:
    using NodePointer = ArdenoCorelib::SmartPointer<ArdenoCorelib::ConfNode>;

    // How a script decodes a text line, as the help states it.
    static constexpr const char* EscapingRule =
        "Text lines (check, explain, list) write a backslash as \\\\, NUL as \\0, a line feed as "
        "\\n, every other byte below 0x20, the byte 0x7F and both bytes of a C1 control (0xC2 "
        "followed by 0x80 to 0x9F) as \\x and two lower-case hex digits, and every other byte as "
        "itself. Read from the left, each \\\\, \\0, \\n and \\xHH stands for its byte. "
        "JSON carries names as they are.";

    // The help of each sub-command, for the table and for COMMAND --help.
    static std::vector<CommandHelp> commandHelps();

    // The sub-command itself; runCommand reports the load errors it lets through.
    int runSubCommand(const std::string& command, const std::vector<std::string>& words);

    // False, after the error line, when one of the words that name files is empty.
    static bool namesFiles(const std::string& command, std::vector<std::string>::const_iterator first,
                           std::vector<std::string>::const_iterator last);
    int check(const std::vector<std::string>& paths);
    // The check line of one file: a listed one is read as the scan reads it, one given as typed.
    int checkFile(const std::string& file, bool listed);
    // The bytes of the file; nothing for a listed entry that is no regular file. Throws what the
    // read throws.
    static std::optional<std::string> readForCheck(const std::string& file, bool listed);
    // What check warns of in a file that loads, in the order of the lines. Throws what the load throws.
    static std::vector<ArdenoCorelib::ConfLayout::Warning> strictWarnings(const std::string& text,
                                                                          const std::string& file);
    void printFinding(const CheckReport::Finding& finding) const;
    // Whether a listed file that loads holds what check warns of, for --fail-on lossy.
    static bool losesText(const std::string& file);
    int explain(const std::vector<std::string>& words);
    // The conditions given with --fail-on; false, after the error line, for a word that names none.
    bool requestedConditions(std::vector<std::string>& conditions);
    int get(const std::string& file, const std::string& word);
    // Prints the text of --default in place of what get did not find.
    int printDefault() const;
    int list(const std::vector<std::string>& words);
    int set(const std::string& file, const std::string& path, const std::string& value, int type);
    int unset(const std::string& file, const std::string& word);
    // Loads FILE under its lock, makes the change in the tree and replaces FILE with the text it then
    // has; the change's exit value, after its failure line, when it refuses.
    int rewrite(const std::string& file, const std::function<int(const NodePointer&)>& change);
    // The change of an unset; the exit value, after a failure line.
    static int remove(const NodePointer& root, const std::string& file, const std::string& word);
    // The failure of a path whose node is missing from FILE.
    static int failMissingNode(const std::string& file, const ConfPath& path, const ConfPath::Reach& reached);
    // The change of a set, made in the loaded tree; the exit value, after a failure line.
    int edit(const NodePointer& root, const std::string& word, const std::string& value, int type);
    static int setAttribute(ArdenoCorelib::ConfNode& node, const std::string& key, const std::string& value,
                            int type);
    int format(const std::string& file);

    // The error of explain without a directory: what it read from where, and what to do.
    static std::string installationDirProblem(const std::string& schedulerDir);
    static std::string textLine(const Scanner::Step& step);
    static std::string unescapedTextLine(const Scanner::Step& step);
    static std::string jsonLine(const Scanner::Step& step);
    // Prints the tree in the form a save writes.
    static void printTree(const NodePointer& node);
    // The stop condition of every load: SIGINT or SIGTERM came.
    static bool stoppedBySignal();
    // The type code given with --type (string when not given); -1 for a name that is not a value type.
    int requestedType();
    // Takes the seconds of --wait; false, after the error line, for anything but whole seconds.
    bool readWaitOption();
    ArdenoFilelib::TargetFile::Options targetOptions() const;

    // How long set waits for another set in the same directory when --wait does not say.
    static constexpr long DefaultWaitSeconds = 10;
    long waitSeconds = DefaultWaitSeconds;
    // How check prints what it finds, set when it starts.
    std::optional<CheckReport> checkReport;
};

} // namespace Ardeno
