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
#include <cstdlib>
#include <iterator>
#include <memory>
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
};

std::string siteLocation(FailureSite site) {
    return ConfSyntax::failureLocation(site);
}

// Outside list nodes, blanks and line feeds are all skipped, and every other byte but "{", "}" and
// "=" is collected as it comes: runs of either kind are handled as one.
bool isSkippedOutsideLists(char byte) {
    return ConfSyntax::isBlank(byte) || byte == '\n';
}

bool isNameText(char byte) {
    return !isSkippedOutsideLists(byte) && byte != '{' && byte != '}' && byte != '=';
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
void openForReading(File& file, const std::string& path) {
    if (!file.exists()) {
        throw ConfFile::Load_FileNotFound(
            "@conf-file.load.file-not-found{Configuration file \"%\" was not found};",
            siteLocation(FileNotFoundSite), ParamStream() << path);
    }
    try {
        file.openIn(Unicode::EncodingUndetermined);
    } catch (const Exception& cause) {
        throw withCause(ConfFile::Load_FileError("@conf-file.load.file-error{Failed to load file \"%\"};",
                                                 siteLocation(FileErrorSite), ParamStream() << path),
                        cause);
    }
}

// Every byte the opened file still delivers, taken a buffer at a time.
std::string remainingBytes(File& file) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(file.getRawByteSize()));
    while (!file.atEnd()) {
        const std::string_view run = file.buffered();
        if (run.empty()) {
            bytes += file.read();
        } else {
            bytes.append(run);
            file.skipBuffered(run.size());
        }
    }
    return bytes;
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

// The text being read, the name that failures give it, and the position of the next byte.
struct ConfFile::TextCursor {
    std::string_view text;
    std::size_t position;
    const std::string& name;

    bool atEnd() const { return position == text.size(); }
    char next() { return text[position++]; }

