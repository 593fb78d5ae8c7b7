// The crossover record's one-block layout and the pattern check the clock
// conversion runs.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame/frame.h"

namespace velk {

// A record for `capacity` times and flags and `two_part` two-part entries
// (zeroed unless the caller writes every entry it counts), in one handle
// block: header, flags padded to 8 bytes, times, two-part entries. Count 0,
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

// Whether the search refuses a record's shape (Velk_ERR_PARAM_RANGE): no
// samples, a spacing that is not positive and finite, or a window start to
// end that is empty or runs past the last sample.
inline bool SearchShapeRefused(uint32_t samples, double dt, uint32_t start, uint32_t end) {
    return samples == 0 || !(dt > 0.0) || !std::isfinite(dt) || end >= samples || start >= end;
}

// The search's scan for samples that come in pieces, in order: Begin lays
// out the record, Scan takes each piece as it is made, Finish hands the
// record out. The crossings are those of one scan of the whole record; the
// search is Begin, one Scan and Finish. The caller checks the record's shape
// and samples (Velk_FIND_CROSSOVERS_FILT's checks before the unit interval).
class CrossingScan {
  public:
    // The unit interval, the capacity and the blocks, with the export's
    // statuses.
    VelkStatus Begin(uint32_t samples, double dt, float hysteresis, uint32_t confirm,
                     const VelkCrossoverLimits* limits, uint32_t start, uint32_t end, double ui,
                     VelkCrossoverType types, bool slopes);
    // v[i - base] is sample i for i in [base, avail), next() <= base; a piece
    // ending at the record's end finishes the scan. Scans each position whose
    // reads lie below avail.
    void Scan(const float* v, uint64_t base, uint64_t avail);
    // The first sample a later Scan reads; none once the scan has stopped
    // (its record full, or an interval refused).
    uint64_t next() const { return st_ == Velk_SUCCESS ? k_ : UINT64_MAX; }
    // The export's outputs and status (a warning with the record, an error
    // without).
    VelkStatus Finish(VelkCrossovers** out, VelkHandle* out_handle, double** slopes_out,
                      VelkHandle* slopes_handle, double* min_out);

  private:
    struct Limit {
        double width = 0.0;
        uint64_t tolerated = 0;
        uint64_t seen = 0;
    };
    VelkCrossovers* rec_ = nullptr;
    OwnedHandle rec_handle_;
    double* slopes_ = nullptr;
    OwnedHandle slopes_handle_;
    Limit short_, long_;
    float h_ = 0.0f;
    int wanted_ = 0;
    uint64_t confirm_ = 0, end_ = 0, last_ = 0, capacity_ = 0;
    double dt_ = 0.0, long_run_ = 0.0;
    uint64_t k_ = 0, count_ = 0;
    double smallest_ = 1e12;
    VelkStatus st_ = Velk_SUCCESS;
};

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
