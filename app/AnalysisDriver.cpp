/*
 * Runs one compliance analysis of the loaded capture and leaves its figures in the shared Record
 * for judging and reporting. sig_check calls calculate_plot_eye, which clears the previous run's
 * notes, handles and results, then picks one road from the test type and template flags:
 * low-frequency bursts, the analysis library's general run, its dual-port run, or the eye library.
 * Each road reports its own failure through ReportFailure and returns kFailed. The dual-port road
 * trims the capture waveforms in place, and calculate_plot_eye restores them before it returns.
 * Measured Rj and Rn are kept in a small file beside the settings file, tagged with an identity of
 * the capture files, so a later run on the same capture can propose them.
 */
#include "AnalysisDriver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "CaptureChecks.hpp"
#include "DataLoad.hpp"
#include "GenerateReport.hpp"
#include "TestRun.hpp"
#include "Verdict.hpp"
#include "RunPages.hpp"
#include "MainWindow.hpp"
#include "RunWindows.hpp"
#include "corvane/settings.hpp"
#include "hooks.hpp"
#include "jitterUI.hpp"
#include "paths.hpp"
#include "velk/crossings.h"
#include "velk/drivers.h"
#include "velk/dualport.h"
#include "velk/lowfreq.h"
#include "AppSettings.hpp"

