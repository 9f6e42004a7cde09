#include "SystemTools.h"

#include "EnvTools.h"
#include "StringTools.h"
#include "ThreadLock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ArdenoCorelib {
namespace {

const char* const UnknownValue = "[unknown]";
const char* const NoDomainValue = "[nodomain]";
const char* const InstanceVariable = "ardeno_application_instance";
const char* const HostNameVariable = "ardeno_hostname";
const char* const DefaultLanguage = "en_US.UTF-8";

// Lower-case directory names, in the order of their codes (the first is code 1).
const std::array<const char*, 19> DirNames = {"cur_personal",
                                              "cur_desktop",
                                              "cur_appdata",
                                              "cur_startmenu",
                                              "cur_startmenu_programs",
                                              "cur_startmenu_startup",
                                              "cur_temp",
                                              "all_documents",
                                              "all_startmenu",
                                              "all_startmenu_programs",
                                              "all_startmenu_startup",
                                              "all_desktop",
                                              "all_appdata",
                                              "sys_fonts",
                                              "sys_windows",
                                              "sys_system",
                                              "sys_programs",
                                              "sys_programs_common",
                                              "sys_temp"};

// Holds DetailsLock for a scope. The user and group databases are read under it as well, since
// their enumeration state is process-wide.
class DetailsGuard {
public:
    DetailsGuard() : guard(SystemTools::DetailsLock) {}

private:
    ThreadLock::Guard guard;
};

// Stores a detail unless it is already cached; read is called only when it is not.
void fillOnce(SystemTools::DetailCode code, const std::function<std::string()>& read) {
    if (SystemTools::Details.find(code) == SystemTools::Details.end()) {
        SystemTools::Details.emplace(code, read());
    }
}

std::string cachedDetail(SystemTools::DetailCode code) {
    const auto found = SystemTools::Details.find(code);
    return found == SystemTools::Details.end() ? std::string() : found->second;
}

std::string environmentOr(const char* name, const std::string& fallback) {
    std::string value;
    return EnvTools::get(name, value) ? value : fallback;
}

// Calls a re-entrant database function (the getpw*_r / getgr*_r / gethostbyname_r family), growing
// the buffer while the entry does not fit. Returns the entry, or null when there is none.
template <class Entry, class Call> Entry* fetchEntry(Entry& entry, std::vector<char>& buffer, Call call) {
    const std::size_t largestBuffer = 1 << 20;
    for (;;) {
        Entry* result = nullptr;
        const int error = call(&entry, buffer.data(), buffer.size(), &result);
        if (error != ERANGE || buffer.size() >= largestBuffer) {
            return error == 0 ? result : nullptr;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Keeps a platform database (groups, users or hosts) open for enumeration during a scope.
class DatabaseScan {
public:
    DatabaseScan(void (*open)(), void (*close)()) : close(close) { open(); }
    ~DatabaseScan() { close(); }
    DatabaseScan(const DatabaseScan&) = delete;
    DatabaseScan& operator=(const DatabaseScan&) = delete;

private:
    void (*close)();
};

// Walks a whole platform database under DetailsLock.
template <class Entry, class Next, class Visit>
void forEachEntry(void (*open)(), void (*close)(), Next next, Visit visit) {
    DetailsGuard guard;
    const DatabaseScan scan(open, close);
    Entry entry{};
    std::vector<char> buffer(4096);
    while (const Entry* found = fetchEntry(entry, buffer, next)) {
        visit(*found);
    }
}

template <class Visit> void forEachGroup(Visit visit) {
    forEachEntry<group>(setgrent, endgrent, getgrent_r, visit);
}

template <class Visit> void forEachUser(Visit visit) {
    forEachEntry<passwd>(setpwent, endpwent, getpwent_r, visit);
}

bool listsName(char** names, const std::string& name) {
    for (; names != nullptr && *names != nullptr; ++names) {
        if (name == *names) {
            return true;
        }
    }
    return false;
}

std::optional<gid_t> primaryGroupOf(const std::string& user) {
    passwd entry{};
    std::vector<char> buffer(4096);
    const passwd* found = fetchEntry(entry, buffer, [&user](passwd* e, char* b, std::size_t n, passwd** r) {
        return getpwnam_r(user.c_str(), e, b, n, r);
    });
    return found != nullptr ? std::optional<gid_t>(found->pw_gid) : std::nullopt;
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// What uname tells about the machine; every field is "[unknown]" when it fails.
struct PlatformNames {
    std::string node;
    std::string system;
    std::string release;
    std::string machine;
};

PlatformNames readPlatformNames() {
    utsname names{};
    if (::uname(&names) != 0) {
        return {UnknownValue, UnknownValue, UnknownValue, UnknownValue};
    }
    return {names.nodename, names.sysname, names.release, names.machine};
}

// Callers read the version as one unsigned 32-bit number, so the kernel release "6.8.12-..." is
// packed the way the kernel packs its own version code: major << 16 | minor << 8 | patch.
std::string versionCode(const std::string& release) {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    if (std::sscanf(release.c_str(), "%u.%u.%u", &major, &minor, &patch) < 1) {
        return UnknownValue;
    }
    return std::to_string((major << 16) + (std::min(minor, 255u) << 8) + std::min(patch, 255u));
}

// The canonical name of the node from a lookup by its name (the host's name-service order, the
// hosts file first on a usual system), or "" when none knows it. A lookup by name is one plain
// call into the C library; walking the whole hosts database instead hung or crashed glibc 2.36
// when one of its allocations failed.
std::string canonicalName(const std::string& node) {
    hostent entry{};
    std::vector<char> buffer(1024);
    const hostent* found =
        fetchEntry(entry, buffer, [&node](hostent* e, char* b, std::size_t n, hostent** r) {
            int lookupError = 0;
            return gethostbyname_r(node.c_str(), e, b, n, r, &lookupError);
        });
    return found != nullptr && found->h_name != nullptr ? found->h_name : "";
}

// A node name that holds a dot names its domain itself, without a lookup.
std::string readDomain(const std::string& node) {
    if (node == UnknownValue || node.empty()) {
        return UnknownValue;
    }
    const std::string name = node.find('.') != std::string::npos ? node : canonicalName(node);
    if (name.empty()) {
        return UnknownValue;
    }
    const auto dot = name.find('.');
    return dot == std::string::npos ? NoDomainValue : name.substr(dot + 1);
}

// A bare name gets the domain appended when there is a real one to append.
std::string qualified(const std::string& name, const std::string& domain) {
    const bool realDomain = !domain.empty() && domain != UnknownValue && domain != NoDomainValue;
    if (name == UnknownValue || name.find('.') != std::string::npos || !realDomain) {
        return name;
    }
    return name + "." + domain;
}

// An installation may give itself a host name of its own (a cluster's shared name, say); it
// replaces the node name and is qualified in the same way.
std::string readHostName(const std::string& node, const std::string& domain) {
    std::string configured;
    if (EnvTools::get(HostNameVariable, configured) && !configured.empty()) {
        return qualified(configured, domain);
    }
    return qualified(node, domain);
}

std::string readCurrentUser() {
    passwd entry{};
    std::vector<char> buffer(4096);
    const uid_t user = ::getuid();
    const passwd* found = fetchEntry(entry, buffer, [user](passwd* e, char* b, std::size_t n, passwd** r) {
        return getpwuid_r(user, e, b, n, r);
    });
    return found != nullptr ? found->pw_name : UnknownValue;
}

// Keyboard input is decoded by the character-type locale, so its language follows the usual
// precedence of that category; empty variables count as unset.
std::string readKeyboardLanguage() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        std::string value;
        if (EnvTools::get(name, value) && !value.empty()) {
            return value;
        }
    }
    return DefaultLanguage;
}

std::string readByteOrder() {
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "little" : "big";
}

std::string readSerialFile(const std::string& path) {
    std::ifstream file(path);
    std::string serial;
    std::getline(file, serial);
    return StringTools::trim(serial);
}

bool wantsNoDetach(int argc, const char* const* argv) {
    for (int index = 1; index < argc; ++index) {
        if (std::string(argv[index]).find("--nodetach") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The child's side of detaching: a session of its own and standard streams on /dev/null.
void becomeDaemon() {
    ::setsid();
    for (int descriptor = 0, size = ::getdtablesize(); descriptor < size; ++descriptor) {
        ::close(descriptor);
    }
    const int nullDevice = ::open("/dev/null", O_RDWR);
    if (nullDevice >= 0) {
        ::dup2(nullDevice, STDOUT_FILENO);
        ::dup2(nullDevice, STDERR_FILENO);
    }
}

} // namespace

std::map<SystemTools::DetailCode, std::string> SystemTools::Details;
ThreadLock SystemTools::DetailsLock;
bool SystemTools::DetailsObtained = false;

std::string SystemTools::obtain(int code) {
    DetailsGuard guard;
    const auto detail = static_cast<DetailCode>(code);
    if (Details.find(detail) == Details.end() && !DetailsObtained) {
        obtainDetails();
    }
    return cachedDetail(detail);
}

void SystemTools::obtainDetails() {
    DetailsGuard guard;
    const PlatformNames platform = readPlatformNames();
    const std::pair<DetailCode, std::function<std::string()>> readers[] = {
        {Architecture, [&] { return platform.machine; }},
        {OperatingSystem, [&] { return platform.system; }},
        {OperatingSystemVersion, [&] { return versionCode(platform.release); }},
        {Domain, [&] { return readDomain(platform.node); }},
        {HostName, [&] { return readHostName(platform.node, cachedDetail(Domain)); }},
        {MachineName, [&] { return qualified(platform.node, cachedDetail(Domain)); }},
        {Session, [] { return std::to_string(::getsid(0)); }},
        {OperatingSystemBits, [] { return std::string("64"); }},
        {Platform, [] { return std::string("linux"); }},
        {OperatingSystemLanguage, [] { return environmentOr("LANG", DefaultLanguage); }},
        {KeyboardLanguage, readKeyboardLanguage},
        {KeyboardType, [] { return std::string("[undef]"); }},
        {CurrentUser, readCurrentUser},
        {Display, [] { return environmentOr("DISPLAY", ""); }},
        {ByteOrder, readByteOrder},
    };
    for (const auto& [code, read] : readers) {
        fillOnce(code, read);
    }
    DetailsObtained = true;
}

void SystemTools::setAppName(const std::string& name) {
    DetailsGuard guard;
    Details[AppName] = name;
}

void SystemTools::setAppInstance(const std::string& instance) {
    {
        DetailsGuard guard;
        Details[AppInstance] = instance;
    }
    EnvTools::set(InstanceVariable, instance);
}

std::string SystemTools::getAppInstance() {
    DetailsGuard guard;
    std::string instance = obtain(AppInstance);
    if (instance.empty() && EnvTools::get(InstanceVariable, instance) && !instance.empty()) {
        Details[AppInstance] = instance;
    }
    return instance.empty() ? "0" : instance;
}

std::string SystemTools::getHostName(bool pure) {
    const std::string name = obtain(HostName);
    return pure ? name.substr(0, name.find('.')) : name;
}

std::string SystemTools::getDomain(bool /*pure*/) {
    return obtain(Domain);
}

std::string SystemTools::getCurrentUser(bool /*pure*/) {
    return obtain(CurrentUser);
}

SystemTools::DirCode SystemTools::mapDirCode(const std::string& name) {
    std::string lowered = name;
    StringTools::lower(lowered);
    const auto found = std::find(DirNames.begin(), DirNames.end(), lowered);
    return found == DirNames.end() ? UnknownDir : static_cast<DirCode>(found - DirNames.begin() + 1);
}

std::string SystemTools::obtainDir(int code) {
    std::string home;
    const bool haveHome = EnvTools::get("HOME", home);
    if (code == CurPersonal || (code >= AllDocuments && code <= AllAppData)) {
        return home;
    }
    if (code >= CurDesktop && code <= CurTemp) {
        return haveHome && isDirectory(home + "/tmp") ? home + "/tmp" : "/tmp";
    }
    if (code >= SysFonts && code <= SysSystem) {
        return "/";
    }
    switch (code) {
    case SysPrograms:
        return "/sbin";
    case SysProgramsCommon:
        return "/bin";
    case SysTemp:
        return "/tmp";
    default:
        return "";
    }
}

std::set<std::string> SystemTools::obtainGroups() {
    std::set<std::string> names;
    forEachGroup([&names](const group& entry) { names.insert(entry.gr_name); });
    return names;
}

std::set<std::string> SystemTools::obtainGroupUsers(const std::string& groupName) {
    std::set<std::string> users;
    std::optional<gid_t> groupId;
    forEachGroup([&](const group& entry) {
        if (groupName == entry.gr_name) {
            groupId = entry.gr_gid;
            for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
                users.insert(*member);
            }
        }
    });
    if (groupId) {
        forEachUser([&](const passwd& entry) {
            if (entry.pw_gid == *groupId) {
                users.insert(entry.pw_name);
            }
        });
    }
    return users;
}

std::set<std::string> SystemTools::obtainUserGroups(const std::string& user) {
    std::set<std::string> groups;
    const std::optional<gid_t> primaryGroup = primaryGroupOf(user);
    forEachGroup([&](const group& entry) {
        if (entry.gr_gid == primaryGroup || listsName(entry.gr_mem, user)) {
            groups.insert(entry.gr_name);
        }
    });
    return groups;
}

std::vector<std::string> SystemTools::obtainIP() {
    std::vector<std::string> addresses;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return addresses;
    }
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(interfaces, ::freeifaddrs);
    for (const ifaddrs* current = interfaces; current != nullptr; current = current->ifa_next) {
        const sockaddr* address = current->ifa_addr;
        const bool usable = address != nullptr && (current->ifa_flags & IFF_UP) != 0 &&
                            (current->ifa_flags & IFF_LOOPBACK) == 0;
        if (!usable || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) {
            continue;
        }
        const void* raw =
            address->sa_family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
                : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
        char text[INET6_ADDRSTRLEN] = {};
        if (::inet_ntop(address->sa_family, raw, text, sizeof text) != nullptr) {
            addresses.emplace_back(text);
        }
    }
    return addresses;
}

std::string SystemTools::obtainDiskSerial(const std::string& device) {
    const std::string name = device.substr(device.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") {
        return UnknownValue;
    }
    // Disks behind a controller publish the serial on their device; virtual disks on the disk.
    for (const char* place : {"/device/serial", "/serial"}) {
        const std::string serial = readSerialFile("/sys/class/block/" + name + place);
        if (!serial.empty()) {
            return serial;
        }
    }
    return UnknownValue;
}

bool SystemTools::detachFromParent(int argc, const char* const* argv) {
    if (!wantsNoDetach(argc, argv)) {
        const pid_t child = ::fork();
        if (child > 0) {
            return false;
        }
        // Without a child (fork failed) the work still gets done, in the foreground.
        if (child == 0) {
            becomeDaemon();
        }
    }
    ::umask(022);
    return true;
}

} // namespace ArdenoCorelib
