/* Waveform file readers and the waveform writer of the analysis library.
 *
 * Every reader puts the path of the file it opens into the status context, so
 * that Velk_Status_Message names the file. "max_points" is in/out: on input
 * the greatest number of samples to read (0: no limit), on output (written on
 * success only) the number of samples in the returned record(s). A reader
 * writes none of its outputs on failure and leaves no block behind.
 *
 * Pair readers return the positive and negative legs with equal counts over
 * their common valid window; the "Files" readers return the differential
 * P - N. The common-mode array (P + N) / 2 is made when both of its outputs
 * are given; its handle is the caller's to release.
 *
 * Refusals, each with its cause in the status message: a null out, or an out
 * pair with one member null (Velk_ERR_PARAM_INVALID); a file that cannot be
 * opened, is cut short, or whose header or data do not hold what the format
 * says (Velk_ERR_FILE_READ); a text file with no samples after its header
 * lines (Velk_ERR_FILE_EOF); a header whose sample interval is not a positive
 * time, or the legs of a pair at different intervals
 * (Velk_ERR_SAMPLE_INTERVAL); a combined file with fewer than two waveforms
 * (Velk_ERR_WAVEFORM_COUNT); a SPICE file storing fewer signals than asked
 * or a SPICE interval that is not positive (Velk_ERR_PARAM_RANGE). The
 * writer refuses a null record (Velk_ERR_PARAM_INVALID), and an empty path
 * or a file it cannot write (Velk_ERR_FILE_READ). */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_READERS_H
#define VELK_READERS_H

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------- text and .swf files */

/* Text: one or two numbers a line (comma, tab or blank separated; the last of
 * two is the sample); header_lines lines are skipped first. Lines without a
 * sample are passed over before the first sample and after the last; between
 * samples a line that gives none, or one number where the lines hold two,
 * refuses the file (Velk_ERR_FILE_READ naming the line). The two files of a
 * pair whose time columns step more than 1 % apart give
 * Velk_ERR_SAMPLE_INTERVAL. */
VELK_API VelkStatus Velk_Read_Text_File(const char* path, int32_t header_lines,
                                        double sample_interval, uint32_t* max_points,
                                        VelkWaveform** waveform, VelkHandle* handle);
VELK_API VelkStatus Velk_Read_Single_Ended_Text_Two_Waveforms(
    const char* positive_path, const char* negative_path, int32_t header_lines,
    double sample_interval, uint32_t* max_points, VelkWaveform** positive,
    VelkHandle* positive_handle, VelkWaveform** negative, VelkHandle* negative_handle,
    float** common_mode, VelkHandle* common_mode_handle);
VELK_API VelkStatus Velk_Read_Single_Ended_Text_Files(
    const char* positive_path, const char* negative_path, int32_t header_lines,
    double sample_interval, uint32_t* max_points, VelkWaveform** differential,
    VelkHandle* differential_handle, float** common_mode, VelkHandle* common_mode_handle);
/* The step of the time column (the first of two numbers a line) of each file
 * the last text read above took, in the order named (positive first): 0 for a
 * file without two timed lines, both 0 after a failed read. The readers give
 * their records the caller's interval whatever the column says; a time more
 * than half a step off its line's place refuses the file. second may be null. */
VELK_API VelkStatus Velk_Get_Text_Time_Steps(double* first, double* second);
/* What the last text read above found beside its samples, for each file in
 * the order named; all 0 after a failed read. */
typedef struct VelkTextReadNotes {
    double step_tolerance[2]; /* how far the time step may be off through its printed rounding */
    uint32_t titles[2];       /* numbered lines before the data passed over as titles */
    uint32_t header_alike[2]; /* skipped header lines holding numbers as the data lines do */
    int32_t columns[2];       /* numbers a data line holds: 1 value, 2 time and value,
                                 3 time, P and N (P - N is the sample) */
    double first_time[2];     /* the time column's first time; 0 without one */
    uint32_t samples[2];      /* samples the file gave, before a pair is cut to the shorter */
    uint64_t nan_line[2];     /* the line of the first sample that is not a number; 0: none */
    uint64_t unit_line[2];    /* the title line whose units were applied; 0: none */
    double time_unit[2];      /* seconds per unit of the time column as printed (ms: 1e-3) */
    double value_unit[2];     /* volts per unit of the samples as printed (mV: 1e-3) */
} VelkTextReadNotes;
VELK_API VelkStatus Velk_Get_Text_Read_Notes(VelkTextReadNotes* notes);

VELK_API VelkStatus Velk_Read_SWF_File(const char* path, double* sample_interval,
                                       uint32_t* max_points, VelkWaveform** waveform,
                                       VelkHandle* handle);
VELK_API VelkStatus Velk_Read_Single_Ended_SWF_Two_Waveforms(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
    VelkHandle* common_mode_handle);
VELK_API VelkStatus Velk_Read_Single_Ended_SWF_Files(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** differential, VelkHandle* differential_handle,
    float** common_mode, VelkHandle* common_mode_handle);

/* The valid samples as a .swf file when the file name's extension is "swf"
 * (any case), else as "time<TAB>value" text lines. */
