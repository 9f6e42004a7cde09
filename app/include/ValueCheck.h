#pragma once
// ValueCheck: the values of a file that its readers would take as something other than their text.

#include "ConfLayout.h"
#include "ConfNode.h"

#include <string>
#include <vector>

namespace Ardeno {

// For check: a typed node's value that does not read back as written (what TypedValue refuses,
// such as "True" of a bool, which reads as false, or "2024-13-45", which rolls into the next year),
// and a NUL byte in a value, a list element or an attribute, where every reader of the text stops.
// Each is one warning with the line of its text, in the order of the lines. A list has no reading
// but its elements, so only its NUL bytes count. Lack of memory throws std::bad_alloc; nothing else
// is thrown.
class ValueCheck {
public:
    // The warnings of a tree loaded from text with its layout recorded (ConfFile::loadText).
    [[nodiscard]] static std::vector<ArdenoCorelib::ConfLayout::Warning>
    warnings(const std::string& text, const ArdenoCorelib::ConfNode& top,
             const ArdenoCorelib::ConfLayout& layout);
};

} // namespace Ardeno
