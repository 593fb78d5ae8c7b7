// The crossover record's one-block layout and the pattern check the clock
// conversion runs.
#pragma once

#include <cstdint>

#include "frame/frame.h"

namespace velk {

// A record for `capacity` times and flags and `two_part` two-part entries
// (zeroed unless the caller writes every entry it counts), in one handle
// block: header, times, flags padded to 8 bytes, two-part entries. Count 0,
// psPatChkData null. Velk_ERR_MEMORY when the block cannot be had or would
// exceed what one block holds.
VelkStatus AllocateCrossovers(uint64_t capacity, uint64_t two_part, VelkCrossovers** record,
                              VelkHandle* handle, bool clear_two_part = true);

// Velk_FIND_CROSSOVERS_EX over samples 0..last, its warnings dropped;
// *min_interval (when not null) is written on success only. samples_checked:
// the caller has just refused non-finite samples in w, so the search does
// not scan the record again.
VelkStatus SearchCrossings(const VelkWaveform* w, float hysteresis, uint32_t confirm, uint32_t last,
                           double ui, VelkCrossoverType type, VelkCrossovers** record,
                           OwnedHandle* handle, double* min_interval, bool samples_checked);

// Largest capacity AllocateCrossovers accepts for the given two-part flag.
uint64_t MaxCrossoverCapacity(bool two_part);

// Compares the histogram of n run lengths with the record's pattern
// definitions; writes ePatChkResult. Uses the library's one scratch histogram.
void CheckDataPattern(VelkPatChkData* data, const int16_t* run_lengths, uint64_t n);

// A whole record's clock, the one Velk_CONVERT_CROSSOVER_TO_CLOCK gives for
// crossings 0 to count - 1 without two-part entries, laid out by the caller:
// Plan takes the run lengths and the edge count with the export's statuses
// (allocation aside), Write puts exactly edges() times and flags, the same
// bits, where the caller has room for them.
class ClockConversion {
  public:
    VelkStatus Plan(const VelkCrossovers* record, double ui);
    uint64_t edges() const { return edges_; }
    void Write(double* times, uint8_t* flags) const;

  private:
    const VelkCrossovers* record_ = nullptr;
    int16_t* runs_ = nullptr;
    OwnedHandle runs_handle_;
    uint64_t edges_ = 0;
};

}  // namespace velk