namespace corvane::app {
namespace {

// Every failing path in this file returns this value, and callers here test only for nonzero.
constexpr int kFailed = int(0x80000001u);

// A failing status of the analysis library under a title.
int velk_failure(std::string_view title, VelkStatus st) {
    // Shows the library's message for st under the title and hands back kFailed, so a road can end
    // with `return velk_failure(...)`.
    ReportFailure(title, Velk_Status_Message(st), 0);
    return kFailed;
}

// Makes a loaded single-ended pair differential in place.
int make_differential(std::string_view title) {
    // A capture with no negative trace is already one waveform, and nothing changes.
    auto& capture = Capture();
    if (!capture.gpWaveformNegData) return 0;
    VelkWaveform* diff = nullptr;
    VelkHandle h = 0;
    const VelkStatus st =
        Velk_CONVERT_SINGLE_TO_DIFF(capture.gpWaveformData, capture.gpWaveformNegData, &diff, &h);
    // On a conversion error both original traces stay loaded, and their handles are not freed.
    if (VELK_STATUS_IS_ERROR(st)) return velk_failure(title, st);
    // The old handles own the data the two pointers referenced, so they are freed only after the
    // new waveform exists, and then the slots are overwritten.
    Velk_HANDLE_FREE(capture.ghWaveformHandle);
    Velk_HANDLE_FREE(capture.ghWaveformNegHandle);
    capture.gpWaveformData = diff;
    capture.ghWaveformHandle = h;
    // With the negative slot nulled, later library calls get no negative trace, and a second call
    // returns at the early check.
    capture.gpWaveformNegData = nullptr;
    capture.ghWaveformNegHandle = 0;
    return 0;
}

// Length and pointer are cleared together with the handle, so the conversion loop in displays()
// finds no stale values to scale.
void release_tj() {
    auto& record = Record();
    if (record.ghTjHandle) Velk_HANDLE_FREE(record.ghTjHandle);
    record.ghTjHandle = 0;
    record.gulTjLength = 0;
    record.gpdTjData = nullptr;
}

// ---- low-frequency road ---------------------------------------------------

// What the burst search looked for, and over which part of the record.
std::string bursts_looked_for(const LfData& d, const VelkWaveform& w) {
    // The search's start is where the last found burst ends. The bound at index 2*found-1 (1 for
    // one burst, 3 for two) is a sample index, and multiplying it by dt gives seconds. With none
    // found the search covered the record from 0.
    const double dt = w.dSampleInterval;
    // Clamping to 0..5 keeps the index above between 1 and 9 and never negative.
    const int found = std::clamp(d.iBurstsFound, 0, 5);
    const double from = found > 0 ? d.aiBurstBounds[2 * found - 1] * dt : 0.0;
    const double to = double(w.ulNumSamples) * dt;
    // Mode 2 is the PWM mode set by Lf_data_struct_setup. dIdleTime is in seconds and is shown in
    // ns.
    const std::string what =
        d.iMode == 2 ? FormatC(
                           " A PWM burst is a stall (a level below -%.2g V held %.0f ns or "
                           "more), a prepare above %.2g V and its bits.",
                           double(d.fThreshold), d.dIdleTime * 1e9, double(d.fThreshold))
                     : FormatC(" An LFPS burst passes %.2g V and ends at %.0f ns below it.",
                               double(d.fThreshold), d.dIdleTime * 1e9);
    return what + FormatC(" None found from %.3f us to the record's end at %.3f us.", from * 1e6,
                          to * 1e6);
}

// Sets the burst parameters from the template, makes the pair differential and attaches an
// optional common-mode waveform. It then checks the bit duration and runs the library's LF test.
// One status, too few bursts, is only a warning: the run goes on, with a text naming what was
// searched and where. Other non-error statuses return 0, and errors fail.
int low_frequency_road() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    // The copy target is the same object, so the setup writes the fields and skips the self-copy.
    Lf_data_struct_setup(&record.sLfData, record.sLfData);
    if (make_differential("Low Frequency Compliance") != 0) return kFailed;
    VelkWaveform cm{};
    const VelkWaveform* cmp = nullptr;
    // The common-mode view borrows the capture's array without copying it. Its length and interval
    // come from gpWaveformData read after make_differential, which can replace that waveform.
    // Without common-mode data the library gets a null pointer.
    if (capture.gpfCMData) {
        cm.ulNumSamples = capture.gpWaveformData->ulNumSamples;
        cm.dSampleInterval = capture.gpWaveformData->dSampleInterval;
        cm.pfData = capture.gpfCMData;
        cmp = &cm;
    }
    // The least bit duration is also the crossing search's unit: without one
    // the library has nothing to search by, so the key is named here.
    if (!(settings.setup_info.LfMinBitDuration > 0)) {
        // The negated test also refuses a NaN bit duration, which no `<= 0` test would catch.
        ReportFailure(
            "Low Frequency Compliance",
            FormatC("Template file \"%s\": LfMinBitDuration = %g is no bit duration: it "
                    "is also the unit the crossings are searched by, so it must be "
                    "above 0.",
                    settings.sLimits.TemplatePath.c_str(), settings.setup_info.LfMinBitDuration),
            0);
        return kFailed;
    }
    // The library writes only what the bursts it finds measure: no earlier
    // capture's figure stays behind.
    record.sLfResults = LfResults{};
    const VelkStatus st =
        Velk_LF_TEST(capture.gpWaveformData, cmp, &record.sLfData, &record.sLfResults);
    // This status counts as a warning: it returns 0, so sig_check still judges and reports
    // whatever bursts were found.
    if (st == 0x20000001u) {
        ReportFailure(
            "Warning",
            not_enough_bursts_text(record.sLfData.iBurstsFound, record.sLfData.iBurstsRequested) +
                bursts_looked_for(record.sLfData, *capture.gpWaveformData),
            0);
        return 0;
    }
    // An error is a failure: no panel and no data row for results never measured.
    if (!VELK_STATUS_IS_ERROR(st)) return 0;
    // A PWM bit whose level is held as long as a stall ends its burst there,
    // so the template's longest bit decides what a burst holds: named.
    if (record.sLfData.iMode == 2) {
        // dIdleTime here comes from pwm_hold_time, twice LfMaxBitDuration, so the two figures
        // agree. With LfMaxBitDuration = 100 ns, the text says 200 ns.
        ReportFailure(
            "Low Frequency Compliance",
            std::string(Velk_Status_Message(st)) +
                FormatC(" A PWM burst ends at a level held %.0f ns (twice "
                        "LfMaxBitDuration = %g ns): a bit held that long ends it.",
                        record.sLfData.dIdleTime * 1e9, settings.setup_info.LfMaxBitDuration),
            0);
        return kFailed;
    }
    return velk_failure("Low Frequency Compliance", st);
}

// ---- Rj and Rn proposals ------------------------------------------------------

// One of Rj (s) and Rn (V): where each proposal comes from, which stands,
// and what the page and log say of a value that was not measured.
struct Proposal {
    // rj selects Rj (seconds) or Rn (volts). command, templ, earlier and remembered are the
    // candidate sources, and a value of 0 or less means that source gives none.
    bool rj;
    double command, templ, earlier, remembered;
    bool rememberedHere;  // the remembered value is this capture's
};

// Rj is shown in ps with three decimals and Rn in mV with four, so 1.5e-12 reads "1.500 ps" and
// 0.002 reads "2.0000 mV".
std::string amount(bool rj, double v) {
    return rj ? FormatC("%.3f ps", v * 1e12) : FormatC("%.4f mV", v * 1e3);
}

// The value the prompt proposes, the prompt (unless given or unattended) and
// what it stores: 0 when the user chose to compute it. Nobody at a display
// and a batch take a remembered value only when it is this capture's: an Rj
// left by a run on another capture would judge this one by that one's noise.
double propose(const Proposal& p) {
    // The sources are tried in this order: the command line, then an earlier value of this session
    // (only when attended), then the template, then the remembered file. The remembered value is
    // taken when it is this capture's, or by anyone at the prompt. A value above 0 is returned as
    // a fixed, unmeasured figure, and 0 means the quantity is computed.
    auto& settings = Settings();
    auto& record = Record();
    const char* what = p.rj ? "Rj (RMS)" : "Rn (RMS)";
    const bool unattended = settings.gusBatchMode || !SomeoneCanAnswer();
    double value = 0;
    std::string source;
    if (p.command > 0) {
        value = p.command;
        source = p.rj ? "given by /Rj" : "given by /Rn";
    } else if (!unattended && p.earlier > 0) {
        value = p.earlier;
        source = p.earlier == p.templ ? (p.rj ? "given by the template's RjRMSInput"
                                              : "given by the template's RnRMSInput")
                                      : "chosen at an earlier prompt of this session";
    } else if (p.templ > 0) {
        value = p.templ;
        source = p.rj ? "given by the template's RjRMSInput" : "given by the template's RnRMSInput";
    } else if (p.remembered > 0 && (p.rememberedHere || !unattended)) {
        value = p.remembered;
        source = p.rememberedHere ? "remembered from an earlier run on this capture (" +
                                        std::string(NamePart(RememberedRjRnPath())) + ")"
                                  : "remembered from an earlier run on another capture";
    } else if (p.remembered > 0) {
        AddSettingsNote(
            FormatC("%s: the value remembered from an earlier run (%s, in %s) is "
                    "another capture's: %s is measured.",
                    what, amount(p.rj, p.remembered).c_str(), RememberedRjRnPath().c_str(), what));
    }
    // The popup is shown whenever no command-line value is given and batch mode is off.
    if (!(p.command > 0) && !settings.gusBatchMode) {
        // Nothing to propose: the prompt proposes computing it.
        if (!(value > 0)) record.calc_data.iRjRnCompute = 1;
        const double proposed = value;
        // The busy indicator is off while the popup waits for an answer and is turned back on
        // after.
        ShowBusy(false);
        const int r = p.rj ? RjSelectPopup(&record.calc_data.iRjRnCompute, &value)
                           : RnSelectPopup(&record.calc_data.iRjRnCompute, &value);
        ShowBusy(true);
        // A return of 1 with compute chosen drops the value, so 0 is stored and the quantity is
        // measured.
        if (r == 1 && record.calc_data.iRjRnCompute == 1) value = 0;
        // For example, with 2 ps proposed, entering 3 ps makes the source "entered at the prompt".
        // Keeping 2 ps while attended appends ", accepted at the prompt" to the original source.
        if (r == 1 && value != proposed) source = "entered at the prompt";
        if (r == 1 && value > 0 && value == proposed && !unattended)
            source += ", accepted at the prompt";
    }
    // Only a standing value gets a note, since 0 means the quantity is measured.
    if (value > 0)
        AddSettingsNote(FormatC("%s is not measured: %s, %s.", what, amount(p.rj, value).c_str(),
                                source.c_str()));
    return value;
}

// With neither option flag set there is no prompt, and only a template Rj is noted. Otherwise the
// remembered file is read once for both prompts. It counts as this capture's only when its stored
// identity is non-empty and equals the current one, and CaptureIdentity returns empty on any
// failure.
void rj_rn_prompts() {
    auto& settings = Settings();
    auto& record = Record();
    auto& si = settings.setup_info;
    if (!(si.OptionFlags & (kOptRj | kOptRn))) {
        // A template's value stands without a prompt: still not measured.
        if (si.RjRMSInput > 0)
            AddSettingsNote(
                FormatC("Rj (RMS) is not measured: %s, given by the template's "
                        "RjRMSInput.",
                        amount(true, si.RjRMSInput).c_str()));
        return;
    }
    const RememberedRjRn remembered = ReadRememberedRjRn();
    const bool here = !remembered.capture.empty() && remembered.capture == CaptureIdentity();
    if (si.OptionFlags & kOptRj) {
        // propose may set the compute flag, so it is reset before each prompt. The field is
        // shared, so after both prompts it holds the Rn prompt's choice.
        record.calc_data.iRjRnCompute = 0;
        // The result is written back to RjRMSInput, so a later call in this session sees it as the
        // earlier value.
        si.RjRMSInput = propose({true, settings.gsdCmdRjRMSInput, si.TemplateRjRMSInput,
                                 si.RjRMSInput, remembered.rj, here});
    } else if (si.RjRMSInput > 0) {
        AddSettingsNote(
            FormatC("Rj (RMS) is not measured: %s, given by the template's "
                    "RjRMSInput.",
                    amount(true, si.RjRMSInput).c_str()));
    }
    if (si.OptionFlags & kOptRn) {
        record.calc_data.iRjRnCompute = 0;
        si.RnRMSInput = propose({false, settings.gsdCmdRnRMSInput, si.TemplateRnRMSInput,
                                 si.RnRMSInput, remembered.rn, here});
    }
}

// ---- analysis-library and dual-port roads ----------------------------------------

// Where the library delivers the total-jitter values, when the histogram wants them.
struct TjOut {
    // Null pointers, the default, tell the library to return no total-jitter values.
    std::uint32_t* count = nullptr;
    double** data = nullptr;
    VelkHandle* handle = nullptr;
};
// The TJ outputs are requested only when the jitter histogram is plotted and the run goes through
// the analysis library's or dual-port path. Otherwise all three pointers are null.
TjOut tj_out() {
    auto& settings = Settings();
    auto& record = Record();
    const auto& si = settings.setup_info;
    if (!settings.gsApplicationSettings.PlotJitterHistogram ||
        !(si.OfferVelkSeparationOption || si.UseDualPort))
        return {};
    return {&record.gulTjLength, &record.gpdTjData, &record.ghTjHandle};
}

// Makes one of three library calls. The SSC test returns before any other. Efficient mode uses the
// CDR call and passes trace slots only when eyes are drawn. Otherwise the general call runs, with
// dual-port parameters when a clock is loaded. The local histogram and clock statistics are
// dropped on return.
VelkStatus run_general(EyeTraceSlot* nonTrans, EyeTraceSlot* trans) {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& si = settings.setup_info;
    auto& cd = record.calc_data;
    const TjOut tj = tj_out();
    VelkEyeHistogram histogram{};
    if (si.TestType == kTestSsc)
        return Velk_SSC_COMPLIANCE(capture.gpWaveformData, capture.gpWaveformNegData,
                                   settings.gsVelkGenCompParams, &record.gsVelkCompData);
    const VelkDualPortParams dual =
        capture.gpClockData ? DualPortParams(true) : VelkDualPortParams{};
    if (si.RunEfficientMode) {
        // An EyeDrawCount of 0 passes no trace slots, so the library fills no eye traces.
        const bool traces = si.EyeDrawCount != 0;
        return Velk_GENERAL_COMPLIANCE_CEM_TD_CDR_MODE(
            capture.gpWaveformData, capture.gpClockData, capture.gpWaveformNegData,
            settings.gsVelkGenCompParams, &record.gsVelkCompData, traces ? nonTrans : nullptr,
            traces ? trans : nullptr, &histogram, &record.ghVelkPlotHandle, tj.count, tj.data,
            tj.handle);
    }
    VelkClockStats clockStats{};
    return Velk_GENERAL_COMPLIANCE(capture.gpWaveformData, capture.gpClockData,
                                   capture.gpWaveformNegData, settings.gsVelkGenCompParams, dual,
                                   &record.gsVelkCompData, &clockStats, 0, &cd.pucSampleFailMarks,
                                   nonTrans, trans, &histogram, &record.ghVelkPlotHandle, tj.count,
                                   tj.data, tj.handle);
}

// A forwarded clock the road does not use is said, never dropped silently.
void note_unused_clock(std::string_view test) {
    // The text always goes to the error log, and it is printed to stderr only when
    // iHidePanelHandle is 0.
    auto& settings = Settings();
    auto& capture = Capture();
    if (!capture.gpClockData) return;
    const std::string text = "The forwarded clock \"" + settings.setup_info.ClockFile +
                             "\" is not used: " + std::string(test) +
                             " recovers its clock from the data.";
    write_error_log(nullptr, "Forwarded Clock", text, 1);
    if (!Settings().iHidePanelHandle) std::fprintf(stderr, "Forwarded Clock: %s\n", text.c_str());
}

// The steps run in order: prompts, eye controls, marking the library data valid, refusing a clock
// this run cannot take, parameter setup, spread and template checks, the run, a base-test spread
// check, remembering Rj and Rn, then copying the results.
int analysis_road() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& si = settings.setup_info;
    rj_rn_prompts();
    update_eye_controls_for_full_test();
    // Setting this to 1 makes displays() show the analysis displays and scale the TJ values
    // instead of the eye library's histogram.
    record.giVelkDataValid = 1;
    EyeTraceSlot* nonTrans = nullptr;
    EyeTraceSlot* trans = nullptr;
    // The general run takes a forwarded clock only for the base test.
    if (capture.gpClockData && !si.UseDualPort && !si.RunEfficientMode &&
        si.TestType != kTestBase && si.TestType != kTestSsc) {
        ReportFailure("Velk General Compliance", "A forwarded clock needs a dual-port template.",
                      0);
        return kFailed;
    }
    if (si.TestType == kTestBase)
        init_Velk_Gen_Comp_Base(settings.gsVelkGenCompParams, record.gsVelkCompData);
    else
        init_Velk_Gen_Comp(settings.gsVelkGenCompParams, record.gsVelkCompData, &nonTrans, &trans);
    const std::string off = spread_off_reason(si);
    // The spread survey runs only when spread_off_reason gives a reason, efficient mode is off, no
    // clock is loaded and a waveform exists.
    const bool surveyed =
        !off.empty() && !si.RunEfficientMode && !capture.gpClockData && capture.gpWaveformData;
    // The base test's own refusal (too few repeats of its pattern) names a
    // capture's cause better than a swing its runs' count may give.
    const auto refuse_swing = [&] {
        return surveyed && refuse_spread(*capture.gpWaveformData, capture.gpWaveformNegData,
                                         si.TargetUnitInterval, off, spread_swing_limit(si));
    };
    if (si.TestType != kTestBase && refuse_swing()) return kFailed;
    if (si.TestType == kTestSsc) {
        note_unused_clock("the SSC profile test");
        const VelkGenCompParams& p = settings.gsVelkGenCompParams;
        // The centre is the midpoint of the two rates, so 30e3 and 33e3 give 31.5e3. The negated
        // test refuses NaN, infinite, zero and negative centres.
        const double centre = (p.dSSCModRateMax - p.dSSCModRateMin) * 0.5 + p.dSSCModRateMin;
        if (!(std::isfinite(centre) && centre > 0)) {
            ReportFailure(
                "Velk SSC Compliance",
                FormatC("Template file \"%s\": SSCModRateMin = %g and SSCModRateMax = %g "
                        "give no modulation rate to look for (their centre, or "
                        "SSCModRateMin when SSCModRateMax is below 0).",
                        settings.sLimits.TemplatePath.c_str(), si.SSCModRateMin, si.SSCModRateMax),
                0);
            return kFailed;
        }
        // A df/dt window as long as the record or longer holds no change: it
        // read 0 ppm/us and passed.
        const VelkWaveform* w = capture.gpWaveformData;
        // Inside this block `record` is the record length in seconds, and it hides the Record()
        // reference.
        const double record = w ? double(w->ulNumSamples) * w->dSampleInterval : 0;
        // The window must be shorter than the record less two unit intervals. A 10 us record at
        // 100 ps UI admits windows under 9.9998 us, and a NaN window is refused.
        if (w && !(si.SSCDfDtWindowSize < record - 2 * si.TargetUnitInterval)) {
            ReportFailure(
                "Velk SSC Compliance",
                FormatC("Template file \"%s\": SSCDfDtWindowSize = %g s is no shorter "
                        "than the record (%g s): no df/dt can be measured over it.",
                        settings.sLimits.TemplatePath.c_str(), si.SSCDfDtWindowSize, record),
                0);
            return kFailed;
        }
    }
    // Equalising takes several times the rest of the run: a capture at
    // another rate is refused before it. A closed eye's noise reads fast, so
    // a faster reading must show in the crossings' spectrum (see
    // refuse_wrong_rate); else the check after the equaliser judges it.
    if (si.TestType == kTestFull && capture.gpWaveformData &&
        (settings.gsVelkGenCompParams.psCTLEFilterParams ||
         settings.gsVelkGenCompParams.psDFEFilterParams) &&
        refuse_wrong_rate_of_pair(*capture.gpWaveformData, capture.gpWaveformNegData,
                                  si.TargetUnitInterval, si.MinUIForTest) != 0)
        return kFailed;
    // update_calc_data runs only after a run without error.
    const VelkStatus st = run_general(nonTrans, trans);
    if (VELK_STATUS_IS_ERROR(st)) return velk_failure("Velk General Compliance", st);
    if (si.TestType == kTestBase && refuse_swing()) return kFailed;
    if (si.TestType == kTestFull) {
        const auto& e = record.gsVelkCompData.sEHExResults;
        // Rn is the mean of the high-level and low-level Rn, saved with the current capture
        // identity.
        RememberedRjRn v{record.gsVelkCompData.dRjRMS, (e.sLogicHigh.dRn + e.sLogicLow.dRn) / 2.0,
                         CaptureIdentity()};
        // A level fit with no noise to fit gives no Rn for later runs to start from.
        if (settings.gsVelkGenCompParams.psEHExParams && !extrapolation_not_measured(e).empty())
            v.rn = ReadRememberedRjRn().rn;
        WriteRememberedRjRn(v);
    }
    update_calc_data(record.gsVelkCompData);
    return 0;
}

