// The margin step: one chunked fold of the record feeds the all-bit,
// transition and non-transition eyes' passes; the exports.
#include <algorithm>
#include <cmath>
#include <limits>

#include "eyes/eyes.h"
#include "frame/frame.h"

namespace {

using velk::Envelope;
using velk::NextRun;
using velk::NonTransitionUI;
using velk::RunUI;
using velk::UIRun;

// The measurements one chunked fold of the all-bit eye feeds: that eye's
// range-max margins and mask crossings, and the transition and
// non-transition eyes' margins from the same points (each a subset of its
// UIs). Range-max passes need a second fold for their histograms.
struct FoldedEyes {
    velk::RangeMaxPass* all = nullptr;
    velk::MaskCrossingCount* crossings = nullptr;
    velk::RangeMaxPass* range[2] = {nullptr, nullptr};  // [transition]
    velk::CenterMinPass* centre[2] = {nullptr, nullptr};
};

EyeTraceSlot Part(const EyeTraceSlot& eye, const UIRun& r) {
    EyeTraceSlot part = eye;
    part.ulNumPoints = r.end - r.begin;
    part.pdX = eye.pdX + r.begin;
    part.pfY = eye.pfY + r.begin;
    part.pulUIIndex = eye.pulUIIndex + r.begin;
    part.pcDecision = eye.pcDecision + r.begin;
    return part;
}

// The plan narrowed to the samples around positions lo_x..hi_x of each UI.
// A narrower window changes no point's position or value (without
// feedback that switches within the UI), and it keeps the last point at or
// before each position and the first one past it as long as it reaches
// more than half a sample beyond them: it ends at the sample nearest its
// end, and starts at the last sample before its start.
velk::FoldPlan AroundPositions(const velk::FoldPlan& plan, double lo_x, double hi_x) {
    if (plan.dfe != nullptr && plan.order != 0 && plan.shift != 0) return plan;
    if (plan.i0 > plan.i1 || uint64_t{plan.H} + plan.i0 + 1 >= plan.edges) return plan;
    const uint64_t last = velk::LastUI(plan);
    // Widest sample spacing in UI over the UIs the fold takes.
    double spacing = 0.0;
    for (uint64_t i = plan.i0; i <= last; ++i) {
        const double tA = plan.t[plan.H + i], tB = plan.t[plan.H + i + 1];
        if (!(tB - tA > 0.0)) continue;
        const double qA = plan.q != nullptr ? plan.q[i] : 0.0;
        const double qB = plan.q != nullptr ? plan.q[i + 1] : 0.0;
        const double s = (plan.ui + qB - qA) * plan.dt / (tB - tA);
        if (s > 0.0 && std::isfinite(s)) spacing = std::max(spacing, s / plan.ui);
    }
    const double reach = spacing + 1e-6;
    if (!(reach < 0.25) || !std::isfinite(lo_x) || !std::isfinite(hi_x)) return plan;
    velk::FoldPlan around = plan;
    around.d = std::min(plan.d, reach - lo_x);
    around.e = std::min(plan.e, hi_x + reach - 1.0);
    return around;
}

VelkStatus FoldEyes(const velk::FoldPlan& plan, const FoldedEyes& eyes) {
    const bool kinds = eyes.range[0] || eyes.range[1] || eyes.centre[0] || eyes.centre[1];
    velk::ChunkedFold fold(plan, velk::FoldChunkPoints());
    EyeTraceSlot eye{};
    VelkStatus st = Velk_SUCCESS;
    while (fold.Next(&eye, &st)) {
        if (eyes.crossings != nullptr) eyes.crossings->Add(eye);
        for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
            const UIRun r = NextRun(eye, begin);
            begin = r.end;
            const auto [lo, hi] = std::minmax_element(eye.pfY + r.begin, eye.pfY + r.end);
            const int32_t ui = RunUI(eye, r);
            bool traced = false;
            if (eyes.all != nullptr) {
                eyes.all->AddValueRange(*lo, *hi);
                traced = eyes.all->Trace(eye, r.begin, r.end);
                if (traced) eyes.all->AddTrace(*eyes.all, ui);
            }
            if (!kinds) continue;
            const int kind = NonTransitionUI(plan, eye.pulUIIndex[r.begin] - plan.H) ? 0 : 1;
            if (velk::RangeMaxPass* pass = eyes.range[kind]) {
                pass->AddValueRange(*lo, *hi);
                // On the all-bit eye's grid the trace is the same one.
                if (eyes.all != nullptr && pass->Bins() == eyes.all->Bins()) {
                    if (traced) pass->AddTrace(*eyes.all, ui);
                } else if (pass->Trace(eye, r.begin, r.end)) {
                    pass->AddTrace(*pass, ui);
                }
            }
            if (velk::CenterMinPass* pass = eyes.centre[kind]) pass->Add(Part(eye, r));
        }
    }
    if (st != Velk_SUCCESS) return st;

