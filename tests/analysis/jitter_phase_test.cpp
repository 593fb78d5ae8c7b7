// Phase jitter against an ideal and a recovered clock, and the line fit.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "crossings_fixture.hpp"

namespace {

using crosstest::Record;

// Adds nothing to AnalysisTest; each phase test gets that fixture's setup and teardown unchanged.
class PhaseJitter : public AnalysisTest {};

// Sets only the phase-error interval type. Every other field stays value-initialised to zero,
// which includes the target UI and any DFE clock.
VelkGenCompParams Params(VelkPhaseErrorIntervalType type) {
    VelkGenCompParams p{};
    p.ePhaseErrorIntervalType = type;
    return p;
}

// Holds one call's status, UI and mean, plus a copy of the output values, so the values outlive
// the freed handle.
struct Jitter {
    VelkStatus status = 0;
    double ui = 0.0, mean = 0.0;
    std::vector<double> values;
};

Jitter RunPhase(const Record& rec, VelkPhaseErrorIntervalType type,
                VelkCompData* results = nullptr) {
    const VelkGenCompParams p = Params(type);
    Jitter j;
    double* out = nullptr;
    uint32_t n = 0;
    VelkHandle h = 0;
    // The output array belongs to h. On failure nothing is copied and nothing is freed, so values
    // stays empty.
    j.status = Velk_FIND_PHASE_JITTER(&rec.r, &p, results, &j.ui, &j.mean, &out, &n, &h);
    if (j.status == Velk_SUCCESS) {
        // The values are copied before Velk_HANDLE_FREE, because out points into memory that the
        // handle releases.
        j.values.assign(out, out + n);
        Velk_HANDLE_FREE(h);
    }
    return j;
}

// Two-pass long-double oracles: the endpoint-detrended sequence (mean UI)
// and the least-squares residuals, each with its mean removed.
std::vector<long double> Oracle(const std::vector<double>& t, bool least_squares) {
    // Mean mode takes the UI from the endpoints, and least squares takes it from the slope against
    // the index. For t = {0, 1, 3} the mean UI is 1.5, residuals are {0, -0.5, 0}, their mean is
    // -1/6, and the result is {1/6, -1/3, 1/6}.
    const size_t n = t.size();
    long double ui;
    if (least_squares) {
        // mx is the mean of the indices 0..n-1, which is exactly (n-1)/2, so only the times need a
        // first pass.
        long double mx = (n - 1) / 2.0L, my = 0;
        for (double v : t) my += v;
        my /= n;
        long double sxy = 0, sxx = 0;
        for (size_t i = 0; i < n; ++i) {
            sxy += (i - mx) * (t[i] - my);
            sxx += (i - mx) * (i - mx);
        }
        ui = sxy / sxx;
    } else {
        ui = ((long double)t[n - 1] - t[0]) / (n - 1);
    }
    std::vector<long double> p(n);
    long double mean = 0;
    // Each residual is measured from t[0], so the large start offset drops out before the
    // long-double subtraction of i * ui.
    for (size_t i = 0; i < n; ++i) mean += p[i] = (long double)t[i] - t[0] - i * ui;
    mean /= n;
    for (auto& v : p) v -= mean;
    return p;
}

TEST_F(PhaseJitter, MatchesLongDoubleOraclesOnHalfAMillionEdges) {
    std::mt19937_64 rng(7);
    std::normal_distribution<double> g(0.0, 1e-12);
    const double ui = 125e-12;
    std::vector<double> t(500000);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = 3e-11 + i * ui * (1 + 50e-6) + g(rng) + 5e-12 * std::sin(i * 0.01);
    Record rec(t);
    for (bool ls : {false, true}) {
        const Jitter j = RunPhase(rec, ls ? Velk_PHASE_ERROR_LEAST_SQUARES : Velk_PHASE_ERROR_MEAN);
        ASSERT_EQ(j.status, Velk_SUCCESS);
        const auto o = Oracle(t, ls);
        double worst = 0;
        for (size_t i = 0; i < t.size(); ++i)
            worst = std::max(worst, double(std::fabs(j.values[i] - o[i])));
        // Over half a million edges, the library in double has to stay within 1e-15 s of the
        // long-double residuals.
        EXPECT_LT(worst, 1e-15) << (ls ? "least squares" : "mean");
    }
}

TEST_F(PhaseJitter, PeriodicEdgesGiveZerosAndTheMeasuredPeriod) {
    // Dyadic period: every interval is exact, so the period is too, and it
    // is measured, not taken from the template (frequency offset).
    const double T = 0x1p-33;  // about 116 ps
    std::vector<double> t(1000);
    // Start and period are powers of two and i stays below 1000, so each time and each difference
    // is exact in double.
    for (size_t i = 0; i < t.size(); ++i) t[i] = 0x1p-30 + double(i) * T;
    Record rec(t);
    for (auto type : {Velk_PHASE_ERROR_MEAN, Velk_PHASE_ERROR_LEAST_SQUARES}) {
        VelkCompData results{};
        const Jitter j = RunPhase(rec, type, &results);
        ASSERT_EQ(j.status, Velk_SUCCESS);
        EXPECT_EQ(j.ui, T);
        EXPECT_EQ(results.dMeanUI, T);
        // Exact intervals give exact zeros in both modes, not merely small values.
        for (double v : j.values) ASSERT_EQ(v, 0.0);
        EXPECT_EQ(j.mean, 0.0);
    }
}

TEST_F(PhaseJitter, TwoPartEntriesOfTheRecordAreLeftAlone) {
    Record rec({0.0, 1e-10, 2.1e-10, 3e-10});
    rec.set_two_part({{0, 5e-10, 0, 0, 1}, {5e-10, 1e-9, 0, 0, 1}});
    const Jitter j = RunPhase(rec, Velk_PHASE_ERROR_MEAN);
    ASSERT_EQ(j.status, Velk_SUCCESS);
    // The record's pointer to its two-part entries must still refer to the caller's array after
    // the call.
    EXPECT_EQ(rec.r.psTwoPartData, rec.two_part.data());
    EXPECT_NEAR(j.ui, 1e-10, 1e-24);
    // The UI from the endpoints is 3e-10 / 3 = 1e-10. The residuals are {0, 0, 1e-11, 0}, with
    // mean 2.5e-12, which leaves 7.5e-12 at index 2.
    EXPECT_GT(std::fabs(j.values[2]), 1e-12);
}

TEST_F(PhaseJitter, Refusals) {
    Record one({1e-9});
    const VelkGenCompParams p = Params(Velk_PHASE_ERROR_MEAN);
    double ui = -1, mean = -1, *out = nullptr;
    uint32_t n = 7;
    VelkHandle h = 0;
    EXPECT_EQ(Velk_FIND_PHASE_JITTER(&one.r, &p, nullptr, &ui, &mean, &out, &n, &h),
              Velk_ERR_PARAM_RANGE);
    Record bad({0.0, std::nan("")});
    EXPECT_EQ(Velk_FIND_PHASE_JITTER(&bad.r, &p, nullptr, &ui, &mean, &out, &n, &h),
              Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_FIND_PHASE_JITTER(nullptr, &p, nullptr, &ui, &mean, &out, &n, &h),
              Velk_ERR_PARAM_INVALID);
    // A null parameter pointer is reported as invalid even when the record is also out of range.
    EXPECT_EQ(Velk_FIND_PHASE_JITTER(&bad.r, nullptr, nullptr, &ui, &mean, &out, &n, &h),
              Velk_ERR_PARAM_INVALID);
    // None of the four refusals writes any output.
    EXPECT_EQ(ui, -1);
    EXPECT_EQ(mean, -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(h, 0);
}

TEST_F(PhaseJitter, RecoveredClockPairsAndSubtracts) {
    const double ui = 100e-12;
    // Data starts two UI after the clock, which also has a stray early edge.
    std::vector<double> d, c;
    // The i % 3 term adds 0, 1 or 2 ps of pattern that the subtraction must carry through.
    for (int i = 0; i < 20; ++i) d.push_back(2e-10 + i * ui + (i % 3) * 1e-12);
    for (int i = 0; i < 25; ++i) c.push_back(i * ui + 0.5e-12);
    Record data(d), clock(c);
    VelkDFEFilterParams dfe{};
    dfe.dUnitInterval = 99e-12;
    dfe.psDFEClock = &clock.r;
    VelkGenCompParams p{};
    p.dTargetUI = ui;
    p.psDFEFilterParams = &dfe;
    VelkCompData results{};
    double out_ui = 0, mean = 0, *out = nullptr;
    uint32_t n = 0;
    VelkHandle h = 0;
    ASSERT_EQ(Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK(&data.r, &p, &results, &out_ui, &mean,
                                                           &out, &n, &h),
              Velk_SUCCESS);
    // Pairing: i = 0, j = 2; m = min(20, 25) - 0 - 2 - 1.
    ASSERT_EQ(n, 17u);
    double sum = 0;
    for (uint32_t k = 0; k < n; ++k) {
        // Each value is the data edge minus the clock edge two later. For k = 1 that is (1e-12 -
        // 0.5e-12), about 0.5 ps.
        EXPECT_EQ(out[k], d[k] - c[k + 2]);
        sum += out[k];
    }
    EXPECT_NEAR(mean, sum / n, 1e-25);
    // The reported UI is the DFE unit interval of 99 ps, not dTargetUI.
    EXPECT_EQ(out_ui, 99e-12);
    EXPECT_EQ(results.dMeanUI, 99e-12);
    Free(h);

    // The CDR form takes the UI and the clock directly and has no mean.
    out_ui = 0;
    ASSERT_EQ(Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK_TD_CDR_SSC(
                  &data.r, ui, &clock.r, &results, &out_ui, &out, &n, &h),
              Velk_SUCCESS);
    EXPECT_EQ(n, 17u);
    // This form returns the UI it was given.
    EXPECT_EQ(out_ui, ui);
    Free(h);
}

TEST_F(PhaseJitter, RecoveredClockThatNeverPairsNamesTheCause) {
    // Every clock edge lies after every data edge, so no pair can form.
    Record data({0.0, 1e-10, 2e-10}), clock({0.5e-9, 0.6e-9});
    double out_ui = 0, *out = nullptr;
    uint32_t n = 0;
    VelkHandle h = 0;
    EXPECT_EQ(Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK_TD_CDR_SSC(
                  &data.r, 1e-10, &clock.r, nullptr, &out_ui, &out, &n, &h),
              Velk_ERR_COMPUTATION);
    EXPECT_NE(std::strstr(Velk_Status_Message(Velk_ERR_COMPUTATION), "recovered clock"), nullptr);
    // The failure leaves the handle and count at zero.
    EXPECT_EQ(h, 0);
    EXPECT_EQ(n, 0u);
}

// ----------------------------------------------------------------- line fit

class LinearFit : public AnalysisTest {};

TEST_F(LinearFit, ExactOnExactLines) {
    std::vector<double> x, y;
    for (int i = 0; i < 16; ++i) {
        x.push_back(0.25 * i - 1.0);
        y.push_back(-3.0 * x.back() + 0.5);
    }
    double s = 0, b = 0, q = 0;
    ASSERT_EQ(Velk_Find_Linear_Fit(x.data(), y.data(), 16, 2, 9, &s, &b, &q), Velk_SUCCESS);
    EXPECT_EQ(s, -3.0);
    EXPECT_EQ(b, 0.5);
    EXPECT_EQ(q, 1.0);
}

TEST_F(LinearFit, QualityFormulaOnAWorkedTable) {
    // x 0..4, y 1 3 2 5 4: mx 2, my 3, Sxx 10, Sxy 8, Syy 10, r^2 0.64.
    const double x[] = {0, 1, 2, 3, 4, 9}, y[] = {1, 3, 2, 5, 4, 9};
    double s = 0, b = 0, q = 0;
    ASSERT_EQ(Velk_Find_Linear_Fit(x, y, 6, 0, 4, &s, &b, &q), Velk_SUCCESS);
    EXPECT_DOUBLE_EQ(s, 0.8);
    EXPECT_DOUBLE_EQ(b, 1.4);
    // Indices 0..4 are inclusive; the trailing 9 lies outside the window.
    EXPECT_TRUE(std::isnan(q));  // N - d - 1 = 0
    const double xs[] = {9, 0, 1, 2, 3, 4, 9, 9}, ys[] = {9, 1, 3, 2, 5, 4, 9, 9};
    // The window 1..5 of the padded arrays covers the same five points, so r^2 is again 0.64. The
    // 9s at both ends are ignored.
    ASSERT_EQ(Velk_Find_Linear_Fit(xs, ys, 8, 1, 5, &s, &b, &q), Velk_SUCCESS);
    EXPECT_DOUBLE_EQ(q, 1.0 - (1.0 - 0.64) * 7.0 / 2.0);
    // Flat y: quality 1.
    const double flat[] = {2, 2, 2};
    // With y constant, Syy is zero; the fit gives slope 0 and reports quality 1 instead of
    // dividing by zero.
    ASSERT_EQ(Velk_Find_Linear_Fit(x, flat, 5, 0, 2, &s, &b, &q), Velk_SUCCESS);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(q, 1.0);
}

TEST_F(LinearFit, RefusalsWriteNothing) {
    const double x[] = {1, 1, 1, 2}, y[] = {0, 1, 2, 3};
    struct Case {
        uint32_t n, start, end;
    } cases[] = {{4, 2, 2}, {4, 3, 2}, {4, 0, 4}, {3, 1, 3}, {4, 0, 2}};
    for (const Case& c : cases) {
        double s = 7, b = 7, q = 7;
        EXPECT_EQ(Velk_Find_Linear_Fit(x, y, c.n, c.start, c.end, &s, &b, &q),
                  Velk_ERR_PARAM_INVALID)
            << c.start << ".." << c.end;
        // Each refusal leaves slope, intercept and quality at their prior values.
        EXPECT_EQ(s, 7);
        EXPECT_EQ(b, 7);
        EXPECT_EQ(q, 7);
    }
}

}  // namespace
