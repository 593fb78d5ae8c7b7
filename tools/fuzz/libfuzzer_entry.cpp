// libFuzzer entry, compiled once per reader family with FUZZ_ENTRY naming
// the fuzz::Read* function.
#include "fuzz_targets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FUZZ_ENTRY(data, size);
    return 0;
}
