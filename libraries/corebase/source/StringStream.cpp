// Elements of a string stream: "<type>:<length>:<stored text>" one after another.
#include "StringStream.h"

#include "StringTools.h"

#include <utility>

namespace ArdenoCorelib {

namespace {

// A type passes only when it is below TypeUnknown and mapElementType gives it a non-empty name, so
// a number under the bound with no name is still rejected.
bool isKnownType(unsigned long long type) {
    constexpr unsigned long long LargestTypeNumber = PrimitiveStream::TypeUnknown;
    return type < LargestTypeNumber &&
           !PrimitiveStream::mapElementType(static_cast<PrimitiveStream::ElementType>(type)).empty();
}

} // namespace

StringStream::StringStream(std::string text) : text(std::move(text)) {}

bool StringStream::write(ElementDef& element) {
    // Negative types are refused before the cast, which would turn them into huge unsigned values.
    // The length field counts the bytes of value, so the value may itself hold colons; read takes
    // exactly that many bytes.
    if (element.type < 0 || !isKnownType(static_cast<unsigned long long>(element.type))) {
        return false;
    }
    text += StringTools::toString(static_cast<int>(element.type));
    text += ':';
    text += StringTools::toString(element.value.size());
    text += ':';
    text += element.value;
    return true;
}

bool StringStream::read(ElementDef& element) {
    std::size_t position = readPosition;
    unsigned long long type = 0;
    unsigned long long length = 0;
    // Parsing works on a copy of readPosition, so a failed read leaves the stream where it was.
    // readNumber leaves position at most text.size(), so the subtraction cannot wrap. Example: if
    // 2 is a known type, "2:3:abc" yields value "abc" and moves readPosition to 7.
    if (!readNumber(position, type) || !isKnownType(type) || !readNumber(position, length) ||
        length > text.size() - position) {
        return false;
    }
    element.type = static_cast<ElementType>(type);
    element.value = text.substr(position, length);
    readPosition = position + length;
    return true;
}

// Decimal digits followed by ":"; the position moves past the colon.
bool StringStream::readNumber(std::size_t& position, unsigned long long& number) const {
    const std::size_t colon = text.find(':', position);
    // Nineteen decimal digits always fit in unsigned long long, so the accumulation below cannot
    // overflow.
    constexpr std::size_t MaxDigits = 19;
    if (colon == std::string::npos || colon == position || colon - position > MaxDigits) {
        return false;
    }
    number = 0;
    for (std::size_t index = position; index < colon; ++index) {
        const char digit = text[index];
        if (digit < '0' || digit > '9') {
            return false;
        }
        number = number * 10 + static_cast<unsigned long long>(digit - '0');
    }
    position = colon + 1;
    return true;
}

} // namespace ArdenoCorelib
