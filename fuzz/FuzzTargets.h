// FuzzTargets: the entry functions of the fuzz targets, shared by the libFuzzer programs of this
// folder and the test that replays fuzz/regressions in the ordinary test build.
#pragma once

#include "CmdParser.h"
#include "ConfFile.h"
#include "ConfLayout.h"
#include "ConfNode.h"
#include "ConfSplice.h"
#include "DateTime.h"
#include "DateTimeDetails.h"
#include "Exception.h"
#include "File.h"
#include "GlobMatcher.h"
#include "Logger.h"
#include "ParamStream.h"
#include "PathTools.h"
#include "ReferenceConfReader.h"
#include "StringSplitter.h"
#include "StringStream.h"
#include "StringTools.h"
#include "TemporaryDirectory.h"
#include "TimeSpan.h"
#include "TimeZone.h"
#include "Unicode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace QuorvelFuzz {

using ArdenoCorelib::CmdParser;
using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfLayout;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::ConfSplice;
using ArdenoCorelib::DateTime;
using ArdenoCorelib::DateTimeDetails;
using ArdenoCorelib::Exception;
using ArdenoCorelib::GlobMatcher;
using ArdenoCorelib::Logger;
using ArdenoCorelib::ParamStream;
using ArdenoCorelib::PrimitiveStream;
using ArdenoCorelib::SharedString;
using ArdenoCorelib::SmartPointer;
using ArdenoCorelib::StringSplitter;
using ArdenoCorelib::StringStream;
using ArdenoCorelib::StringTools;
using ArdenoCorelib::TimeSpan;
using ArdenoCorelib::TimeZone;
using ArdenoFilelib::File;
using ArdenoFilelib::PathTools;

// ---- Input helpers

// Each byte becomes the wide character of the same value, so the wide forms see the narrow text.
inline std::wstring widen(const std::string& text) {
    std::wstring wide;
    for (const char byte : text) {
        wide += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    }
    return wide;
}

// The lines of the input without their line feeds; never empty. Inputs made of several values keep
// one a line, which keeps the seed files readable.
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (const char byte : text) {
        if (byte == '\n') {
            lines.emplace_back();
        } else {
            lines.back() += byte;
        }
    }
    return lines;
}

// ---- Exception: the first line is a "@id{text};" template, each further line one parameter.

inline const std::string FuzzLocation = " @logsrc{file=\"fuzz/FuzzTargets\" line=1};";

// The position of a parameter line picks its type, so every type meets every kind of text.
inline ParamStream makeTypedParams(const std::vector<std::string>& lines) {
    ParamStream params;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        const std::string& line = lines[index];
        switch (index % 5) {
        case 1:
            params << line;
            break;
        case 2:
            params << static_cast<long long>(StringTools::toInt64(line));
            break;
        case 3:
            params << widen(line);
            break;
        case 4:
            params << StringTools::toDouble(line);
            break;
        default:
            params << DateTime(StringTools::toUInt64(line), TimeZone::unset());
        }
    }
    return params;
}

inline void renderAllForms(const Exception& exception) {
    for (const bool withName : {false, true}) {
        exception.getFullMessage(withName);
        exception.getFullMessageW(withName);
    }
}

// Narrow and wide templates, alone and as the cause inside another exception.
inline void fuzzExceptionTemplate(const std::string& input) {
    const std::vector<std::string> lines = splitLines(input);
    const ParamStream params = makeTypedParams(lines);
    const Exception narrow(lines.front(), FuzzLocation, params);
    const Exception wide(widen(lines.front()), FuzzLocation, params);
    renderAllForms(narrow);
    renderAllForms(wide);
    renderAllForms(Exception(FuzzLocation, narrow));
    renderAllForms(Exception(FuzzLocation, wide));
}

// ---- ParamStream: the first line is the text with "%" placeholders, each further line one element
// as "<type name> <stored text>" ("int64 42", "time 3919129200000", "string /etc/a.oconf").

// An element with any stored text: the display forms must cope with text no `<<` would produce.
inline PrimitiveStream::ElementDef parseElement(const std::string& line) {
    const std::size_t space = line.find(' ');
    PrimitiveStream::ElementDef element;
    element.type = PrimitiveStream::mapElementType(line.substr(0, space));
    element.value = space == std::string::npos ? std::string() : line.substr(space + 1);
    return element;
}

