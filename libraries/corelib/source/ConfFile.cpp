// Configuration files: the reader, the saving of files and the hand-over to the configuration base.
#include "ConfFile.h"

#include "ConfDataParam.h"
#include "ConfSyntax.h"
#include "DirTools.h"
#include "File.h"
#include "FileTools.h"
#include "ParamStream.h"
#include "PathTools.h"
#include "Unicode.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace ArdenoCorelib {

using ArdenoFilelib::DirTools;
using ArdenoFilelib::File;
using ArdenoFilelib::FileTools;
using ArdenoFilelib::PathTools;
using ArdenoFilelib::Unicode;

namespace {

// The sites named in the location trail of each failure, each by its fixed number (not a line of
// this file); messages are matched on them.
enum FailureSite : unsigned int {
    FileNotFoundSite = 50,
    FileErrorSite = 57,
    FailedToSendSite = 90,
    SaveParentSite = 114,
    SaveWriteSite = 128,
    InvalidNodeNameSite = 166,
    MissingNodeNameSite = 272,
    NestingTooDeepSite = 275,
    EndOfFileInBodySite = 291,
    ChildNodeSite = 303,
    MissingAttributeNameSite = 312,
    EndOfFileInValueSite = 347,
    InvalidNodeTypeSite = 379,
    InterruptedSite = 386,
};

std::string siteLocation(FailureSite site) {
    return ConfSyntax::failureLocation(site);
}

// What a byte is to the body of a node that is not a list: skipped, one of "{", "}" and "=" that
// decide what the collected text was, or text of a name or key. Runs of skipped bytes and of text
// are taken whole.
enum class BodyByte : unsigned char { Text, Skipped, Structure };

constexpr std::array<BodyByte, 256> bodyBytes() {
    std::array<BodyByte, 256> kinds{};
    for (unsigned int value = 0; value < kinds.size(); ++value) {
        const char byte = static_cast<char>(value);
        if (ConfSyntax::isBlank(byte) || byte == '\n') {
            kinds[value] = BodyByte::Skipped;
        } else if (byte == '{' || byte == '}' || byte == '=') {
            kinds[value] = BodyByte::Structure;
        }
    }
    return kinds;
}

constexpr std::array<BodyByte, 256> BodyBytes = bodyBytes();

BodyByte bodyByte(char byte) {
    return BodyBytes[static_cast<unsigned char>(byte)];
}

// A value quoted at both ends loses the pair; nothing inside is unescaped.
std::string_view withoutSurroundingQuotes(std::string_view value) {
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    return quoted ? value.substr(1, value.size() - 2) : value;
}

template <class Failure> Failure withCause(Failure failure, const Exception& cause) {
    failure.contained.push_back(cause);
    return failure;
}

// Parse failures carry the number of the line and the file's name, after any detail of their own.
template <class Failure>
[[noreturn]] void throwParseFailure(const char* messageTemplate, FailureSite site, unsigned int lineNumber,
                                    const std::string& sourceName) {
    throw Failure(messageTemplate, siteLocation(site), ParamStream() << lineNumber << sourceName);
}

template <class Failure>
[[noreturn]] void throwParseFailure(const char* messageTemplate, FailureSite site, const std::string& detail,
                                    unsigned int lineNumber, const std::string& sourceName) {
    throw Failure(messageTemplate, siteLocation(site), ParamStream() << detail << lineNumber << sourceName);
}

// The length of the byte-order mark that opening the text as a file would consume: the leading
// bytes are taken one by one until they complete a known mark or no mark starts with them.
std::size_t byteOrderMarkLength(const std::string& bytes) {
    std::string leadingBytes;
    for (const char byte : bytes) {
        leadingBytes += byte;
        switch (Unicode::detectBom(leadingBytes)) {
        case Unicode::EncodingUndetermined:
            continue;
        case Unicode::EncodingNone:
            return 0;
        default:
            return leadingBytes.size();
        }
    }
    return 0;
}

// Opens the file with its encoding undetermined, so that a byte-order mark is consumed.
[[noreturn]] void throwFileNotFound(const std::string& path) {
    throw ConfFile::Load_FileNotFound(
        "@conf-file.load.file-not-found{Configuration file \"%\" was not found};",
        siteLocation(FileNotFoundSite), ParamStream() << path);
}

[[noreturn]] void throwFileError(const std::string& path, const Exception& cause) {
    throw withCause(ConfFile::Load_FileError("@conf-file.load.file-error{Failed to load file \"%\"};",
                                             siteLocation(FileErrorSite), ParamStream() << path),
                    cause);
}

void openForReading(File& file, const std::string& path) {
    if (!file.exists()) {
        throwFileNotFound(path);
    }
    try {
        file.openIn(Unicode::EncodingUndetermined);
    } catch (const Exception& cause) {
        throwFileError(path, cause);
    }
}

// Where each parse failure keeps its line among its parameters, and whether it counts the line
// from 0 (the line feeds read before the failure) or already from 1.
struct FailureLine {
    const char* typeName;
    int index;
    bool countedFromZero;
};

const FailureLine FailureLines[] = {
    {"Load_InvalidNodeName", 0, true},    {"Load_MissingNodeName", 0, false},
    {"Load_PrematureEndOfFile", 0, true}, {"Load_MissingAttributeName", 0, true},
    {"Load_InvalidNodeType", 1, false},   {"Load_NestingTooDeep", 1, false},
};

// The caught object goes once its handler ends, so its contents move into the copy.
[[noreturn]] void rethrowFromChild(Exception& failure, std::size_t enclosingNodes) {
    failure.locations.insert(failure.locations.end(), enclosingNodes, siteLocation(ChildNodeSite));
    throw Exception(std::move(failure));
}

const char* const PrematureEndTemplate =
    "@conf-file.load.premature-end-of-file{Premature end of file in line % in file \"%\"};";

// Points the reader at a layout to fill for the length of one load.
class RecordingInto {
public:
    RecordingInto(ConfLayout*& recording, ConfLayout& layout) : recording(recording) { recording = &layout; }
    RecordingInto(const RecordingInto&) = delete;
    RecordingInto& operator=(const RecordingInto&) = delete;
    ~RecordingInto() { recording = nullptr; }

private:
    ConfLayout*& recording;
};

} // namespace

