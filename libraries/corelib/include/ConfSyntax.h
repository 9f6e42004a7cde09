// ConfSyntax: what the configuration file format gives a meaning, shared by its reader and writer.
#pragma once

#include "ConfNode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ArdenoCorelib {

/// The bytes and words of the configuration file format that ConfFile reads and ConfWriter writes,
/// kept in one place so that what one side writes is what the other side reads. Stateless.
class ConfSyntax {
public:
    /// Skipped between the items of a body; line feeds are apart because they end list elements.
    static constexpr bool isBlank(char byte) {
        return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\r';
    }

    /// The type a word after "type=" sets, exactly as written; none for a word the format lacks.
    [[nodiscard]] static std::optional<ConfNode::ConfType> typeOfWord(std::string_view word);
    /// The word after "type=" that reads back as the type; empty for a type without one.
    [[nodiscard]] static std::string_view wordOfType(std::uint32_t type);

    /// The location segment of a failure of reading or writing the format, by the number of its
    /// site (a fixed number, not a line of any file): messages are matched on them.
    [[nodiscard]] static std::string failureLocation(unsigned int site);
};

} // namespace ArdenoCorelib
