/*
 * Flattens a configuration tree into entries, one for each node that holds a value and one for
 * each attribute, depth first in child order, and renders each entry as an escaped text line, a
 * two-line record or a JSON line. Node paths are the names below the root joined by "."; an
 * attribute's full path is written as "path=key".
 */
#include "ConfListing.h"

#include "CommandApp.h"
#include "ConfPath.h"

#include <nlohmann/json.hpp>

using ArdenoCorelib::ConfNode;

namespace Ardeno {

std::vector<ConfListing::Entry> ConfListing::entries(const ConfNode& node) {
    std::vector<Entry> found;
    collect(node, found);
    return found;
}

void ConfListing::collect(const ConfNode& node, std::vector<Entry>& found) {
    // A leaf, or a node with children that also holds a typed value.
    const bool hasValue = node.childOrder.empty() || node.valueType != ConfNode::TypeNone;
    // The root itself is never listed, though its attributes are; each node comes before its
    // attributes, and they before its children.
    if (node.parent != nullptr && hasValue) {
        found.push_back(Entry{pathOf(node), std::nullopt,
                              ConfNode::mapConfType(static_cast<int>(node.valueType)), node.getAsString()});
    }
    for (const auto& attribute : node.attributes) {
        found.push_back(attributeEntry(node, attribute.first));
    }
    for (const std::string& name : node.childOrder) {
        collect(*node.getChild(name), found);
    }
}

ConfListing::Entry ConfListing::attributeEntry(const ConfNode& node, const std::string& key) {
    // Attribute entries are always typed "string".
    return Entry{pathOf(node), key, "string", node.attributes.at(key)};
}

std::string ConfListing::pathOf(const ConfNode& node) {
    std::string path;
    for (const ConfNode* level = &node; level->parent != nullptr; level = level->parent) {
        // A node c under b under a under the root gives "a.b.c"; the root's name is never part of
        // it.
        path.insert(0, path.empty() ? level->name : level->name + ".");
    }
    return path;
}

std::string ConfListing::fullPath(const Entry& entry) {
    return entry.attribute ? ConfPath::attributeWord(entry.nodePath, *entry.attribute) : entry.nodePath;
}

std::string ConfListing::textLine(const Entry& entry) {
    std::string path = CommandApp::escaped(fullPath(entry));
    // Every "=" of the path, including the one before an attribute key, is escaped, so the first
    // literal "=" separates path and value: "a=k" with value "v" gives "a\x3dk=v".
    for (std::size_t equals = path.find('='); equals != std::string::npos; equals = path.find('=', equals)) {
        path.replace(equals, 1, "\\x3d");
    }
    return path + "=" + CommandApp::escaped(entry.value);
}

std::string ConfListing::record(const Entry& entry) {
    // The value is not escaped here and may itself span lines.
    return fullPath(entry) + "\n" + entry.value;
}

std::string ConfListing::jsonLine(const Entry& entry) {
    const nlohmann::ordered_json object = {
        {"path", entry.nodePath},
        {"attribute", entry.attribute ? nlohmann::ordered_json(*entry.attribute) : nlohmann::ordered_json()},
        {"type", entry.type},
        {"value", entry.value}};
    // Names and values are bytes, not necessarily UTF-8: what is not valid becomes U+FFFD.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace Ardeno
