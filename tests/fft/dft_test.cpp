// DFT objects of any length: tables, factor lists, plans and their choice,
// statuses, accuracy against a long-double FFTW reference, round trips,
// in-place use, work buffers, allocation failures and every processor level.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "dft_spec.hpp"
#include "dft_oracle.hpp"
#include "qmx/detail/dispatch.hpp"
#include "qmx/alloc_seam.hpp"
#include "qmx/dft.h"

// Each QMX_ENTRY line in dft.entries is expanded here through QMX_DECLARE_BUILDS, and it is the
// QMX_BUILD_TABLE uses at the end of the file that read those entries per build. QMX_ENTRY is
// undefined right after, so the expansion reaches no later include.
#define QMX_ENTRY QMX_DECLARE_BUILDS
#include "dft.entries"
#undef QMX_ENTRY

using namespace dfttest;

namespace {

// Runs the library's factor step on a value-initialised spec, so every field the call leaves alone
// reads zero. It reads stages 0 through last_stage + 1, so the final factor, which has no row of
// its own, is included: 48 gives last_stage 1 and the three factors {4, 4, 3}. A length with no
// mixed-radix factoring leaves mixed_radix at zero and yields an empty list.
std::vector<int> factors(int c) {
    qmx_dft_spec s{};
    qmx::qmx_dft_factor_list(&s, c);
    std::vector<int> f;
    if (s.mixed_radix)
        for (int i = 0; i <= s.last_stage + 1; ++i) f.push_back(s.stages[i].factor);
    return f;
}

// Owns one object for the length of a scope. A failed create is recorded as a non-fatal
// expectation and leaves s null; the destructor destroys only a non-null object, and operator->
// lets the tests read the spec's fields directly.
struct Spec {
    Kind kind;
    qmx_dft_spec* s = nullptr;
    Spec(Kind k, int n, int flag = qmx_scale_none) : kind(k) {
        EXPECT_EQ(create(k, &s, n, flag), 0);
    }
    ~Spec() {
        if (s) destroy(kind, s);
    }
    qmx_dft_spec* operator->() const { return s; }
};

// Packs one stage row in the order factor, remaining, stride, groups, so a whole row compares
// against a literal V{...} in one expectation.
std::vector<int> stage_row(const qmx_mixed_radix_stage& st) {
    return {st.factor, st.remaining, st.stride, st.groups};
}

// The digit-reversal table holds as many entries as the last row's groups. For n = 300 that row is
// {5, 5, 12, 12}, so this returns 12 entries.
std::vector<int> digit_table(const qmx_dft_spec* s) {
    return {s->digit_reversal, s->digit_reversal + s->stages[s->last_stage].groups};
}

}  // namespace

// Entry k of an L-point table must be cos(2πk/L) and −sin(2πk/L) to within 1e-15. Mirrored real
// parts must be exact, and the entries must carry the same bits whether read from the table,
// computed one at a time, or taken from a TwiddleSource.
TEST(DftTables, TwiddleTableIsSymmetricAndExactAtQuarters) {
    for (int L : {1, 2, 6, 7, 8, 12, 30, 64, 101, 302, 1000, 1998}) {
        double* t = qmx::twiddle_table<double>(L);
        ASSERT_NE(t, nullptr);
        const qmx::TwiddleSource<double> src(L);
        for (int k = 0; k < L; ++k) {
            // The angle is formed in long double, so the reference adds no double rounding of its
            // own before the 1e-15 comparison.
            const long double a = 2 * 3.14159265358979323846264338327950288L * k / L;
            EXPECT_NEAR(t[2 * k], double(std::cos(a)), 1e-15) << L << " " << k;
            EXPECT_NEAR(t[2 * k + 1], double(-std::sin(a)), 1e-15) << L << " " << k;
            // The real part of entry k must equal that of entry L − k. The % L maps k = 0 onto
            // itself instead of onto index L, which is past the end.
            EXPECT_EQ(t[2 * k], t[2 * ((L - k) % L)]);  // mirrored copies are exact
            double e[2], f[2];
            qmx::twiddle_entry<double>(L, k, e);  // one entry without the table: the same bits
            EXPECT_EQ(std::memcmp(e, t + 2 * k, sizeof e), 0) << L << " " << k;
            src.entry(k, f);  // from the evaluated part only: the same bits
            EXPECT_EQ(std::memcmp(f, t + 2 * k, sizeof f), 0) << L << " " << k;
        }
        // When 4 divides L, entry L/4 is the angle π/2, and its two parts must be exactly 0 and
        // −1, not merely close to them.
        if (L % 4 == 0) {
            EXPECT_EQ(t[2 * (L / 4)], 0.0);
            EXPECT_EQ(t[2 * (L / 4) + 1], -1.0);
        }
        qmx_aligned_free(t);
    }
    // Float tables are checked only for agreement among the three ways of obtaining an entry, not
    // against the long-double values. L = 1001 is included as an odd length.
    for (int L : {6, 8, 302, 1000, 1001}) {
        float* t = qmx::twiddle_table<float>(L);
        const qmx::TwiddleSource<float> src(L);
        for (int k = 0; k < L; ++k) {
            float e[2], f[2];
            qmx::twiddle_entry<float>(L, k, e);
            EXPECT_EQ(std::memcmp(e, t + 2 * k, sizeof e), 0) << L << " " << k;
            src.entry(k, f);
            EXPECT_EQ(std::memcmp(f, t + 2 * k, sizeof f), 0) << L << " " << k;
        }
        qmx_aligned_free(t);
    }
    // A 5-point subset drawn from a 10-point source must equal every second entry of the 10-point
    // table. Its entry i is entry 2i there, which is double index 4i: i = 2 reads t10[8] and
    // t10[9].
    double* t10 = qmx::twiddle_table<double>(10);
    double* sub = qmx::twiddle_subset<double>(5, qmx::TwiddleSource<double>(10));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(sub[2 * i], t10[4 * i]);
        EXPECT_EQ(sub[2 * i + 1], t10[4 * i + 1]);
    }
    qmx_aligned_free(sub);
    qmx_aligned_free(t10);
}

