// Cost of a disabled log call and of a send through the hooks a process typically sets.

#include "Ims.h"
#include "ImsAgent.h"
#include "Logger.h"
#include "ParamStream.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace ArdenoCorelib;

namespace {

// Runs one benchmark with the main level at "info", so that debug calls are disabled.
class InfoLevel {
public:
    InfoLevel() : saved(Logger::MainLevel) { Logger::MainLevel = Logger::LevelInfo; }
    ~InfoLevel() { Logger::MainLevel = saved; }
    InfoLevel(const InfoLevel&) = delete;
    InfoLevel& operator=(const InfoLevel&) = delete;

private:
    int saved;
};

void BM_DisabledDebugWithStringMessage(benchmark::State& state) {
    const InfoLevel info;
    const Logger logger("bench");
    const std::string message = "Loading configuration file %";
    for (auto _ : state) {
        logger.debug(message);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisabledDebugWithStringMessage);

void BM_DisabledDebugWithLiteralMessage(benchmark::State& state) {
    const InfoLevel info;
    const Logger logger("bench");
    for (auto _ : state) {
        logger.debug("Loading configuration file %");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisabledDebugWithLiteralMessage);

// The caller's own check before composing parameters, as components do.
void BM_DisabledDebugGuardedWithParameters(benchmark::State& state) {
    const InfoLevel info;
    const Logger logger("bench");
    const std::string path = "/etc/scheduler/a.oconf";
    for (auto _ : state) {
        if (logger.isEnabled(Logger::LevelDebug))
            logger.debug("Loading configuration file %", ParamStream() << path);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DisabledDebugGuardedWithParameters);

// Answers "system" queries like the process's system base.
class Responder : public ImsAgent {
public:
    Responder() : ImsAgent("system-base") {
        ids.push_back(setMessageHook(false, "system", "query", "", HookNormal));
        ids.push_back(setMessageHook(false, "system", "set", "", HookNormal));
    }
    ~Responder() override {
        for (const unsigned long long id : ids)
            removeMessageHook(id);
    }
    MessageHandleCode hookMessage(unsigned long long, const ImsMessage&) override { return HandledStop; }

private:
    std::vector<unsigned long long> ids;
};

// A process's hooks: the system base's two and the level hooks of the shared and three component loggers.
struct ProcessHooks {
    Responder responder;
    Logger frame{"appframe"};
    Logger application{"main"};
    Logger agent{"conf-agent"};
};

void BM_ImsSendSystemQuery(benchmark::State& state) {
    const ProcessHooks process;
    const ImsMessage query("system", "query", "");
    for (auto _ : state)
        benchmark::DoNotOptimize(Ims::sendDefault(query));
}
BENCHMARK(BM_ImsSendSystemQuery);

// An enabled log record: built, sent through the hooks and delivered to nobody.
void BM_EnabledInfoRecord(benchmark::State& state) {
    const ProcessHooks process;
    const std::string message = "Loading configuration file %";
    const std::string path = "/etc/scheduler/a.oconf";
    for (auto _ : state)
        process.application.info(message, ParamStream() << path);
}
BENCHMARK(BM_EnabledInfoRecord);

} // namespace
