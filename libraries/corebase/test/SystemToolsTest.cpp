/*
 * Checks what SystemTools reports about the running machine, user and application: cached details,
 * host and domain names, the application instance, directory codes and paths, groups, IP
 * addresses, disk serials and detaching. Details read only on the first query are checked inside
 * EXPECT_IN_FRESH_PROCESS, so the whole first query runs in the child and this process's cache is
 * left as it was. ScopedVariable gives an environment variable a value for one scope, or none
 * through std::nullopt. Expected values are read here straight from uname, getpwuid and getsid.
 */
#include "SystemTools.h"

#include "ScopedVariable.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

using ArdenoCorelib::SystemTools;

namespace {

// The details are read once per process, so checks of the first reading run in a process of their
// own: the test program is started again for just this test, whose statements before the check run
// there too, and the check decides the exit code.
#define EXPECT_IN_FRESH_PROCESS(check)                                                                       \
    do {                                                                                                     \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(std::exit((check) ? 0 : 1), ::testing::ExitedWithCode(0), "") << #check;                 \
    } while (false)

// Returns the uname node name; EXPECT_EQ is used instead of ASSERT_EQ because gtest's fatal
// assertions only work in functions returning void.
std::string nodeName() {
    utsname names{};
    EXPECT_EQ(::uname(&names), 0);
    return names.nodename;
}

// Keeps the name up to its first dot, e.g. "node.example.org" gives "node"; without a dot find
// yields npos and substr keeps the whole name.
std::string bare(const std::string& name) {
    return name.substr(0, name.find('.'));
}

TEST(SystemToolsTest, FirstQueryFillsTheCacheOnce) {
    const ScopedVariable language("LANG", "de_DE.UTF-8");
    // The && chain fixes the order: the first query fills the cache, DetailsObtained must then be
    // set, LANG is changed only afterwards, and the language must still be the "de_DE.UTF-8" the
    // child inherited. AppName is expected empty because nothing set it in the child.
    EXPECT_IN_FRESH_PROCESS(SystemTools::obtain(SystemTools::AppName).empty() &&
                            SystemTools::DetailsObtained && ::setenv("LANG", "fr_FR.UTF-8", 1) == 0 &&
                            SystemTools::obtain(SystemTools::OperatingSystemLanguage) == "de_DE.UTF-8");
}

TEST(SystemToolsTest, ConcurrentFirstQueriesAgree) {
    // Four threads make the first query at once in a fresh process. Each writes only its own
    // element, and the vector is sized before the threads start so the references stay valid. All
    // four names must match and none may be "[unknown]".
    auto allAgree = [] {
        std::vector<std::string> users(4);
        std::vector<std::thread> threads;
        for (std::string& user : users) {
            threads.emplace_back([&user] { user = SystemTools::getCurrentUser(false); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        return std::count(users.begin(), users.end(), users.front()) == 4 && users.front() != "[unknown]";
    };
    EXPECT_IN_FRESH_PROCESS(allAgree());
}

// Compares each detail with values read here from uname and the password entry of the real user
// id; "linux", "64" and "little" pin the platform this suite expects to run on.
TEST(SystemToolsTest, DetailsDescribeThisMachine) {
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const struct {
        SystemTools::DetailCode code;
        std::string expected;
    } rows[] = {
        {SystemTools::Platform, "linux"},           {SystemTools::OperatingSystem, names.sysname},
        {SystemTools::Architecture, names.machine}, {SystemTools::OperatingSystemBits, "64"},
        {SystemTools::ByteOrder, "little"},         {SystemTools::KeyboardType, "[undef]"},
        {SystemTools::CurrentUser, user->pw_name},  {static_cast<SystemTools::DetailCode>(2), ""},
    };
    for (const auto& row : rows) {
        // Tags failures with the numeric code, since the rows hold only enum values; the row with
        // code 2 expects an empty string.
        SCOPED_TRACE(row.code);
        EXPECT_EQ(SystemTools::obtain(row.code), row.expected);
    }
    EXPECT_EQ(SystemTools::getCurrentUser(true), user->pw_name);
    // The session detail is this process's session id as decimal text.
    EXPECT_EQ(SystemTools::obtain(SystemTools::Session), std::to_string(::getsid(0)));
}

TEST(SystemToolsTest, OperatingSystemVersionIsOneNumber) {
    const std::string version = SystemTools::obtain(SystemTools::OperatingSystemVersion);
    ASSERT_FALSE(version.empty());
    // Only digits are allowed, so the version is one number and not a dotted release string.
    EXPECT_EQ(version.find_first_not_of("0123456789"), std::string::npos) << version;
    // The number must exceed 1 << 16 = 65536, which the message ties to a kernel major version of
    // 1 or later.
    EXPECT_GT(std::stoul(version), 1ul << 16) << "a kernel of major version 1 or later";
}

TEST(SystemToolsTest, LanguagesFallBackToTheDefault) {
    const ScopedVariable language("LANG", std::nullopt);
    const ScopedVariable all("LC_ALL", std::nullopt);
    const ScopedVariable characterType("LC_CTYPE", std::nullopt);
    // With LANG, LC_ALL and LC_CTYPE all removed, both the system and keyboard language fall back
    // to "en_US.UTF-8". A fresh process is needed because the languages are read on the first
    // query.
    EXPECT_IN_FRESH_PROCESS(SystemTools::obtain(SystemTools::OperatingSystemLanguage) == "en_US.UTF-8" &&
                            SystemTools::obtain(SystemTools::KeyboardLanguage) == "en_US.UTF-8");
}

TEST(SystemToolsTest, HostNameIsTheNodeNameQualifiedOnlyByARealDomain) {
    // The configured name is removed so the host name is built from the node name.
    const ScopedVariable configured("ardeno_hostname", std::nullopt);
    const std::string domain = SystemTools::getDomain(true);
    const std::string host = SystemTools::getHostName(false);
    EXPECT_FALSE(domain.empty());
    // getHostName(true) is the node name cut at its first dot.
    EXPECT_EQ(SystemTools::getHostName(true), bare(nodeName()));
    // getHostName(false) may not contain '[', the form that placeholders here such as "[unknown]"
    // take.
    EXPECT_EQ(host.find('['), std::string::npos) << host;
    // Only when the domain is not a bracketed placeholder and the node name is unqualified is the
    // full name pinned down: node name, a dot, then the domain, which MachineName must repeat.
    if (domain[0] != '[' && nodeName().find('.') == std::string::npos) {
        EXPECT_EQ(host, nodeName() + "." + domain);
        EXPECT_EQ(SystemTools::obtain(SystemTools::MachineName), host);
    }
}

TEST(SystemToolsTest, ConfiguredHostNameReplacesANonEmptyNodeName) {
    for (const std::string value : {"cluster-node", ""}) {
        // For "cluster-node" the configured value becomes the host name; an empty value changes
        // nothing and the bare node name is expected. Each value is checked in its own fresh
        // process.
        const std::string expected = value.empty() ? bare(nodeName()) : value;
        const ScopedVariable configured("ardeno_hostname", value);
        EXPECT_IN_FRESH_PROCESS(SystemTools::getHostName(true) == expected);
    }
}

TEST(SystemToolsTest, AppInstanceComesFromTheCacheOrTheEnvironment) {
    for (const std::optional<std::string>& inherited :
         {std::optional<std::string>("7"), std::optional<std::string>()}) {
        // With "7" inherited, both getAppInstance and the AppInstance detail report "7". With the
        // variable unset, getAppInstance falls back to "0" while the detail stays empty.
        const std::string expected = inherited.value_or("0");
        const ScopedVariable variable("ardeno_application_instance", inherited);
        EXPECT_IN_FRESH_PROCESS(SystemTools::getAppInstance() == expected &&
                                SystemTools::obtain(SystemTools::AppInstance) == (inherited ? expected : ""));
    }
}

TEST(SystemToolsTest, SetAppNameAndInstanceAreStoredAndExported) {
    const ScopedVariable variable("ardeno_application_instance", std::nullopt);
    // Runs in this process. After the setters, the name and instance are read back, and the
    // instance also appears in the environment as ardeno_application_instance.
    SystemTools::setAppName("quorvel");
    SystemTools::setAppInstance("12");
    EXPECT_EQ(SystemTools::obtain(SystemTools::AppName), "quorvel");
    EXPECT_EQ(SystemTools::getAppInstance(), "12");
    EXPECT_STREQ(std::getenv("ardeno_application_instance"), "12");
}

// Names match regardless of letter case, but only as whole names: a trailing space, an unknown
// name or an empty string give UnknownDir.
TEST(SystemToolsTest, MapDirCodeIgnoresLetterCase) {
    const struct {
        const char* name;
        SystemTools::DirCode code;
    } rows[] = {
        {"CUR_TEMP", SystemTools::CurTemp},
        {"cur_personal", SystemTools::CurPersonal},
        {"Cur_StartMenu_Programs", SystemTools::CurStartMenuPrograms},
        {"all_appdata", SystemTools::AllAppData},
        {"sys_programs_common", SystemTools::SysProgramsCommon},
        {"SYS_TEMP", SystemTools::SysTemp},
        {"cur_other", SystemTools::UnknownDir},
        {"cur_temp ", SystemTools::UnknownDir},
        {"", SystemTools::UnknownDir},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(SystemTools::mapDirCode(row.name), row.code) << row.name;
    }
    // The numbers are pinned because obtainDir is also called with plain ints below: 7 for CurTemp
    // and 20 for a code past SysTemp.
    EXPECT_EQ(SystemTools::CurTemp, 7);
    EXPECT_EQ(SystemTools::SysTemp, 19);
}

// A home directory of its own, with or without a "tmp" directory inside.
class SystemToolsTestObtainDir : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so homeDirectory must stay first, since home
    // and homeTemp are built from it.
    const TemporaryDirectory homeDirectory;
    const std::string home = homeDirectory.path;
    const std::string homeTemp = homeDirectory / "tmp";
};

TEST_F(SystemToolsTestObtainDir, PathsFollowHome) {
    const ScopedVariable variable("HOME", home);
    // ASSERT because the CurDesktop and CurTemp rows expect this directory to exist; mode 0700
    // gives access to the owner only.
    ASSERT_EQ(::mkdir(homeTemp.c_str(), 0700), 0);
    // With HOME set and its tmp present, user codes resolve to home or home/tmp, and system codes
    // resolve to the fixed "/", "/sbin", "/bin" and "/tmp". UnknownDir and 20 give an empty
    // string.
    const std::pair<int, std::string> rows[] = {
        {SystemTools::CurPersonal, home},
        {SystemTools::CurDesktop, homeTemp},
        {SystemTools::CurTemp, homeTemp},
        {SystemTools::AllDocuments, home},
        {SystemTools::AllAppData, home},
        {SystemTools::SysFonts, "/"},
        {SystemTools::SysSystem, "/"},
        {SystemTools::SysPrograms, "/sbin"},
        {SystemTools::SysProgramsCommon, "/bin"},
        {SystemTools::SysTemp, "/tmp"},
        {SystemTools::UnknownDir, ""},
        {20, ""},
    };
    for (const auto& [code, path] : rows) {
        EXPECT_EQ(SystemTools::obtainDir(code), path) << code;
    }
}

TEST_F(SystemToolsTestObtainDir, UserDirectoriesFallBackToTmp) {
    {
        // The inner block limits this HOME to the first check: a home without a tmp directory
        // sends CurAppData to "/tmp".
        const ScopedVariable variable("HOME", home);
        EXPECT_EQ(SystemTools::obtainDir(SystemTools::CurAppData), "/tmp") << "home without tmp";
    }
    // With HOME removed, CurTemp (7) still gives "/tmp", while CurPersonal and AllDesktop give an
    // empty string.
    const ScopedVariable variable("HOME", std::nullopt);
    EXPECT_EQ(SystemTools::obtainDir(7), "/tmp");
    EXPECT_EQ(SystemTools::obtainDir(SystemTools::CurPersonal), "");
    EXPECT_EQ(SystemTools::obtainDir(SystemTools::AllDesktop), "");
}

// Checks that the group list, a group's members and a user's groups agree. Root's group has root
// in it, and unknown names give empty sets. Every group of the current user must be listed and
// must list the user back.
TEST(SystemToolsTestGroup, GroupsAndMembersAgree) {
    const std::set<std::string> groups = SystemTools::obtainGroups();
    EXPECT_EQ(groups.count("root"), 1u);
    EXPECT_EQ(SystemTools::obtainGroupUsers("root").count("root"), 1u) << "root's primary group";
    EXPECT_TRUE(SystemTools::obtainGroupUsers("no-such-group-here").empty());
    EXPECT_TRUE(SystemTools::obtainUserGroups("no-such-user-here").empty());

    const std::string user = SystemTools::getCurrentUser(false);
    const std::set<std::string> userGroups = SystemTools::obtainUserGroups(user);
    EXPECT_FALSE(userGroups.empty());
    for (const std::string& group : userGroups) {
        EXPECT_EQ(groups.count(group), 1u) << group;
        EXPECT_EQ(SystemTools::obtainGroupUsers(group).count(user), 1u) << group;
    }
}

TEST(SystemToolsTestNetwork, AddressesAreNumericAndNotLoopback) {
    for (const std::string& address : SystemTools::obtainIP()) {
        // The buffer is sized for in6_addr, which also holds an IPv4 address. A colon picks IPv6,
        // and inet_pton returns 1 only for a well-formed numeric address of that family.
        unsigned char raw[sizeof(in6_addr)];
        const int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
        EXPECT_EQ(::inet_pton(family, address.c_str(), raw), 1) << address;
        EXPECT_NE(address, "127.0.0.1");
        EXPECT_NE(address, "::1");
    }
}

TEST(SystemToolsTestDisk, UnknownDisksHaveNoSerial) {
    // Empty, bare, missing, parent-directory and bare-directory device names all yield
    // "[unknown]".
    for (const char* device : {"", "no-such-disk", "/dev/no-such-disk", "..", "/dev/"}) {
        EXPECT_EQ(SystemTools::obtainDiskSerial(device), "[unknown]") << device;
    }
}

TEST(SystemToolsTestDetach, NoDetachStaysInThisProcess) {
    // 077 is set first, so the 022 read back at the end can only come from detachFromParent.
    const mode_t previousMask = ::umask(077);
    char program[] = "quorvel";
    char option[] = "--nodetach";
    char* argv[] = {program, option, nullptr};
    const pid_t before = ::getpid();
    // With "--nodetach" the call succeeds without leaving this process, so the pid stays the same.
    EXPECT_TRUE(SystemTools::detachFromParent(2, argv));
    EXPECT_EQ(::getpid(), before);
    // umask returns the mask in force while restoring the old one; 022 shows the call set it even
    // without detaching.
    EXPECT_EQ(::umask(previousMask), 022);
}

} // namespace
