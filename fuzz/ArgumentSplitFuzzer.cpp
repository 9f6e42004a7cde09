// libFuzzer program of the ArgumentSplitFuzzer target; the target itself is fuzzArgumentSplitting in
// FuzzTargets.h.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuorvelFuzz::fuzzArgumentSplitting(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
