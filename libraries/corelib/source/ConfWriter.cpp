// Writing configuration trees as file text, with the rules that keep every text readable as the
// tree written.
#include "ConfWriter.h"

#include "ConfFile.h"
#include "ConfSyntax.h"
#include "ParamStream.h"
#include "Unicode.h"

#include <algorithm>
#include <string_view>

namespace ArdenoCorelib {

using ArdenoFilelib::Unicode;

namespace {

// The site named in the location of every refusal.
constexpr unsigned int SaveNotRepresentableSite = 140;

// A save that would not read back as the tree saved is refused before anything is written.
[[noreturn]] void refuseNode(const ConfNode& node, const std::string& reason) {
    throw ConfWriter::Save_NotRepresentable(
        "@conf-file.save.not-representable{Cannot save node \"%\" because %};",
        ConfSyntax::failureLocation(SaveNotRepresentableSite), ParamStream() << node.getPath() << reason);
}

// The reason reads "its <subject> <problem>"; nothing is built unless there is a problem.
void refuseIf(const char* problem, const ConfNode& node, std::string_view subject) {
    if (problem != nullptr) {
        refuseNode(node, "its " + std::string(subject) + " " + problem);
    }
}

// Why the reader would not give a name or key back as it is inside the body of a node that is not a
// list, or null. Blanks are dropped there, "=" ends a key, a "{" opens a child unless it follows "@"
// or "$" (then it opens a group that a "}" closes), and any other "}" closes the node. The "{" that
// follows a name must not come after "@" or "$" either.
const char* bodyWordProblem(const std::string& word, bool isName) {
    if (word.empty()) {
        return "is empty";
    }
    unsigned int openGroups = 0;
    char previous = '\0';
    for (const char byte : word) {
        if (ConfSyntax::isBlank(byte) || byte == '\n') {
            return "contains a blank or a line break";
        }
        if (byte == '=') {
            return "contains \"=\"";
        }
        if (byte == '{') {
            if (previous != '@' && previous != '$') {
                return "contains a \"{\" that does not follow \"@\" or \"$\"";
            }
            ++openGroups;
        } else if (byte == '}') {
            if (openGroups == 0) {
                return "contains a \"}\" that closes no \"@{\" or \"${\" group";
            }
            --openGroups;
        }
        previous = byte;
    }
    if (openGroups != 0) {
        return "leaves a \"@{\" or \"${\" group open";
    }
    return isName && (previous == '@' || previous == '$') ? "ends in \"@\" or \"$\"" : nullptr;
}

// Why the top node's name would not read back as it is, or null: the name reader drops blanks,
// refuses dots and control bytes, ends the name at a "{" that follows no "@", "$" or backslash, and
// the file's first bytes must not look like a byte-order mark.
const char* topNameProblem(const std::string& name) {
    for (const Unicode::ByteOrderMark& mark : Unicode::BomValues()) {
        if (name.compare(0, mark.bytes.size(), mark.bytes) == 0) {
            return "begins with a byte-order mark";
        }
    }
    char previous = '\0';
    for (const char byte : name) {
        if (byte == ' ' || byte == '.' || static_cast<unsigned char>(byte) < 0x20) {
            return "contains a blank, a \".\" or a control character";
        }
        if (byte == '{' && previous != '@' && previous != '$' && previous != '\\') {
            return "contains a \"{\" that does not follow \"@\", \"$\" or a backslash";
        }
        previous = byte;
    }
    return previous == '@' || previous == '$' || previous == '\\' ? "ends in \"@\", \"$\" or a backslash"
                                                                  : nullptr;
}

// Bytes that list text outside double quotes skips, ends an element with, or reads as structure.
bool isSpecialInList(char byte, char separator) {
    return ConfSyntax::isBlank(byte) || byte == '\n' || byte == '"' || byte == '=' || byte == '{' ||
           byte == '}' || byte == separator;
}

// An element (or the name of a list node's child) as list text: as it is when nothing in it is
// special, else in double quotes with quotes escaped. Inside quotes a backslash would escape the
// byte after it, so backslashes are written outside them.
const char* appendListText(std::string& text, const std::string& element, char separator) {
    if (separator == '\\' && element.find('\\') != std::string::npos) {
        return "holds a backslash, which its separator \"\\\" does not allow";
    }
    const auto special = [separator](char byte) { return isSpecialInList(byte, separator); };
    if (!element.empty() && std::none_of(element.begin(), element.end(), special)) {
        text += element;
        return nullptr;
    }
    bool quoted = false;
    for (const char byte : element) {
        if (byte == '\\') {
            if (quoted) {
                text += '"';
                quoted = false;
            }
        } else if (!quoted) {
            text += '"';
            quoted = true;
        }
        if (byte == '"') {
            text += '\\';
        }
        text += byte;
    }
    if (quoted || element.empty()) {
        text += element.empty() ? "\"\"" : "\"";
    }
    return nullptr;
}

// Why the rest of a line would not give the value back: it ends at a line feed and drops carriage
// returns.
const char* lineValueProblem(const std::string& lineValue) {
    return lineValue.find_first_of("\r\n") != std::string::npos ? "contains a line break or a carriage return"
                                                                : nullptr;
}

// The rest of the line after "key=": a value quoted at both ends gets one more pair of quotes,
// which the reader takes off again.
void appendLineValue(std::string& text, const std::string& lineValue) {
    const bool quotedAtBothEnds =
        lineValue.size() >= 2 && lineValue.front() == '"' && lineValue.back() == '"';
    if (quotedAtBothEnds) {
        text += '"';
    }
    text += lineValue;
    if (quotedAtBothEnds) {
        text += '"';
    }
    text += '\n';
}

// The name and the opening brace. A list node's body reads its children's names as list text, so
// they stand on the line of their "{". The top of a subtree shown on its own has no rules to meet.
void writeName(const ConfNode& node, ConfWriter::NameRules rules, std::string& text, unsigned int indent) {
    text.append(indent, '\t');
    if (rules == ConfWriter::NameRules::Body && node.parent->valueType == ConfNode::TypeList) {
        refuseIf(node.name.empty() ? "is empty" : appendListText(text, node.name, node.parent->separator),
                 node, "name");
        text += " {\n";
        return;
    }
    if (rules != ConfWriter::NameRules::AsShown) {
        refuseIf(rules == ConfWriter::NameRules::Body ? bodyWordProblem(node.name, true)
                                                      : topNameProblem(node.name),
                 node, "name");
    }
    text += node.name;
    text += '\n';
    text.append(indent, '\t');
    text += "{\n";
}

// Why an attribute line would not read back as this key and value, or null.
const char* attributeProblem(const std::string& key, const std::string& attributeValue) {
    if (key == "type" || key == "value" || key == "separator") {
        return "would be read as the node's own setting";
    }
    if (const char* keyProblem = bodyWordProblem(key, false)) {
        return keyProblem;
    }
    return lineValueProblem(attributeValue) != nullptr ? "has a value with a line break or a carriage return"
                                                       : nullptr;
}

void writeAttributes(const ConfNode& node, std::string& text, const std::string& inner) {
    for (const auto& [key, attributeValue] : node.attributes) {
        if (const char* problem = attributeProblem(key, attributeValue)) {
            refuseNode(node, "its attribute \"" + key + "\" " + problem);
        }
        text += inner;
        text += key;
        text += '=';
        appendLineValue(text, attributeValue);
    }
}

// A "value=" or "separator=" line.
void writeKeyLine(const ConfNode& node, std::string& text, const std::string& inner, std::string_view key,
                  const std::string& lineValue) {
    refuseIf(lineValueProblem(lineValue), node, key);
    text += inner;
    text += key;
    text += '=';
    appendLineValue(text, lineValue);
}

// The list text: one element a line where the separator cannot end elements in a line (a line feed,
// a blank, which the reader skips, or a double quote, which opens quotes), else all on one line.
void writeElements(const ConfNode& node, std::string& text, const std::string& inner) {
    const char separator = node.separator;
    const bool onePerLine = separator == '\n' || ConfSyntax::isBlank(separator) || separator == '"';
    if (!onePerLine) {
        text += inner;
    }
    for (const std::string& element : node.listValue) {
        if (onePerLine) {
            if (element.empty()) {
                refuseNode(node, "its list holds an empty element, which its separator cannot end");
            }
            text += inner;
        }
        refuseIf(appendListText(text, element, separator), node, "list element");
        text += onePerLine ? '\n' : separator;
    }
    if (!onePerLine) {
        text += '\n';
    }
}

// Type, separator and list text. Once "type=list" is read the body is list text, so lines whose
// key the separator would cut, and the value, come before it.
void writeList(const ConfNode& node, std::string& text, const std::string& inner, bool withElements) {
    constexpr std::string_view SeparatorKeyBytes = "separator=";
    const char separator = node.separator;
    if (separator == '\r') {
        refuseNode(node, "its list separator is a carriage return, which the reader drops");
    }
    if (separator == '}') {
        refuseNode(node, "its list separator \"}\" would close the node");
    }
    if (separator == '{' && !node.children.empty()) {
        refuseNode(node, "its list separator \"{\" would hide its children");
    }
    if (!node.value.empty()) {
        writeKeyLine(node, text, inner, "value", node.value);
    }
    const bool separatorFirst = SeparatorKeyBytes.find(separator) != std::string_view::npos;
    if (separatorFirst) {
        writeKeyLine(node, text, inner, "separator", std::string(1, separator));
    }
    text += inner;
    text += "type=list\n";
    if (!separatorFirst) {
        text += inner;
        text += "separator=";
        text += separator;
        text += '\n';
    }
    if (withElements) {
        writeElements(node, text, inner);
    }
}

// A node's own lines inside its body: attributes, then type and value or list.
void writeOwnLines(const ConfNode& node, std::string& text, const std::string& inner, bool withElements) {
    writeAttributes(node, text, inner);
    if (node.valueType == ConfNode::TypeList) {
        writeList(node, text, inner, withElements);
        return;
    }
    if (!node.listValue.empty()) {
        refuseNode(node, "it holds list elements but is not a list");
    }
    if (node.valueType != ConfNode::TypeNone) {
        const std::string_view word = ConfSyntax::wordOfType(node.valueType);
        if (word.empty()) {
            refuseNode(node, "its type " + std::to_string(node.valueType) + " has no word in files");
        }
        text += inner;
        text += "type=";
        text += word;
        text += '\n';
    }
    if (node.valueType != ConfNode::TypeNone || !node.value.empty()) {
        writeKeyLine(node, text, inner, "value", node.value);
    }
    if (node.separator != '\n') {
        writeKeyLine(node, text, inner, "separator", std::string(1, node.separator));
    }
}

// A node's lines before its children: name, "{" and its own lines, the name under the rules given.
void writeNodeHead(const ConfNode& node, ConfWriter::NameRules rules, std::string& text,
                   unsigned int indent) {
    writeName(node, rules, text, indent);
    writeOwnLines(node, text, std::string(indent + 1, '\t'), true);
}

// A little more than the length of the tree's text, so that the text takes one allocation: growing
// a text of megabytes step by step costs more than writing it.
std::size_t estimatedLength(const ConfNode& tree) {
    std::size_t length = 0;
    tree.walk(
        [&length](const ConfNode& node, unsigned level) {
            // Below the nesting limit the save is refused: its indentation is never written.
            const std::size_t lineStart = std::min(level, ConfFile::MaxNodeDepth) + 2;
            length += 3 * lineStart + node.name.size() + 2 * lineStart + 24 + node.value.size();
            for (const auto& [key, attributeValue] : node.attributes) {
                length += lineStart + key.size() + attributeValue.size() + 2;
            }
            for (const std::string& element : node.listValue) {
                length += lineStart + element.size() + 1;
            }
        },
        [](const ConfNode&, unsigned) {});
    return length + length / 16;
}

} // namespace

std::string ConfWriter::toText(const ConfNode& tree) {
    return nodeText(tree, 0, NameRules::Top);
}

std::string ConfWriter::subtreeText(const ConfNode& node) {
    return nodeText(node, 0, NameRules::AsShown);
}

std::string ConfWriter::textAtDepth(const ConfNode& node, unsigned int depth) {
    return nodeText(node, depth, node.parent != nullptr ? NameRules::Body : NameRules::Top);
}

std::string ConfWriter::keyLinesText(const ConfNode& node) {
    std::string text;
    writeOwnLines(node, text, std::string(), false);
    return text;
}

std::string ConfWriter::nodeText(const ConfNode& node, unsigned int indent, NameRules topRules) {
    std::string text;
    text.reserve(estimatedLength(node));
    node.walk(
        [&text, indent, topRules](const ConfNode& current, unsigned level) {
            if (indent + level >= ConfFile::MaxNodeDepth) {
                refuseNode(current,
                           "it lies deeper than " + std::to_string(ConfFile::MaxNodeDepth) + " levels");
            }
            writeNodeHead(current, level > 0 ? NameRules::Body : topRules, text, indent + level);
        },
        [&text, indent](const ConfNode& /*current*/, unsigned level) {
            text.append(indent + level, '\t');
            text += "}\n";
        });
    return text;
}

} // namespace ArdenoCorelib
