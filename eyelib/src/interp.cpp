// Upsampling (linear, periodic sinc, copy) and deskew by sinc upsampling.
#include "internal.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace brellix;

namespace {

void interp_linear(const float* y, int32_t points, uint32_t start, uint32_t end, float* out) {
    // Single precision throughout, each new point the previous plus a step.
    const float steps = float(points + 1);
    uint64_t o = 0;
    // The first sample is copied, then each interval appends its points new values and its exact
    // end sample, giving (points + 1) * intervals + 1 outputs. Example: points = 1, y = 0 then 2:
    // steps = 2, step = 1, output 0, 1, 2.
    out[o++] = y[start];
    for (uint64_t a = start; a < end; ++a) {
        const float step = (y[a + 1] - y[a]) / steps;
        float prev = out[o - 1];
        for (int32_t j = 0; j < points; ++j) out[o++] = prev = prev + step;
        out[o++] = y[a + 1];
    }
}

}  // namespace

namespace brellix {

uint64_t g_memory_budget = kDefaultMemoryBudget;

BrellixStatus check_memory(uint64_t bytes, uint64_t samples) {
    // The sample count must also fit in 32 bits because BrellixWaveform stores it as uint32_t.
    if (bytes <= g_memory_budget && samples <= std::numeric_limits<uint32_t>::max())
        return Brellix_SUCCESS;
    char text[200];
    std::snprintf(text, sizeof text,
                  "would need %llu bytes for a record of %llu samples, above the memory budget "
                  "of %llu bytes",
                  (unsigned long long)bytes, (unsigned long long)samples,
                  (unsigned long long)g_memory_budget);
    set_context(text);
    return Brellix_ERR_MEMORY;
}

uint64_t interp_block_count(int32_t method, int32_t points, uint32_t start, uint32_t end,
                            bool trim) {
    // With no interpolation, points is ignored and the block holds end - start + 1 samples.
    const uint64_t p = method == EYE_INTERP_NONE ? 0 : uint64_t(points);
    // Example: points = 3, start = 0, end = 10 gives 4 * 10 + 1 = 41 samples.
    const uint64_t m = (p + 1) * (uint64_t(end) - start) + 1;
    const bool trimmed = trim && method == EYE_INTERP_SINC;
    // Trimming removes 20 samples, so 20 or fewer would leave nothing; the exports report a 0
    // count as a parameter error.
    if (trimmed && m <= 20) return 0;
    return m;
}

SincMethod g_sinc_method = SincMethod::automatic;

// Samples of the sinc evaluation over `intervals`: an odd stretch leaves its
// last sample out of the sums.
static uint64_t sinc_stretch(uint64_t intervals) {
    // The stretch is always even, as sinc_new_points needs: 10 intervals stay 10, and 9 intervals
    // become 10.
    return (intervals + 1) % 2 ? intervals : intervals + 1;
}

uint64_t interp_scratch_bytes(int32_t method, uint32_t start, uint32_t end) {
    if (method != EYE_INTERP_SINC) return 0;
    const uint64_t intervals = uint64_t(end) - start;
    return sinc_scratch_bytes(sinc_stretch(intervals), intervals, g_sinc_method);
}

// The samples start..end kept at every stride-th output index, the new
// points between them.
static BrellixStatus interpolate_sinc(const BrellixWaveform& wave, int32_t points, uint32_t start,
                                      uint32_t end, float* dst) {
    const float* y = wave.pfData + start;
    const uint64_t intervals = uint64_t(end) - start;
    const uint64_t n = sinc_stretch(intervals);
    const uint64_t stride = uint64_t(points) + 1;
    // Input samples land at multiples of stride. Example: points = 3 puts them at 0, 4, 8, and the
    // callback fills offsets 1 to 3 after each one.
    for (uint64_t i = 0; i <= intervals; ++i) dst[i * stride] = y[i];
    return sinc_new_points(
        y, n, intervals, stride, g_sinc_method,
        [&](uint64_t i, uint64_t j, double v) { dst[i * stride + j] = float(v); });
}

BrellixStatus interpolate(int32_t method, const BrellixWaveform& wave, int32_t points,
                          uint32_t start, uint32_t end, bool trim, float* dst,
                          BrellixWaveform& out) {
    const uint64_t m = interp_block_count(method, points, start, end, trim);
    if (method == EYE_INTERP_NONE) {
        // The end is widened to 64 bits so end + 1 cannot wrap when end is the largest 32-bit
        // value.
        std::copy(wave.pfData + start, wave.pfData + uint64_t(end) + 1, dst);
        out = BrellixWaveform{uint32_t(m), wave.dSampleInterval, dst};
        return Brellix_SUCCESS;
    }
    // Example: a sample interval of 1.0 with points = 3 gives 0.25 between outputs.
    const double interval = wave.dSampleInterval / (double(points) + 1.0);
    if (method != EYE_INTERP_SINC) {
        interp_linear(wave.pfData, points, start, end, dst);  // linear and poly
        out = BrellixWaveform{uint32_t(m), interval, dst};
        return Brellix_SUCCESS;
    }
    if (BrellixStatus st = interpolate_sinc(wave, points, start, end, dst)) return st;
    // Trimming drops 10 samples at each end, where the periodic sum is
    // furthest from the signal.
    out = trim ? BrellixWaveform{uint32_t(m - 20), interval, dst + 10}
               : BrellixWaveform{uint32_t(m), interval, dst};
    return Brellix_SUCCESS;
}

}  // namespace brellix

