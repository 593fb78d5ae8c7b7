// Every entry of the vector, complex, statistics, special-function and memory
// lists in every build (the levels, and AVX2 where the machine has it) over one
// shared table of inputs, error cases included:
// statuses must be equal, element-wise outputs bit-identical, reductions
// within a stated tolerance, and nothing may be written past the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "qmx/detail/cpu_select.hpp"
#include "levels.hpp"
#include "qmx/special.h"

#define QMX_ENTRY QMX_DECLARE_BUILDS
#include "special.entries"
#undef QMX_ENTRY

namespace {

struct Case {
    int len;
    int misalign;     // elements by which every pointer is offset
    bool specials;    // NaN, infinities, -0, denormals and huge values in the data
    double constant;  // value of real constants; complex ones use (constant, -constant / 2)
    int extra_int;    // hint or scale factor
    int null_param;   // parameter index passed as a null pointer, -1 for none

    std::string describe() const {
        std::ostringstream s;
        s << "len " << len << " misalign " << misalign << (specials ? " specials" : "") << " const "
          << constant << " int " << extra_int << " null " << null_param;
        return s.str();
    }
};

std::vector<Case> shared_cases() {
    std::vector<Case> cases;
    const double constants[] = {2.5, 0.0, -0.0, 1.0, std::nan(""), INFINITY, 3.0, -1e-3};
    const int ints[] = {0, 1, 2, -3, 5, 40};
    int k = 0;
    for (int len : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 100, 1001})
        for (int misalign : {0, 1})
            for (bool specials : {false, true}) {
                cases.push_back({len, misalign, specials, constants[k % 8], ints[k % 6], -1});
                ++k;
            }
    for (double c : constants) cases.push_back({64, 0, true, c, 1, -1});
    cases.push_back({2000, 1, true, 0.5, 3, -1});
    for (int len : {0, -1, 5})
        for (int p = -1; p < 6; ++p) cases.push_back({len, 0, false, 1.0, 0, p});
    return cases;
}

// Deterministic data: a hash of (index, seed), with specials mixed in on request.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    return x ^ (x >> 33);
}

template <class E>
E element(std::size_t i, int seed, bool specials) {
    const std::uint64_t h = mix(i * 1315423911u + std::uint64_t(seed) * 2654435761u + 1);
    if constexpr (std::is_integral_v<E>) {
        return E(h);
    } else {
        if (specials && h % 7 == 0) {
            const E table[] = {std::numeric_limits<E>::quiet_NaN(),
                               std::numeric_limits<E>::infinity(),
                               -std::numeric_limits<E>::infinity(),
                               E(-0.0),
                               std::numeric_limits<E>::denorm_min() * 3,
                               std::numeric_limits<E>::max() / 2,
                               E(0)};
            return table[(h >> 8) % 7];
        }
        return E((double(h % 200001) - 100000.0) / 9973.0);
    }
}

// One buffer of an entry's pointer argument: guard elements on both sides.
struct Buffer {
    static constexpr int kGuard = 4;
    std::vector<unsigned char> bytes, initial;
    std::size_t elem_size = 0, count = 0;
    bool floating = false, is_double = false, output = false;
};

struct Outcome {
    long long status = 0;
    std::vector<Buffer> buffers;
};

template <class E>
struct Traits {
    using Scalar = E;
    static constexpr int parts = 1;
};
template <>
struct Traits<qmx_complex32> {
    using Scalar = float;
    static constexpr int parts = 2;
};
template <>
struct Traits<qmx_complex64> {
    using Scalar = double;
    static constexpr int parts = 2;
};

class ArgFactory {
  public:
    ArgFactory(const Case& c, int len_param) : case_(c), len_param_(len_param) {}

