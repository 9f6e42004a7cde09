// Configuration nodes: navigation, structure, typed values and the editing operations.
#include "ConfNode.h"

#include "Logger.h"
#include "ObjectStream.h"
#include "PathTools.h"
#include "StringTools.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

namespace ArdenoCorelib {

using ArdenoFilelib::PathTools;

namespace {

const char* const SourceName = "libraries/corelib/source/ConfNode";
const char* const OutOfMemoryTemplate = "@out-of-memory{Out of memory};";

// Passes SourceName with a line number to Logger::formatSource; each exception thrown in this file
// carries the result as its source.
std::string sourceLine(unsigned int line) {
    return Logger::formatSource(SourceName, line);
}

// mapConfType(std::string) tries every code from 0 up to this one, so a type code above
// TypeLocalSet could not be found by name unless this constant follows it.
constexpr int LastTypeCode = ConfNode::TypeLocalSet;

// The name of an assigned type code; null for the others.
const char* typeName(int type) {
    switch (type) {
    case ConfNode::TypeNone:
        return "none";
    case ConfNode::TypeBool:
        return "bool";
    case ConfNode::TypeInt:
        return "int";
    case ConfNode::TypeUInt:
        return "uint";
    case ConfNode::TypeFloat:
        return "float";
    case ConfNode::TypeString:
        return "string";
    case ConfNode::TypeDateTime:
        return "datetime";
    case ConfNode::TypeTimeOfDay:
        return "time-of-day";
    case ConfNode::TypeTimeZone:
        return "timezone";
    case ConfNode::TypeTimeSpan:
        return "timespan";
    case ConfNode::TypeDir:
        return "dir";
    case ConfNode::TypeFile:
        return "file";
    case ConfNode::TypeList:
        return "list";
    case ConfNode::TypeSubEntries:
        return "sub-entries";
    case ConfNode::TypeAttributes:
        return "attributes";
    case ConfNode::TypeSystemString:
        return "system string";
    case ConfNode::TypeLocalInt:
        return "local int";
    case ConfNode::TypeLocalUInt:
        return "local uint";
    case ConfNode::TypeLocalFloat:
        return "local float";
    case ConfNode::TypeLocalString:
        return "local string";
    case ConfNode::TypeLocalSet:
        return "local set";
    default:
        return nullptr;
    }
}

// The comparison is exact and case-sensitive: "yes" counts as true, while "Yes", "1" or any other
// text counts as false. getBool and changeValueType both rely on it.
bool isTrueWord(const std::string& text) {
    return text == "true" || text == "yes" || text == "on" || text == "active" || text == "ok";
}

// set(DateTime) and changeValueType store datetimes through this one call, so both produce the
// same text.
std::string gmtText(const DateTime& instant) {
    return instant.getGmtString(true, false, false);
}

// The time of day of an instant: its GMT text after the "T".
std::string timeOfDayText(const DateTime& instant) {
    std::string text = gmtText(instant);
    StringTools::split(text, 'T');
    return text;
}

} // namespace

ConfNode::NodeInspector::~NodeInspector() = default;

// ---- Construction and destruction

ConfNode::ConfNode() = default;

ConfNode::ConfNode(const std::string& name) : name(name) {}

// The code is stored as given, without a range check; mapConfType reports an unassigned code as
// "undefined".
ConfNode::ConfNode(const std::string& name, int type)
    : name(name), valueType(static_cast<std::uint32_t>(type)) {}

// Unlike newCopy, this inspects only the copied descendants and never the new node itself.
ConfNode::ConfNode(const ConfNode& source, NodeInspector* inspector) {
    copy(source, inspector);
}

ConfNode::~ConfNode() {
    // Uses the loop in releaseChildren, so a deep tree does not recurse through the child tables'
    // destructors.
    releaseChildren();
}

// Nested destructors would use one stack frame per level, so a deep tree is taken apart in a loop
// over a stack of child tables, in the order nested destructors would take: a child whose last
// reference is in a table hands its own table over first and goes once that is empty. Children
// shared elsewhere survive, detached.
void ConfNode::releaseChildren() noexcept {
    // A leaf needs no work, and neither does a node whose table was already handed to an outer
    // loop. Such a node then ends here without starting a second loop.
    if (children.empty()) {
        return;
    }
    std::vector<ChildTable> pending;
    try {
        // From here on this node's own table is no longer used; pending owns the entries.
        pending.push_back(std::move(children));
    } catch (const std::bad_alloc&) {
        return; // the table goes with this node, by nested destructors
    }
    while (!pending.empty()) {
        ChildTable& table = pending.back();
        if (table.empty()) {
            pending.pop_back();
            continue;
        }
        const auto entry = table.begin();
        const SmartPointer<ConfNode>& child = entry->second;
        // Only a live child that passes these checks on its pointer is detached or descended into.
        // Any other entry is simply erased.
        if (child.object != nullptr && child.guard == &SecurityInt && child.getCount() > 0) {
            ConfNode& node = *child.object;
            // The node may outlive this tree through other pointers, so it must not keep pointing
            // at a parent that is being destroyed; afterwards it acts as a root for getPath and
            // getParent.
            node.parent = nullptr;
            // A count of 1 means this table holds the last reference, so erasing the entry now
            // would destroy the node and, recursively, its children. Its table is handed over
            // first instead. With more references the subtree survives whole and keeps its
            // children.
            if (child.getCount() == 1 && !node.children.empty()) {
                try {
                    pending.push_back(std::move(node.children));
                    continue;
                } catch (const std::bad_alloc&) {
                    // This subtree then goes by nested destructors.
                }
            }
        }
        // A last-reference child reaches this point only with an empty table, so its destructor
        // returns at once.
        table.erase(entry);
    }
}

// Turns a bad_alloc into the exception type the caller names. It also stores the pointer's shared
// count in factoryCount, which getParent later joins to give out a counted pointer to a parentless
// node.
template <class OutOfMemory>
SmartPointer<ConfNode> ConfNode::allocate(const std::string& nodeName, int type) {
    SmartPointer<ConfNode> node;
    try {
        node = SmartPointer<ConfNode>::make(nodeName, type);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(OutOfMemoryTemplate, sourceLine(__LINE__));
    }
    node->factoryCount = node.count;
    return node;
}

SmartPointer<ConfNode> ConfNode::newNode(const std::string& name, int type) {
    return allocate<Factory_OutOfMemory>(name, type);
}

SmartPointer<ConfNode> ConfNode::newBranchNode(const std::string& name) {
    return newNode(name, TypeNone);
}

// The name "root" lets find accept paths that start with "root.".
SmartPointer<ConfNode> ConfNode::newRoot() {
    return newNode("root", TypeNone);
}

// newNode gives the copy a factoryCount, so getParent works on its children. The inspector sees
// every descendant first and this new root last.
SmartPointer<ConfNode> ConfNode::newCopy(const ConfNode& source, NodeInspector* inspector) {
    SmartPointer<ConfNode> node = newNode(std::string(), TypeNone);
    node->copy(source, inspector);
    if (inspector != nullptr) {
        inspector->inspect(node.get());
    }
    return node;
}

// Copies without recursion, so that the depth of the source does not matter. Each pending entry
// is a node whose children are still being copied; a finished node is inspected and then appended
// to its parent's copy, so the order of inspection and of the children is that of nested copies.
void ConfNode::copy(const ConfNode& source, NodeInspector* inspector) {
    struct PendingCopy {
        const ConfNode* source;
        ConfNode* target;
        SmartPointer<ConfNode> held; // null for this node itself
        std::list<std::string>::const_iterator nextChild;
    };
    // The copy starts as a root wherever the source sits; the source's parent is never taken over.
    parent = nullptr;
    copyOwnValues(source);
    std::vector<PendingCopy> pending;
    pending.push_back({&source, this, SmartPointer<ConfNode>(), source.childOrder.begin()});
    while (!pending.empty()) {
        PendingCopy& current = pending.back();
        // All children of current.source are copied. held is null only for the entry of this node,
        // so the last pop appends nothing and leaves the inspection of this node to the caller.
        if (current.nextChild == current.source->childOrder.end()) {
            const SmartPointer<ConfNode> finished = current.held;
            pending.pop_back();
            if (!pending.empty()) {
                if (inspector != nullptr) {
                    inspector->inspect(finished.get());
                }
                // The finished copy already has its name from copyOwnValues, so addChild keys it
                // exactly as in the source. Names within one source table are distinct, so no
                // clash arises.
                pending.back().target->addChild(finished);
            }
            continue;
        }
        // The cursor is advanced before push_back. push_back may reallocate pending and leave
        // `current` dangling, so `current` is not used after it.
        const SmartPointer<ConfNode>& sourceChild = current.source->storedChild(*current.nextChild++);
        // The empty name is replaced in the next line, before the copy is appended anywhere.
        SmartPointer<ConfNode> childCopy = newNode(std::string(), TypeNone);
        childCopy->copyOwnValues(*sourceChild);
        ConfNode* target = childCopy.get();
        pending.push_back({sourceChild.get(), target, std::move(childCopy), sourceChild->childOrder.begin()});
    }
}

// Only these fields travel. customParams, children, parent and factoryCount are not copied, so a
// mark such as "collapsed" is lost in copies and merges.
void ConfNode::copyOwnValues(const ConfNode& source) {
    name = source.name;
    valueType = source.valueType;
    attributes = source.attributes;
    value = source.value;
    listValue = source.listValue;
    separator = source.separator;
}

// ---- Type names

std::string ConfNode::mapConfType(int type) {
    const char* const found = typeName(type);
    // Codes without a name, including every code above LastTypeCode, render as "undefined".
    return found != nullptr ? found : "undefined";
}

int ConfNode::mapConfType(std::string name) {
    // Matching ignores case: "Local Int" becomes "local int" and maps to TypeLocalInt. An unknown
    // name, including "undefined", gives TypeNone, so an unassigned code does not survive a round
    // trip through text.
    StringTools::lower(name);
    for (int code = 0; code <= LastTypeCode; ++code) {
        const char* const candidate = typeName(code);
        if (candidate != nullptr && name == candidate) {
            return code;
        }
    }
    return TypeNone;
}

// ---- Identity and navigation

std::string ConfNode::getPath() const {
    // Joins names with dots from the topmost ancestor down. A node "port" under "net" under a root
    // named "root" gives "root.net.port". Dots inside names are not escaped.
    std::string path = name;
    for (const ConfNode* ancestor = parent; ancestor != nullptr; ancestor = ancestor->parent) {
        path.insert(0, ancestor->name + ".");
    }
    return path;
}

// The grandparent's table holds a counted pointer to the parent; a topmost parent is shared only by
// the pointers its factory made, whose count it keeps. A non-counted reference could outlive it.
SmartPointer<ConfNode> ConfNode::getParent() const {
    if (parent == nullptr) {
        throw GetParent_NoParent("", sourceLine(__LINE__));
    }
    // With a grandparent, its stored pointer is returned, so the caller shares the same count as
    // the table.
    if (parent->parent != nullptr) {
        return parent->parent->storedChild(parent->name);
    }
    // The parent is a root that was not made by allocate, for example one built by a constructor,
    // so there is no count to join.
    if (parent->factoryCount == nullptr) {
        throw GetParent_NotShared(
            "@conf-node.get-parent.not-shared{The parent of node \"%\" is not held by shared pointers};",
            sourceLine(__LINE__), ParamStream() << getPath());
    }
    return SmartPointer<ConfNode>::joining(parent, parent->factoryCount);
}

// Returns a reference into the table; it is valid only until that entry is erased. The NotFound
// exception carries an empty message.
const SmartPointer<ConfNode>& ConfNode::storedChild(const std::string& childName) const {
    const auto entry = children.find(childName);
    if (entry == children.end()) {
        throw GetChild_NotFound("", sourceLine(__LINE__));
    }
    entry->second.ensureValid(0);
    return entry->second;
}

SmartPointer<ConfNode> ConfNode::getChild(const std::string& childName) const {
    // Returns a copy, so the caller holds its own reference even if the child is removed later.
    return storedChild(childName);
}

SmartPointer<ConfNode> ConfNode::findChild(const std::string& childName) const {
    const auto entry = children.find(childName);
    // The lenient form of getChild: a missing name gives a null pointer instead of an exception.
    return entry == children.end() ? SmartPointer<ConfNode>() : entry->second;
}

SmartPointer<ConfNode> ConfNode::find(std::string path) const {
    static const std::string RootPrefix = "root.";
    // The prefix is stripped only when this node is a parentless node named "root", as newRoot
    // makes. Elsewhere "root." is an ordinary first segment.
    if (parent == nullptr && name == "root" && path.compare(0, RootPrefix.size(), RootPrefix) == 0) {
        path.erase(0, RootPrefix.size());
    }
    const ConfNode* node = this;
    while (true) {
        // The path is consumed segment by segment. An empty path, a leading dot or a doubled dot
        // gives an empty segment and so a null result. A single trailing dot is dropped: "net."
        // finds net.
        const std::string segment = splitPath(path);
        if (segment.empty()) {
            return SmartPointer<ConfNode>();
        }
        const auto entry = node->children.find(segment);
        if (entry == node->children.end()) {
            return SmartPointer<ConfNode>();
        }
        entry->second.ensureValid(0);
        if (path.empty()) {
            return entry->second;
        }
        // Descends through the raw object; the table entry just checked keeps it alive during the
        // lookup.
        node = entry->second.object;
    }
}

std::set<std::string> ConfNode::getChildren() const {
    std::set<std::string> names;
    for (const auto& entry : children) {
        // The hint is the end, so names arriving in sorted order are inserted without a search.
        // The result holds names only and is sorted, not in childOrder's order.
        names.insert(names.end(), entry.first);
    }
    return names;
}

int ConfNode::getChildPosition(const std::string& childName) const {
    const auto position = std::find(childOrder.begin(), childOrder.end(), childName);
    // Linear in the number of children. The index counts from 0 in childOrder; -1 means the name
    // is absent.
    return position == childOrder.end() ? -1 : static_cast<int>(std::distance(childOrder.begin(), position));
}

// A dot inside a "${...}" group belongs to the segment.
std::string ConfNode::splitPath(std::string& path) {
    bool inGroup = false;
    for (std::size_t index = 0; index < path.size(); ++index) {
        const char byte = path[index];
        if (inGroup) {
            // Nesting is not counted: the first '}' closes the group. An unclosed "${" takes the
            // rest of the path into the segment. Example: "a.${x.y}.b" yields "a", then "${x.y}",
            // then "b".
            inGroup = byte != '}';
        } else if (byte == '$' && index + 1 < path.size() && path[index + 1] == '{') {
            inGroup = true;
        } else if (byte == '.') {
            std::string segment = path.substr(0, index);
            path.erase(0, index + 1);
            return segment;
        }
    }
    // With no separating dot the whole remainder is the segment and path becomes empty; callers
    // treat an empty path as meaning this was the last segment.
    return std::exchange(path, std::string());
}

// ---- Structure

// Files usually list children in name order, so the table is first tried at its end, where such
// a child goes without a search.
void ConfNode::addChild(SmartPointer<ConfNode> child, std::string neighbour, bool before) {
    // The child pointer must not be null.
    ConfNode& node = *child;
    // A node without children is nobody's ancestor, so a chain built downwards costs no walk.
    const ConfNode* ancestor = this;
    while (ancestor != nullptr && ancestor != &node) {
        // The first test of the loop still catches adding a node to itself, even a childless one,
        // because ancestor starts as this.
        ancestor = node.children.empty() ? nullptr : ancestor->parent;
    }
    if (ancestor == &node) {
        throw AddChild_WouldContainItself("@conf-node.add-child.would-contain-itself{Cannot add node \"" +
                                              node.getPath() + "\" to \"" + getPath() +
                                              "\" because it is that node or one of its ancestors};",
                                          sourceLine(__LINE__));
    }
    const std::size_t countBefore = children.size();
    // try_emplace leaves an existing entry in place on a name clash, so an unchanged size means
    // the name was taken. The key is the child's name at this moment; rename and renameChild
    // re-add the child so that the key follows the name.
    const auto entry = children.try_emplace(children.end(), node.name, child);
    if (children.size() == countBefore) {
        throw AddChild_NameAlreadyInUse("@conf-node.add-child.name-already-in-use{Cannot add child node \"" +
                                            node.name + "\" to \"" + getPath() +
                                            "\" because another child with that name already exists};",
                                        sourceLine(__LINE__));
    }
    try {
        insertIntoOrder(node.name, neighbour, before);
    } catch (...) {
        // Takes the entry out again if insertIntoOrder fails, so children and childOrder always
        // list the same names.
        children.erase(entry);
        throw;
    }
    // The parent is set only once both tables hold the child. addChild does not take the child out
    // of a former parent's tables; transferChild does that afterwards.
    node.parent = this;
}

void ConfNode::insertIntoOrder(const std::string& childName, const std::string& neighbour, bool before) {
    // An empty or unknown neighbour puts the name at the front when before is set, at the end
    // otherwise. Example: [a,b,c] with neighbour b and before false gives [a,b,x,c]; neighbour z
    // with before true gives [x,a,b,c].
    auto position =
        neighbour.empty() ? childOrder.end() : std::find(childOrder.begin(), childOrder.end(), neighbour);
    if (position == childOrder.end()) {
        position = before ? childOrder.begin() : childOrder.end();
    } else if (!before) {
        ++position;
    }
    childOrder.insert(position, childName);
}

void ConfNode::removeChild(const std::string& childName) {
    const auto entry = children.find(childName);
    if (entry == children.end()) {
        throw RemoveChild_NotFound("@conf-node.remove-child.not-found{Cannot remove child node \"" +
                                       childName + "\" under \"" + getPath() +
                                       "\" because no such child exists};",
                                   sourceLine(__LINE__));
    }
    // The child object survives if other pointers still hold it, but it now acts as a root.
    entry->second->parent = nullptr;
    children.erase(entry);
    childOrder.erase(std::find(childOrder.begin(), childOrder.end(), childName));
}

// The child joins the new owner first, so that a refusal there changes nothing; it then leaves
// this node's tables without losing its new parent.
void ConfNode::transferChild(const std::string& childName, ConfNode& newOwner, const std::string& neighbour,
                             bool before) {
    // The local pointer keeps the child alive and fixed while the tables change. If newOwner is
    // this node, addChild refuses the clashing name and nothing changes.
    const SmartPointer<ConfNode> child = storedChild(childName);
    newOwner.addChild(child, neighbour, before);
    // The parent pointer is left alone here, since addChild has already pointed it at newOwner.
    children.erase(childName);
    childOrder.erase(std::find(childOrder.begin(), childOrder.end(), childName));
}

// ---- Typed values

std::string ConfNode::wrongTypeMessage(const char* operation, const std::string& what) const {
    // Example: operation "get" and what "int value from" give "@conf-node.get.wrong-type{Trying to
    // get int value from node root.a but this node is of type string};".
    return std::string("@conf-node.") + operation + ".wrong-type{Trying to " + operation + " " + what +
           " node " + getPath() + " but this node is of type " + mapConfType(static_cast<int>(valueType)) +
           "};";
}

void ConfNode::checkGetType(ConfType expected, const char* kind) const {
    // The type must match exactly; nothing is converted, so getInt on a uint node throws. Use
    // changeValueType to convert first.
    if (valueType != expected) {
        throw Get_WrongType(wrongTypeMessage("get", std::string(kind) + " value from"), sourceLine(__LINE__));
    }
}

void ConfNode::checkSetType(ConfType expected, const std::string& what) const {
    if (valueType != expected) {
        throw Set_WrongType(wrongTypeMessage("set", what + " in"), sourceLine(__LINE__));
    }
}

bool ConfNode::getBool() const {
    checkGetType(TypeBool, "bool");
    // Any text other than the true words reads as false rather than throwing.
    return isTrueWord(value);
}

long long ConfNode::getInt() const {
    checkGetType(TypeInt, "int");
    return StringTools::toInt64(value);
}

unsigned long long ConfNode::getUInt() const {
    checkGetType(TypeUInt, "uint");
    return StringTools::toUInt64(value);
}

double ConfNode::getDouble() const {
    checkGetType(TypeFloat, "float");
    return StringTools::toDouble(value);
}

std::string ConfNode::getString() const {
    checkGetType(TypeString, "string");
    return value;
}

DateTime ConfNode::getDateTime() const {
    checkGetType(TypeDateTime, "datetime");
    return DateTime(DateTimeDetails(value));
}

DateTimeDetails ConfNode::getTimeOfDay() const {
    checkGetType(TypeTimeOfDay, "time-of-day");
    // Only the time is stored. A fixed date prefix makes it full datetime text, so "08:30:00" is
    // parsed as "2000-01-01T08:30:00".
    return DateTimeDetails(DateTime(DateTimeDetails("2000-01-01T" + value)));
}

TimeZone ConfNode::getTimeZone() const {
    checkGetType(TypeTimeZone, "timezone");
    return TimeZone(value);
}

TimeSpan ConfNode::getTimeSpan() const {
    checkGetType(TypeTimeSpan, "timespan");
    return TimeSpan(value);
}

std::string ConfNode::getDir() const {
    checkGetType(TypeDir, "dir");
    // setDir stores the contracted form; each read passes it through PathTools::getValid with the
    // standard path form.
    return PathTools::getValid(value, PathTools::PathStandard);
}

std::string ConfNode::getFile() const {
    checkGetType(TypeFile, "file");
    return PathTools::getValid(value, PathTools::PathStandard);
}

// Returns the stored list itself. Changes made through it skip checkSetType and leave separator as
// it is.
std::list<std::string>& ConfNode::getList() {
    checkGetType(TypeList, "list");
    return listValue;
}

void ConfNode::set(bool newValue) {
    checkSetType(TypeBool, "bool value");
    // Every setter only replaces the text of a node that already has the matching type; it never
    // changes the type.
    value = newValue ? "true" : "false";
}

void ConfNode::set(long long newValue) {
    checkSetType(TypeInt, "int value");
    value = StringTools::toString(newValue);
}

void ConfNode::set(unsigned long long newValue) {
    checkSetType(TypeUInt, "uint value");
    value = StringTools::toString(newValue);
}

void ConfNode::set(double newValue) {
    checkSetType(TypeFloat, "float value");
    value = StringTools::toString(newValue);
}

void ConfNode::set(const std::string& newValue) {
    checkSetType(TypeString, "string value");
    value = newValue;
}

void ConfNode::set(const DateTime& newValue) {
    checkSetType(TypeDateTime, "datetime value");
    // Stored as GMT text; getAsString renders it in local time instead.
    value = gmtText(newValue);
}

void ConfNode::set(const DateTimeDetails& newValue) {
    checkSetType(TypeTimeOfDay, "time-of-day value");
    // Keeps only the part after the date, which is the form getTimeOfDay expects back.
    value = timeOfDayText(DateTime(newValue));
}

void ConfNode::set(const TimeZone& newValue) {
    checkSetType(TypeTimeZone, "timezone value");
    value = newValue.getString();
}

void ConfNode::set(const TimeSpan& newValue) {
    checkSetType(TypeTimeSpan, "timespan value");
    value = newValue.getString();
}

void ConfNode::setDir(const std::string& path) {
    checkSetType(TypeDir, "dir value");
    value = PathTools::getContracted(path);
}

void ConfNode::setFile(const std::string& path) {
    checkSetType(TypeFile, "file value");
    value = PathTools::getContracted(path);
}

// Example with ',': "a,,b," gives "a", "" and "b". A leading separator gives an empty first
// element, a trailing one adds nothing, and empty text gives an empty list. So "a,,b," is joined
// back as "a,,b".
void ConfNode::setList(const std::string& text, char newSeparator) {
    checkSetType(TypeList, "list value");
    listValue.clear();
    separator = newSeparator;
    std::size_t start = 0;
    for (std::size_t found = text.find(newSeparator); found != std::string::npos;
         found = text.find(newSeparator, start)) {
        listValue.push_back(text.substr(start, found - start));
        start = found + 1;
    }
    if (start < text.size()) {
        listValue.push_back(text.substr(start));
    }
}

void ConfNode::setList(const std::list<std::string>& items, char newSeparator) {
    checkSetType(TypeList, "list value");
    listValue = items;
    separator = newSeparator;
}

void ConfNode::addListElement(const std::string& item) {
    // The separator from the last setList stays in force.
    checkSetType(TypeList, "add list value element");
    listValue.push_back(item);
}

std::string ConfNode::getAsString() const {
    // Each case calls the getter of the type just switched on, so its type check always passes.
    // Numeric text is parsed and printed again rather than returned raw.
    switch (valueType) {
    case TypeBool:
        return getBool() ? "true" : "false";
    case TypeInt:
        return StringTools::toString(getInt());
    case TypeUInt:
        return StringTools::toString(getUInt());
    case TypeFloat:
        return StringTools::toString(getDouble());
    case TypeString:
        return value;
    case TypeDateTime:
        return getDateTime().getLocalString(true, false, false);
    case TypeTimeOfDay:
        // Skips 11 characters, the length of a date and "T" like the prefix getTimeOfDay adds, and
        // keeps the 8 after them.
        return getTimeOfDay().getString(false, false, false).substr(11, 8);
    case TypeTimeZone:
        return getTimeZone().getString();
    case TypeTimeSpan:
        return getTimeSpan().getString();
    case TypeDir:
        return getDir();
    case TypeFile:
        return getFile();
    case TypeList:
        return StringTools::join(listValue, std::string(1, separator));
    // none, sub-entries, attributes, the local types and unassigned codes render as empty text.
    default:
        return std::string();
    }
}

// ---- Attributes and custom parameters

std::string ConfNode::getAttribute(const std::string& key, bool mayBeMissing) const {
    // setAttribute never stores an empty value, so the empty string returned with mayBeMissing can
    // only mean "missing".
    const auto entry = attributes.find(key);
    if (entry != attributes.end()) {
        return entry->second;
    }
    if (!mayBeMissing) {
        // The NotFound exception carries an empty message.
        throw GetAttribute_NotFound("", sourceLine(__LINE__));
    }
    return std::string();
}

void ConfNode::setAttribute(const std::string& key, const std::string& newValue) {
    // Setting an empty value deletes the key rather than storing it.
    if (newValue.empty()) {
        attributes.erase(key);
    } else {
        attributes[key] = newValue;
    }
}

void ConfNode::renameAttribute(const std::string& oldKey, const std::string& newKey) {
    const auto entry = attributes.find(oldKey);
    if (entry == attributes.end()) {
        throw Rename_NoSuchAttribute(
            "@conf-node.rename.no-such-attribute{Cannot rename \"%\" to \"%\" because the attribute does not "
            "exist};",
            sourceLine(__LINE__), ParamStream() << oldKey << newKey);
    }
    // Renaming a key to itself also ends here, since the key exists.
    if (attributes.count(newKey) != 0) {
        throw Rename_NewNameAlreadyExists(
            "@conf-node.rename.new-name-already-exists{Cannot rename \"%\" to \"%\" because a sibling node "
            "already has that name};",
            sourceLine(__LINE__), ParamStream() << oldKey << newKey);
    }
    // The value is moved to the new key before the old entry is erased.
    attributes[newKey] = std::move(entry->second);
    attributes.erase(entry);
}

// customParams are neither written by writeOwnFields nor copied, so they live only in this object.
// A missing key reads as empty text.
std::string ConfNode::getCustomParam(const std::string& key) const {
    const auto entry = customParams.find(key);
    return entry == customParams.end() ? std::string() : entry->second;
}

void ConfNode::setCustomParam(const std::string& key, const std::string& newValue) {
    // An empty key is ignored; an empty value deletes the key.
    if (key.empty()) {
        return;
    }
    if (newValue.empty()) {
        customParams.erase(key);
    } else {
        customParams[key] = newValue;
    }
}

// ---- Editing

SmartPointer<ConfNode> ConfNode::findClosest(SmartPointer<ConfNode>& self, std::string path) {
    // Returns the deepest existing node that would be the parent of the last segment, never the
    // last node itself. Example: with a and a.b present, "a.b.c" gives a.b, "a.b" gives a, and "a"
    // gives self. self must be the pointer that holds this node.
    SmartPointer<ConfNode> closest = self;
    const ConfNode* node = this;
    while (true) {
        const std::string segment = splitPath(path);
        const auto entry = node->children.find(segment);
        if (path.empty() || entry == node->children.end()) {
            return closest;
        }
        closest = entry->second;
        node = closest.get();
    }
}

// Depth first in table order (sorted names), each level remembering its path and where it stands.
void ConfNode::search(const std::string& wanted, const std::string& prefix,
                      std::list<std::string>& out) const {
    struct Level {
        const ConfNode* node;
        ChildTable::const_iterator next;
        std::string path;
    };
    std::vector<Level> levels;
    levels.push_back({this, children.begin(), prefix});
    while (!levels.empty()) {
        Level& current = levels.back();
        if (current.next == current.node->children.end()) {
            levels.pop_back();
            continue;
        }
        const auto& [childName, child] = *current.next++;
        // With prefix "root", a child net and its child port give "root.net" and "root.net.port".
        // An empty prefix starts with bare names.
        std::string path = current.path.empty() ? childName : current.path + "." + childName;
        // Matches are reported at every depth, and the search continues below a match.
        if (childName == wanted) {
            out.push_back(path);
        }
        const ConfNode* node = child.get();
        // push_back may reallocate levels; `current` is not used after it.
        levels.push_back({node, node->children.begin(), std::move(path)});
    }
}

void ConfNode::rename(const std::string& newName) {
    // A parentless node is in no table, so only its name changes.
    if (parent == nullptr) {
        name = newName;
        return;
    }
    // Renaming to the current name also throws, since that name is in the table.
    if (parent->children.count(newName) != 0) {
        throw Rename_NewNameAlreadyExists(
            "@conf-node.rename.new-name-already-exists{Cannot rename \"%\" to \"%\" because a sibling node "
            "already has that name};",
            sourceLine(__LINE__), ParamStream() << getPath() << newName);
    }
    parent->renameChild(name, newName);
}

void ConfNode::renameChild(const std::string& oldName, const std::string& newName) {
    const SmartPointer<ConfNode> child = findChild(oldName);
    if (child.isNull()) {
        throw RenameChild_NotFound("@conf-node.rename-child.not-found{Cannot rename child node \"" + oldName +
                                       "\" under \"" + getPath() + "\" because no such child exists};",
                                   sourceLine(__LINE__));
    }
    // Example: order [a,b,c] and b renamed to z. oldPosition is 1; removal leaves [a,c]; addChild
    // appends z at 2; a move of 1-2 = -1 gives [a,z,c].
    const int oldPosition = getChildPosition(oldName);
    removeChild(oldName);
    child->name = newName;
    addChild(child);
    moveChild(newName, oldPosition - getChildPosition(newName), true);
}

// Without a sibling in the direction of the move the child leaves for the parent, next to this
// node. Without `flag`, a sibling not marked collapsed takes the child in (as its last child when
// moving back, as its first when moving on); otherwise the child moves along childOrder.
int ConfNode::moveChild(const std::string& childName, int steps, bool flag) {
    const auto position = std::find(childOrder.begin(), childOrder.end(), childName);
    // Zero steps, an empty name or an unknown child change nothing and report 0.
    if (steps == 0 || childName.empty() || position == childOrder.end()) {
        return 0;
    }
    const bool backwards = steps < 0;
    const bool atEdge = backwards ? position == childOrder.begin() : std::next(position) == childOrder.end();
    if (atEdge) {
        // The child leaves only if this node has a parent and the parent has no child of that
        // name; otherwise nothing moves.
        if (parent == nullptr || parent->children.count(childName) != 0) {
            return 0;
        }
        // The child lands just before this node when moving back, just after it when moving on.
        // Only one step is taken and reported, whatever the size of steps.
        transferChild(childName, *parent, name, backwards);
        return 1;
    }
    // The neighbour's name stays valid: only the moved child's name is erased from childOrder.
    const std::string& neighbourName = backwards ? *std::prev(position) : *std::next(position);
    if (!flag) {
        const SmartPointer<ConfNode>& neighbour = storedChild(neighbourName);
        // The neighbour keeps the child out only if its custom parameter "collapsed" is exactly
        // "yes".
        if (neighbour->getCustomParam("collapsed") != "yes") {
            transferChild(childName, *neighbour, std::string(), !backwards);
            return 1;
        }
    }
    return shiftInOrder(position, steps);
}

int ConfNode::shiftInOrder(std::list<std::string>::iterator position, int steps) {
    // llabs on a widened value avoids the overflow that negating INT_MIN as an int would cause.
    const long long wanted = std::llabs(static_cast<long long>(steps));
    long long moved = 0;
    auto destination = position;
    if (steps < 0) {
        while (moved < wanted && destination != childOrder.begin()) {
            --destination;
            ++moved;
        }
    } else {
        while (moved < wanted && std::next(destination) != childOrder.end()) {
            ++destination;
            ++moved;
        }
        ++destination;
    }
    // Movement stops at either end. Example: [a,b,c,d] with b moved by +5 stops after d, gives
    // [a,c,d,b] and returns 2; c moved by -5 gives [c,a,b,d] and returns 2. splice moves the
    // element without copying it and keeps other iterators valid.
    childOrder.splice(destination, childOrder, position);
    return static_cast<int>(moved);
}

void ConfNode::setChildPosition(const std::string& childName, unsigned position) {
    // Computed in long long and clamped to int, so a large position cannot overflow steps.
    // Example: a child at 1 with position 3 moves by +2; positions past the end stop at the last
    // place.
    const long long distance = static_cast<long long>(position) - getChildPosition(childName);
    moveChild(childName, static_cast<int>(std::clamp<long long>(distance, INT_MIN, INT_MAX)), true);
}

// Intermediate segments are created as TypeNone and only a newly created last node gets type;
// existing nodes keep their type. An empty segment returns null after any earlier segments were
// already created: "a..b" creates a and then returns null.
SmartPointer<ConfNode> ConfNode::ensureNodePath(std::string path, int type) {
    ConfNode* node = this;
    while (true) {
        const std::string segment = splitPath(path);
        if (segment.empty()) {
            return SmartPointer<ConfNode>();
        }
        SmartPointer<ConfNode> child = node->findChild(segment);
        if (child.isNull()) {
            // This exception type lets callers tell that the failure happened while creating the
            // path.
            child = allocate<EnsureNodePath_OutOfMemory>(segment,
                                                         path.empty() ? type : static_cast<int>(TypeNone));
            node->addChild(child);
        }
        if (path.empty()) {
            return child;
        }
        node = child.get();
    }
}

// Children of equal names are merged level by level from a list of pairs still to merge, so the
// depth of the trees does not matter.
bool ConfNode::merge(const ConfNode& other) {
    // Only the top names are compared; below that, children are paired by name.
    if (name != other.name) {
        return false;
    }
    std::vector<std::pair<ConfNode*, const ConfNode*>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [target, source] = pending.back();
        pending.pop_back();
        // Type, value and attributes are taken from the source. listValue, separator, customParams
        // and the child order of the target stay as they were.
        target->valueType = source->valueType;
        target->value = source->value;
        // Attributes are added or overwritten, never removed.
        for (const auto& [key, attributeValue] : source->attributes) {
            target->attributes[key] = attributeValue;
        }
        for (const std::string& childName : source->childOrder) {
            const SmartPointer<ConfNode>& sourceChild = source->storedChild(childName);
            const auto own = target->children.find(childName);
            if (own == target->children.end()) {
                // A child only the source has is copied deeply and appended at the end of the
                // target's order.
                target->addChild(newCopy(*sourceChild, nullptr));
            } else {
                pending.emplace_back(own->second.get(), sourceChild.get());
            }
        }
    }
    return true;
}