namespace {

BrellixStatus deskew(const BrellixWaveform& wave, double skew, int32_t points, BrellixWaveform* out,
                     uint32_t* outDropped, BrellixHandle* outHandle) {
    if (!out || !outDropped || wave.ulNumSamples < 3 || !wave.pfData ||
        !positive_finite(wave.dSampleInterval) || points < 0 || std::isnan(skew))
        return Brellix_ERR_PARAM;
    // Only zero or negative skew is handled, by moving the start -skew later in time.
    if (skew > 0.0) return Brellix_ERR_SKEW;
    const uint32_t count = wave.ulNumSamples;
    const uint64_t stride = uint64_t(points) + 1;
    const uint64_t um = interp_block_count(EYE_INTERP_SINC, points, 0, count - 1, false);
    if (um == 0) return Brellix_ERR_PARAM;
    // The budget counts the upsampled block, the output record of count floats and the sinc
    // scratch.
    if (BrellixStatus st = check_memory(
            (um + count) * sizeof(float) + interp_scratch_bytes(EYE_INTERP_SINC, 0, count - 1), um))
        return st;
    Buf<float> u = alloc_buf<float>(um);
    if (!u) return Brellix_ERR_MEMORY;
    if (BrellixStatus st = interpolate_sinc(wave, points, 0, count - 1, u.get())) return st;
    const double tu = wave.dSampleInterval / double(stride);
    // The shift in upsampled steps. Example: interval 1.0 with points = 3 gives tu = 0.25, and
    // skew = -0.6 gives round(2.4) = 2.
    double hd = round_half_away(-skew / tu);
    // Start at least 10 upsampled samples in, in whole input samples.
    uint64_t h = hd < double(um) ? static_cast<uint64_t>(hd) : um;
    uint32_t dropped = 0;
    // Example: h = 2 with stride 4 moves to 6 and then 10, so dropped = 2.
    while (h < 10) {
        h += stride;
        ++dropped;
    }
    uint64_t copied = 0;
    // Counts the upsampled positions h, h + stride and so on below um, capped at the input length.
    for (uint64_t i = h; i < um && copied < count; i += stride) ++copied;
    // The last copied sample and the dropped ones leave the valid record.
    if (copied < uint64_t(dropped) + 2) return Brellix_ERR_PARAM;
    HandleBlock block;
    if (BrellixStatus st = block.allocate(uint64_t(count) * sizeof(float))) return st;
    float* y = block.as<float>();
    // The reported count is copied - dropped - 1; the check above keeps it at least 1 and stops
    // the unsigned subtraction from wrapping.
    for (uint64_t i = 0; i < copied; ++i) y[i] = u[h + i * stride];
    *out = BrellixWaveform{uint32_t(copied - dropped - 1), wave.dSampleInterval, y};
    *outDropped = dropped;
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

}  // namespace

extern "C" {

BrellixStatus Brellix_INTERPOLATE_POINTS(int32_t method, BrellixWaveform wave, int32_t points,
                                         uint32_t start, uint32_t end, int16_t trim,
                                         BrellixWaveform* out, BrellixHandle* outHandle) {
    // Outputs are cleared first, so any failure leaves an empty waveform and handle 0.
    if (!out || !outHandle) return Brellix_ERR_PARAM;
    *out = BrellixWaveform{};
    *outHandle = 0;
    if (wave.ulNumSamples == 0 || !wave.pfData || end < start || end - start < 2 ||
        end >= wave.ulNumSamples || !positive_finite(wave.dSampleInterval) || points < 0 ||
        method < EYE_INTERP_LINEAR || method > EYE_INTERP_NONE)
        return Brellix_ERR_PARAM;
    const uint64_t m = interp_block_count(method, points, start, end, trim == 1);
    // A count of 0 happens only for a trimmed sinc result with 20 or fewer samples.
    if (m == 0) return Brellix_ERR_PARAM;
    if (BrellixStatus st =
            check_memory(m * sizeof(float) + interp_scratch_bytes(method, start, end), m))
        return st;
    // On any early return below, the block's destructor frees the slot.
    HandleBlock block;
    if (BrellixStatus st = block.allocate(m * sizeof(float))) return st;
    BrellixWaveform result;
    if (BrellixStatus st =
            interpolate(method, wave, points, start, end, trim == 1, block.as<float>(), result))
        return st;
    *out = result;
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_DESKEW_RAW_DATA(BrellixWaveform wave, double skew, int32_t points,
                                      BrellixWaveform* out, uint32_t* outDropped,
                                      BrellixHandle* outHandle) {
    if (!outHandle) return Brellix_ERR_PARAM;
    *outHandle = 0;
    BrellixStatus st = deskew(wave, skew, points, out, outDropped, outHandle);
    // deskew writes its outputs only on success, so a failure clears the ones the caller passed;
    // null pointers are skipped.
    if (st != Brellix_SUCCESS) {
        if (out) *out = BrellixWaveform{};
        if (outDropped) *outDropped = 0;
    }
    return st;
}

}  // extern "C"