// Every typed read; the one of the element's own type parses the stored text.
inline void readAsEveryType(const PrimitiveStream::ElementDef& element) {
    std::tuple<bool, char, wchar_t, int, unsigned int, long long, unsigned long long, double, DateTime,
               std::string, std::wstring, SharedString>
        targets;
    std::apply([&element](auto&... target) { (element.get(target), ...); }, targets);
}

inline void fuzzParamStreamFormat(const std::string& input) {
    const std::vector<std::string> lines = splitLines(input);
    ParamStream params;
    for (std::size_t index = 1; index < lines.size(); ++index) {
        PrimitiveStream::ElementDef element = parseElement(lines[index]);
        if (params.write(element)) {
            readAsEveryType(element);
        }
    }
    params.format(lines.front());
    params.format(widen(lines.front()));
    // More placeholders than elements, and a stream appended to itself.
    params.concatenate(params);
    params.format(lines.front() + lines.front());
    params.getNext();
    params.getNextW();
}

// ---- Date, time, span and zone: the whole input is read as each kind of value, written out and
// read back, and the values then meet in the calendar arithmetic.

inline DateTime readDateTime(const std::string& text) {
    DateTimeDetails details(text);
    for (const bool compact : {false, true}) {
        DateTimeDetails(details.getString(true, compact, true));
    }
    details.normalize();
    const DateTime instant(details);
    DateTimeDetails(instant.getGmtString(true, false, true));
    DateTimeDetails(instant.getLocalString(true, true, true));
    return instant;
}

inline TimeSpan readTimeSpan(const std::string& text) {
    const TimeSpan span(text);
    TimeSpan(span.getString());
    span.countMilliseconds();
    return span;
}

inline TimeZone readTimeZone(const std::string& text, const DateTime& context) {
    TimeZone zone = TimeZone::unset();
    zone.set(text, context);
    TimeZone().set(zone.getString(), context);
    TimeZone iso = TimeZone::unset();
    iso.setISO(text, context);
    TimeZone().setISO(iso.getIsoString(context), context);
    return zone;
}

inline void fuzzDateTimeText(const std::string& input) {
    DateTime instant = readDateTime(input);
    const TimeSpan span = readTimeSpan(input);
    const TimeZone zone = readTimeZone(input, instant);
    const long long year = instant.getGmt().year;
    zone.isDST(instant);
    zone.getDstStart(year);
    zone.getDstEnd(year);
    instant.setTimeZone(zone);
    instant.getLocalString(true, false, true);
    instant += span;
    instant -= span;
    instant.alignTZ(span, zone);
}

// ---- StringSplitter: argument lines in both modes, and lists and maps split with the flags the
// callers pass (21: trim, skip empty, quote aware), joined with quotes and split again.

inline constexpr int CallerFlags =
    StringSplitter::SplitTrim | StringSplitter::SplitSkipEmpty | StringSplitter::SplitQuoted;

inline void fuzzStringSplitter(const std::string& input) {
    for (const bool interpretEscapes : {false, true}) {
        StringSplitter::splitArgString(input, interpretEscapes);
    }
    const auto list = StringSplitter::toList(input, ',', CallerFlags);
    StringSplitter::toList(StringSplitter::join(list, ',', StringSplitter::SplitQuoted), ',', CallerFlags);
    const auto map = StringSplitter::toMap(input, ';', '=', CallerFlags);
    StringSplitter::toMap(StringSplitter::join(map, ';', '=', StringSplitter::SplitQuoted), ';', '=',
                          CallerFlags);
    StringSplitter::toMapFirstOf(input, ";,", ":=", CallerFlags);
    StringSplitter::toList(widen(input), L", ", CallerFlags);
}

// ---- Argument splitting read only as far as needed: argumentAfter and mapValue must give what the
// full split (splitArgString, toMap) gives, for the word and the key the scanner asks for and for the
// arguments and keys the input itself holds. The input is an argument line; its word after
// "--attributes", or the whole input when there is none, is the attribute text.

