// Decision-feedback equaliser: taps, the clock it runs along, the equalised
// record and its eye score.
#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>
#include <utility>

#include "crossings/record.h"
#include "equalisers/dfe.h"
#include "equalisers/dfe_core.h"
#include "equalisers/eye.h"
#include "frame/frame.h"
#include "jitter/phase.h"
#include "jitter/separation.h"
#include "velk/crossings.h"
#include "velk/equalisers.h"
#include "velk/jitter.h"

namespace velk {
namespace {

struct DfeRun {
    VelkWaveform* e = nullptr;  // orders 1 to 3
    OwnedHandle e_handle;
    VelkCrossovers* clock = nullptr;  // the DFE clock
    OwnedHandle clock_handle;         // empty for order 0: the record owns it
    double ui = 0.0;
};

struct RunInputs {
    const VelkCrossovers* reference = nullptr;
    const float* positions = nullptr;
    uint32_t positions_count = 0;
    int32_t ui_count = 0;
    VelkCrossovers** crossovers = nullptr;  // optional out
    VelkHandle* crossovers_handle = nullptr;
    double* min_interval = nullptr;
    VelkWaveform* equalised = nullptr;  // order 0: a fresh record the walk writes
    bool keep_e = false;                // orders 1 to 3: the caller takes E
    DfeHandOut hand_out;
};

// The crossing times are the same with or without the two-part area; it is
// laid out (25 MB of cleared entries on 10^7 samples) only for a record the
// caller receives. samples_checked as for SearchCrossings.
VelkCrossoverType EdgesType(bool two_part) {
    return two_part ? Velk_CROSSOVER_2PART_RISE_FALL : Velk_CROSSOVERS_RISE_FALL;
}

VelkStatus FindEdges(const VelkWaveform* w, uint32_t confirm, uint32_t last, double ui,
                     bool two_part, VelkCrossovers** rec, OwnedHandle* rec_handle,
                     double* min_interval, bool samples_checked) {
    const VelkStatus st = SearchCrossings(w, 0.0f, confirm, last, ui, EdgesType(two_part), rec,
                                          rec_handle, min_interval, samples_checked);
    if (st != Velk_SUCCESS) return st;
    if ((*rec)->ulNumCrossovers < 2) return Velk_ERR_NOT_ENOUGH_UI;
    return Velk_SUCCESS;
}

// Every clock the DFE converts is read for its edges only: a view without
// the two-part entries spares copying them into the clock.
VelkStatus ToClock(const VelkCrossovers* rec, double ui, VelkCrossovers** clock,
                   OwnedHandle* handle) {
    VelkCrossovers edges_only = *rec;
    edges_only.psTwoPartData = nullptr;
    edges_only.ulTwoPartCount = 0;
    return Velk_CONVERT_CROSSOVER_TO_CLOCK(&edges_only, 0, rec->ulNumCrossovers - 1, ui, nullptr,
                                           clock, handle->out());
}

// A clock of `edges` edges with room for one two-part entry per UI (or for
// none); the caller writes the flags and every entry it counts.
VelkStatus ClockWithEntries(uint64_t edges, bool with_entries, VelkCrossovers** clock,
                            OwnedHandle* handle) {
    const uint64_t entries = with_entries && edges > 0 ? edges - 1 : 0;
    const VelkStatus st = AllocateCrossovers(edges, entries, clock, handle->out(), false);
    if (st != Velk_SUCCESS) return st;
    PrefaultForWrite((*clock)->pdCrossoverTimes, edges * sizeof(double));
    PrefaultForWrite((*clock)->psTwoPartData, entries * sizeof(VelkTwoPartCrossover));
    return Velk_SUCCESS;
}

// Orders 2 and 3: the ideal clock C from the sampling position, spaced by
// the reference clock's intervals when one is given.
uint32_t IdealClockEdges(const VelkWaveform* w, const VelkGenCompParams* p, double first_raw_edge,
                         const RunInputs& in, double ui, uint32_t capacity, double* edges) {
    const double dt = w->dSampleInterval;
    if (p->iSSCMode != 0)
        return SscClockEdges(in.positions, in.positions_count, ui, double(w->ulNumSamples) * dt,
                             capacity, edges);
    const double t0 = p->dDFEPhaseShift / 100.0 * ui;
    const double whole = std::trunc((double(w->ulNumSamples - 1) * dt - first_raw_edge - t0) / ui);
    const uint32_t n = whole > 0.0 ? uint32_t(std::min(whole, double(capacity))) : 0;
    const VelkCrossovers* ref = in.reference;
    const uint32_t ref_edges =
        ref != nullptr && ref->pdCrossoverTimes != nullptr ? ref->ulNumCrossovers : 0;
    double t = t0;
    for (uint32_t i = 0; i < n; ++i) {
        edges[i] = t;
        if (ref_edges >= 2) {
            const uint32_t j = std::min(i, ref_edges - 2);
            t += ref->pdCrossoverTimes[j + 1] - ref->pdCrossoverTimes[j];
        } else {
            t += ui;
        }
    }
    return n;
}

// Bytes the call lends to the jitter filtering: the equalised record's
// samples, which the applier writes in full only later. Fresh blocks cost
// their pages' clearing and first touches on every call; these are paid for
// already.
struct Scratch {
    uint8_t* at = nullptr;
    uint64_t bytes = 0;
    // `bytes` at 32-byte alignment from the front, or null when they do not fit.
    uint8_t* Take(uint64_t want) {
        const auto address = reinterpret_cast<uintptr_t>(at);
        const uint64_t pad = (32 - address % 32) % 32;
        if (at == nullptr || pad + want > bytes) return nullptr;
        uint8_t* p = at + pad;
        at += pad + want;
        bytes -= pad + want;
        return p;
    }
};

// The raw clock's phase jitter (one value per edge) filtered by the
// template's clock-recovery transfer function, the values the phase-jitter
// step's separation give (the line through its ends taken out under a
// clock recovery that tracks it), into `filtered` (room for n / 2 + 1 complex
// values, n the raw clock's edge count).
VelkStatus FilteredPhaseJitter(const VelkCrossovers* raw, const VelkGenCompParams* p, double ui,
                               Scratch scratch, qmx_complex64* filtered) {
    VelkStatus st = CheckPhaseJitterClock(raw, p);
    if (st != Velk_SUCCESS) return st;
    const uint32_t n = raw->ulNumCrossovers;
    auto* jitter = reinterpret_cast<double*>(scratch.Take(uint64_t{n} * sizeof(double)));
    OwnedHandle jitter_handle;
    if (jitter == nullptr) {
        st = AllocateArray(n, &jitter, jitter_handle.out());
        if (st != Velk_SUCCESS) return st;
    }
    double est_ui = 0.0, mean = 0.0;
    st = PhaseJitterInto(raw, p, jitter, &est_ui, &mean);
    if (st != Velk_SUCCESS) return st;
    uint8_t* work = scratch.Take(0);
    const VelkSrisFilterParams sris = SrisFilterOf(*p);
    if (TracksRamp(p->eFilterOrder, &sris, n, ui)) TakeOutEndLine(jitter, n);
    return FilterSequenceInto(jitter, n, ui, p->eFilterOrder, p->dBrickFloor, &sris,
                              p->pdJitterFilterPolesZeros, p, filtered, work,
                              work != nullptr ? scratch.bytes : 0);
}

// What a run refuses before it searches: the unit interval and sample
// interval, a record longer than 32-bit UI counts, the order, and the SSC
// positions orders 2 and 3 follow.
VelkStatus CheckDfeRun(const VelkWaveform* w, const VelkGenCompParams* p, double ui,
                       const RunInputs& in) {
    const double dt = w->dSampleInterval;
    const uint32_t n = w->ulNumSamples;
    if (!(ui > 0.0) || !std::isfinite(ui) || !(dt > 0.0) || !std::isfinite(dt) || n < 3)
        return Velk_ERR_PARAM_RANGE;
    // Every UI count of the run (and of the order-0 walk's runs) is 32 bits.
    if (!(double(n) * dt / ui < 4294967295.0)) {
        SetStatusCause(Velk_ERR_PARAM_RANGE, "the unit interval %g s does not fit the record", ui);
        return Velk_ERR_PARAM_RANGE;
    }
    const int32_t order = p->iDFEOrderOfOperation;
    if (order < 0 || order > 3) return Velk_ERR_PARAM_RANGE;
    if ((order == 2 || order == 3) && p->iSSCMode != 0) {
        if (in.positions == nullptr || in.positions_count == 0) return Velk_ERR_PARAM_INVALID;
        const VelkStatus checked = CheckSscPositions(in.positions, in.positions_count);
        if (checked != Velk_SUCCESS) return checked;
    }
    return Velk_SUCCESS;
}

// The raw clock (the record's crossings at the unit interval): its edge
// count always, its edges only where they are read.
struct RawClock {
    uint64_t edges = 0;
    const VelkCrossovers* clock = nullptr;
    VelkCrossovers view{};  // order 1: the raw clock's edges, in C
    OwnedHandle handle;
};

// Orders 0, 2 and 3 read the raw clock only for its edge count (and its
// first edge, the record's first crossing), unless the first tap is
// estimated from it. Order 1 follows its edges: they are written straight
// into the clock C it moves by the filtered jitter (with room for its
// entries when `c_entries`).
VelkStatus MakeRawClock(const VelkCrossovers* rec, double ui, int32_t order,
                        bool first_tap_estimate, bool c_entries, RawClock* raw, VelkCrossovers** c,
                        OwnedHandle* c_handle) {
    if (order == 0 && first_tap_estimate) {
        VelkCrossovers* converted = nullptr;
        const VelkStatus st = ToClock(rec, ui, &converted, &raw->handle);
        if (st != Velk_SUCCESS) return st;
        raw->clock = converted;
        raw->edges = converted->ulNumCrossovers;
        return Velk_SUCCESS;
    }
    ClockConversion raw_conversion;
    VelkStatus st = raw_conversion.Plan(rec, ui);
    if (st != Velk_SUCCESS) return st;
    raw->edges = raw_conversion.edges();
    if (order == 1) {
        st = ClockWithEntries(raw->edges, c_entries, c, c_handle);
        if (st != Velk_SUCCESS) return st;
        raw_conversion.Write((*c)->pdCrossoverTimes, (*c)->pucEdgeFlags);
        raw->view.pdCrossoverTimes = (*c)->pdCrossoverTimes;
        raw->view.pucEdgeFlags = (*c)->pucEdgeFlags;
        raw->view.ulNumCrossovers = uint32_t(raw->edges);
        raw->clock = &raw->view;
    }
    return Velk_SUCCESS;
}

// Orders 0 and 1 estimate their taps when asked (from step responses, or
// the first from the raw clock); every order's taps are then clamped.
VelkStatus StartTaps(const VelkWaveform* w, int32_t order, const VelkCrossovers* raw, double ui,
                     VelkDFEFilterParams* dfe) {
    if (dfe->iDFEComputeTaps != 0 && (order == 0 || order == 1)) {
        std::fill(std::begin(dfe->afDFETapValues), std::end(dfe->afDFETapValues), 0.0f);
        if (dfe->iDFETapSelectionMethod == 1) {
            // No usable step leaves the taps at 0; the run goes on.
            const VelkStatus steps = EstimateTapsFromSteps(
                w, dfe->iDFETapCount, dfe->iDFENumBitsInStep, dfe->iDFENumStepsUsed,
                dfe->fDFECursorOffsetUIFromPeak, dfe->afDFETapValues, ui);
            if (steps == Velk_ERR_MEMORY) return steps;
        } else {
            EstimateFirstTap(w, raw, dfe->eHeightType, dfe->afDFETapValues);
        }
    }
    ClampTaps(dfe);
    return Velk_SUCCESS;
}

// Order 0: the walk equalises the record along a clock of its own, which the
// filter record keeps; the search's record is handed out when asked.
VelkStatus RunOrder0(const VelkWaveform* w, const VelkGenCompParams* p, VelkDFEFilterParams* dfe,
                     const RunInputs& in, uint64_t raw_edges, double ui, int32_t taps,
                     VelkCrossovers* rec, OwnedHandle* rec_handle, DfeRun* run) {
    VelkCrossovers* clock = nullptr;
    VelkHandle clock_handle = 0;
    const VelkStatus st =
        ApplyDFEWithClock(w, raw_edges, ui, taps, dfe->afDFETapValues, dfe->iPtsAboveThresh,
                          p->pcDebugWaveformBaseName, &clock, &clock_handle, in.equalised);
    if (st != Velk_SUCCESS) return st;
    ReleaseDfeBlocks(dfe);
    dfe->psDFEClock = clock;
    dfe->hDFEClock = clock_handle;
    run->clock = clock;
    if (in.crossovers != nullptr) {
        *in.crossovers = rec;
        *in.crossovers_handle = rec_handle->release();
    }
    return Velk_SUCCESS;
}

// Orders 2 and 3 run along an ideal clock and never read the raw clock's
// filtered phase jitter: its transform pair over every edge (over half
// their time) is left out, but the filter settings fail them as that
// filtering would.
VelkStatus CheckSkippedFiltering(const VelkGenCompParams* p, uint64_t raw_edges, double ui) {
    const VelkSrisFilterParams sris = SrisFilterOf(*p);
    return CheckClockRecoveryFilter(uint32_t(raw_edges), ui, p->eFilterOrder, p->dBrickFloor, &sris,
                                    p->pdJitterFilterPolesZeros, p);
}

// The equalised record E: the applier writes every valid sample.
VelkStatus MakeEqualised(const VelkWaveform* w, DfeRun* run, VelkWaveform** e) {
    if (RecordLike(w, RecordFill::to_write, e, run->e_handle.out()) != Velk_SUCCESS)
        return Velk_ERR_MEMORY;
    run->e = *e;
    PrefaultForWrite((*e)->pfData, uint64_t{(*e)->ulNumSamples} * sizeof(float));
    return Velk_SUCCESS;
}

// Order 1 follows the raw clock's phase jitter through the clock-recovery
// filter: each raw edge in C moves by its offset. With `e`, E (made here)
// serves the filtering as scratch first; without, the filtering's blocks
// come and go before the search over E.
VelkStatus FollowFilteredJitter(const VelkWaveform* w, const VelkGenCompParams* p,
                                const VelkCrossovers* raw, double ui, double* offsets,
                                uint32_t offsets_count, double* times, DfeRun* run,
                                VelkWaveform** e) {
    Scratch scratch{};
    if (e != nullptr) {
        const VelkStatus made = MakeEqualised(w, run, e);
        if (made != Velk_SUCCESS) return made;
        scratch = {reinterpret_cast<uint8_t*>((*e)->pfData),
                   uint64_t{(*e)->ulNumSamples} * sizeof(float)};
    }
    VelkStatus st =
        FilteredPhaseJitter(raw, p, ui, scratch, reinterpret_cast<qmx_complex64*>(offsets));
    if (st != Velk_SUCCESS) return st;
    // The shift is a percentage of the UI, as everywhere else it is read.
    // Each raw edge moves by its offset in place.
    const double shift = p->dDFEPhaseShift / 100.0 * ui;
    const bool shifted = p->dDFEPhaseShift != 0.0;
    for (uint32_t i = 0; i < offsets_count; ++i) {
        double o = offsets[i];
        if (shifted) o += shift;
        offsets[i] = o;
        times[i] += o;
    }
    return Velk_SUCCESS;
}

// Orders 2 and 3: C is the ideal clock and every offset 0. With SSC the
// clock is refused when it slipped against the record's crossings.
VelkStatus FollowIdealClock(const VelkWaveform* w, const VelkGenCompParams* p,
                            double first_raw_edge, const RunInputs& in, double ui, double* offsets,
                            uint32_t offsets_count, double* times, const VelkCrossovers* ssc_rec,
                            uint32_t* edges) {
    std::fill_n(offsets, offsets_count, 0.0);
    *edges = IdealClockEdges(w, p, first_raw_edge, in, ui, offsets_count, times);
    // Their offsets are 0: adding them changes no time but a first edge
    // of -0 (a shift of -0), which becomes +0.
    if (*edges > 0) times[0] += 0.0;
    if (ssc_rec != nullptr) return RefuseSlippedClock(*ssc_rec, times, *edges);
    return Velk_SUCCESS;
}

// What the applier decided along C, UI by UI: in C's entries, or (the
// drivers' lean hand-out) in arrays of their own.
struct DecidedUis {
    const VelkTwoPartCrossover* entries = nullptr;
    DfeUiArrays arrays;
    uint32_t count = 0;
    int8_t Decision(uint32_t i) const {
        return entries != nullptr ? entries[i].cDFEDecision : arrays.decision[i];
    }
    float Feedback(uint32_t i) const {
        return entries != nullptr ? entries[i].fDFEFeedback : arrays.feedback[i];
    }
};

// One decision and one feedback per UI of C (room for `edges` UIs).
VelkStatus MakeDecisionArrays(uint32_t edges, DfeUiArrays* arrays, OwnedHandle* handle) {
    void* block = nullptr;
    *handle->out() = AllocateBlock(0, edges, sizeof(float) + sizeof(int8_t), &block);
    if (handle->get() == 0) return Velk_ERR_MEMORY;
    PrefaultForWrite(block, uint64_t{edges} * (sizeof(float) + sizeof(int8_t)));
    arrays->feedback = static_cast<float*>(block);
    arrays->decision = reinterpret_cast<int8_t*>(arrays->feedback + edges);
    return Velk_SUCCESS;
}

// Whether E can be searched as it is made (SearchedE): the caller does not
// take it, and C's edges ascend, so each window starts where the last one
// ended or after.
bool SearchAsMade(const RunInputs& in, const double* times, uint32_t edges) {
    if (in.keep_e) return false;
    for (uint32_t i = 0; i + 1 < edges; ++i)
        if (!(times[i + 1] >= times[i])) return false;
    return true;
}

// E applied along C and searched for its crossings, into e_rec (with their
// two-part area when the caller receives them and reads it). Made whole
// only when the caller takes it or C's edges do not ascend; a whole E not
// taken is dropped once searched, so C2 reuses its room.
VelkStatus ApplyAndSearch(const VelkWaveform* w, const VelkDFEFilterParams* dfe, DfeApplier applier,
                          int32_t taps, uint32_t last, double ui, bool two_part,
                          const RunInputs& in, const double* times, uint32_t edges,
                          VelkTwoPartCrossover* entries, DfeUiArrays arrays, DfeRun* run,
                          VelkWaveform* e, VelkCrossovers** e_rec, OwnedHandle* e_rec_handle) {
    const float* t = dfe->afDFETapValues;
    VelkStatus st = Velk_SUCCESS;
    if (SearchAsMade(in, times, edges)) {
        SearchedE searched;
        st = searched.Begin(w, 2, last, ui, EdgesType(two_part));
        if (st == Velk_SUCCESS)
            st = ApplyDFESearched(applier, w, taps, t, times, edges, ui, entries, arrays, searched);
        if (st == Velk_SUCCESS)
            st = searched.Finish(w->pfData, w->ulNumSamples, e_rec, e_rec_handle);
        if (st != Velk_SUCCESS) return st;
        return (*e_rec)->ulNumCrossovers < 2 ? Velk_ERR_NOT_ENOUGH_UI : Velk_SUCCESS;
    }
    if (e == nullptr) {
        st = MakeEqualised(w, run, &e);
        if (st != Velk_SUCCESS) return st;
    }
    st = ApplyDFE(applier, w, taps, t, times, edges, ui, entries, arrays, e);
    if (st != Velk_SUCCESS) return st;
    st = FindEdges(run->e, 2, last, ui, two_part, e_rec, e_rec_handle, nullptr, false);
    if (st != Velk_SUCCESS) return st;
    if (!in.keep_e) {
        run->e_handle.reset();
        run->e = nullptr;
    }
    return Velk_SUCCESS;
}

// C2 is E's clock with one entry per UI (unless the caller reads none), its
// edges converted in place from E's crossings; the entries C decided carry
// its decision and feedback.
VelkStatus EqualisedClock(double ui, const RunInputs& in, const DecidedUis& decided, DfeRun* run,
                          const VelkCrossovers* e_rec) {
    ClockConversion e_conversion;
    VelkStatus st = e_conversion.Plan(e_rec, ui);
    if (st != Velk_SUCCESS) return st;
    VelkCrossovers* c2 = nullptr;
    st = ClockWithEntries(e_conversion.edges(), in.hand_out.clock_entries, &c2, &run->clock_handle);
    if (st != Velk_SUCCESS) return st;
    e_conversion.Write(c2->pdCrossoverTimes, c2->pucEdgeFlags);
    const uint32_t c2_edges = uint32_t(e_conversion.edges());
    c2->ulNumCrossovers = c2_edges;
    const uint32_t c2_entries = c2->psTwoPartData != nullptr && c2_edges > 0 ? c2_edges - 1 : 0;
    c2->ulTwoPartCount = c2_entries;
    for (uint32_t i = 0; i < c2_entries; ++i) {
        VelkTwoPartCrossover& part = c2->psTwoPartData[i];
        part.dFirstPartTime = c2->pdCrossoverTimes[i];
        part.dSecondPartTime = c2->pdCrossoverTimes[i + 1];
        const bool in_c = i < decided.count;
        part.fDFEFeedback = in_c ? decided.Feedback(i) : 0.0f;
        part.iDFERunUIsLeft = 0;
        part.cDFEDecision = in_c ? decided.Decision(i) : int8_t{0};
    }
    run->clock = c2;
    return Velk_SUCCESS;
}

// w: a record whose samples the caller has checked.
VelkStatus RunDFE(const VelkWaveform* w, const VelkGenCompParams* p, VelkDFEFilterParams* dfe,
                  const RunInputs& in, DfeRun* run) {
    const double ui = dfe->dUnitInterval;
    VelkStatus st = CheckDfeRun(w, p, ui, in);
    if (st != Velk_SUCCESS) return st;
    const double dt = w->dSampleInterval;
    const uint32_t n = w->ulNumSamples;
    const int32_t order = p->iDFEOrderOfOperation;

    const double ui_count = in.ui_count > 0 ? double(in.ui_count) : std::floor(double(n) * dt / ui);
    const uint32_t last = uint32_t(std::min(std::ceil(ui_count * ui / dt) + 1.0, double(n - 1)));
    const uint32_t confirm = uint32_t(std::max(dfe->iPtsAboveThresh, 0));

    VelkCrossovers* rec = nullptr;
    OwnedHandle rec_handle;
    // Only order 0 hands this search's record out.
    const bool two_part = in.crossovers != nullptr && in.hand_out.crossings_two_part;
    st = FindEdges(w, confirm, last, ui, order == 0 && two_part, &rec, &rec_handle, in.min_interval,
                   true);
    if (st != Velk_SUCCESS) return st;
    const bool first_tap_estimate =
        dfe->iDFEComputeTaps != 0 && dfe->iDFETapSelectionMethod != 1 && order <= 1;
    RawClock raw;
    VelkCrossovers* c = nullptr;
    OwnedHandle c_handle;
    const double first_raw_edge = rec->pdCrossoverTimes[0];
    // The drivers' lean hand-out keeps C's decisions apart from its edges.
    const bool c_entries = in.hand_out.decisions == nullptr;
    st = MakeRawClock(rec, ui, order, first_tap_estimate, c_entries, &raw, &c, &c_handle);
    if (st != Velk_SUCCESS) return st;
    // Orders 1 to 3 read no more of the record (the SSC clock's check aside):
    // its block (and the run lengths') may serve the blocks that follow,
    // such as the search over E.
    const bool ssc_clock = (order == 2 || order == 3) && p->iSSCMode != 0;
    if (order != 0 && !ssc_clock) {
        rec_handle.reset();
        rec = nullptr;
    }

    st = StartTaps(w, order, raw.clock, ui, dfe);
    if (st != Velk_SUCCESS) return st;
    const int32_t taps = std::clamp(dfe->iDFETapCount, 0, int32_t{VELK_DFE_MAX_TAPS});
    run->ui = ui;

    if (order == 0) return RunOrder0(w, p, dfe, in, raw.edges, ui, taps, rec, &rec_handle, run);

    if (order != 1) {
        st = CheckSkippedFiltering(p, raw.edges, ui);
        if (st != Velk_SUCCESS) return st;
    }

    // One offset per raw clock edge. Order 1's block first takes the
    // spectrum of the raw clock's phase jitter (n / 2 + 1 complex values),
    // filtered and transformed back in place.
    const uint32_t offsets_count = uint32_t(raw.edges);
    const uint64_t offsets_room =
        order == 1 ? 2 * (uint64_t{offsets_count} / 2 + 1) : uint64_t{offsets_count};
    double* offsets = nullptr;
    OwnedHandle offsets_handle;
    st = AllocateArray(offsets_room, &offsets, offsets_handle.out());
    if (st != Velk_SUCCESS) return st;
    PrefaultForWrite(offsets, offsets_room * sizeof(double));
    if (c == nullptr) {
        st = ClockWithEntries(offsets_count, c_entries, &c, &c_handle);
        if (st != Velk_SUCCESS) return st;
    }
    DecidedUis decided;
    OwnedHandle decided_handle;
    if (!c_entries) {
        st = MakeDecisionArrays(offsets_count, &decided.arrays, &decided_handle);
        if (st != Velk_SUCCESS) return st;
    }
    VelkWaveform* e = nullptr;
    uint32_t edges = 0;
    double* times = c->pdCrossoverTimes;
    if (order == 1) {
        st = FollowFilteredJitter(w, p, raw.clock, ui, offsets, offsets_count, times, run,
                                  in.keep_e ? &e : nullptr);
        if (st != Velk_SUCCESS) return st;
        edges = offsets_count;
    } else {
        st = FollowIdealClock(w, p, first_raw_edge, in, ui, offsets, offsets_count, times,
                              ssc_clock ? rec : nullptr, &edges);
        if (st != Velk_SUCCESS) return st;
        if (ssc_clock) {
            rec_handle.reset();
            rec = nullptr;
        }
    }
    c->ulNumCrossovers = edges;
    if (edges < 2) return Velk_ERR_NOT_ENOUGH_UI;
    std::fill_n(c->pucEdgeFlags, edges, uint8_t{0});

    // The applier writes every valid sample of E, and each UI's entry of C
    // (times, decision, feedback) or its decision and feedback.
    decided.entries = c->psTwoPartData;
    VelkCrossovers* e_rec = nullptr;
    OwnedHandle e_rec_handle;
    // Order 1's clock lies at the data's crossings (moved by their filtered
    // jitter); the other orders' is a loop's own.
    const DfeApplier applier = dfe->iDFEWidthShiftLocation == 0 ? DfeApplier::between_centres
                               : order == 1 ? DfeApplier::integrating_at_crossings
                                            : DfeApplier::integrating;
    st = ApplyAndSearch(w, dfe, applier, taps, last, ui, two_part, in, times, edges,
                        c->psTwoPartData, decided.arrays, run, e, &e_rec, &e_rec_handle);
    if (st != Velk_SUCCESS) return st;
    decided.count = edges - 1;
    if (decided.entries != nullptr) c->ulTwoPartCount = decided.count;

    st = EqualisedClock(ui, in, decided, run, e_rec);
    if (st != Velk_SUCCESS) return st;
    ReleaseDfeBlocks(dfe);
    dfe->pdDFEClockOffsets = offsets;
    dfe->hDFEClockOffsets = offsets_handle.release();
    dfe->psDFEClock = c;
    dfe->hDFEClock = c_handle.release();
    if (in.crossovers != nullptr) {
        *in.crossovers = e_rec;
        *in.crossovers_handle = e_rec_handle.release();
    }
    if (!c_entries)
        *in.hand_out.decisions = DfeDecisions{decided.arrays.decision, decided.arrays.feedback,
                                              decided.count, decided_handle.release()};
    return Velk_SUCCESS;
}

// The record's counts, and the step settings when the taps come from step
// responses, each refusal naming its setting.
VelkStatus CheckDfeRecord(const VelkDFEFilterParams* dfe) {
    VelkStatus st = CheckSetting("iDFETapCount", dfe->iDFETapCount, 1, VELK_DFE_MAX_TAPS);
    if (st != Velk_SUCCESS || dfe->iDFEComputeTaps == 0 || dfe->iDFETapSelectionMethod != 1)
        return st;
    st = CheckSetting("iDFENumBitsInStep", dfe->iDFENumBitsInStep, 1, INT32_MAX);
    if (st == Velk_SUCCESS)
        st = CheckSetting("iDFENumStepsUsed", dfe->iDFENumStepsUsed, 1, INT32_MAX);
    if (st == Velk_SUCCESS)
        st = CheckSetting("fDFECursorOffsetUIFromPeak", dfe->fDFECursorOffsetUIFromPeak, -1.0, 1.0);
    return st;
}

}  // namespace

VelkStatus TrackedClock(const VelkWaveform* w, const VelkGenCompParams* p, double ui,
                        VelkCrossovers** clock, OwnedHandle* handle) {
    VelkCrossovers* rec = nullptr;
    OwnedHandle rec_handle;
    VelkStatus st =
        FindEdges(w, 2, w->ulNumSamples - 1, ui, false, &rec, &rec_handle, nullptr, true);
    if (st != Velk_SUCCESS) return st;
    VelkCrossovers* raw = nullptr;
    OwnedHandle raw_handle;
    st = ToClock(rec, ui, &raw, &raw_handle);
    if (st != Velk_SUCCESS) return st;
    rec_handle.reset();
    const uint32_t n = raw->ulNumCrossovers;
    double* filtered = nullptr;
    OwnedHandle filtered_handle;
    st = AllocateArray(2 * (uint64_t{n} / 2 + 1), &filtered, filtered_handle.out());
    if (st != Velk_SUCCESS) return st;
    st = FilteredPhaseJitter(raw, p, ui, Scratch{}, reinterpret_cast<qmx_complex64*>(filtered));
    if (st != Velk_SUCCESS) return st;
    // Each edge less the jitter the recovery passes: the part it follows
    // (spread, slow wander) stays in the clock.
    const double shift = p->dDFEPhaseShift / 100.0 * ui;
    for (uint32_t i = 0; i < n; ++i) raw->pdCrossoverTimes[i] += shift - filtered[i];
    *clock = raw;
    *handle->out() = raw_handle.release();
    return Velk_SUCCESS;
}

void ClampTaps(VelkDFEFilterParams* dfe) {
    const int32_t t = std::clamp(dfe->iDFETapCount, 0, int32_t{VELK_DFE_MAX_TAPS});
    for (int32_t i = 0; i < t; ++i) {
        float& v = dfe->afDFETapValues[i];
        if (v < dfe->afTapMin[i])
            v = dfe->afTapMin[i];
        else if (v > dfe->afTapMax[i])
            v = dfe->afTapMax[i];
    }
}

namespace {

// The one loan (see DfeDecisionsLoan).
struct Loan {
    const DfeDecisionsLoan* lender = nullptr;
    const VelkCrossovers* clock = nullptr;
    DfeDecisions decisions;
};
Loan& TheLoan() {
    static Loan loan;
    return loan;
}

}  // namespace

DfeDecisionsLoan::~DfeDecisionsLoan() {
    if (TheLoan().lender == this) TheLoan() = Loan{};
}

void DfeDecisionsLoan::Lend(const VelkCrossovers* clock, const DfeDecisions& d) {
    *block_.out() = d.handle;
    TheLoan() = Loan{this, clock, d};
}

const DfeDecisions* LentDfeDecisions(const VelkCrossovers* clock) {
    const Loan& loan = TheLoan();
    return clock != nullptr && loan.clock == clock ? &loan.decisions : nullptr;
}

void ReleaseDfeBlocks(VelkDFEFilterParams* dfe) {
    if (dfe == nullptr) return;
    if (dfe->hDFEClockOffsets != 0) Velk_HANDLE_FREE(std::exchange(dfe->hDFEClockOffsets, 0));
    dfe->pdDFEClockOffsets = nullptr;
    if (dfe->hDFEClock != 0) Velk_HANDLE_FREE(dfe->hDFEClock);
    dfe->hDFEClock = 0;
    dfe->psDFEClock = nullptr;
}

VelkStatus FindDfeTap(const VelkWaveform* w, const VelkGenCompParams* p, VelkDFEFilterParams* dfe,
                      DfeEye* eye) {
    if (w == nullptr || w->pfData == nullptr || p == nullptr || dfe == nullptr || eye == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(w); bad != Velk_SUCCESS) return bad;
    if (const VelkStatus checked = CheckDfeRecord(dfe); checked != Velk_SUCCESS) return checked;
    *eye = DfeEye{};
    DfeRun run;
    RunInputs in;
    in.ui_count = dfe->iUICount;
    VelkStatus st = RunDFE(w, p, dfe, in, &run);
    if (st != Velk_SUCCESS) return st;
    // The sampling clock: entry starts, then the last entry's end.
    VelkCrossovers* clock = run.clock;
    const uint32_t entries = clock->ulTwoPartCount;
    for (uint32_t i = 0; i < entries; ++i) {
        clock->pdCrossoverTimes[i] = clock->psTwoPartData[i].dFirstPartTime;
        clock->pdCrossoverTimes[i + 1] = clock->psTwoPartData[i].dSecondPartTime;
    }
    clock->ulNumCrossovers = entries > 0 ? entries + 1 : 0;
    const bool ratio = dfe->eOptValue == OPT_EYE_RATIO;
    EyeLevels& lv = eye->levels;
    st = FindBestSamplingPhase(w, clock, 0.4f, 0.6f, ratio, &lv);
    if (p->iDFEOrderOfOperation == 0) {
        // The order-0 clock is the record's: released here, once.
        Velk_HANDLE_FREE(std::exchange(dfe->hDFEClock, 0));
        dfe->psDFEClock = nullptr;
    }
    if (st != Velk_SUCCESS) {
        *eye = DfeEye{};
        return st;
    }
    if (!ratio)
        lv.score = ComputeEyeOptValue(dfe->eOptValue, lv.transition_top, lv.transition_bottom,
                                      lv.plain_top, lv.plain_bottom, run.ui, lv.min_interval,
                                      lv.max_interval);
    return Velk_SUCCESS;
}

VelkStatus ApplyDfe(const VelkWaveform* w, const VelkCrossovers* reference,
                    const VelkGenCompParams* p, VelkDFEFilterParams* dfe,
                    VelkCrossovers** crossovers, VelkHandle* crossovers_handle,
                    double* min_interval, uint32_t positions_count, const float* positions,
                    VelkCrossovers** clock_out, VelkHandle* clock_handle_out,
                    VelkWaveform** equalised, VelkHandle* equalised_handle, DfeHandOut hand_out) {
    if (w == nullptr || w->pfData == nullptr || p == nullptr || dfe == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if ((crossovers == nullptr) != (crossovers_handle == nullptr) ||
        (clock_out == nullptr) != (clock_handle_out == nullptr) ||
        (equalised == nullptr) != (equalised_handle == nullptr))
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(w); bad != Velk_SUCCESS) return bad;
    if (const VelkStatus checked = CheckDfeRecord(dfe); checked != Velk_SUCCESS) return checked;

    VelkWaveform* out = nullptr;
    OwnedHandle out_handle;
    // Order 0 writes the equalised samples into a fresh record; orders 1 to 3
    // hand out the record the DFE equalised.
    const bool order0 = p->iDFEOrderOfOperation == 0;
    if (equalised != nullptr && order0) {
        const VelkStatus st = RecordLike(w, RecordFill::to_write, &out, out_handle.out());
        if (st != Velk_SUCCESS) return st;
        PrefaultForWrite(out->pfData, uint64_t{out->ulNumSamples} * sizeof(float));
    }
    DfeRun run;
    RunInputs in;
    in.reference = reference;
    in.positions = positions;
    in.positions_count = positions != nullptr ? positions_count : 0;
    in.ui_count = 0;
    in.equalised = order0 ? out : nullptr;
    in.keep_e = equalised != nullptr;
    in.hand_out = hand_out;
    VelkCrossovers* rec = nullptr;
    OwnedHandle rec_handle;
    VelkHandle rec_h = 0;
    if (crossovers != nullptr) {
        in.crossovers = &rec;
        in.crossovers_handle = &rec_h;
    }
    double min_found = 0.0;
    in.min_interval = &min_found;
    VelkStatus st = RunDFE(w, p, dfe, in, &run);
    *rec_handle.out() = rec_h;
    if (st != Velk_SUCCESS) return st;

    if (order0) {
        // No out record: the input itself is equalised, as asked, after the
        // walk (which wrote an out record as it went).
        if (out == nullptr)
            BuildEqualisedWaveform(run.clock, w->pfData, const_cast<VelkWaveform*>(w));
    } else if (equalised != nullptr) {
        out = run.e;
        *out_handle.out() = run.e_handle.release();
    }

    if (crossovers != nullptr) {
        *crossovers = rec;
        *crossovers_handle = rec_handle.release();
    }
    if (min_interval != nullptr) *min_interval = min_found;
    if (clock_out != nullptr) {
        *clock_out = run.clock;
        if (p->iDFEOrderOfOperation == 0) {
            // The order-0 clock is the record's own: handing it out hands
            // over its handle, and the record keeps only the pointer.
            *clock_handle_out = std::exchange(dfe->hDFEClock, 0);
        } else {
            *clock_handle_out = run.clock_handle.release();
        }
    }
    if (equalised != nullptr) {
        *equalised = out;
        *equalised_handle = out_handle.release();
    }
    return Velk_SUCCESS;
}

}  // namespace velk

