// libFuzzer program of the ParamStreamFuzzer target; the target itself is fuzzParamStreamFormat in
// FuzzTargets.h.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuorvelFuzz::fuzzParamStreamFormat(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
