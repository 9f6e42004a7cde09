/*
 * Tests the Ims message system and its ImsAgent clients. It covers message ordering and parameter
 * ownership, and the glob matching of hook patterns. It covers dispatch of send through the
 * HookFirst, HookNormal and HookLast registries, including how Handled, HandledStop and NotHandled
 * steer it, the reuse of hook ids and the removal of once hooks. The Probe agent records each call
 * it receives in a shared vector and can run an onCall action inside dispatch, so tests can check
 * reentrant sends, hook changes and exceptions. Later tests cover direct sends, the delivery queue
 * drained by update, the EMS relay wrapper, the default system and trace logging.
 */
#include "Ims.h"

#include "ChildProcess.h"
#include "DateTime.h"
#include "EmsMessageParameter.h"
#include "ImsAgent.h"
#include "ImsMessageParameter.h"
#include "LogRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace ArdenoCorelib;
using namespace ArdenoCorelibTest;

namespace {

// An agent on a private system that answers every call with a fixed code and writes its name into a
// shared call list; it removes the hooks it set when it goes.
class Probe : public ImsAgent {
public:
    // Stores a reference to the calls vector, so the vector must outlive the probe.
    Probe(const std::string& name, Ims& system, std::vector<std::string>& calls,
          MessageHandleCode answer = Handled)
        : ImsAgent(name, system), calls(calls), answer(answer) {}
    // Removes every hook id the probe recorded, so a probe destroyed at the end of a table row
    // leaves the shared system clear for the next row.
    ~Probe() override {
        for (const unsigned long long id : ids)
            removeMessageHook(ims, id);
    }

    // The arguments are passed in the base order: once, general, group, message, type. The
    // returned id is kept for removal in the destructor.
    unsigned long long hook(const std::string& general, HookType type = HookNormal, bool once = false,
                            const std::string& group = "", const std::string& message = "") {
        ids.push_back(setMessageHook(ims, once, general, group, message, type));
        return ids.back();
    }

    // Called for hook deliveries. It records the name and the sender, then runs onCall before
    // returning the configured answer. onCall may throw, send or change hooks while dispatch is in
    // progress.
    MessageHandleCode hookMessage(unsigned long long, const ImsMessage& message) override {
        calls.push_back(name);
        lastSource = message.source;
        if (onCall)
            onCall();
        return answer;
    }
    // Called for direct deliveries. The ":direct" suffix tells these calls apart from hook calls
    // in the shared list.
    MessageHandleCode handleMessage(const ImsMessage& message) override {
        calls.push_back(name + ":direct");
        lastSource = message.source;
        if (onCall)
            onCall();
        return answer;
    }

