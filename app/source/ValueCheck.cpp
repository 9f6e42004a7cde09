/*
 * Walks a parsed configuration tree and collects warnings about values whose text would not
 * survive being read. It warns on a NUL byte in a value, a list element or an attribute, and on a
 * typed value that TypedValue::assign refuses. Each node that has a span in the layout gets its
 * own NodeValues object, which places each warning on the line of the key it concerns, using the
 * layout's offsets into the original text. Nodes are visited depth-first in child order, and the
 * warnings are then sorted by line.
 */
#include "ValueCheck.h"

#include "TypedValue.h"

#include <algorithm>
#include <cstddef>
#include <optional>

using ArdenoCorelib::ConfLayout;
using ArdenoCorelib::ConfNode;

namespace Ardeno {

namespace {

// The tail shared by every NUL warning; the subject ("value of ...", "list ...", "attribute
// \"...\" of ...") goes in front of it.
const char* const NulConsequence = " holds a NUL byte, where readers of the text stop";

// The warnings of one node, each placed at the text it is about.
class NodeValues {
public:
    NodeValues(const std::string& text, const ConfNode& node, const ConfLayout::NodeSpan& span,
               std::vector<ConfLayout::Warning>& found)
        : text(text), node(node), span(span), found(found) {}

    void check() const {
        const std::string path = "\"" + node.getPath() + "\"";
        // A value holding a NUL is reported for that alone and is not also tried as its type; the
        // list and the attributes are checked either way, each with its own warning.
        if (node.value.find('\0') != std::string::npos) {
            warn(keyOffset("value"), "value of " + path + NulConsequence);
        } else if (const std::optional<std::string> refusal = refusalOfValue()) {
            warn(keyOffset("value"), "value of " + path + " does not read back as written: " + *refusal);
        }
        const bool listHoldsNul =
            std::any_of(node.listValue.begin(), node.listValue.end(),
                        [](const std::string& element) { return element.find('\0') != std::string::npos; });
        if (listHoldsNul) {
            warn(firstNulInBody(), "list " + path + NulConsequence);
        }
        for (const auto& [key, attributeValue] : node.attributes) {
            if (attributeValue.find('\0') != std::string::npos) {
                warn(keyOffset(key), "attribute \"" + key + "\" of " + path + NulConsequence);
            }
        }
    }

private:
    // Only a value written in the text is read; a typed node without one reads as its type's default.
    std::optional<std::string> refusalOfValue() const {
        if (!TypedValue::isValueType(static_cast<int>(node.valueType)) ||
            node.valueType == ConfNode::TypeList || !hasKey("value")) {
            return std::nullopt;
        }
        // The value is assigned to a fresh node of the same name and type, so the tree being
        // checked stays untouched, and assign's refusal text becomes the warning's cause.
        ConfNode probe(node.name, static_cast<int>(node.valueType));
        const auto assigned = TypedValue::assign(probe, node.value);
        return assigned.succeeded() ? std::nullopt : std::optional<std::string>(assigned.getCause());
    }

    bool hasKey(const std::string& key) const {
        return std::any_of(span.keyLines.begin(), span.keyLines.end(),
                           [&key](const ConfLayout::KeyLine& line) { return line.key == key; });
    }

    // The last line of the key counts, as it is the one whose value the node keeps.
    std::size_t keyOffset(const std::string& key) const {
        const auto line =
            std::find_if(span.keyLines.rbegin(), span.keyLines.rend(),
                         [&key](const ConfLayout::KeyLine& keyLine) { return keyLine.key == key; });
        // Without a line for the key, the warning points at the node's name.
        return line == span.keyLines.rend() ? span.nameBegin : line->keyBegin;
    }

    std::size_t firstNulInBody() const {
        // The search starts at the opening brace. A NUL at or past the closing brace lies outside
        // this node's body, and so does none at all (npos exceeds every offset), so both fall back
        // to the node's name.
        const std::size_t nul = text.find('\0', span.openBrace);
        return nul < span.closingBrace ? nul : span.nameBegin;
    }

    void warn(std::size_t offset, std::string message) const {
        const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text.size()));
        const auto line = static_cast<unsigned long>(std::count(text.begin(), end, '\n')) + 1;
        found.push_back({line, std::move(message)});
    }

    // References only: a NodeValues lives within one call of check and must not outlive the text,
    // node, span or list it was given.
    const std::string& text;
    const ConfNode& node;
    const ConfLayout::NodeSpan& span;
    std::vector<ConfLayout::Warning>& found;
};

} // namespace

std::vector<ConfLayout::Warning> ValueCheck::warnings(const std::string& text, const ConfNode& top,
                                                      const ConfLayout& layout) {
    std::vector<ConfLayout::Warning> found;
    // A stack of its own, as the tree may be as deep as the reader allows.
    std::vector<const ConfNode*> pending = {&top};
    while (!pending.empty()) {
        const ConfNode& node = *pending.back();
        pending.pop_back();
        // A node with no span in the layout gets no warnings, but its children are still visited.
        if (const ConfLayout::NodeSpan* span = layout.find(node)) {
            NodeValues(text, node, *span, found).check();
        }
        // Children are pushed in reverse so the first child is popped first, giving a preorder
        // walk in the node's child order.
        for (auto name = node.childOrder.rbegin(); name != node.childOrder.rend(); ++name) {
            pending.push_back(node.getChild(*name).get());
        }
    }
    // Stable, so warnings on one line keep the order the walk found them: a node's value, list and
    // attributes, then its children.
    std::stable_sort(
        found.begin(), found.end(),
        [](const ConfLayout::Warning& a, const ConfLayout::Warning& b) { return a.line < b.line; });
    return found;
}

} // namespace Ardeno
