// Single-eye compliance test of a generated capture, checked against the
// generator's truth file: the capture is read as the program reads it (the
// analysis library's .swf reader) and tested by the eye library.
#include <brellix/brellix.h>
#include <velk/readers.h>
#include <velk/velk.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

// "key value" lines; numbers in the C locale.
std::map<std::string, double> read_truth(const std::string& path) {
    // Pairs are read until extraction fails, so a missing file gives an empty map. A value that
    // from_chars cannot read in full, such as "1e-12x", is dropped, and a repeated key keeps its
    // last value.
    std::map<std::string, double> truth;
    std::ifstream in(path);
    std::string key, value;
    while (in >> key >> value) {
        double v;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        if (ec == std::errc() && end == value.data() + value.size()) truth[key] = v;
    }
    return truth;
}

// A hexagon around the eye centre: 0.3..0.7 UI, +-halfHeight; band +-band.
void set_mask(BrellixEyeParams& p, float halfHeight, float band) {
    // x is in UI and y in volts, going round the hexagon: left point, top edge, right point, then
    // bottom edge. The transition and template masks get the same points.
    const double x[6] = {0.3, 0.35, 0.65, 0.7, 0.65, 0.35};
    const float y[6] = {0, halfHeight, halfHeight, 0, -halfHeight, -halfHeight};
    p.usTransitionPointCount = p.usTemplatePointCount = 6;
    for (int i = 0; i < 6; ++i) {
        p.adTransitionX[i] = p.adTemplateX[i] = x[i];
        p.afTransitionY[i] = p.afTemplateY[i] = y[i];
    }
    p.fTransitionUpper = p.fTemplateUpper = band;
    p.fTransitionLower = p.fTemplateLower = -band;
}

