// Immutable text, narrow or wide, whose buffer is shared between copies.
#pragma once

#include <memory>
#include <string>

namespace ArdenoCorelib {

/// Holds either narrow or wide text and hands out both views. Copies share one buffer, so passing
/// a SharedString around never copies the characters. Conversions never throw errors of their own:
/// a byte that cannot be widened by the string tools is kept as the character of its byte value.
class SharedString {
public:
    SharedString();
    explicit SharedString(const std::string& text);
    explicit SharedString(const std::wstring& text);

    bool isWide() const { return wide != nullptr; }
    /// The narrow text; wide text is converted by the string tools.
    std::string getString() const;
    /// The wide text; narrow text is widened.
    std::wstring getWString() const;

private:
    std::shared_ptr<const std::string> narrow;
    std::shared_ptr<const std::wstring> wide;
};

} // namespace ArdenoCorelib