    std::vector<std::string>& calls;
    MessageHandleCode answer;
    std::function<void()> onCall;
    const ImsAgent* lastSource = nullptr;
    std::vector<unsigned long long> ids;
};

class ImsTest : public ::testing::Test {
protected:
    Ims system;
    std::vector<std::string> calls;
};

// A parameter that counts its live instances, so tests can see who deletes it.
struct CountedParameter : ImsMessageParameter {
    // Live is the number constructed minus the number destroyed, so 0 means whoever owned the
    // parameter deleted it.
    CountedParameter() { ++Live; }
    ~CountedParameter() override { --Live; }
    static int Live;
};
int CountedParameter::Live = 0;

unsigned long long now() {
    return DateTime::getCurrentTime().getTime();
}

// Messages compare by general type, then group type, then message type, each compared as a string.
// For "a|c|a" against "a|b|z", the general types tie and group "c" > "b" decides 1 before the
// message type is looked at. The parameter takes no part.
TEST(ImsTestMessage, OrdersByTheThreeTypeStringsOnly) {
    const std::vector<std::tuple<std::string, std::string, int>> rows = {
        {"a|b|c", "a|b|c", 0}, {"a|b|c", "b|a|a", -1}, {"a|c|a", "a|b|z", 1},
        {"a|b|", "a|b|c", -1}, {"ab|b|c", "a|b|c", 1}, {"a|b|c", "a|b|cd", -1},
    };
    // Splits "g|r|m" at its two bars, so "a|b|" yields an empty message type.
    const auto make = [](const std::string& text) {
        const auto first = text.find('|');
        const auto second = text.find('|', first + 1);
        return ImsMessage(text.substr(0, first), text.substr(first + 1, second - first - 1),
                          text.substr(second + 1));
    };
    for (const auto& [left, right, sign] : rows) {
        SCOPED_TRACE(left + " vs " + right);
        const int order = make(left).compare(make(right));
        // Reduces any compare result to -1, 0 or 1, so only its sign is checked.
        EXPECT_EQ((order > 0) - (order < 0), sign);
        EXPECT_EQ(make(left) == make(right), sign == 0);
        EXPECT_EQ(make(left) < make(right), sign < 0);
    }
    CountedParameter parameter;
    ImsMessage carrying("a", "b", "c", &parameter);
    EXPECT_EQ(carrying, make("a|b|c")) << "the parameter takes no part";
}

// Copying and assigning move the parameter pointer and the ownsParameter flag out of the source,
// leaving it null and not owning, while the source agent pointer is copied. That leaves exactly
// one owner: Live is 1 inside the block and 0 once assigned is destroyed at its end.
TEST(ImsTestMessage, CopyTakesOverTheParameterAndItsOwnership) {
    auto* parameter = new CountedParameter;
    ImsAgent sender("sender");
    ImsMessage original("g", "r", "m", parameter);
    original.ownsParameter = true;
    original.source = &sender;
    {
        const ImsMessage copy(original);
        EXPECT_EQ(copy.parameter, parameter);
        EXPECT_TRUE(copy.ownsParameter);
        EXPECT_EQ(copy.source, &sender);
        EXPECT_EQ(original.parameter, nullptr);
        EXPECT_FALSE(original.ownsParameter);
        ImsMessage assigned;
        assigned = copy;
        EXPECT_EQ(assigned.parameter, parameter);
        EXPECT_EQ(copy.parameter, nullptr);
        EXPECT_EQ(CountedParameter::Live, 1);
    }
    EXPECT_EQ(CountedParameter::Live, 0);
}

TEST(ImsTestMessage, LogStringListsTheThreeTypes) {
    // Three tab-indented lines with no trailing newline. An empty type leaves only its label.
    EXPECT_EQ(ImsMessage("system", "query", "").getLogString(),
              "\tGeneral type: system\n\tGroup type  : query\n\tMessage type: ");
}

// Each type in a hook pattern is a whole-text, case-sensitive glob, and an empty string matches
// anything, so "sys" does not match "system". A null pattern source accepts any sender, while a
// set source must equal message.source.
TEST(ImsTestMatch, PatternsAreWholeTextGlobsAndEmptyMatchesAll) {
    ImsAgent sender("sender");
    ImsAgent other("other");
    struct Row {
        const char* name;
        ImsMessage pattern;
        ImsAgent* source;
        bool matches;
    };
    const std::vector<Row> rows = {
        {"empty patterns", {}, nullptr, true},
        {"exact", {"system", "query", "12"}, nullptr, true},
        {"star and question", {"sys*", "qu?ry", "*"}, nullptr, true},
        {"prefix only", {"sys"}, nullptr, false},
        {"case differs", {"System", "", ""}, nullptr, false},
        {"same source", {"", "", ""}, &sender, true},
        {"other source", {"", "", ""}, &other, false},
    };
    ImsMessage message("system", "query", "12");
    message.source = &sender;
    // The row is taken by value so its pattern source can be set without changing the constant
    // table.
    for (Row row : rows) {
        SCOPED_TRACE(row.name);
        row.pattern.source = row.source;
        EXPECT_EQ(Ims::messageMatchesHook(row.pattern, message), row.matches);
    }
}

TEST_F(ImsTest, SendWithoutHooksIsNotHandled) {
    EXPECT_FALSE(system.send(ImsMessage("system", "query", "")));
}

// Dispatch runs HookFirst, then HookNormal, then HookLast. Within a registry, entries follow
// pattern order and then id order within a pattern: "" < "*" < "g" gives a, star, b. Handled from
// a first hook does not stop dispatch, but HandledStop ends all of it. A later NotHandled never
// clears an earlier Handled. Type 7 is dispatched with the last registry.
TEST_F(ImsTest, DispatchOrderAndHandledStopAcrossTheRegistries) {
    struct Hook {
        const char* agent;
        HookType type;
        const char* general;
        MessageHandleCode answer;
    };
    struct Row {
        const char* name;
        std::vector<Hook> hooks;
        std::vector<std::string> calls;
        bool handled;
    };
    const std::vector<Row> rows = {
        {"registries in order",
         {{"last", HookLast, "", Handled},
          {"normal", HookNormal, "", NotHandled},
          {"first", HookFirst, "", NotHandled}},
         {"first", "normal", "last"},
         true},
        {"first handled does not stop normal",
         {{"first", HookFirst, "", Handled}, {"normal", HookNormal, "", NotHandled}},
         {"first", "normal"},
         true},
        {"stop in normal skips the rest and last",
         {{"a", HookNormal, "g", HandledStop},
          {"b", HookNormal, "g", Handled},
          {"last", HookLast, "", Handled}},
         {"a"},
         true},
        {"stop in first ends everything",
         {{"first", HookFirst, "*", HandledStop}, {"normal", HookNormal, "", Handled}},
         {"first"},
         true},
        {"entries in pattern order, ids within",
         {{"star", HookNormal, "*", NotHandled},
          {"b", HookNormal, "g", NotHandled},
          {"a", HookNormal, "", NotHandled}},
         {"a", "star", "b"},
         false},
        {"later not-handled keeps handled",
         {{"a", HookNormal, "g", Handled}, {"b", HookNormal, "g", NotHandled}},
         {"a", "b"},
         true},
        {"unknown hook type counts as last",
         {{"odd", static_cast<HookType>(7), "", Handled}, {"normal", HookNormal, "", NotHandled}},
         {"normal", "odd"},
         true},
    };
    // The probes vector dies at the end of each row, which removes its hooks before the next row
    // builds new ones.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        calls.clear();
        std::vector<std::unique_ptr<Probe>> probes;
        for (const Hook& hook : row.hooks) {
            probes.push_back(std::make_unique<Probe>(hook.agent, system, calls, hook.answer));
            probes.back()->hook(hook.general, hook.type);
        }
        EXPECT_EQ(system.send(ImsMessage("g", "r", "m")), row.handled);
        EXPECT_EQ(calls, row.calls);
    }
}