// Needs both a data and a clock waveform. trim.apply shifts them in place, and calculate_plot_eye
// undoes the shift through trim.restore after the road.
int dual_port_road(DualPortSkewTrim& trim) {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    if (!capture.gpWaveformData || !capture.gpClockData) {
        ReportFailure("Velk Dual Port Compliance",
                      "Both data and clock files must be specified for Dual Port tests.", 0);
        return kFailed;
    }
    // apply reports its own failure, and on failure nothing has been shifted.
    if (trim.apply() != 0) return kFailed;
    update_eye_controls_for_full_test();
    record.giVelkDataValid = 1;
    const VelkDualPortParams dual = DualPortParams(false);
    EyeTraceSlot* nonTrans = nullptr;
    EyeTraceSlot* trans = nullptr;
    // Unlike analysis_road, no base-test setup is chosen here, so init_Velk_Gen_Comp always sets
    // up the eye trace slots.
    init_Velk_Gen_Comp(settings.gsVelkGenCompParams, record.gsVelkCompData, &nonTrans, &trans);
    const TjOut tj = tj_out();
    VelkClockStats clockStats{};
    VelkEyeHistogram histogram{};
    const VelkStatus st = Velk_DUAL_PORT_COMPLIANCE(
        capture.gpWaveformData, capture.gpClockData, capture.gpWaveformNegData,
        settings.gsVelkGenCompParams, dual, &record.gsVelkCompData, &clockStats, 0,
        &record.calc_data.pucSampleFailMarks, nonTrans, trans, &histogram, &record.ghVelkPlotHandle,
        tj.count, tj.data, tj.handle);
    if (VELK_STATUS_IS_ERROR(st)) return velk_failure("Velk Dual Port Compliance", st);
    update_calc_data(record.gsVelkCompData);
    return 0;
}

