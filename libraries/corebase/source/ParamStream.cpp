// Message parameters and placeholder substitution.
#include "ParamStream.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace ArdenoCorelib {

namespace {

// write refuses every type whose value lies above TypeWChar.
constexpr std::uint32_t LastKnownType = PrimitiveStream::TypeWChar;

bool isStringType(PrimitiveStream::ElementType type) {
    return type == PrimitiveStream::TypeString || type == PrimitiveStream::TypeWString;
}

} // namespace

// An empty stream reads from end(), so read fails until write places the first element.
ParamStream::ParamStream() : readPos(elements.end()) {}

// A copy starts reading at its first element, whatever the read position of `other` was.
ParamStream::ParamStream(const ParamStream& other)
    : StreamBase(other), elements(other.elements), readPos(elements.begin()) {}

// StreamBase is copied from the named `other`. The read position of `other` is moved to its own
// end() so that it no longer points at elements that now belong to this stream.
ParamStream::ParamStream(ParamStream&& other) noexcept
    : StreamBase(other), elements(std::move(other.elements)), readPos(elements.begin()) {
    other.readPos = other.elements.end();
}

// Only the elements are copied; the read position restarts at the first element.
ParamStream& ParamStream::operator=(const ParamStream& other) {
    if (this != &other) {
        elements = other.elements;
        readPos = elements.begin();
    }
    return *this;
}

ParamStream& ParamStream::operator=(ParamStream&& other) noexcept {
    if (this != &other) {
        elements = std::move(other.elements);
        readPos = elements.begin();
        // The clear leaves `other` empty for sure, since a moved-from list is only valid and
        // otherwise unspecified.
        other.elements.clear();
        other.readPos = other.elements.end();
    }
    return *this;
}

ParamStream::~ParamStream() = default;

bool ParamStream::write(ElementDef& element) {
    // An empty string is a valid parameter; an empty number is not.
    if (static_cast<std::uint32_t>(element.type) > LastKnownType ||
        (element.value.empty() && !isStringType(element.type))) {
        // Rejected: a type beyond the known ones, or a non-string with an empty value. Example:
        // ElementDef(std::string()) has TypeString and an empty value, and it is accepted.
        return false;
    }
    elements.push_back(element);
    // While the stream is empty readPos is end(). The first element therefore has to move it onto
    // that element, or the element could never be read.
    if (elements.size() == 1) {
        readPos = elements.begin();
    }
    return true;
}

// Copies the type and the value and advances. At the end it returns false and leaves `element` as
// it was.
bool ParamStream::read(ElementDef& element) {
    if (readPos == elements.end()) {
        return false;
    }
    element.type = readPos->type;
    element.value = readPos->value;
    ++readPos;
    return true;
}

void ParamStream::concatenate(const ParamStream& more) {
    // Copy first: `more` may be this stream itself.
    std::list<ElementDef> copies(more.elements);
    // The splice moves the copied nodes across without copying them again.
    elements.splice(elements.end(), copies);
}

std::string ParamStream::format(const std::string& text) {
    return formatText(text);
}

std::wstring ParamStream::format(const std::wstring& text) {
    return formatText(text);
}

template <typename Char>
std::basic_string<Char> ParamStream::formatText(const std::basic_string<Char>& text) {
    // With no parameters the text comes back untouched, with its percent signs and backslashes.
    if (elements.empty()) {
        return text;
    }
    // Every format restarts at the first parameter, so formatting twice gives the same result.
    readPos = elements.begin();
    std::basic_string<Char> result;
    result.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const Char c = text[pos];
        // Each percent sign takes the next parameter, and percent signs beyond the last parameter
        // yield nothing. Example: "a % b %" with the single parameter 5 gives "a 5 b ".
        if (c == Char('%')) {
            if constexpr (std::is_same_v<Char, char>) {
                result += getNext();
            } else {
                result += getNextW();
            }
        } else if (c == Char('\\')) {
            // The escaped character is copied as it stands, so "\%" is no placeholder.
            result += c;
            // A lone backslash at the very end is kept as it is.
            if (pos + 1 < text.size()) {
                result += text[++pos];
            }
        } else {
            result += c;
        }
    }
    return result;
}

// An exhausted stream gives an empty string, so a missing parameter leaves no trace in the text.
std::string ParamStream::getNext() {
    ElementDef element;
    return read(element) ? element.getAsString() : std::string();
}

std::wstring ParamStream::getNextW() {
    ElementDef element;
    return read(element) ? element.getAsWString() : std::wstring();
}

// Each operator returns ParamStream& rather than StreamBase&. A chain such as ParamStream() <<
// operation therefore still has the ParamStream type where one is expected.
ParamStream& ParamStream::operator<<(bool value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(char value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(wchar_t value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(int value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(unsigned int value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(long long value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(unsigned long long value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(double value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(const char* value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(const wchar_t* value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(const std::string& value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(const std::wstring& value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(const SharedString& value) {
    StreamBase::operator<<(value);
    return *this;
}

ParamStream& ParamStream::operator<<(const DateTime& value) {
    StreamBase::operator<<(value);
    return *this;
}

// Reading goes through StreamBase, which pulls elements via read from the current read position.
ParamStream& ParamStream::operator>>(bool& target) {
    StreamBase::operator>>(target);
    return *this;
}

ParamStream& ParamStream::operator>>(char& target) {
    StreamBase::operator>>(target);
    return *this;
}

ParamStream& ParamStream::operator>>(wchar_t& target) {
    StreamBase::operator>>(target);
    return *this;
}

ParamStream& ParamStream::operator>>(int& target) {
    StreamBase::operator>>(target);
    return *this;
}

ParamStream& ParamStream::operator>>(unsigned int& target) {
    StreamBase::operator>>(target);
    return *this;
}

ParamStream& ParamStream::operator>>(long long& target) {
    StreamBase::operator>>(target);
    return *this;
}

ParamStream& ParamStream::operator>>(unsigned long long& target) {
    StreamBase::operator>>(target);
    return *this;
}

ParamStream& ParamStream::operator>>(double& target) {
    StreamBase::operator>>(target);
    return *this;
}

ParamStream& ParamStream::operator>>(std::string& target) {
    StreamBase::operator>>(target);
    return *this;
}

ParamStream& ParamStream::operator>>(std::wstring& target) {
    StreamBase::operator>>(target);
    return *this;
}

ParamStream& ParamStream::operator>>(SharedString& target) {
    StreamBase::operator>>(target);
    return *this;
}

ParamStream& ParamStream::operator>>(DateTime& target) {
    StreamBase::operator>>(target);
    return *this;
}

} // namespace ArdenoCorelib
