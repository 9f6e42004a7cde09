/*
 * Checks PathTools::getValid under different flag values: cleaning of separators, contraction of .
 * and .., expansion of environment variables and tracing of links. It also covers the in-place
 * steps, which report whether they changed the path, and the split, root, parent, base and join
 * helpers. Cases are tables run through expectValid, which traces each path and flags value.
 */
#include "PathTools.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "ScopedVariable.h"
#include "TemporaryDirectory.h"

using ArdenoFilelib::PathTools;

namespace {

struct ValidCase {
    std::string path;
    int flags;
    std::string expected;
};

void expectValid(const std::vector<ValidCase>& cases) {
    for (const ValidCase& c : cases) {
        SCOPED_TRACE("path \"" + c.path + "\", flags " + std::to_string(c.flags));
        EXPECT_EQ(PathTools::getValid(c.path, c.flags), c.expected);
    }
}

// Backslashes become slashes even with flags 0, while 48 leaves the path as it is. With 1, runs of
// slashes shrink but a leading double slash stays. With 55, . is also dropped and .. and a
// trailing slash are resolved, though a lone / is kept.
TEST(PathToolsTest, GetValidCleansAndContracts) {
    expectValid({
        {"", 55, ""},
        {"a\\b\\c", 0, "a/b/c"},
        {"/x//y/./z/../w", 48, "/x//y/./z/../w"},
        {"///x//y/", 1, "//x/y/"},
        {"//", 1, "//"},
        {"/x//y/./z/../w", 55, "/x/y/w"},
        {"\\x\\\\y\\.\\z\\..\\w", 55, "/x/y/w"},
        {"//srv/./share", 55, "//srv/share"},
        {"/", 55, "/"},
        {"/x/..", 55, "/"},
        {"/x/y/", 55, "/x/y"},
        {"/opt/x/etc/scheduler/.", 55, "/opt/x/etc/scheduler"},
        {"./a/./b", 2, "./a/b"},
        {"../../a", 2, "../../a"},
        {"a/b/c/../..", 2, "a"},
        {"a/../../b", 1, "a/../../b"},
    });
}

// Each path has a .. that would climb above its first element, so contraction throws rather than
// dropping it.
TEST(PathToolsTest, ContractRejectsLeavingTheFirstElement) {
    for (const std::string path : {"/..", "x/..", "//..", "/x/../..", "a/b/../../c", "./.."}) {
        SCOPED_TRACE(path);
        try {
            (void)PathTools::getValid(path, 55);
            ADD_FAILURE() << "no exception";
        } catch (const PathTools::Contract_InvalidPath& e) {
            EXPECT_EQ(e.typeName, "Contract_InvalidPath");
            EXPECT_EQ(e.getFullMessage(false),
                      "Trying to contract \"" + path + "\" - which is an invalid path");
        }
    }
}

// Both $NAME and %NAME% are expanded. Unknown names stay as written, an empty value vanishes, a
// doubled $ or % gives one, and lone markers stay. $SYS_TEMP and sys_programs_common resolve while
// unset, and a set sys_programs wins.
TEST(PathToolsTest, ExpandReplacesKnownVariablesAndKeepsUnknownOnes) {
    const ScopedVariable home("HOME", "/home/tester");
    const ScopedVariable empty("QUORVEL_EMPTY", "");
    const ScopedVariable unset("QUORVEL_UNSET", std::nullopt);
    const ScopedVariable sysTempUnset("sys_temp", std::nullopt);
    const ScopedVariable sysProgramsOverride("sys_programs", "/override");
    const ScopedVariable dotted("QUORVEL_DOTTED", "/a/../b");
    expectValid({
        {"$HOME/x", 4, "/home/tester/x"},
        {"%HOME%/x", 4, "/home/tester/x"},
        {"$HOME$HOME", 4, "/home/tester/home/tester"},
        {"$QUORVEL_UNSET/x", 4, "$QUORVEL_UNSET/x"},
        {"%QUORVEL_UNSET%/x", 4, "%QUORVEL_UNSET%/x"},
        {"$QUORVEL_EMPTY/x", 4, "/x"},
        {"a$$b%%c", 4, "a$b%c"},
        {"$/x$", 4, "$/x$"},
        {"50%/x%", 4, "50%/x%"},
        {"%HOME/x%", 4, "%HOME/x%"},
        {"$SYS_TEMP/f", 4, "/tmp/f"},
        {"%sys_programs_common%/f", 4, "/bin/f"},
        {"$sys_programs/f", 4, "/override/f"},
        {"$cur_unknown/f", 4, "$cur_unknown/f"},
        {"/C:", 4, "C:"},
        {"/c:", 55, "C:"},
        {"/?/?", 4, ""},
        {"$HOME", 3, "$HOME"},
        // Contraction comes first, so a value is used as it stands.
        {"$QUORVEL_DOTTED/./x", 55, "/a/../b/x"},
    });
}

// Links are resolved whether they are absolute, relative or reached through another link, and a
// missing tail after a link is kept. With 55, where no link is traced, a link path is left as it
// is.
TEST(PathToolsTest, LinkTraceResolvesLinksAlongThePath) {
    const TemporaryDirectory dir;
    std::filesystem::create_directories(dir / "real/deeper");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory_symlink(dir / "real", dir / "absolute");
    std::filesystem::create_directory_symlink("real", dir / "relative");
    std::filesystem::create_directory_symlink("../real", dir / "sub/up");
    std::filesystem::create_symlink("relative/deeper", dir / "chain");
    std::filesystem::create_symlink("loop2", dir / "loop1");
    std::filesystem::create_symlink("loop1", dir / "loop2");
    expectValid({
        {dir / "absolute/f", 8, dir / "real/f"},
        {dir / "relative/f", 8, dir / "real/f"},
        {dir / "sub/up/deeper", 8, dir / "real/deeper"},
        {dir / "chain", 8, dir / "real/deeper"},
        {dir / "absolute/missing/x", 8, dir / "real/missing/x"},
        {dir / "sub//up/./deeper/", 63, dir / "real/deeper"},
        {dir / "absolute/f", 55, dir / "absolute/f"},
    });
    // Two links pointing at each other make tracing give up with an error that names the path.
    try {
        (void)PathTools::getValid(dir / "loop1/f", 8);
        ADD_FAILURE() << "no exception";
    } catch (const PathTools::LinkTrace_TooManyLinks& e) {
        EXPECT_EQ(e.getFullMessage(false),
                  "Too many symbolic links while tracing \"" + (dir / "loop1/f") + "\"");
    }
}

// makeValid returns true only when it changed the text. A contraction that throws leaves the
// string untouched.
TEST(PathToolsTest, MakeValidReportsWhetherThePathChanged) {
    std::string path = "/a//b";
    EXPECT_TRUE(PathTools::makeValid(path, 55));
    EXPECT_EQ(path, "/a/b");
    EXPECT_FALSE(PathTools::makeValid(path, 55));
    std::string empty;
    EXPECT_FALSE(PathTools::makeValid(empty, 55));
    std::string invalid = "/x/../..";
    EXPECT_THROW(PathTools::makeValid(invalid, 55), PathTools::Contract_InvalidPath);
    EXPECT_EQ(invalid, "/x/../..");
}

TEST(PathToolsTest, InPlaceStepsReportWhetherThePathChanged) {
    const ScopedVariable home("HOME", "/home/tester");
    struct Case {
        bool (*step)(std::string&);
        std::string path, expected;
    };
    const std::vector<Case> cases = {
        {PathTools::makeClean, "/a//b", "/a/b"},
        {PathTools::makeClean, "/a/b", "/a/b"},
        {PathTools::contract, "/a/./b/..", "/a"},
        {PathTools::contract, "/a", "/a"},
        {PathTools::expand, "$HOME/x", "/home/tester/x"},
        {PathTools::expand, "/x", "/x"},
        {PathTools::linkTrace, "/.", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        // A step must report a change exactly when its output differs from its input.
        EXPECT_EQ(c.step(path), c.expected != c.path);
        EXPECT_EQ(path, c.expected);
    }
}

TEST(PathToolsTest, ElementsParentAndBase) {
    struct Case {
        std::string path;
        std::vector<std::string> elements;
        std::string root, parent, base;
    };
    // A trailing slash gives an empty base and a parent that is the path without it. A leading //
    // is a root of its own, and in a//b the parent keeps one slash of the pair.
    const std::vector<Case> cases = {
        {"/a/b", {"/", "a", "b"}, "/", "/a", "b"},
        {"/a/b/", {"/", "a", "b"}, "/", "/a/b", ""},
        {"/a", {"/", "a"}, "/", "/", "a"},
        {"/", {"/"}, "/", "", ""},
        {"//srv/share", {"//", "srv", "share"}, "//", "//srv", "share"},
        {"//srv", {"//", "srv"}, "//", "//", "srv"},
        {"a", {"a"}, "", "", "a"},
        {"a//b", {"a", "b"}, "", "a/", "b"},
        {"", {}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathTools::split(c.path), c.elements);
        EXPECT_EQ(PathTools::getRoot(c.path), c.root);
        EXPECT_EQ(PathTools::getParent(c.path), c.parent);
        EXPECT_EQ(PathTools::getBase(c.path), c.base);
    }
    // join adds a separator only where the element before does not already end in one.
    EXPECT_EQ(PathTools::join({"/", "a", "b"}), "/a/b");
    EXPECT_EQ(PathTools::join({"//", "srv"}), "//srv");
    EXPECT_EQ(PathTools::join({"a", "b/", "c"}), "a/b/c");
    EXPECT_EQ(PathTools::join({}), "");
}

} // namespace
