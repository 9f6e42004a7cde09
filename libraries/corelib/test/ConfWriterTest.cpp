/*
 * Tests that ConfWriter, reached through ConfFile::saveFile and ConfWriter::toText, handles every
 * tree in one of two ways: it writes text that ConfFile loads back to an equal tree, or it throws
 * Save_NotRepresentable. The fixture builds a small sample tree, and a table-driven test applies
 * one edit per row. Each row saves over a file with known old content, then checks either the
 * reloaded tree's description or the untouched bytes. Two more tests fix the exact refusal message
 * and location, and the exact text written for extended forms such as quoted values and unusual
 * separators.
 */
#include "ConfWriter.h"

#include "ConfFile.h"
#include "FuzzTargets.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <string>

using ArdenoCorelib::ConfFile;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::ConfWriter;
using ArdenoCorelib::Exception;
using ArdenoCorelib::SmartPointer;

namespace {

using Node = SmartPointer<ConfNode>;
using Names = std::list<std::string>;

// Trees are compared through their describeTree text, so equal strings mean the loaded tree
// matches the saved one in everything describeTree prints.
std::string describe(const Node& node) {
    return QuorvelFuzz::describeTree(*node);
}

// Hostile names, keys, values and list elements: each tree either loads back equal or its save is
// refused, naming the node, with the old file left byte for byte.
class HostileTreeTest : public testing::Test {
protected:
    // Binary mode stores the old content byte for byte. The temporary stream is flushed and closed
    // at the end of the statement, before any save runs.
    void write(const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

    // Reads the whole file without newline translation, so the comparison against the old content
    // is exact.
    std::string read() const {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    TemporaryDirectory directory;
    // Declared after directory because members are initialized in declaration order and path is
    // built from it.
    const std::string path = directory / "hostile.oconf";

    // Each row starts from a fresh tree: a root with a string child "job" holding "v", and a list
    // child "hosts" holding alpha and beta with ',' as separator. Rows reach these children by
    // name.
    static Node sampleTree() {
        const Node root = ConfNode::newRoot();
        const Node job = ConfNode::newNode("job", ConfNode::TypeString);
        job->value = "v";
        root->addChild(job);
        const Node hosts = ConfNode::newNode("hosts", ConfNode::TypeList);
        hosts->setList(Names{"alpha", "beta"}, ',');
        root->addChild(hosts);
        return root;
    }

    // Replaces the separator and elements of the sample's "hosts" node and returns it, so a row
    // can also add children. It needs a tree built by sampleTree, because it looks the node up by
    // name.
    static Node list(const Node& root, char separator, const Names& elements) {
        const Node hosts = root->getChild("hosts");
        hosts->setList(elements, separator);
        return hosts;
    }

    // Uses rename() on the "job" child, while the top-name rows assign root->name directly.
    static void rename(const Node& root, const std::string& name) { root->getChild("job")->rename(name); }
};

TEST_F(HostileTreeTest, EverySaveLoadsBackEqualOrIsRefusedLeavingTheFile) {
    // Equal means the save succeeds and the reload describes the same tree; Refused means
    // Save_NotRepresentable is thrown and the file is left alone.
    enum Outcome { Equal, Refused };
    struct Row {
        const char* label;
        std::function<void(const Node&)> edit;
        Outcome outcome;
    };
    // Braces in a name are refused unless they form groups: "x}y" and "a${b" are refused, while
    // "${x.y}@{a}z" reads back equal. The keys type and separator are refused as attributes; the
    // writer emits lines with those keys for a node's own type and separator, as the expected text
    // in ExtendedFormsReadAsWritten shows.
    const Row rows[] = {
        {"name with }", [](const Node& r) { rename(r, "x}y"); }, Refused},
        {"name with {", [](const Node& r) { rename(r, "x{y"); }, Refused},
        {"name with =", [](const Node& r) { rename(r, "a=b"); }, Refused},
        {"name with a blank", [](const Node& r) { rename(r, "a b"); }, Refused},
        {"name with a line feed", [](const Node& r) { rename(r, "a\nb"); }, Refused},
        {"name ending in @", [](const Node& r) { rename(r, "a@"); }, Refused},
        {"name ending in $", [](const Node& r) { rename(r, "a$"); }, Refused},
        {"empty name", [](const Node& r) { rename(r, ""); }, Refused},
        {"name with an open group", [](const Node& r) { rename(r, "a${b"); }, Refused},
        {"name with groups", [](const Node& r) { rename(r, "${x.y}@{a}z"); }, Equal},
        {"name with other bytes", [](const Node& r) { rename(r, "a.b#;\"'\\\xC3\xA9"); }, Equal},
        {"top name with .", [](const Node& r) { r->name = "a.b"; }, Refused},
        {"top name with a tab", [](const Node& r) { r->name = "a\tb"; }, Refused},
        {"top name ending in a backslash", [](const Node& r) { r->name = "a\\"; }, Refused},
        {"top name with a byte-order mark", [](const Node& r) { r->name = "\xEF\xBB\xBFr"; }, Refused},
        {"empty top name", [](const Node& r) { r->name = ""; }, Equal},
        {"top name with } and =", [](const Node& r) { r->name = "r}=\\{x"; }, Equal},
        {"key with }", [](const Node& r) { r->attributes["k}"] = "v"; }, Refused},
        {"key with a blank", [](const Node& r) { r->attributes["k k"] = "v"; }, Refused},
        {"empty key", [](const Node& r) { r->attributes[""] = "v"; }, Refused},
        {"key type", [](const Node& r) { r->attributes["type"] = "string"; }, Refused},
        {"key separator", [](const Node& r) { r->attributes["separator"] = ","; }, Refused},
        {"key ending in $ or with a group",
         [](const Node& r) { r->attributes["k$"] = r->attributes["${k}"] = "v"; }, Equal},
        {"attribute value quoted at both ends", [](const Node& r) { r->attributes["k"] = "\"q\""; }, Equal},
        {"attribute value of blanks, quotes and braces",
         [](const Node& r) { r->attributes["k"] = " \" }{= "; }, Equal},
        {"empty attribute value", [](const Node& r) { r->attributes["k"] = ""; }, Equal},
        {"attribute value with a line feed", [](const Node& r) { r->attributes["k"] = "a\nb"; }, Refused},
        {"value with a carriage return", [](const Node& r) { r->getChild("job")->value = "a\rb"; }, Refused},
        {"value quoted at both ends", [](const Node& r) { r->getChild("job")->value = "\"\""; }, Equal},
        {"value on a branch node", [](const Node& r) { r->value = "v"; }, Equal},
        {"value on a list node", [](const Node& r) { r->getChild("hosts")->value = "v"; }, Equal},
        {"separator on a string node", [](const Node& r) { r->getChild("job")->separator = ';'; }, Equal},
        {"type code 14", [](const Node& r) { r->getChild("job")->valueType = ConfNode::TypeSubEntries; },
         Refused},
        {"unassigned type code", [](const Node& r) { r->getChild("job")->valueType = 6; }, Refused},
        {"list elements on a string node", [](const Node& r) { r->getChild("job")->listValue = {"a"}; },
         Refused},
        {"list node with children",
         [](const Node& r) {
             // A list node may carry children, including one whose name holds the list separator
             // and a group-named branch with a nested child.
             const Node hosts = r->getChild("hosts");
             hosts->addChild(ConfNode::newNode("a,b", ConfNode::TypeString));
             hosts->addChild(ConfNode::newBranchNode("${x}"));
             hosts->getChild("${x}")->addChild(ConfNode::newBranchNode("deeper"));
         },
         Equal},
        {"list child with an empty name",
         [](const Node& r) { r->getChild("hosts")->addChild(ConfNode::newBranchNode("")); }, Refused},
        {"elements with structure bytes",
         [](const Node& r) {
             // Elements holding '=', braces, a quote, the separator itself, nothing, a blank, a
             // line feed, or a carriage return with a tab are all expected to survive the round
             // trip.
             list(r, ',', {"a=b", "{", "}", "\"", ",", "", "a b", "x\ny", "\r\t"});
         },
         Equal},
        {"elements with backslashes",
         [](const Node& r) {
             list(r, ',', {"a\\", "\\\"", "\\", "\" \\\\"});
         },
         Equal},
        {"empty elements, line feed separator",
         [](const Node& r) {
             // With a line feed as separator, an empty element is refused, while the next row
             // shows non-empty elements with blanks and quotes are kept.
             list(r, '\n', {"a", ""});
         },
         Refused},
        {"line feed separator",
         [](const Node& r) {
             list(r, '\n', {"a b", "\"", "c,d"});
         },
         Equal},
        {"blank separator",
         [](const Node& r) {
             list(r, ' ', {"a", "b c"});
         },
         Equal},
        {"quote separator",
         [](const Node& r) {
             list(r, '"', {"a\"b", "c"});
         },
         Equal},
        {"separator from the word separator",
         [](const Node& r) {
             // The separator 'e' also appears in the word "separator" and in the element "e".
             list(r, 'e', {"e", "x"});
         },
         Equal},
        {"separator =",
         [](const Node& r) {
             list(r, '=', {"a=b", ""});
         },
         Equal},
        {"separator { without children",
         [](const Node& r) {
             // '{' works as a separator only while the list has no children; the next row adds a
             // child and expects a refusal.
             list(r, '{', {"a{", "b"});
         },
         Equal},
        {"separator { with children",
         [](const Node& r) { list(r, '{', {"a"})->addChild(ConfNode::newBranchNode("c")); }, Refused},
        {"separator }", [](const Node& r) { list(r, '}', {"a"}); }, Refused},
        {"carriage return separator", [](const Node& r) { list(r, '\r', {"a"}); }, Refused},
        {"backslash separator",
         [](const Node& r) {
             // A backslash separator works with plain elements; the next row refuses it once an
             // element itself contains a backslash.
             list(r, '\\', {"a", "b"});
         },
         Equal},
        {"backslash separator and element", [](const Node& r) { list(r, '\\', {"a\\b"}); }, Refused},
    };
    // A refused save must leave exactly these bytes, which shows the writer fails before it
    // touches the file.
    const std::string oldContent = "old\n{\n\tkept=yes\n}\n";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Rewritten every round so that a row which saved successfully cannot mask the next row's
        // unchanged-file check.
        write(oldContent);
        const Node tree = sampleTree();
        row.edit(tree);
        try {
            // A success is checked against the row's outcome first, and the saved text is printed
            // when it was meant to be refused.
            ConfFile().saveFile(path, tree);
            EXPECT_EQ(row.outcome, Equal) << "saved:\n" << read();
            EXPECT_EQ(describe(ConfFile().loadFile(path)), describe(tree)) << read();
        } catch (const ConfWriter::Save_NotRepresentable& e) {
            EXPECT_EQ(row.outcome, Refused) << e.getFullMessage(false);
            EXPECT_EQ(read(), oldContent);
        } catch (const Exception& e) {
            // Any other Exception, such as a failed load of the saved text, fails the row and
            // prints the file as it stands.
            ADD_FAILURE() << e.getFullMessage(true) << "\n" << read();
        }
    }
}

TEST_F(HostileTreeTest, RefusalNamesTheNodeAndTheReason) {
    const Node tree = sampleTree();
    tree->addChild(ConfNode::newBranchNode("scheduler"));
    tree->getChild("scheduler")->addChild(ConfNode::newBranchNode("x}y"));
    // toText alone raises the refusal, so no file is needed to check the message.
    try {
        (void)ConfWriter::toText(*tree);
        FAIL() << "no exception";
    } catch (const ConfWriter::Save_NotRepresentable& e) {
        EXPECT_EQ(e.typeName, "Save_NotRepresentable");
        // The message names the node by its dotted path from the root, "root.scheduler.x}y", and
        // states the reason.
        EXPECT_EQ(e.getFullMessage(false),
                  "Cannot save node \"root.scheduler.x}y\" because its name contains a "
                  "\"}\" that closes no \"@{\" or \"${\" group");
        // The expected location includes a source line of ConfFile, so moving the throw requires
        // updating this string.
        EXPECT_EQ(e.getLocations(), " @logsrc{file=\"ConfFile\" line=140};");
    }
}

TEST_F(HostileTreeTest, ExtendedFormsReadAsWritten) {
    const Node tree = sampleTree();
    tree->value = "\"v\"";
    // Combines a root value quoted at both ends with the 'e' separator, elements with a blank, an
    // empty element, one ending in a backslash, and a child whose name has a blank.
    list(tree, 'e', {"a b", "", "e\\"})->addChild(ConfNode::newBranchNode("c d"));
    // Each element, the last included, is followed by the separator. The separator and type lines
    // come before the elements. The child "c d" is written quoted, with its opening brace on the
    // same line.
    EXPECT_EQ(ConfWriter::toText(*tree), "root\n{\n\tvalue=\"\"v\"\"\n"
                                         "\tjob\n\t{\n\t\ttype=string\n\t\tvalue=v\n\t}\n"
                                         "\thosts\n\t{\n\t\tseparator=e\n\t\ttype=list\n"
                                         "\t\t\"a b\"e\"\"e\"e\"\\e\n"
                                         "\t\t\"c d\" {\n\t\t}\n\t}\n}\n");
}

} // namespace