ConfFile::ConfFile() : ImsAgent("conf-file"), logger("conffile") {}

ConfFile::~ConfFile() = default;

ConfFile& ConfFile::stopWhen(std::function<bool()> condition) {
    stopCondition = std::move(condition);
    return *this;
}

void ConfFile::stopIfAsked(const std::string& sourceName) const {
    if (stopCondition && stopCondition()) {
        throw Load_Interrupted("@conf-file.load.interrupted{Loading \"%\" was interrupted};",
                               siteLocation(InterruptedSite), ParamStream() << sourceName);
    }
}

// ---- Loading

unsigned long ConfFile::failedLine(const Exception& failure) {
    for (const FailureLine& entry : FailureLines) {
        if (failure.typeName == entry.typeName) {
            ParamStream params = failure.params;
            for (int skipped = 0; skipped < entry.index; ++skipped) {
                params.getNext();
            }
            return std::strtoul(params.getNext().c_str(), nullptr, 10) + (entry.countedFromZero ? 1 : 0);
        }
    }
    return 0;
}

// The text being read, the name that failures give it, the position of the next byte, and where
// the stop condition is asked next.
struct ConfFile::TextCursor {
    std::string_view text;
    std::size_t position;
    const std::string& name;
    std::size_t nextStopCheck;

    bool atEnd() const { return position == text.size(); }
    char next() { return text[position++]; }
    // The offset of the byte read last.
    std::size_t last() const { return position - 1; }

