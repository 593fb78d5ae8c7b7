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

/* Base-test settings. Run lengths and windows count UI; a window is the
 * span of UIs inside a run over which the level is averaged. */
typedef struct VelkGen3BaseCompParameters {
    int32_t iDDjSlopeMode;       /* nonzero: the DDj step measures each UI over a sliding window */
    int32_t iDDjSlopeWindow;     /* UI, half length of that sliding window */
    int32_t iEIEOSWindowStart;   /* UI into an EIEOS run where the average starts */
    int32_t iEIEOSWindowEnd;     /* UI into the run where it ends */
    int32_t iEIEOSRunLength;     /* UI, run length of the EIEOS pattern */
    int32_t iPS21RunLength;      /* UI, shortest long run of the preset pattern */
    int32_t iPS21RunLengthMax;   /* UI, longest long run */
    int32_t iPS21WindowStart;    /* UI into a long run where the average starts */
    int32_t iPS21WindowEnd;      /* UI into the run where it ends */
    int32_t iPS21MinToggles;     /* toggling UIs that must follow a long run */
    int32_t iPS21CheckStart;     /* UI into the run where its flatness check starts */
    int32_t iPS21CheckEnd;       /* UI into the run where that check ends */
    int32_t iTargetRunLengthMax; /* UI, longest run taken as a target run */
    int32_t iTargetRunLength;    /* UI, shortest run taken as a target run */
    int32_t iTargetWindowStart;  /* UI into a target run where the average starts */
    int32_t iTargetWindowEnd;    /* UI into the run where it ends */
    double dTargetMargin;   /* fraction of the swing the levels' spread must stay under (1e-4..1) */
    double adBaseLimits[4]; /* program only */
    float fBaseLimit;       /* program only */
    int32_t aiBaseSettings[9]; /* program only */
} VelkGen3BaseCompParameters;

/* The program's area that receives the pattern DDj result. */
typedef struct VelkDDjResult {
    float fDDjPeakPeak;      /* s, peak-to-peak of the per-position mean error */
    int32_t iPatternRepeats; /* whole pattern repeats averaged */
} VelkDDjResult;

typedef struct VelkBaseCompData {
    double dMeasuredUI;           /* out: s, mean unit interval of the record */
    uint32_t ulPatternRepeats;    /* out: whole repeats of the pattern in the record */
    uint32_t ulPatternLengthUI;   /* out: UI in one repeat */
    uint32_t ulPatternLengthRuns; /* out: runs (crossing intervals) in one repeat */
    float fF2Jitter;              /* out: s, even-odd (F/2) jitter, signed */
    float fEIEOSHighLevel;        /* out: V, mean high level of the EIEOS runs */
    float fEIEOSLowLevel;         /* out: V, mean low level of the EIEOS runs */
    int32_t iEIEOSBlocks;         /* out: EIEOS runs averaged; 0 none found */
    float fPS21Result;            /* out: dB, 20 log10 of toggling swing / long-run swing */
    int32_t iPS21Count;           /* out: long runs averaged */
    float fTargetHighLevel;       /* out: V, mean high level of the target runs */
    float fTargetLowLevel;        /* out: V, mean low level of the target runs */
    int32_t iTargetHighRuns;      /* out: high target runs averaged */
    int32_t iTargetLowRuns;       /* out: low target runs averaged */
    /* Pulse-width jitter of the base road's phase-jitter step, s. */
    double dPwjTjAtBER;            /* s, total at the target BER */
    double dPwjDjDeltaDelta;       /* s, dual-Dirac deterministic part */
    double dPwjRjRMS;              /* s, random part (RMS) */
    double dACCommonMode;          /* V, low-pass common mode, peak-to-peak; -1 not measured */
    double dACCommonModeDiff;      /* V, band-pass common mode, peak-to-peak; -1 not measured */
    int32_t iACCommonModeMeasured; /* nonzero when the two figures above hold a measurement */
    VelkDDjResult* psDDjResult;    /* program's area for the pattern DDj, or null */
    VelkCrossovers* psClock;       /* set by the driver during a run */
    int16_t* psRunLengths;         /* set by the driver during a run: UI per crossing interval */
    uint32_t ulRunLengthCount;     /* entries of psRunLengths */
} VelkBaseCompData;

