#include "CaptureChecks.hpp"

#include <algorithm>
#include <cmath>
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

std::string g_notice;

}  // namespace

int refuse_wrong_rate(const VelkWaveform& w, double ui) {
    const double dt = w.dSampleInterval;
    if (!w.pfData || w.ulNumSamples < 2 || !(ui > 0) || !(dt > 0)) return 0;
    if (double(w.ulNumSamples) * dt / ui < 1000.0) return 0;
    // Crossings of zero past 1 mV on the next sample, placed on the line
    // between the two samples. Noise only shortens the shortest interval, so a
    // capture at the template's rate is never refused, and it shows a short
    // interval within its first bits: the scan ends there.
    const float* v = w.pfData;
    const float h = 0.001f;
    double previous = 0, shortest = HUGE_VAL;
    bool found = false;
    for (std::uint32_t k = 0; k + 1 < w.ulNumSamples && shortest >= 1.5 * ui; ++k) {
        const float a = v[k], b = v[k + 1];
        if (!((a <= h && b > h) || (a >= -h && b < -h))) continue;
        const double t = (double(k) - double(a) / (double(b) - double(a))) * dt;
        if (found) shortest = std::min(shortest, t - previous);
        previous = t;
        found = true;
    }
    // Anything else is the eye library's to say.
    if (shortest < 1.5 * ui || shortest == HUGE_VAL) return 0;
    ReportFailure("Corvane Compliance",
                  FormatC("The shortest interval between crossings is %.4g ps (%.3g UI of the "
                          "template's %.6g ps): the capture is not at the template's rate.",
                          shortest * 1e12, shortest / ui, ui * 1e12),
                  0);
    return kFailed;
}

std::string spread_off_reason(const SetupInfo& si) {
    if (si.TestType == kTestBase)
        return "The base test takes the pattern's data-dependent jitter out of the edges as "
               "captured, so it measures with the spread off.";
    // A clock-recovery response of any order, or a brick wall above the
    // spread's 30 to 33 kHz, follows it; SSC mode recovers the clock itself.
    if (si.TestType != kTestFull || si.JitterFilterOrder != 0 || si.JitterCornerFreq >= 30e3 ||
        si.SSCMode != 0)
        return {};
    return "This template sets no clock-recovery response (JitterFilterOrder, "
           "JitterCornerFreq), so it measures jitter with the spread off and would count the "
           "spread as jitter.";
}

int refuse_spread(const VelkWaveform& p, const VelkWaveform* n, double ui,
                  const std::string& reason) {
    if (!p.pfData || p.ulNumSamples < 2 || !(ui > 0) || !(p.dSampleInterval > 0)) return 0;
    const float* np = n && n->pfData ? n->pfData : nullptr;
    const std::uint32_t count = np ? std::min(p.ulNumSamples, n->ulNumSamples) : p.ulNumSamples;
    const auto v = [&](std::uint32_t i) { return double(p.pfData[i]) - (np ? np[i] : 0.0); };
    const double dt = p.dSampleInterval, h = 0.001;
    std::vector<double> t;
    for (std::uint32_t k = 0; k + 1 < count; ++k) {
        const double a = v(k), b = v(k + 1);
        if ((a <= h && b > h) || (a >= -h && b < -h)) t.push_back((double(k) - a / (b - a)) * dt);
    }
    // The unit interval of a stretch: its span over the unit intervals it
    // holds, each interval counted in whole unit intervals of the estimate.
    const auto stretch = [&](std::size_t from, std::size_t to, double estimate) {
        double units = 0;
        for (std::size_t k = from; k + 1 <= to; ++k)
            units += std::max(1.0, std::round((t[k + 1] - t[k]) / estimate));
        return units > 0 ? (t[to] - t[from]) / units : 0.0;
    };
    if (t.size() < 200) return 0;
    const double mean = stretch(0, t.size() - 1, stretch(0, t.size() - 1, ui));
    constexpr double kWindow = 2e-6;
    double shortest = HUGE_VAL, longest = 0;
    for (std::size_t from = 0; from < t.size();) {
        std::size_t to = from;
        while (to + 1 < t.size() && t[to + 1] - t[from] <= kWindow) ++to;
        if (t[to] - t[from] < 0.9 * kWindow || to - from < 100) break;
        const double local = stretch(from, to, mean);
        shortest = std::min(shortest, local);
        longest = std::max(longest, local);
        from = to;
    }
    if (!(longest > shortest)) return 0;
    const double swing = (longest - shortest) / mean * 1e6;
    if (swing < 1000) return 0;
    ReportFailure(
        "Velk General Compliance",
        FormatC("The capture's unit interval swings by %.0f ppm (%.6g to %.6g ps over %.0f us "
                "windows): spread-spectrum clocking. %s",
                swing, shortest * 1e12, longest * 1e12, kWindow * 1e6, reason.c_str()),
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