template <typename Found>
void expectFullSplit(const char* what, const std::string& asked, const Found& narrow, const Found& full) {
    if (narrow != full) {
        std::fprintf(stderr, "%s [%s]: read only as far as needed [%s], full split [%s]\n", what,
                     asked.c_str(), narrow.value_or("(none)").c_str(), full.value_or("(none)").c_str());
        std::abort();
    }
}

inline std::optional<std::string> argumentAfterInFull(const std::vector<std::string>& arguments,
                                                      const std::string& word) {
    const auto at = std::find(arguments.begin(), arguments.end(), word);
    return at == arguments.end() || at + 1 == arguments.end() ? std::nullopt
                                                              : std::optional<std::string>(*(at + 1));
}

// The first arguments and keys of an input are enough words and keys to ask for; more only
// lengthen a run.
inline constexpr std::size_t MostAskedPerInput = 6;

inline void fuzzArgumentSplitting(const std::string& input) {
    const std::vector<std::string> arguments = StringSplitter::splitArgString(input, false);
    std::vector<std::string> words = {"--attributes"};
    words.insert(words.end(), arguments.begin(),
                 arguments.begin() + static_cast<long>(std::min(arguments.size(), MostAskedPerInput)));
    for (const std::string& word : words) {
        expectFullSplit("argumentAfter", word, StringSplitter::argumentAfter(input, word),
                        argumentAfterInFull(arguments, word));
    }
    const std::string attributes = argumentAfterInFull(arguments, "--attributes").value_or(input);
    for (const int flags : {CallerFlags, 0, CallerFlags | StringSplitter::SplitSkipEmptyValue}) {
        const auto map = StringSplitter::toMap(attributes, ';', '=', flags);
        std::vector<std::string> keys = {"source", ""};
        for (auto entry = map.begin(); entry != map.end() && keys.size() < MostAskedPerInput; ++entry) {
            keys.push_back(entry->first);
        }
        for (const std::string& key : keys) {
            const auto entry = map.find(key);
            expectFullSplit("mapValue", key, StringSplitter::mapValue(attributes, ';', '=', flags, key),
                            entry == map.end() ? std::nullopt : std::optional<std::string>(entry->second));
        }
    }
}

// ---- GlobMatcher: the first line is the pattern, the rest the text.

// A match found must lie inside the searched range, or callers cut the text out of bounds.
template <typename String> void findInRange(const String& text, const String& pattern, unsigned long start) {
    try {
        const auto [position, length] = GlobMatcher::find(text, pattern, start);
        if (position < start || position + length > text.size()) {
            std::fprintf(stderr, "find: match %llu+%llu outside [%lu, %zu)\n", position, length, start,
                         text.size());
            std::abort();
        }
    } catch (const GlobMatcher::Find_OutOfBounds&) {
    } catch (const GlobMatcher::Find_NotFound&) {
    }
}

template <typename String> void matchAndFind(const String& text, const String& pattern) {
    GlobMatcher::match(text, pattern);
    GlobMatcher::match(text, pattern, text.size() / 2);
    GlobMatcher::matchIgnoreCase(text, pattern);
    findInRange(text, pattern, 0);
    findInRange(text, pattern, text.size() / 2);
}

inline void fuzzGlobMatcher(const std::string& input) {
    const std::size_t lineEnd = input.find('\n');
    const std::string pattern = input.substr(0, lineEnd);
    const std::string text = lineEnd == std::string::npos ? std::string() : input.substr(lineEnd + 1);
    matchAndFind(text, pattern);
    matchAndFind(widen(text), widen(pattern));
}

// ---- PathTools: the whole input is a path.

// 55 is the set the configuration readers pass: clean, contract and expand, plus bits without effect.
// Link tracing is left out: it reads the file system, and a run must depend on its input alone.
inline constexpr int PathFlagSets[] = {55, PathTools::PathClean, PathTools::PathContract,
                                       PathTools::PathExpand, PathTools::PathClean | PathTools::PathContract};

inline void fuzzPathTools(const std::string& input) {
    for (const int flags : PathFlagSets) {
        try {
            PathTools::getValid(input, flags);
        } catch (const Exception&) {
        }
    }
    PathTools::join(PathTools::split(input));
    PathTools::getRoot(input);
    PathTools::getParent(input);
    PathTools::getBase(input);
}

