// Eye height extrapolated to a target BER: every UI's voltage at the eye's
// composite position, split into the two logic levels, each level's random
// noise and a dual-Dirac fit on the voltage axis.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "eyes/eyes.h"
#include "frame/frame.h"
#include "frame/results.h"
#include "velk/jitter.h"

namespace velk {

uint32_t CompactNonZero(double* values, uint32_t count) {
    if (values == nullptr) return 0;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (values[i] != 0.0) values[kept++] = values[i];
    return kept;
}

VelkStatus EstimateRandomNoise(const double* values, uint32_t count,
                               const VelkNoiseFloorAlgParams* noise_floor, double spacing,
                               double trim, const uint8_t* member, double* rn, double* rn_std_dev) {
    if (values == nullptr || noise_floor == nullptr || rn == nullptr || rn_std_dev == nullptr)
        return Velk_ERR_PARAM_INVALID;
    double* random = nullptr;
    uint32_t r = 0;
    double random_dt = 0.0;
    OwnedHandle random_handle;
    VelkStatus st = VelkAPPLY_CDR_FIND_SEPARATION(
        values, count, spacing, 0, 0, 0.0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        noise_floor, &random, &r, &random_dt, random_handle.out(), nullptr, nullptr);
    if (st != Velk_SUCCESS) return st;
    if (!(trim >= 0.0) || !(trim < 0.5)) return Velk_ERR_PARAM_RANGE;
    const uint64_t n = std::min(count, r);
    const uint64_t e = static_cast<uint64_t>(static_cast<double>(n) * trim);
    if (2 * e >= n) return Velk_ERR_PARAM_RANGE;
    // The level's own entries of the trimmed window (all of them without a
    // membership list).
    std::vector<double> own;
    try {
        own.reserve(n - 2 * e);
        for (uint64_t i = e; i < n - e; ++i)
            if (member == nullptr || member[i] != 0) own.push_back(random[i]);
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    if (own.empty()) return Velk_ERR_PARAM_RANGE;
    double sum_sq = 0.0;
    for (double x : own) sum_sq += x * x;
    *rn = std::sqrt(sum_sq / static_cast<double>(own.size()));
    if (own.size() < 2) {
        *rn_std_dev = 0.0;
        return Velk_SUCCESS;
    }
    return VelkFIND_STD_DEV_DOUBLE(own.data(), 0, static_cast<uint32_t>(own.size() - 1),
                                   rn_std_dev);
}

}  // namespace velk

namespace {

constexpr uint8_t kNone = 0, kHigh = 1, kLow = 2;

// Value at x of one UI's trace (evenly spaced points, linear between them),
// or false when its span does not contain x. Reads only the points it needs.
bool TraceValueAt(const velk::FoldedUI& w, double x, double* v) {
    const uint64_t n = w.Points();
    if (n < 2) return false;
    const double first = w.X(0);
    if (!(x >= first && x <= w.X(n - 1))) return false;
    const double step = w.X(1) - first;
    if (!(step > 0.0)) return false;
    const double pos = (x - first) / step;
    const uint64_t m =
        static_cast<uint64_t>(std::min<double>(std::trunc(pos), static_cast<double>(n - 2)));
    const double ya = w.Y(m), yb = w.Y(m + 1);
    *v = ya + (pos - static_cast<double>(m)) * (yb - ya);
    return true;
}

// Random noise (RMS) of one level's UIs with the pattern's part taken out:
// each value less the mean of the level's values that share its neighbours'
// levels, kBefore UIs before and kAfter after (the inter-symbol interference
// of a channel and an equaliser, and a transmitter's pre-cursor), pooled over
// the groups. A slope through the outermost few histogram bins rests on a
// handful of values and reads anywhere from 0 to several times the noise,
// seed to seed and bin to bin; every value counts here. A UI with a
// neighbour that has no value starts no group.
constexpr int kBefore = 4, kAfter = 2;

double PatternGroupedNoise(const std::vector<double>& value, const std::vector<uint8_t>& member,
                           uint64_t traces, uint8_t tag) {
    constexpr int kGroups = 1 << (kBefore + kAfter);
    std::vector<double> sum(kGroups, 0.0), count(kGroups, 0.0);
    auto group = [&](uint64_t i) {
        int g = 0;
        for (uint64_t j = i - kBefore; j <= i + kAfter; ++j) {
            if (j == i) continue;
            if (member[j] == kNone) return -1;
            g = g << 1 | (member[j] == kHigh ? 1 : 0);
        }
        return g;
    };
    auto each = [&](auto&& f) {
        for (uint64_t i = kBefore; i + kAfter < traces; ++i)
            if (member[i] == tag)
                if (const int g = group(i); g >= 0) f(g, value[i]);
    };
    each([&](int g, double v) {
        sum[g] += v;
        count[g] += 1;
    });
    double n = 0, used = 0;
    for (int g = 0; g < kGroups; ++g) {
        if (count[g] > 0) sum[g] /= count[g];  // the group's mean from here on
        n += count[g];
        used += count[g] > 0 ? 1 : 0;
    }
    if (!(n > used)) return 0.0;
    double squares = 0.0;
    each([&](int g, double v) { squares += (v - sum[g]) * (v - sum[g]); });
    return std::sqrt(squares / (n - used));
}

// One level's fit with the eye-height settings; Tn, Dn, their sides, Rn.
VelkStatus FitLevel(const std::vector<double>& values, const VelkGenCompParams& params,
                    const VelkEHExParams& ex, int32_t flag, VelkEHExLevelResults* level) {
    VelkGenCompParams fit{};
    fit.ulRemoveBinsNumPoints = static_cast<uint32_t>(ex.iEHExTruncateBinCount);
    fit.ulNumPointsToUseInCdfFit = static_cast<uint32_t>(ex.iEHExTailFitPoints);
    fit.ulNumPointsToUseInRjFit = static_cast<uint32_t>(ex.iEHExPtsForRnTailFit);
    fit.dPDFBinSize = ex.dEHExVBinSize;
    fit.dTargetBERQVal = ex.dEHExQValue;
    VelkCompData scratch{};
    const double k_d = std::trunc(static_cast<double>(values.size()) * params.dPointsToTrimPercent);
    const uint32_t trim = k_d > 0.0 ? static_cast<uint32_t>(std::min(k_d, 4e9)) : 0;
    const VelkStatus st =
        VelkFIT_DUAL_DIRAC(values.data(), static_cast<uint32_t>(values.size()), trim, fit,
                           &level->dRn, &level->dFitQuality, &scratch, &level->dDn, &level->dTn);
    if (st != Velk_SUCCESS) return st;
    // The level travels in the distribution's unit-interval field.
    StoreDualDiracFitSet(flag, level->dMeanLevel);
    level->dTnLeft = scratch.dTjLeft;
    level->dTnRight = scratch.dTjRight;
    level->dDnLeft = scratch.dDjLeft;
    level->dDnRight = scratch.dDjRight;
    return Velk_SUCCESS;
}

VelkStatus EyeHeight(const VelkGenCompParams* params, const VelkWaveform* waveform,
                     const VelkCrossovers* clock, uint32_t a, uint32_t b, double ui, uint32_t H,
                     const double* offsets, VelkEHExResults* results) {
    if (params == nullptr || waveform == nullptr || results == nullptr ||
        params->psEHExParams == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(waveform); bad != Velk_SUCCESS)
        return bad;
    const VelkEHExParams& ex = *params->psEHExParams;
    // Its bin count is bounded by the fit, over the values it bins.
    if (const VelkStatus st = velk::CheckBinSize("dEHExVBinSize", ex.dEHExVBinSize, 0.0, 0.0);
        st != Velk_SUCCESS)
        return st;
    if (!std::isfinite(ui) || !(ui > 0.0) || b < a) return Velk_ERR_PARAM_RANGE;
    // Extents of one sample interval in units of the caller's UI, while the
    // fold itself scales by dTargetUI, as the drivers expect.
    const double ext = waveform->dSampleInterval / ui;
    velk::FoldPlan plan;
    VelkStatus st = params->iRunEfficientMode != 0
                        ? velk::PlanFoldTDCDR(Velk_EYE_ALL_BITS, 1, params, waveform, a, b, clock,
                                              ext, ext, &plan)
                        : velk::PlanFold(Velk_EYE_ALL_BITS, 1, params, waveform, a, b, clock, H,
                                         offsets, ext, ext, &plan);
    if (st != Velk_SUCCESS) return st;

    const uint64_t slots = uint64_t{b} - a + 1;
    // Each level's values in UI order, kept by membership so that a value of
    // exactly 0 V stays in the high level; the per-UI arrays only for the
    // spectral noise estimate, which needs the UIs' order across levels.
    const bool per_ui = ex.iEHExRnMethod == 0 || ex.iEHExRnMethod == 1;
    std::vector<double> level_values[2];
    std::vector<double> value;
    std::vector<uint8_t> member;
    try {
        for (std::vector<double>& v : level_values) v.reserve(slots);
        if (per_ui) {
            value.assign(slots, 0.0);
            member.assign(slots, kNone);
        }
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    // Without a range-max composite the non-transition mask centre.
    const double xc =
        velk::AllBitCompositeIndex() >= 0
            ? velk::AllBitCompositePosition()
            : (params->sNonTransPassFailInfo.dEyeXMin + params->sNonTransPassFailInfo.dEyeXMax) /
                  2.0;
    double sum[2] = {0.0, 0.0};
    uint64_t u = 0;
    // Each UI with points is one trace; only the two points around the
    // position are computed, not the whole fold.
    velk::FoldWalk walk(plan);
    velk::FoldedUI w;
    while (walk.Next(&w)) {
        if (w.Points() == 0) continue;
        double v = 0.0;
        if (u < slots && TraceValueAt(w, xc, &v)) {
            const int side = v >= 0.0 ? 0 : 1;
            level_values[side].push_back(v);
            sum[side] += v;
            if (per_ui) {
                value[u] = v;
                member[u] = side == 0 ? kHigh : kLow;
            }
        }
        ++u;
    }
    const uint64_t count[2] = {level_values[0].size(), level_values[1].size()};
    VelkEHExLevelResults* level[2] = {&results->sLogicHigh, &results->sLogicLow};
    const char* name[2] = {"no logic-high values at the eye-height sampling position",
                           "no logic-low values at the eye-height sampling position"};
    for (int side = 0; side < 2; ++side) {
        if (count[side] == 0) {
            SetStatusContext(name[side]);
            return Velk_ERR_COMPUTATION;
        }
    }
    for (int side = 0; side < 2; ++side)
        level[side]->dMeanLevel = sum[side] / static_cast<double>(count[side]);

    const uint64_t traces = std::min<uint64_t>(u, slots);
    switch (ex.iEHExRnMethod) {
        case 0:
            for (int side = 0; side < 2; ++side) {
                // A level without noise (a noise-free capture holds a few
                // distinct values) is fitted with a noise far below any
                // voltage resolution: its tails are its outermost values.
                const double rn =
                    PatternGroupedNoise(value, member, traces, side == 0 ? kHigh : kLow);
                const double floor = 1e-9 * (std::fabs(level[side]->dMeanLevel) + 1e-3);
                level[side]->dRn = std::max(rn, floor);
            }
            break;
        case 1: {
            // Each level's deviations from its mean, 0 at the other UIs; the
            // figures are taken over the level's own UIs only.
            std::vector<double> dev;
            std::vector<uint8_t> own;
            try {
                dev.resize(traces);
                own.resize(traces);
            } catch (const std::bad_alloc&) {
                return Velk_ERR_MEMORY;
            }
            for (int side = 0; side < 2; ++side) {
                const uint8_t tag = side == 0 ? kHigh : kLow;
                for (uint64_t i = 0; i < traces; ++i) {
                    own[i] = member[i] == tag;
                    dev[i] = own[i] ? value[i] - level[side]->dMeanLevel : 0.0;
                }
                st = velk::EstimateRandomNoise(dev.data(), static_cast<uint32_t>(traces),
                                               &params->sNoiseFloorAlgParams, ui,
                                               params->dPointsToTrimPercent, own.data(),
                                               &level[side]->dRn, &level[side]->dRnStdDev);
                if (st != Velk_SUCCESS) return st;
            }
            break;
        }
        case 2: level[0]->dRn = level[1]->dRn = ex.dRnRMSInput; break;
        default: break;
    }
    for (int side = 0; side < 2; ++side) {
        st = FitLevel(level_values[side], *params, ex, side == 0 ? 1 : 0, level[side]);
        if (st != Velk_SUCCESS) return st;
    }
    return Velk_SUCCESS;
}

}  // namespace

extern "C" {

VELK_API VelkStatus64 VelkFIND_EYE_HEIGHT_EXTRAPOLATED(const VelkGenCompParams* params,
                                                       const VelkWaveform* waveform,
                                                       const VelkCrossovers* clock, uint32_t a,
                                                       uint32_t b, double ui, uint32_t H,
                                                       const double* offsets,
                                                       VelkEHExResults* results) {
    const velk::ExportCall export_call;
    return EyeHeight(params, waveform, clock, a, b, ui, H, offsets, results);
}

}  // extern "C"