    // The longest run of bytes of one kind from the position on, consumed in one step.
    template <class Predicate> std::string_view takeRun(Predicate sameKind) {
        const std::string_view ahead = text.substr(position);
        const auto runEnd = std::find_if_not(ahead.begin(), ahead.end(), sameKind);
        const std::string_view run = ahead.substr(0, static_cast<std::size_t>(runEnd - ahead.begin()));
        position += run.size();
        return run;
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
    File file(path);
    openForReading(file, path);
    parse(remainingBytes(file), 0, file.getName());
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

void ConfFile::parse(std::string_view bytes, std::size_t start, const std::string& sourceName) {
    if (recording != nullptr) {
        recording->clear();
    }
    root = ConfNode::newRoot();
    TextCursor text{bytes, start, sourceName};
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

// A node whose closing brace is still to come, with the state of its body: the text collected so
// far, the byte that decides what a "{" means, the depth of "@{"/"${" groups, and quoting in lists.
struct ConfFile::OpenNode {
    explicit OpenNode(const SmartPointer<ConfNode>& opened) : node(opened), target(opened.get()) {}

    SmartPointer<ConfNode> node;
    ConfNode* target; // the node itself, checked once when it was opened
    std::string collected;
    std::size_t collectedBegin = 0; // the offsets of the first and past the last byte collected
    std::size_t collectedEnd = 0;
    ConfLayout::NodeSpan* span = nullptr; // where the node's text is recorded, if it is
    char previous = '\0';
    unsigned int braceDepth = 1;
    bool inQuotes = false;
    bool escaped = false;
};

// The body of a node up to its closing brace. Bytes are collected until a "{" (a child's name, or
// part of a "@{"/"${" group), "=" (an attribute's key) or the closing "}" decides what they were.
// In list nodes, the remaining text is the list: elements end at the separator or a line feed, and
// double quotes protect blanks, separators and escaped quotes.
//
// Child nodes are read by the same loop, on a stack of open nodes, so that the depth of a file
// costs no depth of calls. A failure inside a child reaches the caller as a plain Exception with
// one location (line 303) added for each enclosing node it passed, as the trail of a failure that
// each level caught and threw on.
void ConfFile::readNodeMembers(SmartPointer<ConfNode>& node, TextCursor& text, ConfLayout::NodeSpan* span) {
    std::vector<OpenNode> open;
    open.emplace_back(node);
    open.back().span = span;
    try {
        while (true) {
            if (text.atEnd()) {
                throwParseFailure<Load_PrematureEndOfFile>(PrematureEndTemplate, EndOfFileInBodySite,
                                                           text.linesConsumed(), text.name);
            }
            const char byte = text.next();
            OpenNode& current = open.back();
            const bool isList = current.target->valueType == ConfNode::TypeList;
            if (!current.inQuotes &&
                (ConfSyntax::isBlank(byte) || (byte == '\n' && !(isList && !current.collected.empty())))) {
                if (!isList) {
                    text.takeRun(isSkippedOutsideLists);
                }
                continue;
            }
            if (isList) {
                if (current.inQuotes) {
                    if (current.escaped) {
                        if (byte != '"') {
                            current.collected += '\\';
                        }
                        current.collected += byte;
                        current.escaped = false;
                    } else if (byte == '"') {
                        current.inQuotes = false;
                    } else if (byte == '\\') {
                        current.escaped = true;
                    } else {
                        current.collected += byte;
                    }
                    continue;
                }
                if (byte == '"') {
                    if (current.collected.empty()) {
                        current.collectedBegin = text.position - 1;
                    }
                    current.inQuotes = true;
                    continue;
                }
                if (byte == current.target->separator || byte == '\n') {
                    current.node->addListElement(current.collected);
                    current.collected.clear();
                    continue;
                }
                if (byte != '=' && byte != '}' && byte != '{') {
                    if (current.collected.empty()) {
                        current.collectedBegin = text.position - 1;
                    }
                    current.collected += byte;
                    current.collectedEnd = text.position;
                    continue;
                }
            }
            switch (byte) {
            case '{':
                if (current.previous == '@' || current.previous == '$') {
                    current.collected += byte;
                    current.collectedEnd = text.position;
                    ++current.braceDepth;
                    current.previous = byte;
                } else {
                    if (current.collected.empty()) {
                        throwParseFailure<Load_MissingNodeName>(
                            "@conf-file.load.missing-node-name{Missing node name in line % in file \"%\"};",
                            MissingNodeNameSite, text.linesConsumed() + 1, text.name);
                    }
                    current.previous = byte;
                    openChild(open, text);
                }
                break;
            case '}':
                if (--current.braceDepth > 0) {
                    current.collected += byte;
                    current.collectedEnd = text.position;
                    current.previous = byte;
                    break;
                }
                if (current.span != nullptr) {
                    current.span->closingBrace = text.position - 1;
                    if (!current.collected.empty()) {
                        current.span->droppedText = {current.collectedBegin, current.collected};
                    }
                }
                if (open.size() == 1) {
                    return;
                }
                closeChild(open);
                break;
            case '=':
                if (current.collected.empty()) {
                    throwParseFailure<Load_MissingAttributeName>(
                        "@conf-file.load.missing-attribute-name{Missing attribute name in line % in file "
                        "\"%\"};",
                        MissingAttributeNameSite, text.linesConsumed(), text.name);
                }
                if (current.span != nullptr) {
                    current.span->keyLines.push_back(
                        {current.collected, current.collectedBegin, current.collectedEnd, 0});
                }
                readAttribute(text, current.node, std::move(current.collected));
                if (current.span != nullptr) {
                    current.span->keyLines.back().lineFeed = text.position - 1;
                }
                current.collected.clear();
                current.previous = byte;
                break;
            default:
                if (current.collected.empty()) {
                    current.collectedBegin = text.position - 1;
                }
                current.collected += byte;
                current.previous = byte;
                if (!isList) {
                    const std::string_view run = text.takeRun(isNameText);
                    if (!run.empty()) {
                        current.collected += run;
                        current.previous = run.back();
                    }
                }
                current.collectedEnd = text.position;
            }
        }
    } catch (Exception& failure) {
        if (open.size() > 1) {
            rethrowFromChild(failure, open.size() - 1);
        }
        throw;
    }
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
    child->name = std::move(parent.collected);
    parent.collected.clear();
    ConfLayout::NodeSpan* span =
        recording != nullptr
            ? &recording->record(*child, parent.collectedBegin, parent.collectedEnd, text.position - 1)
            : nullptr;
    open.emplace_back(child);
    open.back().span = span;
}

// A complete child joins its parent at the end.
void ConfFile::closeChild(std::vector<OpenNode>& open) {
    const SmartPointer<ConfNode> finished = open.back().node;
    open.pop_back();
    open.back().node->addChild(finished);
}

// The key is the reader's collected text, which is emptied afterwards: it moves into the node.
void ConfFile::readAttribute(TextCursor& text, SmartPointer<ConfNode>& node, std::string&& key) {
    std::string attributeValue = loadAttributeValue(text);
    if (key == std::string_view("type")) {
        setNodeType(node, attributeValue, text);
    } else if (key == std::string_view("value")) {
        node->value = std::move(attributeValue);
    } else if (key == std::string_view("separator")) {
        node->separator = attributeValue.empty() ? '\n' : attributeValue.front();
    } else {
        node->attributes.insert_or_assign(std::move(key), std::move(attributeValue));
    }
}

// The rest of the line without carriage returns; one surrounding pair of double quotes is removed.
std::string ConfFile::loadAttributeValue(TextCursor& text) {
    const std::size_t lineEnd = text.text.find('\n', text.position);
    if (lineEnd == std::string_view::npos) {
        throwParseFailure<Load_PrematureEndOfFile>(PrematureEndTemplate, EndOfFileInValueSite,
                                                   text.linesConsumed(), text.name);
    }
    valueBuffer.assign(text.text.substr(text.position, lineEnd - text.position));
    text.position = lineEnd + 1;
    valueBuffer.erase(std::remove(valueBuffer.begin(), valueBuffer.end(), '\r'), valueBuffer.end());
    const bool quoted = valueBuffer.size() >= 2 && valueBuffer.front() == '"' && valueBuffer.back() == '"';
    return quoted ? valueBuffer.substr(1, valueBuffer.size() - 2) : valueBuffer;
}

void ConfFile::setNodeType(SmartPointer<ConfNode>& node, const std::string& typeWord, TextCursor& text) {
    if (const auto type = ConfSyntax::typeOfWord(typeWord)) {
        node->valueType = *type;
        return;
    }
    throwParseFailure<Load_InvalidNodeType>(
        "@conf-file.load.invalid-node-type{Invalid node type \"%\" in line % in file \"%\"};",
        InvalidNodeTypeSite, typeWord, text.linesConsumed(), text.name);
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
