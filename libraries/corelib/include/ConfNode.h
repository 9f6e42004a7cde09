// ConfNode: one node of a configuration tree, with a typed value kept as text, attributes and
// named children in file order.
#pragma once

#include "DateTime.h"
#include "DateTimeDetails.h"
#include "Exception.h"
#include "SmartPointer.h"
#include "StreamBase.h"
#include "TimeSpan.h"
#include "TimeZone.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ArdenoCorelib {

class ObjectStream;

/// A node of a configuration tree. Nodes are held through SmartPointer; a child is owned by its
/// parent's child table and knows its parent through a plain back reference, which is cleared when
/// the child leaves the table or the parent is destroyed.
///
/// Threads: a tree and the pointers sharing its nodes belong to one thread; nothing is locked.
/// Failure: every operation throws one of the nested classes below (or the pointer's own
/// InvalidPointer for a stored child pointer that fails its check); a failed addChild or
/// removeChild leaves the tree as it was. Every operation on a whole subtree (copying, merging,
/// searching, the renderings, destruction) works in a loop, so trees of any depth are safe.
class ConfNode {
public:
    ARDENO_EXCEPTION(Factory_OutOfMemory);
    ARDENO_EXCEPTION(EnsureNodePath_OutOfMemory);
    ARDENO_EXCEPTION(GetAttribute_NotFound);
    ARDENO_EXCEPTION(GetParent_NoParent);
    ARDENO_EXCEPTION(GetParent_NotShared);
    ARDENO_EXCEPTION(AddChild_WouldContainItself);
    ARDENO_EXCEPTION(GetChild_NotFound);
    ARDENO_EXCEPTION(Get_WrongType);
    ARDENO_EXCEPTION(Set_WrongType);
    ARDENO_EXCEPTION(AddChild_NameAlreadyInUse);
    ARDENO_EXCEPTION(RemoveChild_NotFound);
    ARDENO_EXCEPTION(RenameChild_NotFound);
    ARDENO_EXCEPTION(Rename_NoSuchAttribute);
    ARDENO_EXCEPTION(Rename_NewNameAlreadyExists);

    /// Value type codes; the configuration agent uses the same numbers. 6 and 15 to 19 are
    /// unassigned, and 14, 16 and 20 to 25 only name agent requests.
    enum ConfType : std::uint32_t {
        TypeNone = 0,
        TypeBool = 1,
        TypeInt = 2,
        TypeUInt = 3,
        TypeFloat = 4,
        TypeString = 5,
        TypeDateTime = 7,
        TypeTimeOfDay = 8,
        TypeTimeZone = 9,
        TypeTimeSpan = 10,
        TypeDir = 11,
        TypeFile = 12,
        TypeList = 13,
        TypeSubEntries = 14,
        TypeAttributes = 16,
        TypeSystemString = 20,
        TypeLocalInt = 21,
        TypeLocalUInt = 22,
        TypeLocalFloat = 23,
        TypeLocalString = 24,
        TypeLocalSet = 25
    };

    /// Called by newCopy for every node it has copied, children before their parent.
    class NodeInspector {
    public:
        virtual void inspect(ConfNode* node) = 0;
        virtual ~NodeInspector();
    };

    ConfNode();
    explicit ConfNode(const std::string& name);
    ConfNode(const std::string& name, int type);
    /// A deep copy of the source; the inspector sees the copied descendants, not this node.
    ConfNode(const ConfNode& source, NodeInspector* inspector);
    ConfNode(const ConfNode&) = delete;
    ConfNode& operator=(const ConfNode&) = delete;
    virtual ~ConfNode();

    // ---- Creation: each returns a new node with a count of 1, or throws Factory_OutOfMemory.
    static SmartPointer<ConfNode> newNode(const std::string& name, int type);
    static SmartPointer<ConfNode> newBranchNode(const std::string& name);
    static SmartPointer<ConfNode> newRoot();
    static SmartPointer<ConfNode> newCopy(const ConfNode& source, NodeInspector* inspector);

    /// The type's name ("string", "time-of-day"; "undefined" for an unassigned code), and the code
    /// of a name in any letter case (0 for an unknown name).
    static std::string mapConfType(int type);
    static int mapConfType(std::string name);

