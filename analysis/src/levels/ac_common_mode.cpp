// AC common mode: peak-to-peak of the common-mode signal below a low-pass
// corner and inside a band, through first-order responses applied to its
// spectrum.
#include <algorithm>
#include <cmath>

#include "frame/frame.h"
#include "velk/filters.h"
#include "velk/levels.h"

namespace {

using velk::OwnedHandle;

// Spectrum x response, back to n samples; peak-to-peak of samples t..n-t-1.
VelkStatus FilteredPeakToPeak(const qmx_complex64* spectrum, const qmx_complex64* response,
                              uint32_t bins, double df, int32_t odd, uint32_t t, double* pp) {
    // The spectrum and response are multiplied bin by bin over all `bins` entries into a block of
    // the product's own, leaving both inputs unchanged, so the caller can pass the same spectrum
    // again with another response.
    qmx_complex64* product = nullptr;
    OwnedHandle product_handle;
    VelkStatus st = VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY(spectrum, response, 0, bins - 1, &product,
                                                      product_handle.out());
    if (st != Velk_SUCCESS) return st;
    uint32_t n = 0;
    double* x = nullptr;
    double dt = 0.0;
    OwnedHandle x_handle;
    // The product's complex bins are read as interleaved doubles, and the odd flag lets the
    // inverse rebuild the original sample count rather than 2 x (bins - 1).
    st = VelkIFFT_REAL_DOUBLE(reinterpret_cast<const double*>(product), 0, bins - 1, df,
                              uint32_t(odd), &n, &x, &dt, x_handle.out());
    if (st != Velk_SUCCESS) return st;
    // The samples no longer depend on the product, so its block is released before the search.
    product_handle.reset();
    // At least one sample must remain after t are dropped at each end; the sum is taken in 64 bits
    // so 2t + 1 cannot wrap. For n = 10 and t = 5 it needs 11, so the call fails.
    if (n < 2 * uint64_t(t) + 1) return Velk_ERR_PARAM_RANGE;
    const auto [lo, hi] = std::minmax_element(x + t, x + (n - t));
    *pp = *hi - *lo;
    return Velk_SUCCESS;
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_AC_COMMON_MODE_VOLTAGE(const float* samples, uint32_t count, float trim,
                                                double band_low, double band_high, double low_pass,
                                                double sample_interval, double* band_peak_to_peak,
                                                double* low_pass_peak_to_peak) {
    const velk::ExportCall export_call;
    // Below 2 samples there is no spectrum to filter.
    if (samples == nullptr || band_peak_to_peak == nullptr || low_pass_peak_to_peak == nullptr ||
        count < 2 || !(trim >= 0.0f && trim < 0.5f) || !(sample_interval > 0.0) ||
        !std::isfinite(sample_interval) || !(band_low > 0.0) || !(band_high > 0.0) ||
        !(low_pass > 0.0))
        return Velk_ERR_PARAM_RANGE;
    if (const VelkStatus bad = velk::RefuseNonFiniteSamples(samples, count, "common-mode");
        bad != Velk_SUCCESS)
        return bad;

    // The stretch whose ends meet: skip a falling start, drop an end that
    // lies farther from the first kept sample than the one before it.
    uint32_t first = 0, last = count - 1;
    while (first < last && std::fabs(samples[first]) > std::fabs(samples[first + 1])) ++first;
    // The gap is the distance between the first kept sample and the current last one. An end is
    // dropped while the sample before it lies closer to the first: with a first sample of 0.1, a
    // last of 0.5 and 0.2 before it, the gap of 0.4 shrinks to 0.1 and the walk goes on.
    double gap = std::fabs(double(samples[first]) - double(samples[last]));
    while (last > first && std::fabs(double(samples[first]) - double(samples[last - 1])) < gap) {
        --last;
        gap = std::fabs(double(samples[first]) - double(samples[last]));
    }
    const uint32_t n = last - first + 1;
    // If the falling start reached the last sample, nothing remains to transform.
    if (n < 2) return Velk_ERR_PARAM_RANGE;
    // t samples are left out at each end of the filtered result: n = 1000 and trim = 0.1 give t =
    // 100, so samples 100..899 are searched.
    const auto t = static_cast<uint32_t>(std::trunc(float(n) * trim));

    double* copy = nullptr;
    OwnedHandle copy_handle;
    VelkStatus st = velk::AllocateArray(n, &copy, copy_handle.out());
    if (st != Velk_SUCCESS) return st;
    double mean = 0.0;
    // The stretch is copied as doubles and its mean removed, so bin 0 of the spectrum is about
    // zero.
    for (uint32_t i = 0; i < n; ++i) mean += (copy[i] = samples[first + i]);
    mean /= n;
    for (uint32_t i = 0; i < n; ++i) copy[i] -= mean;

    uint32_t bins = 0;
    double* spectrum = nullptr;
    double df = 0.0;
    int32_t odd = 0;
    OwnedHandle spectrum_handle;
    st = VelkFFT_REAL_DOUBLE(copy, 0, n - 1, sample_interval, &bins, &spectrum, &df, &odd,
                             spectrum_handle.out());
    if (st != Velk_SUCCESS) return st;
    // The spectrum is a block of its own, so the copy is no longer needed.
    copy_handle.reset();
    const auto* spec = reinterpret_cast<const qmx_complex64*>(spectrum);

    qmx_complex64* lp = nullptr;
    OwnedHandle lp_handle;
    // The type 0 response at the low_pass corner gives the low-pass result.
    st = VelkGENERATE_FIRST_ORDER_FILTER(df, bins, 0, low_pass, &lp, lp_handle.out());
    if (st != Velk_SUCCESS) return st;
    double pp = 0.0;
    st = FilteredPeakToPeak(spec, lp, bins, df, odd, t, &pp);
    if (st != Velk_SUCCESS) return st;
    *low_pass_peak_to_peak = pp;
    lp_handle.reset();

    qmx_complex64* upper = nullptr;
    OwnedHandle upper_handle;
    st = VelkGENERATE_FIRST_ORDER_FILTER(df, bins, 0, band_high, &upper, upper_handle.out());
    if (st != Velk_SUCCESS) return st;
    qmx_complex64* lower = nullptr;
    OwnedHandle lower_handle;
    st = VelkGENERATE_FIRST_ORDER_FILTER(df, bins, 1, band_low, &lower, lower_handle.out());
    if (st != Velk_SUCCESS) return st;
    // Type 0 at band_high times type 1 at band_low makes the band response; the product is left in
    // `upper`'s block, so `lower` can be released.
    st = VelkMULTIPLY_COMPLEX_DOUBLE_ARRAY_INPLACE(upper, lower, 0, bins - 1);
    if (st != Velk_SUCCESS) return st;
    lower_handle.reset();
    // The same spectrum as the low-pass pass is used, because FilteredPeakToPeak only reads it.
    st = FilteredPeakToPeak(spec, upper, bins, df, odd, t, &pp);
    if (st != Velk_SUCCESS) return st;
    *band_peak_to_peak = pp;
    return Velk_SUCCESS;
}

}  // extern "C"
