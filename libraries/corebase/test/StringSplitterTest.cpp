/*
 * Table-driven gtest checks for StringSplitter: each row holds an input, options and the expected
 * result, and a loop feeds the rows to the call under test, naming the failing row through
 * SCOPED_TRACE or a streamed message. The cases cover two-way splits, taking fields in place,
 * lists, sets and maps built from separated text, quote-aware scanning, joining back into text,
 * and command-line splitting. Two tests hold a narrow lookup against the full split or map, so
 * both must agree on every row.
 */
#include "StringSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>

using ArdenoCorelib::StringSplitter;
using ArdenoCorelib::Tuple;
using Strings = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

constexpr int Trim = StringSplitter::SplitTrim;
constexpr int SkipEmpty = StringSplitter::SplitSkipEmpty;
constexpr int SkipEmptyValue = StringSplitter::SplitSkipEmptyValue;
constexpr int Quoted = StringSplitter::SplitQuoted;
// CallerFlags combines trimming, skipping empty items and quote awareness; the flags are bits
// joined with bitwise or.
constexpr int CallerFlags = Trim | SkipEmpty | Quoted;

// Copies any iterable of strings into a vector so lists, sets and multisets can be compared
// against one Strings literal, in their own iteration order.
template <class Container> Strings asStrings(const Container& items) {
    return Strings(items.begin(), items.end());
}

// tLeft splits at the first separator and tRight at the last; with no separator, both put the
// whole input first and leave the second part empty. An empty separator matches at position zero.
// The FirstOf forms take any character of the set: in "k=v;w" with ";=" the first hit is '=' at
// index 1 and the last is ';' at index 3.
TEST(StringSplitterTest, SplitInTwo) {
    using T = Tuple<std::string>;
    EXPECT_EQ(StringSplitter::tLeft("job:name", ':'), (T{"job", "name"}));
    EXPECT_EQ(StringSplitter::tLeft("plain", ':'), (T{"plain", ""}));
    EXPECT_EQ(StringSplitter::tLeft("a:", ':'), (T{"a", ""}));
    EXPECT_EQ(StringSplitter::tLeft("a:b:c", ':'), (T{"a", "b:c"}));
    EXPECT_EQ(StringSplitter::tRight("x:y:z", ':'), (T{"x:y", "z"}));
    EXPECT_EQ(StringSplitter::tRight("xyz", ':'), (T{"xyz", ""}));
    EXPECT_EQ(StringSplitter::tLeft("a::b::c", "::"), (T{"a", "b::c"}));
    EXPECT_EQ(StringSplitter::tRight("a::b::c", "::"), (T{"a::b", "c"}));
    EXPECT_EQ(StringSplitter::tRight("a::b", "--"), (T{"a::b", ""}));
    EXPECT_EQ(StringSplitter::tLeft("abc", ""), (T{"", "abc"}));
    EXPECT_EQ(StringSplitter::tLeftFirstOf("k=v;w", ";="), (T{"k", "v;w"}));
    EXPECT_EQ(StringSplitter::tRightFirstOf("k=v;w", ";="), (T{"k=v", "w"}));
    EXPECT_EQ(StringSplitter::tRightFirstOf("kvw", ";="), (T{"kvw", ""}));
    EXPECT_EQ(StringSplitter::tLeft(std::wstring(L"job:name"), L':'), (Tuple<std::wstring>{L"job", L"name"}));
}

