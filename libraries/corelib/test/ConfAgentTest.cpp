/*
 * Runs ConfAgent against a private Ims message system where a FakeAnswerer hooks the messages,
 * records each one's "general/group/message" type and lets a per-test lambda fill in the result
 * and status, as the answering services would. Tests check what the agent put into the parameter
 * (key, type, flags, path, change mark, values), what it returns, and which exception type and
 * rendered text follow from each status or from having no answerer at all. An answerer replies
 * only while it is alive, and assigning its `answer` changes the replies for later calls. The last
 * two tests use the default message system with a real SystemBase and a scratch registry.
 */
#include "ConfAgent.h"

#include "ConfKeywordParam.h"
#include "ConfPathParam.h"
#include "ConfQueryParam.h"
#include "DataQueryParam.h"
#include "DirTools.h"
#include "FileRegistry.h"
#include "FileTools.h"
#include "ScratchRegistry.h"
#include "SystemBase.h"
#include "SystemQueryParam.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace ArdenoCorelib;

namespace {

using Answer = std::function<void(const ImsMessage&)>;

// Stands in for the system base, the configuration base and the data bank service: hooks the
// messages of its message system (by default all), records their types and lets `answer` write into
// the parameter.
class FakeAnswerer : public ImsAgent {
public:
    // The hook lives from construction to destruction, so an answerer serves only the calls made
    // while it is in scope; passing "system" as the general glob limits it to system messages.
    FakeAnswerer(Ims& system, Answer answer, const std::string& generalGlob = "")
        : ImsAgent("fake-answerer", system), answer(std::move(answer)) {
        // The id is kept so the destructor removes exactly this hook and no other.
        hookId = setMessageHook(false, generalGlob, "", "", HookNormal);
    }
    ~FakeAnswerer() override { removeMessageHook(ims, hookId); }

    // The type is recorded before `answer` runs, so even an answer that throws leaves its message
    // in `seen`; an empty message type gives a trailing slash, as in "system/query/".
    MessageHandleCode hookMessage(unsigned long long, const ImsMessage& message) override {
        seen.push_back(message.generalType + "/" + message.groupType + "/" + message.messageType);
        answer(message);
        return Handled;
    }

