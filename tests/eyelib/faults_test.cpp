// Hard inputs of the compliance runs: non-finite samples, records without
// edges, upsampling sizes the library cannot hold, and the resumed
// transition search of the eye fold (bit for bit the full search).
#include "fixtures.hpp"

#include "capture.hpp"
#include "internal.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace eyetest;

namespace {

using Faults = EyeLib;

// Every figure of a results record is a number (no NaN; an infinite sample
// may stand as a voltage extreme).
void ExpectNoNaN(const BrellixEyeResults& r) {
    const double d[] = {
        r.dMinUI,          r.dMaxUI,        r.dMeanUI,      r.dMinMedianPeak,      r.dMaxMedianPeak,
        r.dMeanMedianPeak, r.dMinPeakPeak,  r.dMaxPeakPeak, r.dMeanPeakPeak,       r.dMinMeanPeak,
        r.dMaxMeanPeak,    r.dMeanMeanPeak, r.dRmsJitter,   r.dMinCrossingInterval};
    for (double v : d) EXPECT_FALSE(std::isnan(v));
    const float f[] = {r.fTransitionMinV, r.fTransitionMaxV, r.fNonTransitionMinV,
                       r.fNonTransitionMaxV};
    for (float v : f) EXPECT_FALSE(std::isnan(v));
}

TEST_F(Faults, InfiniteSamplesMakeNoCrossing) {
    siggen::Capture clean = siggen::generate_nrz(nrz(2000));
    const Outcome reference = single(clean, params());
    ASSERT_EQ(reference.status, Brellix_SUCCESS);
    Brellix_HANDLE_FREE(reference.handle);

    // Index of a sample just before a crossing, well inside the record.
    size_t at = 5000;
    while (!(clean.diff[at] <= 0.0f && clean.diff[at + 1] > 0.0f)) ++at;
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        size_t index;
        float value;
    } cases[] = {
        {"+inf before a rising crossing", at, inf},
        {"-inf after a rising crossing", at + 1, -inf},
        {"-inf at the start", 0, -inf},
        {"NaN in a crossing", at, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        siggen::Capture capture = clean;
        capture.diff[c.index] = c.value;
        uint32_t count = 0;
        double* x = nullptr;
        double smallest = 0;
        BrellixHandle h = 0;
        ASSERT_EQ(Brellix_FIND_CROSSOVERS(0, wave_of(capture), 0, uint32_t(capture.diff.size() - 1),
                                          100e-12, EYE_EDGES_ALL, &count, &x, &smallest, &h),
                  Brellix_SUCCESS);
        for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(std::isfinite(x[i])) << i;
        Brellix_HANDLE_FREE(h);

        for (bool splitRun : {false, true}) {
            Outcome o = splitRun ? split(capture, params()) : single(capture, params());
            ASSERT_EQ(o.status, Brellix_SUCCESS);
            ExpectNoNaN(o.r);
            // One crossing fewer at most; the figures stay those of the
            // clean record's scale.
            EXPECT_NEAR(o.r.dMeanUI, 100e-12, 0.1e-12);
            EXPECT_LT(o.r.dMaxPeakPeak, 2.0);
            Brellix_HANDLE_FREE(o.handle);
        }
    }
}

// NaN and infinite samples at every 40th crossing of the analysed stretch
// (the sample just before it) or half a unit interval after it, where the
// eye is flat. None makes a crossing. With the voltage check on, a NaN
// inside the mask's span is a mask hit and an infinity lies outside the
// band, so the run fails; a NaN at a crossing lies outside the mask's span
// and fails nothing. With the check off every run passes, and an infinity
// stands as the voltage extreme.
TEST_F(Faults, NonFiniteSamplesAreTestedAsVoltages) {
    const siggen::Capture clean = siggen::generate_nrz(nrz(2000));
    std::vector<size_t> crossings;
    // Away from the ends of the 5000-sample windows, whose last part unit
    // interval no eye of the window holds.
    for (size_t i = 5000; i < 30000; ++i)
        if (i % 5000 > 100 && i % 5000 < 4900 &&
            (clean.diff[i] <= 0.0f) != (clean.diff[i + 1] <= 0.0f))
            crossings.push_back(i);
    siggen::Capture copy = clean;
    Outcome reference[2] = {single(copy, params()), split(copy, params())};
    for (const Outcome& o : reference) {
        ASSERT_EQ(o.status, Brellix_SUCCESS);
        ASSERT_EQ(o.pass, 1);
        Brellix_HANDLE_FREE(o.handle);
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        size_t after;  // samples after the crossing
        float value;
        uint8_t code;  // of every defect with the check on
    } cases[] = {
        {"NaN, flat", 10, nan, EYE_POINT_IN_MASK},
        {"+inf, flat", 10, inf, EYE_POINT_ABOVE_UPPER},
        {"-inf, flat", 10, -inf, EYE_POINT_BELOW_LOWER},
        {"NaN at crossings", 0, nan, EYE_POINT_PASS},
        {"+inf at crossings", 0, inf, EYE_POINT_ABOVE_UPPER},
        {"-inf at crossings", 0, -inf, EYE_POINT_BELOW_LOWER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        siggen::Capture capture = clean;
        std::vector<size_t> defects;
        for (size_t k = 0; k < crossings.size(); k += 40) defects.push_back(crossings[k] + c.after);
        for (size_t at : defects) capture.diff[at] = c.value;
        for (bool check : {true, false})
            for (bool splitRun : {false, true}) {
                SCOPED_TRACE(std::string(check ? "check on, " : "check off, ") +
                             (splitRun ? "split" : "single"));
                BrellixEyeParams p = params();
                p.ucCheckEyeVoltage = check;
                const Outcome o = splitRun ? split(capture, p) : single(capture, p);
                const BrellixEyeResults& ref = reference[splitRun].r;
                ASSERT_EQ(o.status, Brellix_SUCCESS);
                ExpectNoNaN(o.r);
                if (c.after == 0)
                    EXPECT_LT(o.r.ulEdgeCount, ref.ulEdgeCount);
                else
                    EXPECT_EQ(o.r.ulEdgeCount, ref.ulEdgeCount);
                const uint32_t band =
                    o.r.ulTransitionLimitViolations + o.r.ulNonTransitionLimitViolations;
                const uint32_t mask =
                    o.r.ulTransitionMaskViolations + o.r.ulNonTransitionMaskViolations;
                const bool inMask = check && c.code == EYE_POINT_IN_MASK;
                const bool outOfBand = check && std::isinf(c.value);
                EXPECT_EQ(mask > 0, inMask) << mask;
                EXPECT_EQ(band > 0, outOfBand) << band;
                EXPECT_EQ(o.pass, inMask || outOfBand ? 0 : 1);
                if (check) {
                    for (size_t at : defects) EXPECT_EQ(o.codes[at], c.code) << at;
                }
                const float high = std::max(o.r.fTransitionMaxV, o.r.fNonTransitionMaxV);
                const float low = std::min(o.r.fTransitionMinV, o.r.fNonTransitionMinV);
                EXPECT_EQ(high, c.value == inf
                                    ? inf
                                    : std::max(ref.fTransitionMaxV, ref.fNonTransitionMaxV));
                EXPECT_EQ(low, c.value == -inf
                                   ? -inf
                                   : std::min(ref.fTransitionMinV, ref.fNonTransitionMinV));
                Brellix_HANDLE_FREE(o.handle);
            }
    }
}

TEST_F(Faults, RecordsWithoutEdgesSayNoEdgesWereFound) {
    siggen::Capture c = siggen::generate_nrz(nrz(20000));
    const size_t n = c.diff.size();
    struct Case {
        const char* what;
        void (*make)(std::vector<float>&);
    } cases[] = {
        {"constant", [](std::vector<float>& y) { std::fill(y.begin(), y.end(), 0.3f); }},
        {"all NaN",
         [](std::vector<float>& y) {
             std::fill(y.begin(), y.end(), std::numeric_limits<float>::quiet_NaN());
         }},
        {"two edges",
         [](std::vector<float>& y) {
             for (size_t i = 0; i < y.size(); ++i)
                 y[i] = i > y.size() / 3 && i < 2 * y.size() / 3 ? 0.4f : -0.4f;
         }},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        c.diff.assign(n, 0.0f);
        cs.make(c.diff);
        for (bool splitRun : {false, true}) {
            Outcome o = splitRun ? split(c, params()) : single(c, params());
            EXPECT_EQ(o.status, Brellix_ERR_PARAM);
            EXPECT_EQ(o.handle, 0);
            EXPECT_NE(std::string(Brellix_STATUS_CONTEXT()).find("no edges found"),
                      std::string::npos)
                << Brellix_STATUS_CONTEXT();
            ExpectNoNaN(o.r);
        }
    }
    // A successful run leaves no stale text.
    c = siggen::generate_nrz(nrz(2000));
    Outcome o = single(c, params());
    ASSERT_EQ(o.status, Brellix_SUCCESS);
    EXPECT_STREQ(Brellix_STATUS_CONTEXT(), "");
    Brellix_HANDLE_FREE(o.handle);
}

// The budget of the run's memory for one test.
struct Budget {
    explicit Budget(uint64_t bytes) { brellix::g_memory_budget = bytes; }
    ~Budget() { brellix::g_memory_budget = brellix::kDefaultMemoryBudget; }
};

// The bytes a refusal names ("would need N bytes ...").
uint64_t NeededBytes() {
    const std::string text = Brellix_STATUS_CONTEXT();
    const size_t at = text.find("would need ");
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 11));
}

