// The jitter step of the compliance drivers: results, margins, kept sets,
// the filtered sequence and the base road.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "analysis_fixture.hpp"
#include "jitter_step_fixture.hpp"
#include "frame/results.h"
#include "velk/velk.h"

namespace {

// Adds only a teardown to AnalysisTest: ResetCompData(nullptr) runs first and the base teardown
// after it, so the reset happens however a test ends.
class JitterStep : public AnalysisTest {
  protected:
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
};

TEST_F(JitterStep, ResultsMarginsAndKeptSets) {
    const uint32_t n = 65536;
    // Gaussian values of 1 ps RMS plus a 4 ps sine with n / 100 = 655 whole cycles over the
    // record, so the tone sits on a single spectral bin.
    const auto pj = Jitter(n, 1);
    VelkCompData r{};
    r.dMeanUI = kUi;
    uint32_t count = 0;
    double* filtered = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, nullptr, pj.data(), n, StepParams(),
                                                       &r, &count, &filtered, &h),
              Velk_SUCCESS);
    // The trim count is 5 % of the record, doubled: 2 x 65536 x 0.05 = 6553.6, truncated to 6553.
    // The kept span is then 6553..58982, which is 52430 points.
    const int32_t k = int32_t(2 * n * 0.05);
    EXPECT_EQ(r.iTrimStart, k);
    EXPECT_EQ(r.iTrimEnd, int32_t(n) - k - 1);
    EXPECT_EQ(r.iJitterPointsUsed, int32_t(n) - 2 * k);
    EXPECT_EQ(r.iFirstEdge, 0);
    EXPECT_EQ(r.iLastEdge, int32_t(n) - 1);
    // The filtered sequence comes back at full length, all 65536 values, whatever the trim.
    ASSERT_EQ(count, n);
    // The peak-to-peak figure must equal exactly the difference of the filtered values at the
    // reported extreme indices, and the minimum's index must lie inside the trimmed span.
    EXPECT_EQ(filtered[r.iJitterMaxIndex] - filtered[r.iJitterMinIndex], r.dMaxPeakPeakJitter);
    EXPECT_GE(r.iJitterMinIndex, k);
    // Total jitter less deterministic jitter is twice Q times Rj, with Q the magnitude of the
    // -7.03 set in StepParams; the tolerance is relative to the total.
    EXPECT_NEAR(r.dTjAtBER - r.dDjDeltaDelta, 2 * 7.03 * r.dRjRMS, 1e-12 * r.dTjAtBER);
    EXPECT_NEAR(r.dRjRMS, 1e-12, 0.03e-12);  // the periodic line is cut
    EXPECT_NEAR(r.dRandomJitterStdDev, r.dRjRMS, 0.01e-12);
    EXPECT_GT(r.dPhaseJitterPeakPeak, r.dMaxPeakPeakJitter * 0.5);
    // After a successful run the fit set is kept under kept.main with its PDF handle and UI, and
    // the working set's PDF handle is back to zero.
    const velk::FitSet& main = velk::Kept().kept.main;
    ASSERT_NE(main.pdf.hPdf, 0);
    EXPECT_EQ(main.distribution.dUnitInterval, kUi);
    EXPECT_EQ(velk::Kept().working.pdf.hPdf, 0);
    // The expected margins are narrowed from double to float, so exact equality holds only for the
    // same expressions. Left is half a UI plus the PDF's start; right is half a UI less its last
    // bin, start + (bins - 1) x width.
    EXPECT_EQ(r.fTMarginLeft, float(kUi / 2 + main.pdf.dPdfStart));
    EXPECT_EQ(r.fTMarginRight, float(kUi / 2 - (main.pdf.dPdfStart + (main.pdf.ulNumPdfBins - 1) *
                                                                         main.pdf.dPdfBinWidth)));
    EXPECT_NE(velk::Kept().kept.spectrum.hSpectra12, 0);
    // After freeing the filtered handle and resetting the results no handle may be in use, so the
    // reset also releases the kept PDF and spectrum handles.
    Free(h);
    ResetCompData(&r);
    EXPECT_EQ(velk::HandlesInUse(), 0);

    // Not asked for: the filtered sequence is freed; a given Rj stands.
    VelkGenCompParams p = StepParams();
    // A nonzero Rj input is reported as the Rj RMS unchanged, and the total follows it: 2 x 7.03 x
    // 2 ps = 28.12 ps.
    p.dRjRMSInput = 2e-12;
    VelkCompData r2{};
    r2.dMeanUI = kUi;
    // Null count, sequence and handle pointers mean no sequence is handed back; the handle count
    // of zero afterwards shows none stays allocated.
    ASSERT_EQ(Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, nullptr, pj.data(), n, p, &r2,
                                                       nullptr, nullptr, nullptr),
              Velk_SUCCESS);
    EXPECT_EQ(r2.dRjRMS, 2e-12);
    EXPECT_NEAR(r2.dTjAtBER - r2.dDjDeltaDelta, 2 * 7.03 * 2e-12, 1e-24);
    ResetCompData(&r2);
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

