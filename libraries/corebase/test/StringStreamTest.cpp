/*
 * Checks that StringStream writes typed values as text elements and reads them back in order, and
 * that malformed text or an unknown element is refused.
 */
#include "StringStream.h"

#include <gtest/gtest.h>

#include <string>

using ArdenoCorelib::PrimitiveStream;
using ArdenoCorelib::StringStream;

namespace {

TEST(StringStreamTest, ElementsComeBackInOrderWithTheirTypes) {
    StringStream stream;
    stream << std::string("a:1\n") << 42 << 7U << 'x' << std::string() << -5LL << true;
    // The expected text is the exact serialized form; the newline of the first string is stored as
    // a backslash followed by n.
    EXPECT_EQ(stream.getText(), "9:5:a:1\\n3:2:424:1:712:3:1209:0:5:2:-50:1:1");
    StringStream reading(stream.getText());
    std::string text = "unchanged";
    int number = 0;
    unsigned int count = 0;
    char byte = 0;
    std::string empty = "unchanged";
    long long big = 0;
    bool flag = false;
    reading >> text >> number >> count >> byte >> empty >> big >> flag;
    EXPECT_EQ(text, "a:1\n");
    EXPECT_EQ(number, 42);
    EXPECT_EQ(count, 7U);
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(empty, "");
    EXPECT_EQ(big, -5);
    EXPECT_TRUE(flag);
    PrimitiveStream::ElementDef element;
    EXPECT_FALSE(reading.read(element)) << "at the end";
}

TEST(StringStreamTest, TextThatIsNoElementIsNotRead) {
    // Each text breaks the element format once: a short body, a bad, negative or oversized number,
    // or missing fields.
    for (const char* text : {"9:5:abc", "9:x:abc", "99:1:a", "14:1:a", ":1:a", "9:1", "9", "-1:1:a",
                             "9:99999999999999999999:a"}) {
        StringStream stream(text);
        PrimitiveStream::ElementDef element;
        EXPECT_FALSE(stream.read(element)) << text;
    }
    PrimitiveStream::ElementDef unknown;
    StringStream stream;
    EXPECT_FALSE(stream.write(unknown));
    EXPECT_EQ(stream.getText(), "");
}

} // namespace
