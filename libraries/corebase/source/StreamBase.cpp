// Stream operators on top of the primitive stream's element reading and writing.
#include "StreamBase.h"

#include "SharedString.h"

namespace ArdenoCorelib {

// The result of write is ignored. An element the stream refuses, for example an empty number sent
// to a ParamStream, is dropped without notice and the chain goes on.
template <typename T> StreamBase& StreamBase::writeElement(const T& value) {
    ElementDef element(value);
    write(element);
    return *this;
}

// The result of pull is ignored. On failure `target` keeps its previous value, and an element of
// the wrong type is still consumed.
template <typename T> StreamBase& StreamBase::readElement(T& target) {
    pull(target);
    return *this;
}

// Non-string values bypass push, so the escape hook is never applied to them.
StreamBase& StreamBase::operator<<(bool value) {
    return writeElement(value);
}

StreamBase& StreamBase::operator<<(char value) {
    return writeElement(value);
}

StreamBase& StreamBase::operator<<(wchar_t value) {
    return writeElement(value);
}

StreamBase& StreamBase::operator<<(int value) {
    return writeElement(value);
}

StreamBase& StreamBase::operator<<(unsigned int value) {
    return writeElement(value);
}

StreamBase& StreamBase::operator<<(long long value) {
    return writeElement(value);
}

StreamBase& StreamBase::operator<<(unsigned long long value) {
    return writeElement(value);
}

StreamBase& StreamBase::operator<<(double value) {
    return writeElement(value);
}

// A null pointer is written as an empty string rather than read.
StreamBase& StreamBase::operator<<(const char* value) {
    push(value != nullptr ? std::string(value) : std::string());
    return *this;
}

// A null wide pointer is likewise written as an empty wide string.
StreamBase& StreamBase::operator<<(const wchar_t* value) {
    push(value != nullptr ? std::wstring(value) : std::wstring());
    return *this;
}

// Strings go through push rather than writeElement, so the escape hook applies before the element
// is stored.
StreamBase& StreamBase::operator<<(const std::string& value) {
    push(value);
    return *this;
}

StreamBase& StreamBase::operator<<(const std::wstring& value) {
    push(value);
    return *this;
}

// Wide shared text stays wide, so it is stored as a wide string and not narrowed.
StreamBase& StreamBase::operator<<(const SharedString& value) {
    if (value.isWide()) {
        push(value.getWString());
    } else {
        push(value.getString());
    }
    return *this;
}

StreamBase& StreamBase::operator<<(const DateTime& value) {
    return writeElement(value);
}

StreamBase& StreamBase::operator>>(bool& target) {
    return readElement(target);
}

StreamBase& StreamBase::operator>>(char& target) {
    return readElement(target);
}

StreamBase& StreamBase::operator>>(wchar_t& target) {
    return readElement(target);
}

StreamBase& StreamBase::operator>>(int& target) {
    return readElement(target);
}

StreamBase& StreamBase::operator>>(unsigned int& target) {
    return readElement(target);
}

StreamBase& StreamBase::operator>>(long long& target) {
    return readElement(target);
}

StreamBase& StreamBase::operator>>(unsigned long long& target) {
    return readElement(target);
}

StreamBase& StreamBase::operator>>(double& target) {
    return readElement(target);
}

// String reads go through pull, which applies the unescape hook after the element is read.
StreamBase& StreamBase::operator>>(std::string& target) {
    return readElement(target);
}

StreamBase& StreamBase::operator>>(std::wstring& target) {
    return readElement(target);
}

// Reads either width. A non-string element leaves `target` unchanged.
StreamBase& StreamBase::operator>>(SharedString& target) {
    return readElement(target);
}

StreamBase& StreamBase::operator>>(DateTime& target) {
    return readElement(target);
}

} // namespace ArdenoCorelib
