/*
 * Tests ValueCheck::warnings by loading each row's text with ConfFile::loadText into a ConfLayout
 * and comparing the warnings, as "LINE: MESSAGE" strings, with the row's list. The rows expect
 * warnings in line order, at the value line and not the type line. They cover values that do not
 * read back as their type and NUL bytes in attributes and lists, while untyped values and typed
 * nodes without a value give none.
 */
#include "ValueCheck.h"

#include "ConfFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Ardeno::ValueCheck;
using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfLayout;

namespace {

// "LINE: MESSAGE" of each warning of the text.
std::vector<std::string> warningsOf(const std::string& text) {
    ConfLayout layout;
    // loadText fills the layout as it reads; warnings then takes the original text, the tree and
    // that layout to place each message at a line.
    const auto top = ConfFile().loadText(text, "t.oconf", layout);
    std::vector<std::string> lines;
    for (const ConfLayout::Warning& warning : ValueCheck::warnings(text, *top, layout)) {
        lines.push_back(std::to_string(warning.line) + ": " + warning.message);
    }
    return lines;
}

TEST(ValueCheckTest, EachValueThatReadsAsAnotherIsPlacedAtItsLine) {
    // The length argument keeps the NUL byte inside the string; built from the literal alone, the
    // text would end at "x".
    const std::string nul("x\0y", 3);
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::string> warnings;
    };
    const std::vector<Row> rows = {
        {"value before its type",
         "root{\nn{\nvalue=yes please\ntype=bool\n}\n}\n",
         {"3: value of \"root.n\" does not read back as written: \"yes please\" is not a valid bool value"}},
        {"the last of two value lines counts", "root{\nn{\ntype=uint\nvalue=-1\nvalue=1\n}\n}\n", {}},
        {"a typed node without a value line", "root{\nn{\ntype=datetime\n}\n}\n", {}},
        {"an empty value of a number",
         "root{\nn{\ntype=int\nvalue=\n}\n}\n",
         {"4: value of \"root.n\" does not read back as written: An empty value is not a int"}},
        {"no type: text as it stands", "root{\nn{\nvalue=True\n}\n}\n", {}},
        {"lists and attributes: NUL bytes only",
         "root{\nb=" + nul + "\na{\nc{\ntype=list\nseparator=;\n1;" + nul + ";;\n}\n}\n}\n",
         {"2: attribute \"b\" of \"root\" holds a NUL byte, where readers of the text stop",
          "7: list \"root.a.c\" holds a NUL byte, where readers of the text stop"}},
        {"deep nodes in the order of their lines",
         "root{\nz{\ntype=float\nvalue=1e999\n}\na{\ntype=timezone\nvalue=garbage\n}\n}\n",
         {"4: value of \"root.z\" does not read back as written: \"1e999\" is not a valid float value (it "
          "would be stored as \"1.797693134862316e+308\")",
          "8: value of \"root.a\" does not read back as written: \"garbage\" is not a valid timezone value"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(warningsOf(row.text), row.warnings);
    }
}

} // namespace
