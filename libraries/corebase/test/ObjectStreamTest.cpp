/*
 * Checks ObjectStream, which builds a tree of named objects between beginObject and endObject
 * calls and renders it as text. Each object prints its quoted key, then a brace block holding its
 * attributes and plain values. Each level is indented by one more tab. Quotes, backslashes and
 * line feeds are escaped inside string values.
 */
#include "ObjectStream.h"

#include <gtest/gtest.h>

#include <string>

using ArdenoCorelib::ObjectStream;
using ArdenoCorelib::PrimitiveStream;

namespace {

TEST(ObjectStreamTest, NestedObjectsRenderAsIndentedBlocks) {
    ObjectStream stream;
    stream.beginObject("outer");
    stream.setAttribute("count", PrimitiveStream::ElementDef(3));
    stream.setAttribute("name", PrimitiveStream::ElementDef(std::string("a \"b\"\\\n")));
    stream << 1.5;
    stream.beginObject("inner");
    stream.endObject();
    stream.endObject();
    stream.beginObject("second");
    stream.endObject();
    EXPECT_EQ(stream.getText(), "\"outer\"\n{\n\t\"count\"=3\n\t\"name\"=\"a \\\"b\\\"\\\\\\n\"\n\t1.5\n"
                                "\t\"inner\"\n\t{\n\t}\n}\n\"second\"\n{\n}\n");
    ASSERT_EQ(stream.getObjects().size(), 2U);
    EXPECT_EQ(stream.getObjects().front()->children.front()->key, "inner");
}

// With no object open, setAttribute and endObject throw NoObjectOpen, write and read return false,
// and the text stays empty.
TEST(ObjectStreamTest, AttributesAndEndsNeedAnOpenObject) {
    ObjectStream stream;
    EXPECT_THROW(stream.setAttribute("a", PrimitiveStream::ElementDef(1)), ObjectStream::NoObjectOpen);
    EXPECT_THROW(stream.endObject(), ObjectStream::NoObjectOpen);
    PrimitiveStream::ElementDef element(1);
    EXPECT_FALSE(stream.write(element));
    EXPECT_FALSE(stream.read(element));
    EXPECT_EQ(stream.getText(), "");
}

} // namespace
