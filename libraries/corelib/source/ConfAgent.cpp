// Client side of all configuration access: asks the answerers over the message system.

#include "ConfAgent.h"

#include "ConfKeywordParam.h"
#include "ConfPathParam.h"
#include "ConfQueryParam.h"
#include "DataQueryParam.h"
#include "DirTools.h"
#include "FileTools.h"
#include "GlobMatcher.h"
#include "Logger.h"
#include "ParamStream.h"
#include "PathTools.h"
#include "StringTools.h"
#include "SystemQueryParam.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <new>

namespace ArdenoCorelib {

namespace {

// Passed with a line number to Logger::formatSource by here(), giving the source segment of every
// exception this file throws.
constexpr char SourceName[] = "libraries/corelib/source/ConfAgent";
// The agent name both constructors give to ImsAgent.
constexpr char AgentName[] = "conf-agent";

// Each template is an "@identifier{text};" whose "%" marks are filled in order from the
// ParamStream given where it is thrown. This one serves newParameter for every kind of request
// parameter.
const char* const OutOfMemoryTemplate = "@out-of-memory{Out of memory};";
// Thrown by queryLocal when the "system" query cannot be sent; it takes the key alone.
const char* const GetLocalImsNotWorkingTemplate =
    "@conf-agent.get-local.ims-not-working{Failed to query local configuration key \"%\" because IMS isn't "
    "working};";
const char* const GetLocalNotFoundTemplate =
    "@conf-agent.get-local.not-found{Configuration key \"%\" was not found};";
const char* const GetLocalWrongTypeTemplate =
    "@conf-agent.get-local.wrong-type{Configuration key \"%\" is not of requested type (%)};";
// Takes the key and then the type name that mapConfType gives, as do the other local-key templates
// with two marks.
const char* const GetLocalNoAccessTemplate =
    "@conf-agent.get-local.no-access{Got request for configuration key \"%\" of type %, but failed to get "
    "access to it};";
const char* const SetLocalImsNotWorkingTemplate =
    "@conf-agent.set-local.ims-not-working{Failed to set local configuration key \"%\" because IMS isn't "
    "working};";
// Filled with the key, then the type name, for the InvalidSetType status of a set.
const char* const SetLocalInvalidTypeTemplate =
    "@conf-agent.set-local.invalid-type{Cannot set configuration key \"%\" of type \"%\" - invalid type};";
const char* const SetLocalFailureTemplate =
    "@conf-agent.set-local.failure{Configuration key \"%\" of type \"%\" could not be set};";
const char* const SetLocalNoAccessTemplate = "@conf-agent.set-local.no-access{Cannot set configuration key "
                                             "\"%\" of type \"%\" because access to it was "
                                             "denied};";
// Filled with the keyword, then its value.
const char* const RegisterKeywordTemplate = "@conf-agent.keyword.ims-not-working{Failed to register keyword "
                                            "\"%\" = \"%\" because IMS isn't working};";
// Thrown as Keyword_ImsNotWorking by processPath, with the path as its only parameter.
const char* const ProcessPathTemplate =
    "@conf-agent.keyword.ims-not-working{Failed to process path \"%\" because IMS isn't working};";
const char* const GetSystemFailedTemplate =
    "@conf-agent.get-system.failed{Failed to get system value for \"%\"};";
// The query templates take the node path that sendQuery copied before the parameter was released.
const char* const QueryImsNotWorkingTemplate =
    "@conf-agent.query.ims-not-working{Failed to query configuration entry \"%\" because IMS isn't working};";
const char* const QueryNotFoundTemplate =
    "@conf-agent.query.not-found{Configuration entry \"%\" was not found};";
const char* const QueryWrongTypeTemplate =
    "@conf-agent.query.wrong-type{Configuration entry \"%\" is not of requested type (%)};";
const char* const QueryUnknownTypeTemplate =
    "@conf-agent.query.unknown-type{Got request for configuration entry \"%\" of type %, but no such type is "
    "defined};";
const char* const QueryInvalidPathTemplate =
    "@conf-agent.query.invalid-path{Invalid configuration node path \"%\"};";
const char* const QueryFailedToRemoveTemplate =
    "@conf-agent.query.failed-to-remove{Failed to remove configuration node at \"%\"};";
// Filled by getStringOption with the value as read, not lowered, and then the path.
const char* const QueryNotValidOptionTemplate =
    "@conf-agent.get.not-valid-option{The value \"%\" at configuration entry \"%\" is not a valid option};";
// Filled with path, value, min and max. Each value goes through shown(), so a TimeSpan appears as
// its text.
const char* const TestValueOutOfRangeTemplate = "@conf-agent.test.value-out-of-range{Configuration entry "
                                                "\"%\" (value=%) is not within the required range "
                                                "of % through %};";
const char* const TestValueNotMatchingGlobTemplate =
    "@conf-agent.test.value-not-matching-blog{Configuration entry \"%\" (value=\"%\") does not match the "
    "required \"%\"};";
const char* const TestValueNotOptionTemplate =
    "@conf-agent.test.value-not-option{Configuration entry \"%\" (value=\"%\") does not match any of the "
    "specified options \"%\"};";
const char* const TestDirMustExistTemplate =
    "@conf-agent.test.dir-must-exist{Directory \"%\" specified at configuration entry \"%\" does not exist};";
const char* const TestDirCouldNotBeCreatedTemplate = "@conf-agent.test.dir-could-not-be-created{Directory "
                                                     "\"%\" specified at configuration entry \"%\" does not "
                                                     "exist and could not be created;}";
const char* const TestFileMustExistTemplate =
    "@conf-agent.test.file-must-exist{File \"%\" specified at configuration entry \"%\" does not exist};";
const char* const TestFileCouldNotBeCreatedTemplate =
    "@conf-agent.test.file-could-not-be-created{File \"%\" specified at configuration entry \"%\" does not "
    "exist and could not be created;}";
const char* const TestEmptyListTemplate =
    "@conf-agent.test.empty-list{List at configuration entry \"%\" cannot be empty};";
// Thrown once for the first required glob that no list element matches; filled with the glob, then
// the path.
const char* const TestMissingListElementTemplate = "@conf-agent.test.missing-required-list-element{Required "
                                                   "list element matching \"%\" was not found in list "
                                                   "at configuration entry \"%\"};";
// Kept without the leading "@", as the message catalogue has it; it renders with its identifier shown.
const char* const TestMissingAnyListElementTemplate =
    "conf-agent.test.missing-required-list-element{Required list element matching any of \"%\" was not found "
    "in list at configuration entry \"%\"};";
// Filled with the path, the number of sub-entries found, then min and max.
const char* const TestInvalidNumberOfSubsTemplate = "@conf-agent.test.invalid-number-of-subs{Configuration "
                                                    "entry \"%\" have % sub-entries, but there cannot be "
                                                    "less than % or more than %};";
const char* const TestMissingRequiredSubTemplate =
    "@conf-agent.test.missing-required-sub{Configuration entry \"%\" are missing the following required "
    "sub-entries: %};";
// The data bank templates are wide-character literals; the bank name is their first parameter.
const wchar_t* const GetDataImsNotWorkingTemplate =
    L"@conf-agent.get-data.ims-not-working{Failed to query data bank \"%\" because IMS isn't working};";
const wchar_t* const GetDataBankNotFoundTemplate =
    L"@conf-agent.get-data.bank-not-found{Data bank \"%\" was not found};";
const wchar_t* const GetDataNotFoundTemplate =
    L"@conf-agent.get-data.not-found{Key \"%\" was not found in bank \"%\"};";
const wchar_t* const SetDataImsNotWorkingTemplate =
    L"@conf-agent.set-data.ims-not-working{Failed to set to data bank \"%\" because IMS isn't working};";

// Makes a directory or file valid: cleaned, contracted, expanded and with its links traced.
const int ValidPathFlags = 63;

// Type names indexed by type number; mapConfType looks them up in both directions. Numbers 20 to
// 25 are the system and local types of SystemQueryParam. Several numbers are "undefined"; for
// example, index 13 is "list" and index 15 is "undefined".
const std::array<const char*, 26> TypeNames = {
    "none",        "bool",        "int",         "uint",         "float",     "string",    "undefined",
    "datetime",    "time-of-day", "timezone",    "timespan",     "dir",       "file",      "list",
    "sub-entries", "undefined",   "attributes",  "undefined",    "undefined", "undefined", "system string",
    "local int",   "local uint",  "local float", "local string", "local set"};

// Indexed by ConfError; index 0 is NoError and has an empty text.
const std::array<const char*, 10> ErrorTexts = {"",
                                                "IMS error",
                                                "Wrong type",
                                                "Unknown type",
                                                "Not found",
                                                "Incorrect formatting",
                                                "Input format is wrong",
                                                "Access denied",
                                                "Out of memory",
                                                "File error"};

// The source segment for an exception thrown at the given line of this file.
std::string here(unsigned int line) {
    return Logger::formatSource(SourceName, line);
}

// Passes a value to the ParamStream unchanged; the non-template overload below is chosen for a
// TimeSpan, which is streamed as its text.
template <typename Value> const Value& shown(const Value& value) {
    return value;
}

std::string shown(const TimeSpan& span) {
    return span.getString();
}

// Copies any container of strings into a vector and joins it with ", "; for example {"a", "b"}
// gives "a, b". An empty container gives what StringTools::join gives for none.
template <typename Container> std::string joined(const Container& texts) {
    return StringTools::join(std::vector<std::string>(texts.begin(), texts.end()), ", ");
}

// True when at least one text matches the glob; always false for an empty list.
bool anyMatches(const std::list<std::string>& texts, const std::string& glob) {
    return std::any_of(texts.begin(), texts.end(),
                       [&glob](const std::string& text) { return GlobMatcher::match(text, glob); });
}

// Returns the default instead of any Exception of the read.
template <typename Value, typename Read> Value readOr(Read read, const Value& defaultValue) {
    // Only Exception and its subclasses are replaced by the default; anything else thrown by the
    // read passes through.
    try {
        return read();
    } catch (const Exception&) {
        // Every failure of the read gives the default: a missing node, a wrong type or a message
        // system that is not working alike.
        return defaultValue;
    }
}

// An exception of the given class with its template and parameters, carrying a cause.
template <typename Thrown>
Thrown withCause(const char* messageTemplate, unsigned int line, ParamStream params, const Exception& cause) {
    // The outer exception is built with its own template and line; the caught one is appended to
    // `contained` so that its details travel with it.
    Thrown thrown(messageTemplate, here(line), std::move(params));
    thrown.contained.push_back(cause);
    return thrown;
}

// The null check stays visible: the out-of-memory exceptions are part of the agent's vocabulary.
template <typename Param, typename OutOfMemory, typename... Args>
std::unique_ptr<Param> newParameter(unsigned int line, Args&&... args) {
    // nothrow new gives null rather than std::bad_alloc, so the failure becomes the caller's own
    // OutOfMemory class, located at the caller's line.
    std::unique_ptr<Param> param(new (std::nothrow) Param(std::forward<Args>(args)...));
    if (param == nullptr)
        throw OutOfMemory(OutOfMemoryTemplate, here(line));
    return param;
}

} // namespace

// Joins the default message system.
ConfAgent::ConfAgent() : ImsAgent(AgentName) {}

// Joins the given message system.
ConfAgent::ConfAgent(Ims& ims) : ImsAgent(AgentName, ims) {}

// Any number outside the table, negative or 26 and above, gives "undefined".
std::string ConfAgent::mapConfType(int type) {
    if (type < 0 || static_cast<std::size_t>(type) >= TypeNames.size())
        return "undefined";
    return TypeNames[static_cast<std::size_t>(type)];
}

// Lowers the name first, so "List" and "LIST" both give the number of "list". A name not in the
// table gives TypeNone.
int ConfAgent::mapConfType(const std::string& name) {
    std::string lowered = name;
    StringTools::lower(lowered);
    // "undefined" is caught here because the search below would return the first of its several
    // indices, 6, rather than TypeNone.
    if (lowered == "undefined")
        return TypeNone;
    const auto found = std::find(TypeNames.begin(), TypeNames.end(), lowered);
    return found == TypeNames.end() ? TypeNone : static_cast<int>(std::distance(TypeNames.begin(), found));
}

// Any value outside the table gives "Unknown error".
std::string ConfAgent::mapConfError(ConfError error) {
    if (error < NoError || static_cast<std::size_t>(error) >= ErrorTexts.size())
        return "Unknown error";
    return ErrorTexts[static_cast<std::size_t>(error)];
}

// Local keys.

template <typename Value> Value ConfAgent::queryLocal(const std::string& key, int type, int flags) {
    // The answerer writes through the parameter's result pointer, so Value must be the type
    // SystemQueryParam lists for `type`. For example, TypeLocalInt reads into a long long.
    Value value{};
    auto param = newParameter<SystemQueryParam, GetLocal_OutOfMemory>(__LINE__, key, type, &value, flags);
    ImsMessage message("system", "query", "", param.get());
    // A message that no one handled counts as the message system not working.
    if (!sendMessage(message))
        throw GetLocal_ImsNotWorking(GetLocalImsNotWorkingTemplate, here(__LINE__), ParamStream() << key);
    // The status is copied out before the parameter is released, because the switch below needs
    // it.
    const int status = param->status;
    param.reset();
    switch (status) {
    case SystemQueryParam::NotFound:
        throw GetLocal_NotFound(GetLocalNotFoundTemplate, here(__LINE__), ParamStream() << key);
    case SystemQueryParam::WrongType:
        throw GetLocal_WrongType(GetLocalWrongTypeTemplate, here(__LINE__),
                                 ParamStream() << key << mapConfType(type));
    case SystemQueryParam::NoAccess:
        throw GetLocal_NoAccess(GetLocalNoAccessTemplate, here(__LINE__),
                                ParamStream() << key << mapConfType(type));
    // Done, and every status not listed above, returns the value as the answerer left it.
    default:
        return value;
    }
}

// `value` is a local copy, and its address is the result pointer from which the answerer reads the
// value to store.
template <typename Value> void ConfAgent::setLocal(const std::string& key, int type, Value value, int flags) {
    auto param = newParameter<SystemQueryParam, SetLocal_OutOfMemory>(__LINE__, key, type, &value, flags);
    ImsMessage message("system", "set", "", param.get());
    if (!sendMessage(message))
        throw SetLocal_ImsNotWorking(SetLocalImsNotWorkingTemplate, here(__LINE__), ParamStream() << key);
    const int status = param->status;
    param.reset();
    // Only the three set failures throw; any other status returns normally.
    switch (status) {
    case SystemQueryParam::InvalidSetType:
        throw SetLocal_InvalidType(SetLocalInvalidTypeTemplate, here(__LINE__),
                                   ParamStream() << key << mapConfType(type));
    case SystemQueryParam::SetNoAccess:
        throw SetLocal_NoAccess(SetLocalNoAccessTemplate, here(__LINE__),
                                ParamStream() << key << mapConfType(type));
    case SystemQueryParam::SetFailed:
        throw SetLocal_Failure(SetLocalFailureTemplate, here(__LINE__),
                               ParamStream() << key << mapConfType(type));
    default:
        return;
    }
}

// Each typed getter pairs a local type with the C++ type the answerer writes for it.
long long ConfAgent::getLocalConfInt(const std::string& key, int flags) {
    return queryLocal<long long>(key, TypeLocalInt, flags);
}

unsigned long long ConfAgent::getLocalConfUInt(const std::string& key, int flags) {
    return queryLocal<unsigned long long>(key, TypeLocalUInt, flags);
}

double ConfAgent::getLocalConfFloat(const std::string& key, int flags) {
    return queryLocal<double>(key, TypeLocalFloat, flags);
}

std::string ConfAgent::getLocalConfString(const std::string& key, int flags) {
    return queryLocal<std::string>(key, TypeLocalString, flags);
}

// The set type is read into a std::list<std::string>, as SystemQueryParam lists for it.
std::list<std::string> ConfAgent::getLocalConfList(const std::string& key, int flags) {
    return queryLocal<std::list<std::string>>(key, TypeLocalSet, flags);
}

void ConfAgent::setLocalConf(const std::string& key, long long value, int flags) {
    setLocal(key, TypeLocalInt, value, flags);
}

void ConfAgent::setLocalConf(const std::string& key, unsigned long long value, int flags) {
    setLocal(key, TypeLocalUInt, value, flags);
}

void ConfAgent::setLocalConf(const std::string& key, double value, int flags) {
    setLocal(key, TypeLocalFloat, value, flags);
}

void ConfAgent::setLocalConf(const std::string& key, const std::string& value, int flags) {
    setLocal(key, TypeLocalString, value, flags);
}

void ConfAgent::setLocalConf(const std::string& key, const std::list<std::string>& value, int flags) {
    setLocal(key, TypeLocalSet, value, flags);
}

// The same set message, with the Modify bit added to the caller's flags so that the answerer sees
// it.
void ConfAgent::modifyLocalConf(const std::string& key, long long value, int flags) {
    setLocal(key, TypeLocalInt, value, flags | SystemQueryParam::Modify);
}

void ConfAgent::modifyLocalConf(const std::string& key, unsigned long long value, int flags) {
    setLocal(key, TypeLocalUInt, value, flags | SystemQueryParam::Modify);
}

void ConfAgent::modifyLocalConf(const std::string& key, double value, int flags) {
    setLocal(key, TypeLocalFloat, value, flags | SystemQueryParam::Modify);
}

// This parameter comes from make_unique, so an allocation failure throws std::bad_alloc rather
// than an agent exception.
std::string ConfAgent::getSystem(const std::string& name) {
    std::string value;
    auto param = std::make_unique<SystemQueryParam>(name, TypeSystemString, &value, 0);
    ImsMessage message("system", "query", "", param.get());
    const bool handled = sendMessage(message);
    param.reset();
    // The status is not consulted: only a message that no one handled throws. Otherwise the string
    // is returned as the answerer left it.
    if (!handled)
        throw GetSystem_Failed(GetSystemFailedTemplate, here(__LINE__), ParamStream() << name);
    return value;
}

// The configuration tree.

std::unique_ptr<ConfQueryParam> ConfAgent::newQuery(const std::string& path, int type, void* result,
                                                    unsigned int isSet) {
    // isSet is 0 for the reads and 1 for the writes and removals below.
    return newParameter<ConfQueryParam, Query_OutOfMemory>(__LINE__, path, type, result, isSet);
}

// Takes ownership of the parameter and frees it before any throw. The path is copied first because
// every failure message names it.
void ConfAgent::sendQuery(std::unique_ptr<ConfQueryParam> param) {
    ImsMessage message("conf", "query", "", param.get());
    const std::string path = param->path;
    if (!sendMessage(message))
        throw Query_ImsNotWorking(QueryImsNotWorkingTemplate, here(__LINE__), ParamStream() << path);
    // Type and status are read from the parameter after the answer, since the parameter is
    // released before the switch.
    const int type = param->type;
    const int status = param->status;
    param.reset();
    switch (status) {
    case ConfQueryParam::NotFound:
        throw Query_NotFound(QueryNotFoundTemplate, here(__LINE__), ParamStream() << path);
    case ConfQueryParam::WrongType:
        throw Query_WrongType(QueryWrongTypeTemplate, here(__LINE__),
                              ParamStream() << path << mapConfType(type));
    case ConfQueryParam::UnknownType:
        throw Query_UnknownType(QueryUnknownTypeTemplate, here(__LINE__),
                                ParamStream() << path << mapConfType(type));
    case ConfQueryParam::InvalidPath:
        throw Query_InvalidPath(QueryInvalidPathTemplate, here(__LINE__), ParamStream() << path);
    case ConfQueryParam::FailedToRemove:
        throw Query_FailedToRemove(QueryFailedToRemoveTemplate, here(__LINE__), ParamStream() << path);
    // Any status not listed returns normally.
    default:
        return;
    }
}

// The answerer writes the node's value through the pointer, so Value must match `type`.
template <typename Value> Value ConfAgent::query(const std::string& path, int type) {
    Value value{};
    sendQuery(newQuery(path, type, &value, 0));
    return value;
}

// The value travels as a copy, so that the answerer may read it through a plain pointer.
template <typename Value> void ConfAgent::set(const std::string& path, int type, Value value) {
    // The copy's address is the result pointer, so the caller's value is never written to.
    sendQuery(newQuery(path, type, &value, 1));
}

bool ConfAgent::getBool(const std::string& path) {
    return query<bool>(path, TypeBool);
}

// Narrowed by static_cast with no range check; a stored 70000 gives 4464, its low 16 bits.
std::int16_t ConfAgent::getInt16(const std::string& path) {
    return static_cast<std::int16_t>(getInt64(path));
}

std::int32_t ConfAgent::getInt32(const std::string& path) {
    return static_cast<std::int32_t>(getInt64(path));
}

long long ConfAgent::getInt64(const std::string& path) {
    return query<long long>(path, TypeInt);
}

// Narrowed the same way, so 70000 also gives 4464 here.
std::uint16_t ConfAgent::getUInt16(const std::string& path) {
    return static_cast<std::uint16_t>(getUInt64(path));
}

std::uint32_t ConfAgent::getUInt32(const std::string& path) {
    return static_cast<std::uint32_t>(getUInt64(path));
}

unsigned long long ConfAgent::getUInt64(const std::string& path) {
    return query<unsigned long long>(path, TypeUInt);
}

// The double answer is rounded to float; there is no separate float type in the query.
float ConfAgent::getFloat(const std::string& path) {
    return static_cast<float>(getDouble(path));
}

double ConfAgent::getDouble(const std::string& path) {
    return query<double>(path, TypeFloat);
}

std::string ConfAgent::getString(const std::string& path) {
    return query<std::string>(path, TypeString);
}

std::string ConfAgent::getAsString(const std::string& path) {
    return query<std::string>(path, TypeAsString);
}

// The time number of the DateTime that getDateTime reads.
unsigned long long ConfAgent::getTime(const std::string& path) {
    return getDateTime(path).getTime();
}

DateTime ConfAgent::getDateTime(const std::string& path) {
    return query<DateTime>(path, TypeDateTime);
}

// The local details of the stored DateTime, converted by getLocal.
DateTimeDetails ConfAgent::getDateTimeDetails(const std::string& path) {
    return getDateTime(path).getLocal();
}

DateTimeDetails ConfAgent::getTimeOfDay(const std::string& path) {
    return query<DateTimeDetails>(path, TypeTimeOfDay);
}

TimeZone ConfAgent::getTimeZone(const std::string& path) {
    return query<TimeZone>(path, TypeTimeZone);
}

TimeSpan ConfAgent::getTimeSpan(const std::string& path) {
    return query<TimeSpan>(path, TypeTimeSpan);
}

std::string ConfAgent::getDir(const std::string& path) {
    return query<std::string>(path, TypeDir);
}

std::string ConfAgent::getFile(const std::string& path) {
    return query<std::string>(path, TypeFile);
}

// A list node is answered into a std::list<std::string>.
std::list<std::string> ConfAgent::getList(const std::string& path) {
    return query<std::list<std::string>>(path, TypeList);
}

std::list<std::string> ConfAgent::getSubEntries(const std::string& path) {
    return query<std::list<std::string>>(path, TypeSubEntries);
}

// Asks with TypeFindPath and returns the string the answerer writes.
std::string ConfAgent::findPath(const std::string& path) {
    return query<std::string>(path, TypeFindPath);
}

std::map<std::string, std::string> ConfAgent::getAttributes(const std::string& path) {
    return query<std::map<std::string, std::string>>(path, TypeAttributes);
}

// Asks with TypeHaveNode and returns the bool the answerer writes.
bool ConfAgent::haveNode(const std::string& path) {
    return query<bool>(path, TypeHaveNode);
}

// Each defaulted getter wraps the throwing form through readOr.
bool ConfAgent::getBool(const std::string& path, bool defaultValue) {
    return readOr([&] { return getBool(path); }, defaultValue);
}

// Only a thrown Exception gives the default; a value out of the 16-bit range is still narrowed as
// above.
std::int16_t ConfAgent::getInt16(const std::string& path, std::int16_t defaultValue) {
    return readOr([&] { return getInt16(path); }, defaultValue);
}

std::int32_t ConfAgent::getInt32(const std::string& path, std::int32_t defaultValue) {
    return readOr([&] { return getInt32(path); }, defaultValue);
}

long long ConfAgent::getInt64(const std::string& path, long long defaultValue) {
    return readOr([&] { return getInt64(path); }, defaultValue);
}

std::uint16_t ConfAgent::getUInt16(const std::string& path, std::uint16_t defaultValue) {
    return readOr([&] { return getUInt16(path); }, defaultValue);
}

std::uint32_t ConfAgent::getUInt32(const std::string& path, std::uint32_t defaultValue) {
    return readOr([&] { return getUInt32(path); }, defaultValue);
}

unsigned long long ConfAgent::getUInt64(const std::string& path, unsigned long long defaultValue) {
    return readOr([&] { return getUInt64(path); }, defaultValue);
}

float ConfAgent::getFloat(const std::string& path, float defaultValue) {
    return readOr([&] { return getFloat(path); }, defaultValue);
}

double ConfAgent::getDouble(const std::string& path, double defaultValue) {
    return readOr([&] { return getDouble(path); }, defaultValue);
}

std::string ConfAgent::getString(const std::string& path, const std::string& defaultValue) {
    return readOr([&] { return getString(path); }, defaultValue);
}

unsigned long long ConfAgent::getTime(const std::string& path, unsigned long long defaultValue) {
    return readOr([&] { return getTime(path); }, defaultValue);
}

DateTime ConfAgent::getDateTime(const std::string& path, const DateTime& defaultValue) {
    return readOr([&] { return getDateTime(path); }, defaultValue);
}

DateTimeDetails ConfAgent::getDateTimeDetails(const std::string& path, const DateTimeDetails& defaultValue) {
    return readOr([&] { return getDateTimeDetails(path); }, defaultValue);
}

DateTimeDetails ConfAgent::getTimeOfDay(const std::string& path, const DateTimeDetails& defaultValue) {
    return readOr([&] { return getTimeOfDay(path); }, defaultValue);
}

TimeZone ConfAgent::getTimeZone(const std::string& path, const TimeZone& defaultValue) {
    return readOr([&] { return getTimeZone(path); }, defaultValue);
}

TimeSpan ConfAgent::getTimeSpan(const std::string& path, const TimeSpan& defaultValue) {
    return readOr([&] { return getTimeSpan(path); }, defaultValue);
}

std::string ConfAgent::getDir(const std::string& path, const std::string& defaultValue) {
    return readOr([&] { return getDir(path); }, defaultValue);
}

std::string ConfAgent::getFile(const std::string& path, const std::string& defaultValue) {
    return readOr([&] { return getFile(path); }, defaultValue);
}

// The lookup uses the lowered value, so only map keys in lowercase can ever match. For example,
// with {"on": 1}, a stored "On" gives 1.
int ConfAgent::getStringOption(const std::string& path, const std::map<std::string, int>& options) {
    const std::string value = getString(path);
    std::string lowered = value;
    const auto found = options.find(StringTools::lower(lowered));
    if (found == options.end())
        throw Query_NotValidOption(QueryNotValidOptionTemplate, here(__LINE__),
                                   ParamStream() << value << path);
    return found->second;
}

// Each typed setter sends its value as a copy through set().
void ConfAgent::setBool(const std::string& path, bool value) {
    set(path, TypeBool, value);
}

void ConfAgent::setInt(const std::string& path, long long value) {
    set(path, TypeInt, value);
}

void ConfAgent::setUInt(const std::string& path, unsigned long long value) {
    set(path, TypeUInt, value);
}

void ConfAgent::setDouble(const std::string& path, double value) {
    set(path, TypeFloat, value);
}

void ConfAgent::setString(const std::string& path, const std::string& value) {
    set(path, TypeString, value);
}

void ConfAgent::setDateTime(const std::string& path, const DateTime& value) {
    set(path, TypeDateTime, value);
}

void ConfAgent::setTimeOfDay(const std::string& path, const DateTimeDetails& value) {
    set(path, TypeTimeOfDay, value);
}

void ConfAgent::setTimeZone(const std::string& path, const TimeZone& value) {
    set(path, TypeTimeZone, value);
}

void ConfAgent::setTimeSpan(const std::string& path, const TimeSpan& value) {
    set(path, TypeTimeSpan, value);
}

void ConfAgent::setDir(const std::string& path, const std::string& value) {
    set(path, TypeDir, value);
}

void ConfAgent::setFile(const std::string& path, const std::string& value) {
    set(path, TypeFile, value);
}

// The list is copied because its address travels as the result pointer. The separator and the
// "ltype" attribute "list" go in the parameter.
void ConfAgent::setList(const std::string& path, const std::list<std::string>& value, char separator) {
    std::list<std::string> items = value;
    auto param = newQuery(path, TypeList, &items, 1);
    param->separator = separator;
    param->attributes["ltype"] = "list";
    sendQuery(std::move(param));
}

// The text is sent as one string with "ltype" set to "str"; it is not split here.
void ConfAgent::setList(const std::string& path, const std::string& value, char separator) {
    std::string text = value;
    auto param = newQuery(path, TypeList, &text, 1);
    param->separator = separator;
    param->attributes["ltype"] = "str";
    sendQuery(std::move(param));
}

// Sends no result pointer. The node's value travels in `extra` and the type in `extraInt`.
void ConfAgent::setNode(const std::string& path, const std::string& value, int type) {
    std::string nodeValue = value;
    auto param = newQuery(path, TypeSetNode, nullptr, 1);
    param->extra = &nodeValue;
    param->extraInt = type;
    sendQuery(std::move(param));
}

// A FailedToRemove answer becomes Query_FailedToRemove in sendQuery.
void ConfAgent::removeNode(const std::string& path) {
    sendQuery(newQuery(path, TypeRemoveNode, nullptr, 1));
}

// Tests.

template <typename Value> Value ConfAgent::test(const std::string& path, int type) {
    // Renames five Query_ exceptions as their Test_ counterparts, keeping each as the cause. Other
    // exceptions, such as Query_InvalidPath, pass through unchanged.
    try {
        return query<Value>(path, type);
    } catch (const Query_OutOfMemory& cause) {
        throw Test_OutOfMemory(here(__LINE__), cause);
    } catch (const Query_ImsNotWorking& cause) {
        throw Test_ImsNotWorking(here(__LINE__), cause);
    } catch (const Query_NotFound& cause) {
        throw Test_NotFound(here(__LINE__), cause);
    } catch (const Query_WrongType& cause) {
        throw Test_WrongType(here(__LINE__), cause);
    } catch (const Query_UnknownType& cause) {
        throw Test_UnknownType(here(__LINE__), cause);
    }
}

template <typename Value>
Value ConfAgent::testRange(const std::string& path, int type, const Value& min, const Value& max) {
    // Only operator< is used, and the bounds are inclusive: with min 1 and max 10, the value 10
    // passes and 11 throws.
    const Value value = test<Value>(path, type);
    if (value < min || max < value)
        throw Test_ValueOutOfRange(TestValueOutOfRangeTemplate, here(__LINE__),
                                   ParamStream() << path << shown(value) << shown(min) << shown(max));
    return value;
}

bool ConfAgent::testBool(const std::string& path) {
    return test<bool>(path, TypeBool);
}

long long ConfAgent::testInt(const std::string& path, long long min, long long max) {
    return testRange(path, TypeInt, min, max);
}

unsigned long long ConfAgent::testUInt(const std::string& path, unsigned long long min,
                                       unsigned long long max) {
    return testRange(path, TypeUInt, min, max);
}

double ConfAgent::testFloat(const std::string& path, double min, double max) {
    return testRange(path, TypeFloat, min, max);
}

DateTime ConfAgent::testTime(const std::string& path, const DateTime& min, const DateTime& max) {
    return testRange(path, TypeDateTime, min, max);
}

TimeSpan ConfAgent::testTimeSpan(const std::string& path, const TimeSpan& min, const TimeSpan& max) {
    return testRange(path, TypeTimeSpan, min, max);
}

// Matching is done by GlobMatcher on the value as stored.
std::string ConfAgent::testString(const std::string& path, const std::string& glob) {
    const std::string value = test<std::string>(path, TypeString);
    if (!GlobMatcher::match(value, glob))
        throw Test_ValueNotMatchingGlob(TestValueNotMatchingGlobTemplate, here(__LINE__),
                                        ParamStream() << path << value << glob);
    return value;
}

// Lowered before the lookup, so only lowercase entries in `options` can match. The message lists
// every option, joined with ", ".
std::string ConfAgent::testStringOptions(const std::string& path, const std::set<std::string>& options) {
    const std::string value = test<std::string>(path, TypeString);
    std::string lowered = value;
    if (options.count(StringTools::lower(lowered)) == 0)
        throw Test_ValueNotOption(TestValueNotOptionTemplate, here(__LINE__),
                                  ParamStream() << path << value << joined(options));
    return value;
}

std::string ConfAgent::testDir(const std::string& path, ExistenceCheck check) {
    // The returned path is the validated form from getValid, not the raw text, and the existence
    // checks apply to that form.
    const std::string dir =
        ArdenoFilelib::PathTools::getValid(test<std::string>(path, TypeDir), ValidPathFlags);
    if (check == MustExist && !ArdenoFilelib::DirTools::isDir(dir))
        throw Test_DirMustExist(TestDirMustExistTemplate, here(__LINE__), ParamStream() << dir << path);
    // Any other check value returns the path without looking at the disk.
    if (check == CreateIfMissing) {
        try {
            // The parent of "dir/" is the directory itself.
            ArdenoFilelib::DirTools::ensureParentExists(dir + "/");
        } catch (const Exception& cause) {
            throw withCause<Test_DirCouldNotBeCreated>(TestDirCouldNotBeCreatedTemplate, __LINE__,
                                                       ParamStream() << dir << path, cause);
        }
    }
    return dir;
}

// Validated the same way as testDir; a missing file is created by touch under CreateIfMissing.
std::string ConfAgent::testFile(const std::string& path, ExistenceCheck check) {
    const std::string file =
        ArdenoFilelib::PathTools::getValid(test<std::string>(path, TypeFile), ValidPathFlags);
    if (check == MustExist && !ArdenoFilelib::FileTools::isFile(file))
        throw Test_FileMustExist(TestFileMustExistTemplate, here(__LINE__), ParamStream() << file << path);
    if (check == CreateIfMissing) {
        try {
            ArdenoFilelib::FileTools::touch(file);
        } catch (const Exception& cause) {
            throw withCause<Test_FileCouldNotBeCreated>(TestFileCouldNotBeCreatedTemplate, __LINE__,
                                                        ParamStream() << file << path, cause);
        }
    }
    return file;
}

std::list<std::string> ConfAgent::testList(const std::string& path, bool allowEmpty,
                                           const std::list<std::string>& required,
                                           const std::list<std::string>& requiredAnyOf) {
    // The checks run in order: emptiness first, then each required glob, then the any-of set. The
    // first that fails throws.
    const auto list = test<std::list<std::string>>(path, TypeList);
    if (list.empty() && !allowEmpty)
        throw Test_EmptyList(TestEmptyListTemplate, here(__LINE__), ParamStream() << path);
    for (const std::string& glob : required) {
        if (!anyMatches(list, glob))
            throw Test_MissingRequiredListElement(TestMissingListElementTemplate, here(__LINE__),
                                                  ParamStream() << glob << path);
    }
    const bool anyOfMatched =
        std::any_of(requiredAnyOf.begin(), requiredAnyOf.end(),
                    [&list](const std::string& glob) { return anyMatches(list, glob); });
    // An empty requiredAnyOf imposes nothing, even though anyOfMatched is false for it.
    if (!requiredAnyOf.empty() && !anyOfMatched)
        throw Test_MissingRequiredListElement(TestMissingAnyListElementTemplate, here(__LINE__),
                                              ParamStream() << joined(requiredAnyOf) << path);
    return list;
}

std::list<std::string> ConfAgent::testSubEntries(const std::string& path, unsigned int min,
                                                 unsigned int max) {
    // Both bounds are inclusive; for example, min 2 and max 2 demand exactly two sub-entries.
    const auto subs = test<std::list<std::string>>(path, TypeSubEntries);
    const auto count = static_cast<unsigned int>(subs.size());
    if (count < min || count > max)
        throw Test_InvalidNumberOfSubs(TestInvalidNumberOfSubsTemplate, here(__LINE__),
                                       ParamStream() << path << count << min << max);
    return subs;
}

std::list<std::string> ConfAgent::testSubEntries(const std::string& path,
                                                 const std::list<std::string>& required) {
    // Names are compared exactly. Missing names are listed in the order of `required`, so a name
    // required twice is listed twice.
    const auto subs = test<std::list<std::string>>(path, TypeSubEntries);
    const std::set<std::string> present(subs.begin(), subs.end());
    std::list<std::string> missing;
    std::copy_if(required.begin(), required.end(), std::back_inserter(missing),
                 [&present](const std::string& name) { return present.count(name) == 0; });
    if (!missing.empty())
        throw Test_MissingRequiredSub(TestMissingRequiredSubTemplate, here(__LINE__),
                                      ParamStream() << path << joined(missing));
    return subs;
}

TimeZone ConfAgent::testTimeZone(const std::string& path) {
    return test<TimeZone>(path, TypeTimeZone);
}

DateTimeDetails ConfAgent::testTimeOfDay(const std::string& path) {
    return test<DateTimeDetails>(path, TypeTimeOfDay);
}

// Keywords and paths.

void ConfAgent::registerKeyword(const std::string& keyword, const std::string& value) {
    // Only a message that no one handled throws; the answer itself is not examined.
    auto param = std::make_unique<ConfKeywordParam>(keyword, value);
    ImsMessage message("conf", "keyword", "", param.get());
    if (!sendMessage(message))
        throw Keyword_ImsNotWorking(RegisterKeywordTemplate, here(__LINE__),
                                    ParamStream() << keyword << value);
}

std::string ConfAgent::processPath(const std::string& path) {
    auto param = std::make_unique<ConfPathParam>(path);
    ImsMessage message("conf", "rawpath", "", param.get());
    if (!sendMessage(message))
        throw Keyword_ImsNotWorking(ProcessPathTemplate, here(__LINE__), ParamStream() << path);
    // The parameter is still alive here, so the processed text the answerer wrote can be returned.
    return param->processed;
}

// Data banks.

std::list<std::string> ConfAgent::getDataValues(const std::string& bank, const std::string& key,
                                                const std::string& messageType) {
    // The values start empty, and the answerer fills them for a get.
    auto param = std::make_unique<DataQueryParam>(bank, key, std::list<std::string>());
    ImsMessage message("databank", "get", messageType, param.get());
    if (!sendMessage(message))
        throw GetData_ImsNotWorking(GetDataImsNotWorkingTemplate, here(__LINE__), ParamStream() << bank);
    // A status other than the two failures, 0 among them, returns the values moved out of the
    // parameter.
    switch (param->status) {
    case DataQueryParam::BankNotFound:
        throw GetData_BankNotFound(GetDataBankNotFoundTemplate, here(__LINE__), ParamStream() << bank);
    case DataQueryParam::KeyNotFound:
        throw GetData_NotFound(GetDataNotFoundTemplate, here(__LINE__), ParamStream() << key << bank);
    default:
        return std::move(param->values);
    }
}

void ConfAgent::setDataValues(const std::string& bank, const std::string& key, std::list<std::string> values,
                              const std::string& messageType) {
    auto param = std::make_unique<DataQueryParam>(bank, key, std::move(values));
    ImsMessage message("databank", "set", messageType, param.get());
    if (!sendMessage(message))
        throw SetData_ImsNotWorking(SetDataImsNotWorkingTemplate, here(__LINE__), ParamStream() << bank);
}

std::string ConfAgent::getData(const std::string& bank, const std::string& key) {
    // The first value, or an empty string when the answer has none.
    const auto values = getDataValues(bank, key, "string");
    return values.empty() ? std::string() : values.front();
}

std::string ConfAgent::extractData(const std::string& bank, const std::string& key) {
    // Differs from getData only in the message type "-string".
    const auto values = getDataValues(bank, key, "-string");
    return values.empty() ? std::string() : values.front();
}

std::list<std::string> ConfAgent::getDataList(const std::string& bank, const std::string& key) {
    return getDataValues(bank, key, "list");
}

std::list<std::string> ConfAgent::extractDataList(const std::string& bank, const std::string& key) {
    return getDataValues(bank, key, "-list");
}

std::list<std::string> ConfAgent::getDataNames(const std::string& bank) {
    // Asks with an empty key and the message type "names".
    return getDataValues(bank, "", "names");
}

void ConfAgent::setData(const std::string& bank, const std::string& key, const std::string& value) {
    // A single value is sent as a list of one, with message type "string". For every set, only a
    // failed send throws.
    setDataValues(bank, key, {value}, "string");
}

void ConfAgent::setData(const std::string& bank, const std::string& key,
                        const std::list<std::string>& values) {
    setDataValues(bank, key, values, "list");
}

void ConfAgent::setData(const std::string& bank, const std::string& key,
                        const std::set<std::string>& values) {
    // The set is sent in its sorted order.
    setDataValues(bank, key, {values.begin(), values.end()}, "list");
}

void ConfAgent::setData(const std::string& bank, const std::string& key,
                        const std::vector<std::string>& values) {
    setDataValues(bank, key, {values.begin(), values.end()}, "list");
}

void ConfAgent::setData(const std::string& bank, const std::string& key,
                        const std::map<std::string, std::string>& values) {
    // Flattened as name, value pairs in key order; for example, {"a": "1", "b": "2"} is sent as a,
    // 1, b, 2.
    std::list<std::string> flattened;
    for (const auto& [name, value] : values) {
        flattened.push_back(name);
        flattened.push_back(value);
    }
    setDataValues(bank, key, std::move(flattened), "list");
}

void ConfAgent::addData(const std::string& bank, const std::string& key, const std::string& value) {
    // Sent with the message type "+string"; the list form below uses "+list".
    setDataValues(bank, key, {value}, "+string");
}

void ConfAgent::addData(const std::string& bank, const std::string& key,
                        const std::list<std::string>& values) {
    setDataValues(bank, key, values, "+list");
}

} // namespace ArdenoCorelib
