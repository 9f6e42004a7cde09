#include "CommandApp.h"
#include "EscapedLine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Ardeno::CommandApp;

namespace {

TEST(CommandAppTest, EscapedKeepsEveryNameOnItsLine) {
    struct Row {
        const char* name;
        std::string text;
        std::string escaped;
    };
    const std::vector<Row> rows = {
        {"plain text and UTF-8 unchanged", "ab \xc3\xa9~", "ab \xc3\xa9~"},
        {"backslash doubled", "a\\b\\n", "a\\\\b\\\\n"},
        {"NUL", std::string("a\0b", 3), "a\\0b"},
        {"NUL before a digit stays one byte",
         std::string("\0"
                     "1",
                     2),
         "\\01"},
        {"line feed", "a\nb", "a\\nb"},
        {"other control bytes in lower-case hex", "\x01\t\r\x1f", "\\x01\\x09\\x0d\\x1f"},
        {"DEL", "\x7f", "\\x7f"},
        {"C1 controls, both bytes", "\xc2\x80-\xc2\x9b-\xc2\x9f", "\\xc2\\x80-\\xc2\\x9b-\\xc2\\x9f"},
        {"U+00A0 and other two-byte characters unchanged", "\xc2\xa0\xc2\x7f", "\xc2\xa0\xc2\\x7f"},
        {"0xC2 at the end unchanged", "a\xc2", "a\xc2"},
        {"bytes above DEL outside C1 unchanged", "\x80\xff", "\x80\xff"},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CommandApp::escaped(row.text), row.escaped);
    }
}

// An error line keeps a registry key's backslashes as a person reads them, and no control byte.
TEST(CommandAppTest, PrintableEscapesControlsAndKeepsBackslashes) {
    EXPECT_EQ(CommandApp::printable(std::string("Resources\\Dir\n\x01\xc2\x9b\0", 18)),
              "Resources\\Dir\\n\\x01\\xc2\\x9b\\0");
}

// The escaped text holds nothing a terminal acts on, and the stated rule gives every byte back.
TEST(CommandAppTest, EscapedDecodesBackToEveryByteOfRandomNames) {
    std::mt19937 random(34);
    for (int name = 0; name < 1000; ++name) {
        std::string bytes(random() % 40, '\0');
        for (char& byte : bytes) {
            // Half the names from the bytes that need escaping most, so that runs of them occur.
            const std::string tricky("\\\x00\n\x1b\x7f\xc2\x9b\x80", 8);
            byte = random() % 2 == 0 ? tricky[random() % tricky.size()] : static_cast<char>(random() % 256);
        }
        SCOPED_TRACE(testing::PrintToString(bytes));
        const std::string line = CommandApp::escaped(bytes);
        EXPECT_EQ(decodeEscapedLine(line), bytes);
        for (std::size_t position = 0; position < line.size(); ++position) {
            const auto byte = static_cast<unsigned char>(line[position]);
            const bool c1 = byte == 0xC2 && position + 1 < line.size() &&
                            (static_cast<unsigned char>(line[position + 1]) & 0xE0) == 0x80;
            ASSERT_FALSE(byte < 0x20 || byte == 0x7F || c1) << "raw control at " << position;
        }
    }
}

} // namespace
