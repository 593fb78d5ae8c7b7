// The test road: one analysis of the loaded waveforms through the road the
// template selects, the results panel, the HTML report and the report row.
#pragma once

#include <cstdint>
#include <string>

#include "state.hpp"

namespace corvane::app {

// The Test button's and the batch driver's test (folder: null or the /d folder).
void sig_check(const char* outputBase);
// 0 when the analysis ran, 0x80000001 or the eye library's negative result.
int calculate_plot_eye();
void setup_test(const char* name);
void clear_plots();
void replot_data_with_pass_fail_info();
void update_calc_data(const VelkCompData& results);
LfData* Lf_data_struct_setup(LfData* copy, LfData& lfData);

// The analysis-library parameters: the general, SSC, time-domain-CDR and
// dual-port variant, and the base variant.
void init_Velk_Gen_Comp(VelkGenCompParams& params, VelkCompData& results,
                        EyeTraceSlot** nonTransTraces, EyeTraceSlot** transTraces);
void init_Velk_Gen_Comp_Base(VelkGenCompParams& params, VelkCompData& results);
// The forwarded-clock settings (filterClock: the analysis-library road's switch).
VelkDualPortParams DualPortParams(bool filterClock);

// The eye-library run.
void init_eye_library_params(BrellixEyeParams& params);
int official_full_test_pass(int eyeSelector, const VelkWaveform* waveform, BrellixEyeParams params,
                            BrellixMarginBins* transitionBins, BrellixMarginBins* nonTransitionBins,
                            BrellixEyeResults* results, std::int16_t* pass,
                            std::uint8_t** pointCodes, BrellixJitterHistogram* histogram,
                            BrellixHandle* run);
void copy_worst_eye_traces(EyeTraceSlot* plot, const BrellixEyePoints* worst);
// What the log and the page say of the last eye-library record's samples that
// are not finite (CalcData's count and first index).
std::string NonFiniteSamplesText();
// The interval of the record the eye library analyses for these settings.
double AnalysedSampleInterval(double loadedInterval, int interpMethod, int pointsToInterp);

// The dual-port data-to-clock skew trim of the loaded records, undone
// exactly by restore(). apply() gives 0 or 0x80000001 (reported).
struct DualPortSkewTrim {
    std::uint32_t dataShift = 0, clockShift = 0, nData = 0, nClock = 0;
    bool applied = false;
    int apply();
    void restore();
};

// The remembered Rj (s) and Rn (V) in the user's configuration folder.
struct RememberedRjRn {
    double rj = 0, rn = 0;
    // The capture they were measured on (CaptureIdentity); empty: not known.
    std::string capture;
};
RememberedRjRn ReadRememberedRjRn();
bool WriteRememberedRjRn(const RememberedRjRn& values);
std::string RememberedRjRnPath();
// This run's capture as a remembered value names it: each data file's full
// path, size and modification time; empty when a file cannot be looked at.
std::string CaptureIdentity();
// A note of what the saved settings or a remembered value changed in this
// test: logged, and listed at the top of its page.
void AddSettingsNote(std::string text);

}  // namespace corvane::app