    // ---- Identity and navigation.
    /// The names from the topmost ancestor down to this node, joined by ".".
    std::string getPath() const;
    /// A counted pointer to the parent, which keeps it alive: the grandparent's pointer, or for a
    /// topmost parent one more share of the pointers made by the factory that created it. Throws
    /// GetParent_NoParent, or GetParent_NotShared for a topmost parent that no factory made.
    SmartPointer<ConfNode> getParent() const;
    SmartPointer<ConfNode> getChild(const std::string& childName) const;
    /// Null when there is no such child.
    SmartPointer<ConfNode> findChild(const std::string& childName) const;
    /// The node at a dotted path below this one ("${...}" groups keep their dots), or null. On a
    /// parentless node named "root" a leading "root." is ignored.
    SmartPointer<ConfNode> find(std::string path) const;
    /// The names of the children, sorted byte-wise.
    std::set<std::string> getChildren() const;
    /// The 0-based position in childOrder, or -1.
    int getChildPosition(const std::string& childName) const;
    /// Removes the first segment and its dot from the path and returns the segment.
    static std::string splitPath(std::string& path);

    // ---- Structure.
    /// Adds the child after (or, with `before`, before) the sibling `neighbour`; without such a
    /// sibling at the end (or the front). A child that is this node or one of its ancestors would
    /// make the tree a loop: AddChild_WouldContainItself.
    void addChild(SmartPointer<ConfNode> child, std::string neighbour = "", bool before = false);
    void removeChild(const std::string& childName);
    /// Copies name, type, value, list and attributes, then appends deep copies of the children.
    void copy(const ConfNode& source, NodeInspector* inspector);

    // ---- Typed values: each checks the node's type first (Get_WrongType, Set_WrongType).
    bool getBool() const;
    long long getInt() const;
    unsigned long long getUInt() const;
    double getDouble() const;
    std::string getString() const;
    DateTime getDateTime() const;
    DateTimeDetails getTimeOfDay() const;
    TimeZone getTimeZone() const;
    TimeSpan getTimeSpan() const;
    std::string getDir() const;
    std::string getFile() const;
    std::list<std::string>& getList();

    void set(bool newValue);
    void set(long long newValue);
    void set(unsigned long long newValue);
    void set(double newValue);
    void set(const std::string& newValue);
    /// A literal is a string value, not a bool.
    void set(const char* newValue) { set(std::string(newValue)); }
    /// Other integer types go to the 64-bit setter of their signedness.
    template <typename Integer,
              std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, int> = 0>
    void set(Integer newValue) {
        if constexpr (std::is_signed_v<Integer>) {
            set(static_cast<long long>(newValue));
        } else {
            set(static_cast<unsigned long long>(newValue));
        }
    }
    void set(const DateTime& newValue);
    void set(const DateTimeDetails& newValue);
    void set(const TimeZone& newValue);
    void set(const TimeSpan& newValue);
    void setDir(const std::string& path);
    void setFile(const std::string& path);
    /// Splits the text at each separator; empty pieces count, except after the last separator.
    void setList(const std::string& text, char newSeparator);
    void setList(const std::list<std::string>& items, char newSeparator);
    void addListElement(const std::string& item);

    /// The value as text for any type; empty for branch nodes and agent-only types.
    std::string getAsString() const;

    // ---- Attributes: an empty value erases the key.
    std::string getAttribute(const std::string& key, bool mayBeMissing) const;
    void setAttribute(const std::string& key, const std::string& newValue);
    void renameAttribute(const std::string& oldKey, const std::string& newKey);

