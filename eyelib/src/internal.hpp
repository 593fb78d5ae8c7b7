// Internal interface of the eye and jitter library: the handle table, the
// numeric helpers, and the cores behind the exports. Cores take arguments
// that the exports have already checked and write into caller memory, so
// the compliance runs can use them on scratch buffers without handle slots.
#pragma once

#include <brellix/brellix.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>

namespace brellix {

// ---- status context

// Why the last failing call failed, beyond its status (empty when the status
// says it all); Brellix_STATUS_CONTEXT returns it.
void set_context(const char* text);
void clear_context();
const char* context();

// ---- numeric helpers

// Halves away from zero.
double round_half_away(double x);
inline int sign_of(double x) { return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0); }
inline bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

// ---- C-heap scratch buffers (no handle slot)

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using Buf = std::unique_ptr<T[], FreeDeleter>;

// n elements (at least one allocated); empty on overflow or exhausted heap.
template <class T>
Buf<T> alloc_buf(uint64_t n) {
    if (n > SIZE_MAX / sizeof(T)) return Buf<T>();
    size_t bytes = static_cast<size_t>(n ? n : 1) * sizeof(T);
    return Buf<T>(static_cast<T*>(std::malloc(bytes)));
}

// ---- handle table

// A block registered in the handle table; released on destruction unless
// handed out.
class HandleBlock {
  public:
    HandleBlock() = default;
    HandleBlock(const HandleBlock&) = delete;
    HandleBlock& operator=(const HandleBlock&) = delete;
    ~HandleBlock();
    // Brellix_ERR_MEMORY when the heap or the table is exhausted. zeroed:
    // every byte 0, as the heap hands it out (fresh pages stay untouched).
    BrellixStatus allocate(uint64_t bytes, bool zeroed = false);
    template <class T>
    T* as() const {
        return static_cast<T*>(ptr_);
    }
    BrellixHandle release() noexcept;

  private:
    void* ptr_ = nullptr;
    BrellixHandle handle_ = 0;
};

// ---- crossings

// Entries of the crossing buffer for a search over start..end.
uint64_t crossing_capacity(uint32_t start, uint32_t end, double unitInterval,
                           double sampleInterval);
// The search of Brellix_FIND_CROSSOVERS_FILT on checked arguments.
BrellixStatus find_crossings(const BrellixWaveform& wave, double hysteresis, double level,
                             uint32_t persistence, const BrellixIntervalLimits* limits,
                             uint32_t start, uint32_t end, int32_t edges, double* out,
                             uint64_t capacity, uint32_t& count, double& smallest);

// ---- interpolation

// Most bytes an upsampling, deskew or compliance run may hold at once (the
// caller's record not counted): 2^28 upsampled samples at 16 bytes each,
// room for the record, its point codes and the sinc transforms.
inline constexpr uint64_t kDefaultMemoryBudget = (uint64_t{1} << 28) * 16;
// Test hook: the budget in force.
extern uint64_t g_memory_budget;
// Brellix_ERR_MEMORY, with a context naming the bytes and samples, when
// bytes pass the budget or samples a 32-bit count; else success.
BrellixStatus check_memory(uint64_t bytes, uint64_t samples);

// Samples of the interpolation block for checked arguments (method 0..3,
// points >= 0, end - start >= 2), before trimming; 0 when a trimmed sinc
// result would keep nothing.
uint64_t interp_block_count(int32_t method, int32_t points, uint32_t start, uint32_t end,
                            bool trim);
// Bytes interpolate() holds besides the block it fills.
uint64_t interp_scratch_bytes(int32_t method, uint32_t start, uint32_t end);
// The new points of the periodic sinc interpolation of y[0 .. n) (n even):
// put(i, j, value) for the point j / stride after sample i, i < intervals,
// 0 < j < stride, before rounding to float. Short records take the direct
// sum, longer ones the FFT convolution; a test may ask for either.
enum class SincMethod { automatic, direct, fft };
inline constexpr uint64_t kSincDirectBelow = 2048;
using SincSink = std::function<void(uint64_t i, uint64_t j, double value)>;
bool sinc_uses_fft(uint64_t n);
// Bytes sinc_new_points holds while it works.
uint64_t sinc_scratch_bytes(uint64_t n, uint64_t intervals, SincMethod method);
BrellixStatus sinc_new_points(const float* y, uint64_t n, uint64_t intervals, uint64_t stride,
                              SincMethod method, const SincSink& put);
