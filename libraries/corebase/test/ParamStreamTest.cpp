// Message parameters: stored forms, display forms, placeholder substitution and stream reading.
#include "ParamStream.h"

#include "DateTime.h"
#include "SharedString.h"
#include "ToString.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

using namespace ArdenoCorelib;

namespace {

using Element = PrimitiveStream::ElementDef;
using Fill = std::function<void(ParamStream&)>;

// Checked at compile time: << returns ParamStream&, so a chained expression can be passed wherever
// a ParamStream is taken, as the Logger tests do.
static_assert(std::is_same_v<decltype(ParamStream() << 1 << "a"), ParamStream&>,
              "chained << must keep the stream's own type so it can be passed on by value");

// One row: fill pushes the parameters, text is the template, and expected is what format() must
// return.
struct FormatCase {
    const char* name;
    Fill fill;
    std::string text;
    std::string expected;
};

// Each % takes the next parameter, a missing one becomes empty, and surplus ones are dropped. With
// no parameters at all the text is returned as is. A backslash before % keeps both characters and
// that % takes nothing, so "\% %" with "x" gives "\% x". Strings come back unescaped, and a null C
// string counts as an empty parameter.
TEST(ParamStreamTestFormat, ReplacesPlaceholdersInOrder) {
    const std::vector<FormatCase> cases = {
        {"two parameters", [](ParamStream& s) { s << "a.oconf" << 57; }, "file % line %",
         "file a.oconf line 57"},
        {"no parameters keeps %", [](ParamStream&) {}, "100% sure", "100% sure"},
        {"missing parameter is empty", [](ParamStream& s) { s << "x"; }, "% and %", "x and "},
        {"surplus parameters ignored", [](ParamStream& s) { s << 1 << 2; }, "<%>", "<1>"},
        {"backslash protects %", [](ParamStream& s) { s << "x"; }, "\\% %", "\\% x"},
        {"trailing backslash", [](ParamStream& s) { s << "x"; }, "%\\", "x\\"},
        {"bool", [](ParamStream& s) { s << true << false; }, "% %", "true false"},
        {"char shown as character", [](ParamStream& s) { s << 'x'; }, "%", "x"},
        {"wide char", [](ParamStream& s) { s << L'w'; }, "%", "w"},
        {"string with line feed and backslash", [](ParamStream& s) { s << std::string("a\nb\\c"); }, "%",
         "a\nb\\c"},
        {"wide string escaped and restored", [](ParamStream& s) { s << std::wstring(L"p\\q\nr"); }, "%",
         "p\\q\nr"},
        {"empty string parameter", [](ParamStream& s) { s << "" << 1; }, "[%] %", "[] 1"},
        {"numbers",
         [](ParamStream& s) { s << -3 << 4000000000u << -5000000000LL << 18446744073709551615ULL << 2.5; },
         "% % % % %", "-3 4000000000 -5000000000 18446744073709551615 2.5"},
        {"shared strings",
         [](ParamStream& s) { s << SharedString(std::string("n")) << SharedString(std::wstring(L"w")); },
         "%%", "nw"},
        {"null C string is empty", [](ParamStream& s) { s << static_cast<const char*>(nullptr) << 1; }, "%,%",
         ",1"},
    };
    for (const FormatCase& c : cases) {
        ParamStream stream;
        c.fill(stream);
        EXPECT_EQ(stream.format(c.text), c.expected) << c.name;
    }
}

// A wide template follows the same rules, and narrow parameters are widened into it.
TEST(ParamStreamTestFormat, WideTextUsesTheSameRules) {
    ParamStream stream;
    stream << "a.oconf" << 57 << std::wstring(L"\u00e9t\u00e9");
    EXPECT_EQ(stream.format(std::wstring(L"file % line % \\% %")), L"file a.oconf line 57 \\% \u00e9t\u00e9");
    EXPECT_EQ(ParamStream().format(std::wstring(L"100%")), L"100%");
}

// Each narrow byte that cannot be widened becomes the wide character with the same numeric value.
TEST(ParamStreamTestFormat, NarrowBytesThatCannotBeWidenedKeepTheirValue) {
    ParamStream stream;
    stream << std::string("caf\xe9") << static_cast<char>(0xe9);
    EXPECT_EQ(stream.format(std::wstring(L"% %")), L"caf\u00e9 \u00e9");
}

// format() starts again at the first parameter on every call. It leaves the read position after
// the last parameter it used, so getNext() goes on with "b" and then returns empty past the end.
TEST(ParamStreamTestFormat, EveryCallStartsFromTheFirstParameter) {
    ParamStream stream;
    stream << "a"
           << "b";
    EXPECT_EQ(stream.format("%%"), "ab");
    EXPECT_EQ(stream.format("%%"), "ab");
    EXPECT_EQ(stream.format("%"), "a");
    EXPECT_EQ(stream.getNext(), "b");
    EXPECT_EQ(stream.getNext(), "");
    EXPECT_EQ(stream.format(std::wstring(L"%")), L"a");
    EXPECT_EQ(stream.getNextW(), L"b");
    EXPECT_EQ(stream.getNextW(), L"");
}

// The millisecond value 86400000 + 1234 is shown as 1900-01-01T00:00:01.234Z.
TEST(ParamStreamTestFormat, TimeIsShownAsDateWithMilliseconds) {
    ParamStream stream;
    stream << DateTime(86400000ULL + 1234);
    EXPECT_EQ(stream.format("at %"), "at 1900-01-01T00:00:01.234Z");
}

// concatenate() appends another stream's elements after the existing ones. Applied to itself, a
// stream of 3 grows to 6, and the other source stays at 2.
TEST(ParamStreamTestStream, ConcatenatedElementsFollowTheExistingOnes) {
    ParamStream first;
    first << 1;
    ParamStream more;
    more << 2 << 3;
    first.concatenate(more);
    EXPECT_EQ(first.format("% % %"), "1 2 3");
    first.concatenate(first);
    EXPECT_EQ(first.elements.size(), 6u);
    EXPECT_EQ(more.elements.size(), 2u);
}

// Copying, assigning and moving each give a stream that reads from its first element, whatever the
// source had read. The original keeps its own read position.
TEST(ParamStreamTestStream, CopiesReadFromTheirFirstElement) {
    ParamStream original;
    original << "a"
             << "b";
    EXPECT_EQ(original.getNext(), "a");
    ParamStream copy(original);
    EXPECT_EQ(copy.getNext(), "a");
    ParamStream assigned;
    assigned = original;
    EXPECT_EQ(assigned.getNext(), "a");
    ParamStream moved(std::move(copy));
    EXPECT_EQ(moved.getNext(), "a");
    EXPECT_EQ(original.getNext(), "b");
}

// write() rejects an element of unknown or out-of-range type, and an empty value for a number or
// bool. It accepts empty strings. A rejected element is not stored.
TEST(ParamStreamTestStream, WriteRefusesUnknownTypesAndEmptyNumbers) {
    struct WriteCase {
        PrimitiveStream::ElementType type;
        std::string value;
        bool accepted;
    };
    const std::vector<WriteCase> cases = {
        {PrimitiveStream::TypeInt32, "", false},
        {PrimitiveStream::TypeBool, "", false},
        {PrimitiveStream::TypeUnknown, "1", false},
        {static_cast<PrimitiveStream::ElementType>(-1), "1", false},
        {PrimitiveStream::TypeString, "", true},
        {PrimitiveStream::TypeWString, "", true},
        {PrimitiveStream::TypeInt32, "7", true},
    };
    for (const WriteCase& c : cases) {
        ParamStream stream;
        Element element;
        element.type = c.type;
        element.value = c.value;
        EXPECT_EQ(stream.write(element), c.accepted) << c.type << " '" << c.value << "'";
        EXPECT_EQ(stream.elements.size(), c.accepted ? 1u : 0u) << c.type;
    }
    ParamStream stream;
    // An empty std::string pushed with << is still stored as one element.
    stream << std::string();
    EXPECT_EQ(stream.elements.size(), 1u);
}

// A read whose target type differs from the element leaves the target unchanged but still moves
// past the element. Past the end, the target is left as it was.
TEST(ParamStreamTestStream, ReadingTheWrongTypeConsumesTheElement) {
    ParamStream stream;
    stream << "text" << 7;
    int target = 1;
    stream >> target;
    EXPECT_EQ(target, 1);
    stream >> target;
    EXPECT_EQ(target, 7);
    stream >> target;
    EXPECT_EQ(target, 7);
}

// One round trip through every supported type, including a char above 127, text with line feed and
// backslash, and a SharedString that must read back as wide.
TEST(ParamStreamTestStream, EveryTypeReadsBackAsWritten) {
    const std::string text = "line\none \\ two";
    const std::wstring wide = L"w\\ide\n\u20ac";
    ParamStream stream;
    stream << true << 'q' << static_cast<char>(200) << L'\u20ac' << -42 << 42u << -(1LL << 40) << (1ULL << 63)
           << 0.125 << DateTime(123456789ULL) << text << wide << SharedString(wide);
    bool b = false;
    char c = 0;
    char high = 0;
    wchar_t w = 0;
    int i = 0;
    unsigned int u = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    double d = 0;
    DateTime time;
    std::string s;
    std::wstring ws;
    SharedString shared;
    stream >> b >> c >> high >> w >> i >> u >> ll >> ull >> d >> time >> s >> ws >> shared;
    EXPECT_TRUE(b);
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(high, static_cast<char>(200));
    EXPECT_EQ(w, L'\u20ac');
    EXPECT_EQ(i, -42);
    EXPECT_EQ(u, 42u);
    EXPECT_EQ(ll, -(1LL << 40));
    EXPECT_EQ(ull, 1ULL << 63);
    EXPECT_EQ(d, 0.125);
    EXPECT_EQ(time.getTime(), 123456789ULL);
    EXPECT_EQ(s, text);
    EXPECT_EQ(ws, wide);
    EXPECT_TRUE(shared.isWide());
    EXPECT_EQ(shared.getWString(), wide);
}

// Each constructor stores a type tag and a text form: bool as 0 or 1, chars as their unsigned
// code, time as its millisecond count, strings with line feed and backslash escaped, and a null C
// string as empty.
TEST(ParamStreamTestElementDef, StoresTheDocumentedTextForms) {
    struct StoredCase {
        Element element;
        PrimitiveStream::ElementType type;
        std::string value;
    };
    const std::vector<StoredCase> cases = {
        {Element(true), PrimitiveStream::TypeBool, "1"},
        {Element(false), PrimitiveStream::TypeBool, "0"},
        {Element('x'), PrimitiveStream::TypeChar, "120"},
        {Element(static_cast<char>(255)), PrimitiveStream::TypeChar, "255"},
        {Element(L'A'), PrimitiveStream::TypeWChar, "65"},
        {Element(-1), PrimitiveStream::TypeInt32, "-1"},
        {Element(1.5), PrimitiveStream::TypeDouble, "1.5"},
        {Element(DateTime(86400000ULL)), PrimitiveStream::TypeTime, "86400000"},
        {Element(std::string("a\nb\\")), PrimitiveStream::TypeString, "a\\nb\\\\"},
        {Element(SharedString(std::string("s"))), PrimitiveStream::TypeString, "s"},
        {Element("literal"), PrimitiveStream::TypeString, "literal"},
        {Element(static_cast<const char*>(nullptr)), PrimitiveStream::TypeString, ""},
    };
    for (const StoredCase& c : cases) {
        EXPECT_EQ(c.element.type, c.type) << c.value;
        EXPECT_EQ(c.element.value, c.value);
    }
    // A wide string is kept as raw wchar_t units. "a\n" escapes to three characters and so takes 3
    // * sizeof(wchar_t) bytes, with 'a' in the first byte.
    const Element wide(std::wstring(L"a\n"));
    EXPECT_EQ(wide.type, PrimitiveStream::TypeWString);
    ASSERT_EQ(wide.value.size(), 3 * sizeof(wchar_t));
    EXPECT_EQ(wide.value[0], 'a');
}

// get() succeeds only for the exact stored type: an int element does not fill a long long, which
// stays -1. A default element's string form is empty.
TEST(ParamStreamTestElementDef, GetNeedsTheExactType) {
    const Element number(5);
    long long wider = -1;
    EXPECT_FALSE(number.get(wider));
    EXPECT_EQ(wider, -1);
    int exact = 0;
    EXPECT_TRUE(number.get(exact));
    EXPECT_EQ(exact, 5);
    EXPECT_EQ(Element().getAsString(), "");
}

// Type names map both ways and are case-sensitive, so "Int32" is unknown. TypeUnknown maps to an
// empty name.
TEST(ParamStreamTestPrimitive, MapsTypeNamesBothWays) {
    const std::vector<std::pair<PrimitiveStream::ElementType, std::string>> names = {
        {PrimitiveStream::TypeBool, "bool"},       {PrimitiveStream::TypeInt32, "int32"},
        {PrimitiveStream::TypeUInt32, "uint32"},   {PrimitiveStream::TypeInt64, "int64"},
        {PrimitiveStream::TypeUInt64, "uint64"},   {PrimitiveStream::TypeDouble, "double"},
        {PrimitiveStream::TypeTime, "time"},       {PrimitiveStream::TypeString, "string"},
        {PrimitiveStream::TypeWString, "wstring"}, {PrimitiveStream::TypeChar, "char"},
        {PrimitiveStream::TypeWChar, "wchar"},
    };
    for (const auto& [type, name] : names) {
        EXPECT_EQ(PrimitiveStream::mapElementType(name), type) << name;
        EXPECT_EQ(PrimitiveStream::mapElementType(type), name);
    }
    EXPECT_EQ(PrimitiveStream::mapElementType("Int32"), PrimitiveStream::TypeUnknown);
    EXPECT_EQ(PrimitiveStream::mapElementType(PrimitiveStream::TypeUnknown), "");
}

// A stream that marks strings on their way in and out, to show where the hooks apply.
class MarkingStream : public ParamStream {
public:
    using ParamStream::escape;
    using ParamStream::unescape;
    // Prefixing on escape and suffixing on unescape shows that << stores the escaped text and >>
    // applies unescape when reading. The using declarations keep the base overloads visible beside
    // these overrides.
    void escape(std::string& text) override { text = "<" + text; }
    void unescape(std::string& text) override { text += ">"; }
};

TEST(ParamStreamTestPrimitive, StringsPassTheHooksOnPushAndPull) {
    MarkingStream stream;
    stream << "a";
    EXPECT_EQ(stream.elements.front().value, "<a");
    std::string pulled;
    stream >> pulled;
    EXPECT_EQ(pulled, "<a>");
}

// fromInt handles the most negative 64-bit value. fromErrno gives "errno=<n>: " followed by the
// system's message, also for an unknown number.
TEST(ParamStreamTestToString, FormatsNumbersAndErrorNumbers) {
    EXPECT_EQ(ToString::fromInt(0), "0");
    EXPECT_EQ(ToString::fromInt(-9223372036854775807LL - 1), "-9223372036854775808");
    EXPECT_EQ(ToString::fromErrno(ENOENT), "errno=2: No such file or directory");
    EXPECT_EQ(ToString::fromErrno(99999), "errno=99999: Unknown error 99999");
}

} // namespace
