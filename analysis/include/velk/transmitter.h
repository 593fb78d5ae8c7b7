/* Transmitter preset and base-test measurements.
 *
 * Upper layer (Velk prefix, VelkStatus): the preset table and its results,
 * and the base measurements on waveform and crossover records.
 *
 * Lower layer (mixed-case names): plain arrays of samples, edge times (s) and
 * unsigned 16-bit run lengths (UI per crossing interval, indexed like the
 * interval's first edge); 0 on success, 1 on bad input or failure. The
 * sample index of a time t is trunc((t - t0) / sample interval); every
 * sampling function takes the sample count and never reads past it: an
 * averaging window that would reach outside the samples is not counted. */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_TRANSMITTER_H
#define VELK_TRANSMITTER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelkGen3BaseCompParameters {
    int32_t iDDjSlopeMode;
    int32_t iDDjSlopeWindow;
    int32_t iEIEOSWindowStart;
    int32_t iEIEOSWindowEnd;
    int32_t iEIEOSRunLength;
    int32_t iPS21RunLength;
    int32_t iPS21RunLengthMax;
    int32_t iPS21WindowStart;
    int32_t iPS21WindowEnd;
    int32_t iPS21MinToggles;
    int32_t iPS21CheckStart;
    int32_t iPS21CheckEnd;
    int32_t iTargetRunLengthMax;
    int32_t iTargetRunLength;
    int32_t iTargetWindowStart;
    int32_t iTargetWindowEnd;
    double dTargetMargin;
    double adBaseLimits[4];    /* program only */
    float fBaseLimit;          /* program only */
    int32_t aiBaseSettings[9]; /* program only */
} VelkGen3BaseCompParameters;

/* The program's area that receives the pattern DDj result. */
typedef struct VelkDDjResult {
    float fDDjPeakPeak; /* s */
    int32_t iPatternRepeats;
} VelkDDjResult;

typedef struct VelkBaseCompData {
    double dMeasuredUI;
    uint32_t ulPatternRepeats;
    uint32_t ulPatternLengthUI;
    uint32_t ulPatternLengthRuns;
    float fF2Jitter;
    float fEIEOSHighLevel;
    float fEIEOSLowLevel;
    int32_t iEIEOSBlocks;
    float fPS21Result;
    int32_t iPS21Count;
    float fTargetHighLevel;
    float fTargetLowLevel;
    int32_t iTargetHighRuns;
    int32_t iTargetLowRuns;
    /* Pulse-width jitter of the base road's phase-jitter step, s. */
    double dPwjTjAtBER;
    double dPwjDjDeltaDelta;
    double dPwjRjRMS;
    double dACCommonMode;
    double dACCommonModeDiff;
    int32_t iACCommonModeMeasured;
    VelkDDjResult* psDDjResult;
    VelkCrossovers* psClock; /* set by the driver during a run */
    int16_t* psRunLengths;   /* set by the driver during a run */
    uint32_t ulRunLengthCount;
} VelkBaseCompData;

/* One entry of the preset table (11 entries in one handle block). */
typedef struct VelkPresetEntry {
    double dVb;
    double dPreshoot;   /* dB */
    double dDeemphasis; /* dB */
    int32_t iResult;    /* 2 not computed, 0 fail, 1 pass, 3 reference not measured */
    VelkPatternDecode sPatternDecode;
    double dPreshootMax;
    double dPreshootMin;
    double dDeemphasisMax;
    double dDeemphasisMin;
    int32_t iDeemphasisRef; /* -1 none */
    int32_t iPreshootRef;   /* -1 none */
    int32_t iSelected;
} VelkPresetEntry;

/* ------------------------------------------------------------ presets */

/* An existing *table is reused (its pattern-decode blocks freed), else a
 * block of 11 entries is made and its handle returned. With a source, count
 * entries are copied from it; otherwise count entries are cleared and given
 * the defaults (flag selects the P10 de-emphasis limits). count 0..11. */
VELK_API VelkStatus Velk_RESET_PRESETS(int32_t p10_flag, int32_t count,
                                       const VelkPresetEntry* source, VelkPresetEntry** table,
                                       VelkHandle* handle);
VELK_API VelkStatus Velk_FREE_PRESETS(VelkPresetEntry* table, VelkHandle handle);
VELK_API VelkStatus Velk_CALCULATE_Vb(VelkWaveform** waveform, int32_t preset, double unit_interval,
                                      int32_t target_run, int32_t longest_run, int32_t window_start,
                                      int32_t window_end, VelkPresetEntry* table);
/* count <= 11; references -1..10. */
VELK_API VelkStatus Velk_CALCULATE_PRESET_RESULTS(int32_t count, VelkPresetEntry* table);

/* -------------------------------------------------- base measurements */

VELK_API VelkStatus VelkCOMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE(
    const VelkWaveform* waveform, const VelkCrossovers* crossovers, uint32_t first, uint32_t last,
    double unit_interval, int32_t target_run, int32_t longest_run, int32_t window_start,
    int32_t window_end, double margin, float* high_level, float* low_level, int32_t* high_runs,
    int32_t* low_runs);
VELK_API VelkStatus VelkCOMPUTE_EIEOS_AVERAGE_VOLTAGE(
    const VelkWaveform* waveform, const VelkCrossovers* crossovers, uint32_t first, uint32_t last,
    int32_t eieos_run_length, const int16_t* run_lengths, double unit_interval,
    int32_t window_start, int32_t window_end, float* high_level, float* low_level, int32_t* blocks);
VELK_API VelkStatus VelkCOMPUTE_PS21_AVERAGE_VOLTAGE(
    const VelkWaveform* waveform, const VelkCrossovers* crossovers, uint32_t first, uint32_t last,
    const int16_t* run_lengths, double unit_interval, int32_t run_length, int32_t run_length_max,
    int32_t min_toggles, int32_t window_start, int32_t window_end, int32_t check_start,
    int32_t check_end, float* result_db, int32_t* count);
