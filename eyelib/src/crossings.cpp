// Crossing search with hysteresis, persistence, interval limits and edge
// selection; derating of crossings after long runs.
#include "internal.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <immintrin.h>

using namespace brellix;

namespace {

// The k from `from` up to `to` (below it) where v[k], v[k + 1] step over
// the upper level upwards or the lower one downwards, eight a step, into
// out in order; every other k is no crossing. Floats compared as the
// doubles they convert to exactly; a NaN steps over nothing.
[[gnu::target("avx512f")]] uint32_t candidates_avx512(const float* v, uint64_t from, uint64_t to,
                                                      double upper, double lower, uint64_t* out) {
    const __m512d up = _mm512_set1_pd(upper), down = _mm512_set1_pd(lower);
    const __mmask8 all = 0xFF;  // the masked forms: GCC 12 warns of the others' sources
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    uint32_t kept = 0;
    for (uint64_t k = from; k < to; k += 8) {
        const __mmask8 lanes = to - k >= 8 ? __mmask8(0xFF) : __mmask8((1u << (to - k)) - 1);
        // Lanes past the range load nothing (0 V steps over no level).
        const __m256i within =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(int(std::min<uint64_t>(to - k, 8))), iota);
        const __m512d v0 = _mm512_maskz_cvtps_pd(all, _mm256_maskload_ps(v + k, within));
        const __m512d v1 = _mm512_maskz_cvtps_pd(all, _mm256_maskload_ps(v + k + 1, within));
        const __mmask8 rising = _mm512_mask_cmp_pd_mask(
            _mm512_mask_cmp_pd_mask(lanes, v0, up, _CMP_LE_OQ), up, v1, _CMP_LT_OQ);
        const __mmask8 falling = _mm512_mask_cmp_pd_mask(
            _mm512_mask_cmp_pd_mask(lanes, v0, down, _CMP_GE_OQ), down, v1, _CMP_GT_OQ);
        for (unsigned m = rising | falling; m; m &= m - 1)
            out[kept++] = k + unsigned(__builtin_ctz(m));
    }
    return kept;
}

}  // namespace

namespace brellix {

uint64_t crossing_capacity(uint32_t start, uint32_t end, double unitInterval,
                           double sampleInterval) {
    // Half a unit interval in whole samples; below two samples per UI the
    // division would be by zero, so it is held at 1.
    double half = unitInterval / sampleInterval * 0.5;
    uint64_t t = half >= 1.0 ? (half < 9e18 ? static_cast<uint64_t>(half) : uint64_t(9e18)) : 1;
    uint64_t span = uint64_t(end) - start;
    uint64_t c = (span * 2 + 2) / t + 1000;
    // There are never more crossings than segments, so a larger buffer is
    // never filled: allocate no more than that.
    return std::min(c, span + 1);
}

BrellixStatus find_crossings(const BrellixWaveform& wave, double hysteresis, double level,
                             uint32_t persistence, const BrellixIntervalLimits* limits,
                             uint32_t start, uint32_t end, int32_t edges, double* out,
                             uint64_t capacity, uint32_t& count, double& smallest) {
    const float* v = wave.pfData;
    const double upper = level + hysteresis, lower = level - hysteresis;
    const bool minApplies = limits && limits->dMinInterval > 0.0;
    const bool maxApplies = limits && limits->dMaxInterval > 0.0;
    // Samples past end + 1 (or past the record) never confirm a crossing.
    const uint64_t lastExamined = std::min<uint64_t>(uint64_t(end) + 1, wave.ulNumSamples - 1);
    const bool select = edges == EYE_EDGES_RISING || edges == EYE_EDGES_FALLING;
    Buf<int8_t> direction;
    if (select) {
        direction = alloc_buf<int8_t>(capacity);
        if (!direction) return Brellix_ERR_MEMORY;
    }

    uint64_t stored = 0;
    uint32_t shortCount = 0, longCount = 0;
    smallest = 1e12;
    // The crossing at k, if there is one; an error ends the search.
    const auto visit = [&](uint64_t k) -> BrellixStatus {
        const double v0 = v[k], v1 = v[k + 1];
        // An infinite sample, like a NaN, has no place on a line through 0 V.
        if (!std::isfinite(v0) || !std::isfinite(v1)) return Brellix_SUCCESS;
        int dir;
        if (v0 <= upper && upper < v1)
            dir = 1;
        else if (v0 >= lower && lower > v1)
            dir = -1;
        else
            return Brellix_SUCCESS;
        bool confirmed = true;
        uint64_t idx = k + 2;
        for (uint32_t counted = 1; counted < persistence; ++counted, ++idx) {
            if (idx > lastExamined || !std::isfinite(v[idx]) ||
                (dir > 0 ? !(v[idx] > upper) : !(v[idx] < lower))) {
                confirmed = false;
                break;
            }
        }
        if (!confirmed) return Brellix_SUCCESS;
        const double pos = double(k) - v0 / (v1 - v0);
        if (stored > 0) {
            const double d = pos - out[stored - 1];
            smallest = std::min(smallest, d);
            if (minApplies && d < limits->dMinInterval && ++shortCount > limits->ulShortTolerated)
                return Brellix_ERR_INTERVAL;
            if (maxApplies && d > limits->dMaxInterval && ++longCount > limits->ulLongTolerated)
                return Brellix_ERR_INTERVAL;
        }
        if (stored == capacity) return Brellix_ERR_CROSSOVER_MEMORY;
        if (select) direction[stored] = static_cast<int8_t>(dir);
        out[stored++] = pos;
        return Brellix_SUCCESS;
    };
    // Where the processor has the lanes, only the k a filter passes on are
    // visited (a crossing needs its two samples to step over a level); the
    // last sample a step reads is end - 1 at most.
    if (lanes_within(g_eye_lanes) == ClockLanes::avx512) {
        constexpr uint64_t kChunk = 1024;
        uint64_t found[kChunk];
        for (uint64_t from = start; from + 2 <= end; from += kChunk) {
            const uint64_t to = std::min<uint64_t>(from + kChunk, uint64_t(end) - 1);
            const uint32_t n = candidates_avx512(v, from, to, upper, lower, found);
            for (uint32_t j = 0; j < n; ++j)
                if (BrellixStatus st = visit(found[j])) return st;
        }
    } else {
        for (uint64_t k = start; k + 2 <= end; ++k)
            if (BrellixStatus st = visit(k)) return st;
    }
    if (select) {
        // By each crossing's own direction, so that runs of same-direction
        // crossings (hysteresis, persistence) are still classified right.
        const int keep = edges == EYE_EDGES_RISING ? 1 : -1;
        uint64_t kept = 0;
        for (uint64_t i = 0; i < stored; ++i)
            if (direction[i] == keep) out[kept++] = out[i];
        stored = kept;
    }
    count = static_cast<uint32_t>(stored);
    return Brellix_SUCCESS;
}

}  // namespace brellix