// ---- eye-library road ---------------------------------------------------------

// The eye tests judge a sample that is not finite only where a window folds
// it (a NaN only inside the mask's span); the clock margins, the gaps between
// windows and the record's ends are never folded. Every such sample is
// therefore named, whatever the verdict.
void name_non_finite_samples(const VelkWaveform& w) {
    // The counter's post-increment records the index only when the count was 0 before it.
    // Non-finite samples at 7 and 9 give a count of 2 and a first index of 7.
    auto& cd = Record().calc_data;
    cd.ulNonFiniteSamples = cd.ulFirstNonFiniteSample = 0;
    for (std::uint32_t i = 0; i < w.ulNumSamples; ++i)
        if (!std::isfinite(w.pfData[i]) && cd.ulNonFiniteSamples++ == 0)
            cd.ulFirstNonFiniteSample = i;
    // A capture with only finite samples writes no log line.
    if (cd.ulNonFiniteSamples == 0) return;
    write_error_log(nullptr, "Corvane Compliance", NonFiniteSamplesText(), 0);
}

int eye_library_road() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& run = Record();
    update_eye_controls_for_full_test();
    // Setting 0 makes displays() skip the analysis displays and scale the eye library's histogram
    // instead.
    run.giVelkDataValid = 0;
    BrellixEyeParams params{};
    init_eye_library_params(params);
    note_unused_clock("the eye library's full test (the template sets no dual port)");
    // This must come before reading w, because make_differential can replace gpWaveformData.
    if (make_differential("Corvane Compliance") != 0) return kFailed;
    // Settling longer than the record would leave no edge to analyse.
    const VelkWaveform& w = *capture.gpWaveformData;
    const double record = double(w.ulNumSamples) * w.dSampleInterval;
    // The negated comparison also refuses a NaN settling time.
    if (!(settings.setup_info.SettlingTime < record)) {
        ReportFailure("Corvane Compliance",
                      FormatC("The template's SettlingTime (%g s) does not fit the record (%u "
                              "samples, %g s).",
                              settings.setup_info.SettlingTime, w.ulNumSamples, record),
                      0);
        return kFailed;
    }
    if (refuse_wrong_rate(w, params.dTargetUnitInterval, settings.setup_info.MinUIForTest) != 0)
        return kFailed;
    name_non_finite_samples(w);
    std::int16_t pass = 0;
    auto& cd = run.calc_data;
    // The road's result is the full test's status. The pass flag is filled but not returned from
    // here.
    return official_full_test_pass(settings.setup_info.HasTransitionEye, capture.gpWaveformData,
                                   params, &cd.sTransMarginBins, &cd.sNonTransMarginBins,
                                   &cd.sEyeResults, &pass, &cd.pucSampleFailMarks, &cd.sJitterHist,
                                   &cd.hEyeRunBlock);
}

