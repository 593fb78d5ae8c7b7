// The jitter step of the compliance drivers: separation, statistics, the
// base road's pulse-width analysis, the dual-Dirac fit and the kept sets.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "frame/frame.h"
#include "frame/qmx_services.h"
#include "frame/results.h"
#include "jitter/fit.h"
#include "jitter/separation.h"
#include "jitter/transform.h"

namespace {

using velk::OwnedHandle;

double RmsOver(const double* v, uint64_t first, uint64_t last) {
    double sum = 0.0;
    for (uint64_t i = first; i <= last; ++i) sum += v[i] * v[i];
    return std::sqrt(sum / double(last - first + 1));
}

// Pulse widths: differences of neighbouring values whose edges are both
// real. trim_out: the position where the first edge's index first exceeds
// trim.
void PulseWidths(const double* v, const uint8_t* flags, uint64_t n, uint64_t trim,
                 std::vector<double>& out, uint64_t& trim_out) {
    out.clear();
    trim_out = UINT64_MAX;
    for (uint64_t i = 0; i + 1 < n; ++i) {
        if (flags[i] == VELK_EDGE_VIRTUAL || flags[i + 1] == VELK_EDGE_VIRTUAL) continue;
        if (trim_out == UINT64_MAX && i > trim) trim_out = out.size();
        out.push_back(v[i + 1] - v[i]);
    }
    if (trim_out == UINT64_MAX) trim_out = out.size();
}

// Drops the values of inserted edges among the first n; the new trim is the
// position where the index first exceeded trim.
uint64_t DropInserted(double* v, const uint8_t* flags, uint64_t n, uint64_t trim,
                      uint64_t& trim_out) {
    uint64_t kept = 0;
    trim_out = UINT64_MAX;
    for (uint64_t i = 0; i < n; ++i) {
        if (flags[i] == VELK_EDGE_VIRTUAL) continue;
        if (trim_out == UINT64_MAX && i > trim) trim_out = kept;
        v[kept++] = v[i];
    }
    if (trim_out == UINT64_MAX) trim_out = kept;
    return kept;
}

// A copy of the kept display block without its handles: the arrays it
// receives are its own until Commit puts them in the kept block.
struct StagedDisplay {
    VelkJitterSpectrumBlock& kept;
    VelkJitterSpectrumBlock block;
    explicit StagedDisplay(VelkJitterSpectrumBlock& k) : kept(k), block(k) {
        block.hSpectra12 = block.hSpectrum3 = 0;
    }
    ~StagedDisplay() { OwnedHandle a(block.hSpectra12), b(block.hSpectrum3); }
    void Commit() {
        for (auto [mine, theirs] : {std::pair{&block.hSpectra12, &kept.hSpectra12},
                                    {&block.hSpectrum3, &kept.hSpectrum3}}) {
            if (*mine == 0) {
                *mine = *theirs;
            } else {
                velk::ReleaseKeptHandle(*theirs);
            }
        }
        kept = block;
        block.hSpectra12 = block.hSpectrum3 = 0;
    }
};

// The separation's two sequences: the filtered jitter and its random part.
struct Separated {
    double* filtered = nullptr;
    uint32_t n = 0;
    double filtered_dt = 0.0;
    OwnedHandle filtered_handle;
    double* random = nullptr;
    uint32_t r = 0;
    double random_dt = 0.0;
    OwnedHandle random_handle;
};

VelkStatus SeparateJitter(const double* pj, uint32_t N, double ui, VelkGenCompParams& p,
                          VelkJitterSpectrumBlock* display, Separated* sep) {
    const VelkSrisFilterParams sris = velk::SrisFilterOf(p);
    if (velk::TracksRamp(p.eFilterOrder, &sris, N, ui))
        return velk::SeparateWithoutEndLine(pj, N, ui, p.eFilterOrder, p.dBrickFloor, &sris,
                                            p.pdJitterFilterPolesZeros, &sep->filtered, &sep->n,
                                            &sep->filtered_dt, sep->filtered_handle.out(),
                                            &p.sNoiseFloorAlgParams, &sep->random, &sep->r,
                                            &sep->random_dt, sep->random_handle.out(), display, &p);
    return VelkAPPLY_CDR_FIND_SEPARATION(pj, N, ui, 0, p.eFilterOrder, p.dBrickFloor, &sris,
                                         p.pdJitterFilterPolesZeros, &sep->filtered, &sep->n,
                                         &sep->filtered_dt, sep->filtered_handle.out(),
                                         &p.sNoiseFloorAlgParams, &sep->random, &sep->r,
                                         &sep->random_dt, sep->random_handle.out(), display, &p);
}

// DFE orders 0 and 1 sample at their phase shift: the filtered jitter moves
// by it.
void ShiftBySamplingPhase(const VelkGenCompParams& p, double ui, double* filtered, uint32_t n) {
    if (p.psDFEFilterParams != nullptr &&
        (p.iDFEOrderOfOperation == 0 || p.iDFEOrderOfOperation == 1) && p.dDFEPhaseShift != 0.0) {
        // The sampling phase is kept in percent of a UI.
        const double shift = p.dDFEPhaseShift * ui / 100.0;
        for (uint32_t i = 0; i < n; ++i) filtered[i] += shift;
    }
}

VelkStatus PhaseJitterPeakPeak(const double* pj, uint32_t N, uint64_t k, VelkCompData* results) {
    double lo = 0.0, hi = 0.0;
    int32_t lo_at = 0, hi_at = 0;
    const VelkStatus st =
        VelkFIND_MIN_MAX_DOUBLE(pj, uint32_t(k), uint32_t(N - k - 1), &lo, &lo_at, &hi, &hi_at);
    if (st != Velk_SUCCESS) return st;
    results->dPhaseJitterPeakPeak = hi - lo;
    return Velk_SUCCESS;
}

// The base road's timing tests: the F/2 jitter removed, the pulse widths
// (with their spectrum in the display block), and the inserted edges dropped
// from both sequences, which moves the trim k.
VelkStatus BasePulseWidths(const VelkBaseCompData* base, double ui, uint64_t* k, Separated* sep,
                           VelkJitterSpectrumBlock* display, std::vector<double>& pw,
                           uint64_t* pw_trim, std::vector<double>& random_pw) {
    double* const filtered = sep->filtered;
    uint32_t& n = sep->n;
    try {
        const VelkCrossovers* clock = base->psClock;
        if (clock == nullptr || clock->pucEdgeFlags == nullptr) return Velk_ERR_PARAM_INVALID;
        if (clock->ulNumCrossovers < n) return Velk_ERR_PARAM_RANGE;
        const uint8_t* flags = clock->pucEdgeFlags;
        // F/2 removal once the data has runs of two UI or more.
        if (base->psRunLengths != nullptr && base->ulRunLengthCount > 2 * *k) {
            const int16_t* rl = base->psRunLengths;
            const int16_t longest = *std::max_element(rl + *k, rl + (base->ulRunLengthCount - *k));
            if (longest >= 1.5)
                Modify_Dj_FOver2_Inplace_AllUIFrontTimes(filtered, n, -base->fF2Jitter);
        }
        PulseWidths(filtered, flags, n, *k, pw, *pw_trim);
        if (!pw.empty()) {
            velk::Spectrum s;
            VelkStatus st = velk::ForwardSpectrum(pw.data(), uint32_t(pw.size()), ui, s);
            // A failed display clears the staged block but leaves the
            // separation's spectra, made before it, to the step.
            const VelkJitterSpectrumBlock before = *display;
            if (st == Velk_SUCCESS)
                st = Velk_PHASE_JITTER_DISPLAY(0, 0, nullptr, nullptr, 0.0, s.count, s.bins, s.df,
                                               display);
            if (st != Velk_SUCCESS) {
                const OwnedHandle spectra(display->hSpectra12 == 0 ? before.hSpectra12 : 0);
                return st;
            }
        }
        // The random sequence over the same edges as the filtered one, before
        // either drops its inserted edges: over the reduced count RJ would
        // come from the record's first part only (from none of it once real
        // edges are scarce).
        const uint64_t rn = std::min<uint64_t>(n, sep->r);
        uint64_t unused = 0;
        PulseWidths(sep->random, flags, rn, *k, random_pw, unused);
        sep->r = uint32_t(DropInserted(sep->random, flags, rn, *k, unused));
        uint64_t new_k = 0;
        n = uint32_t(DropInserted(filtered, flags, n, *k, new_k));
        *k = new_k;
        if (2 * *k >= n) return Velk_ERR_PARAM_RANGE;
    } catch (const std::bad_alloc&) {
        return Velk_ERR_MEMORY;
    }
    return Velk_SUCCESS;
}

// Without the timing tests: the filtered jitter's peak to peak and where it
// lies, over the trimmed span.
VelkStatus TrimmedPeakPeak(const double* filtered, uint32_t n, uint64_t k, VelkCompData* results) {
    double lo = 0.0, hi = 0.0;
    int32_t lo_at = 0, hi_at = 0;
    const VelkStatus st = VelkFIND_MIN_MAX_DOUBLE(filtered, uint32_t(k), uint32_t(n - k - 1), &lo,
                                                  &lo_at, &hi, &hi_at);
    if (st != Velk_SUCCESS) return st;
    results->dMaxPeakPeakJitter = hi - lo;
    results->iJitterMaxIndex = int32_t(k) + hi_at;
    results->iJitterMinIndex = int32_t(k) + lo_at;
    results->iTrimStart = int32_t(k);
    results->iTrimEnd = int32_t(n - k - 1);
    results->iFirstEdge = 0;
    results->iLastEdge = int32_t(n - 1);
    results->iJitterPointsUsed = int32_t(n - 2 * k);
    return Velk_SUCCESS;
}

// RJ (the given one, else the random part's RMS) and the random part's
// standard deviation, over the trimmed span.
VelkStatus RandomJitterFigures(const VelkGenCompParams& p, const double* random, uint32_t r,
                               uint64_t k, VelkCompData* results) {
    if (p.dRjRMSInput > 0.0) {
        results->dRjRMS = p.dRjRMSInput;
    } else if (2 * k < r) {
        results->dRjRMS = RmsOver(random, k, r - k - 1);
    }
    if (2 * k + 1 < r) {
        const VelkStatus st = VelkFIND_STD_DEV_DOUBLE(random, uint32_t(k), uint32_t(r - k - 1),
                                                      &results->dRandomJitterStdDev);
        if (st != Velk_SUCCESS) return st;
    }
    return Velk_SUCCESS;
}

// The pulse widths' dual-Dirac fit, held aside with its set until the main
// fit succeeds.
struct PulseWidthFit {
    velk::FitSet set{};
    double rj = 0.0, dj = 0.0, tj = 0.0;
    bool fitted = false;
};

VelkStatus FitPulseWidths(const std::vector<double>& pw, uint64_t pw_trim,
                          const std::vector<double>& random_pw, const VelkGenCompParams& p,
                          VelkCompData* results, velk::KeptResults& sets, PulseWidthFit* fit) {
    const uint64_t c = random_pw.size();
    fit->rj = 2 * pw_trim < c ? RmsOver(random_pw.data(), pw_trim, c - pw_trim - 1) : 0.0;
    double rj = fit->rj;
    // A pulse-width fit that fails leaves an empty pulse-width set, but
    // one that found no memory fails the step: its figures would read 0.
    const VelkStatus pw_status = velk::FitDualDirac(
        pw.data(), uint32_t(pw.size()), uint32_t(pw_trim), p, &rj, results, &fit->dj, &fit->tj);
    if (pw_status == Velk_ERR_MEMORY) return pw_status;
    fit->fitted = pw_status == Velk_SUCCESS;
    fit->set = sets.working;
    fit->set.distribution.dUnitInterval = p.dTargetUI;
    sets.working = velk::FitSet{};
    return Velk_SUCCESS;
}

VelkStatus JitterStep(const double* pj, uint32_t N, VelkGenCompParams& p, VelkCompData* results,
                      uint32_t* out_count, double** out_filtered, VelkHandle* out_handle) {
    if (pj == nullptr || results == nullptr) return Velk_ERR_PARAM_INVALID;
    if (out_filtered != nullptr && (out_count == nullptr || out_handle == nullptr))
        return Velk_ERR_PARAM_INVALID;
    if (N < 2) return Velk_ERR_PARAM_RANGE;
    const double ui = results->dMeanUI;
    VelkBaseCompData* base = results->psBaseCompData;
    const bool base_road = p.psGen3BaseCompParameters != nullptr && base != nullptr;

    uint64_t k = uint64_t(2.0 * double(N) * p.dPointsToTrimPercent);
    if (!(p.dPointsToTrimPercent >= 0.0) || 2 * k >= N) return Velk_ERR_PARAM_RANGE;

    velk::KeptResults& sets = velk::Kept();
    // The spectra go to a display block of the step's own and replace the
    // kept one only once the step succeeds.
    StagedDisplay display(sets.kept.spectrum);
    Separated sep;
    VelkStatus st = SeparateJitter(pj, N, ui, p, &display.block, &sep);
    if (st != Velk_SUCCESS) return st;
    ShiftBySamplingPhase(p, ui, sep.filtered, sep.n);
    st = PhaseJitterPeakPeak(pj, N, k, results);
    if (st != Velk_SUCCESS) return st;

    // The pulse-width figures and set are held aside and taken over only
    // when the main fit succeeds: a failed step changes nothing kept.
    const bool pulse_widths = base_road && p.iBaseDisableTimingTests == 0;
    std::vector<double> pw, random_pw;
    uint64_t pw_trim = 0;
    st = pulse_widths ? BasePulseWidths(base, ui, &k, &sep, &display.block, pw, &pw_trim, random_pw)
                      : TrimmedPeakPeak(sep.filtered, sep.n, k, results);
    if (st != Velk_SUCCESS) return st;
    st = RandomJitterFigures(p, sep.random, sep.r, k, results);
    if (st != Velk_SUCCESS) return st;
    sep.random_handle.reset();

    PulseWidthFit pw_fit;
    if (pulse_widths) {
        st = FitPulseWidths(pw, pw_trim, random_pw, p, results, sets, &pw_fit);
        if (st != Velk_SUCCESS) return st;
    }

    double rj = results->dRjRMS, dj = 0.0, tj = 0.0;
    st = velk::FitDualDirac(sep.filtered, sep.n, uint32_t(k), p, &rj, results, &dj, &tj);
    if (st != Velk_SUCCESS) {
        velk::ReleaseKeptHandle(pw_fit.set.pdf.hPdf);
        velk::ReleaseKeptHandle(pw_fit.set.distribution.hQ);
        return st;
    }
    results->dDjDeltaDelta = dj;
    results->dTjAtBER = tj;
    sets.working.distribution.dUnitInterval = p.dTargetUI;
    velk::MoveWorkingInto(sets.kept.main);
    if (pulse_widths) {
        base->dPwjRjRMS = pw_fit.rj;
        if (pw_fit.fitted) {
            base->dPwjDjDeltaDelta = pw_fit.dj;
            base->dPwjTjAtBER = pw_fit.tj;
        }
        sets.working = pw_fit.set;
        velk::MoveWorkingInto(sets.kept.pulse_width);
    }

    display.Commit();

    const VelkJitterPdf& pdf = sets.kept.main.pdf;
    results->fTMarginLeft = float(ui / 2.0 + pdf.dPdfStart);
    results->fTMarginRight =
        float(ui / 2.0 - (pdf.dPdfStart + double(pdf.ulNumPdfBins - 1) * pdf.dPdfBinWidth));

    if (out_filtered != nullptr) {
        *out_count = sep.n;
        *out_filtered = sep.filtered;
        *out_handle = sep.filtered_handle.release();
    }
    return st;
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_GENERAL_COMPLIANCE_NO_EYE_INTERVALS(
    const VelkWaveform* /*waveform*/, const VelkCrossovers* /*clock*/, const double* phase_jitter,
    uint32_t count, VelkGenCompParams params, VelkCompData* results, uint32_t* out_count,
    double** filtered, VelkHandle* handle) {
    const velk::ExportCall export_call;
    if (results == nullptr) return Velk_ERR_PARAM_INVALID;
    // The figures are worked out on a copy: a refused step leaves the
    // caller's results as they were.
    VelkCompData work = *results;
    const VelkStatus st =
        JitterStep(phase_jitter, count, params, &work, out_count, filtered, handle);
    if (!VELK_STATUS_IS_ERROR(st)) *results = work;
    return st;
}

}  // extern "C"
