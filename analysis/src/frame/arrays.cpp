// Statistics over a range and array arithmetic into new handle blocks.
//
// A range is (start, end), both inclusive. Each export checks its own
// arguments first (pointers, then the range), allocates, then hands the
// arithmetic to the primitives; a block is released again when a later step
// fails.
#include <algorithm>
#include <bit>
#include <cmath>
#include <new>
#include <vector>

#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace {

using velk::OwnedHandle;

// Length of a range the primitives can take (a 32-bit signed count).
bool FitsPrimitive(uint32_t start, uint32_t end) {
    // For example, start 10 and end 19 is a ten-element range under the inclusive convention.
    return velk::RangeLength(start, end) <= uint64_t{INT32_MAX};
}

// IEEE total order as an unsigned key: -NaN < -inf < ... < -0 < +0 < ... <
// +inf < +NaN, so a sort stays well defined with NaNs in the data.
template <class T>
auto TotalOrderKey(T v) {
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    // This is the top bit, 0x80000000 for float.
    constexpr U sign = U{1} << (sizeof(T) * 8 - 1);
    const U bits = std::bit_cast<U>(v);
    // Negative values have all bits flipped, so a larger magnitude gets a smaller key.
    // Non-negative values get the top bit set, so they rank above every negative. For example,
    // +0.0f gives 0x80000000, −0.0f gives 0x7FFFFFFF, 1.0f gives 0xBF800000 and −1.0f gives
    // 0x407FFFFF.
    return (bits & sign) ? U(~bits) : U(bits | sign);
}