// The real split table, built once from a source and once from the length alone, must match the
// first (n + 3)/4 entries of the n-point table. For n = 22 that is 6 entries. The source-built
// table is compared by value; the length-built one is compared with memcmp, which also tells −0
// from +0.
TEST(DftTables, SplitTables) {
    const int n = 22;
    double* t = qmx::twiddle_table<double>(n);
    const qmx::TwiddleSource<double> src(n);
    double* f = qmx::real_split_table<double>(src);
    double* i = qmx::real_split_table<double>(n);
    for (int k = 0; k < (n + 3) / 4; ++k) {
        EXPECT_EQ(f[2 * k], t[2 * k]);
        EXPECT_EQ(f[2 * k + 1], t[2 * k + 1]);
        EXPECT_EQ(std::memcmp(i + 2 * k, t + 2 * k, 2 * sizeof(double)), 0) << k;
    }
    for (double* p : {t, f, i}) qmx_aligned_free(p);
}

namespace {

// Counts the entries of every table the object holds that differ in any bit
// from the entry of the full n-point (Bluestein: 2m-point) table that it
// copies; each count is reported on its own.
template <class T>
void expect_tables_copy_the_full_table(Kind kind, int n) {
    // m is the length the plan transforms: half of n for even real kinds, and n otherwise. For
    // example, r64 with n = 90 gives m = 45.
    Spec s(kind, n);
    ASSERT_NE(s.s, nullptr);
    const int m = (is_real(kind) && n % 2 == 0) ? n / 2 : n;
    // tab is the n-point reference table. tab2 is the 2m-point table that the Bluestein chirp is
    // compared with.
    T* tab = qmx::twiddle_table<T>(n);
    T* tab2 = qmx::twiddle_table<T>(2 * m);
    // Compares entry i of the array p with entry k of table t bit by bit, each entry being a pair
    // of T.
    auto differs = [](const void* p, std::int64_t i, const T* t, std::int64_t k) {
        return std::memcmp(static_cast<const T*>(p) + 2 * i, t + 2 * k, 2 * sizeof(T)) != 0;
    };
    const std::string where = std::string(name(kind)) + " n=" + std::to_string(n);
    // Entry k of the source's table, as the transforms read it.
    auto from_source = [&](std::int64_t k, T* out) {
        // The lambda hands reduced_entry a reader of the stored pairs. Entries are therefore
        // fetched through the same reduced_entry call the transforms use, not indexed directly.
        const T* v = static_cast<const T*>(s->twiddle_source);
        qmx::reduced_entry(s->twiddle_source_length, k, out, [v](std::int64_t u, T* o) {
            o[0] = v[2 * u];
            o[1] = v[2 * u + 1];
        });
    };
    // Every one of the source's L entries, as read back, must equal the full L-point table's
    // entry.
    if (s->twiddle_source) {
        const int L = s->twiddle_source_length;
        T* full = qmx::twiddle_table<T>(L);
        std::int64_t bad = 0;
        for (int k = 0; k < L; ++k) {
            T e[2];
            from_source(k, e);
            bad += differs(e, 0, full, k);
        }
        EXPECT_EQ(bad, 0) << where << " source";
        qmx_aligned_free(full);
    }
    if (s->mixed_radix) {
        // f is 1 for complex and odd real lengths, and 2 for even real ones. With f = 2 the
        // indexes below step through every second entry of the n-point table, which are the
        // m-point twiddles.
        const std::int64_t f = n / m;
        for (int i = 0; i <= s->last_stage; ++i) {
            const auto& st = s->stages[i];
            // Radices up to 5 keep no entry for k = 0, so their rows start at k = 1 with width r −
            // 1. Larger radices store k = 0 too, which gives width r; that is why row entry
            // j·width + k − k0 is matched to table index f·k·stride·j.
            const int r = st.factor, k0 = r <= 5 ? 1 : 0, width = r - k0;
            std::int64_t bad = 0;
            for (std::int64_t j = 0; j < st.remaining; ++j)
                for (int k = k0; k < r; ++k) {
                    // For example, in the c64 n = 300 row {3, 25, 4, 4}, j = 2 and k = 1 give
                    // index 1·1·4·2 = 8.
                    const std::int64_t index = f * k * st.stride * j;
                    if (st.stage_twiddles) {
                        bad += differs(st.stage_twiddles, j * width + k - k0, tab, index);
                    } else {
                        // Read from the source: it must be the n-point table.
                        T e[2];
                        // Multiplying by twiddle_source_length / n turns an n-point index into the
                        // source's index. This only lines up when the source length is a multiple
                        // of n.
                        from_source(index * (s->twiddle_source_length / n), e);
                        bad += differs(e, 0, tab, index);
                    }
                }
            EXPECT_EQ(bad, 0) << where << " stage " << i;
        }
        // Roots tables are also checked on stage last_stage + 1, the final factor. Entry t must
        // equal n-point entry t·n/factor: for n = 49 and factor 7, t = 3 reads entry 21.
        for (int i = 0; i <= s->last_stage + 1; ++i) {
            const auto& st = s->stages[i];
            if (!st.roots) continue;
            int bad = 0;
            for (int t = 0; t < st.factor; ++t)
                bad += differs(st.roots, t, tab, std::int64_t{t} * (n / st.factor));
            EXPECT_EQ(bad, 0) << where << " roots " << i;
        }
    }
    // Direct entry i must equal n-point entry i·(n/m). This is every entry for complex and odd
    // real lengths, and every second entry for even real ones.
    if (s->direct_twiddles) {
        int bad = 0;
        for (int i = 0; i < m; ++i)
            bad += differs(s->direct_twiddles, i, tab, std::int64_t{i} * (n / m));
        EXPECT_EQ(bad, 0) << where << " direct";
    }
    // The object's split table must match the first (n + 3)/4 entries of the n-point table.
    if (s->real_split_table) {
        int bad = 0;
        for (int k = 0; k < (n + 3) / 4; ++k) bad += differs(s->real_split_table, k, tab, k);
        EXPECT_EQ(bad, 0) << where << " split";
    }
    // Chirp entry i must equal 2m-point entry i² mod 2m. i is 64-bit because i² passes the int
    // range once m exceeds about 46000. For m = 151, i = 20 gives 400 mod 302 = 98.
    if (s->bluestein_chirp) {
        std::int64_t bad = 0;
        for (std::int64_t i = 0; i < m; ++i)
            bad += differs(s->bluestein_chirp, i, tab2, i * i % (2 * m));
        EXPECT_EQ(bad, 0) << where << " chirp";
    }
    qmx_aligned_free(tab);
    qmx_aligned_free(tab2);
}

}  // namespace

