// Real transforms of whole sequences for the separations: one-call
// forward and inverse, an object reused by length, and the per-thread scope
// that keeps such objects across the separations of one driver.
#include <algorithm>
#include <cstddef>
#include <new>

#include "frame/frame.h"
#include "frame/qmx_services.h"
#include "jitter/transform.h"

namespace velk {

namespace {

struct KeptTransform {
    uint32_t n;
    qmx_dft_spec* spec;
    uint8_t* work;
    uint64_t work_bytes;
};

// The objects of the scope alive on this thread. A few lengths at most: a
// length beyond them gets an object of its own, so nothing kept is ever
// released while a transform may still use it.
struct TransformKeeper {
    static constexpr size_t kLengths = 2;
    KeptTransform kept[kLengths]{};
    size_t count = 0;
};
thread_local TransformKeeper* g_keeper = nullptr;

void Release(qmx_dft_spec* spec, uint8_t* work) {
    if (spec != nullptr) qmx_dft_destroy_r64(spec);
    qmx_aligned_free(work);
}

// A real transform object of n points with its work area (null when it
// needs none): `lent` when it holds enough bytes, else a block of its own.
VelkStatus MakeTransform(uint32_t n, qmx_dft_spec** spec, uint8_t** work, uint64_t* work_size,
                         uint8_t* lent, uint64_t lent_bytes, bool* work_lent) {
    const qmx_status made = qmx_dft_create_r64(spec, int(n), qmx_scale_inverse, 0);
    if (made != 0) return PrimitiveFailure(made, Velk_ERR_FFT_DESCRIPTOR);
    int work_bytes = 0;
    const qmx_status sized = qmx_dft_work_size_r64(*spec, &work_bytes);
    if (sized != 0) return PrimitiveFailure(sized, Velk_ERR_FFT_DESCRIPTOR);
    if (work_bytes > 0 && lent != nullptr && lent_bytes >= uint64_t(work_bytes)) {
        *work = lent;
        *work_lent = true;
    } else if (work_bytes > 0) {
        *work = static_cast<uint8_t*>(qmx_aligned_alloc(work_bytes));
        if (*work == nullptr) return Velk_ERR_MEMORY;
    }
    *work_size = *work != nullptr ? uint64_t(work_bytes) : 0;
    return Velk_SUCCESS;
}

}  // namespace

TransformScope::TransformScope() {
    if (g_keeper != nullptr) return;
    g_keeper = new (std::nothrow) TransformKeeper;  // none: transforms of their own
    owner_ = g_keeper != nullptr;
}

TransformScope::~TransformScope() {
    if (!owner_) return;
    for (size_t i = 0; i < g_keeper->count; ++i)
        Release(g_keeper->kept[i].spec, g_keeper->kept[i].work);
    delete g_keeper;
    g_keeper = nullptr;
}

// The same transform as the one-call exports (a scaled inverse, the half
// spectrum layout), on the scope's object when one is alive.
VelkStatus ForwardSpectrum(const double* x, uint32_t n, double dt, Spectrum& s) {
    if (n == 0) return Velk_ERR_PARAM_RANGE;
    if (g_keeper != nullptr && x != nullptr) {
        RealTransform transform;
        return transform.Forward(x, n, dt, s);
    }
    double* raw = nullptr;
    VelkStatus st =
        VelkFFT_REAL_DOUBLE(x, 0, n - 1, dt, &s.count, &raw, &s.df, &s.odd, s.block.out());
    if (st != Velk_SUCCESS) return st;
    s.bins = reinterpret_cast<qmx_complex64*>(raw);
    return Velk_SUCCESS;
}

RealTransform::~RealTransform() {
    if (!borrowed_) Release(spec_, work_lent_ ? nullptr : work_);
}

VelkStatus RealTransform::Acquire(uint32_t n, uint8_t* lent, uint64_t lent_bytes) {
    if (n > uint32_t{INT32_MAX}) return PrimitiveFailure(qmxStsSizeErr, Velk_ERR_FFT_DESCRIPTOR);
    TransformKeeper* keeper = g_keeper;
    if (keeper != nullptr)
        for (size_t i = 0; i < keeper->count; ++i)
            if (keeper->kept[i].n == n) {
                spec_ = keeper->kept[i].spec;
                work_ = keeper->kept[i].work;
                work_bytes_ = keeper->kept[i].work_bytes;
                borrowed_ = true;
                return Velk_SUCCESS;
            }
    // A scope keeps its objects past this call: they get work of their own.
    if (keeper != nullptr) lent = nullptr;
    const VelkStatus made =
        MakeTransform(n, &spec_, &work_, &work_bytes_, lent, lent_bytes, &work_lent_);
    if (made != Velk_SUCCESS) return made;
    if (keeper != nullptr && keeper->count < TransformKeeper::kLengths) {
        keeper->kept[keeper->count++] = {n, spec_, work_, work_bytes_};
        borrowed_ = true;
    }
    return Velk_SUCCESS;
}

VelkStatus RealTransform::Forward(const double* x, uint32_t n, double dt, Spectrum& s) {
    if (n == 0) return Velk_ERR_PARAM_RANGE;
    if (!(dt > 0.0)) return Velk_ERR_PARAM_RANGE;
    VelkStatus st = Acquire(n);
    if (st != Velk_SUCCESS) return st;
    st = AllocateArray(uint64_t{n / 2 + 1}, &s.bins, s.block.out());
    if (st != Velk_SUCCESS) return st;
    PrefaultForWrite(s.bins, uint64_t{n / 2 + 1} * sizeof(qmx_complex64));
    return Transform(x, n, dt, s);
}

VelkStatus RealTransform::ForwardAdjusted(const double* x, uint32_t n, double dt,
                                          void (*adjust)(double*, uint32_t), Spectrum& s) {
    if (n == 0) return Velk_ERR_PARAM_RANGE;
    if (!(dt > 0.0)) return Velk_ERR_PARAM_RANGE;
    if (x == nullptr) return Velk_ERR_PARAM_INVALID;
    VelkStatus st = Acquire(n);
    if (st != Velk_SUCCESS) return st;
    st = AllocateArray(uint64_t{n / 2 + 1}, &s.bins, s.block.out());
    if (st != Velk_SUCCESS) return st;
    PrefaultForWrite(s.bins, uint64_t{n / 2 + 1} * sizeof(qmx_complex64));
    // n / 2 + 1 bins hold the n values.
    double* values = reinterpret_cast<double*>(s.bins);
    std::copy(x, x + n, values);
    if (adjust != nullptr) adjust(values, n);
    return Transform(values, n, dt, s);
}

VelkStatus RealTransform::ForwardInto(const double* x, uint32_t n, double dt, qmx_complex64* bins,
                                      uint8_t* work, uint64_t work_bytes, Spectrum& s) {
    if (n == 0) return Velk_ERR_PARAM_RANGE;
    if (!(dt > 0.0)) return Velk_ERR_PARAM_RANGE;
    const VelkStatus st = Acquire(n, work, work_bytes);
    if (st != Velk_SUCCESS) return st;
    s.block.reset();
    s.bins = bins;
    return Transform(x, n, dt, s);
}

VelkStatus RealTransform::Transform(const double* x, uint32_t n, double dt, Spectrum& s) const {
    const qmx_status done = qmx_dft_forward_r64(x, reinterpret_cast<double*>(s.bins), spec_, work_);
    if (done != 0) return PrimitiveFailure(done, Velk_ERR_FFT_COMPUTE);
    s.count = n / 2 + 1;
    s.df = 1.0 / (double(n) * dt);
    s.odd = int32_t(n % 2);
    return Velk_SUCCESS;
}

VelkStatus RealTransform::InverseInPlace(qmx_complex64* bins) const {
    double* raw = reinterpret_cast<double*>(bins);
    const qmx_status done = qmx_dft_inverse_r64(raw, raw, spec_, work_);
    return done == 0 ? Velk_SUCCESS : PrimitiveFailure(done, Velk_ERR_FFT_COMPUTE);
}

VelkStatus RealTransform::InversePairInPlace(qmx_complex64* first, qmx_complex64* second) const {
    double* a = reinterpret_cast<double*>(first);
    double* b = reinterpret_cast<double*>(second);
    const qmx_status done = qmx_dft_inverse_pair_r64(a, b, a, b, spec_, work_);
    return done == 0 ? Velk_SUCCESS : PrimitiveFailure(done, Velk_ERR_FFT_COMPUTE);
}

VelkStatus InverseSpectrum(const qmx_complex64* bins, uint32_t bin_count, int32_t odd, double df,
                           double** x, uint32_t* count, double* dt, VelkHandle* handle) {
    const uint64_t n = 2 * (uint64_t{bin_count} - 1) + uint64_t(odd);
    if (g_keeper == nullptr || bins == nullptr || bin_count == 0 || odd < 0 || odd > 1 || n == 0 ||
        n > uint64_t{INT32_MAX} || !(df > 0.0) || x == nullptr || count == nullptr ||
        dt == nullptr || handle == nullptr)
        return VelkIFFT_REAL_DOUBLE(reinterpret_cast<const double*>(bins), 0, bin_count - 1, df,
                                    uint32_t(odd), count, x, dt, handle);
    RealTransform transform;
    VelkStatus st = transform.Acquire(uint32_t(n));
    if (st != Velk_SUCCESS) return st;
    // n / 2 + 1 = bin_count bins, transformed in place into n values.
    qmx_complex64* out = nullptr;
    OwnedHandle block;
    st = AllocateArray(uint64_t{bin_count}, &out, block.out());
    if (st != Velk_SUCCESS) return st;
    std::copy(bins, bins + bin_count, out);
    st = transform.InverseInPlace(out);
    if (st != Velk_SUCCESS) return st;
    *x = reinterpret_cast<double*>(out);
    *count = uint32_t(n);
    *dt = 1.0 / (double(n) * df);
    *handle = block.release();
    return Velk_SUCCESS;
}

VelkStatus InverseSpectrum(const qmx_complex64* bins, const Spectrum& like, double** x,
                           uint32_t* count, double* dt, VelkHandle* handle) {
    return InverseSpectrum(bins, like.count, like.odd, like.df, x, count, dt, handle);
}

}  // namespace velk