// The analysis displays depend only on the data-valid flag. Histogram scaling and eye diagrams
// need a full test with a non-empty waveform.
void displays() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    const auto& app = settings.gsApplicationSettings;
    const auto& si = settings.setup_info;
    if (record.giVelkDataValid == 1) ShowAnalysisDisplays();
    if (!capture.gpWaveformData || capture.gpWaveformData->ulNumSamples == 0 ||
        si.TestType != kTestFull)
        return;
    if (app.PlotJitterHistogram) {
        if (record.giVelkDataValid == 1) {
            // TJ values arrive in seconds and are scaled to ps in place, so this must run once per
            // analysis run. For example, 3e-12 becomes 3.
            for (std::uint32_t i = 0; record.gpdTjData && i < record.gulTjLength; ++i)
                record.gpdTjData[i] /= 1e-12;
        } else {
            const auto& h = record.calc_data.sJitterHist;
            // The eye library's histogram values are in analysed-sample units. With a 2.5 ps
            // analysed interval, k is 2.5, so 4 samples become 10 ps.
            const double k = record.gdAnalysedSampleInterval / 1e-12;
            for (double* a : {h.pdPeakPeak, h.pdMeanPeak, h.pdMedianPeak})
                for (std::uint32_t i = 0; a && i < h.ulWindowCount; ++i) a[i] *= k;
        }
    }
    ShowEyeDiagrams();
}

}  // namespace

// Rounds the skew to whole samples of each waveform and trims both. A positive skew drops the
// clock's first samples and the data's last ones, and a negative skew drops the data's first and
// the clock's last. For example, a 12 ps skew at a 5 ps data interval gives floor(2.4 + 0.5) = 2
// samples.
int DualPortSkewTrim::apply() {
    auto& settings = Settings();
    auto& capture = Capture();
    const double skew = settings.setup_info.DataToClockSkew;
    if (skew == 0) return 0;
    VelkWaveform& d = *capture.gpWaveformData;
    VelkWaveform& c = *capture.gpClockData;
    const double nd = std::floor(std::fabs(skew) / d.dSampleInterval + 0.5);
    const double nc = std::floor(std::fabs(skew) / c.dSampleInterval + 0.5);
    // The data keeps at least half its samples; the clock must hold more than n_clock.
    if (!(2 * nd <= d.ulNumSamples) || !(nc < c.ulNumSamples)) {
        ReportFailure("Velk Dual Port Compliance", "Data to clock skew too large.", 0);
        return kFailed;
    }
    nData = std::uint32_t(nd);
    nClock = std::uint32_t(nc);
    dataShift = skew > 0 ? 0 : nData;
    clockShift = skew > 0 ? nClock : 0;
    // Only the views move: the pointers advance into the same buffers, and restore moves them back
    // by the stored shifts.
    d.pfData += dataShift;
    c.pfData += clockShift;
    d.ulNumSamples -= nData;
    c.ulNumSamples -= nClock;
    applied = true;
    // update_num_ui is called again after the sample counts change.
    update_num_ui();
    return 0;
}

// Undoes apply using the shifts it stored. The flag makes this do nothing without an apply or on a
// second call.
void DualPortSkewTrim::restore() {
    if (!applied) return;
    auto& capture = Capture();
    VelkWaveform& d = *capture.gpWaveformData;
    VelkWaveform& c = *capture.gpClockData;
    d.pfData -= dataShift;
    c.pfData -= clockShift;
    d.ulNumSamples += nData;
    c.ulNumSamples += nClock;
    applied = false;
    update_num_ui();
}

// Reads the counts left by name_non_finite_samples in the current run.
std::string NonFiniteSamplesText() {
    const auto& cd = Record().calc_data;
    return FormatC(
        "The capture holds %u samples that are not finite (NaN or infinite), the first "
        "at sample %u; the eye tests judge only those their analysis windows fold.",
        cd.ulNonFiniteSamples, cd.ulFirstNonFiniteSample);
}

// Interpolation inserts `points` samples between each pair, so 10 ps with 4 points gives 2 ps.
// With no interpolation, or 0 or fewer points, the interval is dt.
double AnalysedSampleInterval(double dt, int interpMethod, int points) {
    return interpMethod != EYE_INTERP_NONE && points > 0 ? dt / (points + 1) : dt;
}

// The file name is appended directly to the folder part of the settings file's path.
std::string RememberedRjRnPath() {
    return std::string(FolderPart(corvane::settings::SettingsFilePath())) + ".CorvaneRjRMS";
}

// The 16 bytes of the two values, then, from this program, a line naming the
// capture they were measured on: files of 16 bytes alone still read.
constexpr std::string_view kCaptureTag = "\ncapture\t";

// Reads rj and rn as raw doubles from the first 16 bytes, in the byte order they were written. The
// optional tag line follows, and at most 4096 bytes of it are read. A missing file or one under 16
// bytes leaves v as default-constructed.
RememberedRjRn ReadRememberedRjRn() {
    RememberedRjRn v;
    char bytes[16 + 4096];
    if (std::FILE* f = std::fopen(RememberedRjRnPath().c_str(), "rb")) {
        const std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
        if (got >= 16) {
            std::memcpy(&v.rj, bytes, 8);
            std::memcpy(&v.rn, bytes + 8, 8);
            const std::string_view rest(bytes + 16, got - 16);
            // The identity is kept only when the rest starts with the tag and ends with a line
            // end. "\ncapture\tX\n" gives "X".
            if (rest.starts_with(kCaptureTag) && rest.ends_with('\n'))
                v.capture = std::string(
                    rest.substr(kCaptureTag.size(), rest.size() - kCaptureTag.size() - 1));
        }
        std::fclose(f);
    }
    return v;
}

// Any error creating the folder is ignored through ec, and opening then fails. An existing file is
// truncated. Returns true only when every byte was written and the close succeeded.
bool WriteRememberedRjRn(const RememberedRjRn& v) {
    const std::string path = RememberedRjRnPath();
    std::error_code ec;
    std::filesystem::create_directories(std::string(FolderPart(path)), ec);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;  // skipped silently
    std::string bytes(16, '\0');
    std::memcpy(bytes.data(), &v.rj, 8);
    std::memcpy(bytes.data() + 8, &v.rn, 8);
    // A name with a line end in it is left out: it would not read back.
    if (!v.capture.empty() && v.capture.size() < 4000 && v.capture.find('\n') == std::string::npos)
        bytes += std::string(kCaptureTag) + v.capture + "\n";
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even when the write fell short.
    return std::fclose(f) == 0 && ok;
}

// Joins the canonical path, size and modification time (seconds.nanoseconds) of each non-empty
// data file, separated by tabs. A changed size or time gives a new identity. Any path or stat
// failure returns empty, which never matches a remembered capture.
std::string CaptureIdentity() {
    const auto& si = Settings().setup_info;
    std::string out;
    for (const std::string* file : {&si.DataFile, &si.DataFile2}) {
        if (file->empty()) continue;
        std::error_code ec;
        const auto path = std::filesystem::weakly_canonical(*file, ec);
        struct stat st {};
        if (ec || ::stat(path.c_str(), &st) != 0) return {};
        if (!out.empty()) out += '\t';
        out += FormatC("%s\t%lld\t%lld.%09ld", path.c_str(), (long long)st.st_size,
                       (long long)st.st_mtim.tv_sec, (long)st.st_mtim.tv_nsec);
    }
    return out;
}

