/*
 * Maps encodings to their byte order marks and back, and encodes single code points as UTF-8, as
 * UTF-16 in either byte order, or as one byte otherwise. getBom and detectBom both search the one
 * table that BomValues holds. The encoders in the anonymous namespace serve encode, and they turn
 * anything above 0x10FFFF into the replacement character. utf8ContinuationCount tells a caller how
 * many continuation bytes a UTF-8 lead byte announces, or -1 for a byte that cannot start a
 * sequence.
 */
#include "Unicode.h"

#include <algorithm>

namespace ArdenoFilelib {

// Built once, on first use, and shared by getBom and detectBom.
const std::vector<Unicode::ByteOrderMark>& Unicode::BomValues() {
    static const std::vector<ByteOrderMark> marks{
        {"\xEF\xBB\xBF", EncodingUtf8},
        {"\xFF\xFE", EncodingUtf16LittleEndian},
        {"\xFE\xFF", EncodingUtf16BigEndian},
    };
    return marks;
}

std::string Unicode::getBom(UnicodeEncoding encoding) {
    const auto& marks = BomValues();
    const auto mark = std::find_if(marks.begin(), marks.end(), [encoding](const ByteOrderMark& known) {
        return known.encoding == encoding;
    });
    // An encoding with no entry in the table gets an empty string.
    return mark == marks.end() ? std::string() : mark->bytes;
}

// leadingBytes is compared with the same-length start of each mark, so it may be a partial mark.
// One byte of the UTF-16 little-endian mark matches only that mark but is too short, giving
// EncodingUndetermined. Empty input matches all three and is also undetermined, and a complete
// mark gives its encoding. Input longer than a mark never matches it.
Unicode::UnicodeEncoding Unicode::detectBom(const std::string& leadingBytes) {
    const ByteOrderMark* candidate = nullptr;
    int candidates = 0;
    for (const ByteOrderMark& mark : BomValues()) {
        if (mark.bytes.compare(0, leadingBytes.size(), leadingBytes) == 0) {
            candidate = &mark;
            ++candidates;
        }
    }
    if (candidates == 0)
        return EncodingNone;
    if (candidates == 1 && candidate->bytes.size() == leadingBytes.size())
        return candidate->encoding;
    return EncodingUndetermined;
}

namespace {

std::string encodeUtf8(unsigned int codePoint) {
    if (codePoint > 0x10FFFF)
        codePoint = Unicode::ReplacementCharacter;
    if (codePoint < 0x80)
        return std::string(1, static_cast<char>(codePoint));
    std::string bytes;
    // U+20AC needs two continuations: the lead is 0xE0 | 0x2 = 0xE2, followed by 0x82 and 0xAC.
    int continuations = codePoint < 0x800 ? 1 : codePoint < 0x10000 ? 2 : 3;
    // Index 0 is unused, since single-byte values returned earlier.
    const unsigned int leadMarks[] = {0, 0xC0, 0xE0, 0xF0};
    bytes += static_cast<char>(leadMarks[continuations] | (codePoint >> (6 * continuations)));
    while (continuations-- > 0)
        bytes += static_cast<char>(0x80 | ((codePoint >> (6 * continuations)) & 0x3F));
    return bytes;
}

void appendUtf16Unit(std::string& bytes, unsigned int unit, bool littleEndian) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += littleEndian ? low : high;
    bytes += littleEndian ? high : low;
}

std::string encodeUtf16(unsigned int codePoint, bool littleEndian) {
    if (codePoint > 0x10FFFF)
        codePoint = Unicode::ReplacementCharacter;
    std::string bytes;
    if (codePoint < 0x10000) {
        appendUtf16Unit(bytes, codePoint, littleEndian);
    } else {
        // U+1F600 gives offset 0xF600, which splits into the units 0xD83D and 0xDE00.
        const unsigned int offset = codePoint - 0x10000;
        appendUtf16Unit(bytes, 0xD800 | (offset >> 10), littleEndian);
        appendUtf16Unit(bytes, 0xDC00 | (offset & 0x3FF), littleEndian);
    }
    return bytes;
}

} // namespace

std::string Unicode::encode(unsigned int codePoint, UnicodeEncoding encoding) {
    switch (encoding) {
    case EncodingUtf8:
        return encodeUtf8(codePoint);
    case EncodingUtf16LittleEndian:
        return encodeUtf16(codePoint, true);
    case EncodingUtf16BigEndian:
        return encodeUtf16(codePoint, false);
    default:
        // Encodings without a case here take one byte per code point, with '?' for anything above
        // 0xFF.
        return std::string(1, codePoint > 0xFF ? '?' : static_cast<char>(codePoint));
    }
}

// Lead bytes from 0xF5 up could only begin sequences above 0x10FFFF, so they start nothing.
int Unicode::utf8ContinuationCount(unsigned char leadByte) {
    if (leadByte < 0x80)
        return 0;
    if (leadByte < 0xC2)
        return -1; // a continuation byte, or the lead of an overlong form
    if (leadByte < 0xE0)
        return 1;
    if (leadByte < 0xF0)
        return 2;
    if (leadByte < 0xF5)
        return 3;
    return -1;
}

} // namespace ArdenoFilelib
