// ConfWriter: the text of configuration trees in the file format that ConfFile reads.
#pragma once

#include "ConfNode.h"
#include "Exception.h"

#include <string>

namespace ArdenoCorelib {

/// Writes a tree, or part of one, as the lines of a configuration file: a node's name, "{", its
/// attribute lines in key order, its type, value, separator and list text, its children in order
/// and "}", each level one tab further in. Every text it gives reads back through ConfFile as the
/// tree written (custom parameters are never written); a tree that would not is refused with
/// Save_NotRepresentable, naming the node and the reason, before any text is handed out. Used by
/// ConfFile's saves and by ConfSplice, which writes edited nodes into the text they were read from.
/// Stateless; the tree is only read.
class ConfWriter {
public:
    ARDENO_EXCEPTION(Save_NotRepresentable);

    /// How the name of the first node written is checked: as a file's top node, as a node inside a
    /// body (its parent's list text for a child of a list), or not at all for a subtree that is only
    /// shown.
    enum class NameRules { Top, Body, AsShown };

    /// The file text of the tree.
    [[nodiscard]] static std::string toText(const ConfNode& tree);
    /// The text of a node and its subtree as toText writes them, for showing part of a tree: the
    /// node's own name is written as it stands, since the rules of a file's top name need not hold
    /// for it (a child may be named "${a.b}").
    [[nodiscard]] static std::string subtreeText(const ConfNode& node);
    /// The lines toText writes for a node and its subtree when the node lies `depth` levels below
    /// the top: each line `depth` tabs further in, and the name of a node that has a parent
    /// written as its parent's body reads it.
    [[nodiscard]] static std::string textAtDepth(const ConfNode& node, unsigned int depth);
    /// The node's "key=value" lines as toText writes them inside its body, without indentation:
    /// attributes, type, value and separator; no name, braces, list text or children.
    [[nodiscard]] static std::string keyLinesText(const ConfNode& node);

private:
    static std::string nodeText(const ConfNode& node, unsigned int indent, NameRules topRules);
};

} // namespace ArdenoCorelib
