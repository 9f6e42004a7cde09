// libFuzzer program of the ExceptionFuzzer target; the target itself is fuzzExceptionTemplate in
// FuzzTargets.h.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuorvelFuzz::fuzzExceptionTemplate(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