// Each note is logged and also kept for the run's report. The list is cleared at the start of
// calculate_plot_eye.
void AddSettingsNote(std::string text) {
    write_error_log(nullptr, "Corvane Settings", text, 0);
    Record().gvSettingsNotes.push_back(std::move(text));
}

// The time a PWM level must hold beyond the threshold to be a stall (or a
// prepare opening the record): twice the longest bit the template admits, so
// that no half of a legal bit, nor of a bit twice too long, is taken for one.
static double pwm_hold_time(const SetupInfo& si) {
    // LfMaxBitDuration is in ns, so 100 ns gives 2e-7 s. Without a maximum, 1 us is used.
    return si.LfMaxBitDuration > 0 ? 2 * si.LfMaxBitDuration * 1e-9 : 1e-6;
}

// Fills every field of d from the template and fixed values, copies it to *copy when the two
// differ, and returns copy. Burst bounds are cleared only in LFPS mode, so PWM keeps whatever
// bounds d already held.
LfData* Lf_data_struct_setup(LfData* copy, LfData& d) {
    const auto& si = Settings().setup_info;
    const bool pwm = si.TestType == kTestPwm;
    d.iMode = pwm ? 2 : 1;
    d.iBurstsRequested = si.LfBurstNum;
    d.iBurstsFound = d.iPolarity = 0;
    d.iPolaritySampleOffset = 5;
    d.iEdgeSearchSamples = 500;
    d.iUseTransmitRatio = pwm ? si.LfGearCheck : 0;
    d.iMinBits = pwm ? 2 : 0;
    d.iMaxBitsAveraged = pwm ? 50 : 0;
    d.iBoundsType = pwm ? 2 : 0;
    d.iConfirmSamples = 3;
    if (!pwm) std::fill(std::begin(d.aiBurstBounds), std::end(d.aiBurstBounds), 0);
    d.fThreshold = 0.1f;
    d.fTrimStart = pwm ? 0.0f : 1e-7f;
    d.fTrimEnd = pwm ? 4.75e-8f : 1e-7f;
    d.fLowFraction = 0.2f;
    d.fHighFraction = 0.8f;
    d.dAveragePeriod = 0;
    d.dIdleTime = pwm ? pwm_hold_time(si) : double(5e-8f);
    // The template gives the bit duration in ns; the crossing search takes seconds.
    d.dUnitInterval = (pwm ? si.LfMinBitDuration / 3 : si.LfMinBitDuration) * 1e-9;
    d.dSpare1 = pwm ? 2e-9 : 0;
    d.dSpare2 = pwm ? si.LfMinDiffVoltageDC : 0;
    if (copy != &d) *copy = d;
    return copy;
}

// Copies the library's results into the eye results. Jitter and the crossing interval are divided
// by the capture's sample interval, so 20 ps at 5 ps is 4 samples. Violations are counted as top
// plus bottom.
void update_calc_data(const VelkCompData& r) {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& e = record.calc_data.sEyeResults;
    const double dt = capture.gdSampleInterval;
    e.dMeanUI = r.dMeanUI;
    e.fTransitionMinV = r.fMinTransVoltage;
    e.fTransitionMaxV = r.fMaxTransVoltage;
    e.fNonTransitionMinV = r.fMinNonTransVoltage;
    e.fNonTransitionMaxV = r.fMaxNonTransVoltage;
    e.dMaxPeakPeak = r.dMaxPeakPeakJitter / dt;
    e.dMinCrossingInterval = r.dMinCrossoverInterval / dt;
    e.ulTransitionMaskViolations =
        std::uint32_t(r.sTransMargins.iTopViolations + r.sTransMargins.iBottomViolations);
    e.ulTransitionLimitViolations = std::uint32_t(r.iTransRailViolations);
    e.ulNonTransitionMaskViolations =
        std::uint32_t(r.sNonTransMargins.iTopViolations + r.sNonTransMargins.iBottomViolations);
    e.ulNonTransitionLimitViolations = std::uint32_t(r.iNonTransRailViolations);
    record.calc_data.sTransMarginBins.fSmallestUpperMargin = r.sTransMargins.fMinTopMargin;
    record.calc_data.sTransMarginBins.fLargestLowerMargin = r.sTransMargins.fMinBottomMargin;
    record.calc_data.sNonTransMarginBins.fSmallestUpperMargin = r.sNonTransMargins.fMinTopMargin;
    record.calc_data.sNonTransMarginBins.fLargestLowerMargin = r.sNonTransMargins.fMinBottomMargin;
    // A command-line CTLE index above 0 overrides the library's reported one.
    if (settings.giCmdCTLEIndex > 0) record.gsVelkCompData.iCTLEIndex = settings.giCmdCTLEIndex;
}

void setup_test(const char*) {
    // The shown interval is in ps and is stored in seconds.
    Capture().gdSampleInterval = Settings().shown.SampleIntervalPs * 1e-12;
}

// Clears the previous run's notes, results and handles, then runs one road. The trim is declared
// here so that restore at the end runs after any road, and the early returns above the road happen
// before any trim is applied.
int calculate_plot_eye() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    auto& si = settings.setup_info;
    auto& cd = record.calc_data;
    // Computing Rj and Rn is the default, and rj_rn_prompts may change it.
    cd.iRjRnCompute = 1;
    DualPortSkewTrim trim;
    int result = 0;
    if (!capture.gpWaveformData) {
        ReportFailure("Corvane Compliance", "No data file loaded.", 0);
        return kFailed;
    }
    // A template's channel that could not be read (reported then) stops the
    // test: a run without it would judge another signal.
    if (SParam_name_set() && !settings.gpsSparamData) return kFailed;
    // Notes are cleared first, then the settings in force are listed ahead of any note the road
    // adds.
    record.gvSettingsNotes.clear();
    for (std::string& n : TestSettingsInForce()) AddSettingsNote(std::move(n));
    cd.sEyeResults = {};
    settings.gsVelkGenCompParams = {};
    record.giVelkDataValid = 0;
    // Handles are freed before their owning fields are zeroed. The pattern-decode handle lives
    // inside gsVelkCompData, so it must go before that struct is reset, or it would be lost.
    if (record.ghVelkPlotHandle) Velk_HANDLE_FREE(record.ghVelkPlotHandle);
    record.ghVelkPlotHandle = 0;
    release_tj();
    if (record.gsVelkCompData.sPatternDecode.hPacketData)
        Velk_HANDLE_FREE(record.gsVelkCompData.sPatternDecode.hPacketData);
    record.gsVelkCompData = {};
    record.gdAnalysedSampleInterval = capture.gdSampleInterval;
    record.gdSpreadMaxUnitInterval = 0;
    record.gsSpreadProfile = {};
    ClearEdgeSamplingNotice();
    ClearPatternNotice();

    // The low-frequency road gets no record-walk notices and no displays.
    if (si.TestType == kTestLfps || si.TestType == kTestPwm) {
        result = low_frequency_road();
    } else {
        if (si.OfferVelkSeparationOption)
            result = analysis_road();
        else if (si.UseDualPort)
            result = dual_port_road(trim);
        else
            result = eye_library_road();
        if (result == 0 && (si.TestType == kTestFull || si.TestType == kTestBase)) {
            const VelkWaveform* p = capture.gpWaveformData;
            const double dt = p ? p->dSampleInterval : 0;
            const double mean = record.gsVelkCompData.dMeanUI;
            // The measured mean UI is used when the run gave one, and the template's target UI
            // otherwise.
            const double ui = mean > 0 ? mean : si.TargetUnitInterval;
            const bool base = si.TestType == kTestBase;
            // The roads whose random jitter is the spectral separation's.
            const bool pattern = !base && (si.OfferVelkSeparationOption || si.UseDualPort);
            // One walk of the record for the notices below.
            const RecordWalk walk =
                p ? WalkRecord(*p, capture.gpWaveformNegData, pattern && ui > 0 ? ui : 0,
                               base ? kBaseHarmonicCrossings : 0)
                  : RecordWalk{};
            DecideEdgeSamplingNotice(walk, dt);
            // A refusal here turns a passed run into a failure, so displays() below is skipped.
            if (DecideUnitIntervalWindow(p, capture.gpWaveformNegData) != 0) result = kFailed;
            // The base test takes the pattern's jitter out before the separation.
            if (base)
                DecideBaseHarmonicNotice(walk, dt, ui, record.gsVelkCompData.psBaseCompData);
            else if (pattern)
                DecidePatternNotice(walk, dt);
        }
        if (result == 0) displays();
    }
    // Every path that reaches a road passes here, so the waveforms are unshifted before the caller
    // judges or reports.
    trim.restore();
    return result;
}

