// Stream operators for every value type of a primitive stream.
#pragma once

#include "PrimitiveStream.h"

namespace ArdenoCorelib {

/// Adds `<<` (build an element and write it; strings go through `push`) and `>>` (pull the next
/// element) for every supported type. A `>>` whose element has another type consumes the element
/// and leaves the target unchanged. Implementations override the operators only to return their
/// own type.
class StreamBase : public PrimitiveStream {
public:
    virtual StreamBase& operator<<(bool value);
    virtual StreamBase& operator<<(char value);
    virtual StreamBase& operator<<(wchar_t value);
    virtual StreamBase& operator<<(int value);
    virtual StreamBase& operator<<(unsigned int value);
    virtual StreamBase& operator<<(long long value);
    virtual StreamBase& operator<<(unsigned long long value);
    virtual StreamBase& operator<<(double value);
    virtual StreamBase& operator<<(const char* value);
    virtual StreamBase& operator<<(const wchar_t* value);
    virtual StreamBase& operator<<(const std::string& value);
    virtual StreamBase& operator<<(const std::wstring& value);
    virtual StreamBase& operator<<(const SharedString& value);
    virtual StreamBase& operator<<(const DateTime& value);

    virtual StreamBase& operator>>(bool& target);
    virtual StreamBase& operator>>(char& target);
    virtual StreamBase& operator>>(wchar_t& target);
    virtual StreamBase& operator>>(int& target);
    virtual StreamBase& operator>>(unsigned int& target);
    virtual StreamBase& operator>>(long long& target);
    virtual StreamBase& operator>>(unsigned long long& target);
    virtual StreamBase& operator>>(double& target);
    virtual StreamBase& operator>>(std::string& target);
    virtual StreamBase& operator>>(std::wstring& target);
    virtual StreamBase& operator>>(SharedString& target);
    virtual StreamBase& operator>>(DateTime& target);

private:
    template <typename T> StreamBase& writeElement(const T& value);
    template <typename T> StreamBase& readElement(T& target);
};

} // namespace ArdenoCorelib
