// Configuration files: the byte-by-byte reader, the writer and the hand-over to the configuration base.
#include "ConfFile.h"

#include "ConfDataParam.h"
#include "CopyParams.h"
#include "DirTools.h"
#include "File.h"
#include "FileTools.h"
#include "ParamStream.h"
#include "PathTools.h"
#include "TemporaryFile.h"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace ArdenoCorelib {

using ArdenoFilelib::CopyParams;
using ArdenoFilelib::DirTools;
using ArdenoFilelib::File;
using ArdenoFilelib::FileTools;
using ArdenoFilelib::PathTools;
using ArdenoFilelib::TemporaryFile;

namespace {

const char* const SourceName = "libraries/corelib/source/ConfFile";

// The source lines recorded in the location trail of each failure; messages are matched on them.
enum SourceLine : unsigned int {
    FileNotFoundLine = 50,
    FileErrorLine = 57,
    FailedToSendLine = 90,
    SaveOpenLine = 114,
    SaveMoveLine = 128,
    InvalidNodeNameLine = 166,
    MissingNodeNameLine = 272,
    NestingTooDeepLine = 275,
    EndOfFileInBodyLine = 291,
    ChildNodeLine = 303,
    MissingAttributeNameLine = 312,
    EndOfFileInValueLine = 347,
    InvalidNodeTypeLine = 379,
};

// Replace an existing target.
constexpr int MoveFlags = 2;
constexpr std::size_t MoveBufferSize = 1024;

std::string sourceLine(SourceLine line) {
    return Logger::formatSource(SourceName, line);
}

// The File here is never a derived class, so the call can skip the virtual table and stay inline.
char nextByte(File& file) {
    return file.File::read();
}

unsigned int linesConsumed(const File& file) {
    return static_cast<unsigned int>(file.getNumLinesRead());
}

// Skipped between the items of a body; line feeds are handled apart because they end list elements.
bool isBlank(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\r';
}

// The words accepted after "type=", exactly as written.
struct TypeWord {
    std::string_view word;
    ConfNode::ConfType type;
};
const TypeWord TypeWords[] = {
    {"bool", ConfNode::TypeBool},         {"int", ConfNode::TypeInt},
    {"uint", ConfNode::TypeUInt},         {"float", ConfNode::TypeFloat},
    {"double", ConfNode::TypeFloat},      {"string", ConfNode::TypeString},
    {"datetime", ConfNode::TypeDateTime}, {"time-of-day", ConfNode::TypeTimeOfDay},
    {"timezone", ConfNode::TypeTimeZone}, {"timespan", ConfNode::TypeTimeSpan},
    {"dir", ConfNode::TypeDir},           {"file", ConfNode::TypeFile},
    {"list", ConfNode::TypeList},
};

template <class Failure> Failure withCause(Failure failure, const Exception& cause) {
    failure.contained.push_back(cause);
    return failure;
}

// A node's lines before its children: name, "{", attributes, then type and value or list.
void writeNodeHead(const ConfNode& node, File& file, unsigned int indent) {
    const std::string outer(indent, '\t');
    const std::string inner(indent + 1, '\t');
    file.writeLine(outer + node.name);
    file.writeLine(outer + "{");
    for (const auto& [key, attributeValue] : node.attributes) {
        file.writeLine(inner + key + "=" + attributeValue);
    }
    if (node.valueType == ConfNode::TypeNone) {
        return;
    }
    file.writeLine(inner + "type=" + ConfNode::mapConfType(static_cast<int>(node.valueType)));
    if (node.valueType != ConfNode::TypeList) {
        file.writeLine(inner + "value=" + node.value);
    } else if (node.separator == '\n') {
        file.writeLine(inner + "separator=" + node.separator);
        for (const std::string& element : node.listValue) {
            file.writeLine(inner + element);
        }
    } else {
        std::string line = inner;
        for (const std::string& element : node.listValue) {
            line += element;
            line += node.separator;
        }
        file.writeLine(inner + "separator=" + node.separator);
        file.writeLine(line);
    }
}

// Parse failures carry the number of the line and the file's name, after any detail of their own.
template <class Failure>
[[noreturn]] void throwParseFailure(const char* messageTemplate, SourceLine line, unsigned int lineNumber,
                                    const File& file) {
    throw Failure(messageTemplate, sourceLine(line), ParamStream() << lineNumber << file.getName());
}

template <class Failure>
[[noreturn]] void throwParseFailure(const char* messageTemplate, SourceLine line, const std::string& detail,
                                    unsigned int lineNumber, const File& file) {
    throw Failure(messageTemplate, sourceLine(line), ParamStream() << detail << lineNumber << file.getName());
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
    failure.locations.insert(failure.locations.end(), enclosingNodes, sourceLine(ChildNodeLine));
    throw Exception(std::move(failure));
}

const char* const PrematureEndTemplate =
    "@conf-file.load.premature-end-of-file{Premature end of file in line % in file \"%\"};";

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

// Once `root` lets go of the tree just built, nothing else refers to it, so the caller gets that
// tree itself: a copy would double the allocations and the peak memory of every load and give the
// caller nothing it could tell apart.
SmartPointer<ConfNode> ConfFile::loadFile(std::string path) {
    PathTools::makeValid(path, PathTools::PathStandard);
    loadFileIntoMemory(path);
    SmartPointer<ConfNode> loaded = root;
    root.clear();
    return loaded;
}

void ConfFile::loadFileIntoMemory(const std::string& path) {
    if (logger.isEnabled(Logger::LevelDebug)) {
        logger.debug("ConfFile::loadFileIntoMemory: Loading \"%\"", ParamStream() << path);
    }
    File file(path);
    if (!file.exists()) {
        throw Load_FileNotFound("@conf-file.load.file-not-found{Configuration file \"%\" was not found};",
                                sourceLine(FileNotFoundLine), ParamStream() << path);
    }
    try {
        file.openIn();
    } catch (const Exception& cause) {
        throw withCause(Load_FileError("@conf-file.load.file-error{Failed to load file \"%\"};",
                                       sourceLine(FileErrorLine), ParamStream() << path),
                        cause);
    }
    root = ConfNode::newRoot();
    loadNode(root, file);
    logger.debug("ConfFile::loadFileIntoMemory: Successfully loaded");
}

// The top node's name, then its body with everything nested in it.
void ConfFile::loadNode(SmartPointer<ConfNode>& node, File& file) {
    std::string name;
    getNodeName(name, file);
    node->name = std::move(name);
    readNodeMembers(node, file);
}

// The top node's name: every byte up to the first "{" that does not follow "@", "$" or a backslash,
// with whitespace dropped wherever it occurs.
void ConfFile::getNodeName(std::string& name, File& file) {
    while (!file.atEnd()) {
        const char byte = nextByte(file);
        if (isBlank(byte) || byte == '\n') {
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
                InvalidNodeNameLine, linesConsumed(file), file);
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
void ConfFile::readNodeMembers(SmartPointer<ConfNode>& node, File& file) {
    std::vector<OpenNode> open;
    open.emplace_back(node);
    try {
        while (true) {
            if (file.atEnd()) {
                throwParseFailure<Load_PrematureEndOfFile>(PrematureEndTemplate, EndOfFileInBodyLine,
                                                           linesConsumed(file), file);
            }
            const char byte = nextByte(file);
            OpenNode& current = open.back();
            const bool isList = current.target->valueType == ConfNode::TypeList;
            if (!current.inQuotes &&
                (isBlank(byte) || (byte == '\n' && !(isList && !current.collected.empty())))) {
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
                    current.inQuotes = true;
                    continue;
                }
                if (byte == current.target->separator || byte == '\n') {
                    current.node->addListElement(current.collected);
                    current.collected.clear();
                    continue;
                }
                if (byte != '=' && byte != '}' && byte != '{') {
                    current.collected += byte;
                    continue;
                }
            }
            switch (byte) {
            case '{':
                if (current.previous == '@' || current.previous == '$') {
                    current.collected += byte;
                    ++current.braceDepth;
                    current.previous = byte;
                } else {
                    if (current.collected.empty()) {
                        throwParseFailure<Load_MissingNodeName>(
                            "@conf-file.load.missing-node-name{Missing node name in line % in file \"%\"};",
                            MissingNodeNameLine, linesConsumed(file) + 1, file);
                    }
                    current.previous = byte;
                    openChild(open, file);
                }
                break;
            case '}':
                if (--current.braceDepth > 0) {
                    current.collected += byte;
                    current.previous = byte;
                } else if (open.size() == 1) {
                    return;
                } else {
                    closeChild(open);
                }
                break;
            case '=':
                if (current.collected.empty()) {
                    throwParseFailure<Load_MissingAttributeName>(
                        "@conf-file.load.missing-attribute-name{Missing attribute name in line % in file "
                        "\"%\"};",
                        MissingAttributeNameLine, linesConsumed(file), file);
                }
                readAttribute(file, current.node, current.collected);
                current.collected.clear();
                current.previous = byte;
                break;
            default:
                current.collected += byte;
                current.previous = byte;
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
void ConfFile::openChild(std::vector<OpenNode>& open, File& file) {
    if (open.size() >= MaxNodeDepth) {
        throwParseFailure<Load_NestingTooDeep>(
            "@conf-file.load.nesting-too-deep{Nodes nested deeper than % levels in line % in file \"%\"};",
            NestingTooDeepLine, std::to_string(MaxNodeDepth), linesConsumed(file) + 1, file);
    }
    const SmartPointer<ConfNode> child = ConfNode::newRoot();
    child->name = std::move(open.back().collected);
    open.back().collected.clear();
    open.emplace_back(child);
}

// A complete child joins its parent at the end.
void ConfFile::closeChild(std::vector<OpenNode>& open) {
    const SmartPointer<ConfNode> finished = open.back().node;
    open.pop_back();
    open.back().node->addChild(finished);
}

void ConfFile::readAttribute(File& file, SmartPointer<ConfNode>& node, const std::string& key) {
    std::string attributeValue = loadAttributeValue(file);
    if (key == std::string_view("type")) {
        setNodeType(node, attributeValue, file);
    } else if (key == std::string_view("value")) {
        node->value = std::move(attributeValue);
    } else if (key == std::string_view("separator")) {
        node->separator = attributeValue.empty() ? '\n' : attributeValue.front();
    } else {
        node->attributes[key] = std::move(attributeValue);
    }
}

// The rest of the line without carriage returns; one surrounding pair of double quotes is removed.
std::string ConfFile::loadAttributeValue(File& file) {
    valueBuffer.clear();
    while (true) {
        if (file.atEnd()) {
            throwParseFailure<Load_PrematureEndOfFile>(PrematureEndTemplate, EndOfFileInValueLine,
                                                       linesConsumed(file), file);
        }
        const char byte = nextByte(file);
        if (byte == '\n') {
            break;
        }
        if (byte != '\r') {
            valueBuffer += byte;
        }
    }
    const bool quoted = valueBuffer.size() >= 2 && valueBuffer.front() == '"' && valueBuffer.back() == '"';
    return quoted ? valueBuffer.substr(1, valueBuffer.size() - 2) : valueBuffer;
}

void ConfFile::setNodeType(SmartPointer<ConfNode>& node, const std::string& typeWord, File& file) {
    for (const TypeWord& entry : TypeWords) {
        if (typeWord == entry.word) {
            node->valueType = entry.type;
            return;
        }
    }
    throwParseFailure<Load_InvalidNodeType>(
        "@conf-file.load.invalid-node-type{Invalid node type \"%\" in line % in file \"%\"};",
        InvalidNodeTypeLine, typeWord, linesConsumed(file), file);
}

// ---- Saving

void ConfFile::saveFile(std::string path, SmartPointer<ConfNode> tree) {
    PathTools::makeValid(path, PathTools::PathStandard);
    if (logger.isEnabled(Logger::LevelDebug)) {
        logger.debug("ConfFile::saveFile: Saving \"%\"", ParamStream() << path);
    }
    const std::string temporaryPath = path + ".tmp";
    File file(temporaryPath);
    try {
        DirTools::ensureParentExists(temporaryPath);
        file.openOut();
    } catch (const Exception& cause) {
        throw withCause(Save_FileError("@conf-file.save.file-error{Failed to save file \"%\"};",
                                       sourceLine(SaveOpenLine), ParamStream() << temporaryPath),
                        cause);
    }
    // A save that fails leaves the file as it was and nothing beside it.
    TemporaryFile temporary(temporaryPath);
    saveNode(*tree, file, 0);
    file.close();
    try {
        FileTools::move(temporaryPath, path, CopyParams(MoveFlags, MoveBufferSize));
    } catch (const Exception& cause) {
        throw withCause(Save_FileError("@conf-file.save.file-error{Failed to save file \"%\"};",
                                       sourceLine(SaveMoveLine), ParamStream() << path),
                        cause);
    }
    temporary.keep();
    logger.debug("ConfFile::saveFile: Successfully saved");
}

// Values and list elements are written as they are, without quotes or escapes.
void ConfFile::saveNode(const ConfNode& node, File& file, unsigned int indent) {
    node.walk([&file, indent](const ConfNode& current,
                              unsigned level) { writeNodeHead(current, file, indent + level); },
              [&file, indent](const ConfNode& /*current*/, unsigned level) {
                  file.writeLine(std::string(indent + level, '\t') + "}");
              });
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
                                      sourceLine(FailedToSendLine));
    }
    logger.debug("ConfFile::send: Successfully sent");
}

} // namespace ArdenoCorelib