// One agent may not set two hooks with the same three patterns, even if the type or the once flag
// differs, but another agent may. Ims throws Hook_Duplicate with the message in "@key{text};"
// form. The agent's wrapper throws its own Hook_Duplicate with the Ims one in contained and one
// entry in locations.
TEST_F(ImsTest, DuplicateHookOfOneAgentIsRejected) {
    Probe agent("agent", system, calls);
    Probe other("other", system, calls);
    agent.hook("system", HookNormal, false, "query");
    EXPECT_THROW(agent.hook("system", HookFirst, true, "query"), ImsAgent::Hook_Duplicate);
    try {
        // The nullptr sits in the source slot, so this hook would not filter by sender.
        system.setMessageHook(agent, false, "system", "query", "", nullptr, HookLast);
        FAIL() << "no exception";
    } catch (const Ims::Hook_Duplicate& e) {
        EXPECT_EQ(e.typeName, "Hook_Duplicate");
        EXPECT_EQ(e.message, "@ims.hook.duplicate{Trying to set a hook identical to a hook already set};");
    }
    try {
        agent.hook("system", HookNormal, false, "query");
        FAIL() << "no exception";
    } catch (const ImsAgent::Hook_Duplicate& e) {
        EXPECT_EQ(e.typeName, "Hook_Duplicate");
        ASSERT_EQ(e.contained.size(), 1U);
        EXPECT_EQ(e.contained.front().typeName, "Hook_Duplicate");
        EXPECT_EQ(e.locations.size(), 1U);
    }
    other.hook("system", HookNormal, false, "query");
    EXPECT_TRUE(system.send(ImsMessage("system", "query", "")));
    // Both hooks share one pattern, so they run in id order: agent, then other.
    EXPECT_EQ(calls, (std::vector<std::string>{"agent", "other"}));
}