// Every upsampling and run adds up what it will hold before it allocates:
// at the bytes it names it runs, one byte less and it is refused.
TEST_F(Faults, MemoryBudgetRefusesJustAboveAndRunsAtIt) {
    siggen::Capture c = siggen::generate_nrz(nrz(2000));
    const uint32_t last = uint32_t(c.diff.size() - 1);
    struct Case {
        const char* what;
        int32_t method;
        bool split;
    } cases[] = {
        {"linear, single", EYE_INTERP_LINEAR, false},
        {"sinc, single", EYE_INTERP_SINC, false},
        {"sinc, split", EYE_INTERP_SINC, true},
        {"none, split", EYE_INTERP_NONE, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        BrellixEyeParams p = params();
        p.iInterpMethod = cs.method;
        p.iPointsToInterp = 3;
        auto run = [&] { return cs.split ? split(c, p) : single(c, p); };
        uint64_t needed;
        {
            const Budget none(0);
            const Outcome o = run();
            ASSERT_EQ(o.status, Brellix_ERR_MEMORY);
            needed = NeededBytes();
        }
        // At least the upsampled record and its point codes.
        const uint64_t samples = cs.method == EYE_INTERP_NONE ? 0 : 4 * uint64_t(last) + 1;
        EXPECT_GE(needed, 5 * samples + c.diff.size());
        for (uint64_t budget : {needed, needed - 1}) {
            const Budget b(budget);
            const Outcome o = run();
            EXPECT_EQ(o.status, budget == needed ? Brellix_SUCCESS : Brellix_ERR_MEMORY);
            if (budget < needed) {
                EXPECT_EQ(o.handle, 0);
                EXPECT_EQ(NeededBytes(), needed);
            }
            Brellix_HANDLE_FREE(o.handle);
        }
    }
    // The exports that upsample alone.
    for (int32_t method : {int32_t(EYE_INTERP_LINEAR), int32_t(EYE_INTERP_SINC), -1}) {
        SCOPED_TRACE(method);
        auto call = [&](BrellixWaveform& out, BrellixHandle& h) {
            uint32_t dropped = 0;
            return method < 0
                       ? Brellix_DESKEW_RAW_DATA(wave_of(c), -1e-12, 3, &out, &dropped, &h)
                       : Brellix_INTERPOLATE_POINTS(method, wave_of(c), 3, 0, last, 1, &out, &h);
        };
        BrellixWaveform out{};
        BrellixHandle h = 0;
        uint64_t needed;
        {
            const Budget none(0);
            ASSERT_EQ(call(out, h), Brellix_ERR_MEMORY);
            needed = NeededBytes();
        }
        EXPECT_GE(needed, 4 * (4 * uint64_t(last) + 1));
        for (uint64_t budget : {needed, needed - 1}) {
            const Budget b(budget);
            EXPECT_EQ(call(out, h), budget == needed ? Brellix_SUCCESS : Brellix_ERR_MEMORY);
            Brellix_HANDLE_FREE(h);
            h = 0;
        }
    }
}

// With the default budget: 5,300 new points on 400,020 samples (2.1e9
// samples) is refused before anything is allocated; 10^7 samples with 26
// new points fit, 100 do not.
TEST_F(Faults, DefaultMemoryBudgetHoldsTenMillionSamplesAtTwentySixPoints) {
    std::vector<float> y(400020);
    for (size_t i = 0; i < y.size(); ++i) y[i] = float(std::sin(0.3 * double(i)));
    const BrellixWaveform w = wave_of(y, 5e-12);
    for (int32_t method : {EYE_INTERP_LINEAR, EYE_INTERP_SINC}) {
        SCOPED_TRACE(method);
        BrellixWaveform out{};
        BrellixHandle h = 0;
        EXPECT_EQ(
            Brellix_INTERPOLATE_POINTS(method, w, 5300, 0, uint32_t(y.size() - 1), 1, &out, &h),
            Brellix_ERR_MEMORY);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(out.ulNumSamples, 0u);
        EXPECT_GT(NeededBytes(), brellix::kDefaultMemoryBudget);
        BrellixEyeParams p = params(100e-12);
        p.iInterpMethod = method;
        p.iPointsToInterp = 5300;
        p.ulMinUIForTest = 10;
        const Outcome o = single(w, p);
        EXPECT_EQ(o.status, Brellix_ERR_MEMORY);
        EXPECT_EQ(o.handle, 0);
        EXPECT_GT(NeededBytes(), brellix::kDefaultMemoryBudget);
        EXPECT_NE(std::string(Brellix_STATUS_CONTEXT()).find("2120500720 samples"),
                  std::string::npos)
            << Brellix_STATUS_CONTEXT();
    }

    y.assign(10'000'000, 0.0f);
    const BrellixWaveform large = wave_of(y, 5e-12);
    for (int32_t method : {EYE_INTERP_LINEAR, EYE_INTERP_SINC})
        for (int32_t points : {26, 100}) {
            SCOPED_TRACE(testing::Message() << method << ", " << points << " points");
            BrellixEyeParams p = params(100e-12);
            p.iInterpMethod = method;
            p.iPointsToInterp = points;
            uint64_t needed;
            {
                const Budget none(0);
                ASSERT_EQ(single(large, p).status, Brellix_ERR_MEMORY);
                needed = NeededBytes();
            }
            EXPECT_EQ(needed <= brellix::kDefaultMemoryBudget, points == 26) << needed;
            if (points == 100) {
                const Outcome o = single(large, p);
                EXPECT_EQ(o.status, Brellix_ERR_MEMORY);
                EXPECT_EQ(o.handle, 0);
            }
        }
}

// Everything a run hands back, compared bit for bit.
void ExpectSameRun(const Outcome& a, const Outcome& b, size_t samples) {
    ASSERT_EQ(a.status, b.status);
    EXPECT_EQ(std::memcmp(&a.r, &b.r, sizeof a.r), 0);
    EXPECT_EQ(std::memcmp(&a.bins, &b.bins, sizeof a.bins), 0);
    EXPECT_EQ(a.pass, b.pass);
    for (int kind = 0; kind < 2; ++kind)
        for (int slot = 0; slot < 5; ++slot) {
            const BrellixEyePoints &p = a.worst[kind][slot], &q = b.worst[kind][slot];
            ASSERT_EQ(p.ulCount, q.ulCount);
            if (p.ulCount == 0) continue;
            EXPECT_EQ(std::memcmp(p.pdX, q.pdX, p.ulCount * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(p.pfY, q.pfY, p.ulCount * sizeof(float)), 0);
        }
    ASSERT_NE(a.codes, nullptr);
    EXPECT_EQ(std::memcmp(a.codes, b.codes, samples), 0);
}

TEST_F(Faults, ResumedTransitionSearchFoldsBitForBitAsTheFullSearch) {
    for (size_t samples : {size_t(100000), size_t(1000000)}) {
        SCOPED_TRACE(samples);
        siggen::NrzConfig cfg = nrz(samples / 20);
        cfg.jitter.rj_rms_s = 1.5e-12;
        cfg.jitter.pj_amp_s = 3e-12;
        cfg.jitter.pj_freq_hz = 30e6;
        siggen::Capture c = siggen::generate_nrz(cfg);
        BrellixEyeParams p = params();
        p.iClockRecoveryWindowSize = 300;
        p.ulClockWindowAdvanceUI = 100;
        for (bool splitRun : {false, true}) {
            Outcome o[2];
            for (int full = 0; full < 2; ++full) {
                brellix::g_fold_search_from_start = full == 1;
                o[full] = splitRun ? split(c, p) : single(c, p);
            }
            brellix::g_fold_search_from_start = false;
            ASSERT_EQ(o[0].status, Brellix_SUCCESS);
            EXPECT_GT(o[0].r.ulPassingWindows + o[0].r.ulFailingWindows, 40u);
            ExpectSameRun(o[0], o[1], c.diff.size());
            Brellix_HANDLE_FREE(o[0].handle);
            Brellix_HANDLE_FREE(o[1].handle);
        }
    }
}

// A window's eyes fold in one pass and their band and mask tests run as one:
// every figure, margin, worst eye and point code the same bits as folding
// each eye sample by sample and testing band then mask, on runs whose masks
// catch many points, a few, or none, with the non-transition eye folded on
// its own when only a mark asks for it.
TEST_F(Faults, WindowEyesAndTestsMatchTheReferenceRoad) {
    siggen::NrzConfig cfg = nrz(12000);
    cfg.jitter.rj_rms_s = 2e-12;
    cfg.jitter.pj_amp_s = 4e-12;
    cfg.jitter.pj_freq_hz = 20e6;
    cfg.eq = siggen::tx_eq_from_db(0, -3.5);
    cfg.noise_rms_v = 0.02;
    siggen::Capture c = siggen::generate_nrz(cfg);
    struct Case {
        const char* what;
        double halfWidth;
        float halfHeight, band;
        uint8_t check;
        int16_t enable;
        double binWidth;
        int hits;  // 2 many mask violations, 1 some, 0 none
    } cases[] = {
        {"mask catching many points", 0.3, 0.3f, 0.35f, 1, 1, 0.05, 2},
        {"mask catching a few points", 0.22, 0.2f, 0.42f, 1, 1, 0.013, 1},
        {"mask catching none", 0.1, 0.05f, 0.6f, 1, 1, 0.1, 0},
        {"bins off", 0.3, 0.3f, 0.35f, 1, 0, 0.05, 2},
        {"no eye check, bins off", 0.3, 0.3f, 0.35f, 0, 0, 0.05, 0},
        {"bins ending before the unit interval does", 0.3, 0.25f, 0.5f, 1, 1, 0.007, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        BrellixEyeParams p = params();
        set_mask(p, k.halfWidth, k.halfHeight, k.band);
        p.ucCheckEyeVoltage = k.check;
        p.iClockRecoveryWindowSize = 400;
        p.ulClockWindowAdvanceUI = 100;
        p.dPeakPeakJitterLimit = 30e-12;
        for (bool splitRun : {false, true}) {
            for (int32_t type : {EYE_BITS_ALL, EYE_BITS_TRANSITION, EYE_BITS_NON_TRANSITION}) {
                if (splitRun && type != EYE_BITS_ALL) continue;
                SCOPED_TRACE(splitRun ? "split" : "single, eye type " + std::to_string(type));
                Outcome o[2];
                for (int reference = 0; reference < 2; ++reference) {
                    brellix::g_eye_window_reference = reference == 1;
                    Outcome& r = o[reference];
                    for (auto& b : r.bins) b.sEnable = k.enable, b.dBinWidth = k.binWidth;
                    const BrellixWaveform w = wave_of(c);
                    r.status = splitRun ? Brellix_GENERAL_COMPLIANCE_SPLIT_EYE(
                                              w, p, &r.r, &r.bins[0], &r.bins[1], r.worst[0],
                                              r.worst[1], &r.pass, &r.codes, &r.hist, &r.handle)
                                        : Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(
                                              type, w, p, &r.r, &r.bins[0], r.worst[0], &r.pass,
                                              &r.codes, &r.hist, &r.handle);
                }
                brellix::g_eye_window_reference = false;
                ASSERT_EQ(o[0].status, Brellix_SUCCESS);
                EXPECT_GT(o[0].r.ulPassingWindows + o[0].r.ulFailingWindows, 80u);
                ExpectSameRun(o[0], o[1], c.diff.size());
                const uint32_t hits =
                    o[0].r.ulTransitionMaskViolations + o[0].r.ulNonTransitionMaskViolations;
                // The transition eye's full swing stays clear of these masks.
                if (k.hits == 0) {
                    EXPECT_EQ(hits, 0u);
                } else if (type != EYE_BITS_TRANSITION) {
                    EXPECT_GT(hits, k.hits == 2 ? 100u : 0u);
                }
                Brellix_HANDLE_FREE(o[0].handle);
                Brellix_HANDLE_FREE(o[1].handle);
            }
        }
    }
}

}  // namespace
