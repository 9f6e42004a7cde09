// The check of stored value texts: one table, each row naming the type and the text.
#include "TypedValue.h"

#include "ConfNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Ardeno::TypedValue;
using ArdenoCorelib::ConfNode;

namespace {

// Each row is checked on its own, and the expected values show a text must be taken whole and
// unchanged. For int, "42 ", " 42" and "4 2" fail, and so does "9223372036854775808"; "1e400"
// fails for float and "-1" for uint. "0.30000000000000001" fails for float, though
// "1.797693134862316e+308" passes.
TEST(TypedValueTest, ATextReadsBackAsItselfOnlyWhenTheReaderTakesItAsWritten) {
    struct Row {
        int type;
        std::string text;
        bool expected;
    };
    // Bool is case-sensitive here ("yes" passes, "True" fails), a list may hold an empty element
    // between separators but may not end in one, and TypeNone rejects any text.
    const std::vector<Row> rows = {
        {ConfNode::TypeBool, "yes", true},
        {ConfNode::TypeBool, "True", false},
        {ConfNode::TypeInt, "-42", true},
        {ConfNode::TypeInt, " 42", false},
        {ConfNode::TypeInt, "42 ", false},
        {ConfNode::TypeInt, "4 2", false},
        {ConfNode::TypeInt, "9223372036854775808", false},
        {ConfNode::TypeUInt, "-1", false},
        {ConfNode::TypeFloat, "1e3", true},
        {ConfNode::TypeFloat, "1.797693134862316e+308", true},
        {ConfNode::TypeFloat, "1e400", false},
        {ConfNode::TypeFloat, "0.30000000000000001", false},
        {ConfNode::TypeString, " any text ", true},
        {ConfNode::TypeDateTime, "2024-03-05T14:07:09.000Z", true},
        {ConfNode::TypeDateTime, "2024-13-45", false},
        {ConfNode::TypeDateTime, "2024-03-05T14:07+24:00", false},
        {ConfNode::TypeTimeOfDay, "14:07:09.000Z", true},
        {ConfNode::TypeTimeOfDay, "25:99", false},
        {ConfNode::TypeTimeOfDay, "02:00+25:00", false},
        {ConfNode::TypeTimeZone, "+01:00 (+01:00 3M5W6D2H-10M5W6D3H)", true},
        {ConfNode::TypeTimeZone, "+25:00", false},
        {ConfNode::TypeTimeSpan, "PT5M", true},
        {ConfNode::TypeTimeSpan, "5min", false},
        {ConfNode::TypeList, "a,,b", true},
        {ConfNode::TypeList, "a,b,", false},
        {ConfNode::TypeNone, "x", false},
    };
    for (const Row& row : rows) {
        // Rows carry no name, so the message names the type through mapConfType and quotes the
        // text.
        EXPECT_EQ(TypedValue::readsBackAsItself(row.type, row.text), row.expected)
            << ConfNode::mapConfType(row.type) << " \"" << row.text << "\"";
    }
}

} // namespace