// Exit status 2 marks a usage error.
int usage() {
    std::fprintf(stderr,
                 "usage: corvane-demo [capture.swf [truth.txt]]\n"
                 "  default: the generated sample %s/prbs7_diff.swf\n",
                 CORVANE_SAMPLES_DIR);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // More than two arguments, or a first argument beginning with '-', prints the usage.
    if (argc > 3 || (argc > 1 && argv[1][0] == '-')) return usage();
    const std::string capture = argc > 1 ? argv[1] : CORVANE_SAMPLES_DIR "/prbs7_diff.swf";
    // The default truth path replaces the extension: capture.swf becomes capture_truth.txt. With
    // no dot, rfind gives npos and substr keeps the whole name.
    std::string truthPath =
        argc > 2 ? argv[2] : capture.substr(0, capture.rfind('.')) + "_truth.txt";
    const auto truth = read_truth(truthPath);
    if (!truth.count("ui_s")) {
        std::fprintf(stderr, "corvane-demo: no unit interval in %s\n", truthPath.c_str());
        return 1;
    }
    const double ui = truth.at("ui_s");

    double dt = 0;
    uint32_t maxPoints = 0;
    VelkWaveform* wf = nullptr;
    VelkHandle wh = 0;
    VelkStatus st = Velk_Read_SWF_File(capture.c_str(), &dt, &maxPoints, &wf, &wh);
    // A status with both bits of 0xA0000000 set is treated as an error; any other status goes on.
    if ((st & 0xA0000000u) == 0xA0000000u) {
        std::fprintf(stderr, "corvane-demo: %s.\n", Velk_Status_Message(st));
        return 1;
    }
    // The record length in UI is samples times dt divided by ui.
    std::printf("Capture   %s\n          %u samples at %.4g ps, %.0f UI of %.4g ps\n",
                capture.c_str(), wf->ulNumSamples, dt * 1e12, wf->ulNumSamples * dt / ui,
                ui * 1e12);

    BrellixEyeParams p{};
    p.dTargetUnitInterval = ui;
    p.iJitterNormMethod = EYE_JITTER_NORM_MEAN;
    p.dEyePreFraction = p.dEyePostFraction = 0.25;
    p.iInterpMethod = EYE_INTERP_NONE;
    p.iClockRecovery = EYE_CLOCK_LEAST_SQUARES;
    p.iClockRecoveryWindowSize = 0;  // one clock for the whole record
    p.iJitterAnalysisWindowSize = 250;
    p.iAmbiguousIntervalMethod = EYE_AMBIGUOUS_NONE;
    p.ulMinUIForTest = 1000;
    p.ulClockWindowAdvanceUI = 250;
    p.ucCheckEyeVoltage = 1;
    set_mask(p, 0.1f, 0.6f);
    p.usPointPassFail = 1;
    p.usComputeMeans = 1;
    p.ulSettlingSamples = 1;

    // bw is built from wf's fields, so the Velk handle is freed only after the eye test has run.
    BrellixWaveform bw{wf->ulNumSamples, wf->dSampleInterval, wf->pfData};
    BrellixEyeResults r{};
    BrellixMarginBins bins{};
    bins.sEnable = 1;
    bins.dBinWidth = 0.05;
    BrellixEyePoints worst[EYE_WORST_EYE_COUNT]{};
    BrellixJitterHistogram hist{};
    int16_t pass = 0;
    uint8_t* codes = nullptr;
    BrellixHandle run = 0;
    BrellixStatus bs = Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(EYE_BITS_ALL, bw, p, &r, &bins, worst,
                                                             &pass, &codes, &hist, &run);
    Velk_HANDLE_FREE(wh);
    if (bs < 0) {
        std::fprintf(stderr, "corvane-demo: the eye test failed (status 0x%08X)\n",
                     static_cast<unsigned>(bs));
        return 1;
    }
    const double ps = dt * 1e12;  // jitter figures come in samples
    auto row = [](const char* what, double measured, double expected, const char* unit) {
        if (std::isnan(expected))
            std::printf("%-30s %10.3f %s\n", what, measured, unit);
        else
            std::printf("%-30s %10.3f %s   (generated: %.3f)\n", what, measured, unit, expected);
    };
    // truthOr gives NaN for a missing key, so row then prints only the measured value.
    auto truthOr = [&](const char* key, double scale) {
        auto it = truth.find(key);
        return it == truth.end() ? NAN : it->second * scale;
    };
    std::printf("\nSingle-eye compliance test, %u windows\n",
                r.ulPassingWindows + r.ulFailingWindows);
    row("Recovered UI, mean", r.dMeanUI * 1e12, ui * 1e12, "ps");
    // Each 250-UI analysis window is normalised to its own mean, so slow
    // periodic jitter counts only with what it moves inside one window.
    std::printf("%-30s RJ %.3g ps RMS, PJ %.3g ps at %.3g MHz, DCD %.3g ps\n", "Generated jitter",
                truthOr("rj_rms_s", 1e12), truthOr("pj_amp_s", 1e12), truthOr("pj_freq_hz", 1e-6),
                truthOr("dcd_s", 1e12));
    row("Jitter, RMS", r.dRmsJitter * ps, NAN, "ps");
    row("Jitter, peak-peak (max window)", r.dMaxPeakPeak * ps, NAN, "ps");
    row("Eye voltage, lowest", r.fTransitionMinV * 1e3, truthOr("level_low_v", 1e3), "mV");
    row("Eye voltage, highest", r.fTransitionMaxV * 1e3, truthOr("level_high_v", 1e3), "mV");
    row("Smallest margin above mask", bins.fSmallestUpperMargin * 1e3, NAN, "mV");
    std::printf("%-30s %10u\n", "Edges", r.ulEdgeCount);
    std::printf("%-30s %10u / %u\n", "Mask / band violations",
                r.ulTransitionMaskViolations + r.ulNonTransitionMaskViolations,
                r.ulTransitionLimitViolations + r.ulNonTransitionLimitViolations);
    // Any nonzero pass counts as PASS.
    std::printf("\nResult: %s\n", pass ? "PASS" : "FAIL");
    Brellix_HANDLE_FREE(run);
    // 0 on PASS, 1 on FAIL or error, 2 on a usage error: scripts and ctest judge by the status.
    return pass ? 0 : 1;
}
