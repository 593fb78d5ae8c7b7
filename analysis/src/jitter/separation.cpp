// Spectral separation of a jitter sequence: clock-recovery response, noise
// floor, line limiting, the display block, and two outside helpers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "frame/frame.h"
#include "frame/qmx_services.h"
#include "frame/results.h"
#include "filters/responses.h"
#include "jitter/separation.h"
#include "jitter/transform.h"

namespace {

using velk::OwnedHandle;

// The spectrum's block is read as plain doubles once it is transformed back in place (see
// sequence_of in Separate), so a complex bin must be exactly two doubles with no padding.
static_assert(sizeof(qmx_complex64) == 2 * sizeof(double));

// Shared by every applier: it records the cause and returns the range error, so a response with a
// NaN or infinite bin is refused the same way whichever generator built it.
VelkStatus NotFiniteResponse() {
    SetStatusCause(Velk_ERR_PARAM_RANGE, "the clock-recovery response is not finite");
    return Velk_ERR_PARAM_RANGE;
}

// Multiplies the spectrum by a response the generator built, after checking
// that the response is finite everywhere. Without a spectrum (here and in
// the appliers below) only the response is built and checked.
template <class Build>
VelkStatus ApplyResponse(qmx_complex64* spectrum, uint32_t bins, Build build) {
    // The builder writes the response into h and its handle into owned. Every bin is checked
    // before any is multiplied in, so a refused response leaves the spectrum as it was.
    qmx_complex64* h = nullptr;
    OwnedHandle owned;
    const VelkStatus st = build(&h, owned.out());
    if (st != Velk_SUCCESS) return st;
    for (uint32_t k = 0; k < bins; ++k)
        if (!std::isfinite(h[k].re) || !std::isfinite(h[k].im)) return NotFiniteResponse();
    // The check-only path that CheckClockRecoveryFilter reaches by passing no spectrum.
    if (spectrum == nullptr) return Velk_SUCCESS;
    const qmx_status q = qmx_mul_inplace_c64(h, spectrum, int(bins));
    if (q != 0) return velk::PrimitiveFailure(q);
    return Velk_SUCCESS;
}

// The SRIS generator gets the filter's corner, its two jitter-filter coefficients, its damping and
// a fixed 1.0.
VelkStatus ApplySris(qmx_complex64* x, uint32_t bins, double df, const VelkSrisFilterParams* s) {
    const VelkFilterParams* f = &s->sFilterParams;
    return ApplyResponse(x, bins, [&](qmx_complex64** h, VelkHandle* hh) {
        return VelkGENERATE_SRIS_FILTER(df, bins, f->dFc, s->dJitterFilterA, s->dJitterFilterB,
                                        f->dZ, 1.0, h, hh);
    });
}

// A real response (brick wall, orders beyond 3) scales each bin by its
// value: the product with value + 0j without the complex block, and the
// pass band's 1.0 leaves its bins as they are.
VelkStatus ApplyMagnitude(qmx_complex64* x, uint32_t bins, double df, int32_t variant,
                          VelkFilterOrder order, float brick_floor, double fc, float zeta) {
    // Example: fc = 1e6 and df = 1e4 give ceil(100) = 100, and CornerBin keeps that inside the
    // spectrum. Variant 1 then scales bins 0..c-1 by the floor; any other variant scales bins
    // c..end.
    if (order == BRICK_WALL) {
        // Only the stop band differs from 1.0.
        const uint32_t c = velk::CornerBin(std::ceil(fc / df), bins);
        const bool high_pass = variant == 1;
        const uint32_t from = high_pass ? 0 : c, to = high_pass ? c : bins;
        const double stop = brick_floor;
        // The floor is checked only when the stop band has bins, so an empty stop band accepts any
        // floor.
        if (from < to && !std::isfinite(stop)) return NotFiniteResponse();
        // A floor of exactly 1.0 would change nothing, and a null spectrum means check only, so
        // both skip the loop.
        if (stop != 1.0 && x != nullptr)
            for (uint32_t k = from; k < to; ++k) x[k] = {x[k].re * stop, x[k].im * stop};
        return Velk_SUCCESS;
    }
    // Orders other than the brick wall get a per-bin real magnitude from MagnitudeLaw, held in a
    // temporary array that is freed on return. An allocation failure is reported as a memory error
    // and never throws.
    std::unique_ptr<double[]> m(new (std::nothrow) double[bins]);
    if (m == nullptr) return Velk_ERR_MEMORY;
    const VelkStatus st =
        velk::MagnitudeLaw(df, bins, variant, int32_t(order), brick_floor, fc, zeta, m.get());
    if (st != Velk_SUCCESS) return st;
    for (uint32_t k = 0; k < bins; ++k)
        if (!std::isfinite(m[k])) return NotFiniteResponse();
    if (x == nullptr) return Velk_SUCCESS;
    for (uint32_t k = 0; k < bins; ++k)
        if (m[k] != 1.0) x[k] = {x[k].re * m[k], x[k].im * m[k]};
    return Velk_SUCCESS;
}

// Orders 1 to 3 go through the complex response generator. Every other order, the brick wall
// included, goes through the real magnitude path. The floor and the damping are narrowed to float
// on both paths.
VelkStatus ApplySimple(qmx_complex64* x, uint32_t bins, double df, int32_t variant,
                       VelkFilterOrder order, const double* poles_zeros, double brick_floor,
                       double fc, double zeta) {
    if (order != FIRST_ORDER && order != SECOND_ORDER && order != THIRD_ORDER)
        return ApplyMagnitude(x, bins, df, variant, order, float(brick_floor), fc, float(zeta));
    return ApplyResponse(x, bins, [&](qmx_complex64** h, VelkHandle* hh) {
        return VelkGENERATE_SIMPLE_FILTER(df, bins, variant, order, poles_zeros, float(brick_floor),
                                          fc, float(zeta), h, hh);
    });
}

// The clock-recovery response of the separation, applied to its spectrum.
VelkStatus ApplyClockRecovery(qmx_complex64* y, uint32_t bins, double df, VelkFilterOrder order,
                              double brick_floor, const VelkSrisFilterParams* sris,
                              const double* poles_zeros, const VelkGenCompParams* params) {
    // The SRIS order replaces the whole chain: no other response is applied with it.
    if (order == VELK_SRIS_FILTER_ORDER) return ApplySris(y, bins, df, sris);
    const VelkFilterParams* filter = &sris->sFilterParams;
    VelkStatus st = Velk_SUCCESS;
    // With iSSCSignalPresent above 1, two responses run before the chosen one: the SRIS
    // generation-4 response, then a first-order variant-1 response at 150 MHz. The first failure
    // stops the chain, so the spectrum may already hold some responses when an error comes back.
    if (params != nullptr && params->iSSCSignalPresent > 1) {
        st = ApplyResponse(y, bins, [&](qmx_complex64** h, VelkHandle* hh) {
            return VelkGENERATE_SRIS_FILTER_GEN_4(df, bins, filter->dFc, sris->dJitterFilterA,
                                                  sris->dJitterFilterB, filter->dZ, 1.0, h, hh);
        });
        if (st == Velk_SUCCESS)
            st = ApplySimple(y, bins, df, 1, FIRST_ORDER, poles_zeros, brick_floor, 1.5e8,
                             filter->dZ);
    }
    // The chosen order always comes last, at the filter's own corner and damping, with variant 1.
    if (st == Velk_SUCCESS)
        st = ApplySimple(y, bins, df, 1, order, poles_zeros, brick_floor, filter->dFc, filter->dZ);
    return st;
}

// ------------------------------------------------------------- noise floor

struct FloorStats {
    // The median of the magnitudes that the floor is estimated from.
    double median;
    // The sample standard deviation of the same magnitudes.
    double sd;
};

// Needs n >= 1, and it reorders v. nth_element puts the half-th smallest value at v[half] with
// smaller or equal values before it, so for even n the lower middle is the largest of those.
// Example: {4,1,3,2} gives half = 2, upper 3, lower 2, median 2.5.
double MedianOf(double* v, size_t n) {
    const size_t half = n / 2;
    std::nth_element(v, v + half, v + n);
    const double upper = v[half];
    if (n % 2 == 1) return upper;
    return (*std::max_element(v, v + half) + upper) * 0.5;
}

// Median and sample standard deviation of n >= 2 magnitudes; with trimming,
// of those strictly below mult x median when at least two remain (otherwise
// the untrimmed statistics stand).
VelkStatus TrimmedFloorStatistics(const double* m, size_t n, float mult, double* scratch,
                                  FloorStats& s) {
    // The median is taken on a copy because MedianOf reorders its input, while the standard
    // deviation reads the caller's magnitudes untouched.
    std::copy(m, m + n, scratch);
    s.median = MedianOf(scratch, n);
    qmx_status q = qmx_std_dev_f64(m, int(n), &s.sd);
    if (q != 0) return velk::PrimitiveFailure(q);
    // A multiplier of 0 turns trimming off.
    if (mult == 0.0f) return Velk_SUCCESS;
    // Example: mult 3 and median 2 give a limit of 6, so magnitudes of 6 and above are left out of
    // both statistics.
    const double limit = double(mult) * s.median;
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i)
        if (m[i] < limit) scratch[kept++] = m[i];
    // With fewer than two left, the untrimmed median and SD from above are returned.
    if (kept < 2) return Velk_SUCCESS;
    q = qmx_std_dev_f64(scratch, int(kept), &s.sd);
    if (q != 0) return velk::PrimitiveFailure(q);
    s.median = MedianOf(scratch, kept);
    return Velk_SUCCESS;
}

