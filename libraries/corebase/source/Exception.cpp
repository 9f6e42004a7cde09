// Exceptions: construction, queries and rendering of message templates.
#include "Exception.h"

#include "SharedString.h"
#include "StringTools.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

namespace ArdenoCorelib {

namespace {

// Where renderTemplate is within a template: before a segment, inside the hidden identifier, or
// inside shown text.
enum class TemplateState { BetweenSegments, InIdentifier, InText };

// Turns a template ("@id{text};" segments and plain text) into its display text. The identifier
// is a catalogue key and never shown; "@" inside a text ends it, "\}" is a literal brace. A closing
// brace is held back and only shown when plain text follows it outside a segment.
template <typename Char>
std::basic_string<Char> renderTemplate(const std::basic_string<Char>& messageTemplate) {
    // E.g. "@a{Disk full};" renders "Disk full", and "@a{x\}y}" renders "x}y".
    std::basic_string<Char> output;
    output.reserve(messageTemplate.size());
    TemplateState state = TemplateState::BetweenSegments;
    bool braceHeld = false;
    bool escaped = false;
    for (const Char c : messageTemplate) {
        switch (state) {
        case TemplateState::BetweenSegments:
            if (c == Char('@')) {
                state = TemplateState::InIdentifier;
            } else if (c != Char(';')) {
                if (braceHeld) {
                    output += Char('}');
                    braceHeld = false;
                }
                output += c;
                state = TemplateState::InText;
            }
            break;
        // Identifier characters are skipped until the "{" that opens the text.
        case TemplateState::InIdentifier:
            if (c == Char('{')) {
                state = TemplateState::InText;
            }
            break;
        case TemplateState::InText:
            // The escape flag changes only in this state: a backslash just before "@" survives the
            // next segment's start and applies to its second text character.
            if (c == Char('\\')) {
                escaped = true;
                break;
            }
            if (c == Char('@')) {
                state = TemplateState::BetweenSegments;
                break;
            }
            if (c == Char('}')) {
                braceHeld = true;
                if (escaped) {
                    output += c;
                } else {
                    state = TemplateState::BetweenSegments;
                }
            } else {
                // A backslash before any character other than "}" is kept, so "a\b" stays "a\b".
                if (escaped) {
                    output += Char('\\');
                }
                output += c;
            }
            escaped = false;
            break;
        }
    }
    return output;
}

} // namespace

// Every constructor shown sets typeName to "Exception".
Exception::Exception() : typeName("Exception") {}

Exception::Exception(const std::string& message) : typeName("Exception"), message(message) {}

Exception::Exception(const std::wstring& messageW) : typeName("Exception"), messageW(messageW) {}

Exception::Exception(const std::string& message, const std::string& location)
    : typeName("Exception"), message(message), locations{location} {}

Exception::Exception(const std::wstring& messageW, const std::string& location)
    : typeName("Exception"), messageW(messageW), locations{location} {}

Exception::Exception(const std::string& message, ParamStream params)
    : typeName("Exception"), message(message), params(std::move(params)) {}

Exception::Exception(const std::wstring& messageW, ParamStream params)
    : typeName("Exception"), messageW(messageW), params(std::move(params)) {}

Exception::Exception(const std::string& message, const std::string& location, ParamStream params)
    : typeName("Exception"), message(message), params(std::move(params)), locations{location} {}

Exception::Exception(const std::wstring& messageW, const std::string& location, ParamStream params)
    : typeName("Exception"), messageW(messageW), params(std::move(params)), locations{location} {}

// A wrapping exception has no message of its own; the inner one is kept in contained and shown
// after it.
Exception::Exception(const std::string& location, const Exception& contained)
    : typeName("Exception"), locations{location}, contained{contained} {}

Exception::Exception(const Exception& other) = default;

Exception::Exception(Exception&& other) noexcept = default;

Exception& Exception::operator=(const Exception& other) = default;

Exception& Exception::operator=(Exception&& other) noexcept = default;

Exception::~Exception() = default;

std::string Exception::getMessage() const {
    // The narrow message wins, and the wide one is converted only when the narrow one is empty.
    if (!message.empty()) {
        return message;
    }
    return StringTools::convert(messageW);
}

std::wstring Exception::getMessageW() const {
    return messageW;
}

std::string Exception::getLocations() const {
    // Locations are joined with no separator.
    std::string joined;
    for (const std::string& location : locations) {
        joined += location;
    }
    return joined;
}

std::string Exception::getMessageWithLocation() const {
    return getMessage() + getLocations();
}

void Exception::addToMessage(const std::string& text) {
    // A space is prepended even when the message is empty.
    message += " " + text;
}

void Exception::addToMessage(const std::wstring& text) {
    messageW += L" " + text;
}

void Exception::addToMessage(const std::string& text, ParamStream more) {
    addToMessage(text);
    params.concatenate(more);
}

void Exception::addToMessage(const std::wstring& text, ParamStream more) {
    addToMessage(text);
    params.concatenate(more);
}

// An exception counts as out of memory when either message starts with that identifier, at any
// depth of contained exceptions.
bool Exception::reportsOutOfMemory() const {
    static constexpr std::string_view Identifier = "@out-of-memory{";
    static constexpr std::wstring_view IdentifierW = L"@out-of-memory{";
    if (std::string_view(message).substr(0, Identifier.size()) == Identifier ||
        std::wstring_view(messageW).substr(0, IdentifierW.size()) == IdentifierW) {
        return true;
    }
    return std::any_of(contained.begin(), contained.end(),
                       [](const Exception& cause) { return cause.reportsOutOfMemory(); });
}

bool Exception::haveContainedException(const std::string& name) const {
    return getContained(name) != nullptr;
}

Exception* Exception::getContained(const std::string& name) {
    // Reuses the const lookup; the returned pointer refers into this non-const object's contained
    // list.
    return const_cast<Exception*>(static_cast<const Exception&>(*this).getContained(name));
}

// Returns the first direct child whose typeName matches; deeper levels are not searched.
const Exception* Exception::getContained(const std::string& name) const {
    for (const Exception& nested : contained) {
        if (nested.typeName == name) {
            return &nested;
        }
    }
    return nullptr;
}

std::string Exception::getFullMessage(bool withName) const {
    // When only wide text exists, the full message is built in wide form and then converted.
    if (message.empty() && !messageW.empty()) {
        return StringTools::convert(getFullMessageW(true));
    }
    return composeFullMessage(message, typeName, withName);
}

std::wstring Exception::getFullMessageW(bool withName) const {
    if (messageW.empty() && !message.empty()) {
        return SharedString(getFullMessage(true)).getWString();
    }
    return composeFullMessage(messageW, SharedString(typeName).getWString(), withName);
}

template <typename Char>
std::basic_string<Char> Exception::composeFullMessage(const std::basic_string<Char>& messageTemplate,
                                                      const std::basic_string<Char>& name,
                                                      bool withName) const {
    std::basic_string<Char> result;
    if (withName) {
        // The name is followed by ":", and a space separates it from the message only when both
        // are present.
        result = name + Char(':');
    }
    if (!messageTemplate.empty()) {
        if (!result.empty()) {
            result += Char(' ');
        }
        // Rendering works on a copy so that a const exception can be shown.
        result += ParamStream(params).format(renderTemplate(messageTemplate));
    }
    // Each contained exception follows on its own line with its name, and its own children follow
    // recursively.
    for (const Exception& nested : contained) {
        result += Char('\n');
        // The branch is chosen at compile time, so each character type recurses into its matching
        // overload.
        if constexpr (std::is_same_v<Char, char>) {
            result += nested.getFullMessage(true);
        } else {
            result += nested.getFullMessageW(true);
        }
    }
    return result;
}

} // namespace ArdenoCorelib
