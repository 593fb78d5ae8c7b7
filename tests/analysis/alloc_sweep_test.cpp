// Every export of the crossings, jitter, filter and eye families, run once
// per allocation it makes with that allocation failing: each failure is
// reported and leaves no block and no handle behind.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "alloc_failures.hpp"
#include "eyes_fixture.hpp"
#include "frame/results.h"
#include "jitter_step_fixture.hpp"
#include "velk/crossings.h"
#include "velk/eyes.h"
#include "velk/filters.h"
#include "velk/jitter.h"

namespace {

// The capture and the waveform both use this step, so each unit interval spans eight samples.
constexpr double kDt = kUi / 8;

// A transform object that cannot be made, or a transform whose work area
// cannot be had, fails with the transform statuses.
const std::vector<VelkStatus> kTransform = {Velk_ERR_FFT_DESCRIPTOR, Velk_ERR_FFT_COMPUTE};

// One sweep entry. what labels failures through SCOPED_TRACE, failure is the status each forced
// failure must give (0 accepts any error), and also lists statuses that bypass that check. A
// braced list given for also replaces kTransform rather than adding to it.
struct Case {
    const char* what;
    std::function<VelkStatus()> run;  // releases what it received on success
    VelkStatus failure = Velk_ERR_MEMORY;
    std::vector<VelkStatus> also = kTransform;
};

// Each case gets its own trace scope, so a failed expectation names the case and, through the
// helper, the allocation number. The allocation count the helper returns is not used here.
void Sweep(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectAllocationFailuresReleased(c.run, c.failure, c.also);
    }
}

// Frees each listed handle as given. The cases set their handles to 0 first and pass them here
// whether or not the call succeeded.
void Release(std::initializer_list<VelkHandle> handles) {
    for (VelkHandle h : handles) Velk_HANDLE_FREE(h);
}

// Every test here builds on this fixture, whose capture, waveform, parameters and jitter record
// are made again before each test.
class AllocationSweep : public AnalysisTest {
  protected:
    // A noisy PRBS7 capture sampled at kDt. wave points into cap.diff, so the capture must live as
    // long as the fixture.
    siggen::Capture cap = NoisyPrbs7(kUi, kDt, 600, 3);
    VelkWaveform wave{};
    VelkGenCompParams params = StepParams();
    std::vector<double> jitter = Jitter(4096, 4);
    void SetUp() override {
        AnalysisTest::SetUp();
        wave.ulNumSamples = uint32_t(cap.diff.size());
        wave.dSampleInterval = kDt;
        // The waveform borrows the capture's samples without copying them.
        wave.pfData = cap.diff.data();
        // The jitter filter values 2e6 and 5e6, 20 points for the random-jitter fit and all
        // crossing types are set on top of StepParams.
        params.dJitterFilterA = 2e6;
        params.dJitterFilterB = 5e6;
        params.ulNumPointsToUseInRjFit = 20;
        params.eCrossoverTypes = Velk_CROSSOVERS_ALL;
    }
    void TearDown() override {
        // Calls ResetCompData(nullptr) before the base fixture's tear down, as several cases also
        // do after each attempt.
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }
    // The capture's crossings and its clock, owned by the test.
    struct Edges {
        VelkCrossovers* crossings = nullptr;
        VelkCrossovers* clock = nullptr;
        velk::OwnedHandle ch, kh;
    };
    // Uses ASSERT inside a void helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the
    // test when a step fails. The clock is made from every crossing, index 0 through
    // ulNumCrossovers - 1.
    void FindEdges(Edges* e) {
        double smallest = 0.0;
        ASSERT_EQ(Velk_FIND_CROSSOVERS_EX(&wave, 0.0f, 1, 0, wave.ulNumSamples - 1, kUi,
                                          Velk_CROSSOVER_2PART_RISE_FALL, &e->crossings,
                                          e->ch.out(), nullptr, nullptr, &smallest),
                  Velk_SUCCESS);
        ASSERT_EQ(
            Velk_CONVERT_CROSSOVER_TO_CLOCK(e->crossings, 0, e->crossings->ulNumCrossovers - 1, kUi,
                                            nullptr, &e->clock, e->kh.out()),
            Velk_SUCCESS);
    }
};