TEST_F(JitterStep, DfePhaseShiftIsPercentOfTheUi) {
    const uint32_t n = 8192;
    const auto pj = Jitter(n, 2);
    VelkGenCompParams p = StepParams();
    VelkCompData a{}, b{};
    a.dMeanUI = b.dMeanUI = kUi;
    uint32_t ca = 0, cb = 0;
    double *fa = nullptr, *fb = nullptr;
    VelkHandle ha = 0, hb = 0;
    ASSERT_EQ(Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, nullptr, pj.data(), n, p, &a, &ca,
                                                       &fa, &ha),
              Velk_SUCCESS);
    // This enables the DFE with a 10 % phase shift. The second run's filtered values must then
    // exceed the first run's by 0.1 x 125 ps = 12.5 ps at each sampled index.
    VelkDFEFilterParams dfe{};
    p.psDFEFilterParams = &dfe;
    p.iDFEOrderOfOperation = 1;
    p.dDFEPhaseShift = 10.0;
    ASSERT_EQ(Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, nullptr, pj.data(), n, p, &b, &cb,
                                                       &fb, &hb),
              Velk_SUCCESS);
    // Every 997th index is sampled, nine points for n = 8192.
    for (uint32_t i = 0; i < n; i += 997) EXPECT_NEAR(fb[i] - fa[i], 0.1 * kUi, 1e-25);
    Free(ha);
    Free(hb);
}

