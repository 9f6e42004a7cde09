// SystemBase: answers the "system" messages with installation-local keys and system values.

#include "SystemBase.h"

#include "ConfAgent.h"
#include "DirTools.h"
#include "EnvTools.h"
#include "FileRegistry.h"
#include "FileTools.h"
#include "Logger.h"
#include "Outcome.h"
#include "StringSplitter.h"
#include "StringTools.h"
#include "SystemTools.h"

#include <initializer_list>
#include <list>
#include <map>

namespace ArdenoCorelib {

using ArdenoFilelib::DirTools;
using ArdenoFilelib::FileTools;

// Self is the instance that readLocalString reads through; the constructor sets it, and the
// destructor clears it only while it still points at that object.
SystemBase* SystemBase::Self = nullptr;
bool SystemBase::UseFileRegistry = false;
SystemBase::AppInfoDef SystemBase::AppInfo;

namespace {

const char* const SourceName = "libraries/corelib/source/SystemBase";
constexpr char GeneralType[] = "system";
constexpr char QueryGroup[] = "query";
constexpr char SetGroup[] = "set";

// Numbers of the system value keys.
enum SysKey : int {
    // UnknownKey is what mapSysKey returns for a name missing from systemKeys, and querySystem
    // answers it with NotFound.
    UnknownKey = 0,
    HostNameKey = 1,
    MachineNameKey = 2,
    PlatformKey = 3,
    OsKey = 4,
    OsVersionKey = 5,
    OsLangKey = 6,
    KeyboardLangKey = 7,
    KeyboardTypeKey = 8,
    ArchKey = 9,
    DomainKey = 10,
    CurrentUserKey = 11,
    OsBitsKey = 12,
    GroupsKey = 13,
    GroupUsersKey = 14,
    UserGroupsKey = 15,
    IpKey = 16,
    DiskSerialKey = 17
};

const char* const UnknownValue = "[unknown]";

// Relies on the local ConfAgent type numbers running without a gap from TypeLocalInt to
// TypeLocalSet; a type outside that range is neither read from nor written to the registry.
bool isLocalType(int type) {
    return type >= ConfAgent::TypeLocalInt && type <= ConfAgent::TypeLocalSet;
}

// The request of a "system" message; null when the message carries none to answer into.
SystemQueryParam* requestOf(const ImsMessage& message) {
    // The cast yields null for a parameter of another class, and a request without a result has
    // nowhere to write to; in both cases the message is left NotHandled.
    auto* param = dynamic_cast<SystemQueryParam*>(message.parameter);
    return param != nullptr && param->result != nullptr ? param : nullptr;
}

int statusOf(const Outcome<>& registryOutcome) {
    // Missing or malformed keys become NotFound, and a missing type becomes WrongType; any other
    // failure code is reported as NoAccess.
    switch (registryOutcome.getCode()) {
    case FileRegistry::Done:
        return SystemQueryParam::Done;
    case FileRegistry::InvalidType:
    case FileRegistry::InvalidKey:
    case FileRegistry::NoSuchKey:
        return SystemQueryParam::NotFound;
    case FileRegistry::NoSuchType:
        return SystemQueryParam::WrongType;
    default:
        return SystemQueryParam::NoAccess;
    }
}

// "Client:" and "Server:" keys name the installation's resources; any other key is read up to its
// first ":".
std::string registryKeyOf(const std::string& key) {
    // For example, "Client:InstallDir" becomes "Resources\InstallDir", while "Foo:bar" becomes
    // "Foo" and the text after the colon is dropped.
    const Tuple<std::string> parts = StringSplitter::tLeft(key, ':');
    if (parts.first == "Client" || parts.first == "Server")
        return "Resources\\" + parts.second;
    return parts.first;
}

void trimBoth(std::string& text) {
    StringTools::trimRight(text, true);
    StringTools::trimLeft(text, true);
}

void trimEach(std::list<std::string>& texts) {
    for (std::string& text : texts)
        trimBoth(text);
}

template <typename Number>
Outcome<> storeNumber(const std::string& key, const void* value, int type, bool add) {
    // value must point at a Number of exactly this type. With add set, the number goes to
    // FileRegistry::modify; otherwise it is written as text under the given registry type.
    const Number number = *static_cast<const Number*>(value);
    return add ? FileRegistry::modify(key, number)
               : FileRegistry::setRaw(key, type, StringTools::toString(number), true);
}

template <typename Container> std::string linesOf(const Container& items) {
    // Items are joined with "\n" and the final newline is removed: {"a","b"} gives "a\nb", and an
    // empty container gives "".
    std::string lines;
    for (const std::string& item : items)
        lines += item + "\n";
    if (!lines.empty())
        lines.pop_back();
    return lines;
}

std::string decimalOf(const std::string& number) {
    // The text is passed through toUInt32 and back, so the reply is the decimal form of whatever
    // toUInt32 reads from it.
    return StringTools::toString(StringTools::toUInt32(number));
}

const std::map<std::string, int>& systemKeys() {
    // Names match exactly, so only lower-case keys are found; mapSysKey cuts off everything from
    // the first dot before the lookup.
    static const std::map<std::string, int> keys = {
        {"hostname", HostNameKey},
        {"machinename", MachineNameKey},
        {"platform", PlatformKey},
        {"os", OsKey},
        {"osversion", OsVersionKey},
        {"oslang", OsLangKey},
        {"keyboardlang", KeyboardLangKey},
        {"keyboardtype", KeyboardTypeKey},
        {"arch", ArchKey},
        {"domain", DomainKey},
        {"currentuser", CurrentUserKey},
        {"osbits", OsBitsKey},
        {"groups", GroupsKey},
        {"groupusers", GroupUsersKey},
        {"usergroups", UserGroupsKey},
        {"ip", IpKey},
        {"diskserial", DiskSerialKey},
    };
    return keys;
}

// Discovery state: registerApp runs once per process.
bool AppRegistered = false;

// The directory text followed by a name, with a "/" between them when the text lacks one.
std::string below(const std::string& directory, const std::string& name) {
    // ("/opt", "etc") and ("/opt/", "etc") both give "/opt/etc", while ("", "etc") gives the
    // relative "etc".
    if (directory.empty() || directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// The path made valid; empty when it cannot be (a ".." above its first name).
std::string normalised(const std::string& path) {
    try {
        return FileTools::processPath(path);
    } catch (const Exception&) {
        return "";
    }
}

// The first of the variables that is set, normalised, when it names a directory.
std::string directoryFromEnvironment(std::initializer_list<const char*> names) {
    // Only the first variable that is set counts: when its value is not a directory, the result is
    // empty and the later names are not tried.
    for (const char* name : names) {
        std::string value;
        if (EnvTools::get(name, value)) {
            const std::string directory = normalised(value);
            return DirTools::isDir(directory) ? directory : "";
        }
    }
    return "";
}

void setExecutable(const std::string& path) {
    // A bare name such as "app" has no parent, so the current directory is taken as the
    // executable's directory.
    SystemBase::AppInfo.exeName = FileTools::getBase(path);
    const std::string parent = FileTools::getParent(path);
    SystemBase::AppInfo.exeDir = parent.empty() ? FileTools::getCurrentDir() : parent;
}

std::string readLocalString(const std::string& key) {
    // With no SystemBase alive, nothing can answer the registry query, so the result is empty.
    if (SystemBase::Self == nullptr)
        return "";
    std::string value;
    // Flags 0 means no trimming.
    SystemQueryParam param(key, ConfAgent::TypeLocalString, &value, 0);
    SystemBase::Self->queryLocalConfFileReg(param);
    // Any status but Done, such as a missing key, gives "", which cannot be told apart from a
    // stored empty value.
    return param.status == SystemQueryParam::Done ? value : "";
}

// The local key of the application's type, or for an unknown type the value that the "Client" and
// the "Server" key agree on.
std::string readInstallationKey(const std::string& name) {
    // When this is reached from registerApp before the type is known, appType is still empty, and
    // the agreement branch below is used.
    const std::string& type = SystemBase::AppInfo.appType;
    if (type == "Client" || type == "Server")
        return readLocalString(type + ":" + name);
    // The result is empty when the two keys differ (Client "/a" and Server "/b" give ""), and also
    // when both keys are missing.
    const std::string client = readLocalString("Client:" + name);
    return client == readLocalString("Server:" + name) ? client : "";
}

template <typename Find> void fillIfEmpty(std::string& field, Find find) {
    // find runs only for an empty field, so a value that is already set, from a caller or the
    // environment, is never replaced and costs no further lookup.
    if (field.empty())
        field = find();
}

} // namespace

SystemBase::SystemBase() : ImsAgent("system-base") {
    // The previous Self is kept so that a failed construction can put it back.
    SystemBase* const previous = Self;
    Self = this;
    try {
        // Each hook takes every "system" message of its group, whatever the specific type.
        queryHookId = setMessageHook(false, GeneralType, QueryGroup, "", HookNormal);
        setHookId = setMessageHook(false, GeneralType, SetGroup, "", HookNormal);
    } catch (const Exception& e) {
        // No destructor runs for an object whose constructor throws: leave nothing pointing at it.
        if (queryHookId != 0)
            removeMessageHook(queryHookId);
        Self = previous;
        throw SystemBase_FailedToSetIMSHook(Logger::formatSource(SourceName, __LINE__), e);
    }
}

SystemBase::~SystemBase() {
    removeMessageHook(queryHookId);
    removeMessageHook(setHookId);
    // A SystemBase built later has replaced Self; that one is left in place.
    if (Self == this)
        Self = nullptr;
}

MessageHandleCode SystemBase::hookMessage(unsigned long long hookId, const ImsMessage& message) {
    // Messages that reach this object through hooks it did not install are left to others.
    if (hookId != queryHookId && hookId != setHookId)
        return NotHandled;
    return handleMessage(message);
}

MessageHandleCode SystemBase::handleMessage(const ImsMessage& message) {
    if (message.generalType != GeneralType)
        return NotHandled;
    if (message.groupType == QueryGroup)
        return query(message);
    if (message.groupType == SetGroup)
        return set(message);
    return NotHandled;
}

MessageHandleCode SystemBase::query(const ImsMessage& message) {
    SystemQueryParam* param = requestOf(message);
    if (param == nullptr)
        return NotHandled;
    // System values are read-only: set has no branch for TypeSystemString.
    if (param->type == ConfAgent::TypeSystemString)
        return querySystem(*param);
    if (isLocalType(param->type))
        return queryLocalConfFileReg(*param);
    // An unserved type returns Handled, not the HandledStop that the served branches return.
    param->status = SystemQueryParam::TypeNotServed;
    return Handled;
}

MessageHandleCode SystemBase::set(const ImsMessage& message) {
    SystemQueryParam* param = requestOf(message);
    if (param == nullptr)
        return NotHandled;
    if (isLocalType(param->type))
        return setLocalConfFileReg(*param);
    // Setting a type that is not local fails with SetFailed, and the message is stopped.
    param->status = SystemQueryParam::SetFailed;
    return HandledStop;
}

MessageHandleCode SystemBase::queryLocalConf(SystemQueryParam& param) {
    return queryLocalConfFileReg(param);
}

MessageHandleCode SystemBase::setLocalConf(SystemQueryParam& param) {
    return setLocalConfFileReg(param);
}

MessageHandleCode SystemBase::queryLocalConfFileReg(SystemQueryParam& param) {
    // Reads go through registryKeyOf, so "Client:" and "Server:" keys are looked up under
    // "Resources\".
    const std::string key = registryKeyOf(param.key);
    const bool trim = (param.flags & SystemQueryParam::TrimWhiteSpace) != 0;
    Outcome<> read;
    switch (param.type) {
    case ConfAgent::TypeLocalInt:
        // result must point at the C++ type that matches param.type: long long, unsigned long
        // long, double, std::string or std::list<std::string>.
        read = FileRegistry::get(key, *static_cast<long long*>(param.result), true);
        break;
    case ConfAgent::TypeLocalUInt:
        read = FileRegistry::get(key, *static_cast<unsigned long long*>(param.result), true);
        break;
    case ConfAgent::TypeLocalFloat:
        read = FileRegistry::get(key, *static_cast<double*>(param.result), true);
        break;
    case ConfAgent::TypeLocalString: {
        auto& value = *static_cast<std::string*>(param.result);
        read = FileRegistry::get(key, value);
        // Trimming follows only a successful read.
        if (read.succeeded() && trim)
            trimBoth(value);
        break;
    }
    case ConfAgent::TypeLocalSet: {
        auto& value = *static_cast<std::list<std::string>*>(param.result);
        read = FileRegistry::get(key, value);
        if (read.succeeded() && trim)
            trimEach(value);
        break;
    }
    // This branch is reached only when the method is called directly, through readLocalString or
    // queryLocalConf, with a type that is not local.
    default:
        param.status = SystemQueryParam::NotFound;
        return Handled;
    }
    param.status = statusOf(read);
    return HandledStop;
}

MessageHandleCode SystemBase::setLocalConfFileReg(SystemQueryParam& param) {
    const std::string& key = param.key;
    const bool trim = (param.flags & SystemQueryParam::TrimWhiteSpace) != 0;
    // Modify affects only numbers, which are added through FileRegistry::modify; strings and sets
    // are always replaced.
    const bool add = (param.flags & SystemQueryParam::Modify) != 0;
    Outcome<> written;
    switch (param.type) {
    case ConfAgent::TypeLocalInt:
        written = storeNumber<long long>(key, param.result, FileRegistry::TypeInt64, add);
        break;
    case ConfAgent::TypeLocalUInt:
        written = storeNumber<unsigned long long>(key, param.result, FileRegistry::TypeUInt64, add);
        break;
    case ConfAgent::TypeLocalFloat:
        written = storeNumber<double>(key, param.result, FileRegistry::TypeDouble, add);
        break;
    case ConfAgent::TypeLocalString: {
        // The value is copied so that trimming leaves the caller's string untouched.
        std::string value = *static_cast<const std::string*>(param.result);
        if (trim)
            trimBoth(value);
        written = FileRegistry::set(key, value);
        break;
    }
    case ConfAgent::TypeLocalSet: {
        std::list<std::string> value = *static_cast<const std::list<std::string>*>(param.result);
        if (trim)
            trimEach(value);
        written = FileRegistry::set(key, value);
        break;
    }
    default:
        param.status = SystemQueryParam::InvalidSetType;
        return Handled;
    }
    param.status = statusOf(written);
    return HandledStop;
}

MessageHandleCode SystemBase::querySystem(SystemQueryParam& param) {
    // The key is copied because mapSysKey cuts it at the dot, and the caller's key has to stay
    // whole.
    std::string key = param.key;
    std::string argument;
    // result must point at a std::string for every system key.
    std::string& out = *static_cast<std::string*>(param.result);
    switch (mapSysKey(key, argument)) {
    case HostNameKey:
        out = SystemTools::getHostName(true);
        break;
    case MachineNameKey:
        out = SystemTools::obtain(SystemTools::MachineName);
        break;
    case PlatformKey:
        out = SystemTools::obtain(SystemTools::Platform);
        break;
    case OsKey:
        out = SystemTools::obtain(SystemTools::OperatingSystem);
        break;
    case OsVersionKey:
        out = decimalOf(SystemTools::obtain(SystemTools::OperatingSystemVersion));
        break;
    case OsLangKey:
        out = SystemTools::obtain(SystemTools::OperatingSystemLanguage);
        break;
    case KeyboardLangKey:
        out = SystemTools::obtain(SystemTools::KeyboardLanguage);
        break;
    case KeyboardTypeKey:
        out = SystemTools::obtain(SystemTools::KeyboardType);
        break;
    case ArchKey:
        out = SystemTools::obtain(SystemTools::Architecture);
        break;
    case DomainKey:
        out = SystemTools::getDomain(true);
        break;
    case CurrentUserKey:
        out = SystemTools::getCurrentUser(false);
        break;
    case OsBitsKey:
        out = decimalOf(SystemTools::obtain(SystemTools::OperatingSystemBits));
        break;
    case GroupsKey:
        out = linesOf(SystemTools::obtainGroups());
        break;
    case GroupUsersKey:
        // argument is the text after the first dot: "groupusers.x" passes "x", and a key without a
        // dot passes "".
        out = linesOf(SystemTools::obtainGroupUsers(argument));
        break;
    case UserGroupsKey:
        out = linesOf(SystemTools::obtainUserGroups(argument));
        break;
    case IpKey:
        out = linesOf(SystemTools::obtainIP());
        break;
    case DiskSerialKey: {
        const std::string serial = SystemTools::obtainDiskSerial(argument);
        // An "[unknown]" serial becomes NotFound and leaves out unchanged, yet the message is
        // still stopped.
        if (serial == UnknownValue) {
            param.status = SystemQueryParam::NotFound;
            break;
        }
        out = serial;
        break;
    }
    default:
        param.status = SystemQueryParam::NotFound;
        return Handled;
    }
    return HandledStop;
}

int SystemBase::mapSysKey(std::string& key, std::string& argument) {
    // The split happens at the first dot: "usergroups.x.y" gives the key "usergroups" and the
    // argument "x.y".
    const std::string::size_type dot = key.find('.');
    if (dot != std::string::npos) {
        argument = key.substr(dot + 1);
        key.erase(dot);
    }
    const auto found = systemKeys().find(key);
    // Any key with an upper-case letter ends here as UnknownKey.
    return found == systemKeys().end() ? UnknownKey : found->second;
}

void SystemBase::useFileRegistry() {
    UseFileRegistry = true;
}

void SystemBase::registerApp() {
    if (AppRegistered)
        return;
    // Marked at once: the registry lookups below come back here through getSysInstallDir.
    AppRegistered = true;
    // Sources are tried in order: values already set, then the environment, then registry keys,
    // then a search upward from the executable's directory and then from the current directory,
    // then installDir/Configuration.
    AppInfoDef& info = AppInfo;
    fillIfEmpty(info.appType, getEnvAppType);
    fillIfEmpty(info.installDir, getEnvInstallDir);
    fillIfEmpty(info.confDir, getEnvConfDir);
    if (info.exeName.empty())
        getArdenoExeFromEnv();

    // getSysInstallDir calls registerApp again, which returns at once because of the flag; with no
    // type yet, readInstallationKey needs the Client and Server keys to agree.
    fillIfEmpty(info.installDir, getSysInstallDir);
    fillIfEmpty(info.confDir, getSysConfDir);
    if (!info.exeDir.empty())
        fillIfEmpty(info.confDir, [&] { return searchPathForConfDir(info.exeDir); });
    fillIfEmpty(info.confDir, [] { return searchPathForConfDir(FileTools::getCurrentDir()); });
    if (!info.installDir.empty()) {
        fillIfEmpty(info.confDir, [&] {
            const std::string configuration = below(info.installDir, "Configuration");
            return DirTools::isDir(configuration) ? configuration : "";
        });
    }

    if (!info.confDir.empty())
        fillIfEmpty(info.installDir, [&] { return normalised(below(info.confDir, "../")); });
    // The type defaults to Client unless server.conf exists; with an empty confDir, the check
    // looks for "server.conf" relative to the current directory.
    fillIfEmpty(info.appType,
                [&] { return DirTools::exists(below(info.confDir, "server.conf")) ? "Server" : "Client"; });
    // Asked again now that the type is known.
    fillIfEmpty(info.installDir, getSysInstallDir);
    fillIfEmpty(info.confDir, getSysConfDir);
}

void SystemBase::registerApp(const std::string& exePath, const std::string& appType) {
    // The explicit path and type are set first, and fillIfEmpty keeps them ahead of the
    // environment; when registration has already run, they are stored but nothing is derived from
    // them.
    setExecutable(exePath);
    AppInfo.appType = appType;
    registerApp();
}

std::string SystemBase::getSysInstallDir() {
    // Makes sure AppInfo is filled before the key is read; after the first call, registerApp does
    // nothing.
    registerApp();
    return readInstallationKey("InstallDir");
}

std::string SystemBase::getSysConfDir() {
    registerApp();
    return readInstallationKey("ConfigurationDir");
}

std::string SystemBase::getEnvAppType() {
    std::string type;
    // An unset variable leaves type empty, so the result is ""; the comparison ignores case, so
    // "CoreServer" gives "Server".
    EnvTools::get("ArdenoModuleType", type);
    StringTools::lower(type);
    if (type == "client")
        return "Client";
    if (type == "server" || type == "coreserver")
        return "Server";
    return "";
}

std::string SystemBase::getEnvInstallDir() {
    return directoryFromEnvironment({"ArdenoInstallDir", "ardeno_installdir", "installdir"});
}

std::string SystemBase::getEnvConfDir() {
    return directoryFromEnvironment({"ArdenoConfDir", "ArdenoConfigDir", "ardeno_confdir", "ardeno_configdir",
                                     "ardeno_configurationdir", "confdir", "configdir"});
}

void SystemBase::getArdenoExeFromEnv() {
    std::string path;
    if (EnvTools::get("ArdenoExe", path))
        setExecutable(path);
}

std::string SystemBase::searchPathForConfDir(const std::string& start) {
    // Climbs parents until getParent returns empty; at each level "Configuration" is tried before
    // "etc": starting at "/opt/x/bin", "/opt/x/bin/Configuration" is tried, then "/opt/x/bin/etc",
    // then "/opt/x/Configuration".
    for (std::string directory = start; !directory.empty(); directory = FileTools::getParent(directory)) {
        for (const char* name : {"Configuration", "etc"}) {
            const std::string candidate = below(directory, name);
            if (DirTools::isDir(candidate))
                return candidate;
        }
    }
    return "";
}

} // namespace ArdenoCorelib