// Builds the inputs once, then sweeps every crossing-family call over the capture's crossings x
// and their last index.
TEST_F(AllocationSweep, CrossingsFamily) {
    Edges e;
    // The edges are found before the sweep, with no seam active, so the allocation counts cover
    // only each case's own call.
    ASSERT_NO_FATAL_FAILURE(FindEdges(&e));
    const VelkCrossovers* x = e.crossings;
    const uint32_t last = x->ulNumCrossovers - 1;
    VelkCrossoverLimits limits{};
    // Width limits of 0.1 and 20 unit intervals, with both count limits set to 1000.
    limits.dMinWidth = 0.1 * kUi;
    limits.dMaxWidth = 20.0 * kUi;
    limits.ulMinLimit = limits.ulMaxLimit = 1000;
    // 100 intervals of exactly one unit interval each, read below from index 0 to 99.
    std::vector<double> intervals(100, kUi);
    // A crossing search whose record and second array are released after it.
    const auto search = [](auto call) {
        VelkCrossovers* r = nullptr;
        double* s = nullptr;
        VelkHandle h = 0, sh = 0;
        double m = 0.0;
        const VelkStatus st = call(&r, &h, &s, &sh, &m);
        Release({h, sh});
        return st;
    };
    Sweep({
        {"crossings, filtered",
         [&] {
             // The pack forwards the five out-pointers after the search's own arguments.
             return search([&](auto... out) {
                 return Velk_FIND_CROSSOVERS_FILT(&wave, 0.0f, 1, &limits, 0, wave.ulNumSamples - 1,
                                                  kUi, Velk_CROSSOVERS_ALL, out...);
             });
         }},
        {"crossings",
         [&] {
             return search([&](auto... out) {
                 return Velk_FIND_CROSSOVERS(&wave, 0, wave.ulNumSamples - 1, kUi,
                                             Velk_CROSSOVERS_ALL, out...);
             });
         }},
        {"crossings with confirmation",
         [&] {
             return search([&](auto... out) {
                 return Velk_FIND_CROSSOVERS_EX(&wave, 0.01f, 2, 0, wave.ulNumSamples - 1, kUi,
                                                Velk_CROSSOVER_2PART_RISE_FALL, out...);
             });
         }},
        {"run lengths",
         [&] {
             int16_t* r = nullptr;
             VelkHandle h = 0;
             const VelkStatus st = VelkFIND_RUN_LENGTHS(x, kUi, &r, &h);
             Release({h});
             return st;
         }},
        {"clock",
         [&] {
             VelkCrossovers* c = nullptr;
             VelkHandle h = 0;
             const VelkStatus st =
                 Velk_CONVERT_CROSSOVER_TO_CLOCK(x, 0, last, kUi, nullptr, &c, &h);
             Release({h});
             return st;
         }},
        {"pattern check",
         [&] {
             VelkPatternDecode d{};
             // Makes no handle of its own. Its forced failures may also give Velk_ERR_HANDLES, and
             // that list replaces kTransform for this case.
             return Velk_Gen3Check(x, kUi, &d);
         },
         Velk_ERR_MEMORY,
         {Velk_ERR_HANDLES}},
        {"intervals",
         [&] {
             double* v = nullptr;
             uint32_t n = 0;
             VelkHandle h = 0;
             const VelkStatus st = Velk_CONVERT_CROSSOVER_TO_INTERVAL(x, 0, last, &n, &v, &h);
             Release({h});
             return st;
         }},
        {"interval errors",
         [&] {
             double* v = nullptr;
             uint32_t n = 0;
             VelkHandle h = 0;
             const VelkStatus st =
                 Velk_FIND_INTERVAL_ERROR(intervals.data(), 100, 0, 99, kUi, &n, &v, &h);
             Release({h});
             return st;
         }},
    });
}