VELK_API VelkStatus VelkCOMPUTE_PS21_AVERAGE_VOLTAGE_2Pass(
    const VelkWaveform* waveform, const VelkCrossovers* crossovers, uint32_t first, uint32_t last,
    double unit_interval, int32_t run_length, int32_t longest_run, int32_t window_start,
    int32_t window_end, float* result, int32_t* count);
VELK_API VelkStatus VelkFIND_REPEAT_PATTERN_LENGTH(const int16_t* run_lengths, uint32_t count,
                                                   VelkBaseCompData* base);
VELK_API VelkStatus VelkF_OVER2_Dj(const VelkCrossovers* crossovers, uint32_t first, uint32_t last,
                                   const int16_t* run_lengths, float* f2);
VELK_API VelkStatus VelkREMOVE_REPEAT_PATTERN_DDj(VelkCrossovers* crossovers, uint32_t first,
                                                  uint32_t last, const int16_t* run_lengths,
                                                  int32_t slope_mode, int32_t slope_window,
                                                  VelkBaseCompData* base);

/* --------------------------------------------------------- lower layer */

VELK_API int32_t FindTargetRunLen_Then_AverageAmplitudes_wPassFail(
    const float* samples, uint32_t sample_count, double t0, double sample_interval,
    const double* edges, uint32_t first, uint32_t last, double unit_interval, float d, float e,
    uint16_t target_run, uint16_t longest_run, uint16_t window_start, uint16_t window_end,
    double margin, int32_t* pass, float* low_level, float* high_level, int32_t* low_runs,
    int32_t* high_runs);
VELK_API int32_t FindTargetRunLen_Then_AverageAmplitudes(
    const float* samples, uint32_t sample_count, double t0, double sample_interval,
    const double* edges, uint32_t first, uint32_t last, double unit_interval, float d, float e,
    uint16_t target_run, uint16_t window_start, uint16_t window_end, float* low_level,
    float* high_level, int32_t* low_runs, int32_t* high_runs);
VELK_API int32_t Meas_VTxDiffPkPk_EIEOS(const float* samples, uint32_t sample_count, double t0,
                                        double sample_interval, const double* edges, uint32_t first,
                                        uint32_t last, double unit_interval, float d, float e,
                                        uint16_t window_start, uint16_t window_end,
                                        uint16_t run_length, float* low_level, float* high_level,
                                        int32_t* blocks);
/* stats: 20 floats or null (see the implementation for the order). */
VELK_API int32_t Meas_VTxDiff_PS21_wMinMax(const float* samples, uint32_t sample_count, double t0,
                                           double sample_interval, const double* edges,
                                           uint32_t first, uint32_t last, double unit_interval,
                                           float d, float e, uint16_t long_run,
                                           uint16_t min_toggles, float* ratio, float* stats,
                                           int32_t* count);
VELK_API int32_t Meas_VTxDiff_PS21(const float* samples, uint32_t sample_count, double t0,
                                   double sample_interval, const double* edges, uint32_t first,
                                   uint32_t last, double unit_interval, float d, float e,
                                   int32_t unused0, uint16_t long_run, uint16_t min_toggles,
                                   int32_t unused1, int32_t unused2, int32_t unused3,
                                   int32_t unused4, float* ratio, float* stats, int32_t* count);
VELK_API int32_t Meas_VTxDiff_PS21_wMinMax_2pass(const float* samples, uint32_t sample_count,
                                                 double sample_interval, const double* edges,
                                                 uint32_t first, uint32_t last,
                                                 double unit_interval, uint16_t run_length,
                                                 uint16_t window_start, uint16_t window_end,
                                                 float* level, int32_t* count);
VELK_API int32_t Meas_Tx_Dj_FOver2(const double* edges, const uint16_t* run_lengths, uint32_t start,
                                   uint32_t count, uint16_t constant_run, float* f2,
                                   float* even_mean, float* odd_mean, float* overall_mean);
VELK_API int32_t Modify_Dj_FOver2_Inplace_OnlyCrsOvrs(double* edges, const uint16_t* run_lengths,
                                                      uint32_t start, uint32_t count,
                                                      uint16_t constant_run, float f2);
VELK_API int32_t Modify_Dj_FOver2_Inplace_AllUIFrontTimes(double* times, uint32_t count, float f2);
/* work: pattern_runs doubles receiving the per-position corrections, or null. */
VELK_API int32_t Meas_Tx_PattDDj_Unfiltered(const double* edges, const uint16_t* run_lengths,
                                            uint32_t start, uint32_t count, uint16_t constant_run,
                                            uint32_t pattern_runs, int32_t slope_mode,
                                            int32_t slope_window, int32_t* repeats, float* minimum,
                                            float* maximum, double* sum, float* peak_to_peak,
                                            double* work);
/* Checks its input and computes nothing: returns 1 with *value = 0. */
VELK_API int32_t Meas_Tx_PattDDj_FilterWithHighPass(const double* edges,
                                                    const uint16_t* run_lengths, uint32_t count,
                                                    uint32_t length, double unit_interval,
                                                    float corner_hz, float* value);
VELK_API int32_t Modify_PattDDj_Inplace(double* edges, const uint16_t* run_lengths, uint32_t start,
                                        uint32_t count, uint32_t pattern_runs,
                                        const double* corrections);
VELK_API int32_t FindRepeatPatternLength(const uint16_t* run_lengths, uint32_t count,
                                         uint32_t* repeats, uint32_t* length_ui,
                                         uint32_t* length_runs);

#ifdef __cplusplus
}
#endif

#endif