// The plans take their tables from the evaluated part of the n-point table:
// every entry equals the full table's bit for bit, for every kind of length
// (n a multiple of 4, 2 mod 4, odd; even real lengths reading every second).
TEST(DftTables, PlanTablesCopyTheFullTable) {
    // The cases cover lengths that are multiples of 4, 2 mod 4 and odd, plus even real lengths
    // that go through their half length.
    const std::pair<Kind, int> cases[] = {
        {Kind::c64, 1000000},
        {Kind::c64, 150},
        {Kind::c64, 49},
        {Kind::c64, 149},
        {Kind::c64, 151},
        {Kind::c32, 2100},
        {Kind::c32, 1043},
        {Kind::r64, 234375},
        {Kind::r64, 179},
        {Kind::r64, 90},
        {Kind::r64, 1332},
        {Kind::r64, 298},
        {Kind::r64, 302},
        {Kind::r32, 600},
        {Kind::r32, 2 * 1043},
        {Kind::r32, 181},
        // even real lengths on the split road (11 x 28409, 11 x 3001)
        {Kind::r64, 624998},
        {Kind::r32, 66022},
    };
    // c64 and r64 are checked against double tables; the other kinds are checked against float
    // tables.
    for (const auto& [kind, n] : cases) {
        if (kind == Kind::c64 || kind == Kind::r64)
            expect_tables_copy_the_full_table<double>(kind, n);
        else
            expect_tables_copy_the_full_table<float>(kind, n);
    }
}

