// Where a tree's nodes stand in the text they were read from.
#include "ConfLayout.h"

#include <algorithm>
#include <map>
#include <utility>

namespace ArdenoCorelib {

namespace {

// The bytes the reader skips between the bytes of names and keys.
bool isSkipped(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\r' || byte == '\n';
}

// Tests the half-open range [begin, end), which must lie within text; an empty range gives false.
bool holdsSkippedBytes(std::string_view text, std::size_t begin, std::size_t end) {
    return std::any_of(text.begin() + static_cast<std::ptrdiff_t>(begin),
                       text.begin() + static_cast<std::ptrdiff_t>(end), isSkipped);
}

unsigned long lineOf(std::string_view text, std::size_t offset) {
    return 1 + static_cast<unsigned long>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

} // namespace

// Spans are keyed by the node's address, so an unrecorded node, or a copy of a recorded one, gives
// null.
const ConfLayout::NodeSpan* ConfLayout::find(const ConfNode& node) const {
    const auto found = spans.find(&node);
    return found != spans.end() ? &found->second : nullptr;
}

// Drops both the recorded spans and the collected warnings, so the layout can be reused for
// another text.
void ConfLayout::clear() {
    spans.clear();
    found.clear();
}

ConfLayout::NodeSpan& ConfLayout::record(const ConfNode& node, std::size_t nameBegin, std::size_t nameEnd,
                                         std::size_t openBrace) {
    // Recording a node again replaces its earlier span instead of adding a second one.
    NodeSpan& span = spans[&node];
    // The fourth field also starts at the open brace, and key lines and dropped text start empty,
    // until reading fills them in.
    span = NodeSpan{nameBegin, nameEnd, openBrace, openBrace, {}, std::nullopt};
    return span;
}

void ConfLayout::findLossyText(std::string_view text, const ConfNode& top) {
    top.walk(
        [this, text](const ConfNode& node, unsigned) {
            const NodeSpan* span = find(node);
            // Nodes that were never recorded are passed over without warnings.
            if (span == nullptr) {
                return;
            }
            if (holdsSkippedBytes(text, span->nameBegin, span->nameEnd)) {
                warnAt(text, span->nameBegin,
                       "\"" + node.name + "\" is read as one name from text split by blanks or line breaks");
            }
            if (span->droppedText) {
                warnAt(text, span->droppedText->first,
                       "\"" + span->droppedText->second +
                           "\" before the closing brace ends no key, node or list element and is dropped");
            }
            std::map<std::string_view, std::size_t> firstGiven;
            for (const KeyLine& line : span->keyLines) {
                if (holdsSkippedBytes(text, line.keyBegin, line.keyEnd)) {
                    warnAt(text, line.keyBegin,
                           "\"" + line.key +
                               "\" is read as one key from text split by blanks or line breaks");
                }
                const auto [first, isFirst] = firstGiven.emplace(line.key, line.keyBegin);
                if (!isFirst) {
                    warnAt(text, line.keyBegin,
                           "key \"" + line.key + "\" is given again (first in line " +
                               std::to_string(lineOf(text, first->second)) + "); only its last value counts");
                }
            }
        },
        [](const ConfNode&, unsigned) {});
    if (const NodeSpan* topSpan = find(top)) {
        // Needs closingBrace to lie inside text; only the first unread byte after it is reported,
        // once.
        const std::size_t after = topSpan->closingBrace + 1;
        const auto unread =
            std::find_if_not(text.begin() + static_cast<std::ptrdiff_t>(after), text.end(), isSkipped);
        if (unread != text.end()) {
            warnAt(text, static_cast<std::size_t>(unread - text.begin()),
                   "text after the top node's closing brace is never read");
        }
    }
    // Stable sorting orders warnings by line while keeping the walk order of warnings on the same
    // line.
    std::stable_sort(found.begin(), found.end(),
                     [](const Warning& left, const Warning& right) { return left.line < right.line; });
}

void ConfLayout::warnAt(std::string_view text, std::size_t offset, std::string message) {
    found.push_back({lineOf(text, offset), std::move(message)});
}

} // namespace ArdenoCorelib