// Crossings and clock come from FindEdges. The jitter record and the spectrum inputs are built
// once and shared by every attempt.
TEST_F(AllocationSweep, JitterFamily) {
    Edges e;
    ASSERT_NO_FATAL_FAILURE(FindEdges(&e));
    const VelkCrossovers* clock = e.clock;
    // n is the length of the fixture's jitter record and bounds every jitter case below.
    const uint32_t n = uint32_t(jitter.size());
    VelkDFEFilterParams dfe{};
    // The DFE parameters reuse the test's clock. Only with_dfe carries them; params stays without.
    dfe.psDFEClock = e.clock;
    dfe.dUnitInterval = kUi;
    VelkGenCompParams with_dfe = params;
    with_dfe.psDFEFilterParams = &dfe;
    // A one-sided spectrum of n / 2 + 1 bins (2049 for n of 4096). Each bin is 1/(k+1) + 0.5i, so
    // the magnitude falls as k grows.
    std::vector<qmx_complex64> spectrum(n / 2 + 1);
    for (size_t k = 0; k < spectrum.size(); ++k) spectrum[k] = {1.0 / double(k + 1), 0.5};
    // A flat floor of 0.1 per bin for the spike search.
    std::vector<double> floor(spectrum.size(), 0.1);
    std::vector<double> xs(50), ys(50);
    // Points near the line y = 2x, offset by sin(i) so the fit has a nonzero residual.
    for (int i = 0; i < 50; ++i) xs[i] = i, ys[i] = 2.0 * i + std::sin(double(i));
    // Runs the separation with or without the noise-floor parameters and with the given filter
    // order. display, when given, is the block shared by two cases.
    const auto separation = [&](VelkJitterSpectrumBlock* display, bool noise, int32_t order) {
        double *f = nullptr, *r = nullptr;
        uint32_t fc = 0, rc = 0;
        double fdt = 0.0, rdt = 0.0;
        VelkHandle fh = 0, rh = 0;
        // The SRIS parameters copy the general filter settings and add the 2e6 and 5e6 values.
        const VelkSrisFilterParams sris{params.sFilterParams, 2e6, 5e6};
        const VelkStatus st = VelkAPPLY_CDR_FIND_SEPARATION(
            jitter.data(), n, kUi, 0, VelkFilterOrder(order), VELK_BRICK_FLOOR, &sris, nullptr, &f,
            &fc, &fdt, &fh, noise ? &params.sNoiseFloorAlgParams : nullptr, &r, &rc, &rdt, &rh,
            display, &params);
        Release({fh, rh});
        // After each attempt the caller's block has its two handles freed and is cleared, with
        // iSpectrum3Kind put back to 1. The next attempt therefore starts from the same block, and
        // no handle is freed twice.
        if (display != nullptr) {
            Release({display->hSpectra12, display->hSpectrum3});
            *display = VelkJitterSpectrumBlock{};
            display->iSpectrum3Kind = 1;
        }
        return st;
    };
    // The jitter step of the general driver; `base` takes the base road.
    const auto jitter_step = [&](const VelkGenCompParams& p, VelkBaseCompData* base) {
        VelkCompData r{};
        r.dMeanUI = kUi;
        // base is null for the plain step; the base-road case passes a record built for each
        // attempt.
        r.psBaseCompData = base;
        uint32_t c = 0;
        double* f = nullptr;
        VelkHandle h = 0;
        const VelkStatus st = Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(
            nullptr, nullptr, jitter.data(), n, p, &r, &c, &f, &h);
        Release({h});
        ResetCompData(nullptr);
        return st;
    };
    VelkJitterSpectrumBlock display{};
    display.iSpectrum3Kind = 1;
    Sweep({
        {"phase jitter",
         [&] {
             VelkCompData r{};
             double ui = 0.0, mean = 0.0, *j = nullptr;
             uint32_t c = 0;
             VelkHandle h = 0;
             const VelkStatus st =
                 Velk_FIND_PHASE_JITTER(clock, &params, &r, &ui, &mean, &j, &c, &h);
             Release({h});
             return st;
         }},
        {"phase jitter against the recovered clock",
         [&] {
             VelkCompData r{};
             double ui = 0.0, mean = 0.0, *j = nullptr;
             uint32_t c = 0;
             VelkHandle h = 0;
             const VelkStatus st = Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK(
                 e.crossings, &with_dfe, &r, &ui, &mean, &j, &c, &h);
             Release({h});
             return st;
         }},
        {"phase jitter against the SSC recovered clock",
         [&] {
             VelkCompData r{};
             double ui = 0.0, *j = nullptr;
             uint32_t c = 0;
             VelkHandle h = 0;
             const VelkStatus st = Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK_TD_CDR_SSC(
                 e.crossings, kUi, clock, &r, &ui, &j, &c, &h);
             Release({h});
             return st;
         }},
        {"line fit",
         [&] {
             double s = 0.0, i = 0.0, q = 0.0;
             // Writes three doubles and makes no handle, so only the default statuses apply.
             return Velk_Find_Linear_Fit(xs.data(), ys.data(), 50, 0, 49, &s, &i, &q);
         }},
        {"separation", [&] { return separation(nullptr, true, FIRST_ORDER); }},
        {"separation into a caller's display",
         [&] { return separation(&display, true, FIRST_ORDER); }},
        {"separation, filtered only, into a caller's display",
         [&] { return separation(&display, false, FIRST_ORDER); }},
        {"separation through the SRIS response",
         [&] { return separation(nullptr, true, VELK_SRIS_FILTER_ORDER); }},
        {"noise floor",
         [&] {
             double* f = nullptr;
             VelkHandle h = 0;
             // The noise-floor settings come from the fixture's params, field by field.
             const VelkNoiseFloorAlgParams& p = params.sNoiseFloorAlgParams;
             const VelkStatus st = VelkFIND_NOISE_FLOOR(
                 spectrum.data(), uint32_t(spectrum.size()), p.fNumStandardDeviations,
                 p.fMultFromMedianToIgnore, p.dNoiseFloorCutoff1, p.dNoiseFloorCutoff2,
                 p.dNoiseFreqRange1, p.dNoiseFreqRange2, p.dNoiseFreqRange3, kUi, &f, &h);
             Release({h});
             return st;
         }},
        {"spikes above the floor",
         [&] {
             qmx_complex64* r = nullptr;
             VelkHandle h = 0;
             const VelkStatus st = VelkFIND_SPIKES_ABOVE_NOISE_FLOOR(
                 spectrum.data(), floor.data(), uint32_t(spectrum.size()), 0.0, &r, &h);
             Release({h});
             return st;
         }},
        {"display into a caller's block",
         [&] {
             VelkJitterSpectrumBlock b{};
             const uint32_t bins = uint32_t(spectrum.size());
             // The same spectrum serves as all three spectrum inputs, with 1e6 for both numeric
             // settings, and both handles of the local block are released afterwards.
             const VelkStatus st = Velk_PHASE_JITTER_DISPLAY(
                 1, bins, spectrum.data(), spectrum.data(), 1e6, bins, spectrum.data(), 1e6, &b);
             Release({b.hSpectra12, b.hSpectrum3});
             return st;
         }},
        {"clean-up filter into a caller's display",
         [&] {
             double* out = nullptr;
             uint32_t c = 0;
             double dt = 0.0;
             VelkHandle h = 0;
             VelkJitterSpectrumBlock b{};
             // Unlike the separation cases, the block here is local, so its handles are freed
             // together with the output's.
             const VelkStatus st = VelkAPPLY_CLEANUP_FILTER(
                 jitter.data(), n, kUi, 0, 0, VELK_BRICK_FLOOR, VELK_SRIS_FILTER_OF(&params),
                 nullptr, &out, &c, &dt, &h, 0, 0, 0, 0, 0, &b);
             Release({h, b.hSpectra12, b.hSpectrum3});
             return st;
         }},
        {"positive and negative values",
         [&] {
             uint32_t pc = 0, nc = 0;
             double *p = nullptr, *q = nullptr;
             VelkHandle h = 0;
             const VelkStatus st = VelkFIND_POSITIVE_AND_NEGATIVE_VALUES(jitter.data(), 0, n - 1,
                                                                         &pc, &p, &nc, &q, &h);
             Release({h});
             return st;
         }},
        {"jitter step", [&] { return jitter_step(params, nullptr); }},
        {"jitter step, base road",
         [&] {
             // A fresh base-road record for each attempt; p points at zeroed Gen3 base parameters.
             BaseRoadRecord record(n);
             VelkGen3BaseCompParameters base_params{};
             VelkGenCompParams p = params;
             p.psGen3BaseCompParameters = &base_params;
             VelkBaseCompData base = record.Base();
             return jitter_step(p, &base);
         }},
        {"dual-Dirac fit",
         [&] {
             VelkCompData r{};
             double rj = 1e-12, q = 0.0, dj = 0.0, tj = 0.0;
             const VelkStatus st =
                 VelkFIT_DUAL_DIRAC(jitter.data(), n, 0, params, &rj, &q, &r, &dj, &tj);
             ResetCompData(nullptr);  // the kept fit set
             return st;
         }},
        {"histogram",
         [&] {
             double start = 0.0, *pdf = nullptr, *right = nullptr, *left = nullptr;
             uint32_t kept = 0;
             VelkHandle h = 0;
             // Bin width 0.1e-12 over the whole jitter record; the three output arrays share one
             // handle.
             const VelkStatus st = VelkCREATE_PDF_CDF(jitter.data(), n, 0.1e-12, 1, &start, &kept,
                                                      &pdf, &right, &left, &h);
             Release({h});
             return st;
         }},
        {"Q scale",
         [&] {
             std::vector<double> cdf(20);
             // A falling curve 0.5 e^(-0.5 i), which is 0.5 at i = 0 and about 0.184 at i = 2. The
             // same array serves as both inputs.
             for (int i = 0; i < 20; ++i) cdf[i] = 0.5 * std::exp(-0.5 * i);
             double *qa = nullptr, *qb = nullptr;
             VelkHandle h = 0;
             const VelkStatus st =
                 VelkCREATE_QSCALE_FROM_CDF(cdf.data(), cdf.data(), 1e-12, 0.0, 20, &qa, &qb, &h);
             Release({h});
             return st;
         }},
        {"tail fit",
         [&] {
             const uint32_t count = 6;
             // Six Q values from -1 to -6. No handle is made, and Velk_ERR_HANDLES replaces
             // kTransform as the extra status.
             const double q[6] = {-1, -2, -3, -4, -5, -6};
             double x = 0.0, s = 0.0, i = 0.0;
             return VelkFIT_CDF(&count, q, 1e-12, 0.0, -1e12, -7.03, 3, &x, &s, &i);
         },
         Velk_ERR_MEMORY,
         {Velk_ERR_HANDLES}},
    });
}