// The literals fix the order of factors. Pairs of 2s become 4s, and an odd 2 goes first (40 → 2,
// 4, 5; 150 → 2, 3, 5, 5). Then come 3s, then 5s, then a larger prime (21 → 3, 7; 159 → 3, 53).
// 151, 453 = 3·151, 2^25 + 1 and 11 get no factor list at all.
TEST(DftTables, FactorLists) {
    using V = std::vector<int>;
    EXPECT_EQ(factors(48), (V{4, 4, 3}));
    EXPECT_EQ(factors(40), (V{2, 4, 5}));
    EXPECT_EQ(factors(36), (V{4, 3, 3}));
    EXPECT_EQ(factors(150), (V{2, 3, 5, 5}));
    EXPECT_EQ(factors(159), (V{3, 53}));
    EXPECT_EQ(factors(21), (V{3, 7}));
    EXPECT_EQ(factors(1000000), (V{4, 4, 4, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(factors(151), V{});
    EXPECT_EQ(factors(453), V{});
    EXPECT_EQ(factors((1 << 25) + 1), V{});
    EXPECT_EQ(factors(11), V{});
}

// Each row's remaining is the previous remaining divided by the previous factor. For n = 45: row 0
// is {3, 15, 1, 1} and row 1 is {3, 5, 3, 3}, and the final 5 has no row.
TEST(DftPlan, MixedRadixEntriesAndDigitTables) {
    using V = std::vector<int>;
    {
        Spec s(Kind::c64, 45);
        ASSERT_TRUE(s->mixed_radix);
        EXPECT_EQ(stage_row(s->stages[0]), (V{3, 15, 1, 1}));
        EXPECT_EQ(stage_row(s->stages[1]), (V{3, 5, 3, 3}));
        EXPECT_EQ(s->stages[2].factor, 5);
        EXPECT_EQ(digit_table(s.s), (V{0, 1, 2}));
    }
    {
        // Strides are the products of the earlier factors: 1, 4 and 12. Digit-table entry i is (i
        // mod 3)·4 + i/3, so i = 4 gives 1·4 + 1 = 5.
        Spec s(Kind::c64, 300);
        EXPECT_EQ(stage_row(s->stages[0]), (V{4, 75, 1, 1}));
        EXPECT_EQ(stage_row(s->stages[1]), (V{3, 25, 4, 4}));
        EXPECT_EQ(stage_row(s->stages[2]), (V{5, 5, 12, 12}));
        EXPECT_EQ(digit_table(s.s), (V{0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11}));
    }
    {
        // With a leading 2, groups fall behind strides (stride 8 with 4 groups, 24 with 12). Every
        // digit-table entry is twice the n = 300 entry at the same position.
        Spec s(Kind::c64, 600);
        EXPECT_EQ(stage_row(s->stages[0]), (V{2, 300, 1, 1}));
        EXPECT_EQ(stage_row(s->stages[1]), (V{4, 75, 2, 1}));
        EXPECT_EQ(stage_row(s->stages[2]), (V{3, 25, 8, 4}));
        EXPECT_EQ(stage_row(s->stages[3]), (V{5, 5, 24, 12}));
        EXPECT_EQ(digit_table(s.s), (V{0, 8, 16, 2, 10, 18, 4, 12, 20, 6, 14, 22}));
    }
    {
        // The digit table has 15 entries, and entry i is (i mod 5)·12 + (i/5)·4: i = 6 gives 12 +
        // 4 = 16.
        Spec s(Kind::c32, 2100);  // float block limit 2000: recurses once
        EXPECT_EQ(s->stages[4].factor, 7);
        EXPECT_EQ(
            (V{s->stages[0].groups, s->stages[1].groups, s->stages[2].groups, s->stages[3].groups}),
            (V{1, 1, 3, 15}));
        EXPECT_EQ(digit_table(s.s), (V{0, 12, 24, 36, 48, 4, 16, 28, 40, 52, 8, 20, 32, 44, 56}));
    }
    {
        Spec s(Kind::c64, 49);  // 7 x 7: one roots table for both entries
        EXPECT_NE(s->stages[0].roots, nullptr);
        EXPECT_EQ(s->stages[0].roots, s->stages[1].roots);
        // (49 + 7)·16 + 64 = 896 + 64 = 960 bytes.
        EXPECT_EQ(s->work_size, (49 + 7) * 16 + 64);
    }
    {
        // For 21 = 3·7, the radix-3 stage has no roots table and the radix-7 stage has one. The
        // digit table is the single entry {0}.
        Spec s(Kind::c64, 21);
        EXPECT_EQ(s->stages[0].roots, nullptr);
        EXPECT_NE(s->stages[1].roots, nullptr);
        EXPECT_EQ(digit_table(s.s), V{0});
    }
}

// Which plan each length gets, at the boundaries between plans.
TEST(DftPlan, ChoiceAtThresholds) {
    // Expected plan letter, work size and Bluestein length for one kind and length.
    struct Case {
        Kind kind;
        int n;
        char plan;      // k kernel, p power of two, m mixed radix, d direct, b Bluestein
        int work_size;  // -1: not checked
        int bluestein_length;
    };
    // Pairs such as 16/17, 150/151, 179/181 and 298/302 sit on either side of a change of plan.
    // Each expected Bluestein length is a power of two at or above 2m − 1: 151 gives 301 → 512,
    // 453 gives 905 → 1024, and 257 gives 513 → 1024.
    const Case cases[] = {
        {Kind::c64, 1, 'k', 0, 0},          {Kind::c64, 16, 'k', 0, 0},
        {Kind::c64, 17, 'd', 304, 0},       {Kind::c64, 1024, 'p', 0, 0},
        {Kind::c64, 150, 'm', -1, 0},       {Kind::c64, 151, 'b', 8224, 512},
        {Kind::c64, 453, 'b', 16416, 1024}, {Kind::c64, 257, 'b', -1, 1024},
        {Kind::c64, 179, 'b', -1, 512},     {Kind::r64, 179, 'd', 8 * 179 + 32, 0},
        {Kind::r64, 181, 'b', -1, 512},     {Kind::r32, 22, 'd', 120, 0},
        {Kind::r64, 302, 'b', -1, 512},     {Kind::r64, 298, 'd', 16 * 149 + 32, 0},
        {Kind::r64, 18, 'm', -1, 0},        {Kind::r32, 105, 'm', -1, 0},
        {Kind::c32, 18, 'm', -1, 0},        {Kind::r64, 17, 'd', -1, 0},
    };
    for (const Case& c : cases) {
        Spec s(c.kind, c.n);
        ASSERT_NE(s.s, nullptr) << c.n;
        // The fields are tested in this order, so the first non-zero one decides the letter. An
        // object with none of them set counts as a kernel.
        const char plan = s->power_of_two       ? 'p'
                          : s->mixed_radix      ? 'm'
                          : s->direct_twiddles  ? 'd'
                          : s->bluestein_length ? 'b'
                                                : 'k';
        EXPECT_EQ(plan, c.plan) << name(c.kind) << " n=" << c.n;
        if (c.work_size >= 0) {
            EXPECT_EQ(s->work_size, c.work_size) << name(c.kind) << " n=" << c.n;
        }
        // The Bluestein length is checked on every case, so every non-Bluestein plan must report
        // 0.
        EXPECT_EQ(s->bluestein_length, c.bluestein_length) << c.n;
        // Split tables are expected exactly for even real lengths above 16 that are not powers of
        // two, such as r32 22, r64 18, 298 and 302. They must be absent everywhere else.
        const bool split = is_real(c.kind) && c.n % 2 == 0 && c.n > 16 && !s->power_of_two;
        EXPECT_EQ(s->real_split_table != nullptr || s->twiddle_source != nullptr, split) << c.n;
    }
}

namespace {

// Plans made while the stored-level limit is set to `entries`.
struct StoredLevelLimit {
    // Sets the global limit only for creates made inside the scope. The destructor restores the
    // default even when an ASSERT leaves the scope early, so later tests get default plans.
    explicit StoredLevelLimit(std::int64_t entries) { qmx::g_stored_level_entries = entries; }
    ~StoredLevelLimit() { qmx::g_stored_level_entries = qmx::kStoredLevelEntries; }
};

// Chooses the float or double overwriting inverse by kind. Its source pointer is not const, so the
// spectrum passed in may be overwritten.
qmx_status inverse_overwriting(Kind k, void* src, void* dst, const qmx_dft_spec* s) {
    return is_float(k) ? qmx_dft_inverse_overwriting_r32(static_cast<float*>(src),
                                                         static_cast<float*>(dst), s, nullptr)
                       : qmx_dft_inverse_overwriting_r64(static_cast<double*>(src),
                                                         static_cast<double*>(dst), s, nullptr);
}

}  // namespace

// Levels that read their twiddles from the object's source give the stored
// rows' results bit for bit, on every plan that has levels (complex, even
// real through its half length, odd real; blocks cut recursively; a radix
// above 5 and the levels under a quarter of the length stay stored),
// and the inverse that stages in its source gives the plain inverse's bits.
TEST(DftPlan, TwiddlesFromTheSourceGiveTheStoredBits) {
    const std::pair<Kind, int> cases[] = {
        {Kind::c64, 300},   {Kind::c32, 2100}, {Kind::c32, 6000}, {Kind::r64, 234375},
        {Kind::r32, 2025},  {Kind::r32, 600},  {Kind::r64, 1332}, {Kind::r32, 4050},
        {Kind::r32, 20000}, {Kind::r64, 36},   {Kind::c64, 45},   {Kind::r32, 2 * 1400},
    };
    // The flag alternates by position: the first case uses the inverse scaling, the second the
    // forward one, and so on.
    int flag = 0;
    for (const auto& [k, n] : cases) {
        const std::string where = std::string(name(k)) + " n=" + std::to_string(n);
        const int f = ++flag % 2 ? qmx_scale_inverse : qmx_scale_forward;
        qmx_dft_spec* stored = nullptr;
        qmx_dft_spec* source = nullptr;
        {
            // With no limit every level keeps its own rows. With a limit of 0 every level that is
            // allowed to can read from the source.
            const StoredLevelLimit all(INT64_MAX);
            ASSERT_EQ(create(k, &stored, n, f), 0) << where;
        }
        {
            const StoredLevelLimit none(0);
            ASSERT_EQ(create(k, &source, n, f), 0) << where;
        }
        ASSERT_TRUE(source->mixed_radix) << where;
        int from_source = 0;
        // A source-plan level lacks its rows exactly when its factor is at most 5 and
        // 4·factor·remaining ≥ m. For c64 n = 300: row {4, 75} gives 1200 ≥ 300 and row {3, 25}
        // gives 300 ≥ 300, so both read the source; row {5, 5} gives 100 < 300 and stays stored.
        for (int i = 0; i <= source->last_stage; ++i) {
            EXPECT_NE(stored->stages[i].stage_twiddles, nullptr) << where << " " << i;
            from_source += source->stages[i].stage_twiddles == nullptr;
            const auto& st = source->stages[i];
            const int m = is_real(k) && n % 2 == 0 ? n / 2 : n;
            EXPECT_EQ(st.stage_twiddles == nullptr,
                      st.factor <= 5 && 4 * st.factor * st.remaining >= m)
                << where << " " << i;
        }
        // At least one level must read the source; otherwise the comparison below would only
        // compare stored rows with stored rows.
        EXPECT_GT(from_source, 0) << where;

        const Buf x = random_buf(k, in_count(k, n, true), unsigned(n));
        Buf X1(k, out_count(k, n, true)), X2 = X1;
        // The const_cast is only needed because Buf::data is non-const. run takes the input as
        // const void*.
        ASSERT_EQ(run(k, true, const_cast<Buf&>(x).data(), X1.data(), stored, nullptr), 0);
        ASSERT_EQ(run(k, true, const_cast<Buf&>(x).data(), X2.data(), source, nullptr), 0);
        // Buf equality compares each element of both vectors, so the two plans must agree in every
        // output value.
        EXPECT_TRUE(X1 == X2) << where << " forward";
        // The forward input count is the time-domain size, which is also what each inverse writes.
        Buf y1(k, in_count(k, n, true)), y2 = y1, y3 = y1;
        ASSERT_EQ(run(k, false, X1.data(), y1.data(), stored, nullptr), 0);
        ASSERT_EQ(run(k, false, X1.data(), y2.data(), source, nullptr), 0);
        EXPECT_TRUE(y1 == y2) << where << " inverse";
        // X2 equals X1 by the forward check, so it can be handed to the overwriting inverse, which
        // may write into it. X2 is not read again afterwards.
        if (is_real(k)) {
            ASSERT_EQ(inverse_overwriting(k, X2.data(), y3.data(), source), 0);
            EXPECT_TRUE(y1 == y3) << where << " inverse staged in its source";
        }
        destroy(k, stored);
        destroy(k, source);
    }
}

TEST(DftStatus, CreateChecksInOrder) {
    // A non-null sentinel, so the test can see whether a failing create writes the output pointer.
    qmx_dft_spec* s = reinterpret_cast<qmx_dft_spec*>(0x1);
    EXPECT_EQ(qmx_dft_create_c64(nullptr, 8, 8, 0), qmxStsNullPtrErr);
    // Length 0 with flag 3 reports a size error, while length 5 with flag 3 reports a flag error.
    // So the size is checked before the flag, and both come after the null check.
    EXPECT_EQ(qmx_dft_create_c64(&s, 0, 3, 0), qmxStsSizeErr);
    EXPECT_EQ(qmx_dft_create_c64(&s, 5, 3, 0), qmxStsFftFlagErr);
    EXPECT_EQ(s, reinterpret_cast<qmx_dft_spec*>(0x1));  // not written on failure
    EXPECT_EQ(qmx_dft_create_c64(&s, (1 << 26) + 1, 8, 0), qmxStsSizeErr);
    EXPECT_EQ(qmx_dft_create_c64(&s, (1 << 25) + 1, 8, 0), qmxStsSizeErr);  // beyond Bluestein
    // 2^27 reports a different status from 2^26 + 1 and 2^25 + 1, which both report a size error.
    EXPECT_EQ(qmx_dft_create_c64(&s, 1 << 27, 8, 0), qmxStsFftOrderErr);
    EXPECT_EQ(s, reinterpret_cast<qmx_dft_spec*>(0x1));
}

// Checks the order of status checks on the transforms, on the work-size query and on destroy. The
// query's answer must equal the object's work_size field.
TEST(DftStatus, EntriesDestroyAndWorkSize) {
    Spec r32(Kind::r32, 20);
    Spec c64(Kind::c64, 20);
    double d[64] = {};
    float f[64] = {};
    int size = -1;
    // A wrong kind is reported before null data pointers.
    EXPECT_EQ(qmx_dft_inverse_r64(nullptr, d, r32.s, nullptr), qmxStsContextMatchErr);
    EXPECT_EQ(qmx_dft_forward_r64(d, d, nullptr, nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_dft_forward_r32(nullptr, f, r32.s, nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_dft_forward_r32(f, nullptr, r32.s, nullptr), qmxStsNullPtrErr);
    // With both data pointers null and a spec of the wrong kind, the kind error is still the one
    // reported.
    EXPECT_EQ(qmx_dft_forward_c64(nullptr, nullptr, r32.s, nullptr), qmxStsContextMatchErr);
    EXPECT_EQ(qmx_dft_inverse_overwriting_r64(nullptr, d, r32.s, nullptr), qmxStsContextMatchErr);
    EXPECT_EQ(qmx_dft_inverse_overwriting_r32(f, nullptr, r32.s, nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_dft_inverse_overwriting_r32(f, f, nullptr, nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_dft_work_size_r32(r32.s, nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_dft_work_size_r32(nullptr, &size), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_dft_work_size_r32(c64.s, &size), qmxStsContextMatchErr);
    EXPECT_EQ(qmx_dft_work_size_r32(r32.s, &size), 0);
    EXPECT_EQ(size, r32->work_size);
    Spec r64(Kind::r64, 1043);  // a Bluestein length: a work area of its own
    EXPECT_EQ(qmx_dft_work_size_r64(r32.s, &size), qmxStsContextMatchErr);
    EXPECT_EQ(qmx_dft_work_size_r64(r64.s, nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_dft_work_size_r64(r64.s, &size), 0);
    EXPECT_EQ(size, r64->work_size);
    EXPECT_GT(size, 0);
    // A destroy of the wrong kind must fail without freeing anything. The object's id is
    // unchanged, and a forward transform on it still succeeds.
    EXPECT_EQ(qmx_dft_destroy_r64(nullptr), qmxStsNullPtrErr);
    EXPECT_EQ(qmx_dft_destroy_r64(c64.s), qmxStsContextMatchErr);
    EXPECT_EQ(c64->id, 16);  // left usable
    qmx_complex64 z[20] = {};
    EXPECT_EQ(qmx_dft_forward_c64(z, z, c64.s, nullptr), 0);
}

// Every length from 1 to 64, plus lengths on both sides of the plan changes, in all four kinds and
// both directions, seeded by n. For n = 64 in double, the tolerance is 8·2.22e-16·6 ≈ 1.07e-14.
TEST(DftAccuracy, EveryLengthTo64AndTheBoundaries) {
    std::vector<int> lengths;
    for (int n = 1; n <= 64; ++n) lengths.push_back(n);
    for (int n : {96,  100, 105, 121, 143, 149, 150, 151, 169, 179, 180,  181,  182,
                  210, 298, 300, 302, 361, 453, 500, 501, 600, 605, 1043, 2025, 2100})
        lengths.push_back(n);
    for (int n : lengths)
        for (Kind k : kAllKinds)
            for (bool fwd : {true, false})
                EXPECT_LT(check_against_reference(k, n, fwd, qmx_scale_none, n), tolerance(k, n))
                    << name(k) << " n=" << n << (fwd ? " forward" : " inverse");
}

// The straight-line kernels of lengths 1..16 in their scaled variants (the
// plain ones are in the sweep above): every flag, kind and direction.
TEST(DftAccuracy, ScaledKernels) {
    // The seed is 3n, so these inputs differ from those of the unscaled sweep.
    for (int n = 1; n <= 16; ++n)
        for (Kind k : kAllKinds)
            for (bool fwd : {true, false})
                for (int flag : {qmx_scale_forward, qmx_scale_inverse, qmx_scale_symmetric})
                    EXPECT_LT(check_against_reference(k, n, fwd, flag, 3 * n), tolerance(k, n))
                        << name(k) << " n=" << n << " flag=" << flag
                        << (fwd ? " forward" : " inverse");
}

// Forward then inverse for every plan type and normalisation; Parseval.
TEST(DftRoundTrip, EveryPlanAndFlag) {
    // Covers kernel, direct, power-of-two, mixed-radix and Bluestein lengths, as classified in
    // ChoiceAtThresholds, under all four scalings.
    for (int n : {7, 16, 17, 18, 32, 45, 105, 181, 302, 151, 2025})
        for (Kind k : kAllKinds)
            for (int flag :
                 {qmx_scale_forward, qmx_scale_inverse, qmx_scale_symmetric, qmx_scale_none}) {
                Spec s(k, n, flag);
                const Buf x = random_buf(k, in_count(k, n, true), 7);
                Buf X(k, out_count(k, n, true)), y(k, in_count(k, n, true));
                ASSERT_EQ(run(k, true, const_cast<Buf&>(x).data(), X.data(), s.s, nullptr), 0);
                ASSERT_EQ(run(k, false, X.data(), y.data(), s.s, nullptr), 0);
                // Unscaled, forward then inverse multiplies by n. Each of the other flags splits
                // one 1/n between the two directions: 1/n and 1, 1 and 1/n, or 1/√n and 1/√n.
                const long double back = flag == qmx_scale_none ? n : 1;
                std::vector<long double> want(x.size());
                for (int i = 0; i < x.size(); ++i) want[i] = x.get(i);
                EXPECT_LT(rel_error(y, want, back), 2 * tolerance(k, n))
                    << name(k) << " n=" << n << " flag=" << flag;
                // Only the symmetric scaling is unitary, so only then must the spectrum's energy
                // equal the signal's.
                if (flag == qmx_scale_symmetric) {  // unitary: energies equal
                    long double ex = 0, eX = 0;
                    for (int i = 0; i < x.size(); ++i) ex += x.get(i) * x.get(i);
                    if (!is_real(k)) {
                        for (int i = 0; i < X.size(); ++i) eX += X.get(i) * X.get(i);
                    } else {
                        // In a real half spectrum, bins 1 up to n/2 − 1 also stand for their
                        // mirror bins, so they count twice. Bin 0, and bin n/2 when n is even,
                        // count once: n = 7 doubles bins 1 to 3, and n = 18 counts bin 9 once.
                        for (int b = 0; b <= n / 2; ++b) {
                            const long double e =
                                X.get(2 * b) * X.get(2 * b) + X.get(2 * b + 1) * X.get(2 * b + 1);
                            eX += (b == 0 || 2 * b == n) ? e : 2 * e;
                        }
                    }
                    EXPECT_NEAR(double(eX / ex), 1.0, 2 * tolerance(k, n)) << name(k) << " n=" << n;
                }
            }
}

// In place equals out of place bitwise, src untouched, guards after the
// output untouched, the half spectrum's zero imaginary parts, and a
// misaligned work buffer equals a null one; the real inverse ignores the
// imaginary parts of bins 0 and n/2.
TEST(DftBuffers, InPlaceSourceGuardsAndWork) {
    // Slots past the input and past the output hold this value, so any read or write beyond the
    // real counts shows up.
    const float guard = 12345.0f;
    std::vector<int> lengths;
    for (int n = 1; n <= 18; ++n) lengths.push_back(n);
    for (int n : {22, 32, 45, 64, 105, 150, 151, 179, 181, 298, 302, 600, 1043, 2025})
        lengths.push_back(n);
    for (int n : lengths)
        for (Kind k : kAllKinds)
            for (bool fwd : {true, false}) {
                Spec s(k, n, qmx_scale_symmetric);
                const int ni = in_count(k, n, fwd), no = out_count(k, n, fwd);
                // Three slots past the larger of the two counts, so one buffer can serve both as
                // source and as in-place destination.
                const int big = std::max(ni, no) + 3;
                Buf src = random_buf(k, big, n + fwd);
                for (int i = ni; i < big; ++i) src.set(i, guard);
                const Buf src0 = src;
                Buf out(k, big, guard);
                ASSERT_EQ(run(k, fwd, src.data(), out.data(), s.s, nullptr), 0);
                // An out-of-place run must leave the whole source unchanged, guards included.
                EXPECT_TRUE(src == src0) << "source written " << name(k) << " n=" << n;
                for (int i = no; i < big; ++i)
                    EXPECT_EQ(out.get(i), guard) << name(k) << " n=" << n;
                // A real forward transform writes the imaginary parts of bin 0 (index 1) and of
                // bin n/2 (index n + 1, n even) as exact zeros. For n = 1 the spectrum is the two
                // values at indexes 0 and 1.
                if (is_real(k) && fwd) {
                    EXPECT_EQ(out.get(1), 0);
                    if (n % 2 == 0) {
                        EXPECT_EQ(out.get(n + 1), 0);
                    }
                }
                Buf inplace = src;
                ASSERT_EQ(run(k, fwd, inplace.data(), inplace.data(), s.s, nullptr), 0);
                // Only the first no values are compared. Past them, the in-place buffer still
                // holds its input and guards.
                for (int i = 0; i < no; ++i)
                    EXPECT_EQ(inplace.get(i), out.get(i)) << name(k) << " n=" << n << " i=" << i;
                // The +1 lets the pointer start one byte in, which misaligns it while keeping
                // work_size bytes. max guards a negative size.
                std::vector<uint8_t> work(std::max(0, s->work_size) + 1);
                Buf viawork(k, big, guard);
                ASSERT_EQ(run(k, fwd, src.data(), viawork.data(), s.s, work.data() + 1), 0);
                EXPECT_TRUE(viawork == out) << "work buffer " << name(k) << " n=" << n;
                // Writing 99 and −99 into the imaginary parts that must be ignored must leave the
                // output equal to the clean run's.
                if (is_real(k) && !fwd) {  // ignored imaginary parts of bins 0 and n/2
                    Buf noisy = src;
                    noisy.set(1, 99);
                    if (n % 2 == 0) noisy.set(n + 1, -99);
                    Buf y(k, big, guard);
                    ASSERT_EQ(run(k, fwd, noisy.data(), y.data(), s.s, nullptr), 0);
                    EXPECT_TRUE(y == out) << name(k) << " n=" << n;
                }
            }
}

// In place on short lengths. For n = 2 the input {3, 7} gives bins 3 + 7 = 10 and 3 − 7 = −4, each
// with imaginary part 0. For n = 1 the spectrum is {3, 0}.
TEST(DftBuffers, ShortRealSpectra) {
    Spec s1(Kind::r64, 1), s2(Kind::r64, 2);
    double a[4] = {3, 7, 9, 9};
    ASSERT_EQ(qmx_dft_forward_r64(a, a, s1.s, nullptr), 0);
    EXPECT_EQ(a[0], 3);
    EXPECT_EQ(a[1], 0);
    double b[4] = {3, 7, 9, 9};
    ASSERT_EQ(qmx_dft_forward_r64(b, b, s2.s, nullptr), 0);
    EXPECT_EQ((std::vector<double>(b, b + 4)), (std::vector<double>{10, 0, -4, 0}));
}

// Every allocation of every create fails in turn: -9 and nothing left over.
TEST(DftFaults, EveryAllocationOfEveryCreate) {
    // The allocation the seam is told to fail moves one step further each pass. When the create
    // makes fewer calls than that number, nothing failed and the loop ends. Every failing pass
    // must return the memory status, leave s null and have nothing left live.
    for (int n : {5, 64, 17, 18, 22, 45, 49, 105, 151, 181, 302, 600, 2100})
        for (Kind k : kAllKinds)
            for (int fail = 1;; ++fail) {
                qmx::AllocSeam seam(fail);
                qmx_dft_spec* s = nullptr;
                const qmx_status st = create(k, &s, n, qmx_scale_inverse);
                if (seam.calls() < fail) {  // nothing failed: all paths seen
                    ASSERT_EQ(st, 0);
                    destroy(k, s);
                    EXPECT_EQ(seam.live(), 0);
                    break;
                }
                EXPECT_EQ(st, qmxStsMemAllocErr) << name(k) << " n=" << n << " fail=" << fail;
                EXPECT_EQ(s, nullptr);
                EXPECT_EQ(seam.live(), 0) << name(k) << " n=" << n << " fail=" << fail;
            }
}

// With a null work pointer the transform needs memory of its own. When that allocation fails, the
// status is returned and the destination is left exactly as it was.
TEST(DftFaults, TransformWithoutMemoryWritesNothing) {
    Spec s(Kind::r64, 302);
    std::vector<double> x(304, 1.0), y(304, 5.0);
    qmx::AllocSeam seam(1);
    EXPECT_EQ(qmx_dft_forward_r64(x.data(), y.data(), s.s, nullptr), qmxStsMemAllocErr);
    EXPECT_EQ(y, std::vector<double>(304, 5.0));
    // Moves the failing allocation to number 2 in the seam's count before the inverse call.
    seam.fail_at(2);
    EXPECT_EQ(qmx_dft_inverse_r64(x.data(), y.data(), s.s, nullptr), qmxStsMemAllocErr);
    EXPECT_EQ(y, std::vector<double>(304, 5.0));
}

// Forward then inverse of one kind through one build's create, transforms and
// destroy; returns the spectrum followed by the round trip.
template <class E, class D, class Create, class Destroy, class Forward, class Inverse>
std::vector<E> through_build(Create create, Destroy destroy, Forward forward, Inverse inverse,
                             const std::vector<E>& in, int n, int flag, int spectrum) {
    // out holds the spectrum first and then the round trip. The spectrum takes 2n values for
    // complex kinds and n + 2 for real ones; for odd real n the spectrum fills only n + 1 of
    // those, and the last slot stays zero in every build.
    qmx_dft_spec* s = nullptr;
    std::vector<E> out(spectrum + in.size());
    EXPECT_EQ(create(&s, n, flag, 0), 0);
    EXPECT_EQ(forward(reinterpret_cast<const D*>(in.data()), reinterpret_cast<D*>(out.data()), s,
                      nullptr),
              0);
    EXPECT_EQ(inverse(reinterpret_cast<const D*>(out.data()),
                      reinterpret_cast<D*>(out.data() + spectrum), s, nullptr),
              0);
    EXPECT_EQ(destroy(s), 0);
    return out;
}

// Every build of one kind's create, forward, inverse and destroy gives the
// baseline build's results bit for bit, over every plan (kernel, power of two,
// mixed radix, direct, Bluestein) and flag.
template <class E, class D, class Tables>
void expect_builds_agree(const Tables& t, bool real) {
    // Unpacks the four per-build tables, each indexed by build number. Without AVX2 only the
    // kLevelCount builds are run.
    const auto& [create, destroy, forward, inverse] = t;
    const int builds = qmx::avx2_supported() ? qmx::kBuildCount : qmx::kLevelCount;
    const int flags[] = {qmx_scale_forward, qmx_scale_inverse, qmx_scale_symmetric, qmx_scale_none};
    int k = 0;
    for (int n : {1, 7, 12, 16, 17, 32, 45, 128, 151, 181, 302, 1043}) {
        // The flag cycles with the length's position: n = 1 uses forward scaling, 7 inverse, 12
        // symmetric, 16 none, then the cycle repeats.
        const int flag = flags[k++ % 4];
        const int count = real ? n : 2 * n, spectrum = real ? n + 2 : 2 * n;
        std::vector<E> in(count);
        // Seeded by n, so every build sees the same input. For float kinds E(...) rounds each draw
        // before use.
        std::mt19937 gen(n);
        std::uniform_real_distribution<double> u(-1, 1);
        for (E& v : in) v = E(u(gen));
        const auto base = through_build<E, D>(create[0], destroy[0], forward[0], inverse[0], in, n,
                                              flag, spectrum);
        for (int b = 1; b < builds; ++b) {
            const auto got = through_build<E, D>(create[b], destroy[b], forward[b], inverse[b], in,
                                                 n, flag, spectrum);
            // memcmp covers the spectrum and the round trip together, so builds must agree in
            // every bit.
            EXPECT_EQ(std::memcmp(got.data(), base.data(), base.size() * sizeof(E)), 0)
                << "build " << b << " n=" << n << " real " << real;
        }
    }
}

// Every build (the five levels, and AVX2 where the machine has it) of every
// DFT entry gives the baseline build's results.
TEST(DftLevels, EveryBuildOfEveryEntryMatchesTheBaseline) {
    expect_builds_agree<double, qmx_complex64>(
        std::tuple{QMX_BUILD_TABLE(qmx_dft_create_c64), QMX_BUILD_TABLE(qmx_dft_destroy_c64),
                   QMX_BUILD_TABLE(qmx_dft_forward_c64), QMX_BUILD_TABLE(qmx_dft_inverse_c64)},
        false);
    expect_builds_agree<float, qmx_complex32>(
        std::tuple{QMX_BUILD_TABLE(qmx_dft_create_c32), QMX_BUILD_TABLE(qmx_dft_destroy_c32),
                   QMX_BUILD_TABLE(qmx_dft_forward_c32), QMX_BUILD_TABLE(qmx_dft_inverse_c32)},
        false);
    expect_builds_agree<double, double>(
        std::tuple{QMX_BUILD_TABLE(qmx_dft_create_r64), QMX_BUILD_TABLE(qmx_dft_destroy_r64),
                   QMX_BUILD_TABLE(qmx_dft_forward_r64), QMX_BUILD_TABLE(qmx_dft_inverse_r64)},
        true);
    expect_builds_agree<float, float>(
        std::tuple{QMX_BUILD_TABLE(qmx_dft_create_r32), QMX_BUILD_TABLE(qmx_dft_destroy_r32),
                   QMX_BUILD_TABLE(qmx_dft_forward_r32), QMX_BUILD_TABLE(qmx_dft_inverse_r32)},
        true);
    // The work size of a real float object, asked of every build.
    const auto work_size = QMX_BUILD_TABLE(qmx_dft_work_size_r32);
    const int builds = qmx::avx2_supported() ? qmx::kBuildCount : qmx::kLevelCount;
    for (int n : {7, 302, 1043}) {
        Spec r32(Kind::r32, n);
        int base = -1;
        // Build 0's answer is the baseline that every other build's work-size query must equal.
        ASSERT_EQ(work_size[0](r32.s, &base), 0);
        for (int b = 1; b < builds; ++b) {
            int size = -2;
            EXPECT_EQ(work_size[b](r32.s, &size), 0);
            EXPECT_EQ(size, base) << "build " << b << " n=" << n;
        }
    }
}