// Rounds a band width in hertz to the nearest whole bin count. Example: range 1e6 and df 3e4 give
// trunc(33.3 + 0.5) = 33. Zero, negative, NaN or too-large results give 1, because a NaN
// comparison is false.
uint64_t BandBins(double range, double df) {
    const double w = std::trunc(range / df + 0.5);
    return w >= 1.0 && w < 4294967296.0 ? uint64_t(w) : 1;
}

// Truncates toward zero and saturates beyond about ±9e18. A NaN fails the first test and also
// fails c > 0, so it becomes INT64_MIN: every bin is then past the cutoff.
int64_t CutoffBin(double cutoff, double df) {
    const double c = std::trunc(cutoff / df);
    return c < 9e18 && c > -9e18 ? int64_t(c) : (c > 0 ? INT64_MAX : INT64_MIN);
}

// Fewest magnitudes a floor is estimated from. Two bins give a floor
// (median + 3 SD of two values) above either of them, so a line in such a
// band was never cut; a lone line among n quiet bins raises their SD to
// line / sqrt(n), so untrimmed it stands above k SDs only when n > k^2.
constexpr uint64_t kFloorMinBins = 16;

// The window is floor(k²) + 1 bins with a minimum of 16, so a lone line can stand out of its own
// window. Example: num_sd 3 gives 10, raised to 16; num_sd 6 gives 37. For k of 1e4 or more the
// count is held at 1e8.
uint64_t FloorWindowBins(float num_sd) {
    const double k = std::fabs(double(num_sd));
    const double lone_line = k < 1e4 ? std::floor(k * k) + 1.0 : 1e8;
    return std::max<uint64_t>(kFloorMinBins, uint64_t(lone_line));
}

