// Unicode: the text encodings a file can carry and the byte-order marks that announce them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ArdenoFilelib {

/// Names the text encodings of files, knows their byte-order marks and converts single code points
/// to and from their bytes. Static only: the mark table is built once, on first use, and only read
/// afterwards, so every operation is safe from any thread.
class Unicode {
public:
    enum UnicodeEncoding : std::uint32_t {
        EncodingUndetermined = 0, // not looked for yet, or the data ended before a mark could be told
        EncodingNone = 1,         // no byte-order mark: each byte is one character
        EncodingUtf8 = 2,
        EncodingUtf16LittleEndian = 3,
        EncodingUtf16BigEndian = 4,
    };

    struct ByteOrderMark {
        std::string bytes;
        UnicodeEncoding encoding;
    };

    /// Code point delivered for bytes that do not decode.
    static constexpr unsigned int ReplacementCharacter = 0xFFFD;

    /// The known marks: EF BB BF (UTF-8), FF FE (UTF-16 little-endian), FE FF (UTF-16 big-endian).
    static const std::vector<ByteOrderMark>& BomValues();

    /// The mark that announces the encoding; empty for the encodings 0 and 1.
    static std::string getBom(UnicodeEncoding encoding);

    /// Decides from the first bytes of a file: the encoding of the one mark they complete,
    /// EncodingNone when no mark starts with them, EncodingUndetermined while more bytes are needed.
    static UnicodeEncoding detectBom(const std::string& leadingBytes);

    /// The bytes of one code point in the encoding. UTF-16 uses a surrogate pair above U+FFFF; the
    /// encodings 0 and 1 take one byte and write "?" for a code point above 0xFF.
    static std::string encode(unsigned int codePoint, UnicodeEncoding encoding);

    /// How many continuation bytes a UTF-8 lead byte announces (0 to 3), or -1 when the byte cannot
    /// start a sequence.
    static int utf8ContinuationCount(unsigned char leadByte);
};

} // namespace ArdenoFilelib
