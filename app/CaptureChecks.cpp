#include "CaptureChecks.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "GenerateReport.hpp"
#include "corvane/ui/ui.hpp"
#include "state.hpp"
#include "ui/baseResults.hpp"
#include "ui/results.hpp"

namespace corvane::app {
namespace {

namespace ui = corvane::ui;

constexpr int kFailed = int(0x80000001u);
// Crossings enough to know a capture's rate; a longer record is not scanned further.
constexpr std::size_t kRateCrossings = 200000;

std::string g_notice;

}  // namespace

namespace {

// The unit interval the crossings run at: the single-UI intervals found up
// from the shortest one (jitter shortens it), then every interval counted in
// those units. The analysis library's drivers estimate it the same way on
// their own crossings.
double own_unit_interval(const std::vector<double>& t) {
    if (t.size() < 2) return 0;
    double u = HUGE_VAL;
    for (std::size_t i = 1; i < t.size(); ++i)
        if (t[i] > t[i - 1]) u = std::min(u, t[i] - t[i - 1]);
    if (u == HUGE_VAL) return 0;
    std::vector<double> near;
    near.reserve(t.size());
    for (int pass = 0; pass < 2; ++pass) {
        near.clear();
        for (std::size_t i = 1; i < t.size(); ++i)
            if (const double d = t[i] - t[i - 1]; d >= 0.5 * u && d < 1.5 * u) near.push_back(d);
        if (near.empty()) break;
        std::nth_element(near.begin(), near.begin() + std::ptrdiff_t(near.size() / 2), near.end());
        u = near[near.size() / 2];
    }
    double span = 0, units = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        const double d = t[i] - t[i - 1], n = std::round(d / u);
        if (n >= 1) span += d, units += n;
    }
    return units > 0 ? span / units : u;
}

}  // namespace

int refuse_wrong_rate(const VelkWaveform& w, double ui, int minUIForTest) {
    const double dt = w.dSampleInterval;
    if (!w.pfData || w.ulNumSamples < 2 || !(ui > 0) || !(dt > 0)) return 0;
    // From the record the template asks for: a shorter one is refused later as short.
    const double least = std::min(1000.0, std::max(1.0, double(minUIForTest)));
    if (!(double(w.ulNumSamples) * dt / ui >= least)) return 0;
    // Crossings of zero past 1 mV on the next sample, placed on the line
    // between the two samples. Noise only shortens the shortest interval, so a
    // capture at the template's rate is never refused for it.
    const float* v = w.pfData;
    const float h = 0.001f;
    std::vector<double> times;
    double shortest = HUGE_VAL;
    bool finite = true;  // samples that are not finite are the eye library's to judge
    try {
        for (std::uint32_t k = 0; k + 1 < w.ulNumSamples && times.size() < kRateCrossings; ++k) {
            const float a = v[k], b = v[k + 1];
            if (!std::isfinite(a)) finite = false;
            if (!((a <= h && b > h) || (a >= -h && b < -h))) continue;
            const double t = (double(k) - double(a) / (double(b) - double(a))) * dt;
            if (!std::isfinite(t)) continue;
            if (!times.empty()) shortest = std::min(shortest, t - times.back());
            times.push_back(t);
        }
    } catch (const std::bad_alloc&) {
        return 0;  // the road's own steps judge the record
    }
    // Anything else is the eye library's to say.
    if (shortest == HUGE_VAL) return 0;
    if (shortest >= 1.5 * ui) {
        ReportFailure("Corvane Compliance",
                      FormatC("The shortest interval between crossings is %.4g ps (%.3g UI of the "
                              "template's %.6g ps): the capture is not at the template's rate.",
                              shortest * 1e12, shortest / ui, ui * 1e12),
                      0);
        return kFailed;
    }
    if (!finite) return 0;
    const double own = own_unit_interval(times);
    if (!(own > 0) || std::fabs(own / ui - 1) <= 0.1) return 0;
    ReportFailure("Corvane Compliance",
                  FormatC("The capture runs at %.4g Gb/s (a unit interval of %.4g ps, %.3g times "
                          "the template's %.6g ps at %.4g Gb/s): the capture is not at the "
                          "template's rate.",
                          1e-9 / own, own * 1e12, own / ui, ui * 1e12, 1e-9 / ui),
                  0);
    return kFailed;
}

EdgeSampling SurveyEdgeSampling(const VelkWaveform& p, const VelkWaveform* n) {
    EdgeSampling out;
    if (!p.pfData) return out;
    const float* np = n ? n->pfData : nullptr;
    const std::uint32_t count = np ? std::min(p.ulNumSamples, n->ulNumSamples) : p.ulNumSamples;
    const auto v = [&](std::uint32_t i) { return double(p.pfData[i]) - (np ? np[i] : 0.0); };
    // The swing: the mean of the samples on each side of zero.
    double high = 0, low = 0;
    std::uint32_t highs = 0, lows = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double x = v(i);
        if (x > 0) high += x, ++highs;
        if (x < 0) low += x, ++lows;
    }
    if (highs == 0 || lows == 0) return out;
    high /= highs;
    low /= lows;
    const double swing = high - low;
    const double h = 0.1 * swing;  // a crossing goes from below -h to above h, or back
    const auto on_edge = [&](double x) { return x >= low + 0.2 * swing && x <= low + 0.8 * swing; };
    int side = 0;
    std::int64_t zero = -1;  // the last segment whose samples lie either side of zero
    for (std::uint32_t i = 0; i < count; ++i) {
        const double x = v(i);
        if (i > 0 && (v(i - 1) < 0) != (x < 0)) zero = std::int64_t(i) - 1;
        const int now = x > h ? 1 : x < -h ? -1 : 0;
        if (now == 0 || now == side) continue;
        if (side != 0 && zero >= 0) {
            ++out.crossings;
            const auto k = std::uint32_t(zero);
            // A monotone edge with a sample inside the band has one next to zero.
            if (!on_edge(v(k)) && !on_edge(v(k + 1))) ++out.unsampled;
        }
        side = now;
    }
    return out;
}

void ClearEdgeSamplingNotice() { g_notice.clear(); }

void DecideEdgeSamplingNotice(const VelkWaveform* p, const VelkWaveform* n) {
    g_notice.clear();
    if (!p) return;
    const EdgeSampling e = SurveyEdgeSampling(*p, n);
    if (e.crossings == 0 || 2 * std::uint64_t(e.unsampled) <= e.crossings) return;
    g_notice = FormatC(
        "Timing jitter below about half a sample interval (%.3g ps) is not visible in this "
        "capture: %u of its %u edges have no sample between 20 and 80 %% of the swing.",
        p->dSampleInterval / 2 * 1e12, unsigned(e.unsampled), unsigned(e.crossings));
    write_error_log(nullptr, "Edge Sampling", g_notice, 0);
}

const std::string& EdgeSamplingNotice() { return g_notice; }

void ShowEdgeSamplingNotice() {
    const auto& h = State().panels;
    const struct {
        int panel, ctrl;
    } places[] = {{h.FullTestResultsPanel, ui_results::FUL_RESULT_EDGE_NOTICE},
                  {h.BaseTestResultsPanel, ui_base::BASE_RES_EDGE_NOTICE}};
    for (const auto& at : places) {
        ui::SetCtrlVal(at.panel, at.ctrl, g_notice);
        ui::SetCtrlAttribute(at.panel, at.ctrl, ui::Attr::Visible, g_notice.empty() ? 0 : 1);
    }
}

}  // namespace corvane::app
