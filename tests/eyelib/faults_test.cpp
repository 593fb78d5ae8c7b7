// Hard inputs of the compliance runs: non-finite samples, records without
// edges, upsampling sizes the library cannot hold, and the resumed
// transition search of the eye fold (bit for bit the full search).
#include "fixtures.hpp"

#include "capture.hpp"
#include "internal.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace eyetest;

namespace {

using Faults = EyeLib;

// Every figure of a results record is a number (no NaN; the voltage
// extremes are finite too).
void ExpectNoNaN(const BrellixEyeResults& r) {
    const double d[] = {
        r.dMinUI,          r.dMaxUI,        r.dMeanUI,      r.dMinMedianPeak,      r.dMaxMedianPeak,
        r.dMeanMedianPeak, r.dMinPeakPeak,  r.dMaxPeakPeak, r.dMeanPeakPeak,       r.dMinMeanPeak,
        r.dMaxMeanPeak,    r.dMeanMeanPeak, r.dRmsJitter,   r.dMinCrossingInterval};
    for (double v : d) EXPECT_FALSE(std::isnan(v));
    const float f[] = {r.fTransitionMinV, r.fTransitionMaxV, r.fNonTransitionMinV,
                       r.fNonTransitionMaxV};
    for (float v : f) EXPECT_TRUE(std::isfinite(v));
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

TEST_F(Faults, ImpossibleUpsamplingFailsBeforeAllocating) {
    // 10,000 new points on 400,000 samples: about 4e9 samples.
    std::vector<float> y(400000);
    for (size_t i = 0; i < y.size(); ++i) y[i] = float(std::sin(0.3 * double(i)));
    const BrellixWaveform w = wave_of(y, 5e-12);
    BrellixWaveform out{};
    BrellixHandle h = 0;
    for (int32_t method : {EYE_INTERP_LINEAR, EYE_INTERP_SINC}) {
        EXPECT_EQ(
            Brellix_INTERPOLATE_POINTS(method, w, 10000, 0, uint32_t(y.size() - 1), 1, &out, &h),
            Brellix_ERR_MEMORY);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(out.ulNumSamples, 0u);
        BrellixEyeParams p = params(100e-12);
        p.iInterpMethod = method;
        p.iPointsToInterp = 10000;
        p.ulMinUIForTest = 10;
        Outcome o;
        o.bins[0].sEnable = 1;
        o.bins[0].dBinWidth = 0.05;
        o.status =
            Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(EYE_BITS_ALL, w, p, &o.r, &o.bins[0], o.worst[0],
                                                  &o.pass, &o.codes, &o.hist, &o.handle);
        EXPECT_EQ(o.status, Brellix_ERR_MEMORY);
        EXPECT_EQ(o.handle, 0);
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

}  // namespace