extern "C" {

VELK_API VelkStatus VelkFIND_DFE_TAP(const VelkWaveform* waveform, const VelkGenCompParams* params,
                                     VelkDFEFilterParams* dfe, const float* positions,
                                     double* min_interval, double* max_interval, float* eye_top,
                                     float* eye_bottom, float* transition_top,
                                     float* transition_bottom, float* plain_top,
                                     float* plain_bottom, double* score) {
    const velk::ExportCall export_call;
    (void)positions;
    if (min_interval == nullptr || max_interval == nullptr || eye_top == nullptr ||
        eye_bottom == nullptr)
        return Velk_ERR_PARAM_INVALID;
    velk::DfeEye eye;
    const VelkStatus st = velk::FindDfeTap(waveform, params, dfe, &eye);
    const velk::EyeLevels& lv = eye.levels;
    *min_interval = lv.min_interval;
    *max_interval = lv.max_interval;
    *eye_top = lv.top;
    *eye_bottom = lv.bottom;
    if (transition_top != nullptr) *transition_top = lv.transition_top;
    if (transition_bottom != nullptr) *transition_bottom = lv.transition_bottom;
    if (plain_top != nullptr) *plain_top = lv.plain_top;
    if (plain_bottom != nullptr) *plain_bottom = lv.plain_bottom;
    if (score != nullptr) *score = lv.score;
    return st;
}

VELK_API VelkStatus VelkAPPLY_DFE_FILTER_TO_WAVEFORM(
    VelkWaveform* waveform, const VelkCrossovers* reference_clock, const VelkGenCompParams* params,
    VelkDFEFilterParams* dfe, VelkCrossovers** crossovers, VelkHandle* crossovers_handle,
    double* min_interval, uint32_t positions_count, const float* positions, const void* unused,
    VelkCrossovers** dfe_clock, VelkHandle* dfe_clock_handle, VelkWaveform** equalised,
    VelkHandle* equalised_handle) {
    const velk::ExportCall export_call;
    (void)unused;
    return velk::ApplyDfe(waveform, reference_clock, params, dfe, crossovers, crossovers_handle,
                          min_interval, positions_count, positions, dfe_clock, dfe_clock_handle,
                          equalised, equalised_handle, velk::DfeHandOut{});
}

}  // extern "C"
