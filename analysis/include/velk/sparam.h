/* Touchstone 4-port files and the embedding of a channel into a waveform pair.
 *
 * The library holds one S-parameter record for the life of the process; the
 * reader hands out its address, which never changes. Its tables are library
 * blocks sized to the file: a successful read may replace them, a failed read
 * leaves the record exactly as it was. The reader writes the tables and
 * ulSArrayLength only; dFLowPass, dPercentToTrim and iFlags are the caller's.
 *
 * Malformed files give Velk_ERR_FILE_READ (a file ending inside a record:
 * Velk_ERR_FILE_EOF), the status message naming the file and then the line:
 * ... "<path>": line <n>: <reason>. A file without any record gives
 * Velk_ERR_FILE_EOF. */

/* Before the guard: velk.h includes every family header in one order, so that
 * a family's records are complete before a later family uses them, whichever
 * header a translation unit includes first. */
#include "velk/velk.h"

#ifndef VELK_SPARAM_H
#define VELK_SPARAM_H

#ifdef __cplusplus
extern "C" {
#endif

typedef qmx_complex32 VelkSMatrix[4][4];

typedef struct VelkSparamData {
    uint32_t ulSArrayLength; /* frequencies read, 0 before the first read */
    VelkSMatrix* pspSArray;  /* [frequency][row][column], library-owned, sized to the file */
    double* pdSfreq;         /* ulSArrayLength + 1 entries: [0] is 0 Hz, [k + 1] is matrix k's */
    double dFLowPass;        /* low-pass corner before embedding; <= 0: none */
    double dPercentToTrim;   /* fraction trimmed at each end; <= 0: none */
    int32_t iFlags;          /* bit 0: write the embedded differential waveform */
} VelkSparamData;

/* Reads a Touchstone version 1 four-port S-parameter file (reference 50 ohm)
 * into the library's record; *sparam receives its address on success only.
 * Refuses a null out (Velk_ERR_PARAM_INVALID); a file that cannot be read,
 * is not such a file, or holds a value that is not finite or a frequency
 * that is negative or not above the one before (Velk_ERR_FILE_READ, naming
 * the line). */
VELK_API VelkStatus Velk_Read_S4P_File(const char* path, VelkSparamData** sparam);

/* Passes the pair through the channel and returns the differential far-end
 * waveform (S12 - S14) P + (S32 - S34) N in a new record the caller releases.
 * When the file's top frequency is not the pair's Nyquist frequency the pair is
 * first resampled to it; otherwise P and N are trimmed in place to the
 * transform's length. N must match P's sample interval, leading count and
 * count. dFLowPass > 0 applies a first-order low-pass whose response is laid
 * out at a bin spacing of R / (n - 1), about half the transform's, so its
 * corner falls near 2 x dFLowPass in the signal. dPercentToTrim (below 0.5)
 * trims that fraction of the output at each end; bit 0 of iFlags writes the
 * output to "EmbedWaveDiffOut.txt" in the current directory. Refuses null
 * or empty records, S-parameters or outs (Velk_ERR_PARAM_INVALID);
 * non-finite samples or settings, legs of other counts, a trim of 0.5 or
 * more, a top frequency not above 0 Hz (Velk_ERR_PARAM_RANGE); legs at
 * different or non-positive sample intervals (Velk_ERR_SAMPLE_INTERVAL);
 * memory it cannot have (Velk_ERR_MEMORY). */
VELK_API VelkStatus VelkAPPLY_SPARAM_TO_WAVEFORM(VelkWaveform* positive, VelkWaveform* negative,
                                                 const VelkSparamData* sparam,
                                                 VelkWaveform** differential, VelkHandle* handle);

#ifdef __cplusplus
}
#endif

#endif
