// Driver steps that do not depend on the road: settling, reference times,
// debug names, the jitter hand-over, derived margins and the release.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "drivers/steps.h"
#include "equalisers/dfe.h"
#include "eyes/eyes.h"
#include "frame/frame.h"
#include "frame/qmx_services.h"
#include "frame/results.h"
#include "velk/drivers.h"

namespace velk {

uint32_t ConfirmingSamples(double settling_time, double sample_interval) {
    if (!(sample_interval > 0.0) || !std::isfinite(sample_interval) || std::isnan(settling_time))
        return 0;
    if (3.0 * sample_interval > settling_time) return 3;
    const double n = std::ceil(settling_time / sample_interval);
    return n < 4294967295.0 ? static_cast<uint32_t>(n) : 0;
}

double FoldSampleLocation(double percent) {
    double r = std::fmod(percent + 50.0, 100.0);
    if (r < 0.0) r += 100.0;
    r -= 50.0;
    // Rounding of a tiny negative remainder can land on the open end.
    return r >= 50.0 ? -50.0 : r;
}

std::string MakeDebugWaveName(const char* base, const char* suffix) {
    try {
        std::string name(base);
        const size_t slash = name.find_last_of('/');
        const size_t dot = name.find_last_of('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            name.erase(dot);
        name += suffix;
        name += ".swf";
        return name;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

void DumpDebugWave(const VelkGenCompParams& params, const VelkWaveform* w, const char* suffix) {
    if (params.pcDebugWaveformBaseName == nullptr || w == nullptr) return;
    const std::string name = MakeDebugWaveName(params.pcDebugWaveformBaseName, suffix);
    if (!name.empty()) Velk_Write_File(name.c_str(), w);
}

VelkStatus SetReferenceTimes(const VelkGenCompParams& params, VelkCompData* results,
                             const VelkCrossovers& crossovers) {
    if (crossovers.ulNumCrossovers == 0 || crossovers.pdCrossoverTimes == nullptr)
        return Velk_ERR_NOT_ENOUGH_UI;
    const double t0 = crossovers.pdCrossoverTimes[0];
    results->dFirstCrossoverTime = t0;
    results->fSampleReferenceTime = static_cast<float>(t0);
    double location = results->fSampleLocationCrossoverRef;
    if (const VelkDFEFilterParams* dfe = params.psDFEFilterParams; dfe != nullptr)
        location = params.dDFEPhaseShift - t0 / dfe->dUnitInterval * 100.0;
    location = FoldSampleLocation(location);
    if (!std::isfinite(location)) {
        SetStatusContext("Sample location");
        SetStatusCause(Velk_ERR_PARAM_RANGE,
                       "the DFE record's unit interval gives no finite sample location");
        return Velk_ERR_PARAM_RANGE;
    }
    results->fSampleLocationCrossoverRef = static_cast<float>(location);
    return Velk_SUCCESS;
}

namespace {

// The median of the values each(emit) gives that lie within `half` of
// their shortest but the 1 % below it, twice; 0 without values. `near` is
// scratch.
template <class Each>
double ShortestCluster(Each each, double half, std::vector<double>& near) {
    near.clear();
    each([&](double x) { near.push_back(x); });
    if (near.empty()) return 0.0;
    std::nth_element(near.begin(), near.begin() + near.size() / 100, near.end());
    double c = near[near.size() / 100];
    for (int pass = 0; pass < 2; ++pass) {
        near.clear();
        each([&](double x) {
            if (std::fabs(x - c) < half * c) near.push_back(x);
        });
        if (near.empty()) break;
        std::nth_element(near.begin(), near.begin() + near.size() / 2, near.end());
        c = near[near.size() / 2];
    }
    return c;
}

// Every interval counted in units of u: their span over their units.
template <class Each>
double CountedIn(Each each, double u) {
    if (!(u > 0.0)) return 0.0;
    double span = 0.0, units = 0.0;
    each([&](double x) {
        const double n = std::round(x / u);
        if (n >= 1.0) span += x, units += n;
    });
    return units > 0.0 ? span / units : u;
}

}  // namespace

double OwnUnitInterval(const double* times, uint32_t count, double ui) {
    if (times == nullptr || count < 2) return 0.0;
    count = std::min<uint32_t>(count, 200001);  // enough to know the rate
    // The intervals and the sums of two in a row are read off the times as
    // they are needed: one scratch block of the intervals' length in all,
    // where the road's blocks are at their largest.
    std::vector<double> near;
    try {
        near.reserve(count - 1);
    } catch (const std::bad_alloc&) {
        return 0.0;  // no estimate: the later steps judge the record
    }
    const auto above = [&](double floor) {
        const auto d = [&](auto emit) {
            for (uint32_t i = 0; i + 1 < count; ++i)
                if (const double x = times[i + 1] - times[i]; x >= floor && x > 0.0) emit(x);
        };
        const auto pairs = [&](auto emit) {
            bool first = true;
            double previous = 0.0;
            d([&](double x) {
                if (!first) emit(previous + x);
                previous = x;
                first = false;
            });
        };
        const double single = CountedIn(d, ShortestCluster(d, 0.5, near));
        const double paired = CountedIn(d, 0.5 * ShortestCluster(pairs, 0.25, near));
        if (!(paired > 0.0)) return single;
        return std::fabs(paired - ui) < std::fabs(single - ui) ? paired : single;
    };
    // The floor follows the capture's own UI while that comes out shorter: at
    // 3.3 times the template's rate or more its single UIs fall under the first.
    double own = above(kOwnUIFloor * ui);
    for (int pass = 0; pass < 8 && own > 0.0 && own < 0.9 * ui; ++pass) {
        const double next = above(kOwnUIFloor * own);
        if (!(next > 0.0) || !(next < own)) break;
        const bool settled = next >= 0.98 * own;
        own = next;
        if (settled) break;
    }
    return own;
}

VelkStatus CheckCrossingRecord(const char* stage, const VelkWaveform& record,
                               const VelkCrossovers& crossings, double min_interval,
                               const VelkGenCompParams& params) {
    const uint32_t n = crossings.ulNumCrossovers;
    const double ui = params.dTargetUI;
    if (n < 2) {
        SetStatusContext(stage);
        SetStatusCause(Velk_ERR_NOT_ENOUGH_UI, "the record holds %u crossing%s, fewer than two",
                       unsigned(n), n == 1 ? "" : "s");
        return Velk_ERR_NOT_ENOUGH_UI;
    }
    // From the record the template asks for (a shorter one is refused later as
    // short); without one, from 1000 UI.
    const uint32_t asked = params.ulMinUIForOfficialTest;
    const double least = asked > 0 ? std::min(1000.0, double(asked)) : 1000.0;
    const double length_ui = double(record.ulNumSamples) * record.dSampleInterval / ui;
    if (!(length_ui >= least)) return Velk_SUCCESS;
    if (min_interval >= 1.5 * ui) {
        SetStatusContext(stage);
        SetStatusCause(Velk_ERR_INTERVAL,
                       "the shortest interval between crossings is %.4g ps (%.3g UI of the "
                       "template's %.6g ps): the capture is not at the template's rate",
                       min_interval * 1e12, min_interval / ui, ui * 1e12);
        return Velk_ERR_INTERVAL;
    }
    const double own = OwnUnitInterval(crossings.pdCrossoverTimes, n, ui);
    if (own > 0.0 && std::fabs(own / ui - 1.0) > 0.1) {
        SetStatusContext(stage);
        SetStatusCause(Velk_ERR_INTERVAL,
                       "the capture runs at %.4g Gb/s (a unit interval of %.4g ps, %.3g times the "
                       "template's %.6g ps at %.4g Gb/s): the capture is not at the template's "
                       "rate",
                       1e-9 / own, own * 1e12, own / ui, ui * 1e12, 1e-9 / ui);
        return Velk_ERR_INTERVAL;
    }
    return Velk_SUCCESS;
}

// Against a recovered clock every edge carries the loop's sampling phase, a
// constant: it is where the receiver samples, not jitter. Left in, it
// passes the jitter filter at 0 Hz and the random part's RMS counts it.
VelkStatus TakeOutSamplingPhase(double* jitter, uint32_t count) {
    double mean = 0.0;
    const qmx_status q = qmx_mean_f64(jitter, int(count), &mean);
    if (q != 0) return PrimitiveFailure(q);
    for (uint32_t i = 0; i < count; ++i) jitter[i] -= mean;
    return Velk_SUCCESS;
}

VelkStatus SeparateJitter(const VelkGenCompParams& params, VelkCompData* results, RunState* run) {
    VelkHandle block_handle = 0;
    const VelkStatus st = Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(
        run->work.w, run->clock, run->phase, run->phase_count, params, results, &run->jitter_count,
        &run->jitter_block, &block_handle);
    *run->jitter_h.out() = block_handle;
    if (VELK_STATUS_IS_ERROR(st)) return st;
    if (run->jitter_h.get() != 0) {
        run->phase_h.reset();
        run->phase = nullptr;
    } else {
        *run->jitter_h.out() = run->phase_h.release();
    }
    return st;
}

void SetDerivedMargins(VelkCompData* r) {
    r->fTMarginLeftBER = static_cast<float>(r->dMeanUI / 2.0 - r->dTjLeft);
    r->fTMarginRightBER = static_cast<float>(r->dMeanUI / 2.0 - r->dTjRight);
    r->fEyeHeightTop = r->sNonTransMargins.fCompositeTop;
    r->fEyeHeightBottom = -r->sNonTransMargins.fCompositeBottom;
    r->fEyeHeightTopBER = static_cast<float>(-r->sEHExResults.sLogicHigh.dMeanLevel);
    r->fEyeHeightBottomBER = static_cast<float>(-r->sEHExResults.sLogicLow.dMeanLevel);
}

void HandOutJitter(RunState* run, uint32_t* count, double** block, VelkHandle* handle) {
    if (block == nullptr) return;
    *count = run->jitter_count;
    *block = run->jitter_block;
    *handle = run->jitter_h.release();
    if (run->phase_h.get() == 0) run->phase = nullptr;
}

VelkStatus FinishRun(const VelkGenCompParams& p, VelkCompData* results, RunState* run,
                     VelkStatus last, uint32_t* count, double** block, VelkHandle* handle) {
    if (p.psEHExParams != nullptr) {
        last = ExtrapolatedEyeHeight(p, run->work.w, run->clock, results, run->jitter_block);
        if (VELK_STATUS_IS_ERROR(last)) return last;
    }
    // Set on both roads: the display and the report judge these margins, and
    // left at 0 they would read as passing.
    SetDerivedMargins(results);
    HandOutJitter(run, count, block, handle);
    KeepResultSets();
    DeliverResultSets(results);
    return last;
}

void ReleaseDfeRecord(const VelkGenCompParams& params) {
    VelkDFEFilterParams* dfe = params.psDFEFilterParams;
    if (dfe == nullptr) return;
    // A jitter block lent to the record (pointer without handle) is not the
    // record's to free. The order-0 clock the record shares with the driver
    // is left to the driver, which frees it once.
    ReleaseDfeBlocks(dfe);
}

VelkStatus ExtrapolatedEyeHeight(const VelkGenCompParams& p, const VelkWaveform* w,
                                 const VelkCrossovers* clock, VelkCompData* r,
                                 const double* offsets) {
    const uint32_t a = static_cast<uint32_t>(r->iFirstEdge);
    const uint32_t b = static_cast<uint32_t>(r->iLastEdge);
    return static_cast<VelkStatus>(VelkFIND_EYE_HEIGHT_EXTRAPOLATED(&p, w, clock, a, b, r->dMeanUI,
                                                                    a, offsets, &r->sEHExResults) &
                                   0xFFFFFFFFu);
}

VelkStatus EyeScanTDCDR(VelkCompData* results, const VelkGenCompParams* params,
                        const VelkWaveform* w, const VelkCrossovers* clock, const double* offsets,
                        EyeTraceSlot* non_trans, EyeTraceSlot* trans, VelkEyeHistogram* histogram,
                        VelkHandle* handle) {
    return ComputeEyeResultsTDCDR(results, params, w, clock, 0, 0, offsets, non_trans, trans,
                                  histogram, handle);
}

}  // namespace velk