    template <class T>
    T make(int index) {
        if constexpr (std::is_pointer_v<T>) {
            using E = std::remove_cv_t<std::remove_pointer_t<T>>;
            using S = typename Traits<E>::Scalar;
            constexpr int parts = Traits<E>::parts;
            const int n = case_.len > 0 ? case_.len : 8;
            Buffer b;
            b.elem_size = sizeof(E);
            b.count = std::size_t(n + case_.misalign + 2 * Buffer::kGuard);
            b.floating = std::is_floating_point_v<S>;
            b.is_double = std::is_same_v<S, double>;
            b.output = !std::is_const_v<std::remove_pointer_t<T>>;
            std::vector<S> values(b.count * parts);
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = element<S>(i, index, case_.specials);
            b.bytes.resize(b.count * sizeof(E));
            std::memcpy(b.bytes.data(), values.data(), b.bytes.size());
            b.initial = b.bytes;
            buffers_.push_back(std::move(b));
            if (index == case_.null_param) return nullptr;
            return reinterpret_cast<T>(buffers_.back().bytes.data()) + Buffer::kGuard +
                   case_.misalign;
        } else if constexpr (std::is_same_v<T, int>) {
            return index == len_param_ ? case_.len : case_.extra_int;
        } else if constexpr (std::is_floating_point_v<T>) {
            return T(case_.constant);
        } else {
            using S = decltype(T::re);
            return T{S(case_.constant), S(-case_.constant / 2)};
        }
    }

    std::vector<Buffer> take() { return std::move(buffers_); }

    // Pointers stay valid: reserve before building the arguments.
    void reserve(std::size_t n) { buffers_.reserve(n); }

  private:
    const Case& case_;
    int len_param_;
    std::vector<Buffer> buffers_;
};

template <class... A>
constexpr int first_int_param() {
    constexpr bool is_int[] = {std::is_same_v<A, int>..., false};
    for (int i = 0; i < int(sizeof...(A)); ++i)
        if (is_int[i]) return i;
    return -1;
}

using Runner = std::function<Outcome(const Case&)>;

template <class R, class... A, std::size_t... I>
Outcome run(R (*fn)(A...), const Case& c, std::index_sequence<I...>) {
    ArgFactory f(c, first_int_param<A...>());
    f.reserve(sizeof...(A));
    // Braced initialisation evaluates the arguments in order.
    std::tuple<A...> args{f.template make<A>(int(I))...};
    Outcome o;
    if constexpr (std::is_void_v<R>) {
        std::apply(fn, args);
    } else if constexpr (std::is_pointer_v<R>) {
        void* p = std::apply(fn, args);
        // The address differs between calls; what must agree is whether a
        // block came back and that it is aligned.
        o.status = p ? 1 + (reinterpret_cast<std::uintptr_t>(p) % 32) : 0;
        qmx_free(p);
    } else {
        o.status = std::apply(fn, args);
    }
    o.buffers = f.take();
    return o;
}

// The release entry gets a real block (none for len < 1, testing null).
Outcome run(void (*release)(void*), const Case& c, std::index_sequence<0>) {
    release(qmx_alloc_bytes(c.len));
    return {};
}

struct Entry {
    const char* name;
    bool reduction;
    std::vector<Runner> variants;  // levels 0..4, then the AVX2 build where the machine has it
};

template <class R, class... A>
std::vector<Runner> variants_of(std::array<R (*)(A...), qmx::kBuildCount> builds) {
    // Six builds, not one function six times.
    EXPECT_EQ(std::set(builds.begin(), builds.end()).size(), size_t(qmx::kBuildCount));
    const int count = qmx::avx2_supported() ? qmx::kBuildCount : qmx::kLevelCount;
    std::vector<Runner> v;
    for (int b = 0; b < count; ++b)
        v.push_back([fn = builds[b]](const Case& c) {
            return run(fn, c, std::index_sequence_for<A...>{});
        });
    return v;
}

bool is_reduction(const std::string& name) {
    for (const char* r : {"qmx_sum_f", "qmx_mean_f", "qmx_std_dev_f"})
        if (name.rfind(r, 0) == 0) return true;
    return false;
}