TEST_F(JitterStep, BaseRoadOnAHandMadeRecord) {
    const uint32_t n = 40000;
    auto pj = Jitter(n, 3);
    // The hand-made clock marks every fifth edge virtual (indices 4, 9, ...) and holds a run
    // length of 2 just before each.
    BaseRoadRecord record(n);
    VelkGen3BaseCompParameters base_params{};
    // The first pass, without F/2 jitter, records the filtered sequence; the second, with 2 ps of
    // it, is compared against that record.
    for (float f2 : {0.0f, 2e-12f}) {
        VelkBaseCompData base = record.Base();
        base.fF2Jitter = f2;
        VelkGenCompParams p = StepParams();
        p.psGen3BaseCompParameters = &base_params;
        VelkCompData r{};
        r.dMeanUI = kUi;
        r.psBaseCompData = &base;
        uint32_t count = 0;
        double* filtered = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, nullptr, pj.data(), n, p, &r,
                                                           &count, &filtered, &h),
                  Velk_SUCCESS);
        // 40000 edges less the 8000 virtual ones leave 32000 values.
        EXPECT_EQ(count, n - n / 5);  // inserted edges dropped
        EXPECT_GT(base.dPwjRjRMS, 0.5e-12);
        EXPECT_NEAR(base.dPwjTjAtBER - base.dPwjDjDeltaDelta, 2 * 7.03 * base.dPwjRjRMS,
                    1e-12 * base.dPwjTjAtBER);
        EXPECT_NE(velk::Kept().kept.pulse_width.pdf.hPdf, 0);
        EXPECT_EQ(velk::Kept().kept.pulse_width.distribution.dUnitInterval, kUi);
        EXPECT_NE(velk::Kept().kept.spectrum.hSpectrum3, 0);
        EXPECT_EQ(velk::Kept().kept.spectrum.iSpectrum3Kind, 0);
        // The vector is static so the first pass's sequence survives into the loop's second
        // iteration.
        static std::vector<double> without;
        if (f2 == 0.0f) {
            without.assign(filtered, filtered + count);
        } else {
            // F/2 / 4 removed: subtracted at even positions of the full
            // sequence, added at odd ones.
            uint32_t j = 0;
            for (uint32_t i = 0; i < n; ++i) {
                if (record.flags[i] == VELK_EDGE_VIRTUAL) continue;
                // The expected difference is f2 / 4 = 0.5 ps, negative at even and positive at odd
                // indices of the full record. Here i counts all edges and j only the kept ones, so
                // i = 5 maps to j = 4 with +0.5 ps.
                const double want = (i % 2 ? 1 : -1) * double(f2) / 4;
                ASSERT_NEAR(filtered[j] - without[j], want, 1e-24) << i;
                ++j;
            }
        }
        if (f2 != 0.0f) {
            // A main fit that fails (an unusable Rj input, while the pulse
            // widths still fit) keeps the previous pulse-width set and leaves
            // the base figures alone.
            const VelkHandle kept_pw = velk::Kept().kept.pulse_width.pdf.hPdf;
            const uint64_t in_use = velk::HandlesInUse();
            VelkBaseCompData again{};
            again.psClock = &record.clock;
            // The -1 values mark fields the failing run must not write.
            again.dPwjRjRMS = again.dPwjDjDeltaDelta = again.dPwjTjAtBER = -1.0;
            r.psBaseCompData = &again;
            // An infinite Rj input makes the main fit fail with a range error while the pulse
            // widths still fit.
            p.dRjRMSInput = std::numeric_limits<double>::infinity();
            EXPECT_EQ(Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, nullptr, pj.data(), n, p,
                                                               &r, nullptr, nullptr, nullptr),
                      Velk_ERR_PARAM_RANGE);
            EXPECT_EQ(velk::Kept().kept.pulse_width.pdf.hPdf, kept_pw);
            EXPECT_EQ(velk::HandlesInUse(), in_use);
            EXPECT_EQ(again.dPwjRjRMS, -1.0);
            EXPECT_EQ(again.dPwjTjAtBER, -1.0);
            // Points the results back at the record the successful run filled, before the handle
            // is freed and the results reset.
            r.psBaseCompData = &base;
        }
        Free(h);
        ResetCompData(&r);
    }
    // Base road without its clock record.
    VelkBaseCompData base{};
    // BaseRoadRun supplies base parameters and a base record whose clock pointer is null, which
    // the step rejects as invalid.
    BaseRoadRun run(&base);
    EXPECT_EQ(Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, nullptr, pj.data(), n, run.p,
                                                       &run.r, nullptr, nullptr, nullptr),
              Velk_ERR_PARAM_INVALID);
}

// The base road's RJ figures come from the random part over the same edges
// as the filtered jitter: the whole record's trimmed span, not its first
// part. The RJ steps up three-fold at 70 % of the record.
TEST_F(JitterStep, BaseRoadRjCoversTheWholeRecord) {
    // The step index is 28000; values there and after get three times the 1 ps RMS.
    const uint32_t n = 40000, step = n * 7 / 10;
    std::mt19937_64 rng(5);
    std::normal_distribution<double> g(0.0, 1e-12);
    std::vector<double> pj(n);
    for (uint32_t i = 0; i < n; ++i) pj[i] = g(rng) * (i < step ? 1.0 : 3.0);
    BaseRoadRecord record(n);
    VelkBaseCompData base = record.Base();
    BaseRoadRun run(&base);
    ASSERT_EQ(Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, nullptr, pj.data(), n, run.p,
                                                       &run.r, nullptr, nullptr, nullptr),
              Velk_SUCCESS);
    // The injected values over the trimmed span: the real edges, and the
    // pulse widths between neighbouring real edges.
    const uint64_t k = uint64_t(2.0 * n * run.p.dPointsToTrimPercent);
    double tie = 0, pw = 0;
    uint64_t ties = 0, pws = 0;
    // Virtual edges are skipped in both sums. A pulse width counts only when the edge before it is
    // real too, so widths spanning a virtual edge are left out.
    for (uint64_t i = k + 1; i < n - k; ++i) {
        if (record.flags[i] == VELK_EDGE_VIRTUAL) continue;
        tie += pj[i] * pj[i];
        ++ties;
        if (record.flags[i - 1] != VELK_EDGE_VIRTUAL) {
            pw += (pj[i] - pj[i - 1]) * (pj[i] - pj[i - 1]);
            ++pws;
        }
    }
    // The separation cuts the bins above median + 3 standard deviations of
    // their band, exp(-(3.14)^2 / 2) = 0.7 % of a white spectrum's power,
    // and the 10 MHz clock recovery 0.1 % more: RMS within 1 %.
    EXPECT_NEAR(run.r.dRjRMS, std::sqrt(tie / double(ties)), 0.01 * run.r.dRjRMS);
    EXPECT_NEAR(base.dPwjRjRMS, std::sqrt(pw / double(pws)), 0.01 * base.dPwjRjRMS);
}

