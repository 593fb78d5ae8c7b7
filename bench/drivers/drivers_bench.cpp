// Compliance drivers on 10^7-sample generator captures.
//
// General capture (10 GT/s, 8 samples per UI, 1.25 M UI, PRBS15, one-pole
// channel, 0.3 ps RMS random jitter):
//   Road/full: the general driver, full test without equalisation;
//   Road/embedded: the same through an identity channel file;
//   Road/ctle: the same with one CTLE entry;
//   TdCdr: the time-domain-CDR driver with the plain adaptation (order 2);
//   Step/<n>: the full road's steps one by one on the same capture, to show
//     where a road's time goes.
// Forwarded-clock capture (8 GT/s, 16 samples per UI, 625 k UI, PRBS7, a
// clock at half the data rate, i.e. one edge per UI), each against the
// general driver in mode 0 on the same data in the same run:
//   Forwarded/0: the general driver, mode 0;
//   Forwarded/1: the dual-port driver, one PLL filter, no delay cases;
//   Forwarded/2: the dual-port driver, four filters, D = 2 (12 separations);
//   Forwarded/3: the SSC driver on a capture of the same size with 5000 ppm
//     sinusoidal down-spread at 33 kHz.
// Each reports seconds per road, the library's peak block bytes of one call
// and the process's peak RSS beside the capture's bytes.
#include <benchmark/benchmark.h>

#include <siggen/siggen.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "drivers_params.hpp"
#include "eyes/eyes.h"
#include "frame/results.h"
#include "support/memory_meter.hpp"
#include "support/ratio_reporter.hpp"
#include "velk/dualport.h"
#include "velk/velk.h"

