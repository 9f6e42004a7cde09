/*
 * Tests the splice that writes an edited configuration tree back into the text it was read from,
 * keeping that text's own layout everywhere but the edit. Each test reads text with ConfFile,
 * edits the tree in place, and hands both the original text and the tree to ConfSplice::splice. It
 * then compares the result with an expected string or with the writer's own text for the edited
 * tree. The replacement allocation operators share one atomic countdown, so one test can fail a
 * chosen allocation and sweep it through every allocation of a splice. Other tests check that text
 * the tree does not keep, and a value that cannot be written, make the splice throw instead of
 * returning text.
 */
#include "ConfSplice.h"

#include "ConfFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

// This test program's allocations can be made to fail, one chosen allocation at a time, so that a
// sweep sees every allocation of a splice fail once. Negative: none fails.
static std::atomic<long> allocationsBeforeFailure{-1};

// fetch_sub hands back the value before the decrement, so the allocation that sees 0 throws.
// Example: with the counter at 2, two allocations pass (2 to 1, 1 to 0), the third throws and
// leaves -1. After that no later allocation fails until the counter is set again.
void* operator new(std::size_t size) {
    if (allocationsBeforeFailure.load() >= 0 && allocationsBeforeFailure.fetch_sub(1) == 0) {
        throw std::bad_alloc();
    }
    // A zero-byte request asks malloc for one byte, because malloc(0) may return null, which would
    // be taken for a failure.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

// Every other form that would otherwise come from the runtime, so that each block is released by
// the family that made it.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
    // Routing through the counting operator new lets the sweep fail nothrow allocations too; the
    // throw becomes the null this form must return.
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The array forms take the same countdown, so an array allocation counts as one step of the sweep
// like any other.
void* operator new[](std::size_t size) {
    return ::operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}

// Every block comes from the operator new above, which takes it from malloc; an optimiser that
// inlines a delete into its caller sees only the runtime's operator new there and would call the
// pairing a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept {
    // Each block came from malloc in the operator new above, so every delete form releases it with
    // free.
    std::free(memory);
}

// The size is ignored, since free needs no size.
void operator delete(void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}

void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t /*size*/) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t& /*tag*/) noexcept {
    std::free(memory);
}
#pragma GCC diagnostic pop

using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::ConfSplice;
using ArdenoCorelib::Exception;
using ArdenoCorelib::SmartPointer;

namespace {

using Node = SmartPointer<ConfNode>;
using EditFunction = std::function<void(ConfNode&)>;

// The text the splice gives for the edit of the text's tree.
std::string spliced(const std::string& original, const EditFunction& edit) {
    // The tree is read from the same text that is later spliced, so the splice sees exactly that
    // text's tree plus the edit.
    const Node tree = ConfFile().loadText(original, "f.oconf");
    edit(*tree);
    return ConfSplice::splice(original, *tree, "f.oconf");
}

void setString(ConfNode& root, const std::string& path, const std::string& value) {
    // The type is also set on the node afterwards, so an existing node, such as a branch with
    // children, becomes a string too, as the rows that set a value on an existing "a" expect.
    const Node node = root.ensureNodePath(path, ConfNode::TypeString);
    node->valueType = ConfNode::TypeString;
    node->value = value;
}

std::vector<std::string> linesOf(const std::string& text) {
    // Each line keeps its '\n', and the list starts with one empty entry, so text ending in '\n'
    // gives a final empty entry. Example: "a\nb\n" gives "a\n", "b\n" and "". The 26 lines of
    // HandWritten therefore give 27 entries.
    std::vector<std::string> lines(1);
    for (const char byte : text) {
        lines.back() += byte;
        if (byte == '\n') {
            lines.emplace_back();
        }
    }
    return lines;
}

// A file as people write them: spaces, blank lines, braces on the name's line, attributes after
// children, a quoted value, a list.
const char* const HandWritten = "root {\n"
                                "    scheduler {\n"
                                "\n"
                                "        jobs {\n"
                                "            poll:Brantide {\n"
                                "                type=string\n"
                                "                value=every 5 minutes\n"
                                "                operations {\n"
                                "                    arguments=--attributes source=brantide\n"
                                "                }\n"
                                "                description=\"polls Brantide\"\n"
                                "            }\n"
                                "\n"
                                "            poll:Ostrel {\n"
                                "                type=string\n"
                                "                value=hourly\n"
                                "            }\n"
                                "        }\n"
                                "    }\n"
                                "    hosts {\n"
                                "        type=list\n"
                                "        separator=,\n"
                                "        alpha, beta,\n"
                                "    }\n"
                                "    owner=ops\n"
                                "}\n";

// Index 15 is the sixteenth line, "value=hourly" inside poll:Ostrel; every other line, blank ones
// and the list included, must come back byte for byte.
TEST(ConfSpliceTest, OneSetChangesOneLineOfAHandWrittenFile) {
    const std::string result =
        spliced(HandWritten, [](ConfNode& root) { setString(root, "scheduler.jobs.poll:Ostrel", "daily"); });
    const std::vector<std::string> before = linesOf(HandWritten);
    const std::vector<std::string> after = linesOf(result);
    ASSERT_EQ(before.size(), 27U);
    // Equal counts show that the edit neither added nor removed a line.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t line = 0; line < before.size(); ++line) {
        if (line == 15) {
            EXPECT_EQ(after[line], "                value=daily\n");
        } else {
            // The message gives the line one-based, as an editor shows it.
            EXPECT_EQ(after[line], before[line]) << "line " << line + 1;
        }
    }
}