    bool histograms = false;
    for (velk::RangeMaxPass* pass : {eyes.all, eyes.range[0], eyes.range[1]})
        if (pass != nullptr && pass->StartHistogram() && pass->WantsHistogram()) histograms = true;
    if (!histograms) return Velk_SUCCESS;
    auto wants = [](velk::RangeMaxPass* pass) { return pass != nullptr && pass->WantsHistogram(); };
    velk::RangeMaxPass* all = wants(eyes.all) ? eyes.all : nullptr;
    velk::RangeMaxPass* range[2] = {wants(eyes.range[0]) ? eyes.range[0] : nullptr,
                                    wants(eyes.range[1]) ? eyes.range[1] : nullptr};
    double lo_x = std::numeric_limits<double>::infinity();
    double hi_x = -std::numeric_limits<double>::infinity();
    for (velk::RangeMaxPass* pass : {all, range[0], range[1]}) {
        if (pass == nullptr) continue;
        lo_x = std::min(lo_x, pass->HistogramPosition());
        hi_x = std::max(hi_x, pass->HistogramPosition());
    }
    velk::ChunkedFold around(AroundPositions(plan, lo_x, hi_x), velk::FoldChunkPoints());
    while (around.Next(&eye, &st)) {
        for (uint32_t begin = 0; begin < eye.ulNumPoints;) {
            const UIRun r = NextRun(eye, begin);
            begin = r.end;
            if (all != nullptr) all->AddHistogramRun(eye, r.begin, r.end);
            if (range[0] == nullptr && range[1] == nullptr) continue;
            const int kind = NonTransitionUI(plan, eye.pulUIIndex[r.begin] - plan.H) ? 0 : 1;
            if (range[kind] != nullptr) range[kind]->AddHistogramRun(eye, r.begin, r.end);
        }
    }
    return st;
}

void CopyComposite(VelkEyeMargins* margins) {
    const int32_t p = velk::AllBitCompositeIndex();
    if (p < 0) return;
    margins->dCompositeLocation = velk::AllBitCompositePosition();
    margins->fCompositeTop = static_cast<float>(velk::EnvelopeArray(Envelope::kAllUpper)[p].value);
    margins->fCompositeBottom =
        static_cast<float>(velk::EnvelopeArray(Envelope::kAllLower)[p].value);
}

// The all-bit pass's composite into the library state, on its grid.
void KeepAllBitComposite(const VelkGenCompParams* params, int32_t composite, uint32_t bins) {
    if (composite < 0) return;
    const double step =
        bins > 1 ? (params->dEyeScanRangeXStop - params->dEyeScanRangeXStart) / (bins - 1) : 0.0;
    velk::SetAllBitComposite(composite, params->dEyeScanRangeXStart + composite * step);
}

