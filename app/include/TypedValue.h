#pragma once
// TypedValue: sets a configuration node from text given on a command line, checked against its type.

#include "ConfNode.h"
#include "Outcome.h"

#include <string>

namespace Ardeno {

// A text is taken only when it is a whole, well-formed spelling of a value of the node's type and the
// text the node then stores reads back as that same value. The library's readers are lenient (they
// skip what they do not know, roll a 13th month into the next year, wrap large numbers), so what they
// would turn into something else is refused with a reason instead of being stored. The node's own
// typed setter stores the value, so the stored text is the canonical one. Nothing here throws.
class TypedValue {
public:
    // True for the types a value can be given for: bool to file, and list.
    static bool isValueType(int type);
    // Stores the text in the node as a value of the node's type; refused with the reason otherwise,
    // and the node as it was. A list is given as its elements joined by the node's separator ("," for a
    // new list); an empty element is kept between two separators, but one at either end would not read
    // back, so it is refused.
    static ArdenoCorelib::Outcome<ArdenoCorelib::Acceptance> assign(ArdenoCorelib::ConfNode& node,
                                                                    const std::string& text);

    // Whole-text number parsers: false for anything but a decimal number of the kind within its range
    // (no blanks, no hexadecimal, no infinity).
    static bool parseInt(const std::string& text, long long& value);
    static bool parseUInt(const std::string& text, unsigned long long& value);
    static bool parseFloat(const std::string& text, double& value);
};

} // namespace Ardeno