// Sorts a copy of the range by the total-order key and takes the middle element, or the mean of
// the two middle elements for an even count. The caller's array is not reordered.
template <class T>
VelkStatus Median(const T* values, uint32_t start, uint32_t end, T* median) {
    // A null array is reported as a range error, while a null output is reported as invalid. The
    // range is checked first.
    if (values == nullptr || end < start) return Velk_ERR_PARAM_RANGE;
    if (median == nullptr) return Velk_ERR_PARAM_INVALID;
    const uint64_t n = velk::RangeLength(start, end);
    // The cap is in bytes, so a double range is limited to a quarter of the float range's element
    // count.
    if (n * sizeof(T) > uint64_t{INT32_MAX}) return Velk_ERR_MEMORY;
    std::vector<T> copy;
    try {
        copy.assign(values + start, values + start + n);
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    std::sort(copy.begin(), copy.end(),
              [](T a, T b) { return TotalOrderKey(a) < TotalOrderKey(b); });
    const size_t half = static_cast<size_t>(n / 2);
    *median = (n % 2 == 1) ? copy[half] : (copy[half - 1] + copy[half]) * T(0.5);
    return Velk_SUCCESS;
}

// Hands the range to a min/max primitive that also returns positions. Each of the four outputs is
// optional.
template <class T, class Primitive>
VelkStatus MinMax(Primitive primitive, const T* values, uint32_t start, uint32_t end, T* minimum,
                  int32_t* min_position, T* maximum, int32_t* max_position) {
    if (values == nullptr || end < start || !FitsPrimitive(start, end)) return Velk_ERR_PARAM_RANGE;
    // The primitive starts from the first element; leading NaNs would stick.
    const T* first = values + start;
    const T* last = values + uint64_t{end} + 1;
    // If every element is NaN, no non-NaN start exists, so the whole range goes to the primitive
    // unchanged.
    const T* from = std::find_if(first, last, [](T v) { return !std::isnan(v); });
    if (from == last) from = first;
    T lo{}, hi{};
    int lo_at = 0, hi_at = 0;
    // Any non-zero status, warnings included, is returned as a failure.
    const qmx_status q = primitive(from, int(last - from), &lo, &lo_at, &hi, &hi_at);
    if (q != 0) return velk::PrimitiveFailure(q);
    // Positions come back relative to start, not to the array. For example, with start = 10, two
    // leading NaNs and a minimum at from + 3, min_position is 5, which is element 15.
    lo_at += int(from - first);
    hi_at += int(from - first);
    if (minimum) *minimum = lo;
    if (min_position) *min_position = lo_at;
    if (maximum) *maximum = hi;
    if (max_position) *max_position = hi_at;
    return Velk_SUCCESS;
}

// A statistic that reduces the range to one value through a primitive.
template <class T, class Primitive>
VelkStatus Reduce(Primitive primitive, const T* values, uint32_t start, uint32_t end, T* result) {
    // Only the output pointer is checked here; each caller checks the array and the range before
    // calling.
    if (result == nullptr) return Velk_ERR_PARAM_INVALID;
    T value{};
    // As in MinMax, a non-zero status of either sign fails the call.
    const qmx_status q = primitive(values + start, int(velk::RangeLength(start, end)), &value);
    if (q != 0) return velk::PrimitiveFailure(q);
    *result = value;
    return Velk_SUCCESS;
}

// The array exports refuse a null array and a range of fewer than two
// elements alike.
bool ValidRange(const void* a, const void* b, uint32_t start, uint32_t end) {
    // start < end means at least two elements, so a one-element inclusive range (start == end) is
    // refused.
    return a != nullptr && b != nullptr && start < end;
}

// result[i] = op(a[start + i], b[start + i]) into a new block. The
// primitive's status is not examined: it fails only on the null pointers and
// empty ranges refused here.
template <class T, class Primitive>
VelkStatus Binary(Primitive primitive, const T* a, const T* b, uint32_t start, uint32_t end,
                  T** result, VelkHandle* handle) {
    // Allocates one element per index of the range; the block goes to *handle only after the
    // primitive has written it.
    if (!ValidRange(a, b, start, end) || result == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    const uint64_t n = velk::RangeLength(start, end);
    T* out = nullptr;
    OwnedHandle owned;
    const VelkStatus st = velk::AllocateArray(n, &out, owned.out());
    if (st != Velk_SUCCESS) return st;
    (void)primitive(a + start, b + start, out, int(n));
    *result = out;
    *handle = owned.release();
    return Velk_SUCCESS;
}

// result[i] = f(values[start + i]) into a new block, computed here.
template <class T, class F>
VelkStatus Unary(F f, const T* values, uint32_t start, uint32_t end, T** result,
                 VelkHandle* handle) {
    if (!ValidRange(values, values, start, end) || result == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    const uint64_t n = velk::RangeLength(start, end);
    T* out = nullptr;
    OwnedHandle owned;
    const VelkStatus st = velk::AllocateArray(n, &out, owned.out());
    if (st != Velk_SUCCESS) return st;
    // The lambda gets the count as uint64_t, so ranges this helper accepts are not capped at the
    // int limit.
    f(values + start, out, n);
    *result = out;
    *handle = owned.release();
    return Velk_SUCCESS;
}

// Adapts the float mean to Reduce's three-argument call by supplying the trailing 0.
qmx_status MeanF32(const float* src, int len, float* mean) {
    return qmx_mean_f32(src, len, mean, 0);
}

// a - b: qmx_sub_f64 subtracts its first operand.
qmx_status SubtractSecondF64(const double* a, const double* b, double* d, int n) {
    return qmx_sub_f64(b, a, d, n);
}

}  // namespace

namespace velk {

// Refuses a bin size that is not positive and finite, or one giving more than max_bins bins over
// range, and records a cause text. For example, range 1.0 with bin 1e-6 gives 1e6 bins, which is
// refused if max_bins is 1e5.
VelkStatus CheckBinSize(const char* field, double bin, double range, double max_bins) {
    if (!(bin > 0.0) || !std::isfinite(bin)) {
        SetStatusCause(Velk_ERR_PARAM_RANGE, "%s %g is not a positive bin size", field, bin);
        return Velk_ERR_PARAM_RANGE;
    }
    // Unchecked, a tiny bin asks for millions of bins (seconds and hundreds
    // of megabytes) and gains nothing.
    const double bins = range / bin;
    // The negated test also refuses a NaN bin count, such as one from a NaN range.
    if (!(bins <= max_bins)) {
        SetStatusCause(Velk_ERR_PARAM_RANGE,
                       "%s %g gives %.3g bins over a span of %g; at most %.0f", field, bin, bins,
                       range, max_bins);
        return Velk_ERR_PARAM_RANGE;
    }
    return Velk_SUCCESS;
}

// Returns the peak-to-peak span of the samples, or 0 for a null or empty waveform.
double SampleSpan(const VelkWaveform* w) {
    if (w == nullptr || w->pfData == nullptr || w->ulNumSamples == 0) return 0.0;
    const auto [lo, hi] = std::minmax_element(w->pfData, w->pfData + w->ulNumSamples);
    // The difference is taken in double because 3e38 − (−3e38) would overflow float.
    return double(*hi) - double(*lo);
}

}  // namespace velk

extern "C" {

VELK_API VelkStatus Velk_MEDIAN_FLOAT(const float* values, uint32_t start, uint32_t end,
                                      float* median) {
    const velk::ExportCall export_call;
    return Median(values, start, end, median);
}

VELK_API VelkStatus Velk_MEDIAN_DOUBLE(const double* values, uint32_t start, uint32_t end,
                                       double* median) {
    const velk::ExportCall export_call;
    return Median(values, start, end, median);
}

VELK_API VelkStatus VelkFIND_MIN_MAX_FLOAT(const float* values, uint32_t start, uint32_t end,
                                           float* minimum, int32_t* min_position, float* maximum,
                                           int32_t* max_position) {
    const velk::ExportCall export_call;
    return MinMax(qmx_min_max_index_f32, values, start, end, minimum, min_position, maximum,
                  max_position);
}

VELK_API VelkStatus VelkFIND_MIN_MAX_DOUBLE(const double* values, uint32_t start, uint32_t end,
                                            double* minimum, int32_t* min_position, double* maximum,
                                            int32_t* max_position) {
    const velk::ExportCall export_call;
    return MinMax(qmx_min_max_index_f64, values, start, end, minimum, min_position, maximum,
                  max_position);
}

VELK_API VelkStatus VelkFIND_MEAN_FLOAT(const float* values, uint32_t start, uint32_t end,
                                        float* mean) {
    const velk::ExportCall export_call;
    // The checks run before Reduce, and all of them are reported as range errors.
    if (values == nullptr || end < start || !FitsPrimitive(start, end)) return Velk_ERR_PARAM_RANGE;
    return Reduce(MeanF32, values, start, end, mean);
}

VELK_API VelkStatus VelkFIND_MEAN_DOUBLE(const double* values, uint32_t start, uint32_t end,
                                         double* mean) {
    const velk::ExportCall export_call;
    if (values == nullptr || end < start || !FitsPrimitive(start, end)) return Velk_ERR_PARAM_RANGE;
    return Reduce(qmx_mean_f64, values, start, end, mean);
}

VELK_API VelkStatus VelkFIND_STD_DEV_DOUBLE(const double* values, uint32_t start, uint32_t end,
                                            double* std_dev) {
    const velk::ExportCall export_call;
    // Unlike the mean exports, a null array or a range of fewer than two elements is reported as
    // invalid here, before the length cap.
    if (!ValidRange(values, values, start, end)) return Velk_ERR_PARAM_INVALID;
    if (!FitsPrimitive(start, end)) return Velk_ERR_PARAM_RANGE;
    return Reduce(qmx_std_dev_f64, values, start, end, std_dev);
}

// No range checks of its own: a null array or fewer than two elements fail in
// the primitive and come back as Velk_ERR_COMPUTATION with its text.
VELK_API VelkStatus VelkFIND_STD_DEV_FLOAT(const float* values, uint32_t start, uint32_t end,
                                           float* std_dev) {
    const velk::ExportCall export_call;
    if (std_dev == nullptr) return Velk_ERR_PARAM_INVALID;
    // A reversed range becomes a count of 0, so the primitive reports it instead of this export.
    const uint64_t n = end < start ? 0 : velk::RangeLength(start, end);
    if (n > uint64_t{INT32_MAX}) return Velk_ERR_PARAM_RANGE;
    float value = 0.0f;
    // A null array is passed through as null for the primitive to refuse.
    const qmx_status q = qmx_std_dev_f32(values ? values + start : nullptr, int(n), &value, 0);
    if (q != 0) return velk::PrimitiveFailure(q);
    *std_dev = value;
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkSUBTRACT_ARRAYS(const double* a, const double* b, uint32_t start,
                                        uint32_t end, double** result, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Binary(SubtractSecondF64, a, b, start, end, result, handle);
}

VELK_API VelkStatus VelkLOG10_FLOAT_ARRAY(const float* values, uint32_t start, uint32_t end,
                                          float** result, VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (!ValidRange(values, values, start, end) || result == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    const uint64_t n = velk::RangeLength(start, end);
    float* out = nullptr;
    OwnedHandle owned;
    const VelkStatus st = velk::AllocateArray(n, &out, owned.out());
    if (st != Velk_SUCCESS) return st;
    // Warnings too: a zero or negative element is a failure here.
    const qmx_status q = qmx_log10_f32(values + start, out, int(n));
    if (q != 0) return velk::PrimitiveFailure(q);
    *result = out;
    *handle = owned.release();
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkLOG10_DOUBLE_ARRAY(const double* values, uint32_t start, uint32_t end,
                                           double** result, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Unary(
        [](const double* src, double* dst, uint64_t n) {
            // std::log10 gives −inf for 0 and NaN for a negative value without any status, unlike
            // the float export, which fails on them.
            std::transform(src, src + n, dst, [](double x) { return std::log10(x); });
        },
        values, start, end, result, handle);
}

VELK_API VelkStatus VelkACCUMULATE_ARRAY(const double* values, uint32_t start, uint32_t end,
                                         double** result, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Unary(
        [](const double* src, double* dst, uint64_t n) {
            double sum = 0.0;
            // Each output is the running sum so far: {1, 2, 3} becomes {1, 3, 6}.
            for (uint64_t i = 0; i < n; ++i) dst[i] = sum = (i == 0 ? src[0] : sum + src[i]);
        },
        values, start, end, result, handle);
}

VELK_API VelkStatus VelkGET_MAGNITUDE(const qmx_complex64* values, uint32_t count, double** result,
                                      VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (values == nullptr || result == nullptr || handle == nullptr) return Velk_ERR_PARAM_INVALID;
    if (count == 0) return Velk_ERR_PARAM_RANGE;
    double* out = nullptr;
    OwnedHandle owned;
    // One double per complex value, holding its magnitude.
    const VelkStatus st = velk::AllocateArray(count, &out, owned.out());
    if (st != Velk_SUCCESS) return st;
    const qmx_status q = qmx_magnitude_c64(values, out, int(count));
    if (q != 0) return velk::PrimitiveFailure(q);
    *result = out;
    *handle = owned.release();
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY_INPLACE(qmx_complex64* a,
                                                              const qmx_complex64* b,
                                                              uint32_t start, uint32_t end) {
    const velk::ExportCall export_call;
    if (!ValidRange(a, b, start, end)) return Velk_ERR_PARAM_INVALID;
    if (!FitsPrimitive(start, end)) return Velk_ERR_PARAM_RANGE;
    // The second pointer is the destination, so a[i] becomes a[i]·b[i] and b is left unchanged.
    const qmx_status q =
        qmx_mul_inplace_c64(b + start, a + start, int(velk::RangeLength(start, end)));
    return q != 0 ? velk::PrimitiveFailure(q) : Velk_SUCCESS;
}

VELK_API VelkStatus VelkMULTIPLY_COMPLEX_FLOAT_ARRAY_INPLACE(qmx_complex32* a,
                                                             const qmx_complex32* b, uint32_t start,
                                                             uint32_t end) {
    const velk::ExportCall export_call;
    if (!ValidRange(a, b, start, end)) return Velk_ERR_PARAM_INVALID;
    if (!FitsPrimitive(start, end)) return Velk_ERR_PARAM_RANGE;
    (void)qmx_mul_inplace_c32(b + start, a + start, int(velk::RangeLength(start, end)));
    return Velk_SUCCESS;
}

VELK_API VelkStatus VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY(const qmx_complex64* a,
                                                      const qmx_complex64* b, uint32_t start,
                                                      uint32_t end, qmx_complex64** result,
                                                      VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Binary(qmx_mul_c64, a, b, start, end, result, handle);
}

VELK_API VelkStatus VelkMULTIPLY_COMPLEX_FLOAT_ARRAY(const qmx_complex32* a, const qmx_complex32* b,
                                                     uint32_t start, uint32_t end,
                                                     qmx_complex32** result, VelkHandle* handle) {
    const velk::ExportCall export_call;
    // Each complex export shares Binary's rule: both arrays must be non-null and the range must
    // have at least two elements.
    return Binary(qmx_mul_c32, a, b, start, end, result, handle);
}

VELK_API VelkStatus VelkADD_COMPLEX_DOUBLE_ARRAY(const qmx_complex64* a, const qmx_complex64* b,
                                                 uint32_t start, uint32_t end,
                                                 qmx_complex64** result, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Binary(qmx_add_c64, a, b, start, end, result, handle);
}

VELK_API VelkStatus VelkADD_COMPLEX_FLOAT_ARRAY(const qmx_complex32* a, const qmx_complex32* b,
                                                uint32_t start, uint32_t end,
                                                qmx_complex32** result, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Binary(qmx_add_c32, a, b, start, end, result, handle);
}

// b - a: the second array minus the first, as qmx_sub_c64 computes it.
VELK_API VelkStatus VelkSUBTRACT_COMPLEX_DOUBLE_ARRAY(const qmx_complex64* a,
                                                      const qmx_complex64* b, uint32_t start,
                                                      uint32_t end, qmx_complex64** result,
                                                      VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Binary(qmx_sub_c64, a, b, start, end, result, handle);
}

VELK_API VelkStatus VelkSUBTRACT_COMPLEX_FLOAT_ARRAY(const qmx_complex32* a, const qmx_complex32* b,
                                                     uint32_t start, uint32_t end,
                                                     qmx_complex32** result, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return Binary(qmx_sub_c32, a, b, start, end, result, handle);
}

}  // extern "C"