// Range-max margins of the all-bit eye into sNonTransMargins, the composite
// it leaves in the library, and the mask crossings when asked for.
VelkStatus AllBitRangeMax(const velk::FoldPlan& plan, const VelkGenCompParams* params,
                          VelkCompData* results) {
    velk::MaskCrossingCount crossings;
    const bool count = params->iMaskViolations != 0;
    const VelkStatus polygon =
        count ? crossings.Start(params->sTransTemplate, params->sTransPassFailInfo) : Velk_SUCCESS;
    const uint32_t bins = velk::EyeBinCount();
    velk::RangeMaxPass all(*params, params->sNonTransPassFailInfo, &results->sNonTransMargins,
                           velk::EnvelopeArray(Envelope::kAllUpper),
                           velk::EnvelopeArray(Envelope::kAllLower));
    VelkStatus st = all.Start(bins);
    if (st != Velk_SUCCESS) return st;
    FoldedEyes eyes;
    eyes.all = &all;
    eyes.crossings = count && polygon == Velk_SUCCESS ? &crossings : nullptr;
    if ((st = FoldEyes(plan, eyes)) != Velk_SUCCESS) return st;
    int32_t composite = -1;
    all.Finish(&composite);
    KeepAllBitComposite(params, composite, bins);
    if (!count) return Velk_SUCCESS;
    // A bad polygon only matters to an eye with points.
    if (polygon != Velk_SUCCESS) return composite >= 0 ? polygon : Velk_SUCCESS;
    crossings.Finish(&results->sTransMargins, &results->sNonTransMargins);
    return Velk_SUCCESS;
}

// The three eyes of the margin step from one fold. The results and the
// library state are those of measuring the all-bit eye, then the
// transition eye, then the non-transition eye (whose mask sets the final
// grid), each on its own fold.
VelkStatus ThreeEyes(const velk::FoldPlan& plan, const VelkGenCompParams* params,
                     VelkCompData* results) {
    const bool range = params->eVoltageMarginType == Velk_RANGE_MAX;
    const bool count = range && params->iMaskViolations != 0;
    velk::MaskCrossingCount crossings;
    const VelkStatus polygon =
        count ? crossings.Start(params->sTransTemplate, params->sTransPassFailInfo) : Velk_SUCCESS;
    const uint32_t bins = velk::EyeBinCount();
    VelkStatus st = Velk_SUCCESS;
    if (polygon != Velk_SUCCESS) {
        // The step fails after the all-bit eye unless that eye, and so
        // every eye, is empty.
        if ((st = AllBitRangeMax(plan, params, results)) != Velk_SUCCESS) return st;
        velk::ResetEnvelope(velk::EnvelopeArray(Envelope::kTransUpper),
                            velk::EnvelopeArray(Envelope::kTransLower));
        st = velk::EnsureEyeBins(params->sNonTransPassFailInfo);
        if (st == Velk_SUCCESS)
            velk::ResetEnvelope(velk::EnvelopeArray(Envelope::kNonTransUpper),
                                velk::EnvelopeArray(Envelope::kNonTransLower));
        return st;
    }
    velk::ResetEnvelope(velk::EnvelopeArray(Envelope::kTransUpper),
                        velk::EnvelopeArray(Envelope::kTransLower));
    // The non-transition grid may grow the arrays (contents kept); a
    // failure leaves the other two eyes' results, as measuring in turn would.
    const VelkStatus non_trans_bins = velk::EnsureEyeBins(params->sNonTransPassFailInfo);
    const bool non_trans = non_trans_bins == Velk_SUCCESS;
    if (non_trans)
        velk::ResetEnvelope(velk::EnvelopeArray(Envelope::kNonTransUpper),
                            velk::EnvelopeArray(Envelope::kNonTransLower));
    const VelkPassFailInfo& ti = params->sTransPassFailInfo;
    const VelkPassFailInfo& ni = params->sNonTransPassFailInfo;
    velk::RangeMaxPass all(*params, ni, &results->sNonTransMargins,
                           velk::EnvelopeArray(Envelope::kAllUpper),
                           velk::EnvelopeArray(Envelope::kAllLower));
    velk::RangeMaxPass trans(*params, ti, &results->sTransMargins,
                             velk::EnvelopeArray(Envelope::kTransUpper),
                             velk::EnvelopeArray(Envelope::kTransLower));
    velk::RangeMaxPass other(*params, ni, &results->sNonTransMargins,
                             velk::EnvelopeArray(Envelope::kNonTransUpper),
                             velk::EnvelopeArray(Envelope::kNonTransLower));
    velk::CenterMinPass centre_trans(ti, &results->sTransMargins);
    velk::CenterMinPass centre_other(ni, &results->sNonTransMargins);
    FoldedEyes eyes;
    if (range) {
        if ((st = all.Start(bins)) != Velk_SUCCESS || (st = trans.Start(bins)) != Velk_SUCCESS)
            return st;
        if (non_trans && (st = other.Start(velk::EyeBinCount())) != Velk_SUCCESS) return st;
        eyes.all = &all;
        eyes.crossings = count ? &crossings : nullptr;
        eyes.range[1] = &trans;
        eyes.range[0] = non_trans ? &other : nullptr;
    } else {
        eyes.centre[1] = &centre_trans;
        eyes.centre[0] = non_trans ? &centre_other : nullptr;
    }
    if ((st = FoldEyes(plan, eyes)) != Velk_SUCCESS) return st;
    if (range) {
        int32_t composite = -1;
        all.Finish(&composite);
        KeepAllBitComposite(params, composite, bins);
        if (count) crossings.Finish(&results->sTransMargins, &results->sNonTransMargins);
        trans.Finish(&composite);
        CopyComposite(&results->sTransMargins);
        if (non_trans) {
            other.Finish(&composite);
            CopyComposite(&results->sNonTransMargins);
        }
    }
    return non_trans_bins;
}

}  // namespace

