// Decision-feedback equaliser internals shared with the CTLE selection.
#pragma once

#include <cstdint>

#include "equalisers/eye.h"
#include "frame/frame.h"
#include "velk/velk.h"

namespace velk {

// Eye of a DFE-equalised record: levels, interval extremes and score.
struct DfeEye {
    EyeLevels levels;
};

// Taps (when computed) into dfe, and the eye of the DFE-equalised record
// (the unequalised samples minus each UI's feedback), swept over 0.4..0.6.
VelkStatus FindDfeTap(const VelkWaveform* w, const VelkGenCompParams* p, VelkDFEFilterParams* dfe,
                      DfeEye* eye);

// Each UI's decision and feedback along the DFE record's clock C (orders 1
// to 3), in one block of their own: 5 bytes a UI where C's two-part entries
// take 32.
struct DfeDecisions {
    const int8_t* decision = nullptr;
    const float* feedback = nullptr;
    uint32_t count = 0;
    VelkHandle handle = 0;  // the block, the receiver's to free
};

// What a caller of the DFE reads of the blocks it is handed. The export's
// callers get every part; a driver that never reads a part is spared it
// (25 MB, 20 MB and 17 MB of a run's peak at 10^7 samples).
struct DfeHandOut {
    // The crossings record with its two-part area (laid out, cleared).
    bool crossings_two_part = true;
    // Orders 1 to 3: E's clock C2 with one two-part entry per UI; without,
    // its edges and flags only.
    bool clock_entries = true;
    // Orders 1 to 3, when set: the record's clock C holds its edges and
    // flags only, and its decisions and feedback go here instead of into
    // its two-part entries (the eye fold finds them through a loan).
    DfeDecisions* decisions = nullptr;
};

// The eye fold reads the decisions of a DFE record clock without two-part
// entries from here: a driver lends the block it was handed for as long as
// it holds it. One loan at a time (the library runs on one thread); the
// destructor ends it and frees the block.
class DfeDecisionsLoan {
  public:
    DfeDecisionsLoan() = default;
    ~DfeDecisionsLoan();
    DfeDecisionsLoan(const DfeDecisionsLoan&) = delete;
    DfeDecisionsLoan& operator=(const DfeDecisionsLoan&) = delete;
    // Takes d's block (when it has one) and lends the decisions for `clock`.
    void Lend(const VelkCrossovers* clock, const DfeDecisions& d);

  private:
    OwnedHandle block_;
};
// The decisions lent for `clock`, or null.
const DfeDecisions* LentDfeDecisions(const VelkCrossovers* clock);

// VelkAPPLY_DFE_FILTER_TO_WAVEFORM's work, handing out what `hand_out` asks
// for; every block handed out is the export's bits.
VelkStatus ApplyDfe(const VelkWaveform* w, const VelkCrossovers* reference,
                    const VelkGenCompParams* p, VelkDFEFilterParams* dfe,
                    VelkCrossovers** crossovers, VelkHandle* crossovers_handle,
                    double* min_interval, uint32_t positions_count, const float* positions,
                    VelkCrossovers** clock_out, VelkHandle* clock_handle_out,
                    VelkWaveform** equalised, VelkHandle* equalised_handle, DfeHandOut hand_out);

// Releases the clock and offset blocks the record holds, each once, and
// zeroes their pointers and handles. An order-0 clock handed to a caller
// through an out-argument left the record with its handle 0: the caller's,
// and not freed here. Null is accepted.
void ReleaseDfeBlocks(VelkDFEFilterParams* dfe);

// Velk_ERR_PARAM_RANGE, naming the first, when a position is not finite.
VelkStatus CheckSscPositions(const float* positions, uint32_t count);

// The clock a receiver with the template's clock recovery keeps on the
// record: its crossings (one edge per UI) less their jitter filtered by that
// recovery, so that it follows what the recovery tracks; moved by the
// template's phase shift (percent of a UI).
VelkStatus TrackedClock(const VelkWaveform* w, const VelkGenCompParams* p, double ui,
                        VelkCrossovers** clock, OwnedHandle* handle);

// The integrating applier along `count` clock edges into a fresh record of
// the input's length; with `at_crossings` the feedback switches at the
// data's crossing within half a UI of each edge, where there is one.
VelkStatus ApplyDfeAlongClock(const VelkWaveform* waveform, double unit_interval,
                              int32_t taps_count, const float* taps, const double* edges,
                              uint32_t count, bool at_crossings, VelkWaveform** equalised,
                              OwnedHandle* equalised_handle);

// The record's taps within their minimum and maximum, as every DFE step
// applies them.
void ClampTaps(VelkDFEFilterParams* dfe);

// Up to `capacity` SSC clock edges before `end`: t0 from positions[0]
// (percent of a UI, raised by whole UIs above 0), the period updated every
// 32 edges from consecutive positions while they remain.
// Velk_ERR_CLOCK_RECOVERY with its cause when the data's crossings wander a
// whole UI or more against the clock's edges (a slipped clock).
VelkStatus RefuseSlippedClock(const VelkCrossovers& data, const double* clock, uint32_t edges);
uint32_t SscClockEdges(const float* positions, uint32_t positions_count, double ui, double end,
                       uint32_t capacity, double* edges);

}  // namespace velk
