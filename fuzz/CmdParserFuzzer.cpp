// libFuzzer program of the CmdParserFuzzer target; the target itself is fuzzCmdParser in
// FuzzTargets.h.
#include "FuzzTargets.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QuorvelFuzz::fuzzCmdParser(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
