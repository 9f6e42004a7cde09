// libFuzzer program of the ConfSpliceFuzzer target; the target itself is fuzzConfSplicing in FuzzTargets.h.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuorvelFuzz::fuzzConfSplicing(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
