// Splitting long texts: a list, and a key/value map whose items mostly have no value, where a
// search for the key/value separator must not run on past the item.
#include "StringSplitter.h"

#include <benchmark/benchmark.h>

#include <string>

using ArdenoCorelib::StringSplitter;

namespace {

std::string itemsText(int count, const std::string& item) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += item + std::to_string(i) + ";";
    return text;
}

void toList(benchmark::State& state) {
    const std::string text = itemsText(200000, " item ");
    for (auto _ : state)
        benchmark::DoNotOptimize(StringSplitter::toList(text, ';', StringSplitter::SplitTrim));
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}

void toMapOfKeysWithoutValues(benchmark::State& state) {
    const std::string text = itemsText(200000, "key");
    for (auto _ : state)
        benchmark::DoNotOptimize(StringSplitter::toMap(text, ';', '='));
    state.SetBytesProcessed(static_cast<long long>(state.iterations() * text.size()));
}

} // namespace

BENCHMARK(toList)->Unit(benchmark::kMillisecond);
BENCHMARK(toMapOfKeysWithoutValues)->Unit(benchmark::kMillisecond);