    // Past the run of bytes of one kind that starts at `from`.
    std::size_t runEnd(std::size_t from, BodyByte kind) const {
        while (from < text.size() && bodyByte(text[from]) == kind) {
            ++from;
        }
        return from;
    }

    // Counted only when a failure names its line, so that reading pays nothing for it.
    unsigned int linesConsumed() const {
        return static_cast<unsigned int>(std::count(text.begin(), text.begin() + position, '\n'));
    }
};

// Once `root` lets go of the tree just built, nothing else refers to it, so the caller gets that
// tree itself: a copy would double the allocations and the peak memory of every load and give the
// caller nothing it could tell apart.
SmartPointer<ConfNode> ConfFile::loadFile(std::string path) {
    PathTools::makeValid(path, PathTools::PathStandard);
    loadFileIntoMemory(path);
    return releaseRoot();
}

SmartPointer<ConfNode> ConfFile::loadText(const std::string& bytes, const std::string& sourceName) {
    parse(bytes, byteOrderMarkLength(bytes), sourceName);
    return releaseRoot();
}

std::string ConfFile::readNamedFile(const std::string& path) {
    std::optional<std::string> bytes;
    try {
        bytes = FileTools::readNamedFile(path);
    } catch (const FileTools::FileToString_Interrupted&) {
        throw;
    } catch (const Exception& cause) {
        throwFileError(path, cause);
    }
    if (!bytes) {
        throwFileNotFound(path);
    }
    return std::move(*bytes);
}

SmartPointer<ConfNode> ConfFile::releaseRoot() {
    SmartPointer<ConfNode> loaded = root;
    root.clear();
    return loaded;
}

// The file is read whole before parsing begins: opening it has consumed a byte-order mark.
void ConfFile::loadFileIntoMemory(const std::string& path) {
    if (logger.isEnabled(Logger::LevelDebug)) {
        logger.debug("ConfFile::loadFileIntoMemory: Loading \"%\"", ParamStream() << path);
    }
    stopIfAsked(path);
    File file(path);
    openForReading(file, path);
    parse(readAll(file, path), 0, file.getName());
    logger.debug("ConfFile::loadFileIntoMemory: Successfully loaded");
}

SmartPointer<ConfNode> ConfFile::loadFile(std::string path, ConfLayout& layout) {
    const RecordingInto recordingLayout(recording, layout);
    return loadFile(std::move(path));
}

SmartPointer<ConfNode> ConfFile::loadText(const std::string& bytes, const std::string& sourceName,
                                          ConfLayout& layout) {
    const RecordingInto recordingLayout(recording, layout);
    return loadText(bytes, sourceName);
}

// Every byte the opened file still delivers, taken a buffer at a time.
std::string ConfFile::readAll(File& file, const std::string& path) const {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(file.getRawByteSize()));
    std::size_t nextStopCheck = InterruptionCheckBytes;
    while (!file.atEnd()) {
        const std::string_view run = file.buffered();
        if (run.empty()) {
            bytes += file.read();
        } else {
            bytes.append(run);
            file.skipBuffered(run.size());
        }
        if (bytes.size() >= nextStopCheck) {
            stopIfAsked(path);
            nextStopCheck = bytes.size() + InterruptionCheckBytes;
        }
    }
    return bytes;
}

void ConfFile::parse(std::string_view bytes, std::size_t start, const std::string& sourceName) {
    if (recording != nullptr) {
        recording->clear();
    }
    stopIfAsked(sourceName);
    root = ConfNode::newRoot();
    // Without a stop condition the position never reaches the next check.
    TextCursor text{bytes, start, sourceName,
                    stopCondition ? start + InterruptionCheckBytes : std::string_view::npos};
    loadNode(root, text);
    if (recording != nullptr) {
        recording->findLossyText(bytes, *root);
    }
}