namespace {

constexpr double kUi = 100e-12;
constexpr double kDt = 12.5e-12;

const siggen::Capture& Capture() {
    static const siggen::Capture cap = [] {
        siggen::NrzConfig c;
        c.samples = 10'000'000;
        c.ui_s = kUi;
        c.sample_interval_s = kDt;
        c.pattern.kind = siggen::PatternKind::prbs15;
        c.channel_pole1_hz = 6e9;
        c.jitter.rj_rms_s = 0.3e-12;
        return siggen::generate_nrz(c);
    }();
    return cap;
}

struct Record {
    VelkWaveform w{};
    Record() {
        const siggen::Capture& cap = Capture();
        w.ulNumSamples = uint32_t(cap.diff.size());
        w.dSampleInterval = kDt;
        w.pfData = const_cast<float*>(cap.diff.data());
    }
};

// The shared parameter block plus the clock recovery's settings.
VelkGenCompParams Params(const DriverMask& m, double ui) {
    VelkGenCompParams p = DriverParams(m, ui);
    SetDefaultLoop(p);
    p.iCDRIterations = VELK_DEFAULT_CDR_ITERATIONS;
    return p;
}

// An identity differential channel (S12 = S34 = 1, the rest 0) up to the
// capture's Nyquist frequency, as a Touchstone file in /tmp.
std::string IdentityChannelFile() {
    const std::string path = "/tmp/bench_drivers_identity.s4p";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return path;
    std::fprintf(f, "# Hz S RI R 50\n");
    for (int k = 0; k <= 400; ++k) {
        std::fprintf(f, "%.6e", 0.5 / kDt * k / 400);
        for (int e = 0; e < 16; ++e) std::fprintf(f, " %d 0", (e == 1 || e == 11) ? 1 : 0);
        std::fprintf(f, "\n");
    }
    std::fclose(f);
    return path;
}

struct RoadSetup {
    DriverMask mask;
    VelkGenCompParams p = Params(mask, kUi);
    VelkCTLEFilterParams ctle{0, 1.0f, 5e9f, 0.0f, 10e9f, 40e9f, 0.0f, 0.0f};
    VelkDFEFilterParams dfe{};
};

void Road(benchmark::State& state) {
    Record r;
    RoadSetup s;
    if (state.range(0) == 1) {
        VelkSparamData* sp = nullptr;
        if (Velk_Read_S4P_File(IdentityChannelFile().c_str(), &sp) != Velk_SUCCESS) {
            state.SkipWithError("channel file not read");
            return;
        }
        s.p.psSparamData = sp;
    } else if (state.range(0) == 2) {
        s.p.iCTLEFilterParamsCount = 1;
        s.p.psCTLEFilterParams = &s.ctle;
    }
    bench::Measure(state, [&] {
        VelkCompData results{};
        EyeTraceSlot a[5]{}, b[5]{};
        VelkHandle eye = 0;
        // The embedding trims the pair in place: give it a fresh record.
        Record fresh;
        const VelkStatus st = Velk_GENERAL_COMPLIANCE(
            &fresh.w, nullptr, nullptr, s.p, VelkDualPortParams{}, &results, nullptr, 0, nullptr, a,
            b, nullptr, &eye, nullptr, nullptr, nullptr);
        Velk_HANDLE_FREE(eye);
        ResetCompData(nullptr);
        return st == Velk_SUCCESS;
    });
    state.counters["capture_MB"] = double(r.w.ulNumSamples) * sizeof(float) / 1e6;
}

void TdCdr(benchmark::State& state) {
    Record r;
    RoadSetup s;
    s.dfe.dUnitInterval = kUi;
    s.dfe.iDFETapCount = 1;
    s.dfe.iPtsAboveThresh = 1;
    for (int i = 0; i < VELK_DFE_MAX_TAPS; ++i) s.dfe.afTapMin[i] = -0.1f, s.dfe.afTapMax[i] = 0.1f;
    s.p.psDFEFilterParams = &s.dfe;
    s.p.iDFEOrderOfOperation = 2;
    bench::Measure(state, [&] {
        VelkCompData results{};
        EyeTraceSlot a[5]{}, b[5]{};
        VelkHandle eye = 0;
        const VelkStatus st = Velk_GENERAL_COMPLIANCE_CEM_TD_CDR_MODE(
            &r.w, nullptr, nullptr, s.p, &results, a, b, nullptr, &eye, nullptr, nullptr, nullptr);
        Velk_HANDLE_FREE(eye);
        ResetCompData(nullptr);
        return st == Velk_SUCCESS;
    });
    state.counters["capture_MB"] = double(r.w.ulNumSamples) * sizeof(float) / 1e6;
}

// The full road's steps in its order: 0 crossovers, 1 run lengths and
// clock, 2 phase jitter, 3 jitter separation, 4 eyes. Each iteration runs
// the steps before the measured one outside the timing.
void Step(benchmark::State& state) {
    Record r;
    RoadSetup s;
    const int which = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        VelkCompData results{};
        velk::OwnedHandle xo_h, rl_h, clock_h, pj_h, jb_h, eye_h;
        VelkCrossovers* xo = nullptr;
        VelkCrossovers* clock = nullptr;
        int16_t* rl = nullptr;
        double* pj = nullptr;
        double* jb = nullptr;
        uint32_t pj_n = 0, jb_n = 0;
        double offset = 0.0;
        EyeTraceSlot a[5]{}, b[5]{};
        bool ok = true;
        const auto timed = [&](int step, auto&& call) {
            if (!ok) return;
            if (step == which) state.ResumeTiming();
            ok = call() == Velk_SUCCESS;
            if (step == which) state.PauseTiming();
        };
        timed(0, [&] {
            return Velk_FIND_CROSSOVERS_EX(&r.w, 0.001f, 3, 0, r.w.ulNumSamples - 1, kUi,
                                           Velk_CROSSOVERS_ALL, &xo, xo_h.out(), nullptr, nullptr,
                                           &results.dMinCrossoverInterval);
        });
        timed(1, [&] {
            VelkStatus st = VelkFIND_RUN_LENGTHS(xo, kUi, &rl, rl_h.out());
            if (st != Velk_SUCCESS) return st;
            return Velk_CONVERT_CROSSOVER_TO_CLOCK(xo, 0, xo->ulNumCrossovers - 1, kUi, rl, &clock,
                                                   clock_h.out());
        });
        timed(2, [&] {
            return Velk_FIND_PHASE_JITTER(clock, &s.p, &results, nullptr, &offset, &pj, &pj_n,
                                          pj_h.out());
        });
        timed(3, [&] {
            return Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(&r.w, clock, pj, pj_n, s.p, &results,
                                                            &jb_n, &jb, jb_h.out());
        });
        timed(4, [&] {
            return velk::ComputeEyeResults(&results, &s.p, &r.w, clock, 0, nullptr, jb, a, b,
                                           nullptr, eye_h.out());
        });
        ResetCompData(nullptr);
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("step failed");
            break;
        }
    }
}

// Forwarded-clock and SSC captures: 8 GT/s, 16 samples per UI.
constexpr double kFwdUi = 125e-12;
constexpr double kFwdDt = kFwdUi / 16;