// Ids start at 1 in a fresh system. Removing the highest id, 2, lets the next hook get 2 again.
// Removing 1 does not, so the next hook gets 3. A second removal of the same id returns false.
TEST_F(ImsTest, FreedTopIdIsGivenOutAgain) {
    struct Row {
        int removed;
        unsigned long long next;
    };
    for (const Row row : {Row{2, 2}, Row{1, 3}}) {
        SCOPED_TRACE(row.removed);
        Ims fresh;
        Probe probe("probe", fresh, calls);
        const unsigned long long ids[] = {probe.hook("a"), probe.hook("b")};
        ASSERT_EQ(ids[0], 1U);
        ASSERT_EQ(ids[1], 2U);
        EXPECT_TRUE(fresh.removeMessageHook(ids[row.removed - 1]));
        EXPECT_FALSE(fresh.removeMessageHook(ids[row.removed - 1]));
        EXPECT_EQ(probe.hook("c"), row.next);
    }
}

// The normal hook's id is freed and reused by late for pattern "x". Sending "g" afterwards must
// reach only first, which shows that nothing under "g" still points at the reused id.
TEST_F(ImsTest, RemovingAHookFromASharedPatternLeavesTheOthers) {
    Probe first("first", system, calls);
    Probe normal("normal", system, calls);
    first.hook("g", HookFirst);
    const unsigned long long normalId = normal.hook("g", HookNormal);
    EXPECT_TRUE(system.removeMessageHook(normalId));
    Probe late("late", system, calls);
    EXPECT_EQ(late.hook("x"), normalId) << "the freed id is reused";
    system.send(ImsMessage("g", "", ""));
    EXPECT_EQ(calls, (std::vector<std::string>{"first"})) << "no stale id left under the removed pattern";
}

// A once hook is removed only after a send in which the message counted as handled. With every
// answer NotHandled it stays and is called on each send.
TEST_F(ImsTest, OnceHooksGoAfterTheFirstHandledSend) {
    Probe silent("silent", system, calls, NotHandled);
    Probe onceSilent("once-silent", system, calls, NotHandled);
    onceSilent.hook("g", HookNormal, true);
    EXPECT_FALSE(system.send(ImsMessage("g", "", "")));
    EXPECT_FALSE(system.send(ImsMessage("g", "", "")));
    EXPECT_EQ(calls.size(), 2U) << "a once hook stays while nobody handles";

    Probe handler("handler", system, calls, Handled);
    handler.hook("g", HookFirst);
    calls.clear();
    // The handler answers Handled from HookFirst, so once-silent is called on this send and then
    // removed. The next send reaches only the handler.
    EXPECT_TRUE(system.send(ImsMessage("g", "", "")));
    EXPECT_TRUE(system.send(ImsMessage("g", "", "")));
    EXPECT_EQ(calls, (std::vector<std::string>{"handler", "once-silent", "handler"}))
        << "removed because the message was handled before its turn";
}

// remover has the lower id, so it runs first. It removes the later hook during dispatch, and that
// hook is skipped. Nothing answered Handled, so send returns false.
TEST_F(ImsTest, HookMayRemoveALaterHookDuringDispatch) {
    Probe remover("remover", system, calls, NotHandled);
    Probe removed("removed", system, calls);
    remover.hook("g");
    const unsigned long long removedId = removed.hook("g");
    remover.onCall = [&] { system.removeMessageHook(removedId); };
    EXPECT_FALSE(system.send(ImsMessage("g", "", "")));
    EXPECT_EQ(calls, (std::vector<std::string>{"remover"}));
}