void sig_check(const char* outputBase) {
    auto& settings = Settings();
    auto& record = Record();
    const auto& app = settings.gsApplicationSettings;
    const int type = settings.setup_info.TestType;
    // The previous run's handles are released and the fail-mark pointer is cleared before a new
    // run fills them.
    free_run_handles();
    record.calc_data.pucSampleFailMarks = nullptr;
    dim_run_views();

    if (calculate_plot_eye() != 0) {
        // A run over a set of files tells its causes at its end instead.
        if (Settings().iHidePanelHandle && !FailurePopupsHeld())
            ShowMessagePopup("Corvane", "Could not successfully run tests.");
        return;
    }
    judge_results();
    log_limit_verdicts();
    display_results();
    if (app.SaveHtmlFile) {
        // LFPS and base tests have their own HTML reports, PWM and SSC get none, and every other
        // type saves graphs and then the general report.
        switch (type) {
            case kTestLfps: generate_lfps_html_report(outputBase); break;
            case kTestPwm:
            case kTestSsc: break;
            case kTestBase: generate_base_html_report(outputBase); break;
            default:
                save_graphs_to_file(outputBase);
                generate_html_report(outputBase);
                break;
        }
    }
    // The output report is written for every successful run, with a null base passed as an empty
    // string.
    generate_output_report(outputBase ? outputBase : "", settings.gspcOutName,
                           record.VelkStatusMsgReturnBuffer);

    OfferRunViews(type);
}

// ---- eye-library run ---------------------------------------------------------

void init_eye_library_params(BrellixEyeParams& p) {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    const auto& si = settings.setup_info;
    const auto& app = settings.gsApplicationSettings;
    const EyeLimits& t = settings.sTransitionLimits;
    const EyeLimits& n = settings.sLimits;
    const double dt =
        AnalysedSampleInterval(capture.gdSampleInterval, si.InterpMethod, si.PointsToInterp);
    p.dTargetUnitInterval = si.TargetUnitInterval;
    // A ratio that is whole up to rounding stays whole (25 ps at 5 ps is 5).
    const double ratio = si.SettlingTime / dt;
    // Beyond the count's range it saturates; the road refuses a settling time
    // longer than the record.
    p.ulSettlingSamples = dt >= si.SettlingTime ? 1u
                          : !(ratio < 4294967295.0)
                              ? UINT32_MAX
                              : std::uint32_t(std::ceil(ratio - 1e-9 * ratio));
    p.iJitterNormMethod = si.JitterNormMethod;
    p.dEyePreFraction = app.LeftPlotWrapUI;
    p.dEyePostFraction = app.RightPlotWrapUI;
    p.iInterpMethod = si.InterpMethod;
    p.iPointsToInterp = si.PointsToInterp;
    p.iClockRecovery = si.ClockRecovery;
    p.iClockRecoveryWindowSize = si.ClockRecoveryWindowSize;
    p.iJitterAnalysisWindowSize = si.JitterAnalysisWindowSize;
    p.iAmbiguousIntervalMethod = si.AmbiguousIntervalMethod;
    p.ulMinUIForTest = std::uint32_t(si.MinUIForTest);
    p.ulClockWindowAdvanceUI = std::uint32_t(si.ClockWindowAdvanceUI);
    // The masks' own vertex counts (4 or 6).
    const int tc = t.PointCount == 4 || t.PointCount == 6 ? t.PointCount : 0;
    const int nc = n.PointCount == 4 || n.PointCount == 6 ? n.PointCount : 0;
    p.usTransitionPointCount = std::uint16_t(tc);
    p.usTemplatePointCount = std::uint16_t(nc);
    p.fTransitionUpper = t.Upper;
    p.fTransitionLower = t.Lower;
    p.fTemplateUpper = n.Upper;
    p.fTemplateLower = n.Lower;
    for (int i = 0; i < tc; ++i) {
        p.adTransitionX[i] = t.PointUI[std::size_t(i)];
        p.afTransitionY[i] = t.PointVolts[std::size_t(i)];
    }
    for (int i = 0; i < nc; ++i) {
        p.adTemplateX[i] = n.PointUI[std::size_t(i)];
        p.afTemplateY[i] = n.PointVolts[std::size_t(i)];
    }
    // A maximum below 0 is no limit (the judging step logs it): the library
    // would count every window against it.
    p.dPeakPeakJitterLimit = limit_in_force(t.PeakPeakJitterLimit);
    p.dMedianPeakJitterLimit = limit_in_force(t.MedianPeakJitterLimit);
    p.dMeanPeakJitterLimit = limit_in_force(t.MeanPeakJitterLimit);
    p.ucCheckEyeVoltage = app.CheckEyeVoltageInfo ? 1 : 0;
    p.usPointPassFail = app.CheckEyeVoltageInfo ? app.CheckIndividualPointPassFail : 0;
    p.usDerate = app.DerateDeemphasisJitter ? 1 : 0;
    if (p.usDerate) {
        p.fDeemphasisLevelForDerating = si.DeemphasisLevelForDerating;
        p.fNonDeemphasisLevelForDerating = si.NonDeemphasisLevelForDerating;
        p.dRiseTimeForDerating = si.RiseTimeForDerating;
        p.iDeratingJitterMethod = si.DeratingJitterMethod;
    }
    p.usAbortOnFailures = app.AbortFailuresEnable;
    p.iAbortFailCount = app.AbortFailCount;
    p.usComputeMeans = 1;
    p.usJitterHistogram = app.PlotJitterHistogram;

    // Margin bins are enabled only when both the voltage check and per-point pass/fail are on, and
    // then by CheckVoltageMargins.
    const std::int16_t enable = app.CheckEyeVoltageInfo && app.CheckIndividualPointPassFail
                                    ? std::int16_t(app.CheckVoltageMargins)
                                    : std::int16_t(0);
    for (BrellixMarginBins* b :
         {&record.calc_data.sTransMarginBins, &record.calc_data.sNonTransMarginBins}) {
        b->sEnable = enable;
        b->sReserved1 = b->sReserved2 = 0;
        b->dBinWidth = si.VoltageMarginBinSize;
    }
}

