// What the first reading of the system details costs a start of the tool, and what a cached query costs.
#include "SystemTools.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

using ArdenoCorelib::SystemTools;

namespace {

// The details are read once per process, so each iteration runs the work in a new child whose
// cache is still empty (this process never queries). Compare with the baseline, which only forks.
template <class Work> void inNewProcess(benchmark::State& state, Work work) {
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            work();
            ::_exit(0);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child process failed");
            return;
        }
    }
}

void ForkBaseline(benchmark::State& state) {
    inNewProcess(state, [] {});
}

void FirstHostNameQuery(benchmark::State& state) {
    inNewProcess(state, [] { benchmark::DoNotOptimize(SystemTools::getHostName(true)); });
}

void CachedQuery(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(SystemTools::obtain(SystemTools::HostName));
    }
}

} // namespace

BENCHMARK(ForkBaseline)->Unit(benchmark::kMicrosecond);
BENCHMARK(FirstHostNameQuery)->Unit(benchmark::kMicrosecond);
// Last, so that the forked children above still start with an empty cache.
BENCHMARK(CachedQuery);