// The top node's name, then its body with everything nested in it.
void ConfFile::loadNode(SmartPointer<ConfNode>& node, TextCursor& text) {
    const std::size_t start = text.position;
    std::string name;
    getNodeName(name, text);
    node->name = std::move(name);
    ConfLayout::NodeSpan* span = nullptr;
    if (recording != nullptr) {
        // The name runs from its first to its last byte that is neither skipped nor the brace.
        const std::string_view head = text.text.substr(start, text.position - 1 - start);
        const std::size_t nameBegin = start + std::min(head.size(), head.find_first_not_of(" \t\v\r\n"));
        const std::size_t lastByte = head.find_last_not_of(" \t\v\r\n");
        const std::size_t nameEnd = lastByte == std::string_view::npos ? nameBegin : start + lastByte + 1;
        span = &recording->record(*node, nameBegin, nameEnd, text.position - 1);
    }
    readNodeMembers(node, text, span);
}

// The top node's name: every byte up to the first "{" that does not follow "@", "$" or a backslash,
// with whitespace dropped wherever it occurs.
void ConfFile::getNodeName(std::string& name, TextCursor& text) {
    while (!text.atEnd()) {
        const char byte = text.next();
        if (ConfSyntax::isBlank(byte) || byte == '\n') {
            continue;
        }
        if (byte == '{') {
            const bool quotedBrace =
                !name.empty() && (name.back() == '@' || name.back() == '$' || name.back() == '\\');
            if (!quotedBrace) {
                return;
            }
        } else if (byte == '.' || static_cast<unsigned char>(byte) < 0x20) {
            throwParseFailure<Load_InvalidNodeName>(
                "@conf-file.load.invalid-node-name{Invalid node name in line % in file \"%\"};",
                InvalidNodeNameSite, text.linesConsumed(), text.name);
        }
        name += byte;
    }
}

// The text collected since the last item of a body ended: a view of the bytes read while they run
// on unbroken, so that a name or key is copied once, into the node; copied into a string of its own
// only when skipped bytes or an escape break the run.
struct ConfFile::CollectedText {
    const char* runStart = nullptr;
    std::size_t runLength = 0;
    std::string copied;
    bool isCopied = false;

    bool empty() const { return isCopied ? copied.empty() : runLength == 0; }
    std::string_view view() const {
        return isCopied ? std::string_view(copied) : std::string_view(runStart, runLength);
    }

    void append(const char* first, std::size_t length) {
        if (!isCopied) {
            if (runLength == 0) {
                runStart = first;
                runLength = length;
                return;
            }
            if (runStart + runLength == first) {
                runLength += length;
                return;
            }
            copied.assign(runStart, runLength);
            isCopied = true;
        }
        copied.append(first, length);
    }

    std::string take() {
        std::string taken = isCopied ? std::move(copied) : std::string(runStart, runLength);
        clear();
        return taken;
    }

    void clear() {
        runLength = 0;
        copied.clear();
        isCopied = false;
    }
};

// A node whose closing brace is still to come, with the state of its body: the text collected so
// far and where it stands, the byte that decides what a "{" means, the depth of "@{"/"${" groups,
// and quoting in lists.
struct ConfFile::OpenNode {
    OpenNode(const SmartPointer<ConfNode>& opened, ConfLayout::NodeSpan* recordedSpan)
        : node(opened), target(opened.get()), span(recordedSpan) {}

    bool isList() const { return target->valueType == ConfNode::TypeList; }

    // Marks the start of the collected text when nothing is collected yet.
    void beginCollecting(std::size_t offset) {
        if (collected.empty()) {
            collectedBegin = offset;
        }
    }

    SmartPointer<ConfNode> node;
    ConfNode* target; // the node itself, checked once when it was opened
    CollectedText collected;
    std::size_t collectedBegin = 0; // the offsets of the first and past the last byte collected
    std::size_t collectedEnd = 0;
    ConfLayout::NodeSpan* span; // where the node's text is recorded, if it is
    char previous = '\0';
    unsigned int braceDepth = 1;
    bool inQuotes = false;
    bool escaped = false;
};