TEST_F(ImsTest, HookMaySendAndSetHooks) {
    Probe outer("outer", system, calls);
    Probe inner("inner", system, calls);
    outer.hook("outer");
    inner.hook("inner");
    // onCall is cleared first so that the later "later" send, which reaches outer again, does not
    // repeat the nested send. The hook set during dispatch takes effect for that later send.
    outer.onCall = [&] {
        outer.onCall = nullptr;
        outer.hook("later");
        system.send(ImsMessage("inner", "", ""));
    };
    EXPECT_TRUE(system.send(ImsMessage("outer", "", "")));
    EXPECT_TRUE(system.send(ImsMessage("later", "", "")));
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner", "outer"}));
}

// An exception from a hook passes out of send. The once hook had already answered Handled, yet it
// is not removed, so the next send calls it again.
TEST_F(ImsTest, ExceptionFromAHookReachesTheSenderAndKeepsOnceHooks) {
    Probe once("once", system, calls, Handled);
    Probe thrower("thrower", system, calls);
    once.hook("g", HookFirst, true);
    thrower.hook("g", HookNormal);
    thrower.onCall = [] { throw Exception("@test.hook.failed{Hook failed};"); };
    EXPECT_THROW(system.send(ImsMessage("g", "", "")), Exception);
    thrower.onCall = nullptr;
    calls.clear();
    system.send(ImsMessage("g", "", ""));
    EXPECT_EQ(calls, (std::vector<std::string>{"once", "thrower"}));
}

// One thread keeps sending "other" while the main thread sets and removes churn hooks that match
// it. Every removal must succeed, and at the end only the receiver's hook may remain.
TEST_F(ImsTest, HooksChangeSafelyWhileAnotherThreadSends) {
    Probe receiver("receiver", system, calls, NotHandled); // its calls are written by the sending thread
    Probe churn("churn", system, calls, NotHandled);
    receiver.hook("other", HookLast);
    std::atomic<bool> done{false};
    // The do-while makes at least one send before done is read, so the count is always above 0.
    auto sender = std::async(std::launch::async, [&] {
        int sends = 0;
        do {
            system.send(ImsMessage("other", "", ""));
            ++sends;
        } while (!done);
        return sends;
    });
    for (int round = 0; round < 500; ++round) {
        const unsigned long long first =
            system.setMessageHook(churn, false, "other", "", "", nullptr, HookFirst);
        const unsigned long long normal =
            system.setMessageHook(churn, false, "*", "", "", nullptr, HookNormal);
        EXPECT_TRUE(system.removeMessageHook(first));
        EXPECT_TRUE(system.removeMessageHook(normal));
    }
    done = true;
    EXPECT_GT(sender.get(), 0);
    calls.clear();
    system.send(ImsMessage("other", "", ""));
    EXPECT_EQ(calls, (std::vector<std::string>{"receiver"}));
}

// A direct send sets message.source to the sending agent and calls only the target's
// handleMessage. The hook with an empty pattern is never called. HandledStop counts as handled,
// while an unknown code such as 9 counts as not handled.
TEST_F(ImsTest, DirectSendReachesOnlyTheTarget) {
    Probe sender("sender", system, calls);
    Probe target("target", system, calls, HandledStop);
    Probe hooked("hooked", system, calls);
    hooked.hook("");
    ImsMessage message("g", "r", "m");
    EXPECT_TRUE(sender.sendMessage(target, message));
    EXPECT_EQ(message.source, &sender);
    EXPECT_EQ(target.lastSource, &sender);
    target.answer = static_cast<MessageHandleCode>(9);
    EXPECT_FALSE(sender.sendMessage(target, message)) << "unknown answers count as not handled";
    EXPECT_EQ(calls, (std::vector<std::string>{"target:direct", "target:direct"}));
}