TEST_F(JitterStep, BadInputTable) {
    const auto pj = Jitter(4096, 4);
    // Each of these parameter sets breaks one rule. They give a zero filter corner, a 25 % trim (k
    // = 2 x 4096 x 0.25 = 2048 makes the end 2047 fall before the start) and a bin-removal count
    // larger than the record.
    VelkGenCompParams zero_corner = StepParams();
    zero_corner.sFilterParams.dFc = 0.0;
    VelkGenCompParams half_trim = StepParams();
    half_trim.dPointsToTrimPercent = 0.25;
    VelkGenCompParams no_bins = StepParams();
    no_bins.ulRemoveBinsNumPoints = 1000000;
    const VelkGenCompParams good = StepParams();
    struct Case {
        const char* what;
        const double* pj;
        uint32_t n;
        const VelkGenCompParams* p;
        double ui;
        bool results;
        VelkStatus status;
    } cases[] = {
        {"null jitter", nullptr, 4096, &good, kUi, true, Velk_ERR_PARAM_INVALID},
        {"null results", pj.data(), 4096, &good, kUi, false, Velk_ERR_PARAM_INVALID},
        {"one value", pj.data(), 1, &good, kUi, true, Velk_ERR_PARAM_RANGE},
        {"no unit interval", pj.data(), 4096, &good, 0.0, true, Velk_ERR_PARAM_RANGE},
        {"zero corner", pj.data(), 4096, &zero_corner, kUi, true, Velk_ERR_PARAM_RANGE},
        {"trim leaves nothing", pj.data(), 4096, &half_trim, kUi, true, Velk_ERR_PARAM_RANGE},
        {"no kept bin", pj.data(), 4096, &no_bins, kUi, true, Velk_ERR_PARAM_RANGE},
    };
    for (const Case& c : cases) {
        VelkCompData r{};
        r.dMeanUI = c.ui;
        // Count 5 and the zero handle are sentinels: every failing case must leave them, the null
        // sequence pointer and the results' total jitter as they were.
        uint32_t count = 5;
        double* filtered = nullptr;
        VelkHandle h = 0;
        EXPECT_EQ(
            Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(
                nullptr, nullptr, c.pj, c.n, *c.p, c.results ? &r : nullptr, &count, &filtered, &h),
            c.status)
            << c.what;
        EXPECT_EQ(h, 0) << c.what;
        EXPECT_EQ(count, 5u) << c.what;
        EXPECT_EQ(r.dTjAtBER, 0.0) << c.what;
        // Resetting after a failed call must still leave no handle in use.
        ResetCompData(&r);
        EXPECT_EQ(velk::HandlesInUse(), 0) << c.what;
    }
}

TEST_F(JitterStep, FOver2Removal) {
    std::vector<double> t = {0, 0, 0, 0, 0};
    // Zeros with f2 = 4 become +1 at even and -1 at odd indices, a quarter of f2 either way; the
    // call returns 0.
    EXPECT_EQ(Modify_Dj_FOver2_Inplace_AllUIFrontTimes(t.data(), 5, 4.0f), 0);
    EXPECT_EQ(t, (std::vector<double>{1, -1, 1, -1, 1}));
    // An f2 of zero returns 0 and leaves the values as they are.
    EXPECT_EQ(Modify_Dj_FOver2_Inplace_AllUIFrontTimes(t.data(), 5, 0.0f), 0);
    EXPECT_EQ(t[0], 1);
    // A count of one returns 1 and leaves the value unchanged.
    EXPECT_EQ(Modify_Dj_FOver2_Inplace_AllUIFrontTimes(t.data(), 1, 4.0f), 1);
    EXPECT_EQ(t[0], 1);
}

}  // namespace