// ---- File: the whole input is the content of a file, read under a plain and under a ".gz" name.

// Byte by byte, the way the configuration loader reads.
inline void readByteByByte(const std::string& path) {
    try {
        File file(path);
        file.openIn();
        while (!file.atEnd()) {
            file.read();
        }
    } catch (const Exception&) {
    }
}

inline void fuzzFileReading(const std::string& input) {
    // One directory for the whole run: creating one per input would cost more than reading it.
    static const TemporaryDirectory directory;
    for (const char* name : {"input.txt", "input.gz"}) {
        const std::string path = directory / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
        readByteByByte(path);
    }
}

// ---- CmdParser: the first line is the command line, the second (if any) the list of words to skip.
// The command line is parsed as one string and as process arguments, against the tool's declaration
// and against one with every declaration form that accepts extra arguments; the whole input is also
// a help line.

inline CmdParser makeToolLikeParser() {
    CmdParser parser("Quorvel", true);
    parser.specifyOptionWithValueArg("Path to scheduler configuration dir (optional)", 'c', "config");
    return parser;
}

inline CmdParser makeEveryFormParser() {
    CmdParser parser;
    parser.init("prog", true, true, true);
    parser.specifyValueArg("input");
    parser.specifyRequiredOptionWithFixedValuesArg("Mode", 'm', "mode", {"fast", "slow"});
    parser.specifyOptionEqualsValue("Define", "define");
    parser.specifyRemainder("Command", "exec");
    parser.specifyOptionOnlyArg("Verbose", 'v', "verbose");
    return parser;
}

// Every query on the result; a failed parse must say why.
inline void parseAndQuery(CmdParser parser, const std::vector<std::string>& arguments,
                          const std::string& skip) {
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::string text;
    if (!parser.parse(static_cast<int>(argv.size()), argv.data(), text, skip) && text.empty()) {
        std::fprintf(stderr, "parse failed without an error text\n");
        std::abort();
    }
    const std::map<std::string, int> levels = {{"fast", 1}, {"slow", 2}};
    int level = 0;
    for (const char* name : {"help", "version", "revision", "debug", "config", "mode", "define", "exec"}) {
        parser.getOptionValue(name, text);
        parser.getOptionValue(name, level, levels);
    }
    for (const char name : {'?', 'c', 'm', 'v'}) {
        parser.getOptionValue(name, text);
        parser.getOptionValue(name, level, levels);
    }
    while (parser.getNextValueArg(text)) {
    }
    parser.getUsageText();
}

inline void fuzzCmdParser(const std::string& input) {
    // The "debug" option sets the process-wide main level; each input starts from the same one.
    const int mainLevel = Logger::MainLevel;
    const std::vector<std::string> lines = splitLines(input);
    const std::string skip = lines.size() > 1 ? lines[1] : std::string();
    const std::string commandLine = lines.front();
    for (CmdParser parser : {makeToolLikeParser(), makeEveryFormParser()}) {
        std::string text;
        parser.parse(commandLine, text, skip);
        std::vector<std::string> arguments = StringSplitter::splitArgString(commandLine);
        parseAndQuery(parser, arguments, skip);
        parser.addDocLine(input);
        if (parser.getUsageText().back() != '\n') {
            std::fprintf(stderr, "usage text without its final line feed\n");
            std::abort();
        }
    }
    Logger::MainLevel = mainLevel;
}

// ---- ConfFile: the whole input is the content of a configuration file. The reader must read it as
// its byte-by-byte reference does; a tree that loads must keep its invariants, render every value,
// come back unchanged from its stream form, and either load back equal once saved or have its save
// refused.

// Every field a file can carry, children in position order: two trees are equal when their
// descriptions are. Separator and elements show for list nodes, and for other nodes where they are
// not the defaults.
inline std::string describeTree(const ConfNode& root) {
    std::string out;
    root.walk(
        [&out](const ConfNode& node, unsigned level) {
            const std::string indent(2 * level, ' ');
            out += indent + node.name + " type=" + std::to_string(node.valueType) + " value=[" + node.value +
                   "]";
            if (node.valueType == ConfNode::TypeList || node.separator != '\n' || !node.listValue.empty()) {
                out += " separator=" + std::to_string(node.separator) + " elements=";
                for (const std::string& element : node.listValue) {
                    out += "[" + element + "]";
                }
            }
            out += "\n";
            for (const auto& [key, attributeValue] : node.attributes) {
                out += indent + " @" + key + "=[" + attributeValue + "]\n";
            }
        },
        [](const ConfNode&, unsigned) {});
    return out;
}