/* One entry of the preset table (11 entries in one handle block). */
typedef struct VelkPresetEntry {
    double dVb;         /* V, swing of the preset's target runs (high minus low level) */
    double dPreshoot;   /* dB */
    double dDeemphasis; /* dB */
    int32_t iResult;    /* 2 not computed, 0 fail, 1 pass, 3 reference not measured */
    VelkPatternDecode sPatternDecode; /* the preset's capture decoded */
    double dPreshootMax;              /* dB, limits */
    double dPreshootMin;              /* dB */
    double dDeemphasisMax;            /* dB */
    double dDeemphasisMin;            /* dB */
    int32_t iDeemphasisRef;           /* entry whose Vb the de-emphasis is taken against; -1 none */
    int32_t iPreshootRef;             /* entry whose Vb the preshoot is taken against; -1 none */
    int32_t iSelected;                /* nonzero: the preset belongs to the reduced-swing set */
} VelkPresetEntry;

/* ------------------------------------------------------------ presets */

/* An existing *table is reused (its pattern-decode blocks freed), else a
 * block of 11 entries is made and its handle returned. With a source, count
 * entries are copied from it; otherwise count entries are cleared and given
 * the defaults (flag selects the P10 de-emphasis limits). count 0..11.
 * Refuses a null table or handle pointer and a count outside 0..11
 * (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus Velk_RESET_PRESETS(int32_t p10_flag, int32_t count,
                                       const VelkPresetEntry* source, VelkPresetEntry** table,
                                       VelkHandle* handle);
/* Frees the table's pattern-decode blocks and the table; null and 0 are
 * skipped. Refuses nothing. */
VELK_API VelkStatus Velk_FREE_PRESETS(VelkPresetEntry* table, VelkHandle handle);
/* Vb of one preset's capture (the target runs' high minus low level) into
 * its entry, with the capture's pattern decoded. Refuses a null record or
 * table, a preset outside 0..10, a window not inside the target run, a unit
 * interval that is not positive, fewer than two samples
 * (Velk_ERR_PARAM_INVALID); fewer than two crossings or no target runs
 * (Velk_ERR_PATTERN). */
VELK_API VelkStatus Velk_CALCULATE_Vb(VelkWaveform** waveform, int32_t preset, double unit_interval,
                                      int32_t target_run, int32_t longest_run, int32_t window_start,
                                      int32_t window_end, VelkPresetEntry* table);
/* Preshoot and de-emphasis of each entry against its reference entries'
 * Vb, and the verdicts (iResult). Refuses a null table, a count outside
 * 0..11, a reference outside -1..10 (Velk_ERR_PARAM_RANGE). */
VELK_API VelkStatus Velk_CALCULATE_PRESET_RESULTS(int32_t count, VelkPresetEntry* table);

/* -------------------------------------------------- base measurements */

/* Each refuses non-finite samples (Velk_ERR_PARAM_RANGE); null records or
 * outs, a crossing range outside the record, and windows, run lengths or
 * intervals outside the ranges the lower layer accepts
 * (Velk_ERR_PARAM_INVALID); a run of the lower layer that fails
 * (Velk_ERR_COMPUTATION) or finds no run to average (Velk_ERR_PATTERN), each
 * with its message. The EIEOS run length is 8, 16 or 32; the PS21 check
 * window holds an odd count of UIs inside the toggles. */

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
/* Refuses null arguments or fewer than 3 runs (Velk_ERR_PARAM_INVALID); no
 * repeat found (Velk_ERR_COMPUTATION, "No repeating pattern found."). */
VELK_API VelkStatus VelkFIND_REPEAT_PATTERN_LENGTH(const int16_t* run_lengths, uint32_t count,
                                                   VelkBaseCompData* base);
/* Refuses null arguments or a range of fewer than three crossings inside
 * the record (Velk_ERR_PARAM_INVALID). */
VELK_API VelkStatus VelkF_OVER2_Dj(const VelkCrossovers* crossovers, uint32_t first, uint32_t last,
                                   const int16_t* run_lengths, float* f2);
/* Removes F/2 jitter and the pattern's DDj from the crossing times in
 * place. Refuses null arguments or an empty range (Velk_ERR_PARAM_INVALID);
 * a pattern of odd or fewer than 2 runs, or longer than the range
 * (Velk_ERR_PARAM_RANGE); a failing step (Velk_ERR_COMPUTATION). */
VELK_API VelkStatus VelkREMOVE_REPEAT_PATTERN_DDj(VelkCrossovers* crossovers, uint32_t first,
                                                  uint32_t last, const int16_t* run_lengths,
                                                  int32_t slope_mode, int32_t slope_window,
                                                  VelkBaseCompData* base);

/* --------------------------------------------------------- lower layer */

/* Each returns 1 for a null array or out, an empty edge range, and a
 * sample interval that is not positive or too coarse for the unit interval
 * (the level measures need at least about 3 to 5 samples a UI); the level
 * measures take their defaults for a window outside its run or a margin
 * outside 1e-4..1 rather than refuse them. */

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