extern "C" {

BrellixStatus Brellix_FIND_CROSSOVERS_FILT(int32_t, BrellixWaveform wave, double hysteresis,
                                           double level, uint32_t persistence,
                                           const BrellixIntervalLimits* limits, uint32_t start,
                                           uint32_t end, double unitInterval, int32_t edges,
                                           uint32_t* outCount, double** outCrossings,
                                           double* outSmallestInterval, BrellixHandle* outHandle) {
    if (!outCrossings || !outHandle) return Brellix_ERR_PARAM;
    *outCrossings = nullptr;
    *outHandle = 0;
    if (outCount) *outCount = 0;
    if (!outCount || !outSmallestInterval || wave.ulNumSamples == 0 || !wave.pfData ||
        start >= end || end >= wave.ulNumSamples || !positive_finite(wave.dSampleInterval) ||
        !positive_finite(unitInterval))
        return Brellix_ERR_PARAM;
    const uint64_t capacity = crossing_capacity(start, end, unitInterval, wave.dSampleInterval);
    HandleBlock block;
    if (BrellixStatus st = block.allocate(capacity * sizeof(double))) return st;
    uint32_t count = 0;
    double smallest = 0.0;
    if (BrellixStatus st = find_crossings(wave, hysteresis, level, persistence, limits, start, end,
                                          edges, block.as<double>(), capacity, count, smallest))
        return st;
    *outCount = count;
    *outSmallestInterval = smallest;
    *outCrossings = block.as<double>();
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_FIND_CROSSOVERS_EX(int32_t reserved, BrellixWaveform wave, double hysteresis,
                                         double level, uint32_t persistence, uint32_t start,
                                         uint32_t end, double unitInterval, int32_t edges,
                                         uint32_t* outCount, double** outCrossings,
                                         double* outSmallestInterval, BrellixHandle* outHandle) {
    return Brellix_FIND_CROSSOVERS_FILT(reserved, wave, hysteresis, level, persistence, nullptr,
                                        start, end, unitInterval, edges, outCount, outCrossings,
                                        outSmallestInterval, outHandle);
}

BrellixStatus Brellix_FIND_CROSSOVERS(int32_t reserved, BrellixWaveform wave, uint32_t start,
                                      uint32_t end, double unitInterval, int32_t edges,
                                      uint32_t* outCount, double** outCrossings,
                                      double* outSmallestInterval, BrellixHandle* outHandle) {
    return Brellix_FIND_CROSSOVERS_FILT(reserved, wave, 0.0, 0.0, 1, nullptr, start, end,
                                        unitInterval, edges, outCount, outCrossings,
                                        outSmallestInterval, outHandle);
}

BrellixStatus Brellix_DERATE_DEMPHASIS_CROSSOVERS(uint32_t count, uint32_t start, uint32_t end,
                                                  double sampleInterval, double unitInterval,
                                                  double deemphasisLevel, double nonDeemphasisLevel,
                                                  double riseTime, int32_t method,
                                                  double* crossings) {
    if (!crossings || start > end || end >= count || !positive_finite(sampleInterval) ||
        !positive_finite(unitInterval))
        return Brellix_ERR_PARAM;
    const double d = deemphasisLevel, e = nonDeemphasisLevel;
    double shift;
    if (method == EYE_DERATE_LEVEL_RATIO)
        shift = (1.0 - 2.0 * d / (d + 1.0)) * 0.25 * unitInterval / sampleInterval;
    else if (method == EYE_DERATE_RISE_TIME)
        shift = (e - d) * riseTime / (2.0 * (d + e)) / sampleInterval;
    else
        shift = d / sampleInterval;  // the level is then a time in seconds
    // A crossing moved by a whole unit interval lands in another one: the
    // counts either side of it, and every error after it, would be off by
    // whole intervals (a fixed derating takes the level as seconds, so a
    // level of 0.22 would move crossings by 0.22 s).
    const double samplesPerUI = unitInterval / sampleInterval;
    if (!(std::fabs(shift) < samplesPerUI)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "derating method %d would move crossings by %g unit intervals, a whole "
                      "unit interval or more",
                      int(method), shift / samplesPerUI);
        set_context(text);
        return Brellix_ERR_PARAM;
    }
    const double longRun = 1.5 * samplesPerUI;
    // In place and in order: the next interval is measured from the shifted
    // crossing.
    for (uint64_t a = uint64_t(start) + 1; a <= end; ++a)
        if (crossings[a] - crossings[a - 1] > longRun) crossings[a] += shift;
    return Brellix_SUCCESS;
}

}  // extern "C"
