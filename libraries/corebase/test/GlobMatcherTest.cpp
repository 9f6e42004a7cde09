/*
 * Checks GlobMatcher's whole-text match, its substring find and the StringTools::GlobSearcher
 * wrapper, for narrow and wide strings alike. Fixed tables pin down star runs, empty text and
 * patterns, and the start and count arguments. A seeded CaseGenerator then draws thousands of
 * small patterns and texts and compares the results with POSIX fnmatch: directly for match, and
 * for find through a brute-force scan of substrings. Most checks run twice, once on std::string
 * and once on the std::wstring built by widen, so both overloads are held to the same
 * expectations.
 */
#include "GlobMatcher.h"

#include "StringTools.h"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <string>
#include <vector>

using ArdenoCorelib::GlobMatcher;
using ArdenoCorelib::StringTools;

namespace {

// Passed as the count to cover the text from the start position to its end.
constexpr unsigned long All = GlobMatcher::npos;

// A small fixed linear congruential generator, so every run draws the same cases.
class CaseGenerator {
public:
    // The length is drawn first, from 0 to maxLength inclusive, so empty strings occur. Then each
    // character is drawn from the alphabet, which must not be empty because its size is the
    // divisor. For example, maxLength 6 gives lengths 0 through 6.
    std::string draw(const std::string& alphabet, unsigned maxLength) {
        std::string result(next() % (maxLength + 1), ' ');
        for (char& c : result)
            c = alphabet[next() % alphabet.size()];
        return result;
    }

private:
    // Advances the 64-bit state and returns only its top 31 bits, state >> 33, which always fit in
    // unsigned.
    unsigned next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(state >> 33);
    }

    // The fixed seed makes every run draw the same sequence, so a failing case reproduces. Each
    // test builds its own generator, so its cases do not depend on test order.
    unsigned long long state = 20240305;
};

// fnmatch returns 0 on a match. With FNM_NOESCAPE a backslash is an ordinary character, which
// leaves only * and ? as wildcards in the reference.
bool fnmatchAgrees(const std::string& pattern, const std::string& text) {
    return ::fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
}

// Converts each char to a wchar_t one by one, which is enough for the plain ASCII test strings.
std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

TEST(GlobMatcherTest, WholeTextMatchCases) {
    struct Case {
        const char* text;
        const char* glob;
        bool matches;
    };
    // "abcbc" against "*bc" needs backtracking: the first "bc" at index 1 does not end the text,
    // so the star must grow until "bc" sits at index 3. An empty pattern matches only empty text.
    const Case cases[] = {
        {"abc", "a*", true},      {"abc", "*c", true},
        {"abc", "a?c", true},     {"abc", "*", true},
        {"abc", "a", false},      {"abc", "?", false},
        {"abc", "a**c", true},    {"abc", "a***", true},
        {"", "*", true},          {"", "**", true},
        {"", "", true},           {"", "?", false},
        {"abc", "", false},       {"abc", "?*", true},
        {"a", "?*", true},        {"abc", "*b", false},
        {"aXbXc", "a*b*c", true}, {"abcbc", "*bc", true},
        {"ab", "a?c", false},     {"mississippi", "m*iss*pi", true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.text) + " ~ " + row.glob);
        EXPECT_EQ(GlobMatcher::match(row.text, row.glob, 0, All), row.matches);
        EXPECT_EQ(GlobMatcher::match(widen(row.text), widen(row.glob), 0, All), row.matches);
    }
}

// The start only moves where matching begins, and the range still runs to the end of the text. For
// "xxabc" at start 2 the text seen is "abc", even with count 1. The count matters only when it is
// 0 inside the text. A start at or past the end is treated as empty text.
TEST(GlobMatcherTest, StartAndCountOnlyShiftTheStartAndDecideTheEmptyCase) {
    EXPECT_TRUE(GlobMatcher::match("xxabc", "a*", 2, All));
    EXPECT_TRUE(GlobMatcher::match("xxabc", "a*", 2, 1)) << "the range runs to the end whatever the count";
    EXPECT_FALSE(GlobMatcher::match("abc", "*", 1, 0)) << "a count of 0 inside the text never matches";
    EXPECT_TRUE(GlobMatcher::match("abc", "*", 3, All)) << "past the end only the empty pattern and * match";
    EXPECT_TRUE(GlobMatcher::match("abc", "", 7, All));
    EXPECT_FALSE(GlobMatcher::match("abc", "?", 3, All));
}

