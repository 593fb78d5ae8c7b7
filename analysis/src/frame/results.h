// Parameter dump, debug print files and the kept result sets of a
// compliance run. None of them allocates from the C++ heap or throws: the
// drivers call them from inside their exports.
//
// The kept sets are the library's own copies of the distribution, spectrum
// and adaptation blocks a run produces; they own the handles of the arrays
// those blocks point to until the next ResetCompData. At the end of a run
// KeepResultSets copies them into the delivered copies (building the merged
// eye-height distribution) and DeliverResultSets puts those into VelkCompData.
#pragma once

#include <cstdint>

#include "velk/velk.h"

// Appends the readable image of the parameter block to pcCompParamsFileName;
// nothing when it is null or cannot be opened.
void PrintGenCompParams(const VelkGenCompParams* params) noexcept;

// Each writes its "Debug_Print_..." file in the current folder (a file that
// cannot be created is skipped) and returns 0.
int WriteRunLengthsDebugFile(const int16_t* lengths, uint32_t count) noexcept;
// name: the file name without ".txt", e.g. "Debug_Print_Crossovers".
int WriteDoubleArrayDebugFile(const double* values, uint32_t count, const char* name) noexcept;
int WriteSampleLocationDebugFile(const float* values, uint32_t count) noexcept;

// First step of every compliance driver: clears the result blocks of
// `results` (not sPatternDecode, psBaseCompData, sEHExResults or the
// scalars), the delivered copies and the working set, and releases every
// handle the kept and delivered sets hold, each once.
void ResetCompData(VelkCompData* results) noexcept;

// After an extrapolated-eye-height fit: the working set, with the level as its
// distribution's dUnitInterval, becomes the first (flag 1) or second (flag 0)
// eye-height set.
void StoreDualDiracFitSet(int32_t flag, double level) noexcept;

// End of a successful run: kept sets into the delivered copies.
void KeepResultSets() noexcept;
// The delivered copies into the caller's results record.
void DeliverResultSets(VelkCompData* results) noexcept;

namespace velk {

struct FitSet {
    VelkJitterPdf pdf;
    VelkJitterDistribution distribution;
};

struct ResultSets {
    FitSet main;
    FitSet pulse_width;
    FitSet eye_height_first;
    FitSet eye_height_second;
    VelkJitterSpectrumBlock spectrum;
    VelkCDRAdaptBlock cdr;
};

struct KeptResults {
    FitSet working;        // filled by the dual-Dirac fit
    ResultSets kept;       // own their handles
    ResultSets delivered;  // copies handed to VelkCompData
    VelkJitterDistribution merged_eye_height;
};

// Second fit's right tail on the left, first fit's left tail on the right:
// the merged eye-height record of two eye-height sets.
VelkJitterDistribution MergeEyeHeightSets(const ResultSets& sets) noexcept;

// The process-wide sets (one run at a time).
KeptResults& Kept();

// Releases a handle that a kept set is about to stop holding, unless a
// delivered copy still points into its block (it is then released by the
// next reset).
void ReleaseKeptHandle(VelkHandle handle) noexcept;

// Moves the working fit set into `target` (one of the kept sets), releasing
// what `target` held before, and clears the working set.
void MoveWorkingInto(FitSet& target) noexcept;

}  // namespace velk