[[noreturn]] inline void treeFault(const char* what, const ConfNode& node) {
    std::fprintf(stderr, "%s at %s\n", what, node.getPath().c_str());
    std::abort();
}

inline void checkNode(const ConfNode& node) {
    if (node.children.size() != node.childOrder.size()) {
        treeFault("child table and child order differ", node);
    }
    for (const std::string& childName : node.childOrder) {
        const auto entry = node.children.find(childName);
        if (entry == node.children.end() || entry->second->name != childName ||
            entry->second->parent != &node) {
            treeFault("child out of place", node);
        }
    }
    try {
        node.getAsString();
    } catch (const Exception&) {
        // A directory or file value that cannot be made valid.
    }
}

inline void checkTree(const ConfNode& root) {
    root.walk([](const ConfNode& node, unsigned) { checkNode(node); }, [](const ConfNode&, unsigned) {});
}

inline std::string streamText(const ConfNode& root) {
    StringStream stream;
    root.toStream(stream);
    return stream.getText();
}

// What fromStream reads must write the same stream again.
inline void checkStreamForm(const ConfNode& root) {
    const std::string written = streamText(root);
    StringStream reading(written);
    const SmartPointer<ConfNode> rebuilt = ConfNode::newRoot();
    rebuilt->fromStream(reading);
    if (streamText(*rebuilt) != written) {
        treeFault("stream form does not read back", root);
    }
}

// ---- The reader against its byte-by-byte reference: both must give the same tree, layout and
// warnings, or the same failure (type, message, trail) and the same part built before it.

inline std::string describeLayout(const ConfNode& root, const ConfLayout& layout) {
    std::string out;
    root.walk(
        [&out, &layout](const ConfNode& node, unsigned) {
            const ConfLayout::NodeSpan* span = layout.find(node);
            if (span == nullptr) {
                out += node.getPath() + " has no span\n";
                return;
            }
            out += node.getPath() + " name " + std::to_string(span->nameBegin) + "-" +
                   std::to_string(span->nameEnd) + " braces " + std::to_string(span->openBrace) + "-" +
                   std::to_string(span->closingBrace) + "\n";
            for (const ConfLayout::KeyLine& line : span->keyLines) {
                out += " key [" + line.key + "] " + std::to_string(line.keyBegin) + "-" +
                       std::to_string(line.keyEnd) + " to " + std::to_string(line.lineFeed) + "\n";
            }
            if (span->droppedText) {
                out += " dropped at " + std::to_string(span->droppedText->first) + " [" +
                       span->droppedText->second + "]\n";
            }
        },
        [](const ConfNode&, unsigned) {});
    for (const ConfLayout::Warning& warning : layout.warnings()) {
        out += "warning " + std::to_string(warning.line) + ": " + warning.message + "\n";
    }
    return out;
}

inline std::string describeFailure(const Exception& failure, const SmartPointer<ConfNode>& partTree) {
    return "failed: " + failure.typeName + " " + failure.getFullMessage(false) + failure.getLocations() +
           "\n" + (partTree.isNull() ? std::string("no tree\n") : describeTree(*partTree));
}

// The length of the byte-order mark that loadText skips.
inline std::size_t leadingMarkLength(const std::string& bytes) {
    std::string leading;
    for (const char byte : bytes) {
        leading += byte;
        const auto encoding = ArdenoFilelib::Unicode::detectBom(leading);
        if (encoding != ArdenoFilelib::Unicode::EncodingUndetermined) {
            return encoding == ArdenoFilelib::Unicode::EncodingNone ? 0 : leading.size();
        }
    }
    return 0;
}