TEST(GlobMatcherTest, MatchAgreesWithFnmatchOnGeneratedCases) {
    CaseGenerator generator;
    int matches = 0;
    // Patterns use only "ab*?" and texts use "abc". Any text holding a 'c' can therefore match
    // only through a wildcard.
    for (int i = 0; i < 4000; ++i) {
        const std::string pattern = generator.draw("ab*?", 6);
        const std::string text = generator.draw("abc", 8);
        const bool expected = fnmatchAgrees(pattern, text);
        matches += expected ? 1 : 0;
        // ASSERT stops at the first disagreement, so the output names a single failing pair.
        ASSERT_EQ(GlobMatcher::match(text, pattern, 0, All), expected)
            << "pattern " << pattern << " text " << text;
        ASSERT_EQ(GlobMatcher::match(widen(text), widen(pattern), 0, All), expected) << "wide " << pattern;
    }
    // Both outcomes must be well represented for the comparison to mean something.
    EXPECT_GT(matches, 400);
    EXPECT_LT(matches, 3600);
}

// find returns a (position, length) pair. "xxabcbc" with "a*c" gives (2, 3): the leftmost start is
// 2 and the shortest completion is "abc", not "abcbc". For "abcabc" with "b*" and count 4, the
// range is "abca", so the trailing star stops at index 4 and gives length 3.
TEST(GlobMatcherTest, FindCases) {
    struct Case {
        const char* text;
        const char* glob;
        unsigned long start;
        unsigned long count;
        unsigned long long position;
        unsigned long long length;
    };
    const Case cases[] = {
        {"xxabcbc", "a*c", 0, All, 2, 3}, // shortest completion
        {"abc", "b*", 0, All, 1, 2},      // a trailing star runs to the end of the range
        {"abcabc", "b*", 0, 4, 1, 3},     // ... of the range, not of the text
        {"abcabc", "c", 3, All, 5, 1},    {"abc", "*", 1, All, 1, 2},        {"abc", "?*", 0, 2, 0, 2},
        {"aab", "a?", 0, All, 0, 2},      {"xaybzc", "a*b?c", 0, All, 1, 5}, {"xyyzz", "x*y*z", 0, All, 0, 4},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.text) + " / " + row.glob);
        const auto expected = std::make_pair(row.position, row.length);
        EXPECT_EQ(GlobMatcher::find(row.text, row.glob, row.start, row.count), expected);
        EXPECT_EQ(GlobMatcher::find(widen(row.text), widen(row.glob), row.start, row.count), expected);
    }
}

// Find_NotFound covers no match and the empty pattern. Find_OutOfBounds covers a start at or past
// the end, a count of 0, and empty text.
TEST(GlobMatcherTest, FindThrowsOutOfBoundsAndNotFound) {
    EXPECT_THROW(GlobMatcher::find("abc", "d", 0, All), GlobMatcher::Find_NotFound);
    EXPECT_THROW(GlobMatcher::find("abc", "", 0, All), GlobMatcher::Find_NotFound);
    EXPECT_THROW(GlobMatcher::find("abc", "a", 3, All), GlobMatcher::Find_OutOfBounds);
    EXPECT_THROW(GlobMatcher::find("abc", "a", 1, 0), GlobMatcher::Find_OutOfBounds);
    EXPECT_THROW(GlobMatcher::find(L"", L"*", 0, All), GlobMatcher::Find_OutOfBounds);
    try {
        GlobMatcher::find("abc", "d", 0, All);
    } catch (const GlobMatcher::Find_NotFound& error) {
        // The thrown object names its type and carries no message text.
        EXPECT_EQ(error.typeName, "Find_NotFound");
        EXPECT_TRUE(error.message.empty());
    }
}