// The body of a node up to its closing brace. Text is collected until a "{" (a child's name, or
// part of a "@{"/"${" group), "=" (an attribute's key) or the closing "}" decides what it was. In
// list nodes, the remaining text is the list (readListByte).
//
// Child nodes are read by the same loop, on a stack of open nodes, so that the depth of a file
// costs no depth of calls. A failure inside a child reaches the caller as a plain Exception with
// one location (line 303) added for each enclosing node it passed, as the trail of a failure that
// each level caught and threw on.
void ConfFile::readNodeMembers(SmartPointer<ConfNode>& node, TextCursor& text, ConfLayout::NodeSpan* span) {
    std::vector<OpenNode> open;
    open.emplace_back(node, span);
    try {
        while (true) {
            if (text.atEnd()) {
                throwParseFailure<Load_PrematureEndOfFile>(PrematureEndTemplate, EndOfFileInBodySite,
                                                           text.linesConsumed(), text.name);
            }
            if (text.position >= text.nextStopCheck) {
                askAtIntervals(text);
            }
            OpenNode& current = open.back();
            const char byte = text.next();
            if (current.isList()) {
                if (readListByte(current, byte, text)) {
                    continue;
                }
            } else if (bodyByte(byte) == BodyByte::Skipped) {
                text.position = text.runEnd(text.position, BodyByte::Skipped);
                continue;
            }
            switch (byte) {
            case '{':
                readOpeningBrace(open, text);
                break;
            case '}':
                if (readClosingBrace(open, text)) {
                    return;
                }
                break;
            case '=':
                readKeyLine(current, text);
                break;
            default:
                readNameText(current, text);
            }
        }
    } catch (const Load_Interrupted&) {
        throw;
    } catch (Exception& failure) {
        if (open.size() > 1) {
            rethrowFromChild(failure, open.size() - 1);
        }
        throw;
    }
}

void ConfFile::askAtIntervals(TextCursor& text) const {
    stopIfAsked(text.name);
    text.nextStopCheck = text.position + InterruptionCheckBytes;
}

// A byte of a list node's text; false for "=", "}" and "{" outside quotes, which the general rules
// read. Blanks are skipped outside quotes, elements end at the separator or a line feed, and inside
// double quotes a backslash escapes the byte after it (keeping itself unless that is a quote).
bool ConfFile::readListByte(OpenNode& current, char byte, TextCursor& text) {
    const char* const at = text.text.data() + text.last();
    if (current.inQuotes) {
        if (current.escaped) {
            current.collected.append(byte == '"' ? at : at - 1, byte == '"' ? 1 : 2);
            current.escaped = false;
        } else if (byte == '"') {
            current.inQuotes = false;
        } else if (byte == '\\') {
            current.escaped = true;
        } else {
            current.collected.append(at, 1);
        }
        return true;
    }
    if (ConfSyntax::isBlank(byte) || (byte == '\n' && current.collected.empty())) {
        return true;
    }
    if (byte == '"') {
        current.beginCollecting(text.last());
        current.inQuotes = true;
        return true;
    }
    if (byte == current.target->separator || byte == '\n') {
        current.node->addListElement(current.collected.take());
        return true;
    }
    if (byte == '=' || byte == '}' || byte == '{') {
        return false;
    }
    // The rest of a run of element text comes along: bytes that neither end an element, skip,
    // quote nor take part in the structure.
    const char separator = current.target->separator;
    std::size_t end = text.position;
    while (end < text.text.size() && bodyByte(text.text[end]) == BodyByte::Text && text.text[end] != '"' &&
           text.text[end] != separator) {
        ++end;
    }
    current.beginCollecting(text.last());
    current.collected.append(at, end - text.last());
    current.collectedEnd = end;
    text.position = end;
    return true;
}

// A run of name or key text outside lists, taken whole.
void ConfFile::readNameText(OpenNode& current, TextCursor& text) {
    const std::size_t begin = text.last();
    const std::size_t end = text.runEnd(text.position, BodyByte::Text);
    current.beginCollecting(begin);
    current.collected.append(text.text.data() + begin, end - begin);
    current.previous = text.text[end - 1];
    current.collectedEnd = end;
    text.position = end;
}