siggen::Capture FwdCapture(bool ssc) {
    siggen::NrzConfig c;
    c.samples = 10'000'000;
    c.ui_s = kFwdUi;
    c.sample_interval_s = kFwdDt;
    c.pattern.kind = siggen::PatternKind::prbs7;
    c.edge.rise_2080_s = 30e-12;
    c.jitter.rj_rms_s = 0.3e-12;
    if (ssc) {
        c.jitter.ssc_shape = siggen::SscShape::sinusoidal;
        c.jitter.ssc_ppm = 5000;
        c.jitter.ssc_freq_hz = 33e3;
    } else {
        c.jitter.pj_amp_s = 3e-12;  // shared by data and clock
        c.jitter.pj_freq_hz = 5e6;
        c.clock.ui_per_edge = 1;
        c.clock.rj_rms_s = 0.2e-12;
        c.outputs.clock = true;
    }
    return siggen::generate_nrz(c);
}

const siggen::Capture& ClockedCapture() {
    static const siggen::Capture cap = FwdCapture(false);
    return cap;
}
const siggen::Capture& SscCapture() {
    static const siggen::Capture cap = FwdCapture(true);
    return cap;
}

VelkWaveform Over(const std::vector<float>& v) {
    return VelkWaveform{uint32_t(v.size()), kFwdDt, const_cast<float*>(v.data()), 0, 0};
}

// 0 general mode 0, 1 dual-port one filter, 2 dual-port four filters and
// D = 2, 3 SSC driver.
void Forwarded(benchmark::State& state) {
    const int which = int(state.range(0));
    const siggen::Capture& cap = which == 3 ? SscCapture() : ClockedCapture();
    DriverMask mask;
    VelkGenCompParams p = Params(mask, kFwdUi);
    p.dPDFBinSize = 0.25e-12;
    std::vector<VelkClockFilter> filters(which == 2 ? 4 : 1, VelkClockFilter{});
    for (std::size_t i = 0; i < filters.size(); ++i) {
        filters[i].dPllFrequency = 4e6 * double(i + 1);
        filters[i].dPllDamping = 0.707;
    }
    VelkDualPortParams d{};
    d.dTargetClockUnitInterval = kFwdUi;
    d.iClockCrossoversToUse = Velk_CROSSOVERS_ALL;
    d.iFilterClock = 1;
    d.iMaxDelayIntervals = which == 2 ? 2 : 0;
    d.ulNumClockFiltersToApply = uint32_t(filters.size());
    d.psClockFilters = filters.data();
    if (which == 3) {
        p.sFilterParams.dFc = 20e6;
        p.dSSCModRateMin = 30e3;
        p.dSSCModRateMax = 36e3;
        p.dSSCDfDtWindowSize = 0.5e-6;
        p.dSSCDfDtWindowSizeOutputMultiplier = 0.5;
    }
    bench::Measure(state, [&] {
        VelkCompData results{};
        VelkClockStats stats{};
        EyeTraceSlot a[5]{}, b[5]{};
        VelkHandle eye = 0;
        VelkWaveform data = Over(cap.diff), clock = Over(cap.clock);
        VelkStatus st;
        if (which == 0)
            st = Velk_GENERAL_COMPLIANCE(&data, nullptr, nullptr, p, VelkDualPortParams{}, &results,
                                         nullptr, 0, nullptr, a, b, nullptr, &eye, nullptr, nullptr,
                                         nullptr);
        else if (which == 3)
            st = Velk_SSC_COMPLIANCE(&data, nullptr, p, &results);
        else
            st = Velk_DUAL_PORT_COMPLIANCE(&data, &clock, nullptr, p, d, &results, &stats, 0,
                                           nullptr, a, b, nullptr, &eye, nullptr, nullptr, nullptr);
        if (eye != 0) Velk_HANDLE_FREE(eye);
        ResetCompData(nullptr);
        return st == Velk_SUCCESS;
    });
    state.counters["capture_MB"] = double(cap.diff.size()) * sizeof(float) / 1e6;
    if (which == 1 || which == 2)
        state.counters["clock_MB"] = double(cap.clock.size()) * sizeof(float) / 1e6;
}

BENCHMARK(Road)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TdCdr)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Step)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Forwarded)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    bench::BlockMeter::install();  // before the library's first block
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter({
        {"dual-port, one filter / general mode 0", "Forwarded/1/iterations:2",
         "Forwarded/0/iterations:2", 1.3},
        {"dual-port, four filters, D = 2 / mode 0", "Forwarded/2/iterations:2",
         "Forwarded/0/iterations:2", 3.0},
        {"SSC driver / general mode 0", "Forwarded/3/iterations:2", "Forwarded/0/iterations:2",
         0.3},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
