/*
 * Tests SystemBase, which answers query and set messages of the "system" owner from a file
 * registry and from system values. It also discovers the application's executable, type,
 * installation directory and configuration directory. Each test gets a ScratchRegistry, a
 * SystemBase held in an optional so a test can destroy it, an agent that sends the messages, and a
 * LastHook that counts the messages reaching the last hooks. Queries pass a SystemQueryParam
 * pointing at a caller variable whose C++ type matches the param's type number, and the outcome is
 * read from its status. Discovery runs once per process, so those tests run it in a forked child
 * and read the fields back through a pipe.
 */
#include "SystemBase.h"

#include "FileRegistry.h"
#include "ScopedVariable.h"
#include "ScratchRegistry.h"
#include "StringTools.h"
#include "SystemTools.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace ArdenoCorelib;
using namespace ArdenoCorelibTest;

namespace {

// Registry keys are paths below the registry root, with backslashes as separators.
const std::string ConfigurationDirKey = "Resources\\ConfigurationDir";

// Counts the messages that reach the last hooks, that is those that no earlier hook stopped.
class LastHook : public ImsAgent {
public:
    // Registers at the HookLast position for "system" messages and keeps the id so the destructor
    // can remove the hook.
    LastHook() : ImsAgent("last-hook") { hookId = setMessageHook(false, "system", "", "", HookLast); }
    ~LastHook() override { removeMessageHook(hookId); }

    MessageHandleCode hookMessage(unsigned long long, const ImsMessage&) override {
        ++seen;
        return Handled;
    }

