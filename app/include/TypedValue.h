#pragma once
// TypedValue: sets a configuration node from text given on a command line, checked against its type.

#include "ConfNode.h"
#include "Outcome.h"

#include <string>

namespace Ardeno {

// A text is taken only when it is a whole, well-formed spelling of a value of the node's type and the
// text the node then stores reads back as that same value, and what oconf get shows of it is taken
// back as that same value in every time zone. The library's readers are lenient (they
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
    // back, so it is refused. A time of day without a zone is GMT, as it is shown, and has no part of
    // a second, which it would be shown without. A local date and time inside the hour skipped when
    // daylight-saving time begins is refused, as is an offset of a day or more.
    static ArdenoCorelib::Outcome<ArdenoCorelib::Acceptance> assign(ArdenoCorelib::ConfNode& node,
                                                                    const std::string& text);

    // True when the text of a stored value of the type reads back as itself, by the rules assign()
    // checks: "True" of a bool, "2024-13-45" of a datetime, "25:99" of a time of day or "5min" of a
    // timespan do not. The text is taken as the library reads a file's value, so a time of day
    // without a zone is local time and one with a part of a second keeps it; a list's text is its
    // elements joined by ",". False for a type that holds no value.
    static bool readsBackAsItself(int type, const std::string& text);

    // Whole-text number parsers: false for anything but a decimal number of the kind within its range
    // (no blanks, no hexadecimal, no infinity).
    static bool parseInt(const std::string& text, long long& value);
    static bool parseUInt(const std::string& text, unsigned long long& value);
    // A decimal number whose stored text (storedFloatText) is exactly the number written, so that
    // what is stored is what was asked for; the text of the largest double, which names a number
    // just beyond it, reads as that double, as the library's reader takes it.
    static bool parseFloat(const std::string& text, double& value);
    // The text a float or double given as the text is stored as: the string tools' form of the
    // number the library reads from it. Empty for anything but a decimal number.
    static std::string storedFloatText(const std::string& text);
};

} // namespace Ardeno
