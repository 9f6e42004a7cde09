#include "TypedValue.h"

#include "DateTime.h"
#include "DateTimeDetails.h"
#include "StringTools.h"
#include "TimeSpan.h"
#include "TimeZone.h"
#include "ValueText.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

using ArdenoCorelib::Acceptance;
using ArdenoCorelib::ConfNode;
using ArdenoCorelib::DateTime;
using ArdenoCorelib::DateTimeDetails;
using ArdenoCorelib::Outcome;
using ArdenoCorelib::refused;
using ArdenoCorelib::StringTools;
using ArdenoCorelib::TimeSpan;
using ArdenoCorelib::TimeZone;

namespace Ardeno {

namespace {

constexpr std::string_view TrueWords[] = {"true", "yes", "on", "active", "ok"};
constexpr std::string_view FalseWords[] = {"false", "no", "off", "inactive"};

// The date a time of day is read on, as the node's own getter reads it. A constant array, so that
// nothing is allocated before the command runs, where running out of memory could not be reported.
constexpr char TimeOfDayDate[] = "2000-01-01T";

// The separator of a list given on a command line, unless the list has one of its own.
constexpr char DefaultListSeparator = ',';

template <std::size_t Count> bool isOneOf(const std::string_view (&words)[Count], const std::string& text) {
    return std::find(std::begin(words), std::end(words), text) != std::end(words);
}

// Digits only from the position on, and at least one.
bool isDigits(const std::string& text, std::size_t from) {
    return from < text.size() && text.find_first_not_of("0123456789", from) == std::string::npos;
}

unsigned long long millisecondOfDay(const DateTime& instant) {
    return instant.time % static_cast<unsigned long long>(TimeSpan::MillisecondsPerDay);
}

bool isWithinADay(long long offset) {
    return offset > -TimeSpan::MillisecondsPerDay && offset < TimeSpan::MillisecondsPerDay;
}

// An offset of a day or more is no zone's: it would move a time of day round the clock.
bool holdsOffsets(const TimeZone& zone) {
    return isWithinADay(zone.offset) && isWithinADay(zone.dstOffset);
}

// The fields name one instant, which shows as them again: none rolled over into the next unit (a
// 13th month, a 25th hour), none inside the hour skipped when daylight-saving time begins, none
// before the first instant a date-time holds.
bool namesOneInstant(const DateTimeDetails& details) {
    if (!details.normalized || !holdsOffsets(details.zone)) {
        return false;
    }
    const DateTime instant(details);
    const DateTimeDetails shown = details.isLocal ? instant.getLocal() : instant.getGmt();
    return shown.year == details.year && shown.month == details.month && shown.day == details.day &&
           shown.hour == details.hour && shown.minute == details.minute && shown.second == details.second &&
           shown.millisecond == details.millisecond;
}

bool isWholeSeconds(const ConfNode& timeOfDay) {
    return DateTime(timeOfDay.getTimeOfDay()).time % TimeSpan::MillisecondsPerSecond == 0;
}

// A time of day shows in GMT without a zone, so one given without a zone is read as GMT: the text
// shown sets the same time again in every time zone.
std::string timeOfDayAsShown(const std::string& text) {
    return text.find_first_of("Z+-") == std::string::npos ? text + "Z" : text;
}

bool assignBool(ConfNode& probe, const std::string& text) {
    if (!isOneOf(TrueWords, text) && !isOneOf(FalseWords, text)) {
        return false;
    }
    probe.set(isOneOf(TrueWords, text));
    return true;
}

bool assignInt(ConfNode& probe, const std::string& text) {
    long long value = 0;
    if (!TypedValue::parseInt(text, value)) {
        return false;
    }
    probe.set(value);
    return true;
}

bool assignUInt(ConfNode& probe, const std::string& text) {
    unsigned long long value = 0;
    if (!TypedValue::parseUInt(text, value)) {
        return false;
    }
    probe.set(value);
    return true;
}

bool assignFloat(ConfNode& probe, const std::string& text) {
    double value = 0;
    if (!TypedValue::parseFloat(text, value)) {
        return false;
    }
    probe.set(value);
    return true;
}

bool assignDateTime(ConfNode& probe, const std::string& text) {
    if (!ValueText::isDateTime(text)) {
        return false;
    }
    const DateTimeDetails details(text);
    if (!namesOneInstant(details)) {
        return false;
    }
    const DateTime instant(details);
    probe.set(instant);
    return probe.getDateTime().time == instant.time;
}

// The node keeps the time of day in GMT, so it may read back on another day.
bool assignTimeOfDay(ConfNode& probe, const std::string& text) {
    if (!ValueText::isTimeOfDay(text)) {
        return false;
    }
    const DateTimeDetails details(TimeOfDayDate + text);
    if (!namesOneInstant(details)) {
        return false;
    }
    probe.set(details);
    return millisecondOfDay(DateTime(probe.getTimeOfDay())) == millisecondOfDay(DateTime(details));
}

// The zone's own text, an offset without its colon ("+0100"), or a whole number of minutes (of
// milliseconds beyond a million) written as the reader reads it: it takes anything else as a
// number too, mostly 0 ("0garbage", "+01").
bool assignTimeZone(ConfNode& probe, const std::string& text) {
    const TimeZone zone(text);
    probe.set(zone);
    std::string offsetWithoutColon = probe.value;
    offsetWithoutColon.erase(3, 1);
    const bool spelled = text == probe.value || (!zone.isValid() && text == offsetWithoutColon) ||
                         text == std::to_string(StringTools::toInt64(text));
    return spelled && holdsOffsets(zone) && probe.getTimeZone() == zone;
}

// A negative span has its signs on the numbers ("PT-1S"), as the span writes it. The reader skips
// what comes before the "P" and every letter it does not know, so "-PT1S" is refused rather than
// stored as one second.
bool assignTimeSpan(ConfNode& probe, const std::string& text) {
    if (!ValueText::isDuration(text)) {
        return false;
    }
    const TimeSpan span(text);
    probe.set(span);
    const TimeSpan stored = probe.getTimeSpan();
    return stored.years == span.years && stored.months == span.months &&
           stored.milliseconds == span.milliseconds;
}

// The text form drops an empty first element and the reader an empty last one, so a list is taken
// when its text form is the text given.
bool assignList(ConfNode& probe, const std::string& text, char separator) {
    probe.setList(text, separator);
    return probe.getAsString() == text;
}

// Stores the text in the probe when it fits the probe's type and reads back as typed.
bool assignChecked(ConfNode& probe, const std::string& text, char listSeparator) {
    switch (probe.valueType) {
    case ConfNode::TypeBool:
        return assignBool(probe, text);
    case ConfNode::TypeInt:
        return assignInt(probe, text);
    case ConfNode::TypeUInt:
        return assignUInt(probe, text);
    case ConfNode::TypeFloat:
        return assignFloat(probe, text);
    case ConfNode::TypeString:
        probe.set(text);
        return true;
    case ConfNode::TypeDateTime:
        return assignDateTime(probe, text);
    case ConfNode::TypeTimeOfDay:
        return assignTimeOfDay(probe, text);
    case ConfNode::TypeTimeZone:
        return assignTimeZone(probe, text);
    case ConfNode::TypeTimeSpan:
        return assignTimeSpan(probe, text);
    case ConfNode::TypeDir:
        probe.setDir(text);
        return true;
    case ConfNode::TypeFile:
        probe.setFile(text);
        return true;
    case ConfNode::TypeList:
        return assignList(probe, text, listSeparator);
    default:
        return false;
    }
}

// What a refusal can say beyond the type: why a list or a number would not be stored as given.
std::string refusalCause(int type, const std::string& text) {
    if (type == ConfNode::TypeList) {
        return " (an empty element at its start or end would be lost)";
    }
    const std::string stored = type == ConfNode::TypeFloat ? TypedValue::storedFloatText(text) : "";
    return stored.empty() ? "" : " (it would be stored as \"" + stored + "\")";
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
    if (!ValueText::isDecimal(text)) {
        return false;
    }
    value = StringTools::toDouble(text);
    return ValueText::isSameDecimal(text, StringTools::toString(value));
}

std::string TypedValue::storedFloatText(const std::string& text) {
    return ValueText::isDecimal(text) ? StringTools::toString(StringTools::toDouble(text)) : std::string();
}

bool TypedValue::readsBackAsItself(int type, const std::string& text) {
    if (!isValueType(type) || text.find('\n') != std::string::npos) {
        return false;
    }
    ConfNode probe("value", type);
    return assignChecked(probe, text, DefaultListSeparator);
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

Outcome<Acceptance> TypedValue::assign(ConfNode& node, const std::string& text) {
    const int type = static_cast<int>(node.valueType);
    const std::string typeName = ConfNode::mapConfType(type);
    if (!isValueType(type)) {
        return refused("Node \"" + node.getPath() + "\" is of type " + typeName + " and holds no value");
    }
    // A value runs to the end of its line in a file, so a line feed could not be read back.
    if (text.find('\n') != std::string::npos) {
        return refused("A value cannot hold a line feed");
    }
    if (text.empty() && node.valueType != ConfNode::TypeString && node.valueType != ConfNode::TypeList) {
        return refused("An empty value is not a " + typeName);
    }
    // The value is tried on a node of its own, so that a refused one leaves the node as it was.
    ConfNode probe(node.name, type);
    const char listSeparator =
        node.listValue.empty() && node.separator == '\n' ? DefaultListSeparator : node.separator;
    const std::string read = node.valueType == ConfNode::TypeTimeOfDay ? timeOfDayAsShown(text) : text;
    if (!assignChecked(probe, read, listSeparator)) {
        return refused("\"" + text + "\" is not a valid " + typeName + " value" + refusalCause(type, text));
    }
    if (node.valueType == ConfNode::TypeTimeOfDay && !isWholeSeconds(probe)) {
        return refused("\"" + text + "\" is not a valid " + typeName +
                       " value (it is shown in whole seconds, so the shown time would be another)");
    }
    if (node.valueType == ConfNode::TypeList) {
        node.listValue = probe.listValue;
        node.separator = probe.separator;
    } else {
        node.value = probe.value;
    }
    return {};
}

} // namespace Ardeno
