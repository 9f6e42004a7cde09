// Shared narrow or wide text.
#include "SharedString.h"

#include "StringTools.h"

#include <exception>
#include <new>

namespace ArdenoCorelib {

SharedString::SharedString() : narrow(std::make_shared<const std::string>()) {}

SharedString::SharedString(const std::string& text) : narrow(std::make_shared<const std::string>(text)) {}

SharedString::SharedString(const std::wstring& text) : wide(std::make_shared<const std::wstring>(text)) {}

std::string SharedString::getString() const {
    return isWide() ? StringTools::convert(*wide) : *narrow;
}

std::wstring SharedString::getWString() const {
    if (isWide()) {
        return *wide;
    }
    try {
        return StringTools::convert(*narrow);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // The string tools widen only 7-bit text; messages must still show paths and names with
        // other bytes, so those keep their byte value.
        std::wstring widened;
        widened.reserve(narrow->size());
        for (char c : *narrow) {
            widened += static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
        return widened;
    }
}

} // namespace ArdenoCorelib