TEST(ConfSpliceTest, EditsKeepTheLayoutAroundThem) {
    struct Row {
        const char* what;
        std::string original;
        EditFunction edit;
        std::string expected;
    };
    // The expected texts show where new text is placed. In the list row, "hosts {" is rewritten as
    // "hosts" and "{" on separate lines, and the elements are joined with no spaces, with "c d"
    // quoted. In the last row, d under r and c is indented by two tabs.
    const Row rows[] = {
        {"a byte-order mark and CRLF line ends stay",
         "\xEF\xBB\xBFroot\r\n{\r\n  a\r\n  {\r\n    type=string\r\n    value=x\r\n  }\r\n}\r\n",
         [](ConfNode& root) { setString(root, "a", "y"); },
         "\xEF\xBB\xBFroot\r\n{\r\n  a\r\n  {\r\n    type=string\r\n    value=y\r\n  }\r\n}\r\n"},
        {"a new node follows its last sibling in the file's indentation and line ends",
         "root {\r\n   a {\r\n   }\r\n\r\n   b {\r\n      x=1\r\n   }\r\n   k=v\r\n}\r\n",
         [](ConfNode& root) { setString(root, "c.d", "new"); },
         "root {\r\n   a {\r\n   }\r\n\r\n   b {\r\n      x=1\r\n   }\r\n"
         "   c\r\n   {\r\n      d\r\n      {\r\n         type=string\r\n         value=new\r\n      }\r\n   "
         "}\r\n"
         "   k=v\r\n}\r\n"},
        {"the first child of a node goes before its closing brace, one step in",
         "root {\n  a {\n    k=v\n  }\n}\n", [](ConfNode& root) { setString(root, "a.b", "1"); },
         "root {\n  a {\n    k=v\n    b\n    {\n      type=string\n      value=1\n    }\n  }\n}\n"},
        {"a new value of a branch follows its attributes",
         "root {\n  a {\n      k=v\n      z=w\n    c {\n    }\n  }\n}\n",
         [](ConfNode& root) { setString(root, "a", "1"); },
         "root {\n  a {\n      k=v\n      z=w\n      type=string\n      value=1\n    c {\n    }\n  }\n}\n"},
        {"a new attribute goes between its neighbours, a cleared one goes",
         "root {\n  b=2\n  d=4\n  e=5\n}\n",
         [](ConfNode& root) {
             // Setting "e" to the empty string removes it, as the expected text shows: e=5 is gone
             // while c=3 lands between b and d.
             root.setAttribute("c", "3");
             root.setAttribute("e", "");
         },
         "root {\n  b=2\n  c=3\n  d=4\n}\n"},
        {"a changed type and a value in quotes", "r{\n\tn{\n\t\ttype=string\n\t\tvalue=\"1\"\n\t}\n}",
         [](ConfNode& root) { root.find("n")->valueType = ConfNode::TypeInt; },
         "r{\n\tn{\n\t\ttype=int\n\t\tvalue=\"1\"\n\t}\n}"},
        {"a changed list is written whole in the file's indentation",
         "root {\n  hosts {\n    type=list\n    separator=,\n    a, b,\n  }\n  x=1\n}\n",
         [](ConfNode& root) { root.find("hosts")->addListElement("c d"); },
         "root {\n  hosts\n  {\n    type=list\n    separator=,\n    a,b,\"c d\",\n  }\n  x=1\n}\n"},
        {"a node on one line with others keeps its line, its new child indented by its depth",
         "r{a{b=1\n}c{}}\n", [](ConfNode& root) { setString(root, "c.d", "x"); },
         "r{a{b=1\n}c{\n\t\td\n\t\t{\n\t\t\ttype=string\n\t\t\tvalue=x\n\t\t}}}\n"},
    };
    // row.what names the failing case in the test output.
    for (const Row& row : rows) {
        EXPECT_EQ(spliced(row.original, row.edit), row.expected) << row.what;
    }
}

