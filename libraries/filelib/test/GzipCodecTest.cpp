/*
 * Checks that GzipCodec round trips text and reads gzip members written back to back. It also
 * checks that cut, damaged, trailing-garbage and plain input are refused.
 */
#include "GzipCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using ArdenoFilelib::GzipCodec;

namespace {

TEST(GzipCodecTest, RoundTripsTextOfEverySize) {
    std::string large;
    for (int line = 0; line < 20000; ++line) {
        // The scrambled numbers keep the lines from repeating. The largest product, 19999 × 7919,
        // stays within int.
        large += "line " + std::to_string(line * 7919 % 100003) + "\n";
    }
    // The cases run from empty, through binary bytes with a NUL (which needs the explicit length),
    // to about 20000 lines.
    for (const std::string& text :
         {std::string(), std::string("root\n{\n}\n"), std::string("\0\xff\r\n", 4), large}) {
        SCOPED_TRACE(text.size());
        const std::string packed = GzipCodec::compress(text);
        EXPECT_TRUE(GzipCodec::isCompressed(packed));
        EXPECT_EQ(GzipCodec::decompress(packed), text);
    }
}

TEST(GzipCodecTest, ReadsMembersOneAfterTheOtherAsGzipDoes) {
    EXPECT_EQ(GzipCodec::decompress(GzipCodec::compress("root\n{\n") + GzipCodec::compress("}\n")),
              "root\n{\n}\n");
}

TEST(GzipCodecTest, RefusesDamagedAndCutStreams) {
    const std::string packed = GzipCodec::compress("root\n{\n\tkept=yes\n}\n");
    std::string damaged = packed;
    damaged[packed.size() - 6] ^= 0x55; // the checksum
    // Cutting three bytes truncates the trailer, and bytes after a complete member are refused
    // rather than ignored.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"cut", packed.substr(0, packed.size() - 3)},
        {"damaged", damaged},
        {"followed by something else", packed + "plain"},
        {"plain text", "root{}"},
    };
    for (const auto& [name, bytes] : rows) {
        SCOPED_TRACE(name);
        EXPECT_THROW((void)GzipCodec::decompress(bytes), GzipCodec::Decompress_Failed);
    }
    EXPECT_FALSE(GzipCodec::isCompressed("root{}"));
}

} // namespace