TEST_F(AllocationSweep, FilterFamily) {
    // 513 bins spaced 1e5 apart span 0 to 5.12e7, since 512 x 1e5 = 5.12e7.
    const uint32_t bins = 513;
    const double df = 1e5;
    VelkPolesZeros pz{{1e6, 2e6, 3e6, 4e6, 5e6}, {0.5e6, 1e6, 1.5e6, 2e6, 2.5e6}};
    // A flat unit response of 513 bins, copied by the cases that change it.
    std::vector<qmx_complex64> response(bins, qmx_complex64{1.0, 0.0});
    VelkSSCSquelchParams squelch{};
    // Wraps a generator whose last two arguments are the response and its handle. The handle is
    // freed after each attempt, and failure and also keep their defaults.
    const auto response_case = [](const char* what, auto make) {
        return Case{what, [make] {
                        qmx_complex64* r = nullptr;
                        VelkHandle h = 0;
                        const VelkStatus st = make(&r, &h);
                        Release({h});
                        return st;
                    }};
    };
    // Each attempt filters a fresh copy of the capture through a copy of wave, so any writes
    // through the waveform's data carry into neither the next attempt nor the shared capture.
    const auto waveform_case = [&](const char* what, auto filter) {
        return Case{what, [this, filter] {
                        std::vector<float> copy = cap.diff;
                        VelkWaveform w = wave;
                        w.pfData = copy.data();
                        return filter(&w);
                    }};
    };
    Sweep({
        response_case("SRIS",
                      [&](auto r, auto h) {
                          return VelkGENERATE_SRIS_FILTER(df, bins, 10e6, 2e6, 5e6, 0.7, 1.0, r, h);
                      }),
        response_case("SRIS, fourth generation",
                      [&](auto r, auto h) {
                          return VelkGENERATE_SRIS_FILTER_GEN_4(df, bins, 10e6, 2e6, 5e6, 0.7, 1.0,
                                                                r, h);
                      }),
        response_case("simple",
                      [&](auto r, auto h) {
                          return VelkGENERATE_SIMPLE_FILTER(df, bins, 1, SECOND_ORDER, nullptr,
                                                            1e-3f, 10e6, 0.7f, r, h);
                      }),
        response_case("simple, brick wall",
                      [&](auto r, auto h) {
                          return VelkGENERATE_SIMPLE_FILTER(df, bins, 1, BRICK_WALL, nullptr, 1e-3f,
                                                            10e6, 0.7f, r, h);
                      }),
        response_case("first order",
                      [&](auto r, auto h) {
                          return VelkGENERATE_FIRST_ORDER_FILTER(df, bins, 1, 10e6, r, h);
                      }),
        response_case("second order",
                      [&](auto r, auto h) {
                          return VelkGENERATE_SECOND_ORDER_FILTER(df, bins, 1, 10e6, 0.7, r, h);
                      }),
        response_case("third order",
                      [&](auto r, auto h) {
                          return VelkGENERATE_THIRD_ORDER_FILTER(df, bins, pz, nullptr, nullptr, r,
                                                                 h);
                      }),
        response_case("second order H3",
                      [&](auto r, auto h) {
                          return VelkGENERATE_SECOND_ORDER_H3_FILTER(df, bins, 10e6, 0.7f, r, h);
                      }),
        response_case("PLL with delay",
                      [&](auto r, auto h) {
                          return VelkGENERATE_PLL_FILTER_WITH_DELAY(df, bins, 10e6, 0.7f, 1e-9f, r,
                                                                    h);
                      }),
        response_case(
            "PLL",
            [&](auto r, auto h) { return VelkGENERATE_PLL_FILTER(df, bins, 10e6, 0.7f, r, h); }),
        response_case("PLL delay",
                      [&](auto r, auto h) {
                          return VelkADD_PLL_FILTER_DELAY(response.data(), df, bins, 1e-9f, r, h);
                      }),
        {"halves in place",
         [&] {
             std::vector<qmx_complex64> v = response;
             // Only the low 32 bits of the returned value are kept as the status. The halving
             // works on a copy of the flat response.
             return VelkStatus(VelkCONVERT_FC64_FC32_I(bins, v.data()) & 0xFFFFFFFFu);
         }},
        waveform_case("data noise filter",
                      [](VelkWaveform* w) {
                          return VelkStatus(VelkAPPLY_DATA_NOISE_FILTER_TO_WAVEFORM(w, 5e9) &
                                            0xFFFFFFFFu);
                      }),
        waveform_case("clock filter",
                      [](VelkWaveform* w) {
                          return VelkStatus(VelkAPPLY_CLOCK_FILTER_TO_WAVEFORM(w, 5e9) &
                                            0xFFFFFFFFu);
                      }),
        waveform_case("simple filter of a record",
                      [](VelkWaveform* w) {
                          VelkWaveform* o = nullptr;
                          VelkHandle h = 0;
                          const VelkStatus st =
                              VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(w, 2, 1e9, 0.7, 0, &o, &h);
                          Release({h});
                          return st;
                      }),
        waveform_case("first-order filter of a record",
                      [](VelkWaveform* w) {
                          VelkWaveform* o = nullptr;
                          VelkHandle h = 0;
                          const VelkStatus st =
                              VelkAPPLY_FIRST_ORDER_FILTER_TO_WAVEFORM(w, 1e9, 0, &o, &h);
                          Release({h});
                          return st;
                      }),
        waveform_case("spectrum in dB",
                      [](VelkWaveform* w) {
                          float* db = nullptr;
                          uint32_t c = 0;
                          VelkHandle h = 0;
                          const VelkStatus st =
                              Velk_DFT_OF_WAVEFORM_IN_DB(w, 0, w->ulNumSamples - 1, &c, &db, &h);
                          Release({h});
                          return st;
                      }),
        {"SSC squelch",
         [&] {
             std::vector<qmx_complex64> v = response;
             // Also works on a copy of the flat response, so each attempt starts from all ones.
             return Velk_SSC_SQUELCH(v.data(), bins, df);
         }},
    });
    (void)squelch;
}