// Each layout the reader accepts, edited: only the region of the edit changes, and the text after
// it is exact.
TEST(ConfSpliceTest, EveryLayoutTheReaderAcceptsKeepsAllButTheEditedText) {
    struct Row {
        const char* what;
        std::string original;
        EditFunction edit;
        std::string expected;
    };
    // Here the closing braces of a and root share a line, and x stands on a's opening-brace line;
    // several rows reuse this layout.
    const std::string compact = "root {\n  a { x=1\n    y=2\n  }}\n";
    // A comment line sits inside the list text; the row that adds an attribute to hosts expects it
    // kept.
    const std::string hosts = "root {\n  hosts {\n    type=list\n    separator=,\n"
                              "    # production hosts, keep sorted\n    alpha, beta,\n  }\n}\n";
    const Row rows[] = {
        {"a new child after closing braces side by side", compact,
         [](ConfNode& root) { setString(root, "b", "v"); },
         "root {\n  a { x=1\n    y=2\n  }\n  b\n  {\n    type=string\n    value=v\n  }}\n"},
        {"a changed key on the line of its opening brace", compact,
         [](ConfNode& root) { root.find("a")->setAttribute("x", "9"); },
         "root {\n  a { x=9\n    y=2\n  }}\n"},
        {"a new first key where a key stands on the opening brace's line", compact,
         [](ConfNode& root) { root.find("a")->setAttribute("w", "0"); },
         "root {\n  a {\n    w=0\n    x=1\n    y=2\n  }}\n"},
        {"a removed key on the line of its opening brace leaves the brace", compact,
         [](ConfNode& root) { root.find("a")->setAttribute("x", ""); }, "root {\n  a {\n    y=2\n  }}\n"},
        {"a new value where a child stands on the opening brace's line", "r {\n  a { b {\n    }\n  }\n}\n",
         [](ConfNode& root) { setString(root, "a", "v"); },
         "r {\n  a {\n    type=string\n    value=v\n    b {\n    }\n  }\n}\n"},
        {"a new attribute of an empty node on one line", "r {\n  a {}\n}\n",
         [](ConfNode& root) { root.find("a")->setAttribute("k", "v"); }, "r {\n  a {\n    k=v\n  }\n}\n"},
        {"a new child of an empty node on one line", "r {\n  a {}\n}\n",
         [](ConfNode& root) { setString(root, "a.b", "v"); },
         "r {\n  a {\n    b\n    {\n      type=string\n      value=v\n    }}\n}\n"},
        {"a key on the line of a closing brace, changed", "r {\n  a {\n  } k=v\n}\n",
         [](ConfNode& root) { root.setAttribute("k", "w"); }, "r {\n  a {\n  } k=w\n}\n"},
        {"a key on the line of a closing brace, removed", "r {\n  a {\n  } k=v\n}\n",
         [](ConfNode& root) { root.setAttribute("k", ""); }, "r {\n  a {\n  }\n}\n"},
        {"a removed node between others on one line", "r {\n  a {} b {} c {}\n}\n",
         [](ConfNode& root) { root.removeChild("b"); }, "r {\n  a {} c {}\n}\n"},
        {"a removed node on its parent's opening brace line", "r{a{}\n}\n",
         [](ConfNode& root) { root.removeChild("a"); }, "r{\n}\n"},
        {"a removed node whose closing brace its parent's follows", "r {\n  a {\n  }\n  b {\n  }}\n",
         [](ConfNode& root) { root.removeChild("b"); }, "r {\n  a {\n  }\n}\n"},
        {"a new attribute of a list keeps its hand-written text", hosts,
         [](ConfNode& root) { root.find("hosts")->setAttribute("owner", "ops"); },
         "root {\n  hosts {\n    owner=ops\n    type=list\n    separator=,\n"
         "    # production hosts, keep sorted\n    alpha, beta,\n  }\n}\n"},
        {"a new attribute of a list goes before the list text, where the separator in its key reads",
         "root {\n  hosts {\n    type=list\n    separator=,\n    a, b,\n    owner=x\n  }\n}\n",
         [](ConfNode& root) { root.find("hosts")->setAttribute("p,q", "1"); },
         "root {\n  hosts {\n    p,q=1\n    type=list\n    separator=,\n    a, b,\n    owner=x\n  }\n}\n"},
        {"a new attribute line keeps the file's CRLF", "root {\r\n  a=1\r\n}\r\n",
         [](ConfNode& root) { root.setAttribute("b", "2"); }, "root {\r\n  a=1\r\n  b=2\r\n}\r\n"},
        {"a new first attribute line keeps the file's CRLF", "root {\r\n  b=1\r\n}\r\n",
         [](ConfNode& root) { root.setAttribute("a", "2"); }, "root {\r\n  a=2\r\n  b=1\r\n}\r\n"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(spliced(row.original, row.edit), row.expected) << row.what;
    }
}

// Files the library writes are canonical: the splice gives exactly what the writer gives.
TEST(ConfSpliceTest, CanonicalFilesGetTheWritersText) {
    // The tree is read from text in no particular layout; the writer's output for it at the next
    // line is the canonical text every edit is spliced into.
    const Node example = ConfFile().loadText("root{owner=ops team\n"
                                             "scheduler{jobs{nightly{type=string\nvalue=run at 02:00\n}}}"
                                             "hosts{type=list\nseparator=,\nalpha,beta,\"gamma ray\",\n}}",
                                             "example");
    const std::string canonical = ConfFile::toText(*example);
    // The edits cover changed and new values, new nested paths, a new child, type changes, added
    // and removed attributes, list changes, a removed child, a reordering and a rename.
    const EditFunction edits[] = {
        [](ConfNode& root) { setString(root, "scheduler.jobs.nightly", "run at 03:00"); },
        [](ConfNode& root) { setString(root, "scheduler.jobs.weekly.when", "sunday"); },
        [](ConfNode& root) { setString(root, "fresh", "x"); },
        [](ConfNode& root) {
            root.find("scheduler")->addChild(ConfNode::newNode("v1.2", ConfNode::TypeString));
        },
        [](ConfNode& root) { root.find("scheduler.jobs.nightly")->valueType = ConfNode::TypeTimeOfDay; },
        [](ConfNode& root) { root.find("scheduler")->setAttribute("note", "kept"); },
        [](ConfNode& root) { root.find("scheduler")->valueType = ConfNode::TypeFile; },
        [](ConfNode& root) { root.setAttribute("owner", ""); },
        [](ConfNode& root) { root.find("hosts")->listValue.pop_front(); },
        [](ConfNode& root) { root.find("hosts")->separator = '\n'; },
        [](ConfNode& root) { root.find("scheduler.jobs")->removeChild("nightly"); },
        [](ConfNode& root) { root.setChildPosition("hosts", 0); },
        [](ConfNode& root) { root.name = "top"; },
    };
    for (std::size_t index = 0; index < std::size(edits); ++index) {
        // Each edit gets a fresh copy of the loaded tree, so edits never build on one another.
        const Node edited = ConfNode::newCopy(*example, nullptr);
        edits[index](*edited);
        // The expected text is the writer's own output for the edited tree, so a canonical file
        // stays canonical after a splice.
        EXPECT_EQ(ConfSplice::splice(canonical, *edited, "f"), ConfFile::toText(*edited)) << "edit " << index;
    }
}

// Lack of memory anywhere in a splice, its read-back check included, refuses it: the only text it
// ever gives is the one in the file's own layout.
TEST(ConfSpliceTest, LackOfMemoryRefusesTheSpliceAndNeverChangesItsLayout) {
    // CRLF line ends and three-space indentation; the expected text shows the new nodes b and c
    // following both.
    const std::string original = "root {\r\n   a {\r\n      x=1\r\n   }\r\n}\r\n";
    const std::string expected =
        "root {\r\n   a {\r\n      x=1\r\n   }\r\n   b\r\n   {\r\n      c\r\n"
        "      {\r\n         type=string\r\n         value=v\r\n      }\r\n   }\r\n}\r\n";
    const Node tree = ConfFile().loadText(original, "f.oconf");
    setString(*tree, "b.c", "v");
    // The splice is first checked with no failure, so every run of the sweep compares against a
    // known output.
    ASSERT_EQ(ConfSplice::splice(original, *tree, "f.oconf"), expected);
    bool failed = true;
    // Each run fails the allocation with the run's index: 0 fails the first, 1 the second, and so
    // on. The loop ends with the first run in which no failure fired, that is, one that needed
    // fewer allocations than the index.
    for (long allocation = 0; failed; ++allocation) {
        std::string text;
        allocationsBeforeFailure = allocation;
        // A bad_alloc reaching here is an accepted refusal; a library Exception must report lack
        // of memory.
        try {
            text = ConfSplice::splice(original, *tree, "f.oconf");
        } catch (const std::bad_alloc&) {
        } catch (const Exception& e) {
            // Resetting before the message is built keeps the report's own allocations from being
            // failed. It also makes the run count as failed at the next step, so the sweep goes
            // on.
            allocationsBeforeFailure = -1;
            EXPECT_TRUE(e.reportsOutOfMemory())
                << "allocation " << allocation << ": " << e.getFullMessage(true);
        }
        // exchange reads the counter and switches failure off in one step. A negative value means
        // the chosen allocation failed, or the catch above reset it.
        failed = allocationsBeforeFailure.exchange(-1) < 0;
        // Empty text means the splice threw; any text it did return, even after an allocation
        // failed inside it, must be the whole expected text.
        if (!text.empty()) {
            EXPECT_EQ(text, expected) << "allocation " << allocation;
        }
    }
}

TEST(ConfSpliceTest, TextTheTreeDoesNotKeepIsRefusedNamingItsLine) {
    // The text holds a second top-level node after root's closing brace, which the loaded tree
    // does not keep.
    const Node tree = ConfFile().loadText("root{a=1\n}\nsecond{b=2\n}\n", "f.oconf");
    tree->setAttribute("a", "2");
    try {
        (void)ConfSplice::splice("root{a=1\n}\nsecond{b=2\n}\n", *tree, "f.oconf");
        // Reached only if the splice returned instead of throwing.
        FAIL() << "no exception";
    } catch (const ConfSplice::Splice_LossyText& e) {
        EXPECT_EQ(e.getFullMessage(false),
                  "f.oconf:3: text after the top node's closing brace is never read; the file is left as it "
                  "is, as rewriting it would lose that text");
    }
}

TEST(ConfSpliceTest, NodeNoTextGivesBackIsRefused) {
    const std::string original = "root {\n  a=1\n}\n";
    const Node tree = ConfFile().loadText(original, "f.oconf");
    // A value with a line break is one the writer cannot represent, so the splice is expected to
    // throw the writer's own error for it rather than return text.
    tree->setAttribute("a", "two\nlines");
    EXPECT_THROW((void)ConfSplice::splice(original, *tree, "f.oconf"), ConfFile::Save_NotRepresentable);
}

} // namespace