// Test hook: the method every sinc interpolation uses (automatic by default).
extern SincMethod g_sinc_method;

// Fills dst (interp_block_count samples) and describes the result in out.
BrellixStatus interpolate(int32_t method, const BrellixWaveform& wave, int32_t points,
                          uint32_t start, uint32_t end, bool trim, float* dst,
                          BrellixWaveform& out);

// ---- clock and jitter

// Largest magnitude of a computed count: rounded, it stays a 32-bit count.
inline constexpr double kCountReach = 2147483646.0;
// Unit intervals between crossing j-1 and j, given or computed from S.
// Inline for the clock's windows: the conversion truncates as
// round_half_away's does. A count beyond the reach (or of a NaN) is held at
// it; the exports and the runs refuse such intervals first (counts_fit).
inline int32_t interval_count(const double* x, const int32_t* counts, uint32_t j,
                              double samplesPerUI) {
    if (counts) return counts[j];
    const double q = (x[j] - x[j - 1]) / samplesPerUI;
    if (!(q > -kCountReach && q < kCountReach))
        return q > 0.0 ? int32_t(kCountReach) : -int32_t(kCountReach);
    return static_cast<int32_t>(q < 0.0 ? q - 0.5 : q + 0.5);
}
// Whether the computed count of every interval ending at crossings
// start + 1 .. end is within the reach and their magnitudes sum within
// 2^62 (the clock's sums); when not, the context names the first interval
// that is not.
bool counts_fit(const double* x, uint32_t start, uint32_t end, double samplesPerUI);
// Test hooks: how the minimum-deviation search finds the sign of each step
// (the same sign every way): over a bracket predicted from the step before,
// over a sample's bracket, or over all residuals; and the widest lanes its
// passes may use where the processor has them (the default: AVX-512).
enum class ClockSelection { predicted, bracketed, whole };
extern ClockSelection g_clock_selection;
enum class ClockLanes { baseline, avx2, avx512 };
extern ClockLanes g_clock_lanes;
// The widest lanes a pass may use: those the processor has (AVX-512 taken
// only beside AVX2), as far as the test hook (g_clock_lanes, g_eye_lanes)
// allows.
ClockLanes lanes_within(ClockLanes hook);
// Test hook: whether the predicted road counts whole blocks of crossings
// beyond the sure limits from their bounds (the default) or reads them.
extern bool g_clock_blocks;
// Median of values, reordering them.
double median_in_place(double* v, size_t n);
// The k-th smallest of n values and the (k-1)-th (the k-th itself for
// k = 0), as nth_element would leave them, in AVX-512 lanes where the
// processor, the test hook and the count allow it; false: take
// nth_element's.
struct Ranked {
    double at = 0.0, below = 0.0;
};
bool ranked_fast(const double* v, size_t n, size_t k, Ranked& out);
// The minimum-deviation slope of the crossings x over their running counts
// n (count of them; work holds count doubles), starting from the nominal
// slope. counts, weight and reach as min_deviation.cpp states them.
double slope_min_deviation(const double* x, const double* n, const int64_t* counts, int64_t weight,
                           double reach, double* work, size_t count, double nominal);
// sums: the running sums of counts over the whole record (sums[j] the sum of
// counts[1..j]), each within 2^62, or null; with them (and AVX-512 lanes
// allowed) a minimum-deviation window takes its whole counts as their
// differences.
BrellixStatus recover_clock(int32_t method, const double* x, const int32_t* counts,
                            double sampleInterval, double unitInterval, uint32_t start,
                            uint32_t end, double& outUI, const int64_t* sums = nullptr);