// Works on synthetic eye inputs rather than the fixture's capture.
TEST_F(AllocationSweep, EyeFamily) {
    TestWave w{RampedLevels(LevelCapture(300, 11).levels), 1.0};
    TestClock clock{RegularEdges(0.0, 100.0, 301)};
    TestMask mask{{0.1, 0.5, 0.9, 0.5}, {0.0f, 0.1f, 0.0f, -0.1f}};
    std::vector<double> offsets(301, 0.0);
    // p starts zeroed. Both the transition and the non-transition masks come from the same
    // TestMask, and all rails are set at plus and minus 10.
    VelkGenCompParams p{};
    p.dTargetUI = 100.0;
    p.eVoltageMarginType = Velk_RANGE_MAX;
    p.dEyeScanRangeXStart = 0.0;
    p.dEyeScanRangeXStop = 0.8;
    p.fVoltageHistBinSize = 0.01f;
    p.iVoltageHistTrimCount = 3;
    p.sTransPassFailInfo = mask.info;
    p.sNonTransPassFailInfo = mask.info;
    p.sTransTemplate = mask.record;
    p.sNonTransTemplate = mask.record;
    p.ulEyeDiagramOffset = 5;
    p.dEyePlotWrapLeftValue = 0.25;
    p.dEyePlotWrapRightValue = 0.25;
    p.fTransitionHighVoltageRail = 10.0f;
    p.fTransitionLowVoltageRail = -10.0f;
    p.fNonTransitionHighVoltageRail = 10.0f;
    p.NonTransitionLowVoltageRail = -10.0f;
    // Extrapolation settings, used only through with_ex by the extrapolated eye height case.
    VelkEHExParams ex{};
    ex.iEHExTruncateBinCount = 5;
    ex.iEHExTailFitPoints = 10;
    ex.iEHExPtsForRnTailFit = 10;
    ex.dEHExQValue = -7.03;
    ex.dEHExVBinSize = 0.001;
    VelkGenCompParams with_ex = p;
    with_ex.psEHExParams = &ex;
    // A fresh result record for each attempt, trimmed to indices 1 through 290 with a mean unit
    // interval of 100, the span the eye calls use.
    const auto results = [] {
        VelkCompData r{};
        r.iTrimStart = 1;
        r.iTrimEnd = 290;
        r.dMeanUI = 100.0;
        return r;
    };
    Sweep({
        {"diagram",
         [&] {
             EyeTraceSlot s{};
             VelkHandle h = 0;
             // Every eye case may also give Velk_ERR_HANDLES, which replaces kTransform as the
             // extra status.
             const VelkStatus st = Velk_SINGLE_DIAGRAM(1, 1, &p, &w.record, 1, 290, &clock.record,
                                                       0, offsets.data(), 0.3, 0.2, &s, &h);
             Release({h});
             return st;
         },
         Velk_ERR_MEMORY,
         {Velk_ERR_HANDLES}},
        {"voltages",
         [&] {
             VelkCompData r = results();
             // As in the filter family, only the low 32 bits of the result are kept.
             return VelkStatus(VelkFIND_VOLTAGES(&w.record, &clock.record, 1, 290, &p, &r) &
                               0xFFFFFFFFu);
         },
         Velk_ERR_MEMORY,
         {Velk_ERR_HANDLES}},
        {"template help",
         [&] {
             VelkPassFailInfo info{};
             return Velk_INIT_TEMPLATE_INFO_HELP(&mask.record, &info);
         },
         Velk_ERR_MEMORY,
         {Velk_ERR_HANDLES}},
        {"pass/fail",
         [&] {
             EyeTraceSlot s{};
             VelkHandle h = 0;
             VelkStatus st = Velk_SINGLE_DIAGRAM(1, 1, &p, &w.record, 1, 290, &clock.record, 0,
                                                 offsets.data(), 0.3, 0.2, &s, &h);
             int16_t pass = 0;
             int32_t violations = 0;
             // The pass/fail step runs only on a diagram that was made, so a forced failure inside
             // the diagram returns its status directly. The diagram's handle is freed either way.
             if (st == Velk_SUCCESS)
                 st = Velk_DIAGRAM_PASS_FAIL(&s, &mask.record, 10.0f, -10.0f, 1, &mask.info, &pass,
                                             &violations);
             Release({h});
             return st;
         },
         Velk_ERR_MEMORY,
         {Velk_ERR_HANDLES}},
        {"margins",
         [&] {
             VelkCompData r = results();
             const VelkStatus st =
                 VelkFIND_MARGINS(&p, &w.record, 1, 290, &clock.record, 0, offsets.data(), &r);
             // The margins' results are cleared after each attempt, as in the jitter step.
             ResetCompData(nullptr);
             return st;
         },
         Velk_ERR_MEMORY,
         {Velk_ERR_HANDLES}},
        {"SSC diagram",
         [&] {
             EyeTraceSlot s{};
             VelkHandle h = 0;
             const VelkStatus st = Velk_SINGLE_DIAGRAM_TD_CDR_SSC(1, 1, &p, &w.record, 1, 290,
                                                                  &clock.record, 0.3, 0.2, &s, &h);
             Release({h});
             return st;
         },
         Velk_ERR_MEMORY,
         {Velk_ERR_HANDLES}},
        {"SSC margins",
         [&] {
             VelkCompData r = results();
             const VelkStatus st = VelkFIND_MARGINS_TD_CDR_SSC(&p, &w.record, 1, 290, &clock.record,
                                                               nullptr, nullptr, &r);
             ResetCompData(nullptr);
             return st;
         },
         Velk_ERR_MEMORY,
         {Velk_ERR_HANDLES}},
        {"extrapolated eye height",
         [&] {
             VelkEHExResults r{};
             const VelkStatus st =
                 VelkStatus(VelkFIND_EYE_HEIGHT_EXTRAPOLATED(&with_ex, &w.record, &clock.record, 1,
                                                             290, 100.0, 0, offsets.data(), &r) &
                            0xFFFFFFFFu);
             VelkCompData scratch{};
             // Unlike the other cases, this one passes a local scratch record to ResetCompData
             // instead of nullptr.
             ResetCompData(&scratch);
             return st;
         },
         Velk_ERR_MEMORY,
         {Velk_ERR_HANDLES}},
    });
}

}  // namespace