void ConfNode::changeValueType(int type) {
    // Only codes strictly between TypeNone and TypeList are accepted; the same code or any other
    // code leaves the node unchanged.
    if (type == static_cast<int>(valueType) || type <= static_cast<int>(TypeNone) ||
        type >= static_cast<int>(TypeList)) {
        return;
    }
    switch (type) {
    case TypeBool:
        // Examples: "yes" becomes "true", and "abc" becomes "false" without an error.
        value = isTrueWord(value) ? "true" : "false";
        break;
    case TypeInt:
        value = StringTools::toString(static_cast<long long>(StringTools::toInt64(value)));
        break;
    case TypeUInt:
        value = StringTools::toString(static_cast<unsigned long long>(StringTools::toUInt64(value)));
        break;
    case TypeFloat:
        value = StringTools::toString(StringTools::toDouble(value));
        break;
    // These types share plain text, so the value stays as it is.
    case TypeString:
    case TypeDir:
    case TypeFile:
        break;
    case TypeDateTime:
        value = gmtText(DateTime(DateTimeDetails(value)));
        break;
    case TypeTimeOfDay:
        value = timeOfDayText(DateTime(DateTimeDetails(value)));
        break;
    case TypeTimeZone:
        value = TimeZone(value).getString();
        break;
    case TypeTimeSpan:
        value = TimeSpan(value).getString();
        break;
    default:
        return; // unassigned code
    }
    // The type changes only after the new text has been stored. If a conversion throws, the
    // assignment never happens and the node keeps both its value and its type.
    valueType = static_cast<std::uint32_t>(type);
}

