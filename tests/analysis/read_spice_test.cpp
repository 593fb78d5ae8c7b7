// Binary SPICE transient readers: interleaved time points with non-uniform
// steps resampled onto the caller's grid, in both byte orders and both value
// sizes, sweeps, and a malformed-input table.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filewriters/reader_fixture.hpp"
#include "readers/readers_io.h"
#include "support/each_build.hpp"

namespace fw = filewriters;

namespace {

// Exact in single precision: 2^-30 s.
constexpr double kStep = 1.0 / 1073741824.0;

// Time points 0, 1, 2.5, 3, 4.5 ... steps (non-uniform), and two signals
// linear in time, so that linear interpolation is exact.
fw::SpiceSpec Linear(size_t points, double slope = 1e6) {
    fw::SpiceSpec s;
    double t = 0;
    for (size_t k = 0; k < points; ++k) {
        s.time.push_back(t);
        t += (k % 2 == 0 ? 1.0 : 1.5) * kStep;
    }
    s.signals.resize(2);
    for (double x : s.time) {
        s.signals[0].push_back(0.25 + slope * x);
        s.signals[1].push_back(-0.5 - slope * x);
    }
    return s;
}

}  // namespace

using SpiceReaderTest = ReaderTest;

TEST_F(SpiceReaderTest, ResamplesEveryLayoutOntoTheCallersGrid) {
    const double dt = kStep / 2;
    for (bool big : {false, true}) {
        for (bool doubles : {false, true}) {
            for (size_t per_block : {7, 1000}) {
                for (int sweeps : {1, 2}) {
                    fw::SpiceSpec s = Linear(400);
                    s.big = big;
                    s.doubles = doubles;
                    s.values_per_block = per_block;
                    s.header_blocks = per_block == 7 ? 3 : 1;
                    s.sweeps = sweeps;
                    if (sweeps == 2) s.sweep_values = {42.0};
                    SCOPED_TRACE(testing::Message() << big << doubles << per_block << sweeps);
                    const std::string p = File("a.tr0", fw::Spice(s));
                    VelkWaveform *a = nullptr, *b = nullptr;
                    VelkHandle ha = 0, hb = 0;
                    uint32_t max_points = 0;
                    ASSERT_EQ(Velk_Read_Combined_Spice_File(p.c_str(), &dt, &max_points, &a, &ha,
                                                            &b, &hb),
                              Velk_SUCCESS);
                    const uint32_t n = uint32_t(std::floor(s.time.back() / dt)) + 1;
                    EXPECT_EQ(max_points, n);
                    ASSERT_EQ(a->ulNumSamples, n);
                    ASSERT_EQ(b->ulNumSamples, n);
                    EXPECT_EQ(a->dSampleInterval, dt);
                    for (uint32_t i = 0; i < n; i += 37) {
                        ASSERT_NEAR(a->pfData[i], 0.25 + 1e6 * i * dt, 2e-6) << i;
                        ASSERT_NEAR(b->pfData[i], -0.5 - 1e6 * i * dt, 2e-6) << i;
                    }
                    Free(ha);
                    Free(hb);
                }
            }
        }
    }
}

TEST_F(SpiceReaderTest, UniformStepsKeepTheCountAndTheLimitCuts) {
    fw::SpiceSpec s;
    s.signals.resize(2);
    for (int k = 0; k < 1000; ++k) {
        s.time.push_back(k * kStep);
        s.signals[0].push_back(std::sin(0.01 * k));
        s.signals[1].push_back(0.0);
    }
    const std::string p = File("u.tr0", fw::Spice(s));
    for (auto [limit, n] : {std::pair{0u, 1000u}, {400u, 400u}, {5000u, 1000u}}) {
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        uint32_t max_points = limit;
        const double dt = kStep;
        ASSERT_EQ(Velk_Read_Spice_File(p.c_str(), &dt, &max_points, &w, &h), Velk_SUCCESS);
        EXPECT_EQ(max_points, n);
        for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(w->pfData[i], float(std::sin(0.01 * i))) << i;
        Free(h);
    }
}