TEST_F(ImsTest, AgentSendSetsTheSourceForSourceFilteredHooks) {
    Probe sender("sender", system, calls);
    Probe stranger("stranger", system, calls);
    Probe listener("listener", system, calls);
    // This overload filters by sender: only messages whose source is sender reach the listener.
    // sendMessage sets that source, so the stranger's message matches no hook and is not handled.
    listener.ids.push_back(listener.setMessageHook(system, sender, false, "g", "", "", HookNormal));
    ImsMessage fromSender("g", "", "");
    ImsMessage fromStranger("g", "", "");
    EXPECT_TRUE(sender.sendMessage(fromSender));
    EXPECT_FALSE(stranger.sendMessage(fromStranger));
    EXPECT_EQ(calls, (std::vector<std::string>{"listener"}));
    EXPECT_EQ(listener.lastSource, &sender);
}

// Queued messages carry a due time on the same clock as now(). Nothing is delivered until update
// runs. update then delivers every message due by then: broadcasts to hooks and direct messages to
// their target, with the queuing agent as source. The message delayed by 60000 stays queued.
TEST_F(ImsTest, UpdateDeliversOnlyDueMessagesToHooksOrTarget) {
    Probe sender("sender", system, calls);
    Probe target("target", system, calls);
    Probe hooked("hooked", system, calls);
    hooked.hook("");
    ImsMessage broadcast("broadcast", "", "");
    sender.queueMessage(broadcast, now() - 1000);
    ImsMessage future("future", "", "");
    sender.queueMessageDelay(future, 60000);
    ImsMessage direct("direct", "", "");
    sender.queueMessage(target, direct, now() - 1000);
    EXPECT_TRUE(calls.empty()) << "nothing is delivered before update";
    system.update();
    EXPECT_EQ(calls, (std::vector<std::string>{"hooked", "target:direct"}));
    EXPECT_EQ(target.lastSource, &sender);
    calls.clear();
    system.update();
    EXPECT_TRUE(calls.empty()) << "the future message waits";
}

// update delivers by due time, and messages with equal due times keep the order they were queued
// in. z, due at past - 1, comes first, then b, a, c at past, then d with no delay.
TEST_F(ImsTest, QueuedMessagesKeepTheirArrivalOrder) {
    Probe sender("sender", system, calls);
    std::vector<std::string> order;
    struct Recorder : ImsAgent {
        Recorder(Ims& system, std::vector<std::string>& order) : ImsAgent("recorder", system), order(order) {
            id = setMessageHook(system, false, "", "", "", HookNormal);
        }
        ~Recorder() override { removeMessageHook(ims, id); }
        MessageHandleCode hookMessage(unsigned long long, const ImsMessage& message) override {
            order.push_back(message.generalType);
            return Handled;
        }
        std::vector<std::string>& order;
        unsigned long long id = 0;
    } recorder(system, order);
    const unsigned long long past = now() - 1000;
    for (const char* type : {"b", "a", "c"}) {
        ImsMessage message(type, "", "");
        sender.queueMessage(message, past);
    }
    ImsMessage earliest("z", "", "");
    sender.queueMessage(earliest, past - 1);
    ImsMessage delayed("d", "", "");
    sender.queueMessageDelay(delayed, 0);
    system.update();
    EXPECT_EQ(order, (std::vector<std::string>{"z", "b", "a", "c", "d"}));
}

// Queuing moves the parameter and its ownership into the queued copy and leaves the caller's
// message null. That copy deletes the parameter after update delivers it.
TEST_F(ImsTest, QueueTakesOverTheParameter) {
    Probe sender("sender", system, calls);
    Probe target("target", system, calls);
    ImsMessage owned("g", "", "", new CountedParameter);
    owned.ownsParameter = true;
    sender.queueMessage(target, owned, now() - 1);
    EXPECT_EQ(owned.parameter, nullptr);
    EXPECT_EQ(CountedParameter::Live, 1);
    system.update();
    EXPECT_EQ(CountedParameter::Live, 0) << "the queued copy deletes what it owns after delivery";
}