    // Public so a test can swap the reply between calls while the same hook stays installed.
    Answer answer;
    // Message types in the order they arrived, one entry per hooked message.
    std::vector<std::string> seen;

private:
    unsigned long long hookId = 0;
};

// The reference form of dynamic_cast throws std::bad_cast when the parameter is of another class,
// so a test that expects the wrong parameter type fails at once.
template <typename Param> Param& parameterOf(const ImsMessage& message) {
    return dynamic_cast<Param&>(*message.parameter);
}

// Writes the value into the caller's variable and sets the status.
template <typename Param, typename Value> Answer answerWith(Value value, int status = 1) {
    // The value is copied into the lambda and written through `result` as a `Value*`, so `Value`
    // must be exactly the type of the agent's result variable: long long for every signed getter,
    // even getInt16.
    return [value, status](const ImsMessage& message) {
        Param& param = parameterOf<Param>(message);
        *static_cast<Value*>(param.result) = value;
        param.status = status;
    };
}

// Done is the status a successful system base reply carries.
template <typename Value> Answer systemAnswer(Value value, int status = SystemQueryParam::Done) {
    return answerWith<SystemQueryParam>(std::move(value), status);
}

// Tree queries treat status 1 as success; other statuses map to the Query_ exceptions.
template <typename Value> Answer confAnswer(Value value, int status = 1) {
    return answerWith<ConfQueryParam>(std::move(value), status);
}

// Leaves `result` untouched, so the agent sees whatever value it started with.
template <typename Param> Answer statusAnswer(int status) {
    return [status](const ImsMessage& message) { parameterOf<Param>(message).status = status; };
}

// An empty std::function; the table-driven tests install no answerer for it, so the message goes
// unanswered.
const Answer Silent; // no answerer at all

// `system` is declared before `agent`, so it is built first and destroyed last, and the agent
// never outlives the message system it sends on.
class ConfAgentTest : public ::testing::Test {
protected:
    Ims system;
    ConfAgent agent{system};
};

TEST_F(ConfAgentTest, LocalStringQueryCarriesKeyTypeAndFlagsAndReturnsTheAnswer) {
    // Overwritten with a copy of the agent's parameter inside the answer, so key, type and flags
    // can be checked after the call returns.
    SystemQueryParam sent("", 0, nullptr, 0);
    FakeAnswerer base(system, [&sent](const ImsMessage& message) {
        auto& param = parameterOf<SystemQueryParam>(message);
        sent = param;
        *static_cast<std::string*>(param.result) = "/opt/ardeno/etc";
        param.status = SystemQueryParam::Done;
    });
    EXPECT_EQ(agent.getLocalConfString("Resources\\ConfigurationDir", 10), "/opt/ardeno/etc");
    // Exactly one message, with an empty message type.
    EXPECT_EQ(base.seen, std::vector<std::string>{"system/query/"});
    EXPECT_EQ(sent.key, "Resources\\ConfigurationDir");
    EXPECT_EQ(sent.type, ConfAgent::TypeLocalString);
    EXPECT_EQ(sent.flags, 10);
}

TEST_F(ConfAgentTest, DefaultAgentAsksTheDefaultMessageSystem) {
    // The default system also carries the log records, which the answerer leaves alone.
    FakeAnswerer base(Ims::getDefaultMessageSystem(), systemAnswer<std::string>("/etc/x"), "system");
    // A ConfAgent built without a system sends on the default message system and is named
    // "conf-agent".
    EXPECT_EQ(ConfAgent().getLocalConfString("Resources\\ConfigurationDir", 10), "/etc/x");
    EXPECT_EQ(ConfAgent().name, "conf-agent");
}

// Each block scopes its answerer, so only one hook answers at a time.
TEST_F(ConfAgentTest, LocalQueriesOfEveryTypeReturnTheAnswer) {
    {
        FakeAnswerer base(system, systemAnswer(-7LL));
        EXPECT_EQ(agent.getLocalConfInt("k", 0), -7);
    }
    {
        // The largest unsigned 64-bit value comes back unchanged, so the unsigned getter keeps all
        // 64 bits.
        FakeAnswerer base(system, systemAnswer(18446744073709551615ULL));
        EXPECT_EQ(agent.getLocalConfUInt("k", 0), 18446744073709551615ULL);
    }
    {
        FakeAnswerer base(system, systemAnswer(2.5));
        EXPECT_EQ(agent.getLocalConfFloat("k", 0), 2.5);
    }
    {
        FakeAnswerer base(system, systemAnswer(std::list<std::string>{"1", "2"}));
        // List keys use the same query path; the flags 6 are passed through.
        EXPECT_EQ(agent.getLocalConfList("AppEnum\\quorvel", 6), (std::list<std::string>{"1", "2"}));
    }
}

// With no hook nothing fills in the status, and the agent reports that IMS isn't working.
TEST_F(ConfAgentTest, LocalQueryWithoutAnswererNamesTheKey) {
    try {
        agent.getLocalConfString("Resources\\ConfigurationDir", 10);
        FAIL() << "no exception";
    } catch (const ConfAgent::GetLocal_ImsNotWorking& e) {
        EXPECT_EQ(e.typeName, "GetLocal_ImsNotWorking");
        EXPECT_EQ(e.getFullMessage(false), "Failed to query local configuration key "
                                           "\"Resources\\ConfigurationDir\" because IMS isn't working");
        // The recorded location names the ConfAgent file, not this test.
        EXPECT_NE(e.getLocations().find("file=\"ConfAgent\""), std::string::npos) << e.getLocations();
    }
}

// TypeNotServed maps to no exception, so each getter returns its starting value: "", 0 and an
// empty list.
TEST_F(ConfAgentTest, UnmappedLocalStatusReturnsTheStartingValue) {
    FakeAnswerer base(system, statusAnswer<SystemQueryParam>(SystemQueryParam::TypeNotServed));
    EXPECT_EQ(agent.getLocalConfString("k", 0), "");
    EXPECT_EQ(agent.getLocalConfInt("k", 0), 0);
    EXPECT_TRUE(agent.getLocalConfList("k", 0).empty());
}

// Set calls carry the value through the same `result` pointer that queries use, so the answer
// decodes it by the parameter's type.
TEST_F(ConfAgentTest, LocalSetsSendTheValueAndModifyAddsItsFlag) {
    std::vector<std::string> received;
    FakeAnswerer base(system, [&received](const ImsMessage& message) {
        auto& param = parameterOf<SystemQueryParam>(message);
        std::string value;
        switch (param.type) {
        case ConfAgent::TypeLocalInt:
            value = std::to_string(*static_cast<long long*>(param.result));
            break;
        case ConfAgent::TypeLocalUInt:
            value = std::to_string(*static_cast<unsigned long long*>(param.result));
            break;
        case ConfAgent::TypeLocalFloat:
            value = std::to_string(*static_cast<double*>(param.result));
            break;
        case ConfAgent::TypeLocalString:
            value = *static_cast<std::string*>(param.result);
            break;
        case ConfAgent::TypeLocalSet:
            for (const auto& item : *static_cast<std::list<std::string>*>(param.result))
                value += item + ";";
            break;
        }
        received.push_back(param.key + "=" + value + " flags " + std::to_string(param.flags));
        param.status = SystemQueryParam::Done;
    });
    // Each call yields one entry, "key=value flags N", in call order.
    agent.setLocalConf("i", -3LL, 2);
    agent.setLocalConf("u", 4ULL, 0);
    agent.setLocalConf("f", 0.5, 0);
    agent.setLocalConf("s", std::string("text"), 6);
    agent.setLocalConf("l", std::list<std::string>{"1", "3"}, 6);
    // modifyLocalConf ors in the flag 16: flags 0 become 16, 16 stays 16 rather than 32, and 2
    // becomes 18.
    agent.modifyLocalConf("i", 1LL, 0);
    agent.modifyLocalConf("u", 2ULL, 16);
    agent.modifyLocalConf("f", -1.0, 2);
    EXPECT_EQ(received, (std::vector<std::string>{"i=-3 flags 2", "u=4 flags 0", "f=0.500000 flags 0",
                                                  "s=text flags 6", "l=1;3; flags 6", "i=1 flags 16",
                                                  "u=2 flags 16", "f=-1.000000 flags 18"}));
    // Set calls go out as "system/set/" rather than "system/query/".
    EXPECT_EQ(base.seen.front(), "system/set/");
}

// getSystem returns the written value even though the answer's status is NotFound.
TEST_F(ConfAgentTest, GetSystemIgnoresTheStatus) {
    FakeAnswerer base(system, systemAnswer<std::string>("host1", SystemQueryParam::NotFound));
    EXPECT_EQ(agent.getSystem("hostname"), "host1");
    EXPECT_EQ(base.seen, std::vector<std::string>{"system/query/"});
}

// Each reply is a 64-bit value cut to the getter's width: (1<<32)+1 gives 1 as int32, 65537 gives
// 1 as int16 and uint16, and (1<<32)+2 gives 2 as uint32.
TEST_F(ConfAgentTest, NarrowIntegerGettersConvertWithoutRangeCheck) {
    FakeAnswerer base(system, confAnswer((1LL << 32) + 1));
    EXPECT_EQ(agent.getInt32("p"), 1);
    EXPECT_EQ(agent.getInt64("p"), (1LL << 32) + 1);
    base.answer = confAnswer(65537LL);
    EXPECT_EQ(agent.getInt16("p"), 1);
    base.answer = confAnswer(65537ULL);
    EXPECT_EQ(agent.getUInt16("p"), 1u);
    base.answer = confAnswer((1ULL << 32) + 2);
    EXPECT_EQ(agent.getUInt32("p"), 2u);
    base.answer = confAnswer(0.25);
    EXPECT_EQ(agent.getFloat("p"), 0.25f);
}

// Every tree getter sends the path with isSet 0 and its own type code; getTime and
// getDateTimeDetails share code 7, and the codes run 1, 5, 6, 7, 7, 8 … 17 in call order.
TEST_F(ConfAgentTest, TreeQueriesCarryPathTypeAndNoChangeMark) {
    std::vector<int> types;
    FakeAnswerer base(system, [&types](const ImsMessage& message) {
        auto& param = parameterOf<ConfQueryParam>(message);
        EXPECT_EQ(param.path, "a.b");
        EXPECT_EQ(param.isSet, 0u);
        types.push_back(param.type);
        // Only the status is set; the returned values are not checked here.
        param.status = 1;
    });
    agent.getBool("a.b");
    agent.getString("a.b");
    agent.getAsString("a.b");
    agent.getTime("a.b");
    agent.getDateTimeDetails("a.b");
    agent.getTimeOfDay("a.b");
    agent.getTimeZone("a.b");
    agent.getTimeSpan("a.b");
    agent.getDir("a.b");
    agent.getFile("a.b");
    agent.getList("a.b");
    agent.getSubEntries("a.b");
    agent.findPath("a.b");
    agent.getAttributes("a.b");
    agent.haveNode("a.b");
    // Code 6 comes from getAsString, 15 from findPath and 17 from haveNode.
    EXPECT_EQ(types, (std::vector<int>{1, 5, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(base.seen.front(), "conf/query/");
}

// Changes carry isSet 1: setString passes the text in `result`, setList passes the separator and
// an "ltype" attribute, setNode passes the value text in `extra` and the node type in `extraInt`,
// and removeNode passes a null `result`.
TEST_F(ConfAgentTest, TreeChangesCarryTheirValueAndChangeMark) {
    std::vector<std::string> received;
    FakeAnswerer base(system, [&received](const ImsMessage& message) {
        auto& param = parameterOf<ConfQueryParam>(message);
        std::string text = std::to_string(param.type) + " set " + std::to_string(param.isSet);
        if (param.type == ConfAgent::TypeString)
            text += " " + *static_cast<std::string*>(param.result);
        if (param.type == ConfAgent::TypeList)
            text += " sep " + std::string(1, param.separator) + " ltype " + param.attributes["ltype"];
        if (param.type == ConfAgent::TypeSetNode)
            text += " " + *static_cast<std::string*>(param.extra) + " " + std::to_string(param.extraInt);
        if (param.type == ConfAgent::TypeRemoveNode)
            text += param.result == nullptr ? " no value" : " value";
        received.push_back(text);
        param.status = 1;
    });
    agent.setString("p", "v");
    agent.setList("p", std::list<std::string>{"a"}, ',');
    agent.setList("p", std::string("a;b"), ';');
    agent.setNode("p", "3", ConfAgent::TypeInt);
    agent.removeNode("p");
    // setList from a list reports ltype "list" and from a string "str"; setNode with TypeInt sends
    // 2 in `extraInt`.
    EXPECT_EQ(received,
              (std::vector<std::string>{"5 set 1 v", "13 set 1 sep , ltype list", "13 set 1 sep ; ltype str",
                                        "18 set 1 3 2", "19 set 1 no value"}));
}

// These first reads run before any answerer exists, so a missing IMS also falls back to the
// default instead of throwing.
TEST_F(ConfAgentTest, DefaultsReplaceAnyFailedRead) {
    EXPECT_EQ(agent.getString("p", "x"), "x");
    EXPECT_EQ(agent.getInt32("p", 7), 7);
    EXPECT_EQ(agent.getTimeSpan("p", TimeSpan(5)).milliseconds, 5);
    // A WrongType status also yields the default, while a successful read returns the stored value
    // and ignores the default.
    FakeAnswerer base(system, statusAnswer<ConfQueryParam>(ConfQueryParam::WrongType));
    EXPECT_EQ(agent.getString("p", "x"), "x");
    base.answer = confAnswer<std::string>("stored");
    EXPECT_EQ(agent.getString("p", "x"), "stored");
}

// "YeS" is lower-cased to "yes" and maps to 1; "maybe" is in no key and throws.
TEST_F(ConfAgentTest, StringOptionMapsTheLowerCasedValue) {
    const std::map<std::string, int> options{{"yes", 1}, {"no", 0}};
    FakeAnswerer base(system, confAnswer<std::string>("YeS"));
    EXPECT_EQ(agent.getStringOption("p", options), 1);
    base.answer = confAnswer<std::string>("maybe");
    EXPECT_THROW(agent.getStringOption("p", options), ConfAgent::Query_NotValidOption);
}

// The range 1 through 10 is inclusive: 0 and 11 throw, while 1 and 10 are returned as read.
TEST_F(ConfAgentTest, RangeTestsIncludeBothEnds) {
    FakeAnswerer base(system, confAnswer(0LL));
    const std::pair<long long, bool> rows[] = {{0, false}, {1, true}, {10, true}, {11, false}};
    for (const auto& [value, accepted] : rows) {
        SCOPED_TRACE(value);
        base.answer = confAnswer(value);
        if (accepted)
            EXPECT_EQ(agent.testInt("p", 1, 10), value);
        else
            EXPECT_THROW(agent.testInt("p", 1, 10), ConfAgent::Test_ValueOutOfRange);
    }
    // Upper end is inclusive: 2000 passes 1000..2000 but fails 0..1999.
    base.answer = confAnswer(TimeSpan(2000));
    EXPECT_EQ(agent.testTimeSpan("p", TimeSpan(1000), TimeSpan(2000)).milliseconds, 2000);
    EXPECT_THROW(agent.testTimeSpan("p", TimeSpan(0), TimeSpan(1999)), ConfAgent::Test_ValueOutOfRange);
    // Lower end is inclusive: 500 passes 500..600 but fails 501..600.
    base.answer = confAnswer(DateTime(500));
    EXPECT_EQ(agent.testTime("p", DateTime(500), DateTime(600)).getTime(), 500u);
    EXPECT_THROW(agent.testTime("p", DateTime(501), DateTime(600)), ConfAgent::Test_ValueOutOfRange);
}

// testStringOptions lower-cases only the stored value, so "YES" matches the option "yes" but not
// "YES", and the original "YES" is returned.
TEST_F(ConfAgentTest, StringOptionsAreComparedWithTheLowerCasedValue) {
    FakeAnswerer base(system, confAnswer<std::string>("YES"));
    EXPECT_EQ(agent.testStringOptions("p", {"yes", "no"}), "YES");
    EXPECT_THROW(agent.testStringOptions("p", {"YES", "no"}), ConfAgent::Test_ValueNotOption);
    // The glob in testString is compared against the stored text as is: "Y*S" matches "YES" while
    // "y*s" does not.
    EXPECT_EQ(agent.testString("p", "Y*S"), "YES");
    EXPECT_THROW(agent.testString("p", "y*s"), ConfAgent::Test_ValueNotMatchingGlob);
}

// The bool allows an empty list: false throws Test_EmptyList, true returns the empty list.
TEST_F(ConfAgentTest, ListTestsCheckEmptinessRequiredAndAnyOfPatterns) {
    FakeAnswerer base(system, confAnswer(std::list<std::string>{}));
    EXPECT_THROW(agent.testList("p", false, {}, {}), ConfAgent::Test_EmptyList);
    EXPECT_TRUE(agent.testList("p", true, {}, {}).empty());

    base.answer = confAnswer(std::list<std::string>{"alpha", "beta"});
    // Every required pattern must match some element ("a*" matches alpha, "*ta" beta), and at
    // least one any-of pattern must match ("b?ta" matches beta).
    EXPECT_EQ(agent.testList("p", false, {"a*", "*ta"}, {"x*", "b?ta"}).size(), 2u);
    // "gamma" matches no element; below, neither "x*" nor "y*" matches, and both failures throw
    // the same exception.
    EXPECT_THROW(agent.testList("p", false, {"a*", "gamma"}, {}), ConfAgent::Test_MissingRequiredListElement);
    EXPECT_THROW(agent.testList("p", false, {}, {"x*", "y*"}), ConfAgent::Test_MissingRequiredListElement);
}

// With three sub-entries the bounds 3..3 pass and 4..9 fail; the name overload needs every listed
// name present, in any order, so "d" fails.
TEST_F(ConfAgentTest, SubEntryTestsCountAndLookForNames) {
    FakeAnswerer base(system, confAnswer(std::list<std::string>{"a", "b", "c"}));
    EXPECT_EQ(agent.testSubEntries("p", 3u, 3u).size(), 3u);
    EXPECT_THROW(agent.testSubEntries("p", 4u, 9u), ConfAgent::Test_InvalidNumberOfSubs);
    EXPECT_EQ(agent.testSubEntries("p", std::list<std::string>{"c", "a"}).size(), 3u);
    EXPECT_THROW(agent.testSubEntries("p", std::list<std::string>{"a", "d"}),
                 ConfAgent::Test_MissingRequiredSub);
}

// The plain getter throws the Query_ exception, while the test method wraps it as the contained
// cause of a Test_ exception.
TEST_F(ConfAgentTest, TestsCarryTheFailedQueryAsCause) {
    FakeAnswerer base(system, statusAnswer<ConfQueryParam>(ConfQueryParam::UnknownType));
    EXPECT_THROW(agent.getString("p"), ConfAgent::Query_UnknownType);
    try {
        agent.testString("p", "*");
        FAIL() << "no exception";
    } catch (const ConfAgent::Test_UnknownType& e) {
        ASSERT_TRUE(e.haveContainedException("Query_UnknownType"));
        // Rendering with `true` appends the contained exception on its own line after the outer
        // type name.
        EXPECT_EQ(e.getFullMessage(true),
                  "Test_UnknownType:\nQuery_UnknownType: Got request for configuration "
                  "entry \"p\" of type string, but no such type is defined");
        EXPECT_NE(e.getLocations().find("file=\"ConfAgent\""), std::string::npos);
    }
}

// testBool turns ImsNotWorking, NotFound and WrongType into Test_ exceptions, but InvalidPath
// passes through unchanged as Query_InvalidPath.
TEST_F(ConfAgentTest, TestsConvertOnlyTheReadFailures) {
    const std::pair<Answer, std::string> rows[] = {
        {Silent, "Test_ImsNotWorking"},
        {statusAnswer<ConfQueryParam>(ConfQueryParam::NotFound), "Test_NotFound"},
        {statusAnswer<ConfQueryParam>(ConfQueryParam::WrongType), "Test_WrongType"},
        {statusAnswer<ConfQueryParam>(ConfQueryParam::InvalidPath), "Query_InvalidPath"},
    };
    for (const auto& [answer, expected] : rows) {
        // The optional is empty for the Silent row and is destroyed at the end of each pass,
        // removing that row's hook.
        std::optional<FakeAnswerer> base;
        if (answer)
            base.emplace(system, answer);
        try {
            agent.testBool("p");
            ADD_FAILURE() << expected << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.typeName, expected);
        }
    }
}

// Each row names the expected exception type, the reply to install, the call that should fail and
// the text that follows "Name: ".
TEST_F(ConfAgentTest, ExceptionsRenderTheirTemplates) {
    using List = std::list<std::string>;
    // The bare numbers are status codes: for system replies 3, 4, 6, 9, 10 and 11, for tree
    // replies 3, 4, 5, 7 and 8, and for data replies 2 and 3, each paired with its exception
    // below.
    const auto systemStatus = [](int status) { return statusAnswer<SystemQueryParam>(status); };
    const auto confStatus = [](int status) { return statusAnswer<ConfQueryParam>(status); };
    const auto dataStatus = [](int status) { return statusAnswer<DataQueryParam>(status); };
    struct Row {
        std::string name;
        Answer answer;
        std::function<void(ConfAgent&)> call;
        std::string text;
    };
    const Row rows[] = {
        {"GetLocal_ImsNotWorking", Silent, [](ConfAgent& a) { a.getLocalConfInt("k", 0); },
         "Failed to query local configuration key \"k\" because IMS isn't working"},
        {"GetLocal_NotFound", systemStatus(3), [](ConfAgent& a) { a.getLocalConfString("k", 10); },
         "Configuration key \"k\" was not found"},
        {"GetLocal_WrongType", systemStatus(4), [](ConfAgent& a) { a.getLocalConfString("k", 0); },
         "Configuration key \"k\" is not of requested type (local string)"},
        {"GetLocal_NoAccess", systemStatus(6), [](ConfAgent& a) { a.getLocalConfList("k", 0); },
         "Got request for configuration key \"k\" of type local set, but failed to get access to it"},
        {"SetLocal_ImsNotWorking", Silent, [](ConfAgent& a) { a.setLocalConf("k", 1LL, 0); },
         "Failed to set local configuration key \"k\" because IMS isn't working"},
        {"SetLocal_InvalidType", systemStatus(9), [](ConfAgent& a) { a.setLocalConf("k", 1LL, 0); },
         "Cannot set configuration key \"k\" of type \"local int\" - invalid type"},
        {"SetLocal_NoAccess", systemStatus(10), [](ConfAgent& a) { a.setLocalConf("k", 1.0, 0); },
         "Cannot set configuration key \"k\" of type \"local float\" because access to it was denied"},
        {"SetLocal_Failure", systemStatus(11), [](ConfAgent& a) { a.modifyLocalConf("k", 1ULL, 0); },
         "Configuration key \"k\" of type \"local uint\" could not be set"},
        {"Keyword_ImsNotWorking", Silent, [](ConfAgent& a) { a.registerKeyword("kw", "v"); },
         "Failed to register keyword \"kw\" = \"v\" because IMS isn't working"},
        {"Keyword_ImsNotWorking", Silent, [](ConfAgent& a) { a.processPath("$x/y"); },
         "Failed to process path \"$x/y\" because IMS isn't working"},
        {"GetSystem_Failed", Silent, [](ConfAgent& a) { a.getSystem("hostname"); },
         "Failed to get system value for \"hostname\""},
        {"Query_ImsNotWorking", Silent, [](ConfAgent& a) { a.getBool("a.b"); },
         "Failed to query configuration entry \"a.b\" because IMS isn't working"},
        {"Query_NotFound", confStatus(3), [](ConfAgent& a) { a.getInt64("a.b"); },
         "Configuration entry \"a.b\" was not found"},
        {"Query_WrongType", confStatus(4), [](ConfAgent& a) { a.getUInt64("a.b"); },
         "Configuration entry \"a.b\" is not of requested type (uint)"},
        {"Query_UnknownType", confStatus(5), [](ConfAgent& a) { a.getAttributes("a.b"); },
         "Got request for configuration entry \"a.b\" of type attributes, but no such type is defined"},
        {"Query_InvalidPath", confStatus(7), [](ConfAgent& a) { a.setInt("a..b", 1); },
         "Invalid configuration node path \"a..b\""},
        {"Query_FailedToRemove", confStatus(8), [](ConfAgent& a) { a.removeNode("a.b"); },
         "Failed to remove configuration node at \"a.b\""},
        {"Query_NotValidOption", confAnswer<std::string>("Maybe"),
         [](ConfAgent& a) {
             // "Maybe" is lower-cased to "maybe", which is not an option, while the message shows
             // the stored "Maybe".
             a.getStringOption("a.b", {{"yes", 1}});
         },
         "The value \"Maybe\" at configuration entry \"a.b\" is not a valid option"},
        {"Test_ValueOutOfRange", confAnswer(11LL), [](ConfAgent& a) { a.testInt("a.b", 1, 10); },
         "Configuration entry \"a.b\" (value=11) is not within the required range of 1 through 10"},
        {"Test_ValueOutOfRange", confAnswer(0.5), [](ConfAgent& a) { a.testFloat("a.b", 1.25, 2); },
         "Configuration entry \"a.b\" (value=0.5) is not within the required range of 1.25 through 2"},
        {"Test_ValueOutOfRange", confAnswer(TimeSpan(0, 0, 1, 0, 0, 0, 0)),
         [](ConfAgent& a) { a.testTimeSpan("a.b", TimeSpan(), TimeSpan(1000)); },
         "Configuration entry \"a.b\" (value=P1D) is not within the required range of P through PT1S"},
        {"Test_ValueNotMatchingGlob", confAnswer<std::string>("abc"),
         [](ConfAgent& a) { a.testString("a.b", "x*"); },
         "Configuration entry \"a.b\" (value=\"abc\") does not match the required \"x*\""},
        {"Test_ValueNotOption", confAnswer<std::string>("Maybe"),
         [](ConfAgent& a) {
             // The options are given as yes, no but the message lists them as "no, yes".
             a.testStringOptions("a.b", {"yes", "no"});
         },
         "Configuration entry \"a.b\" (value=\"Maybe\") does not match any of the specified options \"no, "
         "yes\""},
        {"Test_DirMustExist", confAnswer<std::string>("/nonexistent-quorvel/d"),
         [](ConfAgent& a) { a.testDir("a.b", ConfAgent::MustExist); },
         "Directory \"/nonexistent-quorvel/d\" specified at configuration entry \"a.b\" does not exist"},
        {"Test_FileMustExist", confAnswer<std::string>("/nonexistent-quorvel/f"),
         [](ConfAgent& a) { a.testFile("a.b", ConfAgent::MustExist); },
         "File \"/nonexistent-quorvel/f\" specified at configuration entry \"a.b\" does not exist"},
        {"Test_EmptyList", confAnswer(List{}), [](ConfAgent& a) { a.testList("a.b", false, {}, {}); },
         "List at configuration entry \"a.b\" cannot be empty"},
        {"Test_MissingRequiredListElement", confAnswer(List{"a"}),
         [](ConfAgent& a) {
             // "a" matches, so the first failing pattern, "b*", is the one named, and "c" is not
             // reported.
             a.testList("a.b", false, {"a", "b*", "c"}, {});
         },
         "Required list element matching \"b*\" was not found in list at configuration entry \"a.b\""},
        // The any-of template has no leading "@", so its identifier shows.
        {"Test_MissingRequiredListElement", confAnswer(List{"a"}),
         [](ConfAgent& a) {
             // The message lists every any-of pattern joined with ", ".
             a.testList("a.b", false, {}, {"x", "y*"});
         },
         "conf-agent.test.missing-required-list-element{Required list element matching any of \"x, y*\" was "
         "not "
         "found in list at configuration entry \"a.b\""},
        {"Test_InvalidNumberOfSubs", confAnswer(List{"a"}),
         [](ConfAgent& a) { a.testSubEntries("a.b", 2u, 5u); },
         "Configuration entry \"a.b\" have 1 sub-entries, but there cannot be less than 2 or more than 5"},
        {"Test_MissingRequiredSub", confAnswer(List{"b"}),
         [](ConfAgent& a) {
             // Only "b" is present, so the message lists the missing "a, c" in the order given.
             a.testSubEntries("a.b", List{"a", "b", "c"});
         },
         "Configuration entry \"a.b\" are missing the following required sub-entries: a, c"},
        {"GetData_ImsNotWorking", Silent, [](ConfAgent& a) { a.getData("bank", "key"); },
         "Failed to query data bank \"bank\" because IMS isn't working"},
        {"GetData_BankNotFound", dataStatus(2), [](ConfAgent& a) { a.getDataList("bank", "key"); },
         "Data bank \"bank\" was not found"},
        {"GetData_NotFound", dataStatus(3), [](ConfAgent& a) { a.extractData("bank", "key"); },
         "Key \"key\" was not found in bank \"bank\""},
        {"SetData_ImsNotWorking", Silent, [](ConfAgent& a) { a.setData("bank", "key", "v"); },
         "Failed to set to data bank \"bank\" because IMS isn't working"},
    };
    // Each call must throw; one that returns is recorded as a failure and the loop goes on to the
    // next row.
    for (const Row& row : rows) {
        std::optional<FakeAnswerer> base;
        if (row.answer)
            base.emplace(system, row.answer);
        try {
            row.call(agent);
            ADD_FAILURE() << row.name << ": no exception";
        } catch (const Exception& e) {
            // Rendering with `true` prefixes the type name, so the expected text is "Name: "
            // followed by the row's text.
            EXPECT_EQ(e.getFullMessage(true), row.name + ": " + row.text);
            EXPECT_NE(e.getLocations().find("file=\"ConfAgent\""), std::string::npos) << row.name;
        }
    }
}

// Replies always carry the values first and second; a get that returns a single string gives the
// first one.
TEST_F(ConfAgentTest, DataBankRequestsCarryBankKeyAndValues) {
    std::vector<std::string> values;
    FakeAnswerer base(system, [&values](const ImsMessage& message) {
        auto& param = parameterOf<DataQueryParam>(message);
        std::string text = param.bank + "/" + param.key + ":";
        for (const auto& value : param.values)
            text += " " + value;
        values.push_back(text);
        param.values = {"first", "second"};
        if (message.groupType == "set")
            param.status = DataQueryParam::KeyNotFound; // the set family does not look at the status
    });
    // The extract forms add "-" to the message type ("-string", "-list"), and getDataNames sends
    // an empty key, giving "b/:".
    EXPECT_EQ(agent.getData("b", "k"), "first");
    EXPECT_EQ(agent.extractData("b", "k"), "first");
    EXPECT_EQ(agent.getDataList("b", "k"), (std::list<std::string>{"first", "second"}));
    EXPECT_EQ(agent.extractDataList("b", "k").size(), 2u);
    EXPECT_EQ(agent.getDataNames("b").size(), 2u);
    // Lists, sets, vectors and maps all go out as "set/list"; a set arrives sorted ("s1 s2") and a
    // map as name/value pairs in key order ("n1 v1 n2 v2").
    agent.setData("b", "k", "v");
    agent.setData("b", "k", std::list<std::string>{"l1", "l2"});
    agent.setData("b", "k", std::set<std::string>{"s2", "s1"});
    agent.setData("b", "k", std::vector<std::string>{"v1"});
    agent.setData("b", "k", std::map<std::string, std::string>{{"n2", "v2"}, {"n1", "v1"}});
    // addData adds "+" to the message type ("+string", "+list").
    agent.addData("b", "k", "a");
    agent.addData("b", "k", std::list<std::string>{"a1", "a2"});
    EXPECT_EQ(base.seen,
              (std::vector<std::string>{"databank/get/string", "databank/get/-string", "databank/get/list",
                                        "databank/get/-list", "databank/get/names", "databank/set/string",
                                        "databank/set/list", "databank/set/list", "databank/set/list",
                                        "databank/set/list", "databank/set/+string", "databank/set/+list"}));
    EXPECT_EQ(values, (std::vector<std::string>{"b/k:", "b/k:", "b/k:", "b/k:", "b/:", "b/k: v", "b/k: l1 l2",
                                                "b/k: s1 s2", "b/k: v1", "b/k: n1 v1 n2 v2", "b/k: a",
                                                "b/k: a1 a2"}));
}

// A keyword goes out as "conf/keyword/" and a path as "conf/rawpath/", and processPath returns the
// text the answer wrote into `processed`.
TEST_F(ConfAgentTest, KeywordsAndPathsReachTheConfigurationBase) {
    std::string registered;
    FakeAnswerer base(system, [&registered](const ImsMessage& message) {
        if (message.groupType == "keyword") {
            auto& param = parameterOf<ConfKeywordParam>(message);
            registered = param.keyword + "=" + param.value;
        } else {
            auto& param = parameterOf<ConfPathParam>(message);
            param.processed = "/processed" + param.path;
        }
    });
    agent.registerKeyword("HOME", "/home/x");
    EXPECT_EQ(registered, "HOME=/home/x");
    EXPECT_EQ(agent.processPath("/a"), "/processed/a");
    EXPECT_EQ(base.seen, (std::vector<std::string>{"conf/keyword/", "conf/rawpath/"}));
}

// An exception thrown by the hook reaches the caller of a local query, a tree change and a data
// bank get alike.
TEST_F(ConfAgentTest, AnAnswerersExceptionReachesTheCaller) {
    FakeAnswerer base(system, [](const ImsMessage&) { throw Exception("@x{boom};"); });
    EXPECT_THROW(agent.getLocalConfString("k", 0), Exception);
    EXPECT_THROW(agent.setString("p", "v"), Exception);
    EXPECT_THROW(agent.getDataList("b", "k"), Exception);
}

// The read path "new//deeper/../dir" comes back normalized to "new/dir"; only CreateIfMissing
// creates it, and MustExist passes only after that.
TEST_F(ConfAgentTest, DirAndFileTestsMakeThePathValidAndCreateWhatIsMissing) {
    TemporaryDirectory temp;
    FakeAnswerer base(system, confAnswer(temp / "new//deeper/../dir"));
    EXPECT_THROW(agent.testDir("p", ConfAgent::MustExist), ConfAgent::Test_DirMustExist);
    // Check value 2 names none of the enumerators used here; it returns the normalized path and
    // creates nothing.
    EXPECT_EQ(agent.testDir("p", static_cast<ConfAgent::ExistenceCheck>(2)), temp / "new/dir");
    EXPECT_FALSE(ArdenoFilelib::DirTools::isDir(temp / "new/dir")) << "other checks create nothing";
    EXPECT_EQ(agent.testDir("p", ConfAgent::CreateIfMissing), temp / "new/dir");
    EXPECT_TRUE(ArdenoFilelib::DirTools::isDir(temp / "new/dir"));
    EXPECT_EQ(agent.testDir("p", ConfAgent::MustExist), temp / "new/dir");

    base.answer = confAnswer(temp / "new/dir/file.txt");
    EXPECT_THROW(agent.testFile("p", ConfAgent::MustExist), ConfAgent::Test_FileMustExist);
    // CreateIfMissing on a file leaves an empty file behind.
    EXPECT_EQ(agent.testFile("p", ConfAgent::CreateIfMissing), temp / "new/dir/file.txt");
    EXPECT_EQ(ArdenoFilelib::FileTools::fileToString(temp / "new/dir/file.txt"), "");
    EXPECT_EQ(agent.testFile("p", ConfAgent::MustExist), temp / "new/dir/file.txt");
}

// "plain" is a regular file, so no directory can be made beneath it, and "missing/f" has no parent
// directory.
TEST_F(ConfAgentTest, DirAndFileThatCannotBeCreatedCarryTheCause) {
    TemporaryDirectory temp;
    ArdenoFilelib::FileTools::stringToFile("x", temp / "plain", ArdenoFilelib::FileTools::WriteReplace);
    FakeAnswerer base(system, confAnswer(temp / "plain/sub"));
    try {
        agent.testDir("p", ConfAgent::CreateIfMissing);
        FAIL() << "no exception";
    } catch (const ConfAgent::Test_DirCouldNotBeCreated& e) {
        // Exactly one cause is attached to the failure.
        EXPECT_EQ(e.contained.size(), 1u);
        const std::string expected =
            "Test_DirCouldNotBeCreated: Directory \"" + temp / "plain/sub" +
            "\" specified at configuration entry \"p\" does not exist and could not be "
            "created;\n";
        // Only the prefix is compared, because the contained cause's text follows the ";\n".
        EXPECT_EQ(e.getFullMessage(true).substr(0, expected.size()), expected);
    }
    base.answer = confAnswer(temp / "missing/f");
    try {
        agent.testFile("p", ConfAgent::CreateIfMissing);
        FAIL() << "no exception";
    } catch (const ConfAgent::Test_FileCouldNotBeCreated& e) {
        // The failure to create the file is kept as a contained Touch_Failed exception.
        EXPECT_TRUE(e.haveContainedException("Touch_Failed"));
        const std::string expected =
            "Test_FileCouldNotBeCreated: File \"" + temp / "missing/f" +
            "\" specified at configuration entry \"p\" does not exist and could not be "
            "created;\n";
        EXPECT_EQ(e.getFullMessage(true).substr(0, expected.size()), expected);
    }
}

// Each code maps to its text and back; codes 6, 15, 17, 18 and 19, which the tree tests above
// send, still map to "undefined".
TEST_F(ConfAgentTest, TypesMapBothWays) {
    const std::pair<int, std::string> rows[] = {
        {0, "none"},       {1, "bool"},         {2, "int"},          {3, "uint"},
        {4, "float"},      {5, "string"},       {7, "datetime"},     {8, "time-of-day"},
        {9, "timezone"},   {10, "timespan"},    {11, "dir"},         {12, "file"},
        {13, "list"},      {14, "sub-entries"}, {16, "attributes"},  {20, "system string"},
        {21, "local int"}, {22, "local uint"},  {23, "local float"}, {24, "local string"},
        {25, "local set"},
    };
    for (const auto& [code, text] : rows) {
        EXPECT_EQ(ConfAgent::mapConfType(code), text) << code;
        EXPECT_EQ(ConfAgent::mapConfType(text), code) << text;
    }
    for (const int undefined : {6, 15, 17, 18, 19, 26, -1})
        EXPECT_EQ(ConfAgent::mapConfType(undefined), "undefined") << undefined;
    // Text lookup ignores case, and any unknown text, "undefined" included, maps to 0.
    EXPECT_EQ(ConfAgent::mapConfType(std::string("Local String")), 24);
    EXPECT_EQ(ConfAgent::mapConfType(std::string("undefined")), 0);
    EXPECT_EQ(ConfAgent::mapConfType(std::string("integer")), 0);
}

TEST_F(ConfAgentTest, ErrorsMapToTheirTexts) {
    const std::pair<int, std::string> rows[] = {
        {0, ""},
        {1, "IMS error"},
        {2, "Wrong type"},
        {3, "Unknown type"},
        {4, "Not found"},
        {5, "Incorrect formatting"},
        {6, "Input format is wrong"},
        {7, "Access denied"},
        {8, "Out of memory"},
        {9, "File error"},
        {10, "Unknown error"},
        {-1, "Unknown error"},
    };
    // Codes from 0 to 9 have their own text; 10 and out-of-range codes such as -1 share "Unknown
    // error".
    for (const auto& [code, text] : rows)
        EXPECT_EQ(ConfAgent::mapConfError(static_cast<ConfAgent::ConfError>(code)), text) << code;
}

} // namespace

namespace {

// The road the scheduler scan takes: the default agent, the system base and a registry on disk.
TEST_F(ConfAgentTest, LocalStringComesTrimmedFromTheRegistry) {
    // Declared first, so it is destroyed after the base and the agent.
    const ArdenoCorelibTest::ScratchRegistry registry;
    ConfAgent defaultAgent;
    // No SystemBase exists yet, so the default message system has nobody to answer.
    EXPECT_THROW(defaultAgent.getLocalConfString("Resources\\ConfigurationDir", 10), ConfAgent::GetLocal_ImsNotWorking);

    // Once this exists the query is answered, and a key missing from the registry gives
    // GetLocal_NotFound.
    const SystemBase systemBase;
    try {
        defaultAgent.getLocalConfString("Resources\\ConfigurationDir", 10);
        ADD_FAILURE() << "no key yet";
    } catch (const ConfAgent::GetLocal_NotFound& e) {
        EXPECT_EQ(e.getFullMessage(false), "Configuration key \"Resources\\ConfigurationDir\" was not found");
    }
    // The value is stored with surrounding spaces and a tab, and the read below returns it with
    // both ends trimmed.
    ASSERT_EQ(FileRegistry::set("Resources\\ConfigurationDir", "  /opt/x/conf\t ").getCode(),
              FileRegistry::Done);
    EXPECT_EQ(defaultAgent.getLocalConfString("Resources\\ConfigurationDir", 10), "/opt/x/conf");
}

// The SystemBase of the previous test is gone, so a default agent again finds no answerer.
TEST_F(ConfAgentTest, WithoutSystemBaseTheMessageNamesTheKey) {
    try {
        ConfAgent().getLocalConfString("Resources\\ConfigurationDir", 10);
        ADD_FAILURE() << "nobody answers";
    } catch (const ConfAgent::GetLocal_ImsNotWorking& e) {
        EXPECT_EQ(e.getFullMessage(false), "Failed to query local configuration key \"Resources\\ConfigurationDir\" "
                                           "because IMS isn't working");
    }
}

} // namespace
