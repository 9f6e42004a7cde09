#include "TypedValue.h"

#include "DateTime.h"
#include "DateTimeDetails.h"
#include "TimeSpan.h"
#include "TimeZone.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

using ArdenoCorelib::ConfNode;
using ArdenoCorelib::DateTime;
using ArdenoCorelib::DateTimeDetails;
using ArdenoCorelib::TimeSpan;
using ArdenoCorelib::TimeZone;

namespace Ardeno {

namespace {

constexpr std::string_view TrueWords[] = {"true", "yes", "on", "active", "ok"};
constexpr std::string_view FalseWords[] = {"false", "no", "off", "inactive"};

template <std::size_t Count> bool isOneOf(const std::string_view (&words)[Count], const std::string& text) {
    return std::find(std::begin(words), std::end(words), text) != std::end(words);
}

// Digits only from the position on, and at least one.
bool isDigits(const std::string& text, std::size_t from) {
    return from < text.size() && text.find_first_not_of("0123456789", from) == std::string::npos;
}

bool startsWithDigit(const std::string& text, std::size_t position) {
    return position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])) != 0;
}

// Stores the text when it fits the node's type.
bool assignChecked(ConfNode& node, const std::string& text) {
    switch (node.valueType) {
    case ConfNode::TypeBool:
        if (!isOneOf(TrueWords, text) && !isOneOf(FalseWords, text)) {
            return false;
        }
        node.set(isOneOf(TrueWords, text));
        return true;
    case ConfNode::TypeInt: {
        long long value = 0;
        if (!TypedValue::parseInt(text, value)) {
            return false;
        }
        node.set(value);
        return true;
    }
    case ConfNode::TypeUInt: {
        unsigned long long value = 0;
        if (!TypedValue::parseUInt(text, value)) {
            return false;
        }
        node.set(value);
        return true;
    }
    case ConfNode::TypeFloat: {
        double value = 0;
        if (!TypedValue::parseFloat(text, value)) {
            return false;
        }
        node.set(value);
        return true;
    }
    case ConfNode::TypeString:
        node.set(text);
        return true;
    case ConfNode::TypeDateTime: {
        // Unreadable text reads as zero fields.
        const DateTimeDetails details(text);
        if (details.year == 0 && details.month == 0 && details.day == 0) {
            return false;
        }
        node.set(DateTime(details));
        return true;
    }
    case ConfNode::TypeTimeOfDay:
        if (!startsWithDigit(text, 0)) {
            return false;
        }
        node.set(DateTimeDetails("2000-01-01T" + text));
        return true;
    case ConfNode::TypeTimeZone:
        // An offset, a signed offset with its rule, or a number of minutes; unreadable text reads as GMT.
        if (!startsWithDigit(text, text[0] == '+' || text[0] == '-' ? 1 : 0)) {
            return false;
        }
        node.set(TimeZone(text));
        return true;
    case ConfNode::TypeTimeSpan:
        // An ISO 8601 duration; unreadable text reads as a zero span.
        if (text.rfind("P", 0) != 0 && text.rfind("-P", 0) != 0) {
            return false;
        }
        node.set(TimeSpan(text));
        return true;
    case ConfNode::TypeDir:
        node.setDir(text);
        return true;
    case ConfNode::TypeFile:
        node.setFile(text);
        return true;
    case ConfNode::TypeList:
        node.setList(text, node.listValue.empty() && node.separator == '\n' ? ',' : node.separator);
        return true;
    default:
        return false;
    }
}

} // namespace

bool TypedValue::parseInt(const std::string& text, long long& value) {
    if (!isDigits(text, !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0)) {
        return false;
    }
    errno = 0;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0;
}

bool TypedValue::parseUInt(const std::string& text, unsigned long long& value) {
    if (!isDigits(text, !text.empty() && text[0] == '+' ? 1 : 0)) {
        return false;
    }
    errno = 0;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

bool TypedValue::parseFloat(const std::string& text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

bool TypedValue::isValueType(int type) {
    // Negative codes name no type; the codes are unsigned.
    if (type < 0) {
        return false;
    }
    const auto code = static_cast<std::uint32_t>(type);
    return (code >= ConfNode::TypeBool && code <= ConfNode::TypeString) ||
           (code >= ConfNode::TypeDateTime && code <= ConfNode::TypeList);
}

bool TypedValue::assign(ConfNode& node, const std::string& text, std::string& problem) {
    const std::string typeName = ConfNode::mapConfType(static_cast<int>(node.valueType));
    if (!isValueType(static_cast<int>(node.valueType))) {
        problem = "Node \"" + node.getPath() + "\" is of type " + typeName + " and holds no value";
        return false;
    }
    // A value runs to the end of its line in a file, so a line feed could not be read back.
    if (text.find('\n') != std::string::npos) {
        problem = "A value cannot hold a line feed";
        return false;
    }
    if (text.empty() && node.valueType != ConfNode::TypeString && node.valueType != ConfNode::TypeList) {
        problem = "An empty value is not a " + typeName;
        return false;
    }
    if (!assignChecked(node, text)) {
        problem = "\"" + text + "\" is not a valid " + typeName + " value";
        return false;
    }
    return true;
}

} // namespace Ardeno