    unsigned long long hookId = 0;
    int seen = 0;
};

// The variables the child clears before setting those a test gives, so only the given ones take
// effect.
const std::vector<std::string> DiscoveryVariables = {
    "ArdenoModuleType", "ArdenoInstallDir", "ardeno_installdir", "installdir",
    "ArdenoConfDir",    "ArdenoConfigDir",  "ardeno_confdir",    "ardeno_configurationdir",
    "ardeno_configdir", "confdir",          "configdir",         "ArdenoExe"};

using Settings = std::vector<std::pair<std::string, std::string>>;

// This order is the order in which the child writes its lines, and the order of every expected
// vector.
std::vector<std::string> fieldsOf(const SystemBase::AppInfoDef& info) {
    return {info.exeDir, info.exeName, info.appType, info.installDir, info.confDir};
}

// Runs the discovery in a forked child, where it has not run yet, with only the given discovery
// variables set, and returns the fields it found: exeDir, exeName, appType, installDir, confDir.
std::vector<std::string> discoverInChild(
    const Settings& environment, const std::function<void()>& discover = [] { SystemBase::registerApp(); }) {
    // The parent reads until end of file, which comes once the child has exited and the parent has
    // closed its own write end.
    int channel[2];
    if (::pipe(channel) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    // The child ends with _exit so the test framework's exit handlers and destructors do not run a
    // second time in the copy.
    if (child == 0) {
        ::close(channel[0]);
        for (const std::string& name : DiscoveryVariables)
            ::unsetenv(name.c_str());
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        discover();
        std::string text;
        for (const std::string& field : fieldsOf(SystemBase::AppInfo))
            text += field + "\n";
        const bool written =
            ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[512];
    // A read of 0, once every writer is closed, ends the loop, and so does an error.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    // getline keeps empty lines, so an empty field stays in its place among the five.
    std::vector<std::string> fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        fields.push_back(line);
    return fields;
}

// Creates any missing parent directories, then an empty file, which the temporary stream closes at
// once.
void makeFile(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream{path};
}

// Joins the names with newlines in the set's sorted order, the form in which group answers are
// compared.
std::string linesOf(const std::set<std::string>& names) {
    return StringTools::join(std::vector<std::string>(names.begin(), names.end()), "\n");
}

class SystemBaseTest : public ::testing::Test {
protected:
    // Sends one request from an agent of its own, as the configuration agent does.
    bool send(const std::string& group, SystemQueryParam& param) {
        // The message's parameter points at param, so SystemBase writes its answer and status back
        // into the caller's object.
        ImsMessage message("system", group, "", &param);
        return sender.sendMessage(message);
    }

    // Stores the address of value, so the variable must outlive the send.
    template <typename Value>
    SystemQueryParam request(const std::string& key, int type, Value& value, int flags) {
        return SystemQueryParam(key, type, &value, flags);
    }

    // Members are built in order: the scratch registry before the system base, and base binds to
    // the object the optional holds. After the optional is reset, base must not be used.
    ScratchRegistry registry;
    std::optional<SystemBase> systemBase{std::in_place};
    SystemBase& base = *systemBase;
    ImsAgent sender{"system-base-test"};
    LastHook last;
};

// With flags 10 the stored "  /opt/x/conf \t " comes back trimmed, and with 0 as stored. Status
// Done, with nothing reaching LastHook, shows the answer ended dispatch.
TEST_F(SystemBaseTest, LocalQueryReturnsTheTrimmedValueAndStopsDispatch) {
    ASSERT_EQ(FileRegistry::set(ConfigurationDirKey, "  /opt/x/conf \t ").getCode(), FileRegistry::Done);
    std::string value;
    SystemQueryParam param(ConfigurationDirKey, 24, &value, 10);
    EXPECT_TRUE(send("query", param));
    EXPECT_EQ(value, "/opt/x/conf");
    EXPECT_EQ(param.status, SystemQueryParam::Done);
    EXPECT_EQ(last.seen, 0) << "dispatch ends at the system base";

    std::string untrimmed;
    SystemQueryParam plain(ConfigurationDirKey, 24, &untrimmed, 0);
    EXPECT_TRUE(send("query", plain));
    EXPECT_EQ(untrimmed, "  /opt/x/conf \t ");
}

TEST_F(SystemBaseTest, RegistryCodesBecomeStatuses) {
    // Each value type of a key has its own entry in the key's directory. An int64 is stored here,
    // a symbolic link takes the uint64 entry's place and a FIFO the double's.
    ASSERT_EQ(FileRegistry::setRaw("numbers-only", FileRegistry::TypeInt64, "1", true).getCode(), 0u);
    // A link is refused like a key outside the root; a FIFO cannot be read.
    ASSERT_EQ(::symlink((registry / "nowhere").c_str(), (registry / "numbers-only/uint64").c_str()), 0);
    ASSERT_EQ(::mkfifo((registry / "numbers-only/double").c_str(), 0600), 0);
    struct Case {
        std::string key;
        int type;
        int status;
    };
    // The string query of an int64-only key is WrongType and its int64 query is Done. The linked
    // uint64 entry is NotFound, like a key that climbs out of the root, the FIFO double is
    // NoAccess, and an empty key is NotFound.
    const std::vector<Case> cases = {
        {"missing", 24, SystemQueryParam::NotFound},
        {"numbers-only", 24, SystemQueryParam::WrongType},
        {"numbers-only", 21, SystemQueryParam::Done},
        {"numbers-only", 22, SystemQueryParam::NotFound},
        {"numbers-only", 23, SystemQueryParam::NoAccess},
        {"..\\outside", 24, SystemQueryParam::NotFound},
        {"", 21, SystemQueryParam::NotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + std::to_string(c.type));
        long long number = 0;
        std::string text;
        // The result pointer matches the type: a string for 24 and a long long for every other
        // type.
        void* result = c.type == 24 ? static_cast<void*>(&text) : static_cast<void*>(&number);
        SystemQueryParam param(c.key, c.type, result, 0);
        EXPECT_TRUE(send("query", param));
        EXPECT_EQ(param.status, c.status);
    }
    EXPECT_EQ(last.seen, 0);
}

TEST_F(SystemBaseTest, TypedLocalQueriesReadTheirRegistryTypes) {
    // One key holds an int64, a uint64, a double and a list at once, and each typed query reads
    // only its own. 18446744073709551615 is the largest uint64 and must come back whole.
    ASSERT_EQ(FileRegistry::setRaw("n", FileRegistry::TypeInt64, "-12", true).getCode(), 0u);
    ASSERT_EQ(FileRegistry::setRaw("n", FileRegistry::TypeUInt64, "18446744073709551615", true).getCode(),
              0u);
    ASSERT_EQ(FileRegistry::setRaw("n", FileRegistry::TypeDouble, "0.5", true).getCode(), 0u);
    ASSERT_EQ(FileRegistry::set("n", std::list<std::string>{" a ", "b\t", ""}).getCode(), 0u);
    long long int64 = 0;
    unsigned long long uint64 = 0;
    double floating = 0;
    std::list<std::string> trimmed;
    std::list<std::string> untrimmed;
    // Flags 6 trim each list element and leave the empty one empty; 0 returns the list as stored.
    std::vector<SystemQueryParam> params = {request("n", 21, int64, 0), request("n", 22, uint64, 0),
                                            request("n", 23, floating, 0), request("n", 25, trimmed, 6),
                                            request("n", 25, untrimmed, 0)};
    for (SystemQueryParam& param : params) {
        EXPECT_TRUE(send("query", param));
        EXPECT_EQ(param.status, SystemQueryParam::Done) << param.type;
    }
    EXPECT_EQ(int64, -12);
    EXPECT_EQ(uint64, 18446744073709551615ULL);
    EXPECT_EQ(floating, 0.5);
    EXPECT_EQ(trimmed, (std::list<std::string>{"a", "b", ""}));
    EXPECT_EQ(untrimmed, (std::list<std::string>{" a ", "b\t", ""}));
}

// Server: and Client: keys are read below Resources, so both give /opt/x/; any other prefix reads
// only the part before the colon, here the key Other.
TEST_F(SystemBaseTest, ClientAndServerKeysReadTheInstallationResources) {
    ASSERT_EQ(FileRegistry::set("Resources\\InstallDir", "/opt/x/").getCode(), 0u);
    ASSERT_EQ(FileRegistry::set("Other", "head only").getCode(), 0u);
    for (const std::string key : {"Server:InstallDir", "Client:InstallDir", "Other:InstallDir"}) {
        std::string value;
        SystemQueryParam param(key, 24, &value, 0);
        EXPECT_TRUE(send("query", param));
        EXPECT_EQ(param.status, SystemQueryParam::Done) << key;
        EXPECT_EQ(value, key.rfind("Other", 0) == 0 ? "head only" : "/opt/x/") << key;
    }
}

// Flags 16 add to the stored value instead of replacing it: 5 written and then 5 added gives 10.
// An add of 0.25 to the missing key fraction stores 0.25, and a uint64 write stores 7.
TEST_F(SystemBaseTest, LocalSetsWriteModifyAndTrim) {
    long long number = 5;
    SystemQueryParam write = request("counter", 21, number, 0);
    EXPECT_TRUE(send("set", write));
    SystemQueryParam add = request("counter", 21, number, 16);
    EXPECT_TRUE(send("set", add));
    EXPECT_EQ(add.status, SystemQueryParam::Done);
    long long stored = 0;
    EXPECT_EQ(FileRegistry::get("counter", stored, true).getCode(), 0u);
    EXPECT_EQ(stored, 10);

    double fraction = 0.25;
    SystemQueryParam addFraction = request("fraction", 23, fraction, 16);
    EXPECT_TRUE(send("set", addFraction));
    unsigned long long big = 7;
    SystemQueryParam writeBig = request("big", 22, big, 0);
    EXPECT_TRUE(send("set", writeBig));
    std::string raw;
    EXPECT_EQ(FileRegistry::getRaw("fraction", FileRegistry::TypeDouble, raw, true).getCode(), 0u);
    EXPECT_EQ(raw, "0.25");
    EXPECT_EQ(FileRegistry::getRaw("big", FileRegistry::TypeUInt64, raw, true).getCode(), 0u);
    EXPECT_EQ(raw, "7");

    // Flags 2 store the text trimmed without changing the caller's string, and the set key
    // Server:Text is stored under that exact name rather than mapped into Resources.
    std::string text = "  spaced  ";
    SystemQueryParam writeText = request("Server:Text", 24, text, 2);
    EXPECT_TRUE(send("set", writeText));
    EXPECT_EQ(text, "  spaced  ") << "the caller's value is left as it is";
    EXPECT_EQ(FileRegistry::get("Server:Text", raw).getCode(), 0u) << "set keys are used unchanged";
    EXPECT_EQ(raw, "spaced");

    // Flags 6 trim each element before storing.
    std::list<std::string> numbers = {" 0", "1 ", "3"};
    SystemQueryParam writeList = request("app-enum", 25, numbers, 6);
    EXPECT_TRUE(send("set", writeList));
    std::list<std::string> storedList;
    EXPECT_EQ(FileRegistry::get("app-enum", storedList).getCode(), 0u);
    EXPECT_EQ(storedList, (std::list<std::string>{"0", "1", "3"}));

    // A key that climbs out of the registry root is refused with NotFound. No set in this test
    // reaches LastHook.
    SystemQueryParam refused = request("..\\outside", 24, text, 0);
    EXPECT_TRUE(send("set", refused));
    EXPECT_EQ(refused.status, SystemQueryParam::NotFound);
    EXPECT_EQ(last.seen, 0);
}

// A type 19 query is not served and is answered Handled, so LastHook counts one. Sets of types 20
// and 26 fail with SetFailed, stop dispatch and write nothing.
TEST_F(SystemBaseTest, TypesThatAreNotServedGetTheirStatuses) {
    std::string value;
    SystemQueryParam query19(ConfigurationDirKey, 19, &value, 0);
    EXPECT_TRUE(send("query", query19));
    EXPECT_EQ(query19.status, SystemQueryParam::TypeNotServed);
    EXPECT_EQ(last.seen, 1) << "Handled lets later hooks see the message";

    SystemQueryParam set20("hostname", 20, &value, 0);
    EXPECT_TRUE(send("set", set20));
    EXPECT_EQ(set20.status, SystemQueryParam::SetFailed);
    SystemQueryParam set26("k", 26, &value, 0);
    EXPECT_TRUE(send("set", set26));
    EXPECT_EQ(set26.status, SystemQueryParam::SetFailed);
    EXPECT_EQ(last.seen, 1) << "a set of a type that is not local stops dispatch";
    EXPECT_FALSE(std::filesystem::exists(registry / "k"));

    // Called directly, the registry functions report type 26 as InvalidSetType on a set and
    // NotFound on a query, where the set sent as a message reported SetFailed.
    SystemQueryParam setDirect("k", 26, &value, 0);
    EXPECT_EQ(base.setLocalConfFileReg(setDirect), Handled);
    EXPECT_EQ(setDirect.status, SystemQueryParam::InvalidSetType);
    SystemQueryParam queryDirect("k", 26, &value, 0);
    EXPECT_EQ(base.queryLocalConfFileReg(queryDirect), Handled);
    EXPECT_EQ(queryDirect.status, SystemQueryParam::NotFound);
}

// A message of another owner, of another group or with no parameter, and a hook id that is neither
// of SystemBase's, all return NotHandled and leave the status Unanswered.
TEST_F(SystemBaseTest, OtherMessagesAreLeftAlone) {
    std::string value;
    SystemQueryParam param(ConfigurationDirKey, 24, &value, 0);
    ImsMessage conf("conf", "query", "", &param);
    EXPECT_EQ(base.handleMessage(conf), NotHandled);
    ImsMessage otherGroup("system", "keyword", "", &param);
    EXPECT_EQ(base.handleMessage(otherGroup), NotHandled);
    ImsMessage query("system", "query", "", &param);
    // The sum of the two hook ids serves as an id that matches neither hook.
    EXPECT_EQ(base.hookMessage(base.queryHookId + base.setHookId, query), NotHandled)
        << "a hook id of another";
    ImsMessage withoutParameter("system", "query", "", nullptr);
    EXPECT_EQ(base.handleMessage(withoutParameter), NotHandled);
    EXPECT_EQ(param.status, SystemQueryParam::Unanswered);
}

// Type 20 queries are answered from SystemTools and stop dispatch, but leave the status
// Unanswered. Each value starts as "unchanged", so a key left unanswered would show.
TEST_F(SystemBaseTest, SystemValuesComeFromTheSystemTools) {
    // The first existing group serves as the argument of groupusers, so the test needs at least
    // one group.
    const std::string someGroup = *SystemTools::obtainGroups().begin();
    struct Case {
        std::string key;
        std::string expected;
    };
    // osversion is expected as the number the tool's text converts to, and group answers as sorted
    // names joined by newlines.
    const std::vector<Case> cases = {
        {"hostname", SystemTools::getHostName(true)},
        {"platform", "linux"},
        {"osbits", "64"},
        {"currentuser", SystemTools::getCurrentUser(false)},
        {"domain", SystemTools::getDomain(true)},
        {"arch", SystemTools::obtain(SystemTools::Architecture)},
        {"osversion", StringTools::toString(StringTools::toUInt32(SystemTools::obtain(7)))},
        {"groupusers." + someGroup, linesOf(SystemTools::obtainGroupUsers(someGroup))},
        {"groups", linesOf(SystemTools::obtainGroups())},
    };
    for (const Case& c : cases) {
        std::string value = "unchanged";
        SystemQueryParam param(c.key, 20, &value, 0);
        EXPECT_TRUE(send("query", param));
        EXPECT_EQ(value, c.expected) << c.key;
        EXPECT_EQ(param.status, SystemQueryParam::Unanswered) << c.key;
    }
    EXPECT_EQ(last.seen, 0);
}

// Keys match exactly, so HostName is not hostname. The two keys outside the table reach LastHook,
// which brings seen to 2.
TEST_F(SystemBaseTest, SystemKeysOutsideTheTableAreNotFound) {
    for (const std::string key : {"HostName", "nothing", "diskserial.no-such-disk-here"}) {
        std::string value;
        SystemQueryParam param(key, 20, &value, 0);
        EXPECT_TRUE(send("query", param));
        EXPECT_EQ(param.status, SystemQueryParam::NotFound) << key;
        EXPECT_EQ(value, "") << key;
    }
    EXPECT_EQ(last.seen, 2) << "an unknown key is merely Handled";
}

// mapSysKey cuts the key at its first dot and hands back the rest, later dots included, as the
// argument; a key with no dot leaves the argument empty.
TEST_F(SystemBaseTest, SysKeysTakeTheirArgumentAfterTheFirstDot) {
    std::string key = "groupusers.staff.more";
    std::string argument;
    EXPECT_EQ(base.mapSysKey(key, argument), 14);
    EXPECT_EQ(key, "groupusers");
    EXPECT_EQ(argument, "staff.more");
    key = "ip";
    argument.clear();
    EXPECT_EQ(base.mapSysKey(key, argument), 16);
    EXPECT_EQ(argument, "");
}

// Self points at the live instance and is cleared by its destructor, which also removes the hooks.
// A later query therefore passes through to LastHook unanswered.
TEST_F(SystemBaseTest, HooksAndSelfLiveAsLongAsTheSystemBase) {
    EXPECT_EQ(SystemBase::Self, &base);
    systemBase.reset();
    EXPECT_EQ(SystemBase::Self, nullptr);
    std::string value = "unchanged";
    SystemQueryParam param("hostname", 20, &value, 0);
    send("query", param);
    EXPECT_EQ(last.seen, 1) << "the message goes past where the system base was";
    EXPECT_EQ(value, "unchanged");
}

// Case does not matter: client gives Client, and CoreServer and SERVER give Server, while agent
// and an unset variable give an empty type. ScopedVariable sets the variable for one iteration, or
// unsets it for nullopt.
TEST_F(SystemBaseTest, ModuleTypeComesFromTheEnvironmentInAnyCase) {
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {{"client", "Client"},
                                                                                   {"CoreServer", "Server"},
                                                                                   {"SERVER", "Server"},
                                                                                   {"agent", ""},
                                                                                   {std::nullopt, ""}};
    for (const auto& [value, type] : cases) {
        const ScopedVariable variable("ArdenoModuleType", value);
        EXPECT_EQ(SystemBase::getEnvAppType(), type) << value.value_or("(unset)");
    }
}

// ArdenoInstallDir wins over installdir, and both directories come back normalised with one
// trailing slash: install/bin/.. becomes install/ and install//conf becomes install/conf/. Without
// ArdenoExe the executable fields stay empty.
TEST_F(SystemBaseTest, DiscoveryTakesTheEnvironmentFirst) {
    const std::string install = registry.directory / "install";
    std::filesystem::create_directories(install + "/conf");
    const auto found = discoverInChild({{"ArdenoModuleType", "client"},
                                        {"ArdenoInstallDir", install + "/bin/.."},
                                        {"installdir", "/nowhere"},
                                        {"ArdenoConfigDir", install + "//conf"}});
    EXPECT_EQ(found, (std::vector<std::string>{"", "", "Client", install + "/", install + "/conf/"}));
}

// From ArdenoExe alone the search climbs from install/bin/. It does not find the etc nested two
// levels below, but does find the Configuration directory beside bin, whose server.conf makes the
// type Server, with install/ as the installation directory.
TEST_F(SystemBaseTest, DiscoveryFindsTheConfigurationAboveTheExecutable) {
    const std::string install = registry.directory / "install";
    makeFile(install + "/Configuration/server.conf");
    std::filesystem::create_directories(install + "/bin/etc-not/etc");
    const auto found = discoverInChild({{"ArdenoExe", install + "/bin/prog"}});
    EXPECT_EQ(found, (std::vector<std::string>{install + "/bin/", "prog", "Server", install + "/",
                                               install + "/Configuration"}));
}

// With the type known, the registry's Resources entries are used, and ArdenoConfDir naming a
// missing directory is passed over.
TEST_F(SystemBaseTest, DiscoveryReadsTheRegistryForTheKnownType) {
    ASSERT_EQ(FileRegistry::set("Resources\\InstallDir", "/opt/inst/").getCode(), 0u);
    ASSERT_EQ(FileRegistry::set("Resources\\ConfigurationDir", "/opt/inst/cfg/").getCode(), 0u);
    const auto found = discoverInChild({{"ArdenoModuleType", "server"}, {"ArdenoConfDir", "/no/such/dir"}});
    EXPECT_EQ(found, (std::vector<std::string>{"", "", "Server", "/opt/inst/", "/opt/inst/cfg/"}));
}

// For type agent the type follows from the configuration directory, Client without server.conf and
// Server with it, and the installation directory becomes the parent of that directory.
TEST_F(SystemBaseTest, DiscoveryWithoutAKnownTypeLooksForTheServerConfiguration) {
    const std::string client = registry.directory / "client";
    const std::string server = registry.directory / "server";
    std::filesystem::create_directories(client);
    makeFile(server + "/server.conf");
    for (const auto& [confDir, type] : {std::pair{client, "Client"}, std::pair{server, "Server"}}) {
        const auto found = discoverInChild({{"ArdenoModuleType", "agent"}, {"confdir", confDir}});
        EXPECT_EQ(found[2], type);
        EXPECT_EQ(found[4], confDir + "/");
        EXPECT_EQ(found[3], registry.directory.path + "/") << "the parent of the configuration directory";
    }
}

// Only the first registerApp sets the directories, and the call after ArdenoInstallDir changes
// alters nothing. The last call replaces only the executable fields and the type; install/etc is
// found by climbing from install/.
TEST_F(SystemBaseTest, DiscoveryRunsOncePerProcess) {
    const std::string install = registry.directory / "install";
    std::filesystem::create_directories(install + "/etc");
    const auto found = discoverInChild({{"ArdenoModuleType", "server"}}, [&] {
        SystemBase::registerApp(install + "/prog", "Client");
        ::setenv("ArdenoInstallDir", "/", 1);
        SystemBase::registerApp();
        SystemBase::registerApp(install + "/other", "Server");
    });
    EXPECT_EQ(found,
              (std::vector<std::string>{install + "/", "other", "Server", install + "/", install + "/etc"}))
        << "the second call only sets the executable and the type";
}

// The climb starts at the given directory, with or without a trailing slash. At c, the file named
// Configuration is passed over, and at b the Configuration directory is chosen over etc. Once it
// is removed, b's etc is found and a's is never reached. An empty start finds nothing.
TEST_F(SystemBaseTest, ConfigurationSearchClimbsFromTheStart) {
    const std::string top = registry.directory / "top";
    std::filesystem::create_directories(top + "/a/b/c");
    std::filesystem::create_directories(top + "/a/etc");
    std::filesystem::create_directories(top + "/a/b/etc");
    std::filesystem::create_directories(top + "/a/b/Configuration");
    makeFile(top + "/a/b/c/Configuration");
    EXPECT_EQ(SystemBase::searchPathForConfDir(top + "/a/b/c/"), top + "/a/b/Configuration");
    EXPECT_EQ(SystemBase::searchPathForConfDir(top + "/a/b/c"), top + "/a/b/Configuration");
    std::filesystem::remove(top + "/a/b/Configuration");
    EXPECT_EQ(SystemBase::searchPathForConfDir(top + "/a/b/c/"), top + "/a/b/etc");
    EXPECT_EQ(SystemBase::searchPathForConfDir(""), "");
}

} // namespace