TEST_F(SpiceReaderTest, PairsAndDifferential) {
    const std::string pp = File("p.tr0", fw::Spice(Linear(300)));
    const std::string np = File("n.tr0", fw::Spice(Linear(200, -1e6)));
    const double dt = kStep;
    VelkWaveform *pw = nullptr, *nw = nullptr;
    VelkHandle ph = 0, nh = 0, cmh = 0;
    float* cm = nullptr;
    uint32_t max_points = 0;
    ASSERT_EQ(Velk_Read_Single_Ended_Spice_Two_Waveforms(pp.c_str(), np.c_str(), &dt, &max_points,
                                                         &pw, &ph, &nw, &nh, &cm, &cmh),
              Velk_SUCCESS);
    const uint32_t n = uint32_t(std::floor(Linear(200).time.back() / dt)) + 1;
    EXPECT_EQ(max_points, n);
    EXPECT_EQ(pw->ulNumSamples, n);
    for (uint32_t i = 0; i < n; ++i) ASSERT_NEAR(cm[i], 0.25, 1e-6);
    Free(ph);
    Free(nh);
    Free(cmh);

    max_points = 0;
    ASSERT_EQ(Velk_Read_Single_Ended_Spice_Files(pp.c_str(), np.c_str(), &dt, &max_points, &pw, &ph,
                                                 nullptr, nullptr),
              Velk_SUCCESS);
    for (uint32_t i = 0; i < n; ++i) ASSERT_NEAR(pw->pfData[i], 2e6 * i * dt, 2e-6);
    Free(ph);
}

