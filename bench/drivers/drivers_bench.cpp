// Compliance drivers on a 10^7-sample generator capture (10 GT/s, 8 samples
// per UI, 1.25 M UI, PRBS15, one-pole channel, 0.3 ps RMS random jitter):
//   Road/full: the general driver, full test without equalisation;
//   Road/embedded: the same through an identity channel file;
//   Road/ctle: the same with one CTLE entry;
//   TdCdr: the time-domain-CDR driver with the plain adaptation (order 2);
//   Step/<n>: the full road's steps one by one on the same capture, to show
//     where a road's time goes.
// Each reports seconds per road, the library's peak block bytes of one call
// and the process's peak RSS beside the capture's bytes.
#include <benchmark/benchmark.h>

#include <siggen/siggen.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "eyes/eyes.h"
#include "frame/results.h"
#include "support/memory_meter.hpp"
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

struct Mask {
    std::vector<double> x{0.3, 0.5, 0.7, 0.5};
    std::vector<float> y{0.0f, 0.05f, 0.0f, -0.05f};
    VelkEyeTemplate t{};
    VelkPassFailInfo info{};
    Mask() {
        t.ulArrayLength = 4;
        t.pdXArray = x.data();
        t.pfYArray = y.data();
        Velk_INIT_TEMPLATE_INFO_HELP(&t, &info);
    }
};

VelkGenCompParams Params(const Mask& m) {
    VelkGenCompParams p{};
    p.dTargetUI = kUi;
    p.eFilterOrder = FIRST_ORDER;
    p.sFilterParams.dFc = 10e6;
    p.sFilterParams.dZ = 0.707;
    p.sNoiseFloorAlgParams = VELK_NOISE_FLOOR_PARAMS_INIT;
    p.dBrickFloor = VELK_BRICK_FLOOR;
    p.dPointsToTrimPercent = VELK_POINTS_TO_TRIM_PERCENT;
    p.dPDFBinSize = 0.05e-12;
    p.dTargetBERQVal = -7.03;
    p.ulRemoveBinsNumPoints = 20;
    p.ulNumPointsToUseInCdfFit = 3;
    p.ulNumPointsToUseInRjFit = 20;
    p.ulMinUIForOfficialTest = 1000;
    p.eVoltageMarginType = Velk_RANGE_MAX;
    p.dEyeScanRangeXStart = 0.3;
    p.dEyeScanRangeXStop = 0.7;
    p.fVoltageHistBinSize = 0.001f;
    p.iVoltageHistTrimCount = 3;
    p.sTransTemplate = p.sNonTransTemplate = m.t;
    p.sTransPassFailInfo = p.sNonTransPassFailInfo = m.info;
    p.fTransitionHighVoltageRail = p.fNonTransitionHighVoltageRail = 10.0f;
    p.fTransitionLowVoltageRail = p.NonTransitionLowVoltageRail = -10.0f;
    p.ulEyeDiagramOffset = 124;
    p.dEyePlotWrapLeftValue = p.dEyePlotWrapRightValue = 0.25;
    p.iCTLEUICount = 2000;
    p.iPhaseDetectorPrecisionBits = VELK_DEFAULT_PHASE_DETECTOR_PRECISION_BITS;
    p.iPhaseDetectorProportionalBits = VELK_DEFAULT_PHASE_DETECTOR_PROPORTIONAL_BITS;
    p.iPhaseDetectorIntegralBits = VELK_DEFAULT_PHASE_DETECTOR_INTEGRAL_BITS;
    p.iDFEPrecisionBits = VELK_DEFAULT_DFE_PRECISION_BITS;
    p.iDFEProportionalBits = VELK_DEFAULT_DFE_PROPORTIONAL_BITS;
    p.iVrefPrecisionBits = VELK_DEFAULT_VREF_PRECISION_BITS;
    p.iVrefProportionalBits = VELK_DEFAULT_VREF_PROPORTIONAL_BITS;
    p.iCDRIterations = VELK_DEFAULT_CDR_ITERATIONS;
    p.fCDRFinalPercentNiters = 10.0f;
    p.iUseIdealUnitIntervalInCDR = 1;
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
    Mask mask;
    VelkGenCompParams p = Params(mask);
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

BENCHMARK(Road)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(TdCdr)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Step)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    bench::BlockMeter::install();  // before the library's first block
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
