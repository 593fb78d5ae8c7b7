// DFE taps from step responses: each step of the record becomes the pulse of
// one transition, upsampled and integrated over a UI into the single-bit
// response, which is read one UI after another from its peak.
#include <algorithm>
#include <cmath>

#include "equalisers/dfe_core.h"
#include "frame/frame.h"
#include "frame/qmx_services.h"
#include "qmx/convolve.h"
#include "qmx/resample.h"

namespace velk {
namespace {

// Upsampling factor of the resampler: each input sample becomes 10 output samples, so one UI spans
// about 10 * ui / dt samples of the upsampled pulse.
constexpr int kUp = 10;
// The number of samples zeroed at each end of the upsampled pulse before the one-UI integration.
constexpr int kEdgeZeros = 30;

// Owns one qmx float buffer. A count of 0 or above INT32_MAX leaves p null, and every caller
// treats a null p as a memory failure. Copying is deleted, so the buffer is freed exactly once.
struct Floats {
    float* p = nullptr;
    explicit Floats(uint64_t n) : p(n > 0 && n <= INT32_MAX ? qmx_alloc_f32(int(n)) : nullptr) {}
    ~Floats() { qmx_free(p); }
    Floats(const Floats&) = delete;
    Floats& operator=(const Floats&) = delete;
};

// Destroys the resampler on every return path once creation has set r.
struct Resampler {
    qmx_resampler* r = nullptr;
    ~Resampler() {
        if (r != nullptr) qmx_resampler_destroy(r);
    }
};

int Sign(float v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); }

// The next run of at least m samples of one sign followed by m samples of
// the other, from `from`. False when none is left.
bool FindStep(const float* x, uint32_t n, uint32_t from, uint32_t m, uint32_t* run_start,
              uint32_t* transition, int* run_sign) {
    uint32_t start = from;
    int sign = from < n ? Sign(x[from]) : 0;
    for (uint32_t k = from + 1; k < n; ++k) {
        const int s = Sign(x[k]);
        // Zero has its own sign here, so a zero sample ends any run and cannot start a step.
        if (s == sign && s != 0) continue;
        // Example with m = 3 and samples + + + + - - -: the run starts at 0, the first - is at k =
        // 4, 4 - 0 >= 3, and samples 4..6 are all -, so the transition is 4.
        if (sign != 0 && s == -sign && k - start >= m && uint64_t{k} + m <= n) {
            uint32_t j = k;
            while (j < k + m && Sign(x[j]) == s) ++j;
            if (j == k + m) {
                *run_start = start;
                *transition = k;
                *run_sign = sign;
                return true;
            }
        }
        // A failed candidate starts a new run at k, so the samples of the new sign can become the
        // run before a later step.
        start = k;
        sign = s;
    }
    return false;
}

}  // namespace