// What ConfFile reads from the bytes, with the layout when one is recorded.
inline std::string readWithConfFile(const std::string& bytes, bool recordLayout) {
    ConfFile reader;
    ConfLayout layout;
    try {
        const SmartPointer<ConfNode> root = recordLayout ? reader.loadText(bytes, "input.oconf", layout)
                                                         : reader.loadText(bytes, "input.oconf");
        return describeTree(*root) + (recordLayout ? describeLayout(*root, layout) : std::string());
    } catch (const Exception& failure) {
        return describeFailure(failure, reader.root);
    }
}

inline std::string readWithReference(const std::string& bytes, bool recordLayout) {
    ReferenceConfReader reader;
    ConfLayout layout;
    try {
        reader.load(bytes, leadingMarkLength(bytes), "input.oconf", recordLayout ? &layout : nullptr);
        return describeTree(*reader.root) +
               (recordLayout ? describeLayout(*reader.root, layout) : std::string());
    } catch (const Exception& failure) {
        return describeFailure(failure, reader.root);
    }
}

// Empty when ConfFile and the reference read the bytes alike, with and without a layout; else
// what each of them read.
inline std::string readerDifference(const std::string& bytes) {
    for (const bool recordLayout : {false, true}) {
        const std::string read = readWithConfFile(bytes, recordLayout);
        const std::string expected = readWithReference(bytes, recordLayout);
        if (read != expected) {
            return std::string(recordLayout ? "with" : "without") + " a layout, the reader gave\n" + read +
                   "where its reference gave\n" + expected;
        }
    }
    return {};
}

inline void fuzzConfFileLoading(const std::string& input) {
    if (const std::string difference = readerDifference(input); !difference.empty()) {
        std::fprintf(stderr, "%s", difference.c_str());
        std::abort();
    }
    static const TemporaryDirectory directory;
    const std::string path = directory / "input.oconf";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
    SmartPointer<ConfNode> root;
    try {
        root = ConfFile().loadFile(path);
    } catch (const Exception&) {
        return;
    }
    checkTree(*root);
    checkStreamForm(*root);
    const std::string saved = directory / "saved.oconf";
    try {
        ConfFile().saveFile(saved, root);
    } catch (const ConfFile::Save_NotRepresentable&) {
        return;
    }
    if (describeTree(*ConfFile().loadFile(saved)) != describeTree(*root)) {
        treeFault("saved tree does not load back equal", *root);
    }
}

// ---- ConfSave: the input is a list of editing operations that build a tree; the tree is saved
// over an existing file and loaded again. A save must either read back as exactly the tree saved,
// or be refused before anything is written, leaving the old file as it was.

// Reads the operations' arguments from the input; past its end every read gives zero or nothing.
class OperationReader {
public:
    explicit OperationReader(const std::string& input) : input(input) {}

    bool atEnd() const { return position >= input.size(); }
    unsigned char byte() { return atEnd() ? 0 : static_cast<unsigned char>(input[position++]); }
    // A length byte (up to 15) and that many bytes.
    std::string text() {
        const std::size_t length = byte() % 16;
        std::string result = input.substr(std::min(position, input.size()), length);
        position += length;
        return result;
    }

private:
    const std::string& input;
    std::size_t position = 0;
};

// A chain of this many levels per step goes past the reader's nesting limit in a few operations;
// the chains of one input stop at a few times that limit, which keeps each run short.
inline constexpr unsigned int ChainStep = 64;
inline constexpr unsigned int MostChainedNodes = 4 * ConfFile::MaxNodeDepth;

