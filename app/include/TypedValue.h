#pragma once
// TypedValue: sets a configuration node from text given on a command line, checked against its type.

#include "ConfNode.h"

#include <string>

namespace Ardeno {

// The node's own typed setter stores the value, so the stored text is the canonical one; the text
// is checked first, so that a value that does not fit the type is refused with a reason instead
// of being stored as something else.
class TypedValue {
public:
    // True for the types a value can be given for: bool to file, and list.
    static bool isValueType(int type);
    // Stores the text in the node as a value of the node's type; false with the reason otherwise.
    // A list is given as its elements joined by the node's separator ("," for a new list).
    static bool assign(ArdenoCorelib::ConfNode& node, const std::string& text, std::string& problem);

    // Whole-text number parsers: false for anything but a number of the kind within its range.
    static bool parseInt(const std::string& text, long long& value);
    static bool parseUInt(const std::string& text, unsigned long long& value);
    static bool parseFloat(const std::string& text, double& value);
};

} // namespace Ardeno