VELK_API VelkStatus Velk_Write_File(const char* path, const VelkWaveform* waveform);

/* ------------------------------------------- oscilloscope BIN, TRC, WFM */

/* Each oscilloscope format: single file, pair, differential. */
VELK_API VelkStatus Velk_Read_BIN_File(const char* path, double* sample_interval,
                                       uint32_t* max_points, VelkWaveform** waveform,
                                       VelkHandle* handle);
VELK_API VelkStatus Velk_Read_Single_Ended_BIN_Two_Waveforms(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
    VelkHandle* common_mode_handle);
VELK_API VelkStatus Velk_Read_Single_Ended_BIN_Files(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** differential, VelkHandle* differential_handle,
    float** common_mode, VelkHandle* common_mode_handle);

VELK_API VelkStatus Velk_Read_TRC_File(const char* path, double* sample_interval,
                                       uint32_t* max_points, VelkWaveform** waveform,
                                       VelkHandle* handle);
VELK_API VelkStatus Velk_Read_Single_Ended_TRC_Two_Waveforms(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
    VelkHandle* common_mode_handle);
VELK_API VelkStatus Velk_Read_Single_Ended_TRC_Files(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** differential, VelkHandle* differential_handle,
    float** common_mode, VelkHandle* common_mode_handle);

VELK_API VelkStatus Velk_Read_WFM_File(const char* path, double* sample_interval,
                                       uint32_t* max_points, VelkWaveform** waveform,
                                       VelkHandle* handle);
VELK_API VelkStatus Velk_Read_Single_Ended_WFM_Two_Waveforms(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
    VelkHandle* common_mode_handle);
VELK_API VelkStatus Velk_Read_Single_Ended_WFM_Files(
    const char* positive_path, const char* negative_path, double* sample_interval,
    uint32_t* max_points, VelkWaveform** differential, VelkHandle* differential_handle,
    float** common_mode, VelkHandle* common_mode_handle);

/* Both waveforms of one BIN file, each in full with its own count and
 * interval; sample_interval and count are the first waveform's. The TRC and
 * WFM forms are Velk_ERR_NOT_IMPLEMENTED. */
VELK_API VelkStatus Velk_Read_Combined_BIN_File(const char* path, double* sample_interval,
                                                uint32_t* count, VelkWaveform** first,
                                                VelkHandle* first_handle, VelkWaveform** second,
                                                VelkHandle* second_handle);
VELK_API VelkStatus Velk_Read_Combined_TRC_File(const char* path, double* sample_interval,
                                                uint32_t* count, VelkWaveform** first,
                                                VelkHandle* first_handle, VelkWaveform** second,
                                                VelkHandle* second_handle);
VELK_API VelkStatus Velk_Read_Combined_WFM_File(const char* path, double* sample_interval,
                                                uint32_t* count, VelkWaveform** first,
                                                VelkHandle* first_handle, VelkWaveform** second,
                                                VelkHandle* second_handle);
/* The first two waveforms of one BIN file as a single-ended pair (equal
 * intervals required), and as its differential. */
VELK_API VelkStatus Velk_Read_Single_Ended_Combined_BIN_Two_Waveforms(
    const char* path, double* sample_interval, uint32_t* max_points, VelkWaveform** positive,
    VelkHandle* positive_handle, VelkWaveform** negative, VelkHandle* negative_handle,
    float** common_mode, VelkHandle* common_mode_handle);
VELK_API VelkStatus Velk_Read_Single_Ended_Combined_BIN_File(
    const char* path, double* sample_interval, uint32_t* max_points, VelkWaveform** differential,
    VelkHandle* differential_handle, float** common_mode, VelkHandle* common_mode_handle);

/* ----------------------------------------------- binary SPICE transients */

/* The first and second stored signals after the time, linearly resampled
 * onto a uniform grid of *sample_interval seconds (read, never written) from
 * the first time point. */
VELK_API VelkStatus Velk_Read_Spice_File(const char* path, const double* sample_interval,
                                         uint32_t* max_points, VelkWaveform** waveform,
                                         VelkHandle* handle);
VELK_API VelkStatus Velk_Read_Combined_Spice_File(const char* path, const double* sample_interval,
                                                  uint32_t* max_points, VelkWaveform** first,
                                                  VelkHandle* first_handle, VelkWaveform** second,
                                                  VelkHandle* second_handle);
VELK_API VelkStatus Velk_Read_Single_Ended_Spice_Two_Waveforms(
    const char* positive_path, const char* negative_path, const double* sample_interval,
    uint32_t* max_points, VelkWaveform** positive, VelkHandle* positive_handle,
    VelkWaveform** negative, VelkHandle* negative_handle, float** common_mode,
    VelkHandle* common_mode_handle);
VELK_API VelkStatus Velk_Read_Single_Ended_Spice_Files(
    const char* positive_path, const char* negative_path, const double* sample_interval,
    uint32_t* max_points, VelkWaveform** differential, VelkHandle* differential_handle,
    float** common_mode, VelkHandle* common_mode_handle);

#ifdef __cplusplus
}
#endif

#endif
