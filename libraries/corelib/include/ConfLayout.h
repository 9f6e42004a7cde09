// ConfLayout: where the nodes of a tree read from text stand in that text, and what of the text the
// tree does not keep.
#pragma once

#include "ConfNode.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ArdenoCorelib {

/// Filled by ConfFile while it reads a text (see ConfFile::loadText), for a writer that changes
/// that text in place and for the strict reading of files about to be rewritten. Offsets count
/// bytes from the start of the text read, a byte-order mark included.
///
/// The spans refer to the nodes of the tree read by their addresses: they are valid while that tree
/// lives unchanged and the load succeeded. A new load through the same layout replaces them.
/// Threads: one thread, as the ConfFile that fills it.
class ConfLayout {
public:
    /// A "key=value" line of a node's body.
    struct KeyLine {
        std::string key;
        std::size_t keyBegin; // the key's first byte
        std::size_t keyEnd;   // past the key's last byte
        std::size_t lineFeed; // the line feed that ends the value
    };

    /// A node's text, from its name to its closing brace.
    struct NodeSpan {
        std::size_t nameBegin;         // the name's first byte; the brace's offset for an empty top name
        std::size_t nameEnd;           // past the name's last byte
        std::size_t openBrace;         // the "{" after the name
        std::size_t closingBrace;      // the "}" that closes the body
        std::vector<KeyLine> keyLines; // in the order of the text
        // Text collected before the closing brace that ended no key, child or list element, which
        // the body drops: where it begins and what it would have been.
        std::optional<std::pair<std::size_t, std::string>> droppedText;
    };

    /// Text the reader drops or merges without a failure, and the line (counted from 1) where it is.
    struct Warning {
        unsigned long line;
        std::string message;
    };

    /// The span of a node of the tree read, or null for a node that was not read from the text.
    [[nodiscard]] const NodeSpan* find(const ConfNode& node) const;
    /// What the tree read does not keep of the text, in the order of the lines.
    [[nodiscard]] const std::vector<Warning>& warnings() const { return found; }

    // ---- Filled by the reader.
    void clear();
    NodeSpan& record(const ConfNode& node, std::size_t nameBegin, std::size_t nameEnd, std::size_t openBrace);
    /// Looks, once the whole tree has been read, for names and keys glued together from text on
    /// several lines or around blanks, keys given again in one body, text a body drops before its
    /// closing brace, and text after the top node.
    void findLossyText(std::string_view text, const ConfNode& top);

private:
    void warnAt(std::string_view text, std::size_t offset, std::string message);

    std::unordered_map<const ConfNode*, NodeSpan> spans;
    std::vector<Warning> found;
};

} // namespace ArdenoCorelib