// After "@" or "$" a "{" opens a group that stays part of the name; otherwise the collected text
// names a child.
void ConfFile::readOpeningBrace(std::vector<OpenNode>& open, TextCursor& text) {
    OpenNode& current = open.back();
    if (current.previous == '@' || current.previous == '$') {
        current.collected.append(text.text.data() + text.last(), 1);
        current.collectedEnd = text.position;
        ++current.braceDepth;
        current.previous = '{';
        return;
    }
    if (current.collected.empty()) {
        throwParseFailure<Load_MissingNodeName>(
            "@conf-file.load.missing-node-name{Missing node name in line % in file \"%\"};",
            MissingNodeNameSite, text.linesConsumed() + 1, text.name);
    }
    current.previous = '{';
    openChild(open, text);
}

// A "}" closes a group, or else the node, dropping any text collected; true once it closes the top
// node.
bool ConfFile::readClosingBrace(std::vector<OpenNode>& open, const TextCursor& text) {
    OpenNode& current = open.back();
    if (--current.braceDepth > 0) {
        current.collected.append(text.text.data() + text.last(), 1);
        current.collectedEnd = text.position;
        current.previous = '}';
        return false;
    }
    if (current.span != nullptr) {
        current.span->closingBrace = text.last();
        if (!current.collected.empty()) {
            current.span->droppedText = {current.collectedBegin, std::string(current.collected.view())};
        }
    }
    if (open.size() == 1) {
        return true;
    }
    closeChild(open);
    return false;
}

// The collected text is the key of the line whose value follows the "=".
void ConfFile::readKeyLine(OpenNode& current, TextCursor& text) {
    if (current.collected.empty()) {
        throwParseFailure<Load_MissingAttributeName>(
            "@conf-file.load.missing-attribute-name{Missing attribute name in line % in file \"%\"};",
            MissingAttributeNameSite, text.linesConsumed(), text.name);
    }
    if (current.span != nullptr) {
        current.span->keyLines.push_back(
            {std::string(current.collected.view()), current.collectedBegin, current.collectedEnd, 0});
    }
    readAttribute(text, *current.node, current.collected.view());
    if (current.span != nullptr) {
        current.span->keyLines.back().lineFeed = text.last();
    }
    current.collected.clear();
    current.previous = '=';
}

// The collected text names a new child, whose body the loop reads next.
void ConfFile::openChild(std::vector<OpenNode>& open, TextCursor& text) {
    if (open.size() >= MaxNodeDepth) {
        throwParseFailure<Load_NestingTooDeep>(
            "@conf-file.load.nesting-too-deep{Nodes nested deeper than % levels in line % in file \"%\"};",
            NestingTooDeepSite, std::to_string(MaxNodeDepth), text.linesConsumed() + 1, text.name);
    }
    const SmartPointer<ConfNode> child = ConfNode::newRoot();
    OpenNode& parent = open.back();
    child->name = parent.collected.take();
    ConfLayout::NodeSpan* span = recording != nullptr ? &recording->record(*child, parent.collectedBegin,
                                                                           parent.collectedEnd, text.last())
                                                      : nullptr;
    open.emplace_back(child, span);
}

// A complete child joins its parent at the end.
void ConfFile::closeChild(std::vector<OpenNode>& open) {
    const SmartPointer<ConfNode> finished = open.back().node;
    open.pop_back();
    open.back().node->addChild(finished);
}

// The key is a view of the reader's collected text, copied only when it names an attribute.
void ConfFile::readAttribute(TextCursor& text, ConfNode& node, std::string_view key) {
    std::string attributeValue = loadAttributeValue(text);
    if (key == "type") {
        setNodeType(node, attributeValue, text);
    } else if (key == "value") {
        node.value = std::move(attributeValue);
    } else if (key == "separator") {
        node.separator = attributeValue.empty() ? '\n' : attributeValue.front();
    } else {
        node.attributes.insert_or_assign(std::string(key), std::move(attributeValue));
    }
}

