// ReferenceConfReader: the configuration reader as it was before it moved through its text in
// spans, byte by byte as the format describes it: the reference that ConfFile's reader must match
// in trees, failures, layouts and warnings, checked by ConfFileTest and the ConfFile fuzz target.
#pragma once

#include "ConfFile.h"
#include "ConfLayout.h"
#include "ConfNode.h"
#include "Exception.h"
#include "Logger.h"
#include "ParamStream.h"
#include "SmartPointer.h"
#include "StringTools.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace QuorvelFuzz {

using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfLayout;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::Exception;
using ArdenoCorelib::Logger;
using ArdenoCorelib::ParamStream;
using ArdenoCorelib::SmartPointer;

/// Reads `bytes` from `start` (past a byte-order mark) as ConfFile::loadText does, into `root`,
/// which keeps the part built when the load fails; fills `layout` when one is given.
class ReferenceConfReader {
public:
    void load(std::string_view bytes, std::size_t start, const std::string& sourceName, ConfLayout* layout) {
        recording = layout;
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

    SmartPointer<ConfNode> root;

private:
    enum FailureSite : unsigned int {
        InvalidNodeNameSite = 166,
        MissingNodeNameSite = 272,
        NestingTooDeepSite = 275,
        EndOfFileInBodySite = 291,
        ChildNodeSite = 303,
        MissingAttributeNameSite = 312,
        EndOfFileInValueSite = 347,
        InvalidNodeTypeSite = 379,
    };

    static constexpr const char* PrematureEndTemplate =
        "@conf-file.load.premature-end-of-file{Premature end of file in line % in file \"%\"};";

    struct TextCursor {
        std::string_view text;
        std::size_t position;
        const std::string& name;

        bool atEnd() const { return position == text.size(); }
        char next() { return text[position++]; }
        unsigned int linesConsumed() const {
            return static_cast<unsigned int>(std::count(text.begin(), text.begin() + position, '\n'));
        }
    };

    struct OpenNode;

    static bool isBlank(char byte) { return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\r'; }

    static std::string siteLocation(FailureSite site) {
        return Logger::formatSource("libraries/corelib/source/ConfFile", site);
    }

    template <class Failure>
    [[noreturn]] static void throwParseFailure(const char* messageTemplate, FailureSite site,
                                               unsigned int lineNumber, const std::string& sourceName) {
        throw Failure(messageTemplate, siteLocation(site), ParamStream() << lineNumber << sourceName);
    }

    template <class Failure>
    [[noreturn]] static void throwParseFailure(const char* messageTemplate, FailureSite site,
                                               const std::string& detail, unsigned int lineNumber,
                                               const std::string& sourceName) {
        throw Failure(messageTemplate, siteLocation(site),
                      ParamStream() << detail << lineNumber << sourceName);
    }

    [[noreturn]] static void rethrowFromChild(Exception& failure, std::size_t enclosingNodes) {
        failure.locations.insert(failure.locations.end(), enclosingNodes, siteLocation(ChildNodeSite));
        throw Exception(std::move(failure));
    }

    void loadNode(SmartPointer<ConfNode>& node, TextCursor& text) {
        const std::size_t start = text.position;
        std::string name;
        getNodeName(name, text);
        node->name = std::move(name);
        ConfLayout::NodeSpan* span = nullptr;
        if (recording != nullptr) {
            const std::string_view head = text.text.substr(start, text.position - 1 - start);
            const std::size_t nameBegin = start + std::min(head.size(), head.find_first_not_of(" \t\v\r\n"));
            const std::size_t lastByte = head.find_last_not_of(" \t\v\r\n");
            const std::size_t nameEnd = lastByte == std::string_view::npos ? nameBegin : start + lastByte + 1;
            span = &recording->record(*node, nameBegin, nameEnd, text.position - 1);
        }
        readNodeMembers(node, text, span);
    }

    void getNodeName(std::string& name, TextCursor& text);
    void readNodeMembers(SmartPointer<ConfNode>& node, TextCursor& text, ConfLayout::NodeSpan* span);
    void openChild(std::vector<OpenNode>& open, TextCursor& text);
    void closeChild(std::vector<OpenNode>& open);
    void readAttribute(TextCursor& text, SmartPointer<ConfNode>& node, std::string&& key);
    std::string loadAttributeValue(TextCursor& text);
    void setNodeType(SmartPointer<ConfNode>& node, const std::string& typeWord, TextCursor& text);

    ConfLayout* recording = nullptr;
    std::string valueBuffer;
};

// The top node's name: every byte up to the first "{" that does not follow "@", "$" or a backslash,
// with whitespace dropped wherever it occurs.
inline void ReferenceConfReader::getNodeName(std::string& name, TextCursor& text) {
    while (!text.atEnd()) {
        const char byte = text.next();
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
            throwParseFailure<ConfFile::Load_InvalidNodeName>(
                "@conf-file.load.invalid-node-name{Invalid node name in line % in file \"%\"};",
                InvalidNodeNameSite, text.linesConsumed(), text.name);
        }
        name += byte;
    }
}

// A node whose closing brace is still to come, with the state of its body: the text collected so
// far, the byte that decides what a "{" means, the depth of "@{"/"${" groups, and quoting in lists.
struct ReferenceConfReader::OpenNode {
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
inline void ReferenceConfReader::readNodeMembers(SmartPointer<ConfNode>& node, TextCursor& text,
                                                 ConfLayout::NodeSpan* span) {
    std::vector<OpenNode> open;
    open.emplace_back(node);
    open.back().span = span;
    try {
        while (true) {
            if (text.atEnd()) {
                throwParseFailure<ConfFile::Load_PrematureEndOfFile>(
                    PrematureEndTemplate, EndOfFileInBodySite, text.linesConsumed(), text.name);
            }
            const char byte = text.next();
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
                        throwParseFailure<ConfFile::Load_MissingNodeName>(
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
                    throwParseFailure<ConfFile::Load_MissingAttributeName>(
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
inline void ReferenceConfReader::openChild(std::vector<OpenNode>& open, TextCursor& text) {
    if (open.size() >= ConfFile::MaxNodeDepth) {
        throwParseFailure<ConfFile::Load_NestingTooDeep>(
            "@conf-file.load.nesting-too-deep{Nodes nested deeper than % levels in line % in file \"%\"};",
            NestingTooDeepSite, std::to_string(ConfFile::MaxNodeDepth), text.linesConsumed() + 1, text.name);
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
inline void ReferenceConfReader::closeChild(std::vector<OpenNode>& open) {
    const SmartPointer<ConfNode> finished = open.back().node;
    open.pop_back();
    open.back().node->addChild(finished);
}

// The key is the reader's collected text, which is emptied afterwards: it moves into the node.
inline void ReferenceConfReader::readAttribute(TextCursor& text, SmartPointer<ConfNode>& node,
                                               std::string&& key) {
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
inline std::string ReferenceConfReader::loadAttributeValue(TextCursor& text) {
    const std::size_t lineEnd = text.text.find('\n', text.position);
    if (lineEnd == std::string_view::npos) {
        throwParseFailure<ConfFile::Load_PrematureEndOfFile>(PrematureEndTemplate, EndOfFileInValueSite,
                                                             text.linesConsumed(), text.name);
    }
    valueBuffer.assign(text.text.substr(text.position, lineEnd - text.position));
    text.position = lineEnd + 1;
    valueBuffer.erase(std::remove(valueBuffer.begin(), valueBuffer.end(), '\r'), valueBuffer.end());
    const bool quoted = valueBuffer.size() >= 2 && valueBuffer.front() == '"' && valueBuffer.back() == '"';
    return quoted ? valueBuffer.substr(1, valueBuffer.size() - 2) : valueBuffer;
}

inline void ReferenceConfReader::setNodeType(SmartPointer<ConfNode>& node, const std::string& typeWord,
                                             TextCursor& text) {
    static const std::map<std::string, std::uint32_t> TypeWords = {
        {"bool", 1},   {"int", 2},      {"uint", 3},        {"float", 4},    {"double", 4},
        {"string", 5}, {"datetime", 7}, {"time-of-day", 8}, {"timezone", 9}, {"timespan", 10},
        {"dir", 11},   {"file", 12},    {"list", 13},
    };
    const auto entry = TypeWords.find(typeWord);
    if (entry != TypeWords.end()) {
        node->valueType = entry->second;
        return;
    }
    throwParseFailure<ConfFile::Load_InvalidNodeType>(
        "@conf-file.load.invalid-node-type{Invalid node type \"%\" in line % in file \"%\"};",
        InvalidNodeTypeSite, typeWord, text.linesConsumed(), text.name);
}

} // namespace QuorvelFuzz
