// The parameter list of messages and exceptions: typed values filled into "%" placeholders.
#pragma once

#include "StreamBase.h"

#include <list>
#include <string>

namespace ArdenoCorelib {

/// Ordered list of typed values in text form, written with `<<` at a throw or log site and
/// rendered later by `format`. `<<` returns ParamStream&, so `ParamStream() << a << b` can be
/// handed by value to an exception or a logger. A copy holds copies of all elements and reads from
/// the first one. Not thread-safe; each stream belongs to one message.
class ParamStream : public StreamBase {
public:
    ParamStream();
    ParamStream(const ParamStream& other);
    ParamStream(ParamStream&& other) noexcept;
    ParamStream& operator=(const ParamStream& other);
    ParamStream& operator=(ParamStream&& other) noexcept;
    ~ParamStream() override;

    /// False, with nothing stored, for an unknown type and for an empty value of any type other
    /// than the two string types.
    bool write(ElementDef& element) override;
    /// False at the end; otherwise the element at `readPos`, which then moves on.
    bool read(ElementDef& element) override;

    /// Appends copies of the elements of `more`; the read position stays where it is.
    void concatenate(const ParamStream& more);

    /// Replaces each "%" by the display form of the next element, starting from the first one
    /// (nothing once they are used up). A backslash keeps the character after it, so "\%" is no
    /// placeholder. With no elements at all the text comes back unchanged.
    /// It also moves the read position, and never fails on any text.
    std::string format(const std::string& text);
    std::wstring format(const std::wstring& text);

    /// Display form of the next element, or "" at the end; called alone it skips an element.
    std::string getNext();
    std::wstring getNextW();

    ParamStream& operator<<(bool value) override;
    ParamStream& operator<<(char value) override;
    ParamStream& operator<<(wchar_t value) override;
    ParamStream& operator<<(int value) override;
    ParamStream& operator<<(unsigned int value) override;
    ParamStream& operator<<(long long value) override;
    ParamStream& operator<<(unsigned long long value) override;
    ParamStream& operator<<(double value) override;
    ParamStream& operator<<(const char* value) override;
    ParamStream& operator<<(const wchar_t* value) override;
    ParamStream& operator<<(const std::string& value) override;
    ParamStream& operator<<(const std::wstring& value) override;
    ParamStream& operator<<(const SharedString& value) override;
    ParamStream& operator<<(const DateTime& value) override;

    ParamStream& operator>>(bool& target) override;
    ParamStream& operator>>(char& target) override;
    ParamStream& operator>>(wchar_t& target) override;
    ParamStream& operator>>(int& target) override;
    ParamStream& operator>>(unsigned int& target) override;
    ParamStream& operator>>(long long& target) override;
    ParamStream& operator>>(unsigned long long& target) override;
    ParamStream& operator>>(double& target) override;
    ParamStream& operator>>(std::string& target) override;
    ParamStream& operator>>(std::wstring& target) override;
    ParamStream& operator>>(SharedString& target) override;
    ParamStream& operator>>(DateTime& target) override;

    std::list<ElementDef> elements;
    std::list<ElementDef>::iterator readPos;

private:
    template <typename Char> std::basic_string<Char> formatText(const std::basic_string<Char>& text);
};

} // namespace ArdenoCorelib
