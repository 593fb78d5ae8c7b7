// Phase jitter against an ideal or a recovered clock.
#include <cmath>
#include <limits>

#include "frame/frame.h"
#include "frame/qmx_services.h"
#include "jitter/fit.h"
#include "jitter/phase.h"

namespace {

using velk::OwnedHandle;

// The least-squares slope of t[i] against i, with the closed forms of the
// centred abscissae.
double LeastSquaresPeriod(const double* t, uint32_t n) {
    // Returns the least-squares slope of the edge times against their indices. The indices' mean
    // is (n - 1) / 2, and their centred sum of squares has the closed form n(n² - 1) / 12; for n =
    // 3 that is 2, from 1 + 0 + 1. Subtracting t[0] keeps the sums small even when the edge times
    // are large. Needs n ≥ 2, or the denominator is zero.
    const double mx = 0.5 * (double(n) - 1.0);
    double sy = 0.0;
    for (uint32_t i = 0; i < n; ++i) sy += t[i] - t[0];
    const double my = sy / double(n);
    double sxy = 0.0;
    for (uint32_t i = 0; i < n; ++i) sxy += (double(i) - mx) * (t[i] - t[0] - my);
    const double dn = double(n);
    return sxy / (dn * (dn * dn - 1.0) / 12.0);
}

}  // namespace

namespace velk {

// The only check on params is that it is non-null. Two edges are the least that give one interval.
VelkStatus CheckPhaseJitterClock(const VelkCrossovers* clock, const VelkGenCompParams* params) {
    if (clock == nullptr || params == nullptr) return Velk_ERR_PARAM_INVALID;
    const uint32_t n = clock->ulNumCrossovers;
    const double* t = clock->pdCrossoverTimes;
    if (t == nullptr) return Velk_ERR_PARAM_INVALID;
    if (n < 2) return Velk_ERR_PARAM_RANGE;
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(t[i])) return Velk_ERR_PARAM_RANGE;
    return Velk_SUCCESS;
}

// Reads clock without checking it, so the clock must first pass CheckPhaseJitterClock. p must hold
// n doubles. On success p[k] is the summed error of the intervals before edge k, shifted to a zero
// mean.
VelkStatus PhaseJitterInto(const VelkCrossovers* clock, const VelkGenCompParams* params, double* p,
                           double* measured_ui, double* mean_offset) {
    const uint32_t n = clock->ulNumCrossovers;
    const double* t = clock->pdCrossoverTimes;
    // The intervals come from the plain edge times, whatever two-part
    // entries the record carries. They are built in the jitter's own array,
    // one place on, and summed into it in place.
    for (uint32_t i = 0; i + 1 < n; ++i) p[i + 1] = t[i + 1] - t[i];

    double ui = 0.0;
    // Without least squares, the UI is the mean of the n - 1 intervals held in p[1..n-1]. That
    // equals (t[n-1] - t[0]) / (n - 1) up to rounding.
    if (params->ePhaseErrorIntervalType == Velk_PHASE_ERROR_LEAST_SQUARES) {
        ui = LeastSquaresPeriod(t, n);
    } else {
        const qmx_status q = qmx_mean_f64(p + 1, int(n - 1), &ui);
        if (q != 0) return PrimitiveFailure(q);
    }

    // p[k] = sum of the interval errors before edge k.
    const double first_interval = p[1];
    // The first interval is saved because the loop below overwrites p[1]. The UI reported is that
    // interval less its error, which is ui up to rounding.
    const double first_error = first_interval - ui;
    p[0] = 0.0;
    // Works in place: p[i + 1] still holds its interval when it is read, and p[i] already holds
    // the running sum. Example with t = 0, 1.1, 2.0, 3.0 and ui = 1: the intervals are 1.1, 0.9,
    // 1.0, so p becomes 0, 0.1, 0.0, 0.0.
    for (uint32_t i = 0; i + 1 < n; ++i) p[i + 1] = p[i] + (p[i + 1] - ui);
    double mean = 0.0;
    const qmx_status q = qmx_mean_f64(p, int(n), &mean);
    if (q != 0) return PrimitiveFailure(q);
    // Centres the jitter on zero; the subtracted mean goes back through mean_offset. In the
    // example above the mean is 0.025.
    for (uint32_t i = 0; i < n; ++i) p[i] -= mean;

    *measured_ui = first_interval - first_error;
    *mean_offset = mean;
    return Velk_SUCCESS;
}

}  // namespace velk