// The operations: add a child and step into it, step back out, set an attribute, the value, the
// type code, the separator, add a list element, rename the top node, or add a chain of nodes.
inline SmartPointer<ConfNode> buildTree(const std::string& input) {
    const SmartPointer<ConfNode> root = ConfNode::newRoot();
    SmartPointer<ConfNode> current = root;
    unsigned int chainedNodes = 0;
    OperationReader reader(input);
    while (!reader.atEnd()) {
        switch (reader.byte() % 9) {
        case 0: {
            const SmartPointer<ConfNode> child = ConfNode::newNode(reader.text(), 0);
            if (current->findChild(child->name).isNull()) {
                current->addChild(child);
                current = child;
            }
            break;
        }
        case 1:
            if (current->parent != nullptr) {
                current = current->getParent();
            }
            break;
        case 2: {
            const std::string key = reader.text();
            current->attributes[key] = reader.text();
            break;
        }
        case 3:
            current->value = reader.text();
            break;
        case 4:
            current->valueType = reader.byte() % 27;
            break;
        case 5:
            current->separator = static_cast<char>(reader.byte());
            break;
        case 6:
            current->listValue.push_back(reader.text());
            break;
        case 7:
            root->name = reader.text();
            break;
        default:
            for (unsigned int count = reader.byte() % 32 * ChainStep; count > 0; --count) {
                if (!current->findChild("n").isNull() || chainedNodes++ == MostChainedNodes) {
                    break;
                }
                const SmartPointer<ConfNode> child = ConfNode::newBranchNode("n");
                current->addChild(child);
                current = child;
            }
        }
    }
    return root;
}

inline std::string readWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

[[noreturn]] inline void saveFault(const char* what, const std::string& expected, const std::string& found) {
    std::fprintf(stderr, "%s\n--- expected\n%s--- found\n%s", what, expected.c_str(), found.c_str());
    std::abort();
}

inline void fuzzConfSaving(const std::string& input) {
    static const TemporaryDirectory directory;
    static const std::string OldContent = "old\n{\n\tkept=yes\n}\n";
    const std::string path = directory / "saved.oconf";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << OldContent;
    const SmartPointer<ConfNode> tree = buildTree(input);
    try {
        ConfFile().saveFile(path, tree);
    } catch (const ConfFile::Save_NotRepresentable&) {
        if (readWhole(path) != OldContent) {
            saveFault("a refused save changed the file", OldContent, readWhole(path));
        }
        return;
    }
    std::string loaded;
    try {
        loaded = describeTree(*ConfFile().loadFile(path));
    } catch (const Exception& e) {
        saveFault("a saved file does not load", describeTree(*tree),
                  e.getFullMessage(true) + "\n" + readWhole(path));
    }
    if (loaded != describeTree(*tree)) {
        saveFault("a saved file loads as another tree", describeTree(*tree), loaded + readWhole(path));
    }
}

// ---- ConfSplice: the input is a file's text, then a line "@@" and one edit: the steps down to the
// node to edit, then an operation on it. The spliced text must load as the edited tree and keep
// every line outside the edited node's lines; a text that the writer wrote gives the writer's text
// of the edited tree, and no edit gives the text back unchanged.

// Steps down from the top node (a step count, then one byte per step choosing the child) and
// changes that node.
inline SmartPointer<ConfNode> editOneNode(const SmartPointer<ConfNode>& root, OperationReader& reader) {
    SmartPointer<ConfNode> node = root;
    for (unsigned int steps = reader.byte() % 4; steps > 0 && !node->childOrder.empty(); --steps) {
        auto name = node->childOrder.begin();
        std::advance(name, reader.byte() % node->childOrder.size());
        node = node->getChild(*name);
    }
    switch (reader.byte() % 8) {
    case 0:
        node->value = reader.text();
        break;
    case 1:
        node->valueType = reader.byte() % 14;
        break;
    case 2: {
        const std::string key = reader.text();
        node->attributes[key] = reader.text();
        break;
    }
    case 3:
        if (!node->attributes.empty()) {
            node->attributes.erase(node->attributes.begin());
        }
        break;
    case 4: {
        const SmartPointer<ConfNode> child = ConfNode::newNode(reader.text(), ConfNode::TypeString);
        child->value = reader.text();
        if (node->findChild(child->name).isNull()) {
            node->addChild(child);
        }
        break;
    }
    case 5:
        node->listValue.push_back(reader.text());
        break;
    case 6:
        node->separator = static_cast<char>(reader.byte());
        break;
    default:
        if (!node->childOrder.empty()) {
            node->removeChild(node->childOrder.front());
        }
    }
    return node;
}

// The writer's text of the tree, or nothing for a tree that it refuses.
inline std::optional<std::string> writersText(const ConfNode& tree) {
    try {
        return ConfFile::toText(tree);
    } catch (const ConfFile::Save_NotRepresentable&) {
        return std::nullopt;
    }
}