// ---- Renderings

void ConfNode::toStream(StreamBase& stream) const {
    // Only the first callback writes. The nesting is carried by the child count each node writes,
    // which fromStream uses to rebuild it.
    walk([&stream](const ConfNode& node, unsigned /*level*/) { node.writeOwnFields(stream); },
         [](const ConfNode& /*node*/, unsigned /*level*/) {});
}

void ConfNode::writeOwnFields(StreamBase& stream) const {
    // This layout must match readOwnFields field for field: name, type code, value, then list data
    // for list nodes, then attribute pairs, then child count.
    stream << name << static_cast<int>(valueType) << value;
    if (valueType == TypeList) {
        stream << separator << static_cast<unsigned int>(listValue.size());
        for (const std::string& element : listValue) {
            stream << element;
        }
    }
    stream << static_cast<unsigned int>(attributes.size());
    for (const auto& [key, attributeValue] : attributes) {
        stream << key << attributeValue;
    }
    // The count comes from childOrder, which holds the same names as the table.
    stream << static_cast<unsigned int>(childOrder.size());
}

// A node is appended to its parent once its whole subtree has been read, as nested reads would do;
// the pending entries are the nodes still reading their children. Reading stops at the first
// element that is missing or of the wrong type, so that a short or foreign stream ends the reading
// instead of producing counts of empty entries.
void ConfNode::fromStream(StreamBase& stream) {
    struct PendingNode {
        SmartPointer<ConfNode> held; // null for this node itself
        ConfNode* node;
        unsigned int childrenLeft;
    };
    std::vector<PendingNode> pending;
    unsigned int childCount = 0;
    // This node's own fields are read in place; it is never appended anywhere.
    bool complete = readOwnFields(stream, childCount);
    pending.push_back({SmartPointer<ConfNode>(), this, complete ? childCount : 0});
    while (!pending.empty()) {
        PendingNode& current = pending.back();
        if (current.childrenLeft == 0) {
            const SmartPointer<ConfNode> finished = current.held;
            pending.pop_back();
            if (!pending.empty()) {
                pending.back().node->addChild(finished);
            }
            continue;
        }
        --current.childrenLeft;
        if (!complete) {
            current.childrenLeft = 0;
            // Once a read has failed, each level left open is closed without reading. Nodes that
            // were read only partly are still appended to their parents.
            continue;
        }
        // The placeholder name is replaced as soon as the name is read.
        SmartPointer<ConfNode> child = newNode("root", TypeNone);
        complete = child->readOwnFields(stream, childCount);
        ConfNode* node = child.get();
        // push_back may reallocate pending; `current` is not used after it.
        pending.push_back({std::move(child), node, complete ? childCount : 0});
    }
}