// The slots take the library's pointers, so each trace shares its points with the worst-eye arrays
// and copies none of them.
void copy_worst_eye_traces(EyeTraceSlot* plot, const BrellixEyePoints* worst) {
    for (int i = 0; i < EYE_WORST_EYE_COUNT; ++i) {
        plot[i].ulNumPoints = worst[i].ulCount;
        plot[i].pdX = worst[i].pdX;
        plot[i].pfY = worst[i].pfY;
    }
}

// Selector 1 runs the split transition and non-transition eyes, and anything else runs the single
// eye over all bits. It sets the analysed interval first, so displays() scales the histogram by
// the interval this run used.
int official_full_test_pass(int eyeSelector, const VelkWaveform* w, BrellixEyeParams params,
                            BrellixMarginBins* transitionBins, BrellixMarginBins* nonTransitionBins,
                            BrellixEyeResults* results, std::int16_t* pass,
                            std::uint8_t** pointCodes, BrellixJitterHistogram* histogram,
                            BrellixHandle* run) {
    auto& settings = Settings();
    auto& record = Record();
    auto& cd = record.calc_data;
    record.gdAnalysedSampleInterval =
        AnalysedSampleInterval(w->dSampleInterval, params.iInterpMethod, params.iPointsToInterp);
    const BrellixWaveform wave{w->ulNumSamples, w->dSampleInterval, w->pfData};
    BrellixStatus st;
    if (eyeSelector == 1) {
        st = Brellix_GENERAL_COMPLIANCE_SPLIT_EYE(
            wave, params, results, transitionBins, nonTransitionBins, cd.asEyeTransWorst,
            cd.asEyeNonTransWorst, pass, pointCodes, histogram, run);
    } else {
        st = Brellix_GENERAL_COMPLIANCE_SINGLE_EYE(EYE_BITS_ALL, wave, params, results,
                                                   nonTransitionBins, cd.asEyeWorst, pass,
                                                   pointCodes, histogram, run);
    }
    if (st < 0) {
        // Not enough UI gets its own titled message naming MinUIForTest and the target UI.
        if (st == Brellix_ERR_NOT_ENOUGH_UI) {
            ReportFailure(
                "Not Enough Data",
                FormatC("A Full Test Requires %d Unit Intervals Of Data (MinUIForTest "
                        "= %d, of TargetUnitInterval = %g s)",
                        settings.setup_info.MinUIForTest, settings.setup_info.MinUIForTest,
                        settings.setup_info.TargetUnitInterval),
                0, nullptr);
        } else {
            // Every failure reaches the report, or a silent batch would lose the file;
            // with the library's own word on it where it has one.
            const char* why = Brellix_STATUS_CONTEXT();
            // The library's refused settings are the template's window keys.
            const SetupInfo& si = settings.setup_info;
            // For a parameter error the message adds the four window keys, since those are the
            // settings the library checks against the record.
            const std::string keys =
                st == Brellix_ERR_PARAM
                    ? FormatC(
                          " (the template's ClockRecoveryWindowSize = %d, "
                          "JitterAnalysisWindowSize = %d, ClockWindowAdvanceUI = %d and "
                          "MinUIForTest = %d UI must fit the record)",
                          si.ClockRecoveryWindowSize, si.JitterAnalysisWindowSize,
                          si.ClockWindowAdvanceUI, si.MinUIForTest)
                    : std::string();
            ReportFailure("Corvane Compliance",
                          FormatC("Eye library compliance run failed (status 0x%08X)%s%s%s.",
                                  unsigned(st), why[0] ? ": " : "", why, keys.c_str()),
                          0);
        }
        return kFailed;
    }
    // No bit was folded into the non-transition eye (a clock pattern has no
    // two equal bits in a row): its voltages and margins are still the
    // library's starting values, no figures of the capture.
    if (eyeSelector == 1 && results->fNonTransitionMaxV == 0.0f &&
        results->fNonTransitionMinV == 0.0f && results->fTransitionMaxV != 0.0f) {
        ReportFailure("Corvane Compliance",
                      "The capture holds no non-transition bits (no two equal bits in a row, as "
                      "in a clock pattern): the template's non-transition eye cannot be measured. "
                      "Capture a data pattern with runs of two bits or more (PRBS7).",
                      0);
        return kFailed;
    }
    if (eyeSelector == 1) {
        copy_worst_eye_traces(cd.sTransWorstTraces, cd.asEyeTransWorst);
        copy_worst_eye_traces(cd.sNonTransWorstTraces, cd.asEyeNonTransWorst);
    } else {
        copy_worst_eye_traces(cd.sSingleWorstTraces, cd.asEyeWorst);
    }
    // When set, one edge-to-edge average UI over all crossings replaces the eye library's minimum,
    // maximum and mean UI. A record of one sample is skipped.
    if (settings.setup_info.UseAllDataForUI && w->ulNumSamples > 1) {
        VelkCrossovers* x = nullptr;
        VelkHandle xh = 0;
        double minInterval = 0;
        const VelkStatus fs = Velk_FIND_CROSSOVERS(
            w, 0, w->ulNumSamples - 1, params.dTargetUnitInterval, Velk_CROSSOVERS_RISE_FALL, &x,
            &xh, nullptr, nullptr, &minInterval);
        if (!VELK_STATUS_IS_ERROR(fs) && x && x->ulNumCrossovers > 1) {
            // Crossing times are converted in place to sample units before clock recovery, so 1.25
            // ns at 5 ps becomes 250.
            for (std::uint32_t i = 0; i < x->ulNumCrossovers; ++i)
                x->pdCrossoverTimes[i] /= w->dSampleInterval;
            double ui = 0;
            if (Brellix_RECOVER_CLOCK_FROM_CROSSOVERS(
                    EYE_CLOCK_EDGE_TO_EDGE_AVERAGE, x->ulNumCrossovers, x->pdCrossoverTimes,
                    nullptr, w->dSampleInterval, params.dTargetUnitInterval, 0,
                    x->ulNumCrossovers - 1, &ui) >= 0)
                results->dMinUI = results->dMaxUI = results->dMeanUI = ui;
        }
        // The crossing handle is freed whenever the search produced one, whether its status was an
        // error or not.
        if (xh) Velk_HANDLE_FREE(xh);
    }
    return 0;
}

}  // namespace corvane::app
