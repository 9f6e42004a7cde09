#pragma once
// ConfPath: the path words of oconf, naming a node of a configuration tree or an attribute of a node.

#include "ConfNode.h"
#include "SmartPointer.h"

#include <string>

namespace Ardeno {

// "scheduler.jobs.poll:Brantide" names a node by the names from below the top node down, joined by
// "." (a "." inside "${...}" belongs to the name); "scheduler.jobs.poll:Brantide=description" names
// the attribute "description" of that node, and "=owner" an attribute of the top node. A node's
// name never holds "=" (in a file an "=" ends an attribute's key), so the two cannot clash. A path
// that begins with "root." is read from below a top node named "root", as ConfNode::find reads it.
// Reading and changing a tree both go through reach, so they read every path alike.
class ConfPath {
public:
    using NodePointer = ArdenoCorelib::SmartPointer<ArdenoCorelib::ConfNode>;

    // How far a path leads into a tree: the deepest node of it that exists, the part of the word
    // that leads there (empty for the top node), the part below it that is missing (empty when the
    // whole path exists), and whether the node the path names exists. An empty node path names no
    // node, except as the top node that holds an attribute.
    struct Reach {
        NodePointer node;
        std::string reachedPath;
        std::string missing;
        bool exists;
    };

    explicit ConfPath(const std::string& word);

    [[nodiscard]] Reach reach(const NodePointer& top) const;
    // The word naming the attribute of the reached node that the first missing node would be named
    // like ("a=description" for "a.description.x"), or empty when it has none of that name.
    [[nodiscard]] static std::string shadowedAttribute(const Reach& reached);
    // The word naming an attribute of the node at the path.
    [[nodiscard]] static std::string attributeWord(const std::string& nodePath, const std::string& key);

    // The node's part of the word: all of it, or what comes before the first "=".
    std::string nodePath;
    // What comes after the first "=", when there is one.
    std::string attribute;
    bool namesAttribute = false;
};

} // namespace Ardeno