inline void fuzzConfSplicing(const std::string& input) {
    const std::size_t marker = input.find("\n@@\n");
    const std::string original = input.substr(0, marker);
    const std::string edit = marker == std::string::npos ? std::string() : input.substr(marker + 4);
    ConfLayout layout;
    SmartPointer<ConfNode> tree;
    try {
        tree = ConfFile().loadText(original, "input", layout);
    } catch (const Exception&) {
        return;
    }
    const SmartPointer<ConfNode> edited = ConfNode::newCopy(*tree, nullptr);
    OperationReader reader(edit);
    const ConfNode* editedNode = edit.empty() ? nullptr : editOneNode(edited, reader).get();
    std::string spliced;
    try {
        spliced = ConfSplice::splice(original, *edited, "input");
    } catch (const ConfFile::Save_NotRepresentable&) {
        return;
    } catch (const ConfSplice::Splice_LossyText&) {
        if (layout.warnings().empty()) {
            saveFault("a text without warnings was refused as lossy", original, "");
        }
        return;
    } catch (const Exception& e) {
        saveFault("the splice failed", describeTree(*edited), e.getFullMessage(true) + "\n" + original);
    }
    std::string loaded;
    try {
        loaded = describeTree(*ConfFile().loadText(spliced, "spliced"));
    } catch (const Exception& e) {
        saveFault("the spliced text does not load", describeTree(*edited),
                  e.getFullMessage(true) + "\n" + spliced);
    }
    if (loaded != describeTree(*edited)) {
        saveFault("the spliced text loads as another tree", describeTree(*edited), loaded + spliced);
    }
    if (editedNode == nullptr) {
        if (spliced != original) {
            saveFault("a text without an edit changed", original, spliced);
        }
        return;
    }
    // The path of the edited node leads to its span in the original.
    std::vector<std::string> names;
    for (const ConfNode* node = editedNode; node->parent != nullptr; node = node->parent) {
        names.insert(names.begin(), node->name);
    }
    const ConfNode* originalNode = tree.get();
    for (const std::string& name : names) {
        originalNode = originalNode->getChild(name).get();
    }
    const ConfLayout::NodeSpan& span = *layout.find(*originalNode);
    const std::size_t lineFeedBefore = original.rfind('\n', span.nameBegin);
    const std::size_t keptBefore = lineFeedBefore == std::string::npos ? 0 : lineFeedBefore + 1;
    const std::size_t lineFeedAfter = original.find('\n', span.closingBrace);
    const std::size_t keptAfter = lineFeedAfter == std::string::npos ? original.size() : lineFeedAfter + 1;
    const std::size_t tail = original.size() - keptAfter;
    if (spliced.compare(0, keptBefore, original, 0, keptBefore) != 0 || spliced.size() < keptBefore + tail ||
        spliced.compare(spliced.size() - tail, tail, original, keptAfter, tail) != 0) {
        saveFault("lines outside the edited node changed", original, spliced);
    }
    if (writersText(*tree) == original && writersText(*edited) != spliced) {
        saveFault("a text the writer wrote did not get the writer's text", writersText(*edited).value_or(""),
                  spliced);
    }
}

// ---- The targets by the names of their programs, corpus and regression folders.

using Target = void (*)(const std::string& input);

inline const std::map<std::string, Target>& targetsByName() {
    static const std::map<std::string, Target> targets = {
        {"ArgumentSplitFuzzer", fuzzArgumentSplitting},
        {"CmdParserFuzzer", fuzzCmdParser},
        {"ConfFileFuzzer", fuzzConfFileLoading},
        {"ConfSaveFuzzer", fuzzConfSaving},
        {"ConfSpliceFuzzer", fuzzConfSplicing},
        {"DateTimeFuzzer", fuzzDateTimeText},
        {"ExceptionFuzzer", fuzzExceptionTemplate},
        {"FileFuzzer", fuzzFileReading},
        {"GlobMatcherFuzzer", fuzzGlobMatcher},
        {"ParamStreamFuzzer", fuzzParamStreamFormat},
        {"PathToolsFuzzer", fuzzPathTools},
        {"StringSplitterFuzzer", fuzzStringSplitter},
    };
    return targets;
}

} // namespace QuorvelFuzz