// The rest of the line without carriage returns, with one surrounding pair of double quotes removed;
// copied once from the text, unless carriage returns must be taken out first.
std::string ConfFile::loadAttributeValue(TextCursor& text) {
    const std::size_t lineEnd = text.text.find('\n', text.position);
    if (lineEnd == std::string_view::npos) {
        throwParseFailure<Load_PrematureEndOfFile>(PrematureEndTemplate, EndOfFileInValueSite,
                                                   text.linesConsumed(), text.name);
    }
    const std::string_view line = text.text.substr(text.position, lineEnd - text.position);
    text.position = lineEnd + 1;
    if (line.find('\r') == std::string_view::npos) {
        return std::string(withoutSurroundingQuotes(line));
    }
    std::string kept;
    std::remove_copy(line.begin(), line.end(), std::back_inserter(kept), '\r');
    return std::string(withoutSurroundingQuotes(kept));
}

void ConfFile::setNodeType(ConfNode& node, std::string_view typeWord, const TextCursor& text) {
    if (const auto type = ConfSyntax::typeOfWord(typeWord)) {
        node.valueType = *type;
        return;
    }
    throwParseFailure<Load_InvalidNodeType>(
        "@conf-file.load.invalid-node-type{Invalid node type \"%\" in line % in file \"%\"};",
        InvalidNodeTypeSite, std::string(typeWord), text.linesConsumed(), text.name);
}

// ---- Saving

std::string ConfFile::toText(const ConfNode& tree) {
    return ConfWriter::toText(tree);
}

std::string ConfFile::subtreeText(const ConfNode& node) {
    return ConfWriter::subtreeText(node);
}

void ConfFile::saveFile(std::string path, SmartPointer<ConfNode> tree) {
    saveText(std::move(path), ConfWriter::toText(*tree));
}

void ConfFile::saveText(std::string path, const std::string& text) {
    PathTools::makeValid(path, PathTools::PathStandard);
    if (logger.isEnabled(Logger::LevelDebug)) {
        logger.debug("ConfFile::saveFile: Saving \"%\"", ParamStream() << path);
    }
    FailureSite step = SaveParentSite;
    try {
        DirTools::ensureParentExists(path);
        step = SaveWriteSite;
        FileTools::stringToFile(text, path, FileTools::WriteReplace);
    } catch (const Exception& cause) {
        throw withCause(Save_FileError("@conf-file.save.file-error{Failed to save file \"%\"};",
                                       siteLocation(step), ParamStream() << path),
                        cause);
    }
    logger.debug("ConfFile::saveFile: Successfully saved");
}

// ---- Hand-over to the configuration base

void ConfFile::loadFileIntoBase(std::string path, bool clearOld) {
    PathTools::makeValid(path, PathTools::PathStandard);
    loadFileIntoMemory(path);
    sendToBase(clearOld);
}

void ConfFile::sendToBase(bool clearOld) {
    logger.debug("ConfFile::sendToBase: Sending to local configuration base");
    StringStream stream;
    root->toStream(stream);
    sendToBase(stream, clearOld);
}

// The message does not own its parameter; the parameter goes when the send has returned.
void ConfFile::sendToBase(StringStream& data, bool clearOld) {
    const auto parameter = std::make_unique<ConfDataParam>(&data);
    ImsMessage message("conf", "data", clearOld ? "clear-old" : "", parameter.get());
    if (!sendMessage(message)) {
        throw Load_FailedToSendToBase("@conf-file.load.failed-to-send-to-base{Failed to send configuration "
                                      "data to configuration base};",
                                      siteLocation(FailedToSendSite));
    }
    logger.debug("ConfFile::send: Successfully sent");
}

} // namespace ArdenoCorelib
