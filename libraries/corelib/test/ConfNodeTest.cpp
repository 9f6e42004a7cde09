/*
 * Unit tests for ConfNode, a named tree node that holds a typed value as text, attributes, custom
 * parameters, an ordered list of children and a raw pointer to its parent. Trees are built with
 * the factory functions and addChild, then navigated by dotted paths and edited, copied and
 * merged. They are also written to ParamStream, StringStream and ObjectStream and read back. The
 * setenv call below runs during static initialization, before any test, so local times render in a
 * +02:00 zone. The deep-tree tests run their bodies through runOnSmallStack.
 */
#include "ConfNode.h"

#include "ObjectStream.h"
#include "ParamStream.h"
#include "StringStream.h"

#include "SmallStack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <list>
#include <string>
#include <vector>

using ArdenoCorelib::ConfNode;
using ArdenoCorelib::DateTime;
using ArdenoCorelib::DateTimeDetails;
using ArdenoCorelib::Exception;
using ArdenoCorelib::ObjectStream;
using ArdenoCorelib::ParamStream;
using ArdenoCorelib::SmartPointer;
using ArdenoCorelib::StringStream;
using ArdenoCorelib::TimeSpan;
using ArdenoCorelib::TimeZone;

namespace {

using Node = SmartPointer<ConfNode>;
using Names = std::list<std::string>;

// Local times below are those of a fixed zone, whatever the machine says; the default zone is
// read once, before the first test.
[[maybe_unused]] const int FixedZone = ::setenv("ARDENO_TZ", "+02:00", 1);

// Creates a node with the given name and type, attaches it after the parent's existing children
// and returns it. addChild throws if the parent already has a child of that name, so callers must
// pick distinct sibling names.
Node addNode(const Node& parent, const std::string& name, int type = ConfNode::TypeNone) {
    Node child = ConfNode::newNode(name, type);
    parent->addChild(child);
    return child;
}

// root { a { b { c } } d { e } }
Node sampleTree() {
    Node root = ConfNode::newRoot();
    Node a = addNode(root, "a");
    // The inner call runs first: b is added under a, then c under b, which builds the chain a.b.c.
    addNode(addNode(a, "b"), "c");
    addNode(addNode(root, "d"), "e");
    return root;
}

// ---- Creation and type names

TEST(ConfNodeTest, FactoriesMakeDetachedNodesWithOneReference) {
    // A fresh node has '\n' as its list separator and no parent, and the returned pointer is its
    // only reference, so the count is 1.
    const Node node = ConfNode::newNode("jobs", ConfNode::TypeString);
    EXPECT_EQ(node->name, "jobs");
    EXPECT_EQ(node->valueType, ConfNode::TypeString);
    EXPECT_EQ(node->separator, '\n');
    EXPECT_EQ(node->parent, nullptr);
    EXPECT_EQ(node.getCount(), 1);
    EXPECT_EQ(ConfNode::newRoot()->name, "root");
    EXPECT_EQ(ConfNode::newRoot()->valueType, ConfNode::TypeNone);
    EXPECT_EQ(ConfNode::newBranchNode("x")->valueType, ConfNode::TypeNone);
    // A node constructed directly, without a factory, also starts with TypeNone.
    EXPECT_EQ(ConfNode("n").valueType, ConfNode::TypeNone);
}

TEST(ConfNodeTest, TypeNamesMapBothWays) {
    // Codes map to names through a table. Gaps such as 6, 15 and 19, and codes below 0 or above
    // 25, give "undefined".
    const std::pair<int, std::string> rows[] = {
        {0, "none"},           {1, "bool"},         {4, "float"},      {6, "undefined"},   {8, "time-of-day"},
        {13, "list"},          {14, "sub-entries"}, {15, "undefined"}, {16, "attributes"}, {19, "undefined"},
        {20, "system string"}, {25, "local set"},   {26, "undefined"}, {-1, "undefined"},
    };
    for (const auto& [code, name] : rows) {
        EXPECT_EQ(ConfNode::mapConfType(code), name) << code;
    }
    // The reverse lookup ignores letter case. A name with no code, including "undefined" itself,
    // yields 0, the same code as "none".
    EXPECT_EQ(ConfNode::mapConfType(std::string("Time-Of-Day")), 8);
    EXPECT_EQ(ConfNode::mapConfType(std::string("LOCAL SET")), 25);
    EXPECT_EQ(ConfNode::mapConfType(std::string("double")), 0);
    EXPECT_EQ(ConfNode::mapConfType(std::string("undefined")), 0);
}

// ---- Paths and navigation

TEST(ConfNodeTest, SplitPathKeepsDotsInsideDollarBraceGroups) {
    // splitPath removes and returns the leading segment of its argument. A dot inside "${...}"
    // does not split, but "@{" opens no group, and neither does a "$" that is not directly
    // followed by "{".
    const std::pair<std::string, std::vector<std::string>> rows[] = {
        {"a.${x.y}.b", {"a", "${x.y}", "b"}},
        {"${a.b}", {"${a.b}"}},
        {"x${y.z}w.v", {"x${y.z}w", "v"}},
        {"@{a.b}", {"@{a", "b}"}},
        {"a..b", {"a", "", "b"}},
        {"$.{a.b}", {"$", "{a", "b}"}},
    };
    for (const auto& [path, segments] : rows) {
        std::string rest = path;
        std::vector<std::string> found;
        // Each call shortens rest, so the loop ends once every segment is taken. "a..b" yields an
        // empty middle segment.
        while (!rest.empty()) {
            found.push_back(ConfNode::splitPath(rest));
        }
        EXPECT_EQ(found, segments) << path;
    }
    std::string empty;
    EXPECT_EQ(ConfNode::splitPath(empty), "");
}

TEST(ConfNodeTest, FindFollowsDottedPathsAndReturnsNullForMissingSteps) {
    const Node root = sampleTree();
    const Node c = root->find("a.b.c");
    ASSERT_FALSE(c.isNull());
    EXPECT_EQ(c->getPath(), "root.a.b.c");
    // A leading "root." is skipped when find is called on a parentless node named root, so both
    // spellings reach the same node.
    EXPECT_EQ(root->find("root.a.b.c").get(), c.get());
    // The following all fail with a null result: an empty path, an empty segment, a missing name,
    // a step below a leaf, the bare word "root" while no child has that name, and a leading dot.
    for (const char* missing : {"", "a..c", "a.x", "a.b.c.d", "root", ".a"}) {
        EXPECT_TRUE(root->find(missing).isNull()) << missing;
    }
    EXPECT_EQ(root->find("a.")->getPath(), "root.a") << "a trailing dot leaves no segment to look up";
    // Once a child named "root" exists, the bare word is looked up as that child rather than taken
    // as the prefix.
    const Node rootChild = addNode(root, "root");
    EXPECT_EQ(root->find("root").get(), rootChild.get());
    // Only a parentless node called "root" drops the prefix.
    EXPECT_TRUE(root->getChild("a")->find("root.b").isNull());
    const Node other = ConfNode::newNode("other", 0);
    addNode(other, "a");
    EXPECT_TRUE(other->find("root.a").isNull());
}

TEST(ConfNodeTest, ChildNamesWithDotsAndGroupsAreReachable) {
    const Node root = ConfNode::newRoot();
    const Node dotted = addNode(root, "a.b");
    const Node group = addNode(root, "${x.y}");
    addNode(group, "z");
    // find splits at the dot, so a child whose name holds a dot outside a group is reachable only
    // by getChild. A "${x.y}" name survives the split intact.
    EXPECT_TRUE(root->find("a.b").isNull());
    EXPECT_EQ(root->getChild("a.b").get(), dotted.get());
    EXPECT_EQ(root->find("${x.y}.z")->getPath(), "root.${x.y}.z");
}

TEST(ConfNodeTest, ChildLookupParentAndPositions) {
    const Node root = sampleTree();
    // Names are case sensitive. getChild throws for a missing name, while findChild returns null.
    EXPECT_THROW(root->getChild("A"), ConfNode::GetChild_NotFound);
    EXPECT_TRUE(root->findChild("A").isNull());
    // Positions are zero-based indexes into childOrder, and -1 means the name is absent.
    EXPECT_EQ(root->getChildPosition("d"), 1);
    EXPECT_EQ(root->getChildPosition("x"), -1);
    EXPECT_EQ(root->getChildren(), (std::set<std::string>{"a", "d"}));
    EXPECT_THROW(root->getParent(), ConfNode::GetParent_NoParent);
    const Node b = root->find("a.b");
    EXPECT_EQ(b->getParent().get(), root->getChild("a").get());
    EXPECT_EQ(b->getParent().getCount(), 2) << "shares the grandparent's pointer";
    EXPECT_EQ(root->getChild("a")->getParent().get(), root.get());
}

// The parent comes as a counted pointer that keeps it alive, also once the tree's own root pointer
// is gone; a topmost parent that no factory made cannot be shared and is not handed out.
TEST(ConfNodeTest, ParentPointerKeepsTheParentAlive) {
    Node child = ConfNode::newBranchNode("child");
    Node parent;
    {
        const Node root = ConfNode::newRoot();
        root->addChild(child);
        parent = child->getParent();
        // Two owners: the root pointer inside the block and the parent pointer taken from the
        // child.
        EXPECT_EQ(parent.getCount(), 2);
    }
    // Leaving the block dropped root, so the pointer from getParent is now the only owner and
    // keeps the node alive.
    EXPECT_EQ(parent.getCount(), 1);
    EXPECT_EQ(parent->name, "root");
    EXPECT_EQ(child->parent, parent.get());
    // Releasing the last owner destroys the root, which clears the parent pointer of each child it
    // held.
    parent.clear();
    EXPECT_EQ(child->parent, nullptr) << "the released root let go of its child";
    EXPECT_THROW(child->getParent(), ConfNode::GetParent_NoParent);

    ConfNode unshared("top");
    // A stack object has no counted pointer, so getParent cannot hand one out and throws
    // GetParent_NotShared instead.
    unshared.addChild(child);
    EXPECT_THROW(child->getParent(), ConfNode::GetParent_NotShared);
    unshared.removeChild("child");
}

// ---- Adding and removing children

TEST(ConfNodeTest, AddChildPlacesByNeighbour) {
    struct Row {
        std::string neighbour;
        bool before;
        Names order;
    };
    // An empty neighbour appends the child, or prepends it when before is set. A neighbour name
    // that is not found behaves like an empty one.
    const Row rows[] = {
        {"", false, {"a", "b", "c", "new"}},  {"", true, {"new", "a", "b", "c"}},
        {"a", false, {"a", "new", "b", "c"}}, {"b", true, {"a", "new", "b", "c"}},
        {"c", false, {"a", "b", "c", "new"}}, {"x", true, {"new", "a", "b", "c"}},
        {"x", false, {"a", "b", "c", "new"}},
    };
    for (const Row& row : rows) {
        const Node root = ConfNode::newRoot();
        for (const char* name : {"a", "b", "c"}) {
            addNode(root, name);
        }
        const Node child = ConfNode::newBranchNode("new");
        root->addChild(child, row.neighbour, row.before);
        EXPECT_EQ(root->childOrder, row.order) << row.neighbour << " " << row.before;
        EXPECT_EQ(child->parent, root.get());
    }
}

TEST(ConfNodeTest, AddChildWithATakenNameThrowsAndChangesNothing) {
    const Node root = sampleTree();
    const Node first = root->getChild("a");
    const Node second = ConfNode::newNode("a", ConfNode::TypeString);
    try {
        root->addChild(second);
        FAIL() << "no exception";
    } catch (const ConfNode::AddChild_NameAlreadyInUse& e) {
        EXPECT_EQ(
            e.getFullMessage(false),
            "Cannot add child node \"a\" to \"root\" because another child with that name already exists");
    }
    // The refused add leaves the existing child, the order and the rejected node's parent
    // untouched.
    EXPECT_EQ(root->getChild("a").get(), first.get());
    EXPECT_EQ(root->childOrder, (Names{"a", "d"}));
    EXPECT_EQ(second->parent, nullptr);
}

// A node under itself would make every walk up or down the tree endless.
TEST(ConfNodeTest, AddChildRefusesTheNodeItselfAndItsAncestors) {
    const Node root = sampleTree();
    const Node b = root->find("a.b");
    const Node c = root->find("a.b.c");
    // c itself and each of its ancestors up to root are refused. Each node's path stays the same
    // afterwards, so nothing was detached.
    for (const Node& node : {root, root->getChild("a"), b, c}) {
        SCOPED_TRACE(node->getPath());
        const std::string pathBefore = node->getPath();
        EXPECT_THROW(c->addChild(node), ConfNode::AddChild_WouldContainItself);
        EXPECT_EQ(node->getPath(), pathBefore);
    }
    EXPECT_TRUE(c->childOrder.empty());
    try {
        b->addChild(root);
        FAIL() << "no exception";
    } catch (const ConfNode::AddChild_WouldContainItself& e) {
        EXPECT_EQ(e.getFullMessage(false),
                  "Cannot add node \"root\" to \"root.a.b\" because it is that node or one of its ancestors");
    }
    // c gains a child d, which gains a fresh node named "a". The check looks at node identity
    // along the parent chain, not at names.
    addNode(c, "d")->addChild(ConfNode::newBranchNode("a"));
    EXPECT_EQ(root->find("a.b.c.d.a")->getPath(), "root.a.b.c.d.a") << "equal names are no loop";
}

TEST(ConfNodeTest, RemovedChildSurvivesWhileSharedAndIsDetached) {
    const Node root = sampleTree();
    const Node a = root->getChild("a");
    root->removeChild("a");
    EXPECT_EQ(root->childOrder, (Names{"d"}));
    EXPECT_TRUE(root->findChild("a").isNull());
    EXPECT_EQ(a->parent, nullptr);
    // The count is 1 because removal dropped the root's stored pointer, leaving only the local a.
    EXPECT_EQ(a.getCount(), 1);
    EXPECT_EQ(a->find("b.c")->getPath(), "a.b.c") << "a detached node keeps its children";
    try {
        root->removeChild("a");
        FAIL() << "no exception";
    } catch (const ConfNode::RemoveChild_NotFound& e) {
        EXPECT_EQ(e.getFullMessage(false),
                  "Cannot remove child node \"a\" under \"root\" because no such child exists");
    }
}

TEST(ConfNodeTest, ChildOutlivingItsParentForgetsIt) {
    Node child;
    {
        const Node root = sampleTree();
        // child holds the only reference to b from outside the tree. When root goes, a (held only
        // by root) goes too, and b's parent pointer is cleared.
        child = root->find("a.b");
    }
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(child->getPath(), "b");
    EXPECT_EQ(child->find("c")->getPath(), "b.c");
}

TEST(ConfNodeTest, StoredPointerFailingItsCheckIsReportedByLookups) {
    const Node root = sampleTree();
    // A reference to the pointer stored in the children map, so changing its guard changes what
    // the lookups below see.
    SmartPointer<ConfNode>& stored = root->children.at("a");
    const void* guard = stored.guard;
    stored.guard = &guard; // what a stray write would leave
    // Each lookup, removal and copy checks the stored pointer before using it and throws
    // InvalidPointer.
    EXPECT_THROW(root->find("a.b"), SmartPointer<ConfNode>::InvalidPointer);
    EXPECT_THROW(root->getChild("a"), SmartPointer<ConfNode>::InvalidPointer);
    EXPECT_THROW(root->findChild("a"), SmartPointer<ConfNode>::InvalidPointer);
    EXPECT_THROW(root->removeChild("a"), SmartPointer<ConfNode>::InvalidPointer);
    EXPECT_THROW(ConfNode::newCopy(*root, nullptr), SmartPointer<ConfNode>::InvalidPointer);
    // The original guard is put back before the tree is released.
    stored.guard = guard;
    // No failed call changed the order, so removeChild threw before erasing anything.
    EXPECT_EQ(root->childOrder, (Names{"a", "d"}));
}

// ---- Typed values

TEST(ConfNodeTest, EachTypedAccessRequiresItsOwnType) {
    const Node root = ConfNode::newRoot();
    const Node node = addNode(root, "a", ConfNode::TypeString);
    // Each typed getter on a string node throws Get_WrongType. The message names the requested
    // kind, the node's path and its actual type.
    const std::pair<std::string, std::function<void()>> getters[] = {
        {"bool", [&] { node->getBool(); }},         {"int", [&] { node->getInt(); }},
        {"uint", [&] { node->getUInt(); }},         {"float", [&] { node->getDouble(); }},
        {"datetime", [&] { node->getDateTime(); }}, {"time-of-day", [&] { node->getTimeOfDay(); }},
        {"timezone", [&] { node->getTimeZone(); }}, {"timespan", [&] { node->getTimeSpan(); }},
        {"dir", [&] { node->getDir(); }},           {"file", [&] { node->getFile(); }},
        {"list", [&] { node->getList(); }},
    };
    for (const auto& [kind, get] : getters) {
        try {
            get();
            ADD_FAILURE() << kind << ": no exception";
        } catch (const ConfNode::Get_WrongType& e) {
            EXPECT_EQ(e.getFullMessage(false),
                      "Trying to get " + kind + " value from node root.a but this node is of type string");
        }
    }
    // Retyped to int, so that every setter below, each for some other type, is a mismatch.
    // set(1ULL) is taken as a uint value, not an int.
    node->valueType = ConfNode::TypeInt;
    const std::pair<std::string, std::function<void()>> setters[] = {
        {"bool value", [&] { node->set(true); }},
        {"uint value", [&] { node->set(1ULL); }},
        {"float value", [&] { node->set(1.5); }},
        {"string value", [&] { node->set("x"); }},
        {"datetime value", [&] { node->set(DateTime(0)); }},
        {"time-of-day value", [&] { node->set(DateTimeDetails()); }},
        {"timezone value", [&] { node->set(TimeZone("+01:00")); }},
        {"timespan value", [&] { node->set(TimeSpan(1)); }},
        {"dir value", [&] { node->setDir("/a"); }},
        {"file value", [&] { node->setFile("/a"); }},
        {"list value", [&] { node->setList("a", ','); }},
        {"list value", [&] { node->setList(Names{"a"}, ','); }},
        {"add list value element", [&] { node->addListElement("a"); }},
    };
    for (const auto& [what, set] : setters) {
        try {
            set();
            ADD_FAILURE() << what << ": no exception";
        } catch (const ConfNode::Set_WrongType& e) {
            EXPECT_EQ(e.getFullMessage(false),
                      "Trying to set " + what + " in node root.a but this node is of type int");
        }
    }
    EXPECT_EQ(node->value, "") << "a refused set stores nothing";
}

TEST(ConfNodeTest, SettersStoreCanonicalTextAndGettersReadIt) {
    const Node flag = ConfNode::newNode("n", ConfNode::TypeBool);
    flag->set(true);
    EXPECT_EQ(flag->value, "true");
    flag->set(false);
    EXPECT_EQ(flag->value, "false");

    const Node number = ConfNode::newNode("n", ConfNode::TypeInt);
    // set stores the decimal text. A plain int goes through the same integer path and reads back
    // through getInt.
    number->set(-42LL);
    EXPECT_EQ(number->value, "-42");
    number->set(7);
    EXPECT_EQ(number->getInt(), 7);

    const Node unsignedNumber = ConfNode::newNode("n", ConfNode::TypeUInt);
    // The largest 64-bit unsigned value round-trips through its text form.
    unsignedNumber->set(18446744073709551615ULL);
    EXPECT_EQ(unsignedNumber->getUInt(), 18446744073709551615ULL);

    const Node real = ConfNode::newNode("n", ConfNode::TypeFloat);
    real->set(2.5);
    EXPECT_EQ(real->value, "2.5");
    EXPECT_EQ(real->getDouble(), 2.5);

    const Node text = ConfNode::newNode("n", ConfNode::TypeString);
    text->set(std::string(" as is "));
    EXPECT_EQ(text->getString(), " as is ");

    const Node instant = ConfNode::newNode("n", ConfNode::TypeDateTime);
    instant->set(DateTime(DateTimeDetails("2024-03-05T14:07:09Z")));
    // Date-times are stored in UTC with three-digit milliseconds and a trailing Z.
    EXPECT_EQ(instant->value, "2024-03-05T14:07:09.000Z");
    EXPECT_EQ(instant->getDateTime().getGmtString(true, false, false), "2024-03-05T14:07:09.000Z");

    const Node timeOfDay = ConfNode::newNode("n", ConfNode::TypeTimeOfDay);
    timeOfDay->set(DateTimeDetails("2000-01-01T14:07:09Z"));
    // A time of day keeps only the time part of the given details; the date 2000-01-01 is dropped.
    EXPECT_EQ(timeOfDay->value, "14:07:09.000Z");
    EXPECT_EQ(timeOfDay->getTimeOfDay().hour, 14);

    const Node zone = ConfNode::newNode("n", ConfNode::TypeTimeZone);
    zone->set(TimeZone("-05:30"));
    EXPECT_EQ(zone->value, "-05:30");
    // Offsets are held in milliseconds: -(5 * 3600000 + 30 * 60000) = -19800000.
    EXPECT_EQ(zone->getTimeZone().offset, -(5 * TimeSpan::MillisecondsPerHour + 30 * 60000));

    const Node span = ConfNode::newNode("n", ConfNode::TypeTimeSpan);
    span->set(TimeSpan(0, 0, 1, 2, 0, 1, 500));
    EXPECT_EQ(span->value, "P1DT2H1.500S");

    const Node dir = ConfNode::newNode("n", ConfNode::TypeDir);
    dir->setDir("/opt/./x/../y");
    // setDir resolves "." and ".." components before storing: "/opt/./x/../y" becomes "/opt/y".
    EXPECT_EQ(dir->value, "/opt/y");
    dir->value = "/opt//y/";
    // getDir normalizes again on reading, so text written straight into value loses doubled and
    // trailing slashes.
    EXPECT_EQ(dir->getDir(), "/opt/y");
    const Node file = ConfNode::newNode("n", ConfNode::TypeFile);
    file->setFile("/a/b/../c.oconf");
    EXPECT_EQ(file->getFile(), "/a/c.oconf");
}

TEST(ConfNodeTest, BoolIsTrueOnlyForFiveExactWords) {
    const Node node = ConfNode::newNode("n", ConfNode::TypeBool);
    const std::pair<const char*, bool> rows[] = {
        {"true", true},  {"yes", true}, {"on", true}, {"active", true}, {"ok", true},
        {"TRUE", false}, {"1", false},  {"", false},  {"On", false},    {" ok", false},
    };
    // Matching is exact and case sensitive. "1", empty text, mixed case and a leading blank are
    // all false, and getAsString renders either result as "true" or "false".
    for (const auto& [text, expected] : rows) {
        node->value = text;
        EXPECT_EQ(node->getBool(), expected) << text;
        EXPECT_EQ(node->getAsString(), expected ? "true" : "false") << text;
    }
}

TEST(ConfNodeTest, GetAsStringRendersEveryType) {
    struct Row {
        int type;
        std::string value;
        std::string text;
    };
    // Int "007" renders as "7", and unparsable "x" as "0". The UTC time 14:07 shows as 16:07 local
    // in the fixed +02:00 zone, without a suffix. Types with no scalar text (none, sub-entries,
    // local string and code 6) render empty.
    const Row rows[] = {
        {ConfNode::TypeNone, "x", ""},
        {ConfNode::TypeInt, "007", "7"},
        {ConfNode::TypeInt, "x", "0"},
        {ConfNode::TypeUInt, "12", "12"},
        {ConfNode::TypeFloat, "1.50", "1.5"},
        {ConfNode::TypeString, " a b ", " a b "},
        {ConfNode::TypeDateTime, "2024-03-05T14:07:09.000Z", "2024-03-05T16:07:09.000"},
        {ConfNode::TypeTimeOfDay, "14:07:09.000Z", "14:07:09"},
        {ConfNode::TypeTimeZone, "+0100", "+01:00"},
        {ConfNode::TypeTimeSpan, "PT90M", "PT1H30M"},
        {ConfNode::TypeDir, "/a//b/./c/", "/a/b/c"},
        {ConfNode::TypeFile, "/a/../f", "/f"},
        {ConfNode::TypeSubEntries, "x", ""},
        {6, "x", ""},
        {ConfNode::TypeLocalString, "x", ""},
    };
    for (const Row& row : rows) {
        const Node node = ConfNode::newNode("n", row.type);
        node->value = row.value;
        EXPECT_EQ(node->getAsString(), row.text) << row.type << " " << row.value;
    }
}

// ---- Lists

TEST(ConfNodeTest, SetListSplitsAtEverySeparator) {
    // Each separator ends an element, and text after the last separator counts only if it is
    // non-empty. So "a,,b," gives a, "", b, while "," gives one empty element and ",," gives two.
    // Blanks are kept.
    const std::pair<std::string, Names> rows[] = {
        {"a,,b,", {"a", "", "b"}},
        {",a", {"", "a"}},
        {"", {}},
        {"a", {"a"}},
        {",", {""}},
        {",,", {"", ""}},
        {"a,b", {"a", "b"}},
        {" a , b ", {" a ", " b "}},
    };
    const Node node = ConfNode::newNode("n", ConfNode::TypeList);
    for (const auto& [text, elements] : rows) {
        node->setList(text, ',');
        EXPECT_EQ(node->getList(), elements) << text;
    }
    EXPECT_EQ(node->separator, ',');
}

TEST(ConfNodeTest, ListTextJoinsWithoutLeadingSeparator) {
    // A separator is written before each element only once the text so far is non-empty. For {"",
    // "a"} the empty first element leaves the text empty, so the result is "a". For {"a", ""} the
    // result is "a,".
    const std::pair<Names, std::string> rows[] = {
        {{"a", "b"}, "a,b"}, {{"", "a"}, "a"}, {{"a", "", "b"}, "a,,b"}, {{}, ""}, {{"a", ""}, "a,"},
    };
    const Node node = ConfNode::newNode("n", ConfNode::TypeList);
    for (const auto& [elements, text] : rows) {
        node->setList(elements, ',');
        EXPECT_EQ(node->getAsString(), text);
    }
    // The separator passed to setList is stored on the node, and addListElement joins with it: "a"
    // then "b" gives "a\nb".
    node->setList(Names{"a"}, '\n');
    node->addListElement("b");
    EXPECT_EQ(node->getAsString(), "a\nb");
}

// ---- Attributes and custom parameters

TEST(ConfNodeTest, AttributesEraseOnEmptyValue) {
    ConfNode node("n");
    node.setAttribute("owner", "ops");
    EXPECT_EQ(node.getAttribute("owner", false), "ops");
    // Setting an empty value erases the attribute. Afterwards getAttribute with true returns
    // empty, and with false it throws GetAttribute_NotFound.
    node.setAttribute("owner", "");
    EXPECT_TRUE(node.attributes.empty());
    EXPECT_EQ(node.getAttribute("owner", true), "");
    EXPECT_THROW(node.getAttribute("owner", false), ConfNode::GetAttribute_NotFound);
}

TEST(ConfNodeTest, CustomParamsIgnoreEmptyKeysAndEraseOnEmptyValue) {
    ConfNode node("n");
    // An empty key is ignored, so only "collapsed" is stored.
    node.setCustomParam("", "x");
    node.setCustomParam("collapsed", "yes");
    EXPECT_EQ(node.customParams, (std::map<std::string, std::string>{{"collapsed", "yes"}}));
    EXPECT_EQ(node.getCustomParam("collapsed"), "yes");
    node.setCustomParam("collapsed", "");
    EXPECT_EQ(node.getCustomParam("collapsed"), "");
    EXPECT_TRUE(node.customParams.empty());
}

// ---- Copies

class RecordingInspector : public ConfNode::NodeInspector {
public:
    // Records the name of each inspected node, with "+" appended if the node already had a parent
    // at that moment.
    void inspect(ConfNode* node) override { seen.push_back(node->name + (node->parent ? "+" : "")); }
    std::vector<std::string> seen;
};

TEST(ConfNodeTest, DeepCopyKeepsOrderAndValuesButDropsCustomParams) {
    const Node root = sampleTree();
    root->setAttribute("owner", "ops");
    root->setCustomParam("collapsed", "yes");
    const Node list = addNode(root, "hosts", ConfNode::TypeList);
    list->setList("x;y", ';');
    list->value = "kept";
    root->find("a.b")->setCustomParam("collapsed", "yes");
    RecordingInspector inspector;
    const Node copy = ConfNode::newCopy(*root, &inspector);
    EXPECT_EQ(copy->childOrder, (Names{"a", "d", "hosts"}));
    EXPECT_EQ(copy->attributes, root->attributes);
    // The copy holds new node objects, not shared pointers to the source's children.
    EXPECT_NE(copy->getChild("hosts").get(), list.get());
    EXPECT_EQ(copy->getChild("hosts")->listValue, (Names{"x", "y"}));
    EXPECT_EQ(copy->getChild("hosts")->separator, ';');
    EXPECT_EQ(copy->getChild("hosts")->value, "kept");
    EXPECT_EQ(copy->find("a.b.c")->getPath(), "root.a.b.c");
    EXPECT_TRUE(copy->customParams.empty());
    EXPECT_TRUE(copy->find("a.b")->customParams.empty());
    // Children first, each before it joins its parent; the copied node itself last.
    EXPECT_EQ(inspector.seen, (std::vector<std::string>{"c", "b", "a", "e", "d", "hosts", "root"}));

    RecordingInspector constructorInspector;
    // The copy constructor copies d's children and inspects only those (here "e"), not the node
    // being built. The new node has no parent.
    const ConfNode constructed(*root->getChild("d"), &constructorInspector);
    EXPECT_EQ(constructorInspector.seen, (std::vector<std::string>{"e"}));
    EXPECT_EQ(constructed.parent, nullptr);
}

// A chain of `depth` nodes called "n" below a root; the last one holds a string value.
Node chainOf(int depth) {
    Node root = ConfNode::newRoot();
    Node tip = root;
    for (int level = 0; level < depth; ++level) {
        tip = addNode(tip, "n");
    }
    // The deepest node gets the value. For depth 0 that is the root itself.
    tip->valueType = ConfNode::TypeString;
    tip->value = "deepest";
    return root;
}

int depthOf(const ConfNode& top) {
    int depth = 0;
    // Follows the first child, in map order, down to a leaf and counts the steps. For chainOf(n)
    // each level has one child, so the result is n.
    for (const ConfNode* node = &top; !node->children.empty(); node = node->children.begin()->second.get()) {
        ++depth;
    }
    return depth;
}

// Copying, merging, the stream form and releasing cost time in proportion to the size of a tree,
// whatever its depth.
constexpr int VeryDeep = 200000;

TEST(ConfNodeTest, VeryDeepTreeIsCopiedMergedStreamedAndReleased) {
    runOnSmallStack([] {
        Node root = chainOf(VeryDeep);
        Node copy = ConfNode::newCopy(*root, nullptr);
        EXPECT_EQ(depthOf(*copy), VeryDeep);
        // merge reports true here, where both tops are named root. In the merge test below, a top
        // named "other" returns false.
        EXPECT_TRUE(copy->merge(*root));
        StringStream stream;
        root->toStream(stream);
        StringStream reading(stream.getText());
        ConfNode rebuilt("x");
        rebuilt.fromStream(reading);
        EXPECT_EQ(depthOf(rebuilt), VeryDeep);
        // Both chains are released inside the lambda, so releasing is also done on the small
        // stack.
        root.clear();
        copy.clear();
    });
}

// The text forms indent by depth, so their size grows with its square: a smaller tree does, as
// long as recursion would not fit the stack.
constexpr int DeepText = 5000;

TEST(ConfNodeTest, TextFormsAndSearchOfADeepTreeNeedNoRecursion) {
    runOnSmallStack([] {
        const Node root = chainOf(DeepText);
        std::string text;
        root->toString(text, 0);
        EXPECT_NE(text.find("value=deepest"), std::string::npos);
        EXPECT_NE(root->format().find("\"deepest\""), std::string::npos);
        Names found;
        root->search("n", "", found);
        // search finds each of the DeepText nodes named "n" along the chain.
        EXPECT_EQ(found.size(), static_cast<std::size_t>(DeepText));
    });
}

// ---- Stream forms

TEST(ConfNodeTest, StreamFormListsFieldsDepthFirst) {
    const Node root = ConfNode::newRoot();
    root->setAttribute("k", "v");
    const Node list = addNode(root, "l", ConfNode::TypeList);
    list->setList("a,b", ',');
    addNode(root, "s", ConfNode::TypeString)->value = "x";
    ParamStream stream;
    root->toStream(stream);
    std::vector<std::string> written;
    for (const auto& element : stream.elements) {
        written.push_back(ParamStream::mapElementType(element.type) + ":" + element.getAsString());
    }
    // Each node writes its name, type code and value. A list (code 13) then adds its separator,
    // element count and elements. Next come the attribute count with key/value pairs, then the
    // child count and each child in the same form, depth first.
    EXPECT_EQ(written,
              (std::vector<std::string>{
                  "string:root", "int32:0",  "string:",  "uint32:1", "string:k", "string:v", "uint32:2",
                  "string:l",    "int32:13", "string:",  "char:,",   "uint32:2", "string:a", "string:b",
                  "uint32:0",    "uint32:0", "string:s", "int32:5",  "string:x", "uint32:0", "uint32:0"}));
}

TEST(ConfNodeTest, FromStreamRebuildsWhatToStreamWrote) {
    const Node root = sampleTree();
    root->setAttribute("owner", "ops\nteam");
    const Node list = addNode(root->getChild("d"), "l", ConfNode::TypeList);
    // Hard cases for the text stream: an empty element, an element with a blank, a backslash, '\n'
    // as the separator, an attribute with a line break and an empty string value.
    list->setList(Names{"", "a b", "\\"}, '\n');
    addNode(root, "v", ConfNode::TypeString)->value = "";
    StringStream stream;
    root->toStream(stream);
    StringStream reading(stream.getText());
    ConfNode rebuilt("other");
    // The custom parameter set before reading survives, because the stream form carries none.
    rebuilt.setCustomParam("collapsed", "yes");
    rebuilt.fromStream(reading);
    std::string expected;
    std::string actual;
    root->toString(expected, 0);
    rebuilt.toString(actual, 0);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(rebuilt.find("d.l")->listValue, list->listValue);
    EXPECT_EQ(rebuilt.find("d.l")->separator, '\n');
    EXPECT_EQ(rebuilt.getCustomParam("collapsed"), "yes");
}

TEST(ConfNodeTest, FromStreamStopsWhereAShortStreamEnds) {
    ParamStream stream;
    // Name, type 13, empty value and separator ',', then a count of 4000000000 elements, of which
    // only one follows. fromStream keeps what it read and stops at the end.
    stream << std::string("n") << 13 << std::string("") << ',' << 4000000000U << std::string("a");
    ConfNode node("x");
    node.fromStream(stream);
    EXPECT_EQ(node.name, "n");
    EXPECT_EQ(node.listValue, (Names{"a"}));
}

// ---- Editing

TEST(ConfNodeTest, FindClosestStopsBeforeTheLastOrMissingSegment) {
    Node root = sampleTree();
    const std::pair<std::string, std::string> rows[] = {
        {"a.b.c", "root.a.b"}, {"a.b.x", "root.a.b"}, {"a.x.y", "root.a"},  {"x.y", "root"},
        {"a", "root"},         {"", "root"},          {"root.a.b", "root"}, {"a.b.c.d", "root.a.b.c"},
    };
    for (const auto& [path, closest] : rows) {
        // The result is the deepest existing node before the last segment. "a.b.c" stops at
        // root.a.b although c exists, and "root.a.b" stops at root because "root" is no child
        // here.
        EXPECT_EQ(root->findClosest(root, path)->getPath(), closest) << path;
    }
}

TEST(ConfNodeTest, SearchListsMatchingDescendantsInNameOrder) {
    const Node root = ConfNode::newRoot();
    addNode(addNode(root, "z"), "x");
    addNode(addNode(addNode(root, "x"), "y"), "x");
    Names found;
    root->search("x", "", found);
    // Results are paths relative to the searched node, collected in map order of names, so "x"
    // comes before "x.y.x", which comes before "z.x". A non-empty prefix such as "top" is put in
    // front of each path.
    EXPECT_EQ(found, (Names{"x", "x.y.x", "z.x"}));
    found.clear();
    root->search("y", "top", found);
    EXPECT_EQ(found, (Names{"top.x.y"}));
}

TEST(ConfNodeTest, RenamingKeepsThePositionAndRefusesTakenNames) {
    const Node root = ConfNode::newRoot();
    for (const char* name : {"a", "b", "c"}) {
        addNode(root, name);
    }
    // rename updates the parent's childOrder in place, so "z" keeps b's position.
    root->getChild("b")->rename("z");
    EXPECT_EQ(root->childOrder, (Names{"a", "z", "c"}));
    root->renameChild("a", "y");
    EXPECT_EQ(root->childOrder, (Names{"y", "z", "c"}));
    EXPECT_EQ(root->getChild("y")->name, "y");
    try {
        root->getChild("y")->rename("c");
        FAIL() << "no exception";
    } catch (const ConfNode::Rename_NewNameAlreadyExists& e) {
        EXPECT_EQ(e.getFullMessage(false),
                  "Cannot rename \"root.y\" to \"c\" because a sibling node already has that name");
    }
    // The refused rename left the order as it was.
    EXPECT_EQ(root->childOrder, (Names{"y", "z", "c"}));
    EXPECT_THROW(root->renameChild("q", "r"), ConfNode::RenameChild_NotFound);
    // A node without a parent can take any name.
    root->rename("top");
    EXPECT_EQ(root->name, "top");
}

TEST(ConfNodeTest, RenameChildOntoASiblingNameLeavesTheChildDetached) {
    const Node root = sampleTree();
    const Node a = root->getChild("a");
    // renameChild detaches the child before re-adding it under the new name. When that name is
    // taken, the add throws and the child stays out of the tree.
    EXPECT_THROW(root->renameChild("a", "d"), ConfNode::AddChild_NameAlreadyInUse);
    EXPECT_EQ(root->childOrder, (Names{"d"}));
    EXPECT_EQ(a->parent, nullptr);
}

TEST(ConfNodeTest, RenameAttributeMovesTheValue) {
    ConfNode node("n");
    node.setAttribute("a", "1");
    node.setAttribute("b", "2");
    node.renameAttribute("a", "c");
    // Attributes live in a std::map, so "c" sorts after "b" whatever the insertion order.
    EXPECT_EQ(node.attributes, (std::map<std::string, std::string>{{"b", "2"}, {"c", "1"}}));
    try {
        node.renameAttribute("x", "y");
        FAIL() << "no exception";
    } catch (const ConfNode::Rename_NoSuchAttribute& e) {
        EXPECT_EQ(e.getFullMessage(false),
                  "Cannot rename \"x\" to \"y\" because the attribute does not exist");
    }
    EXPECT_THROW(node.renameAttribute("b", "c"), ConfNode::Rename_NewNameAlreadyExists);
}

// root { p { x y z } q }
struct MoveFixture {
    MoveFixture() {
        root = ConfNode::newRoot();
        p = addNode(root, "p");
        q = addNode(root, "q");
        for (const char* name : {"x", "y", "z"}) {
            addNode(p, name);
        }
    }
    Node root, p, q;
};

TEST(ConfNodeTest, MoveChildAlongTheOrder) {
    struct Row {
        std::string name;
        int steps;
        int moved;
        Names order;
    };
    // Steps are clamped at the ends, and the return value is the number of places moved: x by 5
    // moves 2, and z by -9 moves 2. A missing or empty name, or 0 steps, moves nothing. The
    // smallest int also clamps to 2.
    const Row rows[] = {
        {"y", -1, 1, {"y", "x", "z"}},
        {"x", 2, 2, {"y", "z", "x"}},
        {"x", 5, 2, {"y", "z", "x"}},
        {"z", -9, 2, {"z", "x", "y"}},
        {"y", 0, 0, {"x", "y", "z"}},
        {"w", 1, 0, {"x", "y", "z"}},
        {"", 1, 0, {"x", "y", "z"}},
        {"y", 1, 1, {"x", "z", "y"}},
        {"z", -2147483647 - 1, 2, {"z", "x", "y"}},
    };
    for (const Row& row : rows) {
        MoveFixture tree;
        EXPECT_EQ(tree.p->moveChild(row.name, row.steps, true), row.moved) << row.name << " " << row.steps;
        EXPECT_EQ(tree.p->childOrder, row.order) << row.name << " " << row.steps;
    }
}

TEST(ConfNodeTest, MoveChildPastTheEdgeLeavesForTheParent) {
    MoveFixture tree;
    // With the flag set, a step past the front moves x out to the parent, just before p. A step
    // past the back later puts z just after p.
    EXPECT_EQ(tree.p->moveChild("x", -1, true), 1);
    EXPECT_EQ(tree.root->childOrder, (Names{"x", "p", "q"}));
    EXPECT_EQ(tree.p->childOrder, (Names{"y", "z"}));
    EXPECT_EQ(tree.root->getChild("x")->parent, tree.root.get());
    EXPECT_EQ(tree.p->moveChild("z", 1, true), 1);
    EXPECT_EQ(tree.root->childOrder, (Names{"x", "p", "z", "q"}));
    // At the top, or with a parent that has the name already, nothing moves.
    EXPECT_EQ(tree.root->moveChild("x", -1, true), 0);
    addNode(tree.p, "q");
    EXPECT_EQ(tree.p->moveChild("q", 1, true), 0);
    EXPECT_EQ(tree.p->childOrder, (Names{"y", "q"}));
}

TEST(ConfNodeTest, MoveChildWithoutFlagEntersTheNeighbourUnlessCollapsed) {
    MoveFixture tree;
    // Without the flag, stepping onto the sibling p moves q into p as its last child. Moving p
    // forwards into q makes p q's first child.
    EXPECT_EQ(tree.root->moveChild("q", -1, false), 1);
    EXPECT_EQ(tree.root->childOrder, (Names{"p"}));
    EXPECT_EQ(tree.p->childOrder, (Names{"x", "y", "z", "q"}));
    EXPECT_EQ(tree.q->parent, tree.p.get());

    MoveFixture forwards;
    addNode(forwards.q, "w");
    EXPECT_EQ(forwards.root->moveChild("p", 1, false), 1);
    EXPECT_EQ(forwards.q->childOrder, (Names{"p", "w"}));

    MoveFixture collapsed;
    collapsed.p->setCustomParam("collapsed", "yes");
    // A neighbour whose custom parameter "collapsed" is "yes" is not entered; the two nodes just
    // swap places.
    EXPECT_EQ(collapsed.root->moveChild("q", -1, false), 1);
    EXPECT_EQ(collapsed.root->childOrder, (Names{"q", "p"}));

    MoveFixture clash;
    addNode(clash.p, "q");
    // When p already has a child q, the move throws, and q stays under root in its old place.
    EXPECT_THROW(clash.root->moveChild("q", -1, false), ConfNode::AddChild_NameAlreadyInUse);
    EXPECT_EQ(clash.root->childOrder, (Names{"p", "q"}));
    EXPECT_EQ(clash.q->parent, clash.root.get());
}

TEST(ConfNodeTest, SetChildPositionMovesToTheIndex) {
    MoveFixture tree;
    tree.p->setChildPosition("z", 0);
    EXPECT_EQ(tree.p->childOrder, (Names{"z", "x", "y"}));
    // An index past the end puts the child last, and an unknown name changes nothing.
    tree.p->setChildPosition("z", 7);
    EXPECT_EQ(tree.p->childOrder, (Names{"x", "y", "z"}));
    tree.p->setChildPosition("w", 0);
    EXPECT_EQ(tree.p->childOrder, (Names{"x", "y", "z"}));
}

TEST(ConfNodeTest, EnsureNodePathCreatesOnlyWhatIsMissing) {
    const Node root = ConfNode::newRoot();
    // Missing intermediate nodes are created with TypeNone, and only the last gets the requested
    // type.
    const Node c = root->ensureNodePath("a.b.c", ConfNode::TypeString);
    ASSERT_FALSE(c.isNull());
    EXPECT_EQ(c->getPath(), "root.a.b.c");
    EXPECT_EQ(c->valueType, ConfNode::TypeString);
    EXPECT_EQ(root->find("a")->valueType, ConfNode::TypeNone);
    EXPECT_EQ(root->find("a.b")->valueType, ConfNode::TypeNone);
    // An existing path returns the existing node, and its type stays the same.
    EXPECT_EQ(root->ensureNodePath("a.b.c", ConfNode::TypeInt).get(), c.get());
    EXPECT_EQ(c->valueType, ConfNode::TypeString);
    EXPECT_EQ(root->ensureNodePath("a.${x.y}", ConfNode::TypeInt)->getPath(), "root.a.${x.y}");
    EXPECT_TRUE(root->ensureNodePath("", 0).isNull());
    EXPECT_TRUE(root->ensureNodePath("a..d", 0).isNull());
    EXPECT_EQ(root->find("a")->childOrder, (Names{"b", "${x.y}"}));
}

TEST(ConfNodeTest, MergeTakesValuesAttributesAndMissingChildren) {
    const Node target = sampleTree();
    target->setAttribute("keep", "1");
    target->setAttribute("both", "old");
    const Node list = addNode(target, "l", ConfNode::TypeList);
    list->setList("a", ',');
    const Node other = ConfNode::newRoot();
    other->setAttribute("both", "new");
    other->valueType = ConfNode::TypeString;
    other->value = "v";
    addNode(addNode(other, "a"), "z");
    addNode(other, "n");
    const Node otherList = addNode(other, "l", ConfNode::TypeString);
    otherList->value = "text";
    // target takes other's value and attribute values and keeps its own extra attributes. Missing
    // children are copied in, and same-named children are merged in turn, so a gains z.
    EXPECT_TRUE(target->merge(*other));
    EXPECT_EQ(target->value, "v");
    EXPECT_EQ(target->attributes, (std::map<std::string, std::string>{{"both", "new"}, {"keep", "1"}}));
    EXPECT_EQ(target->childOrder, (Names{"a", "d", "l", "n"}));
    EXPECT_EQ(target->getChild("a")->childOrder, (Names{"b", "z"}));
    // l takes the string type from other but keeps its listValue.
    EXPECT_EQ(list->valueType, ConfNode::TypeString);
    EXPECT_EQ(list->listValue, (Names{"a"}));
    EXPECT_NE(target->getChild("n").get(), other->getChild("n").get());

    std::string before;
    target->toString(before, 0);
    // When the tops' names differ, merge returns false and the toString dump stays byte-for-byte
    // the same.
    EXPECT_FALSE(target->merge(*ConfNode::newNode("other", 0)));
    std::string after;
    target->toString(after, 0);
    EXPECT_EQ(after, before);
}

TEST(ConfNodeTest, ChangeValueTypeConvertsTheText) {
    struct Row {
        int from;
        std::string value;
        int to;
        int type;
        std::string converted;
    };
    // Converting to bool maps "yes" to "true" and "maybe" to "false". Targets none, list, 6, 14
    // and -1 keep both the type and the value. "-0012" becomes "-12", and an unchanged type keeps
    // "on" as written.
    const Row rows[] = {
        {ConfNode::TypeString, "yes", ConfNode::TypeBool, ConfNode::TypeBool, "true"},
        {ConfNode::TypeString, "maybe", ConfNode::TypeBool, ConfNode::TypeBool, "false"},
        {ConfNode::TypeString, "x", ConfNode::TypeNone, ConfNode::TypeString, "x"},
        {ConfNode::TypeString, "x", ConfNode::TypeList, ConfNode::TypeString, "x"},
        {ConfNode::TypeString, "x", 6, ConfNode::TypeString, "x"},
        {ConfNode::TypeString, "x", 14, ConfNode::TypeString, "x"},
        {ConfNode::TypeString, "x", -1, ConfNode::TypeString, "x"},
        {ConfNode::TypeString, "-0012", ConfNode::TypeInt, ConfNode::TypeInt, "-12"},
        {ConfNode::TypeString, "12", ConfNode::TypeUInt, ConfNode::TypeUInt, "12"},
        {ConfNode::TypeInt, "3", ConfNode::TypeFloat, ConfNode::TypeFloat, "3"},
        {ConfNode::TypeInt, "3", ConfNode::TypeDir, ConfNode::TypeDir, "3"},
        {ConfNode::TypeString, "2024-03-05T14:07:09Z", ConfNode::TypeDateTime, ConfNode::TypeDateTime,
         "2024-03-05T14:07:09.000Z"},
        {ConfNode::TypeString, "2024-03-05T14:07:09Z", ConfNode::TypeTimeOfDay, ConfNode::TypeTimeOfDay,
         "14:07:09.000Z"},
        {ConfNode::TypeString, "+0130", ConfNode::TypeTimeZone, ConfNode::TypeTimeZone, "+01:30"},
        {ConfNode::TypeString, "PT90M", ConfNode::TypeTimeSpan, ConfNode::TypeTimeSpan, "PT1H30M"},
        {ConfNode::TypeBool, "on", ConfNode::TypeBool, ConfNode::TypeBool, "on"},
    };
    for (const Row& row : rows) {
        const Node node = ConfNode::newNode("n", row.from);
        node->value = row.value;
        node->changeValueType(row.to);
        // valueType is a std::uint32_t, so the expected type is cast to compare.
        EXPECT_EQ(node->valueType, static_cast<std::uint32_t>(row.type)) << row.value << " to " << row.to;
        EXPECT_EQ(node->value, row.converted) << row.value << " to " << row.to;
    }
}

// ---- Renderings

TEST(ConfNodeTest, ToStringDumpsValuesOnlyWhereThereIsText) {
    const Node root = ConfNode::newRoot();
    root->setAttribute("owner", "ops");
    addNode(root, "s", ConfNode::TypeString)->value = "v";
    addNode(root, "empty", ConfNode::TypeString);
    addNode(root, "l", ConfNode::TypeList)->setList("a,b", ',');
    std::string text = "before\n";
    // Output is appended to the existing text, with tabs per depth starting at the given level. A
    // type and value line is written only for a node with value text, so "empty" and the list show
    // none.
    root->toString(text, 1);
    EXPECT_EQ(text, "before\n"
                    "\troot\n\t{\n\t\towner=ops\n"
                    "\t\ts\n\t\t{\n\t\t\ttype=string\n\t\t\tvalue=v\n\t\t}\n"
                    "\t\tempty\n\t\t{\n\t\t}\n"
                    "\t\tl\n\t\t{\n\t\t}\n"
                    "\t}\n");
}

TEST(ConfNodeTest, ObjectFormKeepsTypeValueAttributesAndChildren) {
    const Node root = ConfNode::newRoot();
    root->setAttribute("owner", "ops \"team\"");
    addNode(root, "n", ConfNode::TypeInt)->value = "5";
    addNode(root, "b");
    ObjectStream stream;
    root->toStream(stream);
    ASSERT_EQ(stream.getObjects().size(), 1U);
    const ObjectStream::Object& object = *stream.getObjects().front();
    EXPECT_EQ(object.key, "root");
    // A TypeNone node gets no "type" attribute.
    EXPECT_EQ(object.attributes.count("type"), 0U);
    ASSERT_EQ(object.children.size(), 2U);
    const ObjectStream::Object& number = *object.children.front();
    int type = 0;
    EXPECT_TRUE(number.attributes.at("type").get(type));
    EXPECT_EQ(type, ConfNode::TypeInt);
    EXPECT_EQ(number.attributes.at("value").getAsString(), "5");
    // format quotes names, keys and text values and escapes inner quotes with a backslash. Type
    // codes are written bare, such as 2 for int.
    EXPECT_EQ(root->format(), "\"root\"\n{\n\t\"owner\"=\"ops \\\"team\\\"\"\n"
                              "\t\"n\"\n\t{\n\t\t\"type\"=2\n\t\t\"value\"=\"5\"\n\t}\n"
                              "\t\"b\"\n\t{\n\t}\n}\n");
}

} // namespace