    // ---- Editing.
    /// The deepest existing node along the path that still has a segment after it (`self` when
    /// even the first segment is missing or the last).
    SmartPointer<ConfNode> findClosest(SmartPointer<ConfNode>& self, std::string path);
    /// Appends the paths (relative, after `prefix`) of every descendant called `wanted`.
    void search(const std::string& wanted, const std::string& prefix, std::list<std::string>& out) const;
    void rename(const std::string& newName);
    /// Renames a child in place: it keeps its position among its siblings.
    void renameChild(const std::string& oldName, const std::string& newName);
    /// Moves a child by `steps` places; see the source for the moves into neighbours and out to the
    /// parent. Returns the number of places moved.
    int moveChild(const std::string& childName, int steps, bool flag);
    void setChildPosition(const std::string& childName, unsigned position);
    /// The node of the last segment, creating missing nodes on the way (branch nodes, the last one
    /// of `type`); null for a path with an empty segment.
    SmartPointer<ConfNode> ensureNodePath(std::string path, int type);
    /// Takes the other node's type, value and attributes and merges its children into this node's,
    /// recursively; false (and no change) when the names differ.
    bool merge(const ConfNode& other);
    /// Converts the value to the new type's text; nothing happens for the same type, type 0, an
    /// unassigned code or codes of 13 and above.
    void changeValueType(int type);

    /// Private parameters of editing tools; never copied, merged, streamed or saved.
    std::string getCustomParam(const std::string& key) const;
    void setCustomParam(const std::string& key, const std::string& newValue);

    /// Visits the subtree depth first, children in position order, without recursion: `enter(node,
    /// level)` before a node's children and `leave(node, level)` after them; this node is level 0.
    /// The tree must not change during the walk.
    template <class Enter, class Leave> void walk(Enter enter, Leave leave) const;

    // ---- Renderings.
    /// Depth first: name, type, value, list, attributes, then the children in position order.
    void toStream(StreamBase& stream) const;
    /// Reads what toStream wrote into this node, appending the children read.
    void fromStream(StreamBase& stream);
    /// The subtree in the file's block layout without list elements.
    void toString(std::string& out, unsigned indent) const;
    /// The subtree as nested objects with "type", "value" and the attributes.
    void toStream(ObjectStream& stream) const;
    std::string format() const;

    std::string name;
    std::uint32_t valueType = TypeNone;
    std::map<std::string, std::string> attributes;
    std::string value;
    std::list<std::string> listValue;
    char separator = '\n';
    ConfNode* parent = nullptr;
    std::map<std::string, SmartPointer<ConfNode>> children;
    std::list<std::string> childOrder;
    std::map<std::string, std::string> customParams;

private:
    // The sharing count of the pointers the factory made for this node; null for a node made
    // otherwise. It lives as long as the node does.
    std::int32_t* factoryCount = nullptr;

    using ChildTable = std::map<std::string, SmartPointer<ConfNode>>;

    template <class OutOfMemory>
    static SmartPointer<ConfNode> allocate(const std::string& nodeName, int type);
    const SmartPointer<ConfNode>& storedChild(const std::string& childName) const;
    void copyOwnValues(const ConfNode& source);
    void checkGetType(ConfType expected, const char* kind) const;
    void checkSetType(ConfType expected, const std::string& what) const;
    std::string wrongTypeMessage(const char* operation, const std::string& what) const;
    void insertIntoOrder(const std::string& childName, const std::string& neighbour, bool before);
    void transferChild(const std::string& childName, ConfNode& newOwner, const std::string& neighbour,
                       bool before);
    int shiftInOrder(std::list<std::string>::iterator position, int steps);
    void writeOwnFields(StreamBase& stream) const;
    bool readOwnFields(StreamBase& stream, unsigned int& childCount);
    void releaseChildren() noexcept;
};

// Without recursion: each level on the list stands at the next child it will visit.
template <class Enter, class Leave> void ConfNode::walk(Enter enter, Leave leave) const {
    struct Level {
        const ConfNode* node;
        std::list<std::string>::const_iterator next;
    };
    std::vector<Level> levels;
    enter(*this, 0U);
    levels.push_back({this, childOrder.begin()});
    while (!levels.empty()) {
        Level& current = levels.back();
        if (current.next == current.node->childOrder.end()) {
            const ConfNode& finished = *current.node;
            levels.pop_back();
            leave(finished, static_cast<unsigned>(levels.size()));
            continue;
        }
        const ConfNode& child = *current.node->storedChild(*current.next++);
        enter(child, static_cast<unsigned>(levels.size()));
        levels.push_back({&child, child.childOrder.begin()});
    }
}

} // namespace ArdenoCorelib
