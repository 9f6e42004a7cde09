#pragma once
// ConfListing: the paths and values of a configuration tree, one entry each, as oconf list prints them.

#include "ConfNode.h"

#include <optional>
#include <string>
#include <vector>

namespace Ardeno {

// Every value and attribute of a subtree in the file's order: a node's value, then its attributes
// in key order, then its children. A node without children has a value, shown as get shows it (a
// node that has children only when it has a type); the top node's value has no path and is left
// out. Paths are those get and set take: the node names below the top node joined by ".", and
// NODEPATH=KEY for an attribute.
class ConfListing {
public:
    struct Entry {
        std::string nodePath;
        std::optional<std::string> attribute;
        std::string type; // an attribute's is "string": it holds text
        std::string value;
    };

    static std::vector<Entry> entries(const ArdenoCorelib::ConfNode& node);
    // The entry of one attribute of the node.
    static Entry attributeEntry(const ArdenoCorelib::ConfNode& node, const std::string& key);

    // "PATH=VALUE" escaped as CommandApp::escaped escapes, an "=" in PATH also as "\x3d": the line
    // splits at its first "=", and each side decodes to its bytes.
    static std::string textLine(const Entry& entry);
    // "PATH", a line feed and "VALUE" as they are: neither holds a line feed, which ends a line of
    // the file. The caller ends the record with a NUL.
    static std::string record(const Entry& entry);
    // An object with "path" (the node's), "attribute" (null for a node's value), "type" and "value".
    static std::string jsonLine(const Entry& entry);

private:
    static void collect(const ArdenoCorelib::ConfNode& node, std::vector<Entry>& found);
    // The node names from below the top node down to the node, joined by ".".
    static std::string pathOf(const ArdenoCorelib::ConfNode& node);
    static std::string fullPath(const Entry& entry);
};

} // namespace Ardeno
