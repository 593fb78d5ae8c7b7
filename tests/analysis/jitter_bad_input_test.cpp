// One table of bad inputs over every jitter export: each gives its defined
// status, writes none of its outputs and leaves no handle behind.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "analysis_fixture.hpp"
#include "jitter_step_fixture.hpp"
#include "frame/results.h"
#include "velk/velk.h"

namespace {

// Every output an export may write, preset to values no export produces.
struct Outs {
    // All three pointers start at the one shared static cell. A call that hands out an array
    // replaces the pointer, so the checks compare addresses and never read the cell.
    double* a = Sentinel();
    double* b = Sentinel();
    double* c = Sentinel();
    // Same cell's address under the complex type; it is compared only as a pointer, never
    // dereferenced.
    qmx_complex64* z = reinterpret_cast<qmx_complex64*>(Sentinel());
    // Preset counts and figures that a fresh Outs repeats exactly, so after a call any changed
    // value shows up as a difference from an untouched instance.
    uint32_t n1 = 77, n2 = 77;
    double d1 = -7.5, d2 = -7.5, d3 = -7.5, d4 = -7.5;
    // Handles must still be 0 after a refused call.
    VelkHandle h1 = 0, h2 = 0;
    // Value-initialized so that the byte comparisons against an untouched Outs see no difference
    // unless the call wrote into them.
    VelkCompData r{};
    VelkJitterSpectrumBlock display{};
    // The function-local static gives every Outs the same address, so o and before hold equal
    // pointers until a call overwrites one.
    static double* Sentinel() {
        static double cell = 0.0;
        return &cell;
    }
};

// Resets the comp data before the base tear-down, so a case cannot leave results behind for the
// next test.
class JitterBadInput : public AnalysisTest {
  protected:
    void TearDown() override {
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
};

// Each case runs on a fresh Outs and is then compared field by field with a second Outs that no
// call touched. Only the inputs the call itself sets (dMeanUI and the dual-Dirac Rj) are copied
// across first.
TEST_F(JitterBadInput, EveryRefusalWritesNothing) {
    const std::vector<double> pj = Jitter(4096, 4);
    // A record with no spread, 4096 values of 2e-12. The step and the dual-Dirac fit are expected
    // to refuse it with a range status, and the histogram with Velk_ERR_MEMORY: the spread is 0,
    // so ceil(0 / 1e-12) gives 0 bins.
    const std::vector<double> flat(4096, 2e-12);
    std::vector<double> times(64), nan_times(64), far(64);
    for (size_t i = 0; i < times.size(); ++i) {
        // Edges one kUi apart starting at 0.
        times[i] = double(i) * kUi;
        // Same spacing, shifted by 1.0.
        far[i] = 1.0 + double(i) * kUi;  // a recovered clock nowhere near the data
    }
    nan_times = times;
    // One NaN at index 9 makes the record non-finite without changing its length.
    nan_times[9] = NAN;
    // The record points into t's buffer rather than copying it, so each vector must outlive its
    // record. All of them live until the end of the test.
    const auto record = [](std::vector<double>& t, uint32_t n) {
        VelkCrossovers c{};
        c.ulNumCrossovers = n;
        c.pdCrossoverTimes = t.data();
        return c;
    };
    // Four records over three buffers: the full clock, the same times cut to one edge, the NaN
    // copy and the shifted copy.
    const VelkCrossovers clock = record(times, 64), one_edge = record(times, 1),
                         nan_clock = record(nan_times, 64), far_clock = record(far, 64);
    // Count still 64 but no times pointer, so this input is expected as invalid rather than out of
    // range.
    VelkCrossovers no_times = clock;
    no_times.pdCrossoverTimes = nullptr;

    // Each variant below copies p and changes one field, so a case tests one bad parameter at a
    // time.
    const VelkGenCompParams p = StepParams();
    VelkDFEFilterParams dfe{};
    // far_clock serves as the recovered clock, offset by 1.0 from the data edges.
    dfe.psDFEClock = const_cast<VelkCrossovers*>(&far_clock);
    dfe.dUnitInterval = kUi;
    VelkGenCompParams with_dfe = p;
    with_dfe.psDFEFilterParams = &dfe;
    VelkGenCompParams zero_corner = p;
    zero_corner.sFilterParams.dFc = 0.0;
    VelkGenCompParams half_trim = p;
    half_trim.dPointsToTrimPercent = 0.25;
    VelkGenCompParams crowded = p;
    // No bin can hold more values than the 4096 in the record, so a threshold of a million keeps
    // no bin.
    crowded.ulRemoveBinsNumPoints = 1000000;

    // 33 bins of unit magnitude, with a floor of 1.0 in every bin.
    std::vector<qmx_complex64> spectrum(33, qmx_complex64{1.0f, 0.0f});
    std::vector<double> floor(33, 1.0);
    // Six Q values falling from 3 to -2. q_count is 6 for the full array and one is the count for
    // a one-point fit.
    std::vector<double> q = {3, 2, 1, 0, -1, -2};
    const uint32_t q_count = uint32_t(q.size()), one = 1;
    // xs all equal, so a line through them has no x spread; ys is 1, 2, 3.
    const double xs[3] = {1, 1, 1}, ys[3] = {1, 2, 3};

    using Call = std::function<VelkStatus(Outs&)>;
    // A case pairs a label and its expected status with a call that writes only into the Outs it
    // is handed.
    struct Case {
        const char* what;
        VelkStatus status;
        Call call;
    } cases[] = {
        // Phase jitter against an ideal clock.
        {"phase: null clock", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return Velk_FIND_PHASE_JITTER(nullptr, &p, &o.r, &o.d1, &o.d2, &o.a, &o.n1, &o.h1);
         }},
        {"phase: null parameters", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return Velk_FIND_PHASE_JITTER(&clock, nullptr, &o.r, &o.d1, &o.d2, &o.a, &o.n1, &o.h1);
         }},
        {"phase: null edge times", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             // A non-null block whose times pointer alone is null.
             return Velk_FIND_PHASE_JITTER(&no_times, &p, &o.r, &o.d1, &o.d2, &o.a, &o.n1, &o.h1);
         }},
        {"phase: one edge", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             // A single edge is expected to give a range status, not an invalid-parameter status.
             return Velk_FIND_PHASE_JITTER(&one_edge, &p, &o.r, &o.d1, &o.d2, &o.a, &o.n1, &o.h1);
         }},
        {"phase: edge not finite", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             return Velk_FIND_PHASE_JITTER(&nan_clock, &p, &o.r, &o.d1, &o.d2, &o.a, &o.n1, &o.h1);
         }},
        // Against a recovered clock.
        {"recovered: no clock block", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             // p carries no DFE block, so there is no recovered clock to use.
             return Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK(&clock, &p, &o.r, &o.d1, &o.d2,
                                                                 &o.a, &o.n1, &o.h1);
         }},
        {"recovered: null data", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK(nullptr, &with_dfe, &o.r, &o.d1,
                                                                 &o.d2, &o.a, &o.n1, &o.h1);
         }},
        {"recovered: never pairs", Velk_ERR_COMPUTATION,
         [&](Outs& o) {
             // The data edges start at 0 and the clock edges at 1.0, so the expected outcome is a
             // computation error, not a parameter error.
             return Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK(&clock, &with_dfe, &o.r, &o.d1,
                                                                 &o.d2, &o.a, &o.n1, &o.h1);
         }},
        {"recovered SSC: null recovered clock", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK_TD_CDR_SSC(
                 &clock, kUi, nullptr, &o.r, &o.d1, &o.a, &o.n1, &o.h1);
         }},
        {"recovered SSC: unit interval not finite", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             // The NaN unit interval is expected to fail the range check.
             return Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK_TD_CDR_SSC(
                 &clock, NAN, &clock, &o.r, &o.d1, &o.a, &o.n1, &o.h1);
         }},
        // Linear fit.
        {"line: one point", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) { return Velk_Find_Linear_Fit(ys, ys, 3, 1, 1, &o.d1, &o.d2, &o.d3); }},
        {"line: x without spread", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) { return Velk_Find_Linear_Fit(xs, ys, 3, 0, 2, &o.d1, &o.d2, &o.d3); }},
        {"line: window past the end", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) { return Velk_Find_Linear_Fit(ys, ys, 3, 1, 3, &o.d1, &o.d2, &o.d3); }},
        {"line: null y", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) { return Velk_Find_Linear_Fit(ys, nullptr, 3, 0, 2, &o.d1, &o.d2, &o.d3); }},
        // Separation and its parts.
        {"separation: null sequence", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             // The random-part outputs are valid here; only the sequence is null.
             return VelkAPPLY_CDR_FIND_SEPARATION(
                 nullptr, 4096, kUi, 0, FIRST_ORDER, VELK_BRICK_FLOOR, VELK_SRIS_FILTER_OF(&p),
                 nullptr, &o.a, &o.n1, &o.d1, &o.h1, &p.sNoiseFloorAlgParams, &o.b, &o.n2, &o.d2,
                 &o.h2, &o.display, &p);
         }},
        {"separation: empty sequence", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             // A valid pointer with a count of 0.
             return VelkAPPLY_CDR_FIND_SEPARATION(
                 pj.data(), 0, kUi, 0, FIRST_ORDER, VELK_BRICK_FLOOR, VELK_SRIS_FILTER_OF(&p),
                 nullptr, &o.a, &o.n1, &o.d1, &o.h1, &p.sNoiseFloorAlgParams, &o.b, &o.n2, &o.d2,
                 &o.h2, &o.display, &p);
         }},
        {"separation: zero spacing", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             return VelkAPPLY_CDR_FIND_SEPARATION(
                 pj.data(), 4096, 0.0, 0, FIRST_ORDER, VELK_BRICK_FLOOR, VELK_SRIS_FILTER_OF(&p),
                 nullptr, &o.a, &o.n1, &o.d1, &o.h1, &p.sNoiseFloorAlgParams, &o.b, &o.n2, &o.d2,
                 &o.h2, &o.display, &p);
         }},
        {"separation: zero corner", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             // zero_corner carries dFc = 0, passed both through the SRIS filter macro and as the
             // last argument.
             return VelkAPPLY_CDR_FIND_SEPARATION(
                 pj.data(), 4096, kUi, 0, FIRST_ORDER, VELK_BRICK_FLOOR,
                 VELK_SRIS_FILTER_OF(&zero_corner), nullptr, &o.a, &o.n1, &o.d1, &o.h1,
                 &p.sNoiseFloorAlgParams, &o.b, &o.n2, &o.d2, &o.h2, &o.display, &zero_corner);
         }},
        {"separation: null random outputs", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             // Only the four random-part outputs are null; every other argument matches the valid
             // case.
             return VelkAPPLY_CDR_FIND_SEPARATION(
                 pj.data(), 4096, kUi, 0, FIRST_ORDER, VELK_BRICK_FLOOR, VELK_SRIS_FILTER_OF(&p),
                 nullptr, &o.a, &o.n1, &o.d1, &o.h1, &p.sNoiseFloorAlgParams, nullptr, nullptr,
                 nullptr, nullptr, &o.display, &p);
         }},
        {"floor: null spectrum", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return VelkFIND_NOISE_FLOOR(nullptr, 33, 3, 3, 5e6, 1e8, 1e5, 1e6, 4e7, kUi, &o.a,
                                         &o.h1);
         }},
        {"floor: no bins", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             // A bin count of 0 with a valid spectrum.
             return VelkFIND_NOISE_FLOOR(spectrum.data(), 0, 3, 3, 5e6, 1e8, 1e5, 1e6, 4e7, kUi,
                                         &o.a, &o.h1);
         }},
        {"floor: null output", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return VelkFIND_NOISE_FLOOR(spectrum.data(), 33, 3, 3, 5e6, 1e8, 1e5, 1e6, 4e7, kUi,
                                         nullptr, &o.h1);
         }},
        {"spikes: null floor", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return VelkFIND_SPIKES_ABOVE_NOISE_FLOOR(spectrum.data(), nullptr, 33, 0.0, &o.z,
                                                      &o.h1);
         }},
        {"spikes: no bins", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             // Same check as the floor case: 0 bins gives a range status.
             return VelkFIND_SPIKES_ABOVE_NOISE_FLOOR(spectrum.data(), floor.data(), 0, 0.0, &o.z,
                                                      &o.h1);
         }},
        {"display: null block", Velk_ERR_PARAM_INVALID,
         [&](Outs&) {
             // Takes no Outs field, so this case can only show its status and whether a handle is
             // left in use.
             return Velk_PHASE_JITTER_DISPLAY(0, 33, spectrum.data(), nullptr, 1e6, 0, nullptr, 0.0,
                                              nullptr);
         }},
        {"clean-up: null sequence", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return VelkAPPLY_CLEANUP_FILTER(nullptr, 4096, kUi, 0, 0, VELK_BRICK_FLOOR,
                                             VELK_SRIS_FILTER_OF(&p), nullptr, &o.a, &o.n1, &o.d1,
                                             &o.h1, 0, 0, 0, 0, 0, &o.display);
         }},
        {"clean-up: null output", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return VelkAPPLY_CLEANUP_FILTER(pj.data(), 4096, kUi, 0, 0, VELK_BRICK_FLOOR,
                                             VELK_SRIS_FILTER_OF(&p), nullptr, nullptr, &o.n1,
                                             &o.d1, &o.h1, 0, 0, 0, 0, 0, &o.display);
         }},
        {"split: empty range", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             // Start and end both 5, which is expected to be refused as invalid, not out of range.
             return VelkFIND_POSITIVE_AND_NEGATIVE_VALUES(pj.data(), 5, 5, &o.n1, &o.a, &o.n2, &o.b,
                                                          &o.h1);
         }},
        {"split: null values", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return VelkFIND_POSITIVE_AND_NEGATIVE_VALUES(nullptr, 0, 5, &o.n1, &o.a, &o.n2, &o.b,
                                                          &o.h1);
         }},
        // The jitter step.
        {"step: null jitter", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             // dMeanUI is an input the step reads from the results block. The loop copies it into
             // before, so it does not count as a write.
             o.r.dMeanUI = kUi;
             return Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, nullptr, nullptr, 4096, p,
                                                             &o.r, &o.n1, &o.a, &o.h1);
         }},
        {"step: trim leaves nothing", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             o.r.dMeanUI = kUi;
             // A trim of 0.25 on the otherwise valid parameters.
             return Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, nullptr, pj.data(), 4096,
                                                             half_trim, &o.r, &o.n1, &o.a, &o.h1);
         }},
        {"step: jitter-free record", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             o.r.dMeanUI = kUi;
             return Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(nullptr, nullptr, flat.data(), 4096, p,
                                                             &o.r, &o.n1, &o.a, &o.h1);
         }},
        // Distributions and the dual-Dirac fit.
        {"dual-Dirac: trim leaves nothing", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             o.d1 = 1e-12;
             // d1 is the Rj input. The trim is taken from each end, so 4096 − 2·2048 leaves no
             // values.
             return VelkFIT_DUAL_DIRAC(pj.data(), 4096, 2048, p, &o.d1, &o.d2, &o.r, &o.d3, &o.d4);
         }},
        {"dual-Dirac: negative Rj", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             o.d1 = -1e-12;
             // A negative Rj is expected to be refused before any fitting.
             return VelkFIT_DUAL_DIRAC(pj.data(), 4096, 0, p, &o.d1, &o.d2, &o.r, &o.d3, &o.d4);
         }},
        {"dual-Dirac: all values equal", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             o.d1 = 1e-12;
             return VelkFIT_DUAL_DIRAC(flat.data(), 4096, 0, p, &o.d1, &o.d2, &o.r, &o.d3, &o.d4);
         }},
        {"dual-Dirac: no kept bins", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             o.d1 = 1e-12;
             // crowded's threshold keeps no bin, so there is nothing to fit.
             return VelkFIT_DUAL_DIRAC(pj.data(), 4096, 0, crowded, &o.d1, &o.d2, &o.r, &o.d3,
                                       &o.d4);
         }},
        {"dual-Dirac: null results", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             o.d1 = 1e-12;
             // Every figure output is valid; only the results block is null.
             return VelkFIT_DUAL_DIRAC(pj.data(), 4096, 0, p, &o.d1, &o.d2, nullptr, &o.d3, &o.d4);
         }},
        {"histogram: zero bin width", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             return VelkCREATE_PDF_CDF(pj.data(), 4096, 0.0, 1, &o.d1, &o.n1, &o.a, &o.b, &o.c,
                                       &o.h1);
         }},
        {"histogram: value not finite", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             // The NaN at index 9 of the 64 values.
             return VelkCREATE_PDF_CDF(nan_times.data(), 64, 1e-12, 1, &o.d1, &o.n1, &o.a, &o.b,
                                       &o.c, &o.h1);
         }},
        {"histogram: a bin far too fine", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             // With a bin of 1e-300, the spread of the values divided by the bin width is expected
             // to give a range status.
             return VelkCREATE_PDF_CDF(pj.data(), 4096, 1e-300, 1, &o.d1, &o.n1, &o.a, &o.b, &o.c,
                                       &o.h1);
         }},
        {"histogram: all values equal", Velk_ERR_MEMORY,
         [&](Outs& o) {
             // Expected as Velk_ERR_MEMORY, not a range status; the comparison below still
             // requires that nothing was written.
             return VelkCREATE_PDF_CDF(flat.data(), 4096, 1e-12, 1, &o.d1, &o.n1, &o.a, &o.b, &o.c,
                                       &o.h1);
         }},
        {"histogram: no values", Velk_ERR_PARAM_RANGE,
         [&](Outs& o) {
             return VelkCREATE_PDF_CDF(pj.data(), 0, 1e-12, 1, &o.d1, &o.n1, &o.a, &o.b, &o.c,
                                       &o.h1);
         }},
        {"histogram: null start", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return VelkCREATE_PDF_CDF(pj.data(), 4096, 1e-12, 1, nullptr, &o.n1, &o.a, &o.b, &o.c,
                                       &o.h1);
         }},
        {"Q scale: wanted array without its cumulative", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             // A first array without its cumulative is expected to be refused as invalid.
             return VelkCREATE_QSCALE_FROM_CDF(nullptr, nullptr, 1e-12, 0.0, 6, &o.a, nullptr,
                                               &o.h1);
         }},
        {"Q scale: null handle", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             // Every array is valid and only the handle pointer is null.
             return VelkCREATE_QSCALE_FROM_CDF(q.data(), q.data(), 1e-12, 0.0, 6, &o.a, &o.b,
                                               nullptr);
         }},
        {"tail line: one point", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             // One point, while the last argument asks for 3.
             return VelkFIT_CDF(&one, q.data(), 1e-12, 0.0, -1e12, -7.03, 3, &o.d1, &o.d2, &o.d3);
         }},
        {"tail line: zero bin width", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             // A zero bin width here is expected as invalid, unlike the range status the histogram
             // gives for it.
             return VelkFIT_CDF(&q_count, q.data(), 0.0, 0.0, -1e12, -7.03, 3, &o.d1, &o.d2, &o.d3);
         }},
        {"tail line: null Q values", Velk_ERR_PARAM_INVALID,
         [&](Outs& o) {
             return VelkFIT_CDF(&q_count, nullptr, 1e-12, 0.0, -1e12, -7.03, 3, &o.d1, &o.d2,
                                &o.d3);
         }},
        {"tail line: no window to search", Velk_ERR_COMPUTATION,
         [&](Outs& o) {
             // With 0.0 in place of -1e12, and everything else as in the valid calls, a
             // computation error is expected.
             return VelkFIT_CDF(&q_count, q.data(), 1e-12, 0.0, 0.0, -7.03, 3, &o.d1, &o.d2, &o.d3);
         }},
    };
    // A fresh pair of Outs per case keeps one case's writes from hiding another's.
    for (const Case& c : cases) {
        Outs o, before;
        EXPECT_EQ(c.call(o), c.status) << c.what;
        // Copying the input back makes the byte comparison cover every other field of the results.
        before.r.dMeanUI = o.r.dMeanUI;  // an input of the step, set by the call
        // "dual-Dirac" is exactly 10 characters, so this matches only those cases, where d1 is the
        // Rj input set by the call itself.
        before.d1 = (std::strncmp(c.what, "dual-Dirac", 10) == 0) ? o.d1 : before.d1;  // Rj in
        // The two blocks are compared byte for byte, so a write of any value into the results is
        // caught.
        EXPECT_EQ(std::memcmp(&o.r, &before.r, sizeof o.r), 0) << c.what << ": results written";
        EXPECT_EQ(std::memcmp(&o.display, &before.display, sizeof o.display), 0)
            << c.what << ": display written";
        // Plain pointer comparisons against the shared cell's address; handing out any array
        // changes one.
        EXPECT_TRUE(o.a == before.a && o.b == before.b && o.c == before.c && o.z == before.z)
            << c.what << ": an array handed out";
        EXPECT_TRUE(o.n1 == before.n1 && o.n2 == before.n2) << c.what << ": a count written";
        EXPECT_TRUE(o.d1 == before.d1 && o.d2 == before.d2 && o.d3 == before.d3 &&
                    o.d4 == before.d4)
            << c.what << ": a figure written";
        // A refused call must hand out no handle.
        EXPECT_TRUE(o.h1 == 0 && o.h2 == 0) << c.what << ": a handle handed out";
        // The library's count of live handles must be back to zero, so a case that allocates and
        // keeps a handle fails here even if it never writes h1 or h2.
        EXPECT_EQ(velk::HandlesInUse(), 0) << c.what;
    }
}

}  // namespace
