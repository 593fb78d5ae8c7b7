// Fuzz entries of the file readers: each takes a file's bytes, runs
// every reader of its format over them (single, pair, differential,
// combined) and aborts on a broken promise (a success with an impossible
// record, a leaked handle). Memory errors are left to the sanitizers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Entry = void (*)(const uint8_t* data, size_t size);

void ReadText(const uint8_t* data, size_t size);
void ReadSwf(const uint8_t* data, size_t size);
void ReadBin(const uint8_t* data, size_t size);
void ReadTrc(const uint8_t* data, size_t size);
void ReadWfm(const uint8_t* data, size_t size);
void ReadSpice(const uint8_t* data, size_t size);
void ReadTouchstone(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    Entry entry;
};
inline constexpr Target kTargets[] = {
    {"text", ReadText},
    {"swf", ReadSwf},
    {"bin", ReadBin},
    {"trc", ReadTrc},
    {"wfm", ReadWfm},
    {"spice", ReadSpice},
    {"touchstone", ReadTouchstone},
};

// Well-formed files of the target's format made by the test writers.
std::vector<std::vector<uint8_t>> Seeds(const std::string& target);

}  // namespace fuzz
