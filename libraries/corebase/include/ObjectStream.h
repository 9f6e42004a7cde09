// ObjectStream: named objects with typed attributes, nested in one another, and their text form.
#pragma once

#include "Exception.h"
#include "SmartPointer.h"
#include "StreamBase.h"

#include <list>
#include <map>
#include <string>
#include <vector>

namespace ArdenoCorelib {

/// Collects a tree of objects: beginObject opens an object inside the one currently open (or at
/// the top), setAttribute and `<<` fill the open object, endObject closes it. getText renders the
/// whole tree. The stream is written, not read back element by element: `read` finds nothing.
/// Not thread-safe. Throws NoObjectOpen when an attribute or an end comes without an open object.
class ObjectStream : public StreamBase {
public:
    ARDENO_EXCEPTION(NoObjectOpen);

    /// Nested objects are released in a loop, so the depth of a tree costs no stack.
    class Object {
    public:
        Object() = default;
        Object(const Object&) = delete;
        Object& operator=(const Object&) = delete;
        ~Object();

        std::string key;
        std::map<std::string, ElementDef> attributes;
        std::list<ElementDef> elements;
        std::list<SmartPointer<Object>> children;
    };

    void beginObject(const std::string& key);
    /// Replaces an attribute of the same name.
    void setAttribute(const std::string& attributeName, const ElementDef& element);
    void endObject();

    /// Appends the element to the open object; false when none is open.
    bool write(ElementDef& element) override;
    bool read(ElementDef& element) override;

    const std::list<SmartPointer<Object>>& getObjects() const { return objects; }

    /// Each object as its quoted key and a block: one line per attribute (quoted name, "=", value),
    /// one per element, then the children; strings are quoted with backslash escapes, other values
    /// appear as their display text.
    std::string getText() const;

private:
    Object& openObject(const char* operation) const;

    std::list<SmartPointer<Object>> objects;
    std::vector<Object*> openObjects;
};

} // namespace ArdenoCorelib
