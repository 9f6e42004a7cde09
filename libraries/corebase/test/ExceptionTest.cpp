// Exceptions: constructor forms, the declaring macro, queries and template rendering.
#include "Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace ArdenoCorelib;

namespace {

// Location tags that getMessageWithLocation appends after the template, in the order they were
// added.
const std::string FirstLocation = " @logsrc{file=\"ConfFile\" line=50};";
const std::string SecondLocation = " @logsrc{file=\"Scanner\" line=7};";

// ARDENO_EXCEPTION declares a nested exception type whose typeName is the name passed to the
// macro.
class ConfFile {
public:
    ARDENO_EXCEPTION(Load_FileNotFound);
};

// Shows the macro also works inside a class template.
template <typename T> class Holder {
public:
    ARDENO_EXCEPTION(InvalidPointer);
};

// A template, its parameters and the text it must render to, checked in both narrow and wide form.
struct RenderCase {
    const char* name;
    std::string messageTemplate;
    ParamStream params;
    std::string expected;
};

TEST(ExceptionTestRender, FollowsTheTemplateRules) {
    // Text between @id{ and }; is printed. Each % takes the next parameter, with surplus
    // parameters dropped and a % left as is when none remain. A backslash before } is removed
    // while one before % is kept and stops the fill. A } not followed by ; is shown only if more
    // text follows.
    const std::vector<RenderCase> cases = {
        {"file not found", "@conf-file.load.file-not-found{Configuration file \"%\" was not found};",
         ParamStream() << "/etc/a.oconf", "Configuration file \"/etc/a.oconf\" was not found"},
        {"shared template", "@out-of-memory{Out of memory};", ParamStream(), "Out of memory"},
        {"@ ends the text, next character starts new text",
         "@appframe.already-running{Another instance of the \"%@%\" is already running - cannot start "
         "another};",
         ParamStream() << "quorvel",
         "Another instance of the \"quorvel\" is already running - cannot start another"},
        {"%@% without parameters", "@a{%@%};", ParamStream(), "%%"},
        {"% without parameters kept", "@a{100%};", ParamStream(), "100%"},
        {"surplus parameters ignored", "@a{<%>};", ParamStream() << 1 << 2, "<1>"},
        {"escaped closing brace", "@a{x\\}y};", ParamStream(), "x}y"},
        {"held brace before outside text", "@a{x}y", ParamStream(), "x}y"},
        {"held brace survives separator", "@a{x};y", ParamStream(), "x}y"},
        {"held brace at end dropped", "@a{x}", ParamStream(), "x"},
        {"held brace not shown before next segment", "@a{one};@b{two};", ParamStream(), "onetwo"},
        {"plain sentence", "Plain text % here", ParamStream() << 3, "Plain text 3 here"},
        {"backslash before other character kept", "@a{C:\\dir};", ParamStream(), "C:\\dir"},
        {"backslash before @ outlives the segment start", "@a{x\\@yz};", ParamStream(), "xy\\z"},
        {"escaped placeholder not filled", "@a{50\\% of %};", ParamStream() << "x", "50\\% of x"},
        {"opening brace is text", "@a{x{y}", ParamStream(), "x{y"},
        {"unterminated identifier", "@never-opened", ParamStream(), ""},
        {"unterminated text", "@a{open %", ParamStream() << "end", "open end"},
        {"lone closing brace outside", "}", ParamStream(), "}"},
    };
    // Each template is also widened character by character, which keeps its meaning because every
    // case here is ASCII.
    for (const RenderCase& c : cases) {
        const Exception narrow(c.messageTemplate, c.params);
        EXPECT_EQ(narrow.getFullMessage(false), c.expected) << c.name;
        const std::wstring wideTemplate(c.messageTemplate.begin(), c.messageTemplate.end());
        const std::wstring wideExpected(c.expected.begin(), c.expected.end());
        EXPECT_EQ(Exception(wideTemplate, c.params).getFullMessageW(false), wideExpected)
            << c.name << " (wide)";
    }
}

TEST(ExceptionTestRender, NameComesFirstWhenAsked) {
    const ConfFile::Load_FileNotFound e(
        "@conf-file.load.file-not-found{Configuration file \"%\" was not found};", FirstLocation,
        ParamStream() << "a.oconf");
    // With true, the type name, a colon and a space come before the rendered text; a default
    // Exception renders as just "Exception:".
    EXPECT_EQ(e.getFullMessage(true), "Load_FileNotFound: Configuration file \"a.oconf\" was not found");
    EXPECT_EQ(e.getFullMessageW(true), L"Load_FileNotFound: Configuration file \"a.oconf\" was not found");
    EXPECT_EQ(Exception().getFullMessage(true), "Exception:");
    EXPECT_EQ(Exception().getFullMessage(false), "");
}

TEST(ExceptionTestRender, NestedExceptionsFollowOnTheirOwnLines) {
    const ConfFile::Load_FileNotFound cause("@c{missing %};", ParamStream() << "x");
    const Exception wrapper(FirstLocation, cause);
    // A contained exception follows on a new line with its own name, even when the outer name is
    // turned off.
    EXPECT_EQ(wrapper.getFullMessage(false), "\nLoad_FileNotFound: missing x");
    EXPECT_EQ(wrapper.getFullMessage(true), "Exception:\nLoad_FileNotFound: missing x");

    Exception outer("@o{outer};");
    outer.contained.push_back(wrapper);
    outer.contained.push_back(Exception("@s{second};"));
    // Each contained exception gets its own line; a wrapper with no text contributes only
    // "Exception:".
    EXPECT_EQ(outer.getFullMessage(false),
              "outer\nException:\nLoad_FileNotFound: missing x\nException: second");
    // The wide rendering of a narrow template goes through the narrow one with the name.
    EXPECT_EQ(outer.getFullMessageW(false),
              L"Exception: outer\nException:\nLoad_FileNotFound: missing x\nException: second");
}

TEST(ExceptionTestRender, WideOnlyExceptionAlwaysShowsItsName) {
    const Exception e(std::wstring(L"@w{wide \u00e9 %};"), ParamStream() << 5);
    EXPECT_EQ(e.getFullMessageW(false), L"wide \u00e9 5");
    // A narrow rendering of a wide-only template is prefixed with the name even when names are
    // turned off.
    EXPECT_EQ(e.getFullMessage(false).rfind("Exception: wide ", 0), 0u);
    EXPECT_EQ(e.getMessageW(), L"@w{wide \u00e9 %};");
    // getMessage and getMessageW fall back to the other form when only one template was given.
    EXPECT_EQ(Exception(std::wstring(L"@w{x};")).getMessage(), "@w{x};");
}

TEST(ExceptionTestRender, NarrowTextWithHighBytesRendersWide) {
    // Bytes above 127 in narrow text are taken as single characters, so 0xE9 becomes U+00E9 in the
    // wide output.
    const Exception e("@a{caf\xe9 %};", ParamStream() << "\xe9");
    EXPECT_EQ(e.getFullMessageW(false), L"Exception: caf\u00e9 \u00e9");
}

TEST(ExceptionTestRender, RenderingDoesNotMoveTheParameters) {
    // Rendering twice gives the same text and leaves both parameters in place, so getFullMessage
    // can be called repeatedly.
    const Exception e("@a{%};", ParamStream() << 1 << 2);
    EXPECT_EQ(e.getFullMessage(false), "1");
    EXPECT_EQ(e.getFullMessage(false), "1");
    EXPECT_EQ(e.params.elements.size(), 2u);
}

TEST(ExceptionTestBasics, EveryConstructorFormFillsItsFields) {
    using Factory = std::function<Exception()>;
    struct FormCase {
        const char* name;
        Factory make;
        std::string message;
        std::wstring messageW;
        std::size_t params;
        std::size_t locations;
        std::size_t contained;
    };
    // Each constructor overload is checked for which fields it fills; narrow and wide templates go
    // to message and messageW respectively.
    const std::vector<FormCase> cases = {
        {"()", [] { return ConfFile::Load_FileNotFound(); }, "", L"", 0, 0, 0},
        {"(t)", [] { return ConfFile::Load_FileNotFound("@t{t};"); }, "@t{t};", L"", 0, 0, 0},
        {"(t, loc)", [] { return ConfFile::Load_FileNotFound("@t{t};", FirstLocation); }, "@t{t};", L"", 0, 1,
         0},
        {"(t, p)", [] { return ConfFile::Load_FileNotFound("@t{t};", ParamStream() << 1); }, "@t{t};", L"", 1,
         0, 0},
        {"(t, loc, p)",
         [] { return ConfFile::Load_FileNotFound("@t{t};", FirstLocation, ParamStream() << 1 << 2); },
         "@t{t};", L"", 2, 1, 0},
        {"(loc, contained)", [] { return ConfFile::Load_FileNotFound(FirstLocation, Exception("@c{c};")); },
         "", L"", 0, 1, 1},
        {"(w)", [] { return ConfFile::Load_FileNotFound(std::wstring(L"@w{w};")); }, "", L"@w{w};", 0, 0, 0},
        {"(w, loc)", [] { return ConfFile::Load_FileNotFound(std::wstring(L"@w{w};"), FirstLocation); }, "",
         L"@w{w};", 0, 1, 0},
        {"(w, p)", [] { return ConfFile::Load_FileNotFound(std::wstring(L"@w{w};"), ParamStream() << 1); },
         "", L"@w{w};", 1, 0, 0},
        {"(w, loc, p)",
         [] {
             return ConfFile::Load_FileNotFound(std::wstring(L"@w{w};"), FirstLocation, ParamStream() << 1);
         },
         "", L"@w{w};", 1, 1, 0},
    };
    for (const FormCase& c : cases) {
        const Exception e = c.make();
        // Slicing into a base Exception keeps typeName from the declared type.
        EXPECT_EQ(e.typeName, "Load_FileNotFound") << c.name;
        EXPECT_EQ(e.message, c.message) << c.name;
        EXPECT_EQ(e.messageW, c.messageW) << c.name;
        EXPECT_EQ(e.params.elements.size(), c.params) << c.name;
        EXPECT_EQ(e.locations.size(), c.locations) << c.name;
        EXPECT_EQ(e.contained.size(), c.contained) << c.name;
    }
    // A plain Exception reports its own type name.
    EXPECT_EQ(Exception("@t{t};", FirstLocation).typeName, "Exception");
    EXPECT_EQ(Holder<int>::InvalidPointer("@p{p};").typeName, "InvalidPointer");
}

TEST(ExceptionTestBasics, CaughtAsBaseKeepsItsName) {
    try {
        throw ConfFile::Load_FileNotFound("@t{%};", FirstLocation, ParamStream() << "p");
    } catch (Exception& e) {
        // A location added while handling the exception survives the copy and comes after the one
        // given at the throw.
        e.locations.push_back(SecondLocation);
        const Exception rethrown = e;
        EXPECT_EQ(rethrown.typeName, "Load_FileNotFound");
        EXPECT_EQ(rethrown.getMessageWithLocation(), "@t{%};" + FirstLocation + SecondLocation);
        EXPECT_EQ(rethrown.getFullMessage(false), "p");
    }
}

TEST(ExceptionTestBasics, CopiesAreDeep) {
    Exception original(FirstLocation, Exception("@c{cause};"));
    Exception copy = original;
    // Changing the copy's cause and locations leaves the original untouched; assigning back
    // restores the original cause.
    copy.contained.front().message = "@c{changed};";
    copy.locations.push_back(SecondLocation);
    EXPECT_EQ(original.contained.front().message, "@c{cause};");
    EXPECT_EQ(original.getLocations(), FirstLocation);
    copy = original;
    EXPECT_EQ(copy.contained.front().message, "@c{cause};");
}

TEST(ExceptionTestBasics, AddToMessageAppendsTextAndParameters) {
    Exception e("first %", ParamStream() << 1);
    // addToMessage joins the texts with a space and appends the new parameters, so placeholders
    // are filled in order across both parts.
    e.addToMessage("second %", ParamStream() << 2);
    EXPECT_EQ(e.message, "first % second %");
    EXPECT_EQ(e.getFullMessage(false), "first 1 second 2");

    Exception wide(std::wstring(L"@a{x};"));
    wide.addToMessage(std::wstring(L"y"));
    EXPECT_EQ(wide.messageW, L"@a{x}; y");
}

TEST(ExceptionTestBasics, ContainedLookupSearchesDirectCausesOnly) {
    const ConfFile::Load_FileNotFound deep("@d{deep};");
    Exception middle(FirstLocation, deep);
    Exception top(SecondLocation, middle);
    // Only direct causes are searched: top holds middle, which is a plain Exception, not deep.
    EXPECT_TRUE(middle.haveContainedException("Load_FileNotFound"));
    EXPECT_FALSE(top.haveContainedException("Load_FileNotFound"));
    EXPECT_TRUE(top.haveContainedException("Exception"));
    ASSERT_NE(middle.getContained("Load_FileNotFound"), nullptr);
    EXPECT_EQ(middle.getContained("Load_FileNotFound")->message, "@d{deep};");
    EXPECT_EQ(top.getContained("Load_FileNotFound"), nullptr);
}

TEST(Exception, OutOfMemoryIsFoundInItselfAndInCausesAtAnyDepth) {
    const Exception outOfMemory("@out-of-memory{Out of memory};", FirstLocation);
    const Exception wrappedTwice(SecondLocation, Exception(FirstLocation, outOfMemory));
    // Recognized by the @out-of-memory identifier in a narrow or wide template, and through any
    // number of wrappers; the identifier appearing after plain text does not count.
    EXPECT_TRUE(outOfMemory.reportsOutOfMemory());
    EXPECT_TRUE(Exception(std::wstring(L"@out-of-memory{Out of memory};")).reportsOutOfMemory());
    EXPECT_TRUE(wrappedTwice.reportsOutOfMemory());
    EXPECT_FALSE(
        ConfFile::Load_FileNotFound("@conf-file.load.file-not-found{Not found};").reportsOutOfMemory());
    EXPECT_FALSE(Exception("Plain text naming @out-of-memory{later};").reportsOutOfMemory());
    EXPECT_FALSE(Exception().reportsOutOfMemory());
}

} // namespace
