// libFuzzer program of the PathToolsFuzzer target; the target itself is fuzzPathTools in FuzzTargets.h.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuorvelFuzz::fuzzPathTools(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
