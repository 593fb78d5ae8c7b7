// The margin step: one walk of the fold over the record feeds the all-bit,
// transition and non-transition eyes' passes; the exports.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "eyes/eyes.h"
#include "frame/frame.h"

namespace {

using velk::Envelope;
using velk::NonTransitionUI;

// The measurements one walk over the all-bit eye's UIs feeds: that eye's
// range-max margins and mask crossings, and the transition and
// non-transition eyes' margins from the same points (each a subset of its
// UIs). Range-max passes walk again for their histograms.
struct FoldedEyes {
    velk::RangeMaxPass* all = nullptr;
    velk::MaskCrossingCount* crossings = nullptr;
    velk::RangeMaxPass* range[2] = {nullptr, nullptr};  // [transition]
    velk::CenterMinPass* centre[2] = {nullptr, nullptr};
};

// One UI's points, the very numbers the fold writes, in buffers kept from
// UI to UI, and the lowest and highest value (those std::minmax_element
// gives).
class UIPoints {
  public:
    void Fill(const velk::FoldedUI& w) {
        n_ = static_cast<uint32_t>(w.Points());
        if (x_.size() < n_ + 1) {
            x_.resize(n_ + 1);
            y_.resize(n_);
        }
        // Positions two at a time, each lane the operations of FoldedUI::X;
        // sample numbers are exact in a double, so counting up is too.
        using Pair = double __attribute__((vector_size(16)));
        const Pair a{w.a, w.a}, s{w.s, w.s}, q{w.qA, w.qA}, ui{w.ui, w.ui}, two{2.0, 2.0};
        Pair k{static_cast<double>(w.k0), static_cast<double>(w.k0) + 1.0};
        double* x = x_.data();
        for (uint32_t j = 0; j < n_; j += 2, k += two) {
            const Pair p = ((k - a) * s + q) / ui;
            std::memcpy(x + j, &p, sizeof p);
        }
        const float* v = w.v + w.k0;
        float* y = y_.data();
        const uint32_t early = static_cast<uint32_t>(std::min<int64_t>(n_, w.km - w.k0 + 1));
        float mn = std::numeric_limits<float>::infinity();
        float mx = -std::numeric_limits<float>::infinity();
        bool nan = false;
        auto put = [&](uint32_t j, float f) {
            const float value = v[j] - f;
            y[j] = value;
            mn = value < mn ? value : mn;
            mx = value > mx ? value : mx;
            nan |= value != value;
        };
        uint32_t j = 0;
        for (; j < early; ++j) put(j, w.fb_early);
        for (; j < n_; ++j) put(j, w.fb_late);
        if (nan) {
            const auto [lo, hi] = std::minmax_element(y, y + n_);
            mn = *lo, mx = *hi;
        }
        lo_ = mn;
        hi_ = mx;
    }
    const double* X() const { return x_.data(); }
    const float* Y() const { return y_.data(); }
    uint32_t Count() const { return n_; }
    float Lowest() const { return lo_; }
    float Highest() const { return hi_; }

