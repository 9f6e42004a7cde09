// libFuzzer program of the StringSplitterFuzzer target; the target itself is fuzzStringSplitter in
// FuzzTargets.h.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuorvelFuzz::fuzzStringSplitter(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