// left and right cut a field out of the string and return it, leaving the rest in place. With no
// separator they differ: left returns everything and empties the string, while right returns
// nothing and leaves it whole. Captureless lambdas convert to the function pointer held in take,
// so one table drives every variant.
TEST(StringSplitterTest, TakeAFieldInPlace) {
    struct Row {
        const char* name;
        std::string (*take)(std::string&);
        std::string input, returned, remaining;
    };
    const Row rows[] = {
        {"left char", [](std::string& s) { return StringSplitter::left(s, ','); }, "a,b,c", "a", "b,c"},
        {"left char absent", [](std::string& s) { return StringSplitter::left(s, ','); }, "abc", "abc", ""},
        {"left string", [](std::string& s) { return StringSplitter::left(s, "->"); }, "a->b->c", "a", "b->c"},
        {"leftFirstOf", [](std::string& s) { return StringSplitter::leftFirstOf(s, ",;"); }, "a;b,c", "a",
         "b,c"},
        {"right char", [](std::string& s) { return StringSplitter::right(s, ','); }, "a,b,c", "c", "a,b"},
        {"right char absent", [](std::string& s) { return StringSplitter::right(s, ','); }, "abc", "", "abc"},
        {"right string", [](std::string& s) { return StringSplitter::right(s, "->"); }, "a->b->c", "c",
         "a->b"},
        {"rightFirstOf", [](std::string& s) { return StringSplitter::rightFirstOf(s, ",;"); }, "a;b,c", "c",
         "a;b"},
        {"rightFirstOf absent", [](std::string& s) { return StringSplitter::rightFirstOf(s, ",;"); }, "abc",
         "", "abc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string s = row.input;
        EXPECT_EQ(row.take(s), row.returned);
        EXPECT_EQ(s, row.remaining);
    }
    std::wstring w = L"a,b";
    EXPECT_EQ(StringSplitter::left(w, L','), L"a");
    EXPECT_EQ(w, L"b");
}

// The separator's type picks the overload: a char, a whole string, or with FirstOf any character
// of a set. maxItems caps the count, the last item keeping the raw remainder; 0 and 1 both return
// the input as one item, and items dropped by SkipEmpty are not counted. A separator at the very
// end adds no empty item, and an empty input gives none.
TEST(StringSplitterTest, ListsInTheThreeSeparatorKinds) {
    enum Kind { Char, AnyOf, String };
    struct Row {
        std::string input;
        Kind kind;
        std::string separator;
        int flags;
        std::uint64_t maxItems;
        Strings expected;
    };
    const auto all = StringSplitter::NoLimit;
    const Row rows[] = {
        {"a,,b,", Char, ",", 0, all, {"a", "", "b"}},
        {"a,,b,", Char, ",", SkipEmpty, all, {"a", "b"}},
        {",a", Char, ",", 0, all, {"", "a"}},
        {"", Char, ",", 0, all, {}},
        {" a , b ", Char, ",", Trim, all, {"a", "b"}},
        {" , a", Char, ",", Trim | SkipEmpty, all, {"a"}},
        {"x,'y,z',w", Char, ",", Quoted, all, {"x", "'y,z'", "w"}},
        {"x,\"y,z\",w", Char, ",", Quoted, all, {"x", "\"y,z\"", "w"}},
        {"a,b,c", Char, ",", 0, 2, {"a", "b,c"}},
        {"a,b,c", Char, ",", 0, 0, {"a,b,c"}},
        {"a,b,c", Char, ",", 0, 1, {"a,b,c"}},
        {",,a,b,c", Char, ",", SkipEmpty, 2, {"a", "b,c"}},   // skipped items do not count
        {" a , b , c ", Char, ",", Trim, 2, {"a", "b , c "}}, // the last item runs to the end
        {"a::b::::c", String, "::", 0, all, {"a", "b", "", "c"}},
        {"a::'b::c'::d", String, "::", Quoted, all, {"a", "'b::c'", "d"}},
        {"a:b", String, "::", 0, all, {"a:b"}},
        {"a;b,c", AnyOf, ";,", 0, all, {"a", "b", "c"}},
        {"a;'b,c';d", AnyOf, ";,", Quoted, all, {"a", "'b,c'", "d"}},
        {"a b", AnyOf, "", 0, all, {"a b"}},
        {"a b", String, "", 0, all, {"a b"}},
    };
    for (const auto& row : rows) {
        // to_string of the enum gives its ordinal, so the trace shows kind 0, 1 or 2.
        SCOPED_TRACE(row.input + " kind " + std::to_string(row.kind) + " flags " + std::to_string(row.flags));
        std::list<std::string> items;
        switch (row.kind) {
        case Char:
            items = StringSplitter::toList(row.input, row.separator[0], row.flags, row.maxItems);
            break;
        case AnyOf:
            items = StringSplitter::toListFirstOf(row.input, row.separator, row.flags, row.maxItems);
            break;
        case String:
            items = StringSplitter::toList(row.input, row.separator, row.flags, row.maxItems);
            break;
        }
        EXPECT_EQ(asStrings(items), row.expected);
    }
}

TEST(StringSplitterTest, QuoteAwareScan) {
    const std::pair<std::string, Strings> rows[] = {
        // A backslash keeps the quote after it from opening a stretch...
        {"a\\',b',c", {"a\\'", "b',c"}},
        // ...but does not protect a separator outside quotes.
        {"a\\,b", {"a\\", "b"}},
        // An escaped quote inside a stretch does not close it.
        {"'a\\',b',c", {"'a\\',b'", "c"}},
        // A quote of the other kind switches the open quote to that kind.
        {"\"a'b\",c", {"\"a'b\",c"}},
        // An unclosed quote runs to the end.
        {"a,'b,c", {"a", "'b,c"}},
    };
    for (const auto& [input, expected] : rows)
        EXPECT_EQ(asStrings(StringSplitter::toList(input, ',', Quoted)), expected) << input;
}

// The vector keeps input order and duplicates, the set sorts and drops the second "b", and the
// multiset sorts but keeps it. With SkipEmpty and a limit of 2, "b,a,,b" yields "b" and the
// remainder "a,,b", which the set then orders first.
TEST(StringSplitterTest, EveryContainerKeepsItsOwnOrderAndDuplicates) {
    const std::string input = "b,a,,b";
    EXPECT_EQ(asStrings(StringSplitter::toVector(input, ',')), (Strings{"b", "a", "", "b"}));
    EXPECT_EQ(asStrings(StringSplitter::toSet(input, ',')), (Strings{"", "a", "b"}));
    EXPECT_EQ(asStrings(StringSplitter::toMultiSet(input, ',')), (Strings{"", "a", "b", "b"}));
    EXPECT_EQ(asStrings(StringSplitter::toSet(input, ',', SkipEmpty, 2)), (Strings{"a,,b", "b"}));
    EXPECT_EQ(asStrings(StringSplitter::toVector("b--a", "--")), (Strings{"b", "a"}));
    EXPECT_EQ(asStrings(StringSplitter::toMultiSetFirstOf("b a;b", " ;")), (Strings{"a", "b", "b"}));
    EXPECT_EQ(asStrings(StringSplitter::toSetFirstOf("x y", " ")), (Strings{"x", "y"}));
    EXPECT_EQ(asStrings(StringSplitter::toVectorFirstOf("x y", " ")), (Strings{"x", "y"}));
    EXPECT_EQ(asStrings(StringSplitter::toMultiSet("x==y", "==")), (Strings{"x", "y"}));
    EXPECT_EQ(asStrings(StringSplitter::toSet("y,x", std::string(","))), (Strings{"x", "y"}));
}

TEST(StringSplitterTest, WideFormsMatchTheNarrowOnes) {
    using WStrings = std::vector<std::wstring>;
    const auto list = StringSplitter::toList(std::wstring(L" a ,,b,"), L',', Trim);
    EXPECT_EQ(WStrings(list.begin(), list.end()), (WStrings{L"a", L"", L"b"}));
    const auto vector = StringSplitter::toVector(std::wstring(L"x,'y,z'"), L',', Quoted);
    EXPECT_EQ(vector, (WStrings{L"x", L"'y,z'"}));
    const auto map = StringSplitter::toMap(std::wstring(L"k=v;k=w"), L';', L'=', 0);
    EXPECT_EQ(map, (std::map<std::wstring, std::wstring>{{L"k", L"v"}}));
}

// Items split at the item separator and each pair at its first '=', so "a = b=c " with Trim gives
// key a and value "b=c". The first occurrence of a key wins, and an item without '=' becomes a key
// with an empty value. SkipEmpty drops empty items and empty keys but keeps empty values;
// SkipEmptyValue drops pairs whose value is empty.
TEST(StringSplitterTest, Maps) {
    struct Row {
        std::string input;
        int flags;
        StringMap expected;
    };
    const Row rows[] = {
        {"source=ABC; product = X ;;flag", CallerFlags, {{"source", "ABC"}, {"product", "X"}, {"flag", ""}}},
        {"k=v;k=w", 0, {{"k", "v"}}},
        {"a;b=c", 0, {{"a", ""}, {"b", "c"}}},
        {"=v;k=", 0, {{"", "v"}, {"k", ""}}},
        {"=v;k=", SkipEmpty, {{"k", ""}}},
        {"=v;k=", SkipEmptyValue, {{"", "v"}}},
        {"a = b=c ", Trim, {{"a", "b=c"}}},
        {"k='a;b';x=1", Quoted, {{"k", "'a;b'"}, {"x", "1"}}},
        {"'a=b'=c", Quoted, {{"'a=b'", "c"}}},
        {"", 0, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(StringSplitter::toMap(row.input, ';', '=', row.flags), row.expected) << row.input;
    EXPECT_EQ(StringSplitter::toMap("a=>1, b=>2", ", ", "=>"), (StringMap{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(StringSplitter::toMapFirstOf("a:1;b=2,c", ";,", ":="),
              (StringMap{{"a", "1"}, {"b", "2"}, {"c", ""}}));
}

// std::multimap orders by key and keeps equal keys in insertion order, so "k=2;a=0;k=1" comes back
// as a, k=2, k=1; the vector of pairs lets that whole order be compared.
TEST(StringSplitterTest, MultiMapsKeepEveryPairInOrder) {
    const auto pairsOf = [](const std::multimap<std::string, std::string>& map) {
        return Pairs(map.begin(), map.end());
    };
    EXPECT_EQ(pairsOf(StringSplitter::toMultiMap("k=v;k=w", ';', '=')), (Pairs{{"k", "v"}, {"k", "w"}}));
    EXPECT_EQ(pairsOf(StringSplitter::toMultiMap("k=2;a=0;k=1", ";", "=")),
              (Pairs{{"a", "0"}, {"k", "2"}, {"k", "1"}}));
    EXPECT_EQ(pairsOf(StringSplitter::toMultiMapFirstOf("k:1 k=2", " ", ":=", Trim)),
              (Pairs{{"k", "1"}, {"k", "2"}}));
}

// join omits the separator while its result is still empty, so a leading empty piece vanishes but
// a middle one shows as two separators. With Quoted, a piece holding the separator, a space or '!'
// is wrapped in double quotes, or in single quotes when it holds a double quote; a backslash keeps
// a space or double quote from counting.
TEST(StringSplitterTest, JoinListsAndQuotePieces) {
    EXPECT_EQ(StringSplitter::join(Strings{"", "b"}, ','), "b");
    EXPECT_EQ(StringSplitter::join(Strings{"a b", "x"}, ',', Quoted), "\"a b\",x");
    EXPECT_EQ(StringSplitter::join(std::list<std::string>{"a", "", "c"}, ", "), "a, , c");
    EXPECT_EQ(StringSplitter::join(std::set<std::string>{"b", "a"}, "+"), "a+b");
    EXPECT_EQ(StringSplitter::join(std::multiset<std::string>{"b", "a", "b"}, '+'), "a+b+b");

    // Each piece quoted on its own against the separator ",".
    const std::pair<std::string, std::string> rows[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"a b", "\"a b\""},
        {"wow!", "\"wow!\""},
        {"a\\!", "\"a\\!\""},       // "!" counts even after a backslash
        {"a\\ b", "a\\ b"},         // an escaped space does not
        {"a \\\"b", "\"a \\\"b\""}, // nor does an escaped double quote
        {"say \"hi\"", "'say \"hi\"'"},
        {"it's x", "\"it's x\""},
        {"a\"b'c", "a'\"'b\"'\"c"},
        {"a\"b' c,d", "a'\"'b\"'\"' 'c\",\"d"},
    };
    // A piece holding both quote kinds is quoted character by character: a double quote is written
    // inside single quotes and a single quote inside double quotes, while letters stay bare.
    for (const auto& [piece, expected] : rows)
        EXPECT_EQ(StringSplitter::join(Strings{piece}, ",", Quoted), expected) << piece;
}

// Without Quoted, separators inside keys and values pass through unchanged, so the text cannot be
// split back the same way; with Quoted, "k=1" and "v;w" are wrapped because they hold a separator,
// and "x y" because it holds a space.
TEST(StringSplitterTest, JoinMaps) {
    const StringMap map{{"a", "1"}, {"b", "x y"}, {"k=1", "v;w"}};
    EXPECT_EQ(StringSplitter::join(map, ';', '='), "a=1;b=x y;k=1=v;w");
    EXPECT_EQ(StringSplitter::join(map, ";", "=", Quoted), "a=1;b=\"x y\";\"k=1\"=\"v;w\"");
    const std::multimap<std::string, std::string> multi{{"k", "1"}, {"k", "2"}};
    EXPECT_EQ(StringSplitter::join(multi, ", ", ": "), "k: 1, k: 2");
    EXPECT_EQ(StringSplitter::join(StringMap{{"", ""}}, ';', '='), "=");
}

// verifyMap returns the required keys the map lacks. A key list given as text is split at commas,
// trimmed and stripped of empty items, so "a, b,,c" asks for a, b and c.
TEST(StringSplitterTest, VerifyMapReportsMissingKeys) {
    const StringMap map{{"a", "1"}};
    EXPECT_EQ(StringSplitter::verifyMap(map, "a, b,,c"), (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(StringSplitter::verifyMap(map, std::list<std::string>{"a", "z"}), (std::set<std::string>{"z"}));
    EXPECT_TRUE(StringSplitter::verifyMap(map, "a").empty());
    const std::multimap<std::string, std::string> multi{{"a", "1"}, {"a", "2"}};
    EXPECT_EQ(StringSplitter::verifyMap(multi, "a,b"), (std::set<std::string>{"b"}));
    const std::map<std::wstring, std::wstring> wide{{L"a", L"1"}};
    EXPECT_EQ(StringSplitter::verifyMap(wide, L" a , b"), (std::set<std::wstring>{L"b"}));
}

// Arguments split at spaces only: a tab stays inside an argument, and a line feed ends the line.
// An argument that is wholly one quoted stretch loses its quotes, while quotes inside an argument
// protect spaces but stay. A lone quote gives one empty argument, an unclosed quote after other
// text keeps its opening quote, and a backslash outside quotes escapes nothing.
TEST(StringSplitterTest, SplitArgStringWithoutEscapes) {
    const std::pair<std::string, Strings> rows[] = {
        {"run --attributes 'source=A B;x=1' --q", {"run", "--attributes", "source=A B;x=1", "--q"}},
        {"a\nb", {"a"}},
        {"", {}},
        {"   ", {}},
        {"\n a", {}},
        {"'it''s'", {"it''s"}},
        {"a\"b c\"d", {"a\"b c\"d"}},
        {"\"whole\"", {"whole"}},
        {"\"\"", {""}},
        {"'", {""}},
        {"\"", {""}},
        {"x 'unterminated", {"x", "'unterminated"}},
        {"x abc\"", {"x", "abc"}}, // the open quote that ends the line is dropped
        {"a\tb  c", {"a\tb", "c"}},
        {"a\\ b", {"a\\", "b"}},
        {"\"a \\\" b\"", {"a \\\" b"}},
        {"'a\\'b'", {"a\\'b"}},
    };
    for (const auto& [line, expected] : rows)
        EXPECT_EQ(StringSplitter::splitArgString(line, false), expected) << line;
}

// The narrow reads give what the full split gives, on the rules that decide where they may stop.
TEST(StringSplitterTest, ArgumentAfterIsTheArgumentTheFullSplitGives) {
    using Found = std::optional<std::string>;
    // Reference result: the argument after the first exact match of word in the full split, or
    // none when word is absent or is the last argument.
    const auto fullSplit = [](const std::string& line, const std::string& word) -> Found {
        const Strings arguments = StringSplitter::splitArgString(line, false);
        const auto at = std::find(arguments.begin(), arguments.end(), word);
        return at == arguments.end() || at + 1 == arguments.end() ? Found() : Found(*(at + 1));
    };
    // Arguments compare whole, so "--ab" never matches "--a"; a quoted "--a" matches once
    // unquoted, and an empty word matches the empty argument that '' yields.
    const std::tuple<std::string, std::string, Found> rows[] = {
        {"run --attributes 'source=A B;x=1' --q", "--attributes", "source=A B;x=1"},
        {"--a x --a y", "--a", "x"},
        {"x --a", "--a", std::nullopt},
        {"x --ab y", "--a", std::nullopt},
        {"\"--a\" y", "--a", "y"},
        {"x --a\ny", "--a", std::nullopt},
        {"--a  \"b c\"d e", "--a", "\"b c\"d"},
        {"--a abc\"", "--a", "abc"},
        {"--a 'un terminated", "--a", "'un terminated"},
        {"--a '", "--a", ""},
        {"'' ''", "", ""},
        {"", "", std::nullopt},
    };
    for (const auto& [line, word, expected] : rows) {
        EXPECT_EQ(StringSplitter::argumentAfter(line, word), expected) << line;
        EXPECT_EQ(fullSplit(line, word), expected) << line;
    }
}

// mapValue must give what toMap holds for the key under the same flags. Without Trim, " source "
// is not the key source; without Quoted, 'A;B' is cut at its semicolon to 'A; with Quoted,
// "source=A" inside a quoted value is not read as a key. An item "source" with no '=' gives an
// empty value.
TEST(StringSplitterTest, MapValueIsTheValueTheFullMapHolds) {
    using Found = std::optional<std::string>;
    const std::tuple<std::string, int, std::string, Found> rows[] = {
        {"source=ABC; product = X ;;flag", CallerFlags, "product", "X"},
        {"source=ABC; product = X ;;flag", CallerFlags, "flag", ""},
        {"source=A;source=B", CallerFlags, "source", "A"},
        {" source = A B ;x=1", CallerFlags, "source", "A B"},
        {" source = A B ;x=1", 0, "source", std::nullopt},
        {"x='source=A;b';source=C", CallerFlags, "source", "C"},
        {"source='A;B';x=1", CallerFlags, "source", "'A;B'"},
        {"source='A;B';x=1", 0, "source", "'A"},
        {"sourced=A;source", CallerFlags, "source", ""},
        {"source=;source=B", SkipEmptyValue, "source", "B"},
        {"=v;k=w", SkipEmpty, "", std::nullopt},
        {"=v;k=w", 0, "", "v"},
        {"", CallerFlags, "source", std::nullopt},
    };
    for (const auto& [input, flags, key, expected] : rows) {
        EXPECT_EQ(StringSplitter::mapValue(input, ';', '=', flags, key), expected) << input << " " << key;
        const StringMap map = StringSplitter::toMap(input, ';', '=', flags);
        const auto entry = map.find(key);
        EXPECT_EQ(entry == map.end() ? Found() : Found(entry->second), expected) << input << " " << key;
    }
}

// With true, escapes inside quotes are translated, backslash-0 into a real NUL byte. An unknown
// escape such as backslash-z keeps both characters, a doubled backslash stays doubled, and outside
// quotes nothing changes.
TEST(StringSplitterTest, SplitArgStringInterpretingEscapes) {
    const std::pair<std::string, Strings> rows[] = {
        {"\"a\\tb\"", {"a\tb"}},
        {"\"q\\\"x\"", {"q\"x"}},
        {"'q\\'x'", {"q'x"}},
        {"\"\\a\\b\\f\\n\\r\\v\"", {"\a\b\f\n\r\v"}},
        {"\"\\0\"", {std::string(1, '\0')}},
        {"\"\\z\"", {"\\z"}},
        {"\"\\\\\"", {"\\\\"}},
        {"a\\tb", {"a\\tb"}}, // no escapes outside quotes
    };
    for (const auto& [line, expected] : rows)
        EXPECT_EQ(StringSplitter::splitArgString(line, true), expected) << line;
}

} // namespace