  private:
    std::vector<double> x_;  // one spare entry for the last pair
    std::vector<float> y_;
    uint32_t n_ = 0;
    float lo_ = 0.0f, hi_ = 0.0f;
};

// Value of a UI's points at xc on the line through the last point at or
// before it and the first past it, as the histogram pass takes it from the
// whole fold; false when xc is not between two points. Positions grow with
// the sample, about `per_x` samples per unit of x.
bool ValueAt(const velk::FoldedUI& w, double xc, double per_x, double* value) {
    const uint64_t n = w.Points();
    if (n < 2) return false;
    const double x0 = w.X(0);
    if (!(x0 <= xc)) return false;
    // The first point past xc, from an estimate checked against the points.
    const double est = (xc - x0) * per_x + 1.0;
    uint64_t j = !(est >= 1.0)                  ? 1
                 : est < static_cast<double>(n) ? static_cast<uint64_t>(est)
                                                : n - 1;
    double xb = w.X(j);
    double xa = j == 1 ? x0 : w.X(j - 1);
    while (j > 1 && xa > xc) {
        --j;
        xb = xa;
        xa = j == 1 ? x0 : w.X(j - 1);
    }
    while (!(xb > xc)) {
        if (++j == n) return false;
        xa = xb;
        xb = w.X(j);
    }
    *value = velk::LineAt(xa, w.Y(j - 1), xb, w.Y(j), xc);
    return true;
}

VelkStatus FoldEyes(const velk::FoldPlan& plan, const FoldedEyes& eyes) {
    const bool kinds = eyes.range[0] || eyes.range[1] || eyes.centre[0] || eyes.centre[1];
    // Kinds on the all-bit eye's grid share its trace, and when the all-bit
    // envelopes enclose theirs, a trace that does not move its kind's
    // envelope does not move the all-bit one (its min over more traces).
    bool shared[2] = {false, false}, nested[2] = {false, false};
    for (int kind = 0; kind < 2; ++kind) {
        const velk::RangeMaxPass* pass = eyes.range[kind];
        shared[kind] = pass != nullptr && eyes.all != nullptr && pass->Bins() == eyes.all->Bins();
        nested[kind] = shared[kind] && eyes.all->Encloses(*pass);
    }
    UIPoints pts;
    // Per UI of the plan: whether it is a non-transition UI, for the second walk.
    std::vector<uint64_t> non_trans;
    velk::FoldedUI w;
    try {
        velk::FoldWalk walk(plan);
        while (walk.Next(&w)) {
            if (w.Points() == 0) continue;
            pts.Fill(w);
            const double* x = pts.X();
            const float* y = pts.Y();
            const uint32_t n = pts.Count();
            const int32_t ui = static_cast<int32_t>(w.index);
            if (eyes.crossings != nullptr) eyes.crossings->AddRun(x, y, n, w.decision);
            const float lo = pts.Lowest(), hi = pts.Highest();
            bool traced = false;
            if (eyes.all != nullptr) {
                eyes.all->AddValueRange(lo, hi);
                traced = eyes.all->Trace(x, y, n);
            }
            const uint64_t i = w.index - plan.H;
            const int kind = kinds && NonTransitionUI(plan, i) ? 0 : 1;
            velk::RangeMaxPass* pass = kinds ? eyes.range[kind] : nullptr;
            if (traced) {
                const bool moved = pass != nullptr && shared[kind] && pass->AddTrace(*eyes.all, ui);
                eyes.all->AddTrace(*eyes.all, ui, !nested[kind] || moved);
            }
            if (!kinds) continue;
            if (kind == 0) {
                const uint64_t at = i - plan.i0;
                if (non_trans.size() <= at / 64) non_trans.resize(at / 64 + 1, 0);
                non_trans[at / 64] |= uint64_t{1} << (at % 64);
            }
            if (pass != nullptr) {
                pass->AddValueRange(lo, hi);
                if (!shared[kind] && pass->Trace(x, y, n)) pass->AddTrace(*pass, ui);
            }
            if (velk::CenterMinPass* pass = eyes.centre[kind]) pass->AddRun(x, y, n, ui);
        }
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }

    bool histograms = false;
    for (velk::RangeMaxPass* pass : {eyes.all, eyes.range[0], eyes.range[1]})
        if (pass != nullptr && pass->StartHistogram() && pass->WantsHistogram()) histograms = true;
    if (!histograms) return Velk_SUCCESS;
    auto wants = [](velk::RangeMaxPass* pass) { return pass != nullptr && pass->WantsHistogram(); };
    velk::RangeMaxPass* all = wants(eyes.all) ? eyes.all : nullptr;
    velk::RangeMaxPass* range[2] = {wants(eyes.range[0]) ? eyes.range[0] : nullptr,
                                    wants(eyes.range[1]) ? eyes.range[1] : nullptr};
    // Each UI's value at each wanted position, straight from its window.
    const double per_x = plan.ui / plan.dt;
    velk::FoldWalk walk(plan);
    while (walk.Next(&w)) {
        if (w.Points() == 0) continue;
        double value = 0.0;
        const double at_all = all != nullptr ? all->HistogramPosition() : 0.0;
        const bool have_all = all != nullptr && ValueAt(w, at_all, per_x, &value);
        if (have_all) all->AddHistogramValue(value);
        if (range[0] == nullptr && range[1] == nullptr) continue;
        const uint64_t at = w.index - plan.H - plan.i0;
        const int kind =
            at / 64 < non_trans.size() && (non_trans[at / 64] >> (at % 64) & 1) ? 0 : 1;
        velk::RangeMaxPass* pass = range[kind];
        if (pass == nullptr) continue;
        const double pos = pass->HistogramPosition();
        if (all != nullptr && pos == at_all) {
            if (have_all) pass->AddHistogramValue(value);
        } else if (ValueAt(w, pos, per_x, &value)) {
            pass->AddHistogramValue(value);
        }
    }
    return Velk_SUCCESS;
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

// Both margin exports: their arguments, the bins, and the all-bit envelope
// and composite reset before anything is measured.
VelkStatus StartMargins(const VelkGenCompParams* params, const VelkWaveform* waveform,
                        const VelkCompData* results) {
    if (params == nullptr || waveform == nullptr || results == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    // The eye's voltages lie within the record's, so its span bounds the bins.
    if (params->eVoltageMarginType == Velk_RANGE_MAX) {
        const VelkStatus st =
            velk::CheckBinSize("fVoltageHistBinSize", params->fVoltageHistBinSize,
                               velk::SampleSpan(waveform), velk::kDenseHistogramBins);
        if (st != Velk_SUCCESS) return st;
    }
    const VelkStatus st = velk::EnsureEyeBins(params->sTransPassFailInfo);
    if (st != Velk_SUCCESS) return st;
    velk::ResetEnvelope(velk::EnvelopeArray(Envelope::kAllUpper),
                        velk::EnvelopeArray(Envelope::kAllLower));
    velk::ResetAllBitComposite();
    return Velk_SUCCESS;
}

}  // namespace

extern "C" {

VELK_API VelkStatus VelkFIND_MARGINS(const VelkGenCompParams* params, const VelkWaveform* waveform,
                                     uint32_t b, uint32_t c, const VelkCrossovers* clock,
                                     uint32_t H, const double* offsets, VelkCompData* results) {
    const velk::ExportCall export_call;
    VelkStatus st = StartMargins(params, waveform, results);
    if (st != Velk_SUCCESS) return st;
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
    const velk::ExportCall export_call;
    VelkStatus st = StartMargins(params, waveform, results);
    if (st != Velk_SUCCESS) return st;
    velk::FoldPlan plan;
    st = velk::PlanFoldTDCDR(Velk_EYE_ALL_BITS, 1, params, waveform, first, last, clock, 0.0, 0.0,
                             &plan);
    if (st != Velk_SUCCESS) return st;
    if (params->eVoltageMarginType == Velk_RANGE_MAX) {
        st = AllBitRangeMax(plan, params, results);
        if (st != Velk_SUCCESS) return st;
        // Both records hold the all-bit eye's results.
        results->sTransMargins = results->sNonTransMargins;
        return Velk_SUCCESS;
    }
    // The centre method measures the transition and non-transition eyes at
    // the mask's centre, as on the general road: a margin left unmeasured
    // would read as an eye exactly as tall as its mask.
    if (params->eVoltageMarginType != Velk_CENTER_MIN) return Velk_ERR_PARAM_INVALID;
    return ThreeEyes(plan, params, results);
}

}  // extern "C"
