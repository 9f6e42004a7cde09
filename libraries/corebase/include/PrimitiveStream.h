// Typed stream elements kept as text, and the abstract stream that reads and writes them.
#pragma once

#include "DateTime.h"
#include "SharedString.h"

#include <cstdint>
#include <string>

namespace ArdenoCorelib {

/// Abstract base of every stream of typed values kept in text form (message parameters, object
/// streams). Implementations decide where elements go (`read`/`write`); the string hooks let them
/// add their own escaping on top of the element's.
class PrimitiveStream {
public:
    /// Element types; the numbers are part of the stored form and never change.
    enum ElementType : std::int32_t {
        TypeBool = 0,
        TypeInt32 = 3,
        TypeUInt32 = 4,
        TypeInt64 = 5,
        TypeUInt64 = 6,
        TypeDouble = 7,
        TypeTime = 8,
        TypeString = 9,
        TypeWString = 10,
        TypeChar = 12,
        TypeWChar = 13,
        TypeUnknown = 14
    };

    /// One typed value in its stored text form.
    class ElementDef {
    public:
        ElementDef() = default;
        explicit ElementDef(bool value);
        explicit ElementDef(char value);
        explicit ElementDef(wchar_t value);
        explicit ElementDef(int value);
        explicit ElementDef(unsigned int value);
        explicit ElementDef(long long value);
        explicit ElementDef(unsigned long long value);
        explicit ElementDef(double value);
        explicit ElementDef(const DateTime& value);
        explicit ElementDef(const std::string& value);
        explicit ElementDef(const std::wstring& value);
        /// Literals become string elements, not bools; a null pointer is an empty string.
        explicit ElementDef(const char* value);
        explicit ElementDef(const wchar_t* value);
        explicit ElementDef(const SharedString& value);

        /// Each `get` succeeds only when `type` is exactly the target's type; otherwise the target
        /// stays unchanged, so a caller may ignore the result and keep a default.
        bool get(bool& target) const;
        bool get(char& target) const;
        bool get(wchar_t& target) const;
        bool get(int& target) const;
        bool get(unsigned int& target) const;
        bool get(long long& target) const;
        bool get(unsigned long long& target) const;
        bool get(double& target) const;
        bool get(DateTime& target) const;
        bool get(std::string& target) const;
        bool get(std::wstring& target) const;
        bool get(SharedString& target) const;

        /// The value as a user reads it in a message ("true", the character itself, the
        /// unescaped string, the date-time text); empty for an unknown type.
        /// Never fails, whatever the stored text; a caller may show that by calling it alone.
        std::string getAsString() const;
        std::wstring getAsWString() const;

        ElementType type = TypeUnknown;
        std::string value;

    private:
        std::wstring unpackWString() const;
    };

    virtual ~PrimitiveStream();

    /// Takes the next element; false when there is none.
    virtual bool read(ElementDef& element) = 0;
    /// Adds an element; false when the stream refuses it.
    virtual bool write(ElementDef& element) = 0;

    /// Hooks for strings on their way in and out; this layer leaves them as they are.
    virtual void escape(std::string& text);
    virtual void escape(std::wstring& text);
    virtual void unescape(std::string& text);
    virtual void unescape(std::wstring& text);

    /// Writes a string element after the escape hook.
    bool push(std::string text);
    bool push(std::wstring text);

    /// Reads the next element into `target`. The element is consumed even when its type does not
    /// match; the target then stays unchanged and the result is false.
    bool pull(bool& target);
    bool pull(char& target);
    bool pull(wchar_t& target);
    bool pull(int& target);
    bool pull(unsigned int& target);
    bool pull(long long& target);
    bool pull(unsigned long long& target);
    bool pull(double& target);
    bool pull(DateTime& target);
    bool pull(std::string& target);
    bool pull(std::wstring& target);
    bool pull(SharedString& target);

    /// Type names: "bool", "int32", "uint32", "int64", "uint64", "double", "time", "string",
    /// "wstring", "char", "wchar". An unknown name maps to TypeUnknown, an unknown type to "".
    static ElementType mapElementType(const std::string& name);
    static std::string mapElementType(ElementType type);

private:
    template <typename T> bool pullElement(T& target);
};

} // namespace ArdenoCorelib
