// EscapedLine: decodes a text line of the commands back to its bytes, written from the rule their
// help states and nothing else, so that a test of the encoder checks the rule a script relies on.
#pragma once

#include <optional>
#include <string>

// Read from the left, "\\" is a backslash, "\0" NUL, "\n" a line feed and "\x" with two
// lower-case hex digits the byte they give; every other byte stands for itself. Empty for a line
// no encoder following the rule writes: a backslash before anything else, a raw control byte.
inline std::optional<std::string> decodeEscapedLine(const std::string& line) {
    const std::string hexDigits = "0123456789abcdef";
    std::string bytes;
    for (std::size_t position = 0; position < line.size(); ++position) {
        const auto byte = static_cast<unsigned char>(line[position]);
        if (byte < 0x20 || byte == 0x7F) {
            return std::nullopt;
        }
        if (byte != '\\') {
            bytes += line[position];
            continue;
        }
        const char kind = position + 1 < line.size() ? line[++position] : '\0';
        if (kind == '\\') {
            bytes += '\\';
        } else if (kind == '0') {
            bytes += '\0';
        } else if (kind == 'n') {
            bytes += '\n';
        } else if (kind == 'x' && position + 2 < line.size() &&
                   hexDigits.find(line[position + 1]) != std::string::npos &&
                   hexDigits.find(line[position + 2]) != std::string::npos) {
            bytes += static_cast<char>(hexDigits.find(line[position + 1]) * 16 +
                                       hexDigits.find(line[position + 2]));
            position += 2;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}