extern "C" {

VELK_API VelkStatus VelkFIND_MARGINS(const VelkGenCompParams* params, const VelkWaveform* waveform,
                                     uint32_t b, uint32_t c, const VelkCrossovers* clock,
                                     uint32_t H, const double* offsets, VelkCompData* results) {
    if (params == nullptr || waveform == nullptr || results == nullptr)
        return Velk_ERR_PARAM_INVALID;
    VelkStatus st = velk::EnsureEyeBins(params->sTransPassFailInfo);
    if (st != Velk_SUCCESS) return st;
    velk::ResetEnvelope(velk::EnvelopeArray(Envelope::kAllUpper),
                        velk::EnvelopeArray(Envelope::kAllLower));
    velk::ResetAllBitComposite();
    // The three eyes fold the same UIs under the same checks.
    velk::FoldPlan plan;
    st = velk::PlanFold(Velk_EYE_ALL_BITS, 1, params, waveform, b, c, clock, H, offsets, 0.0, 0.0,
                        &plan);
    if (st != Velk_SUCCESS) return st;
    if (params->eVoltageMarginType != Velk_RANGE_MAX &&
        params->eVoltageMarginType != Velk_CENTER_MIN) {
        velk::ResetEnvelope(velk::EnvelopeArray(Envelope::kTransUpper),
                            velk::EnvelopeArray(Envelope::kTransLower));
        return Velk_ERR_PARAM_INVALID;
    }
    return ThreeEyes(plan, params, results);
}

VELK_API VelkStatus VelkFIND_MARGINS_TD_CDR_SSC(const VelkGenCompParams* params,
                                                const VelkWaveform* waveform, uint32_t first,
                                                uint32_t last, const VelkCrossovers* clock,
                                                const void* /*unused1*/, const void* /*unused2*/,
                                                VelkCompData* results) {
    if (params == nullptr || waveform == nullptr || results == nullptr)
        return Velk_ERR_PARAM_INVALID;
    VelkStatus st = velk::EnsureEyeBins(params->sTransPassFailInfo);
    if (st != Velk_SUCCESS) return st;
    velk::ResetEnvelope(velk::EnvelopeArray(Envelope::kAllUpper),
                        velk::EnvelopeArray(Envelope::kAllLower));
    velk::ResetAllBitComposite();
    if (params->eVoltageMarginType == Velk_RANGE_MAX) {
        velk::FoldPlan plan;
        st = velk::PlanFoldTDCDR(Velk_EYE_ALL_BITS, 1, params, waveform, first, last, clock, 0.0,
                                 0.0, &plan);
        if (st == Velk_SUCCESS) st = AllBitRangeMax(plan, params, results);
        if (st != Velk_SUCCESS) return st;
    }
    // Both records hold the all-bit eye's results; with the centre method
    // nothing was measured and the copy is still made, as the road expects.
    results->sTransMargins = results->sNonTransMargins;
    return Velk_SUCCESS;
}

}  // extern "C"