namespace {

using velk::OwnedHandle;

// The n-entry array is owned by p_handle until it is released into *handle, which happens only on
// success. results and out_ui may be null; the other outputs may not.
VelkStatus PhaseJitter(const VelkCrossovers* clock, const VelkGenCompParams* params,
                       VelkCompData* results, double* out_ui, double* mean_offset, double** jitter,
                       uint32_t* count, VelkHandle* handle) {
    if (mean_offset == nullptr || jitter == nullptr || count == nullptr || handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    VelkStatus st = velk::CheckPhaseJitterClock(clock, params);
    if (st != Velk_SUCCESS) return st;
    const uint32_t n = clock->ulNumCrossovers;
    double* p = nullptr;
    OwnedHandle p_handle;
    st = velk::AllocateArray(uint64_t{n}, &p, p_handle.out());
    if (st != Velk_SUCCESS) return st;
    velk::PrefaultForWrite(p, uint64_t{n} * sizeof *p);  // written whole
    double measured = 0.0;
    st = velk::PhaseJitterInto(clock, params, p, &measured, mean_offset);
    if (st != Velk_SUCCESS) return st;
    if (results != nullptr) results->dMeanUI = measured;
    if (out_ui != nullptr) *out_ui = measured;
    *jitter = p;
    *count = n;
    *handle = p_handle.release();
    return Velk_SUCCESS;
}

// Pairs data edges with recovered-clock edges and returns their differences. ui only sets the
// matching window; report_ui is what gets reported as the UI.
VelkStatus RecoveredClockJitter(const VelkCrossovers* data, double ui,
                                const VelkCrossovers* recovered, double report_ui,
                                VelkCompData* results, double* out_ui, double* out_mean,
                                double** jitter, uint32_t* count, VelkHandle* handle) {
    if (data == nullptr || recovered == nullptr || jitter == nullptr || count == nullptr ||
        handle == nullptr)
        return Velk_ERR_PARAM_INVALID;
    const double* d = data->pdCrossoverTimes;
    const double* c = recovered->pdCrossoverTimes;
    const uint32_t nd = data->ulNumCrossovers, nc = recovered->ulNumCrossovers;
    if ((nd > 0 && d == nullptr) || (nc > 0 && c == nullptr)) return Velk_ERR_PARAM_INVALID;
    if (!(ui > 0.0) || !std::isfinite(ui)) return Velk_ERR_PARAM_RANGE;

    // Advance whichever side is behind until an edge pair lies within half
    // a UI.
    uint32_t i = 0, j = 0;
    // Steps past the earlier edge until a pair lies within ui / 2. Example with ui = 1, d = 0, 10
    // and c = 4.6, 10.2: d[0] is earlier, so i becomes 1; then c[0] is earlier, so j becomes 1;
    // |10 - 10.2| ≤ 0.5 stops the walk.
    while (i < nd && j < nc && !(std::fabs(d[i] - c[j]) <= ui / 2.0)) {
        if (d[i] > c[j])
            ++j;
        else
            ++i;
    }
    if (i >= nd || j >= nc) {
        SetStatusContext(
            "the recovered clock never comes within half a unit interval of a "
            "data edge");
        return Velk_ERR_COMPUTATION;
    }
    // The pairs are d[i + k] and c[j + k] for k < m, and both index ranges stay inside their
    // arrays. An m of zero or less leaves no pair.
    const int64_t m = int64_t{std::min(nd, nc)} - i - j - 1;
    if (m <= 0) return Velk_ERR_MEMORY;
    double* values = nullptr;
    OwnedHandle owned;
    const VelkStatus st = velk::AllocateArray(uint64_t(m), &values, owned.out());
    if (st != Velk_SUCCESS) return st;
    // Differences of the aligned edges, taken pair by pair, with no re-matching after the first
    // pair.
    const qmx_status q = qmx_sub_f64(c + j, d + i, values, int(m));
    if (q != 0) return velk::PrimitiveFailure(q);
    if (out_mean != nullptr) {
        const qmx_status qm = qmx_mean_f64(values, int(m), out_mean);
        if (qm != 0) return velk::PrimitiveFailure(qm);
    }
    if (results != nullptr) results->dMeanUI = report_ui;
    if (out_ui != nullptr) *out_ui = report_ui;
    *jitter = values;
    *count = uint32_t(m);
    *handle = owned.release();
    return Velk_SUCCESS;
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_FIND_PHASE_JITTER(const VelkCrossovers* clock,
                                           const VelkGenCompParams* params, VelkCompData* results,
                                           double* out_ui, double* mean_offset, double** jitter,
                                           uint32_t* count, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return PhaseJitter(clock, params, results, out_ui, mean_offset, jitter, count, handle);
}

VELK_API VelkStatus Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK(
    const VelkCrossovers* data, const VelkGenCompParams* params, VelkCompData* results,
    double* out_ui, double* mean, double** jitter, uint32_t* count, VelkHandle* handle) {
    const velk::ExportCall export_call;
    // The DFE parameters supply the recovered clock and the UI that gets reported. The target UI
    // sets the matching window. Here the mean output is required, while the entry below passes
    // null for it.
    if (params == nullptr || params->psDFEFilterParams == nullptr || mean == nullptr)
        return Velk_ERR_PARAM_INVALID;
    const VelkDFEFilterParams* dfe = params->psDFEFilterParams;
    return RecoveredClockJitter(data, params->dTargetUI, dfe->psDFEClock, dfe->dUnitInterval,
                                results, out_ui, mean, jitter, count, handle);
}

VELK_API VelkStatus Velk_FIND_PHASE_JITTER_USING_RECOVERED_CLOCK_TD_CDR_SSC(
    const VelkCrossovers* data, double unit_interval, const VelkCrossovers* recovered,
    VelkCompData* results, double* out_ui, double** jitter, uint32_t* count, VelkHandle* handle) {
    const velk::ExportCall export_call;
    return RecoveredClockJitter(data, unit_interval, recovered, unit_interval, results, out_ui,
                                nullptr, jitter, count, handle);
}

// Every refusal from FitLine comes back as Velk_ERR_PARAM_INVALID: a reversed range, end past n,
// fewer than two points, or x without spread. The quality is adjusted for n against the number of
// points used.
VELK_API VelkStatus Velk_Find_Linear_Fit(const double* x, const double* y, uint32_t n,
                                         uint32_t start, uint32_t end, double* slope,
                                         double* intercept, double* quality) {
    const velk::ExportCall export_call;
    if (x == nullptr || y == nullptr || slope == nullptr || intercept == nullptr ||
        quality == nullptr)
        return Velk_ERR_PARAM_INVALID;
    velk::LineFit fit{};
    if (!velk::FitLine(x, y, n, start, end, fit)) return Velk_ERR_PARAM_INVALID;
    *slope = fit.slope;
    *intercept = fit.intercept;
    *quality = fit.quality;
    return Velk_SUCCESS;
}

}  // extern "C"