VelkStatus EstimateTapsFromSteps(const VelkWaveform* w, int32_t taps_count, int32_t bits_in_step,
                                 int32_t steps_used, float cursor_offset, float* taps, double ui) {
    if (w == nullptr || w->pfData == nullptr || taps == nullptr || !(ui > 0.0) ||
        !(w->dSampleInterval > 0.0) || taps_count < 1 || taps_count > VELK_DFE_MAX_TAPS ||
        bits_in_step < 1 || steps_used < 1 || !(cursor_offset >= -1.0f && cursor_offset <= 1.0f))
        return Velk_ERR_FILE_READ;
    const float* x = w->pfData;
    const uint32_t n = w->ulNumSamples;
    const double dt = w->dSampleInterval;
    const float per_ui = static_cast<float>(ui / dt);
    // m is the shortest run accepted before and after a step: 90% of the step's length in samples.
    // For example, ui/dt = 20 and bits_in_step = 4 give 72.
    const double m_real = std::trunc(0.9f * float(bits_in_step) * per_ui);
    if (!(m_real >= 1.0) || m_real >= double(n)) {
        std::fill(taps, taps + VELK_DFE_MAX_TAPS, 0.0f);
        return Velk_ERR_PATTERN;
    }
    const auto m = static_cast<uint32_t>(m_real);
    // Samples per UI after upsampling, e.g. 200 for ui/dt = 20. A box of this many ones turns the
    // convolution into a one-UI running sum.
    const double box_real = std::trunc(double(kUp) * ui / dt);
    if (!(box_real >= 1.0) || box_real > 1e8) return Velk_ERR_FILE_READ;
    const int box_len = int(box_real);
    // Left untruncated, so tap positions are rounded only once, when each one is read.
    const double big_m = double(kUp) * ui / dt;

    Resampler up;
    qmx_status q = qmx_resampler_create(&up.r, 1, kUp, 8, 0.95f, 9.0f, 2);
    if (q == qmxStsMemAllocErr) return Velk_ERR_MEMORY;
    if (q < 0) return PrimitiveFailure(q);
    Floats box{uint64_t(box_len)};
    if (box.p == nullptr) return Velk_ERR_MEMORY;
    std::fill_n(box.p, box_len, 1.0f);

    double sums[VELK_DFE_MAX_TAPS] = {};
    int used = 0;
    uint32_t from = 0;
    for (int step = 0; step < steps_used; ++step) {
        uint32_t start = 0, transition = 0;
        int sign = 0;
        bool found = false;
        uint64_t len = 0;
        // A step whose copy would not fit is skipped by searching again from its transition.
        while (!found && FindStep(x, n, from, m, &start, &transition, &sign)) {
            len = 2 * uint64_t{transition - start};
            // A step whose copy would run past the record is not used.
            if (start + len <= n) {
                found = true;
            } else {
                from = transition;
            }
        }
        if (!found) break;
        // The next search starts after this copy, so no two steps share samples.
        from = uint32_t(start + len);  // steps back to back

        // Layout of b: len zeros, then the copy (the run before the transition and as many samples
        // after it), then the copy's last value held for len samples.
        const uint64_t size = 3 * len;
        const uint64_t up_len = size * kUp + 1;
        if (up_len + uint64_t(box_len) > INT32_MAX) return Velk_ERR_MEMORY;
        Floats b(size), u(up_len), r(up_len + uint64_t(box_len) - 1);
        if (b.p == nullptr || u.p == nullptr || r.p == nullptr) return Velk_ERR_MEMORY;
        std::fill_n(b.p, size, 0.0f);
        // sign > 0 means the run before the transition is positive, i.e. a falling step; the flip
        // makes every step rise.
        const float flip = sign > 0 ? -1.0f : 1.0f;  // every step rising
        for (uint64_t i = 0; i < len; ++i) b.p[len + i] = flip * x[start + i];
        std::fill(b.p + 2 * len, b.p + size, b.p[2 * len - 1]);
        // The leading zeros keep the minimum at or below 0. Lifting everything from len on raises
        // the lowest value to 0, level with the leading zeros.
        const float lift = std::fabs(*std::min_element(b.p, b.p + size));
        for (uint64_t i = len; i < size; ++i) b.p[i] += lift;
        // This works in place because b[i + 1] is read before it is overwritten. The differences
        // telescope, so the pulse sums to half the step's total rise.
        for (uint64_t i = 0; i + 1 < size; ++i) b.p[i] = 0.5f * (b.p[i + 1] - b.p[i]);
        b.p[size - 1] = 0.0f;

        double time = 0.0;
        int out_len = 0;
        q = qmx_resample_f32(up.r, b.p, int(size), u.p, 1.0f, &time, &out_len);
        if (q < 0) return PrimitiveFailure(q);
        // Clamped so that a short output is never written past its end.
        const int edge = std::min(kEdgeZeros, out_len);
        std::fill_n(u.p, edge, 0.0f);
        std::fill(u.p + (out_len - edge), u.p + out_len, 0.0f);
        q = qmx_convolve_f32(u.p, out_len, box.p, box_len, r.p);
        if (q == qmxStsMemAllocErr) return Velk_ERR_MEMORY;
        if (q < 0) return PrimitiveFailure(q);
        const int r_len = out_len + box_len - 1;
        // Each original sample spans kUp upsampled ones, so dividing by kUp brings the sums back
        // to the original rate's scale.
        for (int i = 0; i < r_len; ++i) r.p[i] /= float(kUp);
        const int peak = int(std::max_element(r.p, r.p + r_len) - r.p);
        for (int k = 0; k < taps_count; ++k) {
            // Tap k is read k + 1 UIs after the peak, shifted by cursor_offset UIs. For example,
            // big_m = 200, cursor_offset = 0.25 and peak = 1000 put tap 0 at 1250 and tap 1 at
            // 1450. A position outside r adds nothing for that step, but the step still counts in
            // the average.
            const double at = std::trunc(double(k + 1) * big_m + big_m * cursor_offset + peak);
            if (at >= 0.0 && at < double(r_len)) sums[k] += r.p[int(at)];
        }
        ++used;
    }
    // Taps past taps_count stay 0. An error return inside the loop leaves taps unwritten.
    std::fill(taps, taps + VELK_DFE_MAX_TAPS, 0.0f);
    if (used == 0) return Velk_ERR_PATTERN;
    for (int k = 0; k < taps_count; ++k) taps[k] = float(sums[k] / used);
    return Velk_SUCCESS;
}

}  // namespace velk