bool ConfNode::readOwnFields(StreamBase& stream, unsigned int& childCount) {
    int type = 0;
    // The type code is stored without a range check.
    if (!stream.pull(name) || !stream.pull(type) || !stream.pull(value)) {
        return false;
    }
    valueType = static_cast<std::uint32_t>(type);
    unsigned int count = 0;
    if (valueType == TypeList) {
        // listValue is cleared only for list nodes, so a node read as another type keeps its
        // earlier list.
        listValue.clear();
        if (!stream.pull(separator) || !stream.pull(count)) {
            return false;
        }
        for (std::string element; count > 0; --count) {
            if (!stream.pull(element)) {
                return false;
            }
            listValue.push_back(element);
        }
    }
    attributes.clear();
    if (!stream.pull(count)) {
        return false;
    }
    for (std::string key, attributeValue; count > 0; --count) {
        if (!stream.pull(key) || !stream.pull(attributeValue)) {
            return false;
        }
        // A key read twice keeps its last value.
        attributes[key] = attributeValue;
    }
    return stream.pull(childCount);
}

void ConfNode::toString(std::string& out, unsigned indent) const {
    walk(
        [&out, indent](const ConfNode& node, unsigned level) {
            const std::string outer(indent + level, '\t');
            const std::string inner(indent + level + 1, '\t');
            // Example at indent plus level 1: "\tport", "\t{", then each attribute as
            // "\t\tkey=value", then type and value lines, the children, and "\t}" from the second
            // callback.
            out += outer + node.name + "\n" + outer + "{\n";
            for (const auto& [key, attributeValue] : node.attributes) {
                out += inner + key + "=" + attributeValue + "\n";
            }
            // A node with empty value text gets no type line. List items are kept in listValue,
            // not value, so they do not appear either.
            if (!node.value.empty()) {
                out += inner + "type=" + mapConfType(static_cast<int>(node.valueType)) + "\n";
                out += inner + "value=" + node.value + "\n";
            }
        },
        [&out, indent](const ConfNode& /*node*/, unsigned level) {
            out += std::string(indent + level, '\t') + "}\n";
        });
}

void ConfNode::toStream(ObjectStream& stream) const {
    walk(
        [&stream](const ConfNode& node, unsigned /*level*/) {
            stream.beginObject(node.name);
            if (!node.value.empty()) {
                // Unlike toString, the type is written as its numeric code, not its name.
                stream.setAttribute("type", PrimitiveStream::ElementDef(static_cast<int>(node.valueType)));
                stream.setAttribute("value", PrimitiveStream::ElementDef(node.value));
            }
            for (const auto& [key, attributeValue] : node.attributes) {
                stream.setAttribute(key, PrimitiveStream::ElementDef(attributeValue));
            }
        },
        [&stream](const ConfNode& /*node*/, unsigned /*level*/) { stream.endObject(); });
}

std::string ConfNode::format() const {
    // The text is whatever ObjectStream builds from the beginObject, setAttribute and endObject
    // calls made by toStream.
    ObjectStream stream;
    toStream(stream);
    return stream.getText();
}

} // namespace ArdenoCorelib