std::vector<Entry> all_entries() {
    std::vector<Entry> entries;
#define QMX_ENTRY(ret, name, params, args) \
    entries.push_back({#name, is_reduction(#name), variants_of(QMX_BUILD_TABLE(name))});
#include "complex.entries"
#include "memory.entries"
#include "special.entries"
#include "stats.entries"
#include "vector.entries"
#undef QMX_ENTRY
    return entries;
}

template <class S>
bool close(const unsigned char* a, const unsigned char* b, double tol) {
    S x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    if (std::isinf(x) || std::isinf(y)) return x == y;
    return std::fabs(double(x) - double(y)) <= tol * (1 + std::fabs(double(x)));
}

template <class S>
bool both_nan(const unsigned char* a, const unsigned char* b) {
    S x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return std::isnan(x) && std::isnan(y);
}

// "" when equal, else what differs. Element-wise results must match bit for
// bit, except that where two NaN operands meet IEEE 754 leaves open which one
// propagates, so any NaN matches any NaN. Reductions match within 1e-12
// (double) or 1e-6 (float) relative.
std::string compare(const Outcome& ref, const Outcome& got, bool reduction) {
    if (ref.status != got.status)
        return "status " + std::to_string(got.status) + " vs " + std::to_string(ref.status);
    for (std::size_t k = 0; k < ref.buffers.size(); ++k) {
        const Buffer &a = ref.buffers[k], &b = got.buffers[k];
        if (a.bytes == b.bytes) continue;
        if (!a.floating) return "buffer " + std::to_string(k) + " differs";
        const std::size_t step = a.is_double ? 8 : 4;
        for (std::size_t i = 0; i < a.bytes.size(); i += step) {
            const unsigned char *x = &a.bytes[i], *y = &b.bytes[i];
            if (std::memcmp(x, y, step) == 0) continue;
            const bool ok =
                a.is_double ? both_nan<double>(x, y) || (reduction && close<double>(x, y, 1e-12))
                            : both_nan<float>(x, y) || (reduction && close<float>(x, y, 1e-6));
            if (!ok) return "buffer " + std::to_string(k) + " differs at byte " + std::to_string(i);
        }
    }
    return "";
}

// Output buffers keep their initial bytes outside the len elements written,
// and entirely on an error (to_polar writes its phases whatever the
// magnitudes' status).
std::string unwritten_kept(const Entry& e, const Outcome& o, const Case& c) {
    const bool error = o.status < 0 && std::string(e.name) != "qmx_to_polar_c32";
    for (std::size_t k = 0; k < o.buffers.size(); ++k) {
        const Buffer& b = o.buffers[k];
        if (!b.output) continue;
        const std::size_t begin = (Buffer::kGuard + c.misalign) * b.elem_size;
        const std::size_t end =
            error ? begin : begin + std::size_t(c.len > 0 ? c.len : 0) * b.elem_size;
        for (std::size_t i = 0; i < b.bytes.size(); ++i)
            if ((i < begin || i >= end) && b.bytes[i] != b.initial[i])
                return "buffer " + std::to_string(k) + " written at byte " + std::to_string(i);
    }
    return "";
}

// The matrix, resampler, convolution and DFT entries take objects and shapes
// this table of cases cannot describe; their suites compare the builds.
TEST(CrossLevel, EveryVectorComplexStatsSpecialAndMemoryEntryAgreesWithTheBaseline) {
    const std::vector<Case> cases = shared_cases();
    const std::vector<Entry> entries = all_entries();
    EXPECT_EQ(entries.size(), 5u + 27u + 3u + 13u + 26u);
    for (const Entry& e : entries)
        for (const Case& c : cases) {
            const Outcome ref = e.variants[0](c);
            EXPECT_EQ(unwritten_kept(e, ref, c), "") << e.name << ": " << c.describe();
            for (std::size_t v = 1; v < e.variants.size(); ++v) {
                const std::string diff = compare(ref, e.variants[v](c), e.reduction);
                EXPECT_EQ(diff, "") << e.name << " variant " << v << ": " << c.describe();
            }
        }
}

}  // namespace
