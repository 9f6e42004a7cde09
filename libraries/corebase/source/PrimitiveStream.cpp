// Typed stream elements and the primitive stream's reading and writing.
#include "PrimitiveStream.h"

#include "DateTimeDetails.h"
#include "StringTools.h"

#include <cstring>

namespace ArdenoCorelib {

namespace {

// Stored strings escape the line feed so that an element never spans lines.
constexpr char NewLine = '\n';
// A stored line feed becomes EscapeChar followed by NewLineCode.
constexpr char NewLineCode = 'n';
constexpr char EscapeChar = '\\';
constexpr wchar_t NewLineW = NewLine;
constexpr wchar_t NewLineCodeW = NewLineCode;
constexpr wchar_t EscapeCharW = EscapeChar;

// One row per known type. It is used in both directions by mapElementType, and TypeUnknown has no
// row.
struct TypeName {
    PrimitiveStream::ElementType type;
    const char* name;
};

constexpr TypeName TypeNames[] = {
    {PrimitiveStream::TypeBool, "bool"},       {PrimitiveStream::TypeInt32, "int32"},
    {PrimitiveStream::TypeUInt32, "uint32"},   {PrimitiveStream::TypeInt64, "int64"},
    {PrimitiveStream::TypeUInt64, "uint64"},   {PrimitiveStream::TypeDouble, "double"},
    {PrimitiveStream::TypeTime, "time"},       {PrimitiveStream::TypeString, "string"},
    {PrimitiveStream::TypeWString, "wstring"}, {PrimitiveStream::TypeChar, "char"},
    {PrimitiveStream::TypeWChar, "wchar"},
};

// Shared by reading and display so that both agree on every stored text.
bool isTrueText(const std::string& text) {
    // Any non-empty text other than "0" counts as true. "1" and "false" are both true, while ""
    // and "0" are false.
    return !text.empty() && text != "0";
}

// The element type must match exactly, and there is no conversion between types. An int32 element
// read into a long long fails and leaves the target as it was.
template <typename T, typename Parse>
bool getIfType(const PrimitiveStream::ElementDef& element, PrimitiveStream::ElementType expected, T& target,
               Parse parse) {
    if (element.type != expected) {
        return false;
    }
    target = parse(element.value);
    return true;
}

// Line feeds are escaped first. The wide characters are then copied as raw bytes into a
// std::string of size characters times sizeof(wchar_t). Example: 3 characters with a 4-byte
// wchar_t give 12 bytes, which may contain zero bytes.
std::string packWString(const std::wstring& text) {
    const std::wstring escaped = StringTools::escape(text, NewLineW, NewLineCodeW, EscapeCharW);
    std::string bytes(escaped.size() * sizeof(wchar_t), '\0');
    std::memcpy(bytes.data(), escaped.data(), bytes.size());
    return bytes;
}

} // namespace

// Booleans are stored as "1" or "0", which isTrueText reads back.
PrimitiveStream::ElementDef::ElementDef(bool value) : type(TypeBool), value(value ? "1" : "0") {}

// The byte is stored as its unsigned value, so a char of -1 is stored as "255".
PrimitiveStream::ElementDef::ElementDef(char value)
    : type(TypeChar), value(StringTools::toString(static_cast<unsigned char>(value))) {}

// A wide character is stored as the decimal number of its code.
PrimitiveStream::ElementDef::ElementDef(wchar_t value)
    : type(TypeWChar), value(StringTools::toString(static_cast<long long>(value))) {}

PrimitiveStream::ElementDef::ElementDef(int value) : type(TypeInt32), value(StringTools::toString(value)) {}

PrimitiveStream::ElementDef::ElementDef(unsigned int value)
    : type(TypeUInt32), value(StringTools::toString(value)) {}

PrimitiveStream::ElementDef::ElementDef(long long value)
    : type(TypeInt64), value(StringTools::toString(value)) {}

PrimitiveStream::ElementDef::ElementDef(unsigned long long value)
    : type(TypeUInt64), value(StringTools::toString(value)) {}

PrimitiveStream::ElementDef::ElementDef(double value)
    : type(TypeDouble), value(StringTools::toString(value)) {}

// A time is stored as the number that getTime returns, and get parses it back with toUInt64.
PrimitiveStream::ElementDef::ElementDef(const DateTime& value)
    : type(TypeTime), value(StringTools::toString(value.getTime())) {}

// Narrow text is stored escaped, so that a line feed never appears in the stored value.
PrimitiveStream::ElementDef::ElementDef(const std::string& value)
    : type(TypeString), value(StringTools::escape(value, NewLine, NewLineCode, EscapeChar)) {}

PrimitiveStream::ElementDef::ElementDef(const std::wstring& value)
    : type(TypeWString), value(packWString(value)) {}

// A null pointer gives an empty string element, which ParamStream::write accepts.
PrimitiveStream::ElementDef::ElementDef(const char* value)
    : ElementDef(value != nullptr ? std::string(value) : std::string()) {}

PrimitiveStream::ElementDef::ElementDef(const wchar_t* value)
    : ElementDef(value != nullptr ? std::wstring(value) : std::wstring()) {}

// The element keeps the width of the shared text: wide text gives TypeWString, and narrow text
// gives TypeString.
PrimitiveStream::ElementDef::ElementDef(const SharedString& value)
    : ElementDef(value.isWide() ? ElementDef(value.getWString()) : ElementDef(value.getString())) {}

bool PrimitiveStream::ElementDef::get(bool& target) const {
    return getIfType(*this, TypeBool, target, isTrueText);
}

// Reverses the narrow-character storage: "255" becomes the unsigned char 255 and then the char
// with those bits.
bool PrimitiveStream::ElementDef::get(char& target) const {
    return getIfType(*this, TypeChar, target, [](const std::string& text) {
        return static_cast<char>(static_cast<unsigned char>(StringTools::toInt32(text)));
    });
}

bool PrimitiveStream::ElementDef::get(wchar_t& target) const {
    return getIfType(*this, TypeWChar, target, [](const std::string& text) {
        return static_cast<wchar_t>(StringTools::toInt64(text));
    });
}

bool PrimitiveStream::ElementDef::get(int& target) const {
    return getIfType(*this, TypeInt32, target,
                     [](const std::string& text) { return StringTools::toInt32(text); });
}

bool PrimitiveStream::ElementDef::get(unsigned int& target) const {
    return getIfType(*this, TypeUInt32, target,
                     [](const std::string& text) { return StringTools::toUInt32(text); });
}

bool PrimitiveStream::ElementDef::get(long long& target) const {
    return getIfType(*this, TypeInt64, target,
                     [](const std::string& text) { return StringTools::toInt64(text); });
}

bool PrimitiveStream::ElementDef::get(unsigned long long& target) const {
    return getIfType(*this, TypeUInt64, target,
                     [](const std::string& text) { return StringTools::toUInt64(text); });
}

bool PrimitiveStream::ElementDef::get(double& target) const {
    return getIfType(*this, TypeDouble, target,
                     [](const std::string& text) { return StringTools::toDouble(text); });
}

bool PrimitiveStream::ElementDef::get(DateTime& target) const {
    return getIfType(*this, TypeTime, target,
                     [](const std::string& text) { return DateTime(StringTools::toUInt64(text)); });
}

// Undoes the escaping done by the string constructor, so a stored backslash n becomes a line feed
// again.
bool PrimitiveStream::ElementDef::get(std::string& target) const {
    return getIfType(*this, TypeString, target, [](const std::string& text) {
        return StringTools::unescape(text, NewLineCode, NewLine, EscapeChar);
    });
}

bool PrimitiveStream::ElementDef::get(std::wstring& target) const {
    if (type != TypeWString) {
        return false;
    }
    target = unpackWString();
    return true;
}

// Accepts either string type and keeps its width. Any other type fails and leaves `target`
// unchanged.
bool PrimitiveStream::ElementDef::get(SharedString& target) const {
    if (type == TypeString) {
        target = SharedString(getAsString());
        return true;
    }
    if (type == TypeWString) {
        target = SharedString(unpackWString());
        return true;
    }
    return false;
}

// Gives display text rather than the stored value. Bools become "true" or "false", times are
// formatted, and strings are unescaped.
std::string PrimitiveStream::ElementDef::getAsString() const {
    switch (type) {
    case TypeBool:
        return isTrueText(value) ? "true" : "false";
    case TypeInt32:
    case TypeUInt32:
    case TypeInt64:
    case TypeUInt64:
    case TypeDouble:
        return value;
    case TypeTime:
        // The time is formatted by DateTimeDetails using the flags true, false, false.
        return DateTimeDetails(DateTime(StringTools::toUInt64(value))).getString(true, false, false);
    case TypeString:
        return StringTools::unescape(value, NewLineCode, NewLine, EscapeChar);
    case TypeChar:
        // Example: a stored "65" gives the one-character string "A".
        return std::string(1, static_cast<char>(StringTools::toInt32(value)));
    case TypeWString:
    // Wide values are unpacked first and then narrowed.
    case TypeWChar:
        return StringTools::convert(getAsWString());
    // TypeUnknown, and any other value outside the switch, gives an empty string.
    default:
        return {};
    }
}

std::wstring PrimitiveStream::ElementDef::getAsWString() const {
    switch (type) {
    case TypeWString:
        return unpackWString();
    case TypeWChar:
        return std::wstring(1, static_cast<wchar_t>(StringTools::toInt64(value)));
    default:
        // Types that are not wide go through their narrow display text and are then widened by
        // SharedString.
        return SharedString(getAsString()).getWString();
    }
}

std::wstring PrimitiveStream::ElementDef::unpackWString() const {
    // A value not made of whole characters has lost its tail; the partial character is dropped.
    std::wstring escaped(value.size() / sizeof(wchar_t), L'\0');
    // Example: with a 4-byte wchar_t, a 10-byte value yields 2 characters, and the last 2 bytes
    // are ignored.
    std::memcpy(escaped.data(), value.data(), escaped.size() * sizeof(wchar_t));
    return StringTools::unescape(escaped, NewLineCodeW, NewLineW, EscapeCharW);
}

PrimitiveStream::~PrimitiveStream() = default;

// These four hooks do nothing here. push and pull call them around every string and shared string.
void PrimitiveStream::escape(std::string&) {}

void PrimitiveStream::escape(std::wstring&) {}

void PrimitiveStream::unescape(std::string&) {}

void PrimitiveStream::unescape(std::wstring&) {}

// The text is taken by value, so the escape hook changes only this copy before the element is
// built.
bool PrimitiveStream::push(std::string text) {
    escape(text);
    ElementDef element(text);
    return write(element);
}

bool PrimitiveStream::push(std::wstring text) {
    escape(text);
    ElementDef element(text);
    return write(element);
}

// read advances even when get then fails on a type mismatch. The mismatched element is consumed
// and `target` stays unchanged.
template <typename T> bool PrimitiveStream::pullElement(T& target) {
    ElementDef element;
    return read(element) && element.get(target);
}

bool PrimitiveStream::pull(bool& target) {
    return pullElement(target);
}

bool PrimitiveStream::pull(char& target) {
    return pullElement(target);
}

bool PrimitiveStream::pull(wchar_t& target) {
    return pullElement(target);
}

bool PrimitiveStream::pull(int& target) {
    return pullElement(target);
}

bool PrimitiveStream::pull(unsigned int& target) {
    return pullElement(target);
}

bool PrimitiveStream::pull(long long& target) {
    return pullElement(target);
}

bool PrimitiveStream::pull(unsigned long long& target) {
    return pullElement(target);
}

bool PrimitiveStream::pull(double& target) {
    return pullElement(target);
}

bool PrimitiveStream::pull(DateTime& target) {
    return pullElement(target);
}

bool PrimitiveStream::pull(std::string& target) {
    if (!pullElement(target)) {
        return false;
    }
    unescape(target);
    return true;
}

bool PrimitiveStream::pull(std::wstring& target) {
    if (!pullElement(target)) {
        return false;
    }
    unescape(target);
    return true;
}

bool PrimitiveStream::pull(SharedString& target) {
    SharedString pulled;
    if (!pullElement(pulled)) {
        return false;
    }
    // The generic lambda is built once for std::string and once for std::wstring, so the unescape
    // hook matches the width that was pulled.
    auto hooked = [this](auto text) {
        unescape(text);
        return SharedString(text);
    };
    target = pulled.isWide() ? hooked(pulled.getWString()) : hooked(pulled.getString());
    return true;
}

// A case-sensitive linear search over the table. An unknown name gives TypeUnknown.
PrimitiveStream::ElementType PrimitiveStream::mapElementType(const std::string& name) {
    for (const TypeName& entry : TypeNames) {
        if (name == entry.name) {
            return entry.type;
        }
    }
    return TypeUnknown;
}

// A type that is not in the table, such as TypeUnknown, gives an empty string.
std::string PrimitiveStream::mapElementType(ElementType type) {
    for (const TypeName& entry : TypeNames) {
        if (type == entry.type) {
            return entry.name;
        }
    }
    return {};
}

} // namespace ArdenoCorelib
