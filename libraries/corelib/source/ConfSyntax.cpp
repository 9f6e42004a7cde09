// The type words and failure locations of the configuration file format.
#include "ConfSyntax.h"

#include "Logger.h"

#include <algorithm>
#include <iterator>

namespace ArdenoCorelib {

namespace {

struct TypeWord {
    std::string_view word;
    ConfNode::ConfType type;
};

// "double" reads as a float; a float is written as "float", the first word of its type.
const TypeWord TypeWords[] = {
    {"bool", ConfNode::TypeBool},         {"int", ConfNode::TypeInt},
    {"uint", ConfNode::TypeUInt},         {"float", ConfNode::TypeFloat},
    {"double", ConfNode::TypeFloat},      {"string", ConfNode::TypeString},
    {"datetime", ConfNode::TypeDateTime}, {"time-of-day", ConfNode::TypeTimeOfDay},
    {"timezone", ConfNode::TypeTimeZone}, {"timespan", ConfNode::TypeTimeSpan},
    {"dir", ConfNode::TypeDir},           {"file", ConfNode::TypeFile},
    {"list", ConfNode::TypeList},
};

} // namespace

std::optional<ConfNode::ConfType> ConfSyntax::typeOfWord(std::string_view word) {
    const auto entry = std::find_if(std::begin(TypeWords), std::end(TypeWords),
                                    [word](const TypeWord& candidate) { return candidate.word == word; });
    return entry != std::end(TypeWords) ? std::optional(entry->type) : std::nullopt;
}

std::string_view ConfSyntax::wordOfType(std::uint32_t type) {
    const auto entry = std::find_if(std::begin(TypeWords), std::end(TypeWords),
                                    [type](const TypeWord& candidate) { return candidate.type == type; });
    return entry != std::end(TypeWords) ? entry->word : std::string_view();
}

std::string ConfSyntax::failureLocation(unsigned int site) {
    return Logger::formatSource("libraries/corelib/source/ConfFile", site);
}

} // namespace ArdenoCorelib