// A block narrower than the window takes its statistics from the window's
// worth of bins centred on it (kept inside the spectrum). Near a strong line
// off the bin grid those bins all hold the line's leakage, whose floor lets
// most of it through as random; so such a block takes the lower of that
// floor and the floor of the nearest block wide enough for statistics of
// its own. `magnitudes`: room for bins values the caller lends, or null.
VelkStatus NoiseFloor(const qmx_complex64* x, uint32_t bins, const VelkNoiseFloorAlgParams& p,
                      double dt, double** floor, VelkHandle* handle, double* magnitudes = nullptr) {
    // A spectrum of bins bins is taken as one-sided from a real record of 2·bins − 2 samples.
    // Example: bins 5 means 8 samples, so df = 1/(8·dt).
    if (x == nullptr) return Velk_ERR_PARAM_INVALID;
    if (bins == 0) return Velk_ERR_PARAM_RANGE;
    if (floor == nullptr || handle == nullptr) return Velk_ERR_PARAM_INVALID;
    const double df = 1.0 / ((2.0 * double(bins) - 2.0) * dt);
    const uint64_t w1 = BandBins(p.dNoiseFreqRange1, df), w2 = BandBins(p.dNoiseFreqRange2, df),
                   w3 = BandBins(p.dNoiseFreqRange3, df);
    int64_t c1 = CutoffBin(p.dNoiseFloorCutoff1, df);
    const int64_t c2 = CutoffBin(p.dNoiseFloorCutoff2, df);
    // The window never exceeds the spectrum, which keeps bins − window from wrapping below.
    const uint64_t window = std::min<uint64_t>(bins, FloorWindowBins(p.fNumStandardDeviations));

    std::vector<double> scratch, own;
    try {
        // The scratch must hold the largest block that statistics are taken from: the widest band
        // or the window, capped at the spectrum.
        scratch.resize(std::min<uint64_t>(bins, std::max({w1, w2, w3, window})));
        if (magnitudes == nullptr) {
            own.resize(bins);
            magnitudes = own.data();
        }
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    // A non-null *floor is a buffer the caller lends, and it is filled in place. Only a floor
    // allocated here has its handle handed back.
    double* out = *floor;
    OwnedHandle owned;
    if (out == nullptr) {
        const VelkStatus st = velk::AllocateArray(uint64_t{bins}, &out, owned.out());
        if (st != Velk_SUCCESS) return st;
    }
    const double* m = magnitudes;
    // The magnitudes fill the lent or owned buffer. m reads the same memory.
    qmx_status q = qmx_magnitude_c64(x, magnitudes, int(bins));
    if (q != 0) return velk::PrimitiveFailure(q);
    // A single bin has no deviation: nothing in it is limited.
    std::copy(m, m + bins, out);

    // One band block: its bin range and the floor computed for it.
    struct Block {
        uint64_t begin, end;
        double floor;
    };
    // The last block wide enough for its own statistics. Narrow blocks after it wait in narrow
    // until the next wide block or the end.
    std::optional<Block> wide_before;
    std::vector<Block> narrow;  // since the last wide block
    // Each waiting narrow block takes the lower of its own floor and the floor of the nearer wide
    // neighbour; at an equal distance it takes the lowest of all three. A missing side counts as
    // infinitely far. Example: narrow [100,110), wide before ending at 90, wide after starting at
    // 130: the distances are 10 and 20, so the floor before is used.
    const auto settle = [&](const Block* wide_after) {
        for (const Block& n : narrow) {
            double f = n.floor;
            const uint64_t before = wide_before ? n.begin - wide_before->end : UINT64_MAX;
            const uint64_t after = wide_after ? wide_after->begin - n.end : UINT64_MAX;
            if (wide_before && before <= after) f = std::min(f, wide_before->floor);
            if (wide_after && after <= before) f = std::min(f, wide_after->floor);
            std::fill(out + n.begin, out + n.end, f);
        }
        narrow.clear();
    };
    // Band widths change by cutoff: w1 up to cutoff 1, w2 up to cutoff 2, w3 after it. armed turns
    // false once the last width is chosen.
    uint64_t w = w1;
    bool armed = true;
    for (uint64_t b = 0; b < bins;) {
        // The last block may be shorter than the band width.
        const uint64_t len = std::min<uint64_t>(w, bins - b);
        const bool wide = len >= window;
        // A narrow block takes its statistics from the window centred on it, clamped into the
        // spectrum. Example: window 16 and a block of 4 at b = 2: before = 6, so lo clamps to 0.
        const uint64_t before = wide ? 0 : (window - len) / 2;
        const uint64_t lo =
            wide ? b : std::min(b > before ? b - before : 0, uint64_t{bins} - window);
        const uint64_t n = wide ? len : window;
        // Only when bins is 1 is n below 2; that block keeps its magnitudes as its floor.
        if (n >= 2) {
            FloorStats s{};
            const VelkStatus st =
                TrimmedFloorStatistics(m + lo, n, p.fMultFromMedianToIgnore, scratch.data(), s);
            if (st != Velk_SUCCESS) return st;
            // The floor is median + num_sd × SD of the trimmed statistics.
            const Block block{b, b + len, double(p.fNumStandardDeviations) * s.sd + s.median};
            // A wide block writes its floor at once and then settles the narrow blocks before it.
            // It must become wide_before only after that, so it acts as their after neighbour.
            if (wide) {
                std::fill(out + b, out + b + len, block.floor);
                settle(&block);
                wide_before = block;
            } else {
                try {
                    narrow.push_back(block);
                } catch (const std::bad_alloc&) {
                    return Velk_ERR_MEMORY;
                }
            }
        }
        b += len;
        // A block's width is chosen where it starts, so a block can reach past a cutoff. The loop
        // handles a block that passes both cutoffs at once: past c1 only, it takes w2 and moves c1
        // to c2; past c2, it takes w3 and stops. The first block is w1 wide even for a cutoff
        // below 0.
        while (armed && int64_t(b) > c1) {
            if (int64_t(b) > c2) {
                w = w3;
                armed = false;
            } else {
                w = w2;
                c1 = c2;
            }
        }
    }
    // Narrow blocks after the last wide one are settled against the wide block before them alone.
    settle(nullptr);
    *floor = out;
    *handle = owned.release();
    return Velk_SUCCESS;
}

// `magnitudes`: room for bins values the caller lends, or null.
VelkStatus LimitToFloor(const qmx_complex64* x, const double* floor, uint32_t bins, double offset,
                        qmx_complex64** result, VelkHandle* handle, double* magnitudes = nullptr) {
    if (x == nullptr || floor == nullptr || result == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    if (bins == 0) return Velk_ERR_PARAM_RANGE;
    // With no lent buffer, the magnitudes use a temporary vector.
    std::vector<double> own;
    if (magnitudes == nullptr) {
        try {
            own.resize(bins);
        } catch (const std::bad_alloc&) {
            return Velk_ERR_MEMORY;
        }
        magnitudes = own.data();
    }
    double* m = magnitudes;
    const qmx_status q = qmx_magnitude_c64(x, m, int(bins));
    if (q != 0) return velk::PrimitiveFailure(q);
    // A non-null *result is written in place; Separate passes the spectrum's own block here. Each
    // out[k] depends only on x[k] and on m[k], computed earlier, so the output may be the input
    // itself.
    qmx_complex64* out = *result;
    OwnedHandle owned;
    if (out == nullptr) {
        const VelkStatus st = velk::AllocateArray(uint64_t{bins}, &out, owned.out());
        if (st != Velk_SUCCESS) return st;
    }
    // Bin 0 is never scaled. A bin above its floor is scaled to the magnitude floor − offset with
    // its phase kept. Example: magnitude 5, floor 2, offset 0 gives a scale of 0.4 and a magnitude
    // of 2.
    for (uint32_t k = 0; k < bins; ++k) {
        if (k > 0 && m[k] > floor[k]) {
            const double scale = (floor[k] - offset) / m[k];
            out[k] = {x[k].re * scale, x[k].im * scale};
        } else {
            out[k] = x[k];
        }
    }
    *result = out;
    *handle = owned.release();
    return Velk_SUCCESS;
}

// ----------------------------------------------------------- display block

// After a failure. The library's block releases what it holds; a caller's
// block gives back the arrays made in it since `entry` (the block as the
// outermost call found it), and those it held then stay the caller's.
void ClearDisplay(VelkJitterSpectrumBlock* block, const VelkJitterSpectrumBlock& entry) {
    // The library's own block has its held handles released through the kept-handle path.
    if (block == &velk::Kept().kept.spectrum) {
        velk::ReleaseKeptHandle(block->hSpectra12);
        velk::ReleaseKeptHandle(block->hSpectrum3);
    } else {
        // A caller's block frees only the handles that appeared since entry, so arrays the caller
        // already held are never freed here.
        for (const VelkHandle h : {block->hSpectra12, block->hSpectrum3})
            if (h != 0 && h != entry.hSpectra12 && h != entry.hSpectrum3) Velk_HANDLE_FREE(h);
    }
    *block = VelkJitterSpectrumBlock{};
    // The same minimum and maximum an absent spectrum stores (min 1.0 above max 0.0), marking an
    // empty range.
    block->dSpectrum1Min = block->dSpectrum2Min = block->dSpectrum3Min = 1.0;
}

// The defaults stand for an absent spectrum or one too short for extremes, since min above max
// marks the range as empty.
struct Extremes {
    double min = 1.0;
    double max = 0.0;
    double peak_freq = 0.0;
    // Into one spectrum's pointer, minimum, maximum and peak fields.
    void Store(double* values, double*& pointer, double& lo, double& hi, double& peak) const {
        // A null values pointer stores a null spectrum pointer with the empty extremes.
        pointer = values;
        lo = min;
        hi = max;
        peak = peak_freq;
    }
};

// Bins a display quotient takes at a time: each bin's quotient and
// magnitude are its own, so the pieces give the bits of the whole, and a
// record-length scratch block (fresh pages at the separation's peak) is
// spared.
constexpr uint32_t kDisplayPiece = 4096;

// |X[k]| / bins into out; extremes over bins 2 to the end. scratch holds
// kDisplayPiece bins (or all of them, when fewer).
VelkStatus Magnitudes(const qmx_complex64* x, uint32_t bins, double df, double* out,
                      qmx_complex64* scratch, Extremes& e) {
    // Example: 10000 bins are done in pieces of 4096, 4096 and 1808 bins, each divided by 10000
    // into the scratch and then turned into magnitudes.
    const qmx_complex64 divisor{double(bins), 0.0};
    for (uint32_t k = 0; k < bins; k += kDisplayPiece) {
        const int len = int(std::min(kDisplayPiece, bins - k));
        qmx_status q = qmx_div_const_c64(x + k, divisor, scratch, len);
        if (q == 0) q = qmx_magnitude_c64(scratch, out + k, len);
        if (q != 0) return velk::PrimitiveFailure(q);
    }
    if (bins < 3) return Velk_SUCCESS;  // an empty range: as an absent spectrum
    // Bins 0 and 1 are left out of the extremes. Ties in the maximum give the first such bin as
    // the peak, at its index × df.
    const double* lo = std::min_element(out + 2, out + bins);
    const double* hi = std::max_element(out + 2, out + bins);
    e.min = *lo;
    e.max = *hi;
    e.peak_freq = double(hi - out) * df;
    return Velk_SUCCESS;
}

VelkStatus Display(int32_t kind, uint32_t bins, const qmx_complex64* s1, const qmx_complex64* s2,
                   double df, uint32_t bins3, const qmx_complex64* s3, double df3,
                   VelkJitterSpectrumBlock* block, const VelkJitterSpectrumBlock* entry = nullptr) {
    if (block == nullptr) return Velk_ERR_PARAM_INVALID;
    // With no spectrum at all, the block is left exactly as it was.
    if (s1 == nullptr && s2 == nullptr && s3 == nullptr) return Velk_SUCCESS;
    // Separate passes its own copy of the entry block, so a failure in its second call still
    // clears against the block as the separation found it, and not against what the first call
    // wrote.
    const VelkJitterSpectrumBlock on_entry = entry != nullptr ? *entry : *block;
    const bool lib = block == &velk::Kept().kept.spectrum;
    // Written before it is read: not zeroed.
    std::unique_ptr<qmx_complex64[]> scratch(new (std::nothrow) qmx_complex64[std::min(
        kDisplayPiece, std::max(s1 || s2 ? bins : 0u, s3 ? bins3 : 0u))]);
    if (scratch == nullptr) {
        ClearDisplay(block, on_entry);
        return Velk_ERR_MEMORY;
    }
    const auto fail = [&](VelkStatus st) {
        ClearDisplay(block, on_entry);
        return st;
    };
    if (s1 != nullptr || s2 != nullptr) {
        // One array holds spectra 1 and 2. Spectrum 2 follows spectrum 1 when both are present,
        // and starts the array when it is alone.
        const uint64_t given = uint64_t(s1 != nullptr) + uint64_t(s2 != nullptr);
        double* mem = nullptr;
        OwnedHandle owned;
        VelkStatus st =
            bins == 0 ? Velk_ERR_MEMORY : velk::AllocateArray(given * bins, &mem, owned.out());
        if (st != Velk_SUCCESS) return fail(st);
        velk::PrefaultForWrite(mem, given * bins * sizeof *mem);
        Extremes e1, e2;
        double* p1 = nullptr;
        double* p2 = nullptr;
        if (s1 != nullptr) {
            p1 = mem;
            st = Magnitudes(s1, bins, df, p1, scratch.get(), e1);
            if (st != Velk_SUCCESS) return fail(st);
        }
        if (s2 != nullptr) {
            p2 = mem + (s1 != nullptr ? bins : 0);
            st = Magnitudes(s2, bins, df, p2, scratch.get(), e2);
            if (st != Velk_SUCCESS) return fail(st);
        }
        // The library block's previous pair is released only after both new arrays are filled,
        // just before the new handle takes its place.
        if (lib) velk::ReleaseKeptHandle(block->hSpectra12);
        block->ulNumBins = bins;
        block->dFreqStep = df;
        e1.Store(p1, block->pdSpectrum1, block->dSpectrum1Min, block->dSpectrum1Max,
                 block->dSpectrum1PeakFreq);
        e2.Store(p2, block->pdSpectrum2, block->dSpectrum2Min, block->dSpectrum2Max,
                 block->dSpectrum2PeakFreq);
        block->hSpectra12 = owned.release();
    }
    // Spectrum 3 gets its own array, bin count and step, and the kind is stored with it.
    if (s3 != nullptr) {
        double* mem = nullptr;
        OwnedHandle owned;
        VelkStatus st =
            bins3 == 0 ? Velk_ERR_MEMORY : velk::AllocateArray(uint64_t{bins3}, &mem, owned.out());
        if (st != Velk_SUCCESS) return fail(st);
        Extremes e3;
        st = Magnitudes(s3, bins3, df3, mem, scratch.get(), e3);
        if (st != Velk_SUCCESS) return fail(st);
        if (lib) velk::ReleaseKeptHandle(block->hSpectrum3);
        block->iSpectrum3Kind = kind;
        block->ulNumBins3 = bins3;
        block->dFreqStep3 = df3;
        e3.Store(mem, block->pdSpectrum3, block->dSpectrum3Min, block->dSpectrum3Max,
                 block->dSpectrum3PeakFreq);
        block->hSpectrum3 = owned.release();
    }
    return Velk_SUCCESS;
}

// ---------------------------------------------------------------- separation

struct Out {
    // A sequence handed back in its spectrum's block: the values pointer, the sample count, the
    // spacing and the block's handle.
    double* values = nullptr;
    uint32_t count = 0;
    double dt = 0.0;
    OwnedHandle handle;
};

VelkStatus Separate(const double* seq, uint32_t n, double dt, VelkFilterOrder order,
                    double brick_floor, const VelkSrisFilterParams* filter,
                    const double* poles_zeros, double** filtered, uint32_t* filtered_count,
                    double* filtered_dt, VelkHandle* filtered_handle,
                    const VelkNoiseFloorAlgParams* nf, double** random, uint32_t* random_count,
                    double* random_dt, VelkHandle* random_handle, VelkJitterSpectrumBlock* display,
                    const VelkGenCompParams* params, bool take_out_end_line) {
    // Records a cause prefixed with "separation:" and returns the code.
    const auto refuse = [](VelkStatus code, const char* cause) {
        SetStatusCause(code, "separation: %s", cause);
        return code;
    };
    if (seq == nullptr) return refuse(Velk_ERR_PARAM_INVALID, "no sequence");
    // Places for the filtered sequence are needed only when a filter is given. The random places
    // are always needed.
    if (filter != nullptr && (filtered == nullptr || filtered_count == nullptr ||
                              filtered_dt == nullptr || filtered_handle == nullptr))
        return refuse(Velk_ERR_PARAM_INVALID, "no place for the filtered sequence");
    if (random == nullptr || random_count == nullptr || random_dt == nullptr ||
        random_handle == nullptr)
        return refuse(Velk_ERR_PARAM_INVALID, "no place for the random sequence");
    if (n == 0) return refuse(Velk_ERR_PARAM_RANGE, "an empty sequence");
    if (!(dt > 0.0)) return refuse(Velk_ERR_PARAM_RANGE, "a spacing that is not above 0");
    // Both display calls below clear against the block as this call found it.
    const VelkJitterSpectrumBlock display_entry =
        display != nullptr ? *display : VelkJitterSpectrumBlock{};
    velk::RealTransform transform;
    velk::Spectrum x;
    // With take_out_end_line, TakeOutEndLine is passed to the forward transform as its adjustment;
    // otherwise the sequence is transformed as given.
    VelkStatus st = take_out_end_line
                        ? transform.ForwardAdjusted(seq, n, dt, velk::TakeOutEndLine, x)
                        : transform.Forward(seq, n, dt, x);
    if (st != Velk_SUCCESS) return st;
    const uint32_t bins = x.count;
    // Sequences come back in their spectrum's block, transformed in place.
    const auto sequence_of = [&](qmx_complex64* spectrum, OwnedHandle& block, Out& out) {
        out.values = reinterpret_cast<double*>(spectrum);
        out.count = n;
        out.dt = 1.0 / (double(n) * x.df);
        *out.handle.out() = block.release();
    };

    Out f;
    qmx_complex64* spectrum = x.bins;
    OwnedHandle y_handle;
    if (filter != nullptr) {
        // The unfiltered spectrum is read again only by the noise floor and
        // the display; without them it is filtered in its own block.
        qmx_complex64* y = x.bins;
        // A filter without noise floor or display filters x.bins in place. Otherwise the
        // unfiltered bins are copied first, because the floor and the display still read them.
        if (nf != nullptr || display != nullptr) {
            st = velk::AllocateArray(uint64_t{bins}, &y, y_handle.out());
            if (st != Velk_SUCCESS) return st;
            velk::PrefaultForWrite(y, uint64_t{bins} * sizeof *y);
            std::copy(x.bins, x.bins + bins, y);
        }
        st = ApplyClockRecovery(y, bins, x.df, order, brick_floor, filter, poles_zeros, params);
        if (st != Velk_SUCCESS) return st;
        if (display != nullptr) {
            // Display spectra 1 and 2 are the unfiltered and filtered spectra. The block's own
            // kind is passed through, and spectrum 3 is left for the noise floor step.
            st = Display(display->iSpectrum3Kind, bins, x.bins, y, x.df, 0, nullptr, 0.0, display,
                         &display_entry);
            if (st != Velk_SUCCESS) return st;
        }
        spectrum = y;
    }

    Out r;
    if (nf != nullptr) {
        // The floor and the magnitudes (the floor's, then the limiter's) in
        // the transform's work area, idle until the inverse, when it has
        // room for both.
        double* lent = transform.IdleWork<double>(2 * uint64_t{bins});
        double* floor = lent;
        OwnedHandle floor_handle;
        st = NoiseFloor(spectrum, bins, *nf, dt, &floor, floor_handle.out(),
                        lent != nullptr ? lent + bins : nullptr);
        if (st != Velk_SUCCESS) return st;
        // The limited spectrum takes the unfiltered one's block, which is
        // no longer needed (or is the spectrum itself without a filter).
        qmx_complex64* limited = x.bins;
        // limited is non-null, so LimitToFloor writes into x.bins and allocates nothing for this
        // handle.
        OwnedHandle unused;
        st = LimitToFloor(spectrum, floor, bins, 0.0, &limited, unused.out(),
                          lent != nullptr ? lent + bins : nullptr);
        if (st != Velk_SUCCESS) return st;
        // The floor's own block, if one was allocated, is released once limiting is done.
        floor_handle.reset();
        // A kind of 0 asks for no spectrum 3.
        if (display != nullptr && display->iSpectrum3Kind != 0) {
            st = Display(display->iSpectrum3Kind, 0, nullptr, nullptr, 0.0, bins, limited, x.df,
                         display, &display_entry);
            if (st != Velk_SUCCESS) return st;
        }
        // Both sequences from one call: a single transform for the two
        // where the length allows.
        st = filter != nullptr ? transform.InversePairInPlace(limited, spectrum)
                               : transform.InverseInPlace(limited);
        if (st != Velk_SUCCESS) return st;
        sequence_of(limited, x.block, r);
    } else if (filter != nullptr) {
        // A filter without a noise floor inverts only the filtered spectrum.
        st = transform.InverseInPlace(spectrum);
        if (st != Velk_SUCCESS) return st;
    }
    // The filtered sequence lives in x.block when it was filtered in place, and in its own copy's
    // block otherwise.
    if (filter != nullptr) sequence_of(spectrum, spectrum == x.bins ? x.block : y_handle, f);

    // Without a noise floor, r keeps its defaults, so the random outputs come back as a null
    // pointer with count 0 and spacing 0.
    if (filter != nullptr) {
        *filtered = f.values;
        *filtered_count = f.count;
        *filtered_dt = f.dt;
        *filtered_handle = f.handle.release();
    }
    *random = r.values;
    *random_count = r.count;
    *random_dt = r.dt;
    *random_handle = r.handle.release();
    return Velk_SUCCESS;
}

}  // namespace

namespace velk {

// True when the record spans at least 100 periods of the corner, and never for the brick wall.
// Example: a corner of 1e6, n = 1e5 and dt = 1e-9 give exactly 100.
bool TracksRamp(VelkFilterOrder order, const VelkSrisFilterParams* filter, uint32_t n, double dt) {
    // The SRIS response's own high-pass lies near 1 MHz.
    const double corner = order == VELK_SRIS_FILTER_ORDER ? 1e6 : filter->sFilterParams.dFc;
    return order != BRICK_WALL && corner * double(n) * dt >= 100.0;
}

void TakeOutEndLine(double* seq, uint32_t n) {
    constexpr uint32_t kEnd = 16;
    // Records shorter than 64 samples are left unchanged.
    if (n < 4 * kEnd) return;
    double first = 0, last = 0;
    for (uint32_t i = 0; i < kEnd; ++i) {
        first += seq[i];
        last += seq[n - kEnd + i];
    }
    first /= kEnd;
    last /= kEnd;
    // The means sit at the middle of their blocks.
    const double from = 0.5 * (kEnd - 1), step = (last - first) / double(n - kEnd);
    for (uint32_t i = 0; i < n; ++i) seq[i] -= first + step * (double(i) - from);
}

// Transforms into the caller's spectrum buffer and work area, applies the clock-recovery chain,
// then inverts in place. n and dt are left for ForwardInto to check.
VelkStatus FilterSequenceInto(const double* seq, uint32_t n, double dt, VelkFilterOrder order,
                              double brick_floor, const VelkSrisFilterParams* filter,
                              const double* poles_zeros, const VelkGenCompParams* params,
                              qmx_complex64* spectrum, uint8_t* work, uint64_t work_bytes) {
    if (seq == nullptr || filter == nullptr || spectrum == nullptr) return Velk_ERR_PARAM_INVALID;
    RealTransform transform;
    Spectrum x;
    VelkStatus st = transform.ForwardInto(seq, n, dt, spectrum, work, work_bytes, x);
    if (st != Velk_SUCCESS) return st;
    st = ApplyClockRecovery(x.bins, x.count, x.df, order, brick_floor, filter, poles_zeros, params);
    if (st != Velk_SUCCESS) return st;
    return transform.InverseInPlace(x.bins);
}

VelkStatus SeparateWithoutEndLine(const double* sequence, uint32_t count, double dt,
                                  VelkFilterOrder order, double brick_floor,
                                  const VelkSrisFilterParams* filter, const double* poles_zeros,
                                  double** filtered, uint32_t* filtered_count, double* filtered_dt,
                                  VelkHandle* filtered_handle,
                                  const VelkNoiseFloorAlgParams* noise_floor, double** random,
                                  uint32_t* random_count, double* random_dt,
                                  VelkHandle* random_handle, VelkJitterSpectrumBlock* display,
                                  const VelkGenCompParams* params) {
    const ExportCall export_call;
    // The same separation with the end line taken out before the transform.
    return Separate(sequence, count, dt, order, brick_floor, filter, poles_zeros, filtered,
                    filtered_count, filtered_dt, filtered_handle, noise_floor, random, random_count,
                    random_dt, random_handle, display, params, true);
}

VelkStatus CheckClockRecoveryFilter(uint32_t n, double dt, VelkFilterOrder order,
                                    double brick_floor, const VelkSrisFilterParams* filter,
                                    const double* poles_zeros, const VelkGenCompParams* params) {
    if (filter == nullptr) return Velk_ERR_PARAM_INVALID;
    if (n == 0 || !(dt > 0.0)) return Velk_ERR_PARAM_RANGE;
    // Builds and checks the whole chain without a spectrum, for the bin count and step a record of
    // n samples would give. Example: n = 1000 gives 501 bins with df = 1/(1000·dt).
    return ApplyClockRecovery(nullptr, n / 2 + 1, 1.0 / (double(n) * dt), order, brick_floor,
                              filter, poles_zeros, params);
}

}  // namespace velk

extern "C" {

VELK_API VelkStatus VelkAPPLY_CDR_FIND_SEPARATION(
    const double* sequence, uint32_t count, double dt, uint32_t /*unused*/, VelkFilterOrder order,
    double brick_floor, const VelkSrisFilterParams* filter, const double* poles_zeros,
    double** filtered, uint32_t* filtered_count, double* filtered_dt, VelkHandle* filtered_handle,
    const VelkNoiseFloorAlgParams* noise_floor, double** random, uint32_t* random_count,
    double* random_dt, VelkHandle* random_handle, VelkJitterSpectrumBlock* display,
    const VelkGenCompParams* params) {
    const velk::ExportCall export_call;
    // The exported separation transforms the sequence as given, with no end line taken out.
    return Separate(sequence, count, dt, order, brick_floor, filter, poles_zeros, filtered,
                    filtered_count, filtered_dt, filtered_handle, noise_floor, random, random_count,
                    random_dt, random_handle, display, params, false);
}

VELK_API VelkStatus VelkFIND_NOISE_FLOOR(const qmx_complex64* spectrum, uint32_t bins, float num_sd,
                                         float mult_ignore, double cutoff1, double cutoff2,
                                         double range1, double range2, double range3, double dt,
                                         double** floor, VelkHandle* handle) {
    const velk::ExportCall export_call;
    // The loose arguments are packed in field order into the parameter block that Separate takes.
    // No buffer is lent, so the floor and magnitudes are allocated unless *floor is non-null.
    const VelkNoiseFloorAlgParams p{num_sd, mult_ignore, cutoff1, cutoff2, range1, range2, range3};
    return NoiseFloor(spectrum, bins, p, dt, floor, handle);
}

VELK_API VelkStatus VelkFIND_SPIKES_ABOVE_NOISE_FLOOR(const qmx_complex64* spectrum,
                                                      const double* floor, uint32_t bins,
                                                      double offset, qmx_complex64** result,
                                                      VelkHandle* handle) {
    const velk::ExportCall export_call;
    // The offset is passed to the caller as given; Separate itself always uses 0.
    return LimitToFloor(spectrum, floor, bins, offset, result, handle);
}

VELK_API VelkStatus Velk_PHASE_JITTER_DISPLAY(int32_t kind, uint32_t bins,
                                              const qmx_complex64* spectrum1,
                                              const qmx_complex64* spectrum2, double df,
                                              uint32_t bins3, const qmx_complex64* spectrum3,
                                              double df3, VelkJitterSpectrumBlock* block) {
    const velk::ExportCall export_call;
    // With no entry block, a failure clears against the block as this call found it.
    return Display(kind, bins, spectrum1, spectrum2, df, bins3, spectrum3, df3, block);
}

VELK_API VelkStatus VelkAPPLY_CLEANUP_FILTER(const double* sequence, uint32_t count, double dt,
                                             int32_t, int32_t, double brick_floor,
                                             const VelkSrisFilterParams* filter,
                                             const double* poles_zeros, double** out,
                                             uint32_t* out_count, double* out_dt,
                                             VelkHandle* handle, int32_t, int32_t, int32_t, int32_t,
                                             int32_t, VelkJitterSpectrumBlock* display) {
    const velk::ExportCall export_call;
    if (sequence == nullptr) return Velk_ERR_PARAM_INVALID;
    // Without a filter the call succeeds and leaves every output untouched.
    if (filter == nullptr) return Velk_SUCCESS;
    if (out == nullptr || out_count == nullptr || out_dt == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    velk::Spectrum x;
    VelkStatus st = velk::ForwardSpectrum(sequence, count, dt, x);
    if (st != Velk_SUCCESS) return st;
    qmx_complex64* y = nullptr;
    OwnedHandle y_handle;
    st = velk::AllocateArray(uint64_t{x.count}, &y, y_handle.out());
    if (st != Velk_SUCCESS) return st;
    std::copy(x.bins, x.bins + x.count, y);
    // A fixed chain on a copy: the SRIS response, then a first-order variant-0 response at 8.5
    // GHz, then a first-order variant-1 response at 10 MHz. The first failure stops it.
    st = ApplySris(y, x.count, x.df, filter);
    if (st == Velk_SUCCESS)
        st = ApplySimple(y, x.count, x.df, 0, FIRST_ORDER, poles_zeros, brick_floor, 8.5e9,
                         filter->sFilterParams.dZ);
    if (st == Velk_SUCCESS)
        st = ApplySimple(y, x.count, x.df, 1, FIRST_ORDER, poles_zeros, brick_floor, 1e7,
                         filter->sFilterParams.dZ);
    if (st == Velk_SUCCESS && display != nullptr)
        st = Display(display->iSpectrum3Kind, x.count, x.bins, y, x.df, 0, nullptr, 0.0, display);
    if (st != Velk_SUCCESS) return st;
    return velk::InverseSpectrum(y, x, out, out_count, out_dt, handle);
}

VELK_API VelkStatus VelkFIND_POSITIVE_AND_NEGATIVE_VALUES(const double* values, uint32_t start,
                                                          uint32_t end, uint32_t* positive_count,
                                                          double** positive,
                                                          uint32_t* negative_count,
                                                          double** negative, VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (values == nullptr || start >= end || positive_count == nullptr || positive == nullptr ||
        negative_count == nullptr || negative == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    const uint64_t length = velk::RangeLength(start, end);
    double* mem = nullptr;
    OwnedHandle owned;
    const VelkStatus st = velk::AllocateArray(length, &mem, owned.out());
    if (st != Velk_SUCCESS) return st;
    uint64_t front = 0, back = length;
    // Positives fill the array from the front in order, and negatives fill it from the back, so
    // they end up reversed. Zeros are only counted, as the gap left between the two.
    for (uint64_t i = start; i <= end; ++i) {
        const double v = values[i];
        if (v > 0.0)
            mem[front++] = v;
        else if (v < 0.0)
            mem[--back] = v;
    }
    // The slots left between the lists hold zeros, shared out from both ends.
    const uint64_t zeros = back - front;
    std::fill(mem + front, mem + back, 0.0);
    // An odd zero sits between the lists and belongs to neither. Example: [3,-1,0,2,0,0,-4] over a
    // range length of 7 gives front 2 and back 5, so 3 zeros and each 1. The positive list is
    // [3,2,0]; the negative list starts at 4 and is [0,-4,-1].
    const uint64_t each = zeros / 2;
    *positive_count = uint32_t(front + each);
    *negative_count = uint32_t(length - back + each);
    *positive = mem;
    *negative = mem + (back - each);
    *handle = owned.release();
    return Velk_SUCCESS;
}

}  // extern "C"