TEST_F(SpiceReaderTest, MalformedTable) {
    const fw::SpiceSpec base = Linear(50);
    const fw::Bytes good = fw::Spice(base);
    auto with = [&](auto change) {
        fw::SpiceSpec s = base;
        change(s);
        return fw::Spice(s);
    };
    auto patched = [&](size_t offset, int32_t value) {
        fw::Bytes b = good;
        fw::Put(b, offset, value);
        return b;
    };
    const size_t header = fw::SpiceHeaderText(base).size();
    const size_t data = 16 + header + 4;  // first data block
    struct Case {
        std::string name;
        fw::Bytes bytes;
        VelkStatus single, combined;
    };
    std::vector<Case> cases = {
        {"empty", {}, Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
        {"bad_w0", patched(0, 5), Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
        {"header_beyond_file", patched(12, 1 << 30), Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
        {"header_over_buffer",
         [&] {
             std::string text = fw::SpiceHeaderText(base);
             text.insert(text.size() - 8, 9000, ' ');
             fw::Bytes b;
             fw::detail::SpiceBlock(b, false, 1, int32_t(text.size()),
                                    fw::Bytes(text.begin(), text.end()));
             b.insert(b.end(), good.begin() + long(data), good.end());
             return b;
         }(),
         Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
        {"partial_block", patched(data + 4, 1 << 20), Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
        {"negative_block", patched(data + 4, -1), Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
        {"bad_data_w0", patched(data, 7), Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
        {"time_only", with([](auto& s) { s.signals.clear(); }), Velk_ERR_PARAM_RANGE,
         Velk_ERR_PARAM_RANGE},
        {"one_signal", with([](auto& s) { s.signals.resize(1); }), Velk_SUCCESS,
         Velk_ERR_PARAM_RANGE},
        {"sweep_count_too_big", with([](auto& s) {
             s.sweep_values.assign(600, 1.0);
             s.time.clear();
             s.signals.assign(2, {});
         }),
         Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
        {"no_data", with([](auto& s) {
             s.time.clear();
             s.signals.assign(2, {});
         }),
         Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
        {"time_backwards", with([](auto& s) { std::swap(s.time[3], s.time[4]); }),
         Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
        {"version_1234",
         [&] {
             fw::Bytes b = good;
             std::memcpy(b.data() + 16 + 16, "1234    ", 8);
             return b;
         }(),
         Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
        {"header_without_marker", fw::Bytes(good.begin(), good.begin() + 16 + 100),
         Velk_ERR_FILE_READ, Velk_ERR_FILE_READ},
    };
    for (size_t n : std::initializer_list<size_t>{3, 15, 16 + 20, 16 + header, data - 1, data + 10,
                                                  data + 16 + 37})
        cases.push_back({"cut_" + std::to_string(n), fw::Bytes(good.begin(), good.begin() + n),
                         Velk_ERR_FILE_READ, Velk_ERR_FILE_READ});
    const double dt = kStep;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = File(c.name + ".tr0", c.bytes);
        VelkWaveform *a = nullptr, *b = nullptr;
        VelkHandle ha = 0, hb = 0;
        uint32_t max_points = 0;
        VelkStatus st = Velk_Read_Spice_File(p.c_str(), &dt, &max_points, &a, &ha);
        ExpectFailureNaming(st, c.single, p);
        if (st == Velk_SUCCESS)
            Free(ha);
        else
            EXPECT_EQ(max_points, 0u);
        st = Velk_Read_Combined_Spice_File(p.c_str(), &dt, &max_points, &a, &ha, &b, &hb);
        ExpectFailureNaming(st, c.combined, p);
        EXPECT_EQ(velk::HandlesInUse(), 0);
    }
    const std::string p = File("ok.tr0", good);
    VelkWaveform* w = nullptr;
    VelkHandle h = 0;
    uint32_t max_points = 0;
    for (double bad : {0.0, -1e-12, double(NAN), double(INFINITY)})
        EXPECT_EQ(Velk_Read_Spice_File(p.c_str(), &bad, &max_points, &w, &h), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_Read_Spice_File(p.c_str(), nullptr, &max_points, &w, &h),
              Velk_ERR_PARAM_INVALID);
    for (const std::string& q : {Path("missing.tr0"), dir_.string()})
        ExpectFailureNaming(Velk_Read_Spice_File(q.c_str(), &dt, &max_points, &w, &h),
                            Velk_ERR_FILE_READ, q);
}

namespace {

// The grid's samples by their definition, one point at a time: the last time
// point at or before x (never the last one), the next, and the clamped
// fraction; a last interval of no width gives its second value.
std::vector<float> Interpolated(const fw::SpiceSpec& s, const std::vector<double>& v, double dt,
                                uint32_t n) {
    std::vector<double> t(s.time);
    std::vector<double> w(v);
    if (!s.doubles)
        for (size_t k = 0; k < t.size(); ++k) t[k] = float(t[k]), w[k] = float(w[k]);
    std::vector<float> out(n);
    for (uint32_t i = 0; i < n; ++i) {
        const double x = t[0] + double(i) * dt;
        size_t k = 0;
        while (k + 2 < t.size() && t[k + 1] <= x) ++k;
        if (!(t[k + 1] > t[k])) {
            out[i] = float(w[k + 1]);
            continue;
        }
        const double a = std::clamp((x - t[k]) / (t[k + 1] - t[k]), 0.0, 1.0);
        out[i] = float(w[k] + a * (w[k + 1] - w[k]));
    }
    return out;
}

// Both signals of the file at `path` on the grid `dt`, each equal to the
// definition bit for bit; their sample count.
uint32_t ExpectDefinitionOnce(const fw::SpiceSpec& s, const std::string& path, double dt) {
    VelkWaveform *a = nullptr, *b = nullptr;
    VelkHandle ha = 0, hb = 0;
    uint32_t n = 0;
    const VelkStatus st = Velk_Read_Combined_Spice_File(path.c_str(), &dt, &n, &a, &ha, &b, &hb);
    EXPECT_EQ(st, Velk_SUCCESS);
    if (st != Velk_SUCCESS) return 0;
    const auto want_a = Interpolated(s, s.signals[0], dt, n);
    const auto want_b = Interpolated(s, s.signals[1], dt, n);
    EXPECT_EQ(0, std::memcmp(a->pfData, want_a.data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(b->pfData, want_b.data(), n * sizeof(float)));
    EXPECT_EQ(Velk_HANDLE_FREE(ha), Velk_SUCCESS);
    EXPECT_EQ(Velk_HANDLE_FREE(hb), Velk_SUCCESS);
    // The first signal alone: the same bits.
    uint32_t alone = 0;
    if (Velk_Read_Spice_File(path.c_str(), &dt, &alone, &a, &ha) != Velk_SUCCESS || alone != n) {
        ADD_FAILURE() << "single read: " << alone << " samples";
        return n;
    }
    EXPECT_EQ(0, std::memcmp(a->pfData, want_a.data(), n * sizeof(float)));
    EXPECT_EQ(Velk_HANDLE_FREE(ha), Velk_SUCCESS);
    return n;
}

// ExpectDefinitionOnce in every build of the reader's kernels, and the file
// of the time and the first signal alone (in blocks that split its time
// points too): the same bits. The count.
uint32_t ExpectDefinition(const fw::SpiceSpec& s, const std::string& path, double dt) {
    fw::SpiceSpec one = s;
    one.signals.resize(1);
    one.values_per_block = 37;
    const std::string one_path = path + ".one.tr0";
    fw::WriteFile(one_path, fw::Spice(one));
    uint32_t n = 0;
    corvane_test::ForEachBuild([&] {
        n = ExpectDefinitionOnce(s, path, dt);
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        uint32_t alone = 0;
        ASSERT_EQ(Velk_Read_Spice_File(one_path.c_str(), &dt, &alone, &w, &h), Velk_SUCCESS);
        ASSERT_EQ(alone, n);
        const auto want = Interpolated(s, s.signals[0], dt, n);
        EXPECT_EQ(0, std::memcmp(w->pfData, want.data(), n * sizeof(float)));
        EXPECT_EQ(Velk_HANDLE_FREE(h), Velk_SUCCESS);
    });
    return n;
}

}  // namespace

// Uneven steps of every kind (runs of equal times, steps far shorter and far
// longer than the grid's, a last step of no width), on grids finer and coarser
// than the steps: both signals equal the definition bit for bit.
TEST_F(SpiceReaderTest, GridSamplesFollowTheDefinitionExactly) {
    for (bool doubles : {false, true}) {
        for (bool flat_end : {false, true}) {
            fw::SpiceSpec s;
            s.doubles = doubles;
            s.signals.resize(2);
            uint64_t state = 12345;
            const auto next = [&] {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                return double(state >> 11) / 9007199254740992.0;
            };
            double t = 1e-9;
            for (int k = 0; k < 3000; ++k) {
                s.time.push_back(t);
                s.signals[0].push_back(std::sin(0.013 * k) + 0.01 * next());
                s.signals[1].push_back(k % 3 == 0 ? -0.0 : -0.5 * next());
                const double r = next();
                t += r < 0.05 ? 0.0 : r < 0.1 ? 9e-12 : 1e-12 * (0.1 + 2 * next());
            }
            if (flat_end) {
                s.time.push_back(s.time.back());
                s.signals[0].push_back(0.75);
                s.signals[1].push_back(-0.0);
            }
            const std::string p = File("g.tr0", fw::Spice(s));
            for (double dt : {0.37e-12, 1e-12, 4.1e-12}) {
                SCOPED_TRACE(testing::Message() << doubles << flat_end << " dt " << dt);
                ExpectDefinition(s, p, dt);
            }
        }
    }
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

// Small awkward grids, in steps of 2^-30 s (exact in both value sizes): grid
// points exactly on time points, repeated times, long runs of time points
// within one grid step, steps shorter and longer than the grid's, a last
// interval of no width reached at an even and an odd grid point. Both signals
// (and the first read alone) equal the definition bit for bit.
TEST_F(SpiceReaderTest, AwkwardGridsFollowTheDefinitionExactly) {
    struct Case {
        const char* name;
        std::vector<double> steps;  // time points, in kStep
        double dt;                  // in kStep
    };
    const Case cases[] = {
        {"on_grid_with_repeats", {0, 1, 1, 2, 3, 3, 3, 4, 5, 6, 6, 7}, 1},
        {"steps_shorter", {0, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 2.25, 3}, 1},
        {"steps_longer", {0, 3, 7, 8, 12, 12.5, 20}, 0.5},
        {"last_step_no_width", {0, 1, 2, 2.5, 3, 3}, 0.5},
        // (reached at an odd grid point)
        {"last_step_no_width_odd", {0, 1, 2, 2.5, 3.5, 3.5}, 0.5},
        {"long_runs_in_one_step",
         {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1, 1.125, 3, 3.125, 3.25, 4, 4.5, 5},
         1},
        {"repeats_in_one_step", {0, 0.5, 0.5, 0.5, 0.5, 0.5, 1, 2, 2, 2, 2.75, 2.75, 3, 4}, 1},
        {"run_into_the_last_step", {0, 1, 1.25, 1.5, 1.75, 2, 2.25, 2.5, 2.75, 3}, 2},
        {"two_equal_times", {1, 1}, 1},
        {"grid_beyond_steps", {0, 0.5, 1, 1.5, 4}, 2},
    };
    for (const Case& c : cases) {
        for (bool doubles : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << " doubles " << doubles);
            fw::SpiceSpec s;
            s.doubles = doubles;
            s.signals.resize(2);
            for (size_t k = 0; k < c.steps.size(); ++k) {
                s.time.push_back(c.steps[k] * kStep);
                s.signals[0].push_back(std::sin(1.7 * double(k)) + 0.125);
                s.signals[1].push_back(-0.375 * double(k % 3));
            }
            const std::string p = File("awkward.tr0", fw::Spice(s));
            EXPECT_EQ(ExpectDefinition(s, p, c.dt * kStep),
                      uint32_t((c.steps.back() - c.steps.front()) / c.dt) + 1);
        }
    }
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

// A bad time or value anywhere (first point, inside and across the groups of
// four and of eight rows unpacked together, the odd last one), in either
// value size and with either kernel set, refuses the file and names the time
// point.
TEST_F(SpiceReaderTest, EveryOutOfRangeRowIsFound) {
    const fw::SpiceSpec base = Linear(21);  // 8 + 8 + 4 + 1 rows
    struct Kind {
        const char* name;
        void (*spoil)(fw::SpiceSpec&, size_t);
    };
    const Kind kinds[] = {
        // (a time above 9e29 ends the sweep, so only minus infinity is bad)
        {"time_inf", [](fw::SpiceSpec& s, size_t k) { s.time[k] = -INFINITY; }},
        {"time_nan", [](fw::SpiceSpec& s, size_t k) { s.time[k] = NAN; }},
        {"time_back", [](fw::SpiceSpec& s,
                         size_t k) { s.time[k] = k == 0 ? s.time[1] * 2 : s.time[k - 1] - kStep; }},
        // (beyond the float range in a double file; infinite in a float one)
        {"first_huge",
         [](fw::SpiceSpec& s, size_t k) { s.signals[0][k] = s.doubles ? 1e39 : INFINITY; }},
        {"first_nan", [](fw::SpiceSpec& s, size_t k) { s.signals[0][k] = NAN; }},
        {"second_huge",
         [](fw::SpiceSpec& s, size_t k) { s.signals[1][k] = s.doubles ? -1e39 : -INFINITY; }},
    };
    const double dt = kStep;
    for (const Kind& kind : kinds) {
        for (size_t k : {0, 1, 2, 3, 4, 5, 8, 15, 16, 20})
            for (size_t signals : {2, 1}) {
                if (signals == 1 && std::string(kind.name) == "second_huge") continue;
                for (bool doubles : {true, false}) {
                    SCOPED_TRACE(testing::Message() << kind.name << " at " << k << " doubles "
                                                    << doubles << " signals " << signals);
                    fw::SpiceSpec s = base;
                    s.doubles = doubles;
                    kind.spoil(s, k);
                    s.signals.resize(signals);
                    const std::string p = File("bad.tr0", fw::Spice(s));
                    corvane_test::ForEachBuild([&] {
                        VelkWaveform* w = nullptr;
                        VelkHandle h = 0;
                        uint32_t n = 0;
                        const VelkStatus st = Velk_Read_Spice_File(p.c_str(), &dt, &n, &w, &h);
                        ExpectFailureNaming(st, Velk_ERR_FILE_READ, p);
                        if (st == Velk_SUCCESS) Free(h);
                        // A time going back is seen at the later point of the two.
                        const size_t named =
                            std::string(kind.name) == "time_back" && k == 0 ? 2 : k + 1;
                        EXPECT_NE(std::string(Velk_Status_Message(st))
                                      .find("time point " + std::to_string(named)),
                                  std::string::npos)
                            << Velk_Status_Message(st);
                        EXPECT_EQ(velk::HandlesInUse(), 0);
                    });
                }
            }
    }
}