// end - start + 1 values into out.
void tie_values(const double* x, const int32_t* counts, uint32_t start, uint32_t end,
                double samplesPerUI, double* out);
BrellixStatus jitter_offset(int32_t method, std::span<const double> values, double& offset);
BrellixStatus jitter_stats(std::span<const double> values, double& peakPeak, double& medianPeak,
                           double& meanPeak, double& sumSquares);
// Median of a sorted copy; Brellix_ERR_MEMORY without room for the copy.
BrellixStatus median_of(std::span<const double> values, double& median);

// ---- passing path

BrellixStatus resolve_passing_path(const double* x, double sampleInterval, double unitInterval,
                                   uint32_t start, uint32_t end, const BrellixPathOptions& options,
                                   int32_t* out);

// ---- eyes

struct FoldedEye {
    double* x = nullptr;
    float* y = nullptr;
    uint32_t* sample = nullptr;  // sample index of each point, or null
    uint64_t capacity = 0;
    uint32_t count = 0;
    BrellixEyeVoltages volts{};
};
// Points a fold over start..end can produce.
inline uint64_t fold_capacity(uint32_t start, uint32_t end) {
    return 3 * (uint64_t(end) - start + 1);
}
// Test hook: the transition search of every fold starts at crossing 0 (the
// slow form the resumed search must match bit for bit).
extern bool g_fold_search_from_start;
BrellixStatus fold_eye(int32_t eyeType, const BrellixWaveform& wave, uint32_t crossingCount,
                       const double* crossings, uint32_t clockCount, const double* clock,
                       uint32_t start, uint32_t end, double offset, double pre, double post,
                       FoldedEye& eye);
// Both eyes of one fold in one pass: the points of unit intervals with a
// crossing near their boundary go to nearEye, the others to farEye (either
// may be null, or both the same eye); the voltages are those of every fold.
BrellixStatus fold_eyes(const BrellixWaveform& wave, uint32_t crossingCount,
                        const double* crossings, uint32_t clockCount, const double* clock,
                        uint32_t start, uint32_t end, double offset, double pre, double post,
                        BrellixEyeVoltages& volts, FoldedEye* nearEye, FoldedEye* farEye);
// Test hook: folds go sample by sample and an eye's band and mask tests run
// one after the other (the reference forms the faster ones must match bit
// for bit).
extern bool g_eye_window_reference;
// Test hook: the widest lanes the crossing search, the fold's points and the
// combined band and mask test may use where the processor has them
// (AVX-512: filters pass on only the samples that may cross and the points
// whose check can change anything, the fold's spans in its lanes; below it
// every sample and point visited, the fold's pairs and quads).
extern ClockLanes g_eye_lanes;
void reset_voltages(BrellixEyeVoltages& v);

// Band and mask test; codes are written at sample[i] when given, else at i.
BrellixStatus pass_fail(const BrellixEyePoints& points, const uint32_t* sample,
                        const BrellixTemplate& mask, float upper, float lower, int32_t testType,
                        const BrellixTemplateInfo* info, BrellixMarginBins* bins, int16_t& pass,
                        int32_t& violations, uint8_t* codes);
struct EyeTestOutcome {
    int16_t pass = 1;
    int32_t violations = 0;
};
// pass_fail's band test (EYE_TEST_LIMITS) and then its mask test
// (EYE_TEST_MASK) of the same points, codes and bins, in one pass.
BrellixStatus band_and_mask_test(const BrellixEyePoints& points, const uint32_t* sample,
                                 const BrellixTemplate& mask, float upper, float lower,
                                 const BrellixTemplateInfo* info, BrellixMarginBins* bins,
                                 EyeTestOutcome& band, EyeTestOutcome& inMask, uint8_t* codes);
void template_info(const BrellixTemplate& mask, BrellixTemplateInfo& info);
void reset_margin_bins(BrellixMarginBins& bins);
void reset_results(BrellixEyeResults& results);

}  // namespace brellix
