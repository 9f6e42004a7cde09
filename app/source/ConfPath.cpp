/*
 * Parses a word "path" or "path=key" and walks the path down a tree as far as its nodes exist,
 * returning the node reached, the path matched, the segments still missing and whether the whole
 * path exists. shadowedAttribute uses that result to tell when the first missing segment names an
 * attribute of the reached node instead of a child.
 */
#include "ConfPath.h"

#include <string_view>

using ArdenoCorelib::ConfNode;

namespace Ardeno {

namespace {

constexpr std::string_view RootPrefix = "root.";

} // namespace

ConfPath::ConfPath(const std::string& word) : nodePath(word) {
    // Only the first "=" splits: "a.b=k" is node path "a.b" with attribute "k", and "=k" names
    // attribute k of the top node.
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos) {
        nodePath = word.substr(0, equals);
        attribute = word.substr(equals + 1);
        namesAttribute = true;
    }
}

ConfPath::Reach ConfPath::reach(const NodePointer& top) const {
    std::string rest = nodePath;
    // "root." is skipped only when the top is a parentless node named "root", so "root.a" reaches
    // its child a.
    if (top->parent == nullptr && top->name == "root" &&
        rest.compare(0, RootPrefix.size(), RootPrefix) == 0) {
        rest.erase(0, RootPrefix.size());
    }
    NodePointer node = top;
    while (!rest.empty()) {
        std::string below = rest;
        const std::string segment = ConfNode::splitPath(below);
        const NodePointer child = segment.empty() ? NodePointer() : node->findChild(segment);
        // The walk stops at the first empty or absent segment, and rest keeps what is left
        // unmatched.
        if (child.isNull()) {
            break;
        }
        node = child;
        rest = below;
    }
    const bool atTop = node.get() == top.get();
    // The matched prefix without its trailing dot: "a.b.c" with only a.b present leaves rest "c"
    // and reachedPath "a.b".
    std::string reachedPath = atTop ? std::string() : nodePath.substr(0, nodePath.size() - rest.size());
    if (!reachedPath.empty() && reachedPath.back() == '.') {
        reachedPath.pop_back();
    }
    // An empty node path names the top node only as the holder of an attribute.
    const bool exists = rest.empty() && (namesAttribute || !atTop);
    return {node, reachedPath, rest, exists};
}

std::string ConfPath::shadowedAttribute(const Reach& reached) {
    std::string below = reached.missing;
    const std::string segment = ConfNode::splitPath(below);
    // For example "a.k.x" where a has an attribute "k" gives "a=k"; otherwise the result is empty.
    if (segment.empty() || reached.node->attributes.count(segment) == 0) {
        return std::string();
    }
    return attributeWord(reached.reachedPath, segment);
}

std::string ConfPath::attributeWord(const std::string& nodePath, const std::string& key) {
    return nodePath + "=" + key;
}

} // namespace Ardeno
