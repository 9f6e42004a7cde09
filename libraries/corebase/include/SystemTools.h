// SystemTools: facts about the running process and its host, gathered once and cached.
#pragma once

#include "ThreadLock.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ArdenoCorelib {

// Answers questions about the process and its host: application name and instance, host name and
// domain, platform, languages, user and groups, addresses and the installation's named directories.
// The details are read from the platform once per process (on the first query) and kept in a cache
// guarded by a re-entrant thread lock, so every operation may be called from any thread. No host
// query waits on a name server: the domain comes from the local hosts database only.
// Nothing here throws; a value that cannot be read is "[unknown]".
class SystemTools {
public:
    enum DetailCode : std::int32_t {
        AppName = 0,
        AppInstance = 1,
        HostName = 3,
        MachineName = 4,
        Platform = 5,
        OperatingSystem = 6,
        OperatingSystemVersion = 7,
        OperatingSystemLanguage = 8,
        KeyboardLanguage = 9,
        KeyboardType = 10,
        Architecture = 11,
        Domain = 12,
        CurrentUser = 14,
        Session = 15,
        Display = 16,
        OperatingSystemBits = 17,
        ByteOrder = 18
    };

    enum DirCode : std::int32_t {
        UnknownDir = 0,
        CurPersonal = 1,
        CurDesktop = 2,
        CurAppData = 3,
        CurStartMenu = 4,
        CurStartMenuPrograms = 5,
        CurStartMenuStartup = 6,
        CurTemp = 7,
        AllDocuments = 8,
        AllStartMenu = 9,
        AllStartMenuPrograms = 10,
        AllStartMenuStartup = 11,
        AllDesktop = 12,
        AllAppData = 13,
        SysFonts = 14,
        SysWindows = 15,
        SysSystem = 16,
        SysPrograms = 17,
        SysProgramsCommon = 18,
        SysTemp = 19
    };

    // The process-wide cache: written under DetailsLock only; DetailsObtained once it was filled.
    static std::map<DetailCode, std::string> Details;
    static ThreadLock DetailsLock;
    static bool DetailsObtained;

    // The cached value of a detail (a DetailCode or its number); fills the cache on first need;
    // the empty string for a detail that has no value. Calling it only to fill the cache is fine.
    static std::string obtain(int code);
    // Fills every detail that is not cached yet; obtain() calls it on first need.
    static void obtainDetails();

    static void setAppName(const std::string& name);
    // Also exported as ardeno_application_instance so that child processes inherit it.
    static void setAppInstance(const std::string& instance);
    // The stored instance, else ardeno_application_instance from the environment, else "0".
    static std::string getAppInstance();

    // pure: the bare name without the domain; otherwise the name as cached (with the domain).
    static std::string getHostName(bool pure);
    // The domain, "[nodomain]" or "[unknown]"; the same for both forms on this platform.
    static std::string getDomain(bool pure);
    // The login name of the real user; the same for both forms on this platform.
    static std::string getCurrentUser(bool pure);

    // The code of a directory name such as "cur_temp" (any letter case); UnknownDir for others.
    static DirCode mapDirCode(const std::string& name);
    // The path of a named directory (a DirCode or its number); empty for an unknown code.
    static std::string obtainDir(int code);

    static std::set<std::string> obtainGroups();
    // Members of a group, its listed members and the users whose primary group it is.
    static std::set<std::string> obtainGroupUsers(const std::string& group);
    // Groups of a user, those that list the user and the user's primary group.
    static std::set<std::string> obtainUserGroups(const std::string& user);
    // Addresses of the host's network interfaces that are up, loopback excluded.
    static std::vector<std::string> obtainIP();
    // The serial number of a disk ("sda" or "/dev/sda"), or "[unknown]".
    static std::string obtainDiskSerial(const std::string& device);

    // Turns the process into a daemon unless an argument contains "--nodetach". Returns false in the
    // parent, which should then exit, and true in the process that goes on.
    static bool detachFromParent(int argc, const char* const* argv);
};

} // namespace ArdenoCorelib