TEST_F(ImsTest, UpdateReleasesTheQueueWhenDeliveryThrows) {
    Probe sender("sender", system, calls);
    Probe thrower("thrower", system, calls);
    thrower.hook("boom");
    thrower.onCall = [] { throw Exception("@test.boom{Boom};"); };
    Probe target("target", system, calls);
    const unsigned long long past = now() - 1000;
    ImsMessage failingDirect("direct", "", "");
    sender.queueMessage(thrower, failingDirect, past);
    ImsMessage boom("boom", "", "");
    sender.queueMessage(boom, past);
    ImsMessage after("after", "", "");
    sender.queueMessage(target, after, past);

    // In this update both messages to thrower are delivered and both throw, update throws an
    // Exception, and "after" is not delivered yet.
    EXPECT_THROW(system.update(), Exception) << "the dropped direct failure came first";
    EXPECT_EQ(calls, (std::vector<std::string>{"thrower:direct", "thrower"}));
    // Queuing from another thread must finish, which shows that the failed update released the
    // queue lock. The next update then delivers "after" and "more" to the target.
    auto otherThread = std::async(std::launch::async, [&] {
        ImsMessage more("more", "", "");
        return system.queue(target, more, past);
    });
    ASSERT_EQ(otherThread.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "queue lock still held";
    EXPECT_TRUE(otherThread.get());
    thrower.onCall = nullptr;
    calls.clear();
    system.update();
    EXPECT_EQ(calls, (std::vector<std::string>{"target:direct", "target:direct"}));
}

// sendMessageThroughEMS sends the message under general type "ems" with an EmsMessageParameter.
// That wrapper holds the original general type, from, toFirst, toSecond and the original
// parameter's userData, and the group type is kept. Afterwards the general type and the parameter
// are restored, even when a hook throws. A message with no parameter yields a null userData.
TEST_F(ImsTest, RelayWrapsTheMessageForOneSendAndRestoresIt) {
    Probe sender("sender", system, calls);
    struct Relay : ImsAgent {
        explicit Relay(Ims& system) : ImsAgent("relay", system) {
            id = setMessageHook(system, false, "ems", "", "", HookNormal);
        }
        ~Relay() override { removeMessageHook(ims, id); }
        MessageHandleCode hookMessage(unsigned long long, const ImsMessage& message) override {
            // Messages under "ems" that carry no EmsMessageParameter are left unhandled.
            const auto* wrapper = dynamic_cast<const EmsMessageParameter*>(message.parameter);
            if (wrapper == nullptr)
                return NotHandled;
            seen = wrapper->generalType + " " + wrapper->toFirst + "@" + wrapper->toSecond + " from " +
                   wrapper->from + " " + message.groupType;
            userData = wrapper->userData;
            if (fail)
                throw Exception("@test.relay{Relay down};");
            return Handled;
        }
        unsigned long long id = 0;
        std::string seen;
        void* userData = nullptr;
        bool fail = false;
    } relay(system);

    int context = 0;
    CountedParameter parameter;
    parameter.userData = &context;
    ImsMessage message("conf", "query", "5", &parameter);
    EXPECT_TRUE(sender.sendMessageThroughEMS(message, "me", "service", "host"));
    EXPECT_EQ(relay.seen, "conf service@host from me query");
    EXPECT_EQ(relay.userData, &context);
    EXPECT_EQ(message.generalType, "conf");
    EXPECT_EQ(message.parameter, &parameter);

    relay.fail = true;
    EXPECT_THROW(sender.sendMessageThroughEMS(message, "me", "service", "host"), Exception);
    EXPECT_EQ(message.generalType, "conf");
    EXPECT_EQ(message.parameter, &parameter);

    ImsMessage bare("conf", "", "");
    relay.fail = false;
    EXPECT_TRUE(sender.sendMessageThroughEMS(bare, "me", "a", "b"));
    EXPECT_EQ(relay.userData, nullptr);
}

// getDefaultMessageSystem returns the one system also held in DefaultMessageSystem. sendDefault,
// queueDefault and updateDefault all act on it, and an agent built from a name alone joins it. The
// expected calls come from the send, then the queued broadcast, then the queued direct message.
TEST(ImsTestDefault, ShorthandsUseTheOneDefaultSystem) {
    Ims& system = Ims::getDefaultMessageSystem();
    EXPECT_EQ(&system, Ims::DefaultMessageSystem);
    std::vector<std::string> calls;
    Probe probe("probe", system, calls);
    probe.hook("shorthand");
    EXPECT_TRUE(Ims::sendDefault(ImsMessage("shorthand", "", "")));
    Ims::queueDefault(ImsMessage("shorthand", "", ""), now() - 1);
    Ims::queueDefault(probe, ImsMessage("shorthand", "", ""), now() - 1);
    Ims::updateDefault();
    EXPECT_EQ(calls, (std::vector<std::string>{"probe", "probe", "probe:direct"}));
    const ImsAgent defaultAgent("default");
    EXPECT_EQ(&defaultAgent.ims, &system);
}

// Each attempt races two first calls in a fresh forked process, where the system does not exist yet.
TEST(ImsTestDefault, FirstCallsFromTwoThreadsMakeOneSystem) {
    // The race needs the default system not to exist yet, so the test is skipped when an earlier
    // test already created it.
    if (Ims::DefaultMessageSystem != nullptr)
        GTEST_SKIP() << "the default system exists already in this process";
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Each attempt runs in a child process, whose exit value is 0 only when both threads got
        // the same address. Both threads spin on start so their first calls happen together, and
        // 100 attempts raise the odds of hitting the race.
        const int outcome = ChildProcess([] {
                                std::atomic<bool> start{false};
                                const auto firstCall = [&] {
                                    while (!start) {
                                    }
                                    return &Ims::getDefaultMessageSystem();
                                };
                                std::future<Ims*> one = std::async(std::launch::async, firstCall);
                                std::future<Ims*> other = std::async(std::launch::async, firstCall);
                                start = true;
                                return one.get() == other.get() ? 0 : 1;
                            })
                                .finish()
                                .exitValue;
        ASSERT_EQ(outcome, 0) << "attempt " << attempt;
    }
}

