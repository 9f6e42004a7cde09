#include "CommandApp.h"

#include <gtest/gtest.h>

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
        {"plain text, backslashes and UTF-8 unchanged", "a\\b \xc3\xa9~", "a\\b \xc3\xa9~"},
        {"NUL", std::string("a\0b", 3), "a\\0b"},
        {"line feed", "a\nb", "a\\nb"},
        {"other control bytes in lower-case hex", "\x01\t\r\x1f", "\\x01\\x09\\x0d\\x1f"},
        {"DEL", "\x7f", "\\x7f"},
        {"bytes above DEL unchanged", "\x80\xff", "\x80\xff"},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CommandApp::escaped(row.text), row.escaped);
    }
}

} // namespace
