/*
 * Tests that loading configuration text through ConfFile::loadText with a ConfLayout records byte
 * offsets for each node's name, its braces and its key lines. They also check the warnings for
 * text that the node tree does not keep. The first test compares each span with the matching
 * substring of an input that mixes CRLF and LF line ends. The second runs a table of inputs and
 * compares the warnings, each rendered as "line: message".
 */
#include "ConfLayout.h"

#include "ConfFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfLayout;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::SmartPointer;

namespace {

// Returns the half-open byte range [begin, end) of text, so that span offsets can be compared as
// plain strings. substr throws std::out_of_range if begin is past the end of text.
std::string bytes(const std::string& text, std::size_t begin, std::size_t end) {
    return text.substr(begin, end - begin);
}

TEST(ConfLayoutTest, SpansPointAtNamesBracesAndKeyLines) {
    // The bytes before the blank and "root" sit ahead of the first name. The expected offsets
    // below still have to land on "root" in the unstripped text.
    const std::string text =
        "\xEF\xBB\xBF root {\r\n  a=1\r\n  @{x}y\n  {\n    type=string\n    value=\"q\"\r\n  }\n}\n";
    ConfLayout layout;
    const SmartPointer<ConfNode> root = ConfFile().loadText(text, "t", layout);
    const ConfLayout::NodeSpan* top = layout.find(*root);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(bytes(text, top->nameBegin, top->nameEnd), "root");
    EXPECT_EQ(text[top->openBrace], '{');
    // The text ends with "}\n", so the top node's closing brace is the second-to-last byte, at
    // index size - 2.
    EXPECT_EQ(top->closingBrace, text.size() - 2);
    ASSERT_EQ(top->keyLines.size(), 1U);
    // A key line's range runs up to lineFeed, the offset of the '\n', so for a CRLF line the '\r'
    // falls inside the range.
    EXPECT_EQ(bytes(text, top->keyLines[0].keyBegin, top->keyLines[0].lineFeed), "a=1\r");

    const ConfLayout::NodeSpan* child = layout.find(*root->getChild("@{x}y"));
    ASSERT_NE(child, nullptr);
    // The "@{x}y" name is recorded and looked up exactly as written.
    EXPECT_EQ(bytes(text, child->nameBegin, child->nameEnd), "@{x}y");
    EXPECT_EQ(bytes(text, child->openBrace, child->closingBrace + 1),
              "{\n    type=string\n    value=\"q\"\r\n  }");
    ASSERT_EQ(child->keyLines.size(), 2U);
    EXPECT_EQ(child->keyLines[1].key, "value");
    EXPECT_EQ(bytes(text, child->keyLines[1].keyBegin, child->keyLines[1].keyEnd), "value");
    EXPECT_TRUE(layout.warnings().empty());
    // A node that did not come from this load has no span, and find returns null rather than
    // throwing.
    EXPECT_EQ(layout.find(*ConfNode::newRoot()), nullptr);
}

TEST(ConfLayoutTest, WarningsNameWhatTheTreeDoesNotKeep) {
    struct Row {
        std::string text;
        std::vector<std::string> warnings; // "LINE: MESSAGE"
    };
    // In rows with an empty warning list, the input must load without warnings. For example, a
    // blank before '=' in "key =1" is accepted. By contrast, "note" followed by "owner=ops" on the
    // next line is joined into the single key "noteowner".
    const Row rows[] = {
        {"root\n{\n\ta=1\n}\n", {}},
        {"root\n{\n}\n\n \r\n", {}},
        {"root\n{\n}\nroot\n{\n\tb=2\n}\n", {"4: text after the top node's closing brace is never read"}},
        {"root{}}", {"1: text after the top node's closing brace is never read"}},
        {"root\n{\n\t# reviewed 2024-05\n\tscheduler\n\t{\n\t}\n}\n",
         {"3: \"#reviewed2024-05scheduler\" is read as one name from text split by blanks or line breaks"}},
        {"# top\nroot\n{\n}\n",
         {"1: \"#toproot\" is read as one name from text split by blanks or line breaks"}},
        {"root\n{\n\tnote\n\towner=ops\n}\n",
         {"3: \"noteowner\" is read as one key from text split by blanks or line breaks"}},
        {"root\n{\n\tx=1\n\ttype=string\n\tx=2\n\ttype=int\n}\n",
         {"5: key \"x\" is given again (first in line 3); only its last value counts",
          "6: key \"type\" is given again (first in line 4); only its last value counts"}},
        {"root\n{\n\tname\n\t{\n\t}\n\tkey =1\n}\n", {}},
        {"root\n{\n\ta=1\n\tstray\n}\n",
         {"4: \"stray\" before the closing brace ends no key, node or list element and is dropped"}},
        {"root\n{\n\tl\n\t{\n\t\ttype=list\n\t\tseparator=,\n\t\ta,\"b c\"}\n}\n",
         {"7: \"b c\" before the closing brace ends no key, node or list element and is dropped"}},
    };
    for (const Row& row : rows) {
        // A fresh layout for each row keeps one input's spans and warnings from leaking into the
        // next comparison.
        ConfLayout layout;
        ConfFile().loadText(row.text, "t", layout);
        std::vector<std::string> warnings;
        for (const ConfLayout::Warning& warning : layout.warnings()) {
            warnings.push_back(std::to_string(warning.line) + ": " + warning.message);
        }
        EXPECT_EQ(warnings, row.warnings) << row.text;
    }
}

} // namespace
