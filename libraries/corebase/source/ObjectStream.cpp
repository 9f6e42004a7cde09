// Building the object tree and rendering it as indented blocks.
#include "ObjectStream.h"

#include "Logger.h"
#include "ParamStream.h"

#include <vector>

namespace ArdenoCorelib {

namespace {

// Logger::formatSource keeps only the part after the last slash, so records name "ObjectStream".
const char* const SourceName = "libraries/corelib/source/ObjectStream";

// Wraps the text in double quotes. A quote or a backslash gets a leading backslash, a line feed
// becomes backslash n, and every other byte is copied as it is. Example: a"b with a line feed
// becomes "a\"b\n".
std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (const char byte : text) {
        switch (byte) {
        case '"':
        case '\\':
            result += '\\';
            result += byte;
            break;
        case '\n':
            result += "\\n";
            break;
        default:
            result += byte;
        }
    }
    return result + '"';
}

// Only narrow and wide string elements are quoted. Numbers, bools and times appear bare.
std::string displayed(const PrimitiveStream::ElementDef& element) {
    const bool isString =
        element.type == PrimitiveStream::TypeString || element.type == PrimitiveStream::TypeWString;
    return isString ? quoted(element.getAsString()) : element.getAsString();
}

// Writes the quoted key, then an opening brace at `indent`, then attributes as name=value and then
// elements, one tab deeper. render writes the closing brace once all children are done.
void renderHead(const ObjectStream::Object& object, const std::string& indent, std::string& out) {
    const std::string inner = indent + '\t';
    out += indent + quoted(object.key) + "\n" + indent + "{\n";
    for (const auto& [attributeName, element] : object.attributes) {
        out += inner + quoted(attributeName) + "=" + displayed(element) + "\n";
    }
    for (const PrimitiveStream::ElementDef& element : object.elements) {
        out += inner + displayed(element) + "\n";
    }
}

// Depth first without recursion: each level stands at the next child it will render.
void render(const ObjectStream::Object& object, std::string& out) {
    // One entry per open level: the object and the iterator to its next child that is still
    // unrendered.
    struct Level {
        const ObjectStream::Object* object;
        std::list<SmartPointer<ObjectStream::Object>>::const_iterator next;
    };
    // The root head is written at once, so the loop only deals with children and closing braces.
    std::vector<Level> levels{{&object, object.children.begin()}};
    renderHead(object, "", out);
    while (!levels.empty()) {
        Level& current = levels.back();
        // Once a level has no children left, it closes with a brace indented by the number of
        // levels that remain. The root therefore closes at column 0.
        if (current.next == current.object->children.end()) {
            levels.pop_back();
            out += std::string(levels.size(), '\t') + "}\n";
            continue;
        }
        // The iterator is advanced before push_back. The push may reallocate `levels` and leave
        // `current` dangling, so `current` is not touched after it.
        const ObjectStream::Object& child = **current.next++;
        // The indent equals the count of open levels. A child of the root gets one tab, and a
        // grandchild gets two.
        renderHead(child, std::string(levels.size(), '\t'), out);
        levels.push_back({&child, child.children.begin()});
    }
}

} // namespace

// The children of a child whose last reference is here join the list being released, so no object
// is released while it still has children of its own.
ObjectStream::Object::~Object() {
    std::list<SmartPointer<Object>> doomed = std::move(children);
    while (!doomed.empty()) {
        SmartPointer<Object>& first = doomed.front();
        // Only a child held by this list alone and guarded by SecurityInt hands over its children.
        // Children of a shared child stay with that child's other owners.
        if (first.object != nullptr && first.guard == &SecurityInt && first.getCount() == 1) {
            doomed.splice(doomed.end(), first.object->children);
        }
        doomed.pop_front();
    }
}

// The new object goes to the top-level list, or to the children of the innermost open object, and
// then becomes the innermost open object. openObjects holds raw pointers; the lists keep the
// objects alive.
void ObjectStream::beginObject(const std::string& key) {
    SmartPointer<Object> object = SmartPointer<Object>::make();
    object->key = key;
    std::list<SmartPointer<Object>>& siblings = openObjects.empty() ? objects : openObjects.back()->children;
    siblings.push_back(object);
    openObjects.push_back(object.get());
}

void ObjectStream::setAttribute(const std::string& attributeName, const ElementDef& element) {
    // Attributes are keyed by name, so setting the same name again replaces the earlier value.
    openObject("set-attribute").attributes[attributeName] = element;
}

void ObjectStream::endObject() {
    // Throws NoObjectOpen when endObject calls are not balanced with beginObject calls.
    openObject("end-object");
    openObjects.pop_back();
}

bool ObjectStream::write(ElementDef& element) {
    // An element written outside any object is refused with false, not with an exception.
    if (openObjects.empty()) {
        return false;
    }
    openObjects.back()->elements.push_back(element);
    return true;
}

// The stream is only written to: reading always fails.
bool ObjectStream::read(ElementDef& /*element*/) {
    return false;
}

std::string ObjectStream::getText() const {
    std::string text;
    // Top-level objects are rendered in the order begun. Objects still open are rendered with what
    // they hold so far.
    for (const SmartPointer<Object>& object : objects) {
        render(*object, text);
    }
    return text;
}

// A const method, yet it returns a modifiable object: only the list of open objects is left
// unchanged.
ObjectStream::Object& ObjectStream::openObject(const char* operation) const {
    if (openObjects.empty()) {
        // The operation name is passed as the parameter for the placeholder in the message.
        throw NoObjectOpen("@object-stream.no-object-open{No object is open for %};",
                           Logger::formatSource(SourceName, __LINE__), ParamStream() << operation);
    }
    return *openObjects.back();
}

} // namespace ArdenoCorelib
