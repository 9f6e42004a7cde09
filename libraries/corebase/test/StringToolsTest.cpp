/*
 * Table-driven gtest checks for StringTools: trimming, quote removal, in-place edits that return
 * their string for chaining, field splitting and joining, prefix comparison, escaping, number
 * formatting and parsing with their overflow rules, narrow-wide conversion, and the searchers. A
 * searcher is called with the found position and match length by reference plus text, start and
 * length, and cutLines drives one in a loop to break text into lines.
 */
#include "StringTools.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <exception>
#include <limits>

using ArdenoCorelib::StringTools;

namespace {

TEST(StringToolsTest, WhitespaceHoldsTheSevenCharactersInOrder) {
    EXPECT_EQ(StringTools::whitespace(), std::string(" \r\n\t\v\b\f"));
    EXPECT_EQ(StringTools::whitespaceW(), std::wstring(L" \r\n\t\v\b\f"));
}

// With false, bytes 1 and 31 are trimmed along with spaces, but byte 160 stays because bytes
// compare as unsigned. All three forms edit their argument and return it.
TEST(StringToolsTest, TrimWithAndWithoutTheWhitespaceSet) {
    struct Row {
        std::string input;
        bool useWhitespaceSet;
        std::string left, right, both;
    };
    const Row rows[] = {
        {" \t a b \r\n", true, "a b \r\n", " \t a b", "a b"},
        {"\b\fx\v", true, "x\v", "\b\fx", "x"},
        {"\x01 x \x01", true, "\x01 x \x01", "\x01 x \x01", "\x01 x \x01"}, // 1 is not in the set
        {"\x01 x \x1f", false, "x \x1f", "\x01 x", "x"},
        {"\xa0x\xa0", false, "\xa0x\xa0", "\xa0x\xa0", "\xa0x\xa0"}, // compared unsigned: 160 stays
        {"   ", true, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        std::string left = row.input, right = row.input, both = row.input;
        EXPECT_EQ(StringTools::trimLeft(left, row.useWhitespaceSet), row.left);
        EXPECT_EQ(StringTools::trimRight(right, row.useWhitespaceSet), row.right);
        EXPECT_EQ(StringTools::trim(both, row.useWhitespaceSet), row.both);
        EXPECT_EQ(both, row.both) << "trim works in place";
    }
    std::wstring wide = L"\t w \n";
    EXPECT_EQ(StringTools::trim(wide), L"w");
}

// Only matching double or single quotes at both ends are removed; a lone quote, mismatched ends
// and backticks stay.
TEST(StringToolsTest, UnQuoteRemovesOnlyAMatchingPairOfQuotes) {
    // Nothing inside is unescaped (last row).
    const std::pair<std::string, std::string> rows[] = {
        {"\"", "\""}, {"\"\"", ""}, {"'word'", "word"}, {"'word\"", "'word\""},   {"\"a\"b\"", "a\"b"},
        {"x", "x"},   {"", ""},     {"`a`", "`a`"},     {"'\\'x\\''", "\\'x\\'"},
    };
    for (const auto& [input, expected] : rows) {
        std::string s = input;
        EXPECT_EQ(StringTools::unQuote(s), expected) << input;
    }
    std::wstring wide = L"\"w\"";
    EXPECT_EQ(StringTools::unQuote(wide), L"w");
}

// lower and upper change the string given and return it, so nested calls chain and s itself ends
// up upper case. Padding never shortens: "007--" already has five characters.
TEST(StringToolsTest, CaseSubstituteAndPaddingWorkInPlaceAndChain) {
    std::string s = "Mixed Case 1";
    EXPECT_EQ(StringTools::upper(StringTools::lower(s)), "MIXED CASE 1");
    EXPECT_EQ(s, "MIXED CASE 1");
    std::wstring w = L"Wide";
    EXPECT_EQ(StringTools::lower(w), L"wide");
    EXPECT_EQ(StringTools::upper(w), L"WIDE");

    s = "a.b.c";
    EXPECT_EQ(StringTools::substitute(s, '.', '/'), "a/b/c");

    s = "7";
    EXPECT_EQ(StringTools::padLeft(s, 3, '0'), "007");
    EXPECT_EQ(StringTools::padRight(s, 5, '-'), "007--");
    EXPECT_EQ(StringTools::padLeft(s, 2, '0'), "007--") << "a longer string is unchanged";
    w = L"x";
    EXPECT_EQ(StringTools::padLeft(w, 3, L' '), L"  x");
}

// split returns the field before the first separator and keeps the rest; with none it returns
// everything and empties the string, so repeated calls walk a list.
TEST(StringToolsTest, SplitWalksThroughASeparatedList) {
    std::string s = "a,b";
    EXPECT_EQ(StringTools::split(s, ','), "a");
    EXPECT_EQ(s, "b");
    EXPECT_EQ(StringTools::split(s, ','), "b");
    EXPECT_EQ(s, "");

    s = "abc";
    EXPECT_EQ(StringTools::split(s, ','), "abc");
    EXPECT_EQ(s, "");

    s = ",x";
    EXPECT_EQ(StringTools::split(s, ','), "");
    EXPECT_EQ(s, "x");
}

// With no separator, rsplit returns the whole string and empties its source, unlike
// StringSplitter::right.
TEST(StringToolsTest, RsplitTakesThePartAfterTheLastSeparator) {
    std::string s = "x/y/z";
    EXPECT_EQ(StringTools::rsplit(s, '/'), "z");
    EXPECT_EQ(s, "x/y");

    s = "xyz";
    EXPECT_EQ(StringTools::rsplit(s, '/'), "xyz");
    EXPECT_EQ(s, "");

    std::wstring w = L"a/";
    EXPECT_EQ(StringTools::rsplit(w, L'/'), L"");
    EXPECT_EQ(w, L"a");
}

// A maxItems of 0 means no limit and 1 returns the input whole; otherwise the last item keeps the
// raw remainder, so ",a,,b," with 2 gives "" and "a,,b,". Without a limit a trailing separator
// adds no item, so "," gives one empty item.
TEST(StringToolsTest, SplitVector) {
    struct Row {
        std::string input;
        std::size_t maxItems;
        bool skipEmpty;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {",a,,b,", 0, false, {"", "a", "", "b"}},
        {",a,,b,", 0, true, {"a", "b"}},
        {",a,,b,", 2, false, {"", "a,,b,"}},
        {"a,b,c", 2, false, {"a", "b,c"}},
        {"a,b,c", 1, false, {"a,b,c"}},
        {"a,b,c", 3, false, {"a", "b", "c"}},
        {"a,", 1, false, {"a,"}},
        {"", 0, false, {}},
        {",", 0, false, {""}},
        {"abc", 0, true, {"abc"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input + " max " + std::to_string(row.maxItems));
        EXPECT_EQ(StringTools::splitVector(row.input, ',', row.maxItems, row.skipEmpty), row.expected);
    }
    EXPECT_EQ(StringTools::splitVector(std::wstring(L"a;b"), L';'), (std::vector<std::wstring>{L"a", L"b"}));
}

// The separator is left out while the result is empty, so {"", "", "x", "y"} joins to "x/y".
TEST(StringToolsTest, JoinSkipsTheSeparatorWhileTheResultIsEmpty) {
    EXPECT_EQ(StringTools::join(std::vector<std::string>{"", "a"}, ","), "a");
    EXPECT_EQ(StringTools::join(std::list<std::string>{"a", "", "b"}, ", "), "a, , b");
    EXPECT_EQ(StringTools::join({"", "", "x", "y"}, "/"), "x/y");
    EXPECT_EQ(StringTools::join(std::vector<std::string>{}, ","), "");
    EXPECT_EQ(StringTools::join({L"a", L"b"}, L"+"), L"a+b");
}

// 0 means b occurs in a at pos, -1 that a sorts lower or runs out first, 1 that it sorts higher. A
// pos at or past the end gives -1 even for an empty b, and 0xff sorts after 'a' because bytes
// compare unsigned.
TEST(StringToolsTest, SubCompareIsAPrefixTestAtAPosition) {
    struct Row {
        std::string a;
        std::size_t pos;
        std::string b;
        int expected;
    };
    const Row rows[] = {
        {"abc", 0, "ab", 0},  {"abc", 1, "bc", 0}, {"abc", 1, "", 0},     {"abc", 3, "", -1},
        {"", 0, "", -1},      {"abc", 9, "a", -1}, {"abc", 1, "bcd", -1}, {"abc", 0, "abd", -1},
        {"abd", 0, "abc", 1}, {"\xff", 0, "a", 1}, {"a", 0, "\xff", -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StringTools::subCompare(row.a, row.pos, row.b), row.expected)
            << row.a << " @" << row.pos << " " << row.b;
    EXPECT_EQ(StringTools::subCompare(std::wstring(L"key=v"), 3, L"=v"), 0);
}

// escape writes the chosen character as the escape character plus its code and doubles the escape
// character; unescape reverses both, keeps unknown escapes and drops a lone trailing escape
// character.
TEST(StringToolsTest, EscapeAndUnescapeWithOneCharacter) {
    struct Row {
        std::string plain, escaped;
    };
    const Row rows[] = {
        {"a;b\\c", "a\\sb\\\\c"}, {"plain", "plain"}, {";", "\\s"}, {"\\\\", "\\\\\\\\"}, {"", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.plain);
        EXPECT_EQ(StringTools::escape(row.plain, ';', 's', '\\'), row.escaped);
        EXPECT_EQ(StringTools::unescape(row.escaped, 's', ';', '\\'), row.plain);
    }
    EXPECT_EQ(StringTools::unescape("a\\xb", 's', ';', '\\'), "a\\xb") << "unknown escapes keep both bytes";
    EXPECT_EQ(StringTools::unescape("ab\\", 's', ';', '\\'), "ab")
        << "a trailing escape character is dropped";
    EXPECT_EQ(StringTools::escape(std::wstring(L"x=y"), L'=', L'e', L'%'), L"x%ey");
    EXPECT_EQ(StringTools::unescape(std::wstring(L"x%ey%%"), L'e', L'=', L'%'), L"x=y%");
}

// Each character of the first set maps to the one at the same index in the second; 'z' is third in
// "ntz" but the target set holds two, so it stays escaped.
TEST(StringToolsTest, UnescapeWithCharacterSets) {
    struct Row {
        std::string input, expected;
    };
    const Row rows[] = {
        {"a\\nb\\tc", "a\nb\tc"}, {"\\\\n", "\\n"},
        {"\\q", "\\q"},           {"\\z", "\\z"}, // 'z' has no counterpart in the shorter target set
        {"n t", "n t"},           {"end\\", "end"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StringTools::unescape(row.input, std::string("ntz"), std::string("\n\t"), '\\'),
                  row.expected)
            << row.input;
}

TEST(StringToolsTest, IntegersToText) {
    EXPECT_EQ(StringTools::toString(0), "0");
    EXPECT_EQ(StringTools::toString(static_cast<std::int8_t>(-128)), "-128");
    EXPECT_EQ(StringTools::toString(static_cast<std::uint8_t>(255)), "255");
    EXPECT_EQ(StringTools::toString(static_cast<std::int16_t>(-32768)), "-32768");
    EXPECT_EQ(StringTools::toString(static_cast<std::uint16_t>(65535)), "65535");
    EXPECT_EQ(StringTools::toString(std::numeric_limits<std::int32_t>::min()), "-2147483648");
    EXPECT_EQ(StringTools::toString(std::numeric_limits<std::uint32_t>::max()), "4294967295");
    EXPECT_EQ(StringTools::toString(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(StringTools::toString(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(StringTools::toString(std::numeric_limits<long long>::max()), "9223372036854775807");
}

// Magnitudes from 1e-15 to 1e15 print in fixed form with at most 14 decimals and trailing zeros
// removed; larger ones and nonzero smaller ones use the exponent form with 15 decimals. Both zeros
// print as 0.
TEST(StringToolsTest, DoubleToText) {
    const std::pair<double, std::string> rows[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1.5, "1.5"},
        {2.0, "2"},
        {123.456, "123.456"},
        {1.0 / 3, "0.33333333333333"},
        {1e20, "1.000000000000000e+20"},
        {1e-20, "9.999999999999999e-21"}, // printed as stored, not rounded to the decimal
        {-1e20, "-1.000000000000000e+20"},
        {1e15, "1000000000000000"}, // the bounds themselves use the fixed form
        {-1e15, "-1000000000000000"},
        {1000000000000000.5, "1.000000000000000e+15"},
        {1.5e15, "1.500000000000000e+15"},
        {999999999999999.9, "999999999999999.875"}, // the double nearest to ...9.9
        {1e-15, "0"},                               // fixed form at 14 decimals rounds it away
        {2e-14, "0.00000000000002"},
        {9.9e-16, "9.899999999999999e-16"},
        {-5e-16, "-5.000000000000000e-16"},
    };
    for (const auto& [value, expected] : rows)
        EXPECT_EQ(StringTools::toString(value), expected) << value;
}

// toInt64 reads an optional minus and the digits after it, stopping at the first other character;
// a leading space or plus gives 0. Overflow wraps modulo 2 to the 64: 2 to the 63 comes back as
// the minimum and 2 to the 64 as 0.
TEST(StringToolsTest, Int64ParsingTakesTheLeadingDigitsAndWraps) {
    const std::pair<std::string, std::int64_t> rows[] = {
        {"-12ab", -12},
        {" 5", 0},
        {"-", 0},
        {"", 0},
        {"abc", 0},
        {"+5", 0},
        {"--5", 0},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"18446744073709551616", 0},
        {"99999999999999999999999", 200376420520689663},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(StringTools::toInt64(text), expected) << text;
    EXPECT_EQ(StringTools::toInt64(std::wstring(L"-42x")), -42);
}

TEST(StringToolsTest, UInt64ParsingAcceptsNoSign) {
    const std::pair<std::string, std::uint64_t> rows[] = {
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", 0},
        {"12x", 12},
        {"-1", 0},
        {"+1", 0},
        {" 1", 0},
        {"", 0},
    };
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(StringTools::toUInt64(text), expected) << text;
    EXPECT_EQ(StringTools::toUInt64(std::wstring(L"99")), 99u);
}

// These widths accept leading whitespace and a plus sign and keep the low bits: 70000 minus 65536
// leaves 4464, 2 to the 32 plus 1 leaves 1, and -1 read as unsigned 32 bits is 4294967295.
TEST(StringToolsTest, NarrowWidthParsingUsesThePlatformAndTruncates) {
    EXPECT_EQ(StringTools::toInt16(" 42"), 42);
    EXPECT_EQ(StringTools::toInt16("+7"), 7);
    EXPECT_EQ(StringTools::toInt16("-1"), -1);
    EXPECT_EQ(StringTools::toInt16("70000"), 4464);
    EXPECT_EQ(StringTools::toInt16("x"), 0);
    EXPECT_EQ(StringTools::toInt32("\t-12abc"), -12);
    EXPECT_EQ(StringTools::toInt32("4294967297"), 1);
    EXPECT_EQ(StringTools::toUInt32("4294967295"), 4294967295u);
    EXPECT_EQ(StringTools::toUInt32("4294967296"), 0u);
    EXPECT_EQ(StringTools::toUInt32("-1"), 4294967295u);
    EXPECT_EQ(StringTools::toInt32(std::wstring(L" 17")), 17);
}

// Anything past the double range, infinity included, is clamped to plus or minus DBL_MAX; the last
// narrow row checks that toString's text for -DBL_MAX parses back exactly.
TEST(StringToolsTest, DoubleParsingClampsOverflow) {
    EXPECT_EQ(StringTools::toDouble("1.5"), 1.5);
    EXPECT_EQ(StringTools::toDouble(" -2.5e3xyz"), -2500.0);
    EXPECT_EQ(StringTools::toDouble("x"), 0.0);
    EXPECT_EQ(StringTools::toDouble(""), 0.0);
    EXPECT_EQ(StringTools::toDouble("1e400"), DBL_MAX);
    EXPECT_EQ(StringTools::toDouble("inf"), DBL_MAX);
    EXPECT_EQ(StringTools::toDouble("-1e400"), -DBL_MAX);
    EXPECT_EQ(StringTools::toDouble(StringTools::toString(-DBL_MAX)), -DBL_MAX);
    EXPECT_EQ(StringTools::toDouble(std::wstring(L"0.25")), 0.25);
}

// Any byte of 0x80 or above throws, alone or inside a string.
TEST(StringToolsTest, ConvertWidensAsciiOnly) {
    EXPECT_EQ(StringTools::convert('a'), L'a');
    EXPECT_EQ(StringTools::convert('\0'), L'\0');
    EXPECT_EQ(StringTools::convert(std::string("Ab 1")), L"Ab 1");
    EXPECT_EQ(StringTools::convert(std::string()), L"");
    EXPECT_THROW((void)StringTools::convert('\x80'), std::exception);
    EXPECT_THROW((void)StringTools::convert(std::string("ab\xc3\xa9")), std::exception);
}

TEST(StringToolsTest, ConvertNarrowsAndFallsBackToTheLowByte) {
    EXPECT_EQ(StringTools::convert(L'a'), "a");
    EXPECT_EQ(StringTools::convert(std::wstring(L"Ab 1")), "Ab 1");
    // The C locale cannot encode these, so their low byte is kept.
    EXPECT_EQ(StringTools::convert(static_cast<wchar_t>(0xE9)), "\xe9");
    // The x stays and 0x20AC keeps only its low byte 0xAC.
    EXPECT_EQ(StringTools::convert(std::wstring{L'x', static_cast<wchar_t>(0x20AC)}), "x\xac");
}

// A start at or past the end fails, as does any start in an empty text; a length is clipped to
// what remains, so npos from 1 in "abc" becomes 2.
TEST(StringToolsTest, ValidateParametersClipsTheLength) {
    std::size_t length = std::string::npos;
    EXPECT_TRUE(StringTools::StringSearcher::validateParameters("abc", 1, length));
    EXPECT_EQ(length, 2u);
    length = 1;
    EXPECT_TRUE(StringTools::StringSearcher::validateParameters("abc", 0, length));
    EXPECT_EQ(length, 1u);
    EXPECT_FALSE(StringTools::StringSearcher::validateParameters("abc", 3, length));
    EXPECT_FALSE(StringTools::StringSearcher::validateParameters("", 0, length));
}

struct SearchRow {
    std::string text;
    std::size_t start, length;
    bool found;
    std::size_t foundPos;
};

void expectSearches(const StringTools::StringSearcher& searcher, const std::vector<SearchRow>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text + " from " + std::to_string(row.start));
        // Both outputs start at 99 so a success that leaves them unset is caught.
        std::size_t foundPos = 99, matchLength = 99;
        // ASSERT returns from expectSearches on a wrong found flag, so the table's later rows are
        // not run.
        ASSERT_EQ(searcher(foundPos, matchLength, row.text, row.start, row.length), row.found);
        if (row.found) {
            EXPECT_EQ(foundPos, row.foundPos);
            EXPECT_EQ(matchLength, 1u);
        }
    }
}

// CharSearcher reports the first character of its set within start and length, with match length
// 1, ignoring quotes; a length of 2 stops before the ';' at index 2.
TEST(StringToolsTest, CharSearcherFindsAnyCharacterOfItsSet) {
    const auto all = std::string::npos;
    const std::vector<SearchRow> rows = {
        {"ab;c,d", 0, all, true, 2},  {"ab;c,d", 3, all, true, 4}, {"ab;c,d", 0, 2, false, 0},
        {"ab;c,d", 6, all, false, 0}, {"'a;b'", 0, all, true, 2},
    };
    expectSearches(StringTools::CharSearcher(";,"), rows);
    // The glob member is usable with this header alone.
    expectSearches(StringTools::GlobSearcher(";"), {{"ab;c,d", 0, all, true, 2}});
}

// Quoted stretches are skipped, and an unclosed quote hides everything after it.
TEST(StringToolsTest, CharSearcherUnquotedSkipsQuotedStretches) {
    const auto all = std::string::npos;
    const std::vector<SearchRow> rows = {
        {"a \"b,c\" d,e", 0, all, true, 9}, {"'x,y',z", 0, all, true, 5},
        {"\"it's,\",z", 0, all, true, 7}, // a single quote inside double quotes is plain text
        {"\\\",a", 0, all, true, 2},      // an escaped quote opens nothing
        {"'a,b", 0, all, false, 0},         {"'a,b',c", 0, 5, false, 0},
    };
    expectSearches(StringTools::CharSearcherUnquoted(","), rows);
}

// Cuts text into lines the way the help formatter does: each line ends at foundPos, and matchLength
// separator characters are skipped before the next one.
std::vector<std::string> cutLines(const StringTools::StringSearcher& searcher, const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, foundPos = 0, matchLength = 0;
    // Each found position closes a line, and the match length, 1 for a space and 0 for a kept
    // hyphen or a hard cut, moves start past it; the loop stops when no break is left.
    while (searcher(foundPos, matchLength, text, start, std::string::npos)) {
        lines.push_back(text.substr(start, foundPos - start));
        start = foundPos + matchLength;
    }
    return lines;
}

// A line breaks at the last space or hyphen that keeps it within the width, the hyphen staying on
// its line, or is cut hard at the width. "one-two three" at width 6 breaks after the hyphen at 4,
// then at the space at 7.
TEST(StringToolsTest, LineSizeSearcherBreaksLines) {
    struct Row {
        std::string text;
        std::size_t width;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"hello world foo", 11, {"hello world", "foo"}},
        {"aaaa bbbb", 4, {"aaaa", "bbbb"}},             // a space right at the limit
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},      // no break character: hard cut
        {"one-two three", 6, {"one-", "two", "three"}}, // "-" stays on its line
        {"abcd-efg", 4, {"abcd", "-efg"}},              // "-" just past the limit would overflow the line
        {"ab\ncd", 10, {"ab", "cd"}},
        {"abcd\nef", 4, {"abcd", "ef"}}, // line feed right after the width
        {"fits", 4, {"fits"}},
        {"", 4, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(cutLines(StringTools::LineSizeSearcher(row.width, " -"), row.text), row.lines);
    }
}

// From the line feed at index 1, the break is reported at 2 with nothing skipped; width 0 finds no
// break, so cutLines would return no lines.
TEST(StringToolsTest, LineSizeSearcherLeadingLineFeedAndZeroWidth) {
    std::size_t foundPos = 0, matchLength = 9;
    const StringTools::LineSizeSearcher searcher(5, " ");
    ASSERT_TRUE(searcher(foundPos, matchLength, "x\nab", 1, std::string::npos));
    EXPECT_EQ(foundPos, 2u);
    EXPECT_EQ(matchLength, 0u);
    EXPECT_FALSE(StringTools::LineSizeSearcher(0, " ")(foundPos, matchLength, "abc", 0, std::string::npos));
}

} // namespace