// The leftmost start wins and, unless the pattern ends in "*", the shortest match there.
TEST(GlobMatcherTest, FindAgreesWithBruteForceOnGeneratedCases) {
    CaseGenerator generator;
    for (int i = 0; i < 1500; ++i) {
        const std::string pattern = generator.draw("ab*?", 4);
        const std::string text = generator.draw("abc", 8);
        // Empty patterns and texts are skipped here because the out-of-bounds and not-found tests
        // above cover them.
        if (pattern.empty() || text.empty())
            continue;
        bool found = false;
        std::pair<unsigned long long, unsigned long long> expected;
        // Positions are scanned left to right and lengths from 0 upward, so the first fnmatch hit
        // is the leftmost-shortest one. For pattern "ab*" on "cabc" the hit is (1, 2), and the
        // trailing star stretches it to (1, 4-1) = (1, 3).
        for (size_t position = 0; position < text.size() && !found; ++position) {
            for (size_t length = 0; position + length <= text.size() && !found; ++length) {
                if (fnmatchAgrees(pattern, text.substr(position, length))) {
                    found = true;
                    expected = {position, pattern.back() == '*' ? text.size() - position : length};
                }
            }
        }
        SCOPED_TRACE("pattern " + pattern + " text " + text);
        if (!found) {
            ASSERT_THROW(GlobMatcher::find(text, pattern, 0, All), GlobMatcher::Find_NotFound);
            continue;
        }
        ASSERT_EQ(GlobMatcher::find(text, pattern, 0, All), expected);
    }
}

// Only matchIgnoreCase folds case, and it folds both sides, so "A?C" matches "abc". Plain match
// stays case-sensitive.
TEST(GlobMatcherTest, MatchIgnoreCaseLowersTextAndPattern) {
    EXPECT_TRUE(GlobMatcher::matchIgnoreCase("ABC", "a*", 0, All));
    EXPECT_FALSE(GlobMatcher::match("ABC", "a*", 0, All));
    EXPECT_TRUE(GlobMatcher::matchIgnoreCase(L"abc", L"A?C", 0, All));
    EXPECT_FALSE(GlobMatcher::matchIgnoreCase("abd", "A?C", 0, All));
}

// processGlob collapses each run of stars into one star and keeps letters and '?' as they are.
// globEnd holds the reduced length, here 11 characters down to 7.
TEST(GlobMatcherTest, ProcessGlobReducesStarRunsOnly) {
    GlobMatcher::GlobParamString param;
    param.glob = "**a***?*b**";
    GlobMatcher::processGlob(param);
    EXPECT_EQ(param.glob, "*a*?*b*");
    EXPECT_EQ(param.globEnd, 7u);
}

// The searcher returns true and writes the position and length of the leftmost match, as with
// "bcd" at 1 and then "bxd" at 4. It returns false when the start is at the end, the range is
// empty or the pattern is empty. Find_NotFound still escapes when the count cuts the range down,
// as with "abc", which holds no "b?d".
TEST(GlobMatcherTest, GlobSearcherReportsTheLeftmostMatch) {
    const StringTools::GlobSearcher searcher("b?d");
    size_t position = 99;
    size_t length = 99;
    ASSERT_TRUE(searcher(position, length, "abcdbxd", 0, All));
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(length, 3u);
    ASSERT_TRUE(searcher(position, length, "abcdbxd", 2, All));
    EXPECT_EQ(position, 4u);
    EXPECT_FALSE(searcher(position, length, "abcd", 4, All)) << "start at the end";
    EXPECT_FALSE(searcher(position, length, "abcd", 0, 0)) << "empty range";
    EXPECT_FALSE(StringTools::GlobSearcher("")(position, length, "abcd", 0, All)) << "empty pattern";
    EXPECT_THROW(searcher(position, length, "abcdbxd", 0, 3), GlobMatcher::Find_NotFound)
        << "cut off by the length";
}

} // namespace