TEST(ImsTestTrace, AgentsTraceTheirTrafficButNotTheLoggers) {
    LogRecorder recorder;
    const LevelScope flood(Logger::LevelFlood, Logger::LevelFlood);
    Ims system;
    std::vector<std::string> calls;
    Probe agent("agent", system, calls);
    Probe target("target", system, calls);
    // The returned entries are ignored, which drops what was logged while the probes were built.
    recorder.taken();

    const unsigned long long id = agent.hook("system", HookNormal, true, "query");
    ImsMessage query("system", "query", "7");
    agent.sendMessage(query);
    agent.sendMessage(target, query);
    ImsMessage record("debug", "data", "");
    // A message with general type "debug" is sent but has no entry in the expected list, so the
    // agent does not trace it.
    agent.sendMessage(record);
    agent.queueMessageDelay(target, query, 5);
    agent.removeMessageHook(system, id);

    std::vector<std::string> expected = {
        "ImsAgent::setMessageHook: Setting hook for specific IMS system:\n\tHook only once   : "
        "yess\n\tGeneral type "
        "glob: system\n\tGroup type glob  : query\n\tMessage type glob: ",
        "ImsAgent::sendMessage:\n" + query.getLogString(),
        "ImsAgent::sendMessage: To \"target\":\n" + query.getLogString(),
        "ImsAgent::queueMessageDelay: To \"target\", delay 5 milliseconds\n" + query.getLogString(),
        "ImsAgent::removeMessageHook: Removing hook " + std::to_string(id) + " from specific IMS system",
    };
    std::vector<std::string> texts;
    // rfind from position 0 tests for the "ImsAgent::" prefix, which keeps only the agents' own
    // trace entries.
    for (const LogEntry& entry : recorder.taken())
        if (entry.message.rfind("ImsAgent::", 0) == 0)
            texts.push_back(entry.text);
    EXPECT_EQ(texts, expected);
}

} // namespace
