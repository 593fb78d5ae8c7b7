#include "jitterTemplatefile.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <vector>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <locale.h>
#include <new>
#include <sys/stat.h>

#include "AppSettings.hpp"
#include "AnalysisDriver.hpp"
#include "DataLoad.hpp"
#include "GenerateReport.hpp"
#include "corvane/files.hpp"
#include "MainWindow.hpp"
#include "jitterUI.hpp"
#include "paths.hpp"

namespace corvane::app {
namespace {

// A template describes each CTLE filter by its own keys; a larger count is not a template.
constexpr int kMaxCTLEFilters = 4096;

// A warning: a log line, never a report row.
void log_only(std::string_view title, std::string message) {
    write_error_log(nullptr, title, message, 1);
}

// What the reader changed in a template, named by file, key and value.
void log_template_value(std::string_view key, std::string_view value, std::string_view used) {
    log_only(kReadTemplateTitle, "Template file \"" + Settings().sLimits.TemplatePath +
                                     "\": " + std::string(key) + " = " + std::string(value) + " " +
                                     std::string(used));
}

std::string raw_value(const ini::IniText& ini, std::string_view section, std::string_view key) {
    std::string text;
    ini::Ini_GetString(ini, section, key, text);
    return text;
}

// Set by a value the reader refuses; the read then fails.
bool g_refused = false;

// A value the reader cannot repair: the template is refused, naming the key,
// value and line. -1.
int refuse_value(const ini::IniText& ini, std::string_view section, std::string_view key,
                 std::string_view why) {
    const ini::IniText::Entry* e = ini.Find(section, key);
    const std::string line = e ? FormatC(", line %d", e->line) : std::string();
    ReportFailure(kReadTemplateTitle,
                  "Template file \"" + Settings().sLimits.TemplatePath + "\"" + line + ": " +
                      std::string(key) + " = " + raw_value(ini, section, key) + " " +
                      std::string(why),
                  0);
    g_refused = true;
    return -1;
}

// Keys the reader never asked for in their section, and later lines of a
// key (the first line wins): each logged with its section and line.
void log_keys_not_used(const ini::IniText& ini) {
    const std::string& path = Settings().sLimits.TemplatePath;
    for (const auto& e : ini.Entries()) {
        if (ini.Asked(e.section, e.key)) continue;
        std::string elsewhere;
        for (std::string_view other : {"common", "VelkSeparation", "DualPort", "template",
                                       "TransitionTemplate", "Voltage_Margins"})
            if (!ini::SameName(other, e.section) && ini.Asked(other, e.key))
                elsewhere = " (it is read in [" + std::string(other) + "])";
        log_only(kReadTemplateTitle, FormatC("Template file \"%s\", line %d: %s = %s in [%s] is "
                                             "not read by this template's test%s; it "
                                             "is ignored.",
                                             path.c_str(), e.line, e.key.c_str(), e.value.c_str(),
                                             e.section.c_str(), elsewhere.c_str()));
    }
    // A line without "=" sets nothing; when its first word is a key the
    // reader asks for, say so (a "Key value" or "Key: value" line).
    for (const auto& e : ini.Strays()) {
        const std::string& text = e.key;
        const std::string word = text.substr(0, text.find_first_of(" \t:"));
        std::string names;
        if (!word.empty() && ini.Asked(e.section, word)) names = " " + word + " is not set by it.";
        log_only(kReadTemplateTitle,
                 FormatC("Template file \"%s\", line %d: \"%s\" in [%s] has no \"=\": the line is "
                         "not read.%s",
                         path.c_str(), e.line, text.c_str(), e.section.c_str(), names.c_str()));
    }
    for (const auto& e : ini.Repeats()) {
        const ini::IniText::Entry* first = ini.Find(e.section, e.key);
        log_only(kReadTemplateTitle,
                 FormatC("Template file \"%s\", line %d: %s = %s in [%s] repeats the key of line "
                         "%d; the first line is used.",
                         path.c_str(), e.line, e.key.c_str(), e.value.c_str(), e.section.c_str(),
                         first ? first->line : 0));
    }
}

double c_strtod(const char* text, char** end) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return strtod_l(text, end, c_locale);
}

// "position voltage": two numbers; anything else gives (0, 0).
void read_point(const ini::IniText& ini, std::string_view section, int key, double& x, float& y) {
    x = 0;
    y = 0;
    std::string text;
    if (ini::Ini_GetString(ini, section, "Point" + std::to_string(key), text) != ini::kIniFound)
        return;
    const auto gap = text.find_first_of(" \t");
    std::optional<double> a, b;
    if (gap != std::string::npos) {
        a = ini::ParseDouble(std::string_view(text).substr(0, gap));
        b = ini::ParseDouble(std::string_view(text).substr(gap));
    }
    if (a && b && !(std::fabs(*b) <= double(std::numeric_limits<float>::max()))) {
        // 1e39 became inf and gave -inf and -nan cells.
        refuse_value(ini, section, "Point" + std::to_string(key),
                     FormatC("gives a voltage of %g V, beyond the largest a vertex holds "
                             "(%.3g V).",
                             *b, double(std::numeric_limits<float>::max())));
    } else if (a && b) {
        x = *a;
        y = float(*b);
    } else {
        refuse_value(ini, section, "Point" + std::to_string(key),
                     "does not hold two numbers (position and voltage).");
    }
}

// The template's name of the polygon's vertex i (the polygon runs Point1 ..
// Point4, Point6, Point5).
std::string vertex_key(int i, int count) {
    return "Point" + std::to_string(count == 6 && i == 4 ? 6 : count == 6 && i == 5 ? 5 : i + 1);
}

// Whether segments ab and cd share a point (touching counts).
bool segments_meet(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                   double dy) {
    const auto cross = [](double ox, double oy, double px, double py, double qx, double qy) {
        const double v = (px - ox) * (qy - oy) - (py - oy) * (qx - ox);
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    const auto within = [](double p, double q, double r) {
        return std::min(p, q) <= r && r <= std::max(p, q);
    };
    const int d1 = cross(cx, cy, dx, dy, ax, ay), d2 = cross(cx, cy, dx, dy, bx, by);
    const int d3 = cross(ax, ay, bx, by, cx, cy), d4 = cross(ax, ay, bx, by, dx, dy);
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    if (d1 == 0 && within(cx, dx, ax) && within(cy, dy, ay)) return true;
    if (d2 == 0 && within(cx, dx, bx) && within(cy, dy, by)) return true;
    if (d3 == 0 && within(ax, bx, cx) && within(ay, by, cy)) return true;
    if (d4 == 0 && within(ax, bx, dx) && within(ay, by, dy)) return true;
    return false;
}

// A mask is a closed shape around the eye's centre (0.5 UI, 0 V), its
// vertices within the section's rails. A vertex with its voltage's sign
// flipped folds the polygon onto itself: half the mask was gone and a
// capture 64 mV into its top passed (or failed with no line saying why).
void check_mask_shape(const ini::IniText& ini, std::string_view section, const EyeLimits& m) {
    const int n = m.PointCount;
    const std::string sec(section);
    const auto key = [&](int i) { return vertex_key(i, n); };
    const auto value = [&](int i) { return key(i) + " = " + raw_value(ini, section, key(i)); };
    const std::string order =
        n == 6 ? "Point1, Point2, Point3, Point4, Point6, Point5" : "Point1 to Point4";
    std::string tail = FormatC(
        ": [%s]'s mask, drawn %s, is no closed shape around the eye's centre (0.5 UI, 0 V); a "
        "vertex's voltage may have the wrong sign.",
        sec.c_str(), order.c_str());
    if (n == 4 && ini.Find(section, "Point5"))
        tail += FormatC(
            " PointsInTemplates = %s reads Point1 to Point4 only, and [%s] gives "
            "Point5 and Point6.",
            raw_value(ini, "common", "PointsInTemplates").empty()
                ? "(not given)"
                : raw_value(ini, "common", "PointsInTemplates").c_str(),
            sec.c_str());
    if (m.Upper > m.Lower)
        for (int i = 0; i < n; ++i) {
            const float y = m.PointVolts[std::size_t(i)];
            if (y > m.Upper || y < m.Lower) {
                refuse_value(ini, section, key(i),
                             FormatC("stands at %g V, outside [%s]'s rails (Lower = %g to "
                                     "Upper = %g V).",
                                     double(y), sec.c_str(), double(m.Lower), double(m.Upper)));
                return;
            }
        }
    const auto X = [&](int i) { return m.PointUI[std::size_t((i + n) % n)]; };
    const auto Y = [&](int i) { return double(m.PointVolts[std::size_t((i + n) % n)]); };
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (X(i) == X(j) && Y(i) == Y(j)) {
                refuse_value(ini, section, key(i), "stands where " + value(j) + " stands" + tail);
                return;
            }
    // Edges i -> i+1 that are not neighbours never meet; neighbours meet only
    // at their shared vertex (an edge that turns back on itself overlaps).
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const bool next = j == i + 1, wrap = i == 0 && j == n - 1;
            if (next || wrap) {
                const int a = next ? i : j, b = a + 1, c = a + 2;  // a -> b -> c
                const double cr = (X(b) - X(a)) * (Y(c) - Y(b)) - (Y(b) - Y(a)) * (X(c) - X(b));
                const double dot = (X(b) - X(a)) * (X(c) - X(b)) + (Y(b) - Y(a)) * (Y(c) - Y(b));
                if (cr == 0 && dot < 0) {
                    refuse_value(ini, section, key(b % n),
                                 "turns the mask's edge back on itself (from " + key(a % n) +
                                     " to " + key(c % n) + ")" + tail);
                    return;
                }
                continue;
            }
            if (segments_meet(X(i), Y(i), X(i + 1), Y(i + 1), X(j), Y(j), X(j + 1), Y(j + 1))) {
                refuse_value(ini, section, key(i),
                             "begins an edge (" + key(i) + " to " + key((i + 1) % n) +
                                 ") that crosses the edge from " + key(j) + " to " +
                                 key((j + 1) % n) + tail);
                return;
            }
        }
    // The centre strictly inside: on no edge, and an odd count of edges
    // crossing the ray to its right.
    const double cx = 0.5, cy = 0;
    bool inside = false;
    for (int i = 0; i < n; ++i) {
        const double ax = X(i), ay = Y(i), bx = X(i + 1), by = Y(i + 1);
        if (segments_meet(ax, ay, bx, by, cx, cy, cx, cy)) {
            refuse_value(ini, section, key(i),
                         "begins an edge (" + key(i) + " to " + key((i + 1) % n) +
                             ") through the eye's centre" + tail);
            return;
        }
        if ((ay > cy) != (by > cy) && cx < ax + (cy - ay) * (bx - ax) / (by - ay)) inside = !inside;
    }
    if (!inside) {
        double lo = Y(0), hi = Y(0);
        for (int i = 1; i < n; ++i) lo = std::min(lo, Y(i)), hi = std::max(hi, Y(i));
        refuse_value(ini, section, "Point1",
                     FormatC("and the other vertices of [%s] (%g to %g V) leave the eye's centre "
                             "outside the mask",
                             sec.c_str(), lo, hi) +
                         tail);
    }
}

void read_mask(const ini::IniText& ini, std::string_view section, int pointsInTemplates,
               EyeLimits& m, bool transition) {
    m.Upper = GetFloatFromIni(ini, section, "Upper", 0);
    m.Lower = GetFloatFromIni(ini, section, "Lower", 0);
    // Rails the wrong way round (a sign flipped) failed every eye.
    if ((ini.Find(section, "Upper") || ini.Find(section, "Lower")) && !(m.Upper > m.Lower))
        refuse_value(ini, section, ini.Find(section, "Upper") ? "Upper" : "Lower",
                     FormatC("is not above Lower = %g V in [%s]: the rails bound no eye.",
                             double(m.Lower), std::string(section).c_str()));
    for (int k = 1; k <= 4; ++k)
        read_point(ini, section, k, m.PointUI[std::size_t(k - 1)],
                   m.PointVolts[std::size_t(k - 1)]);
    m.PointCount = 4;
    if (pointsInTemplates > 4) {
        // The polygon runs Point1 .. Point4, Point6, Point5.
        read_point(ini, section, 5, m.PointUI[5], m.PointVolts[5]);
        read_point(ini, section, 6, m.PointUI[4], m.PointVolts[4]);
        m.PointCount = 6;
    }
    // A mask given in part is no mask: a vertex left out would stand at (0, 0)
    // and move the mask's edge without a word. A section without vertices
    // draws no mask (the low-frequency and base roads).
    int given = 0;
    std::string missing;
    for (int k = 1; k <= m.PointCount; ++k) {
        if (ini.Find(section, "Point" + std::to_string(k)))
            ++given;
        else if (missing.empty())
            missing = "Point" + std::to_string(k);
    }
    if (given > 0 && !missing.empty()) {
        ReportFailure(kReadTemplateTitle,
                      FormatC("Template file \"%s\": %s is not given in [%s], whose mask needs "
                              "Point1 to Point%d, each a line \"PointN = position voltage\".",
                              Settings().sLimits.TemplatePath.c_str(), missing.c_str(),
                              std::string(section).c_str(), m.PointCount),
                      0);
        g_refused = true;
    }
    // A mask outside the unit interval (positions in percent, say) or of no
    // height folds no sample into it: its margins read 0 or the eye's own
    // and pass, whatever the eye.
    if (given > 0 && missing.empty()) {
        bool height = false, placed = !g_refused;
        for (int k = 1; k <= m.PointCount; ++k) {
            const std::size_t i = std::size_t(k <= 4 ? k - 1 : k == 5 ? 5 : 4);  // see above
            if (m.PointVolts[i] != 0) height = true;
            if (!(m.PointUI[i] >= 0 && m.PointUI[i] <= 1))
                placed = false,
                refuse_value(ini, section, "Point" + std::to_string(k),
                             FormatC("stands at %g UI: a mask's vertex stands within the unit "
                                     "interval, 0 to 1.",
                                     m.PointUI[i]));
        }
        if (!height)
            refuse_value(ini, section, "Point1",
                         FormatC("and every other vertex of [%s] stand at 0 V: the mask has no "
                                 "height and would fail no eye.",
                                 std::string(section).c_str()));
        else if (placed)
            check_mask_shape(ini, section, m);
    }
    if (transition) {
        m.MedianPeakJitterLimit = GetDoubleFromIni(ini, section, "MedianPeakJitterLimit", 0);
        m.PeakPeakJitterLimit = GetDoubleFromIni(ini, section, "PeakPeakJitterLimit", 0);
        m.MeanPeakJitterLimit = GetDoubleFromIni(ini, section, "MeanPeakJitterLimit", 0);
    }
    m.PointUIPtr = m.PointUI.data();
    m.PointVoltsPtr = m.PointVolts.data();
}

// A double key truncated to an integer; values beyond the integer range saturate.
int truncated(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return int(v);
}

// A value outside its key's range becomes the key's fallback, with a log line.
int in_range(std::string_view key, int v, int lo, int hi, int fallback) {
    if (v >= lo && v <= hi) return v;
    log_template_value(key, std::to_string(v),
                       "is out of range; " + std::to_string(fallback) + " is used.");
    return fallback;
}
constexpr int kIntMax = std::numeric_limits<int>::max();
int ranged(const ini::IniText& ini, std::string_view section, std::string_view key, int def, int lo,
           int hi, int fallback) {
    return in_range(key, GetIntFromIni(ini, section, key, def), lo, hi, fallback);
}

// A key that selects one of a few methods: another value was refused later
// by a library, naming no key ("Eye library compliance run failed (status
// 0x80000005)"). Refused here, naming the key and its choices.
int choice(const ini::IniText& ini, std::string_view section, std::string_view key, int def, int lo,
           int hi, const char* choices) {
    const int v = GetIntFromIni(ini, section, key, def);
    if (v < lo || v > hi)
        refuse_value(ini, section, key, std::string("is none of ") + choices + ".");
    return v;
}

// A count that must be at least lo; refused naming the key below it.
int at_least(const ini::IniText& ini, std::string_view section, std::string_view key, int def,
             int lo, const char* what) {
    const int v = GetIntFromIni(ini, section, key, def);
    if (v < lo) refuse_value(ini, section, key, FormatC("is below %d: it %s.", lo, what));
    return v;
}

// A filter's gain and corners are above 0 and finite: 0 or below was refused
// later by the analysis naming no key ("One or more input parameters out of
// range"), and so was a filter without one of them.
void check_ctle_filter(const ini::IniText& ini, const std::string& k,
                       const VelkCTLEFilterParams& f) {
    const std::string_view c = "common";
    struct Part {
        const char* name;
        float v;
        const char* is;
    };
    const Part parts[] = {{"Adc", f.fAdc, "the DC gain as a ratio (0.501187 for -6 dB)"},
                          {"Fz", f.fFz1, "the zero in Hz"},
                          {"Fp1", f.fFp1, "the first pole in Hz"},
                          {"Fp2", f.fFp2, "the second pole in Hz"},
                          {"Fp3", f.fFp3, "the third pole in Hz (FunctionSelect = 1)"},
                          {"Fp4", f.fFp4, "the fourth pole in Hz (FunctionSelect = 1)"}};
    for (const Part& p : parts) {
        // The third and fourth poles are read by the four-pole form only.
        if (&p - parts >= 4 && f.iFunctionSelect != 1) break;
        if (p.v > 0 && std::isfinite(p.v)) continue;
        const std::string key = k + p.name;
        if (ini.Find(c, key))
            refuse_value(ini, c, key, std::string("is no filter: it is ") + p.is + ", above 0.");
        else
            refuse_value(ini, c, key,
                         std::string("is not given: the filter needs it, ") + p.is + ", above 0.");
        return;
    }
    // Above 1 the filter amplifies low frequencies: a DC gain in another scale.
    if (f.fAdc > 1)
        refuse_value(ini, c, k + "Adc",
                     "is the DC gain as a ratio, 1 or below (0.501187 for -6 dB): above 1 the "
                     "filter would amplify low frequencies.");
}

void read_lists_of_ctle(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view c = "common";
    if (si.CTLEFilterCount == 1) {
        const float adc = GetFloatFromIni(ini, c, "CTLEFilterAdc", 0);
        if (adc != 0) {
            VelkCTLEFilterParams& f = si.CTLEFilters[0];
            f.iFunctionSelect = 0;
            f.fAdc = adc;
            f.fFz1 = GetFloatFromIni(ini, c, "CTLEFilterFz", 0);
            f.fFz2 = GetFloatFromIni(ini, c, "CTLEFilterFz2", 0);
            f.fFp1 = GetFloatFromIni(ini, c, "CTLEFilterFp1", 0);
            f.fFp2 = GetFloatFromIni(ini, c, "CTLEFilterFp2", 0);
            f.fFp3 = GetFloatFromIni(ini, c, "CTLEFilterFp3", 0);
            f.fFp4 = GetFloatFromIni(ini, c, "CTLEFilterFp4", 0);
            check_ctle_filter(ini, "CTLEFilter", f);
            return;
        }
    }
    for (int n = 1; n <= si.CTLEFilterCount; ++n) {
        const std::string k = "CTLEFilter" + std::to_string(n);
        VelkCTLEFilterParams& f = si.CTLEFilters[std::size_t(n - 1)];
        f.fAdc = GetFloatFromIni(ini, c, k + "Adc", 0);
        f.iFunctionSelect = GetIntFromIni(ini, c, k + "FunctionSelect", 0);
        f.fFz1 = GetFloatFromIni(ini, c, k + "Fz", 0);
        f.fFz2 = GetFloatFromIni(ini, c, k + "Fz2", 0);
        f.fFp1 = GetFloatFromIni(ini, c, k + "Fp1", 0);
        f.fFp2 = GetFloatFromIni(ini, c, k + "Fp2", 0);
        f.fFp3 = GetFloatFromIni(ini, c, k + "Fp3", 0);
        f.fFp4 = GetFloatFromIni(ini, c, k + "Fp4", 0);
        check_ctle_filter(ini, k, f);
    }
}

// Returns 0, or -1 when the list could not be allocated.
int read_ctle(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view c = "common";
    if (GetIntFromIni(ini, c, "DoCTLEFilter", 0) == 0) {
        si.CTLEFilterCount = 0;
        return 0;
    }
    si.CTLEFilterCount = ranged(ini, c, "CTLEFilterCount", 1, 0, kIntMax, 0);
    si.CTLEUICount = GetIntFromIni(ini, c, "CTLEUICount", 2000);
    si.CTLESampleWindowStart = GetFloatFromIni(ini, c, "CTLESampleWindowStart", 0.5f);
    si.CTLESampleWindowStop = GetFloatFromIni(ini, c, "CTLESampleWindowStop", 0.5f);
    si.CTLEAllowNoFilter = GetIntFromIni(ini, c, "CTLEAllowNoFilter", 0);
    si.CTLEFilterOpt = GetIntFromIni(ini, c, "CTLEFilterOpt", 2);
    si.CombineCTLE_DFE_Optimize = GetIntFromIni(ini, c, "CombineCTLE_DFE_Optimize", 1);
    if (si.CTLEFilterCount > si.CTLEFiltersAllocated) {
        bool ok = si.CTLEFilterCount <= kMaxCTLEFilters;
        if (!ok)
            log_template_value(
                "CTLEFilterCount", std::to_string(si.CTLEFilterCount),
                "is above " + std::to_string(kMaxCTLEFilters) + "; the template cannot be used.");
        if (ok) {
            try {
                si.CTLEFilters.assign(std::size_t(si.CTLEFilterCount), VelkCTLEFilterParams{});
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
        if (!ok) {
            si.CTLEFilterCount = 0;
            return -1;
        }
        si.CTLEFiltersAllocated = si.CTLEFilterCount;
    }
    read_lists_of_ctle(ini, si);
    return 0;
}

// The order of the DFE and the clock recovery, and their adaptation loops.
void read_dfe_loops(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view c = "common";
    si.DFEOrderOfOperation = ranged(ini, c, "DFEOrderOfOperation", 0, 0, 3, 0);
    si.DoDFEFilter = GetIntFromIni(ini, c, "DoDFEFilter", 0);
    if (si.DFEOrderOfOperation != 0) si.DoDFEFilter = 1;
    si.PhaseDetectorPrecisionBits = ranged(ini, c, "PhaseDetectorPrecisionBits", 6, 0, kIntMax, 6);
    si.PhaseDetectorProportionalBits =
        ranged(ini, c, "PhaseDetectorProportionalBits", 3, 0, kIntMax, 3);
    si.PhaseDetectorIntegralBits = ranged(ini, c, "PhaseDetectorIntegralBits", 4, 0, kIntMax, 4);
    si.DFEPrecisionBits = ranged(ini, c, "DFEPrecisionBits", 10, 0, kIntMax, 10);
    si.DFEProportionalBits = ranged(ini, c, "DFEProportionalBits", 3, 0, kIntMax, 3);
    si.VrefPrecisionBits = ranged(ini, c, "VrefPrecisionBits", 9, 0, kIntMax, 9);
    si.VrefProportionalBits = ranged(ini, c, "VrefProportionalBits", 4, 0, kIntMax, 4);
    si.SSCMode = ranged(ini, c, "SSCMode", 0, 0, 1, 0);
    si.iSSCSignalPresent = ranged(ini, c, "iSSCSignalPresent", 0, 0, 4, 0);
    si.CDRIterations = ranged(ini, c, "CDRIterations", 3000, 0, kIntMax, 3000);
    si.CDRGainReduction = ranged(ini, c, "CDRGainReduction", 0, 0, kIntMax, 0);
    const float pct = GetFloatFromIni(ini, c, "CDRFinalPercentNiters", 0);
    si.CDRFinalPercentNiters = pct;
    if (pct < 0 || pct > 100 || std::isnan(pct)) {
        log_template_value("CDRFinalPercentNiters", FormatC("%g", double(pct)),
                           "is out of range; 0 is used.");
        si.CDRFinalPercentNiters = 0;
    }
    si.UseIdealUnitIntervalInCDR = GetIntFromIni(ini, c, "UseIdealUnitIntervalInCDR", 0);
    if (!(si.OptionFlags & kOptSamplePhase))
        si.DFEPhaseShift = float(GetDoubleFromIni(ini, c, "DFEPhaseShift", 0));
}

// The DFE record: how its taps are chosen, bounded and seeded, and what it optimises.
void read_dfe_taps(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view c = "common";
    VelkDFEFilterParams& d = si.DFERecord;
    d = VelkDFEFilterParams{};
    d.iDFETapSelectionMethod = GetIntFromIni(ini, c, "DFETapSelectionMethod", 0);
    d.iDFETapCount = GetIntFromIni(ini, c, "DFETapCount", 1);
    d.iDFEComputeTaps = GetIntFromIni(ini, c, "DFEComputeTaps", 1);
    d.iDFENumBitsInStep = GetIntFromIni(ini, c, "DFENumBitsInStep", 1);
    d.iDFENumStepsUsed = GetIntFromIni(ini, c, "DFENumStepsUsed", 1);
    d.fDFECursorOffsetUIFromPeak = GetFloatFromIni(ini, c, "DFECursorOffsetUIFromPeak", 0);
    for (int n = 1; n <= VELK_DFE_MAX_TAPS; ++n) {
        const std::string k = std::to_string(n);
        const std::size_t i = std::size_t(n - 1);
        d.afTapMin[i] = GetFloatFromIni(ini, c, "DFEFilterTap" + k + "Min", -0.1f);
        d.afTapMax[i] = GetFloatFromIni(ini, c, "DFEFilterTap" + k + "Max", 0.1f);
        d.afTemplateTapValues[i] = GetFloatFromIni(ini, c, "DFETempTap" + k, 0);
        d.afSeedTapValues[i] = GetFloatFromIni(ini, c, "DFESeedValueTap" + k, 0);
    }
    d.iApplyMinMaxDFE = GetIntFromIni(ini, c, "ApplyMinMaxDFE", 0);
    d.iUICount = truncated(GetFloatFromIni(ini, c, "DFEUICount", 0));
    d.fStepSize = GetFloatFromIni(ini, c, "DFEFilterStepSize", 0);
    d.eOptValue = ranged(ini, c, "DFEFilterOpt", 0, 0, 3, 0);
    d.eHeightType = ranged(ini, c, "DFEHeightType", 2, 0, 2, 2);
    d.iFixedClock = ranged(ini, c, "FixedClock", 0, 0, 1, 0);
    d.iDFEWidthShiftLocation = ranged(ini, c, "DFEWidthShiftLocation", 1, 0, 1, 1);
    d.iDFEHeightShiftLocation = ranged(ini, c, "DFEHeightShiftLocation", 0, 0, 1, 0);
    d.iDFEFixedRunLength = ranged(ini, c, "DFEFixedRunLength", 0, 0, 1, 0);
    d.iDFEEyeHeightClock = ranged(ini, c, "DFEEyeHeightClock", 0, 0, 1, 0);
}

void read_patterns(const ini::IniText& ini, SetupInfo& si) {
    auto& settings = Settings();
    const std::string_view c = "common";
    si.DoPatternCheck = GetIntFromIni(ini, c, "DoPatternCheck", 0);
    si.Patterns.fill(VelkPatDef{});
    for (auto& a : settings.gadPatternValues) a.fill(0);
    si.EdgeDensityMin = GetFloatFromIni(ini, c, "EdgeDensityMin", 73.25f);
    si.EdgeDensityMax = GetFloatFromIni(ini, c, "EdgeDensityMax", 73.55f);
    si.PatternRatioMax = GetFloatFromIni(ini, c, "PatternRatioMax", 0.085f);
    si.PatternCheckCount = GetIntFromIni(ini, c, "PatternCheckCount", 0);
    si.PatternCount = 0;
    for (int n = 1; n <= kMaxPatterns; ++n) {
        int length = GetIntFromIni(ini, c, "PatternLength" + std::to_string(n), 0);
        if (length <= 0) continue;
        if (length > kMaxPatternLength) {
            log_only(kReadTemplateTitle,
                     FormatC("PatternLength%d of %d is above 66; 66 values are used.", n, length));
            length = kMaxPatternLength;
        }
        std::string text;
        ini::Ini_GetString(ini, c, "Pattern" + std::to_string(n), text);
        parse_pattern_values(text, si.PatternCount, length);
        ++si.PatternCount;
    }
}

// Which test the template runs, and what its run prints for debugging.
void read_test_selection(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view c = "common", v = "VelkSeparation";
    si.TestType = -1;
    // Any other value took a road without a word (-1 ran the analysis library).
    si.OfferVelkSeparationOption = choice(ini, v, "OfferVelkSeparationOption", 0, 0, 1,
                                          "0 (the eye library) and 1 (the analysis library)");
    const int doBase = GetIntFromIni(ini, c, "DoBaseTest", 0);
    const int lf = GetIntFromIni(ini, c, "LfTypeCheck", 0);
    const int pwm = GetIntFromIni(ini, c, "PWMTypeCheck", 0);
    const int ssc = GetIntFromIni(ini, c, "SSCProfileTest", 0);
    const int preset = GetIntFromIni(ini, c, "DoPresetTestType", -1);
    si.TestType = doBase        ? kTestBase
                  : lf          ? kTestLfps
                  : pwm         ? kTestPwm
                  : ssc         ? kTestSsc
                  : preset >= 0 ? kTestPreset
                                : kTestFull;
    si.RunEfficientMode = GetIntFromIni(ini, c, "RunEfficientMode", 0);
    si.BaseDisableTimingTests = GetIntFromIni(ini, c, "BaseDisableTimingTests", 0);
    si.DebugAll = GetIntFromIni(ini, c, "DebugAll", 0);
    if (si.DebugAll) {
        si.DebugPrintSampleLocation = si.DebugPrintRunLengths = si.DebugPrintCrossovers =
            si.DebugPrintPhaseJitter = si.DebugPrintCDRRecoveredClock = 1;
    } else {
        si.DebugPrintSampleLocation = GetIntFromIni(ini, c, "DebugPrintSampleLocation", 0);
        si.DebugPrintRunLengths = GetIntFromIni(ini, c, "DebugPrintRunLengths", 0);
        si.DebugPrintCrossovers = GetIntFromIni(ini, c, "DebugPrintCrossovers", 0);
        si.DebugPrintPhaseJitter = GetIntFromIni(ini, c, "DebugPrintPhaseJitter", 0);
        si.DebugPrintCDRRecoveredClock = GetIntFromIni(ini, c, "DebugPrintCDRRecoveredClock", 0);
    }
}

// The rate (either key gives the other) and the base test's limits. -1 when
// the rate cannot be used.
int read_rate_and_base_limits(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view c = "common";
    int status = 0;
    si.NominalRate = GetDoubleFromIni(ini, c, "NominalRate", 0);
    si.TargetUnitInterval = GetDoubleFromIni(ini, c, "TargetUnitInterval", 0);
    for (const auto& [key, v] : {std::pair{"TargetUnitInterval", si.TargetUnitInterval},
                                 std::pair{"NominalRate", si.NominalRate}})
        if (v < 0) status = refuse_value(ini, c, key, "is below 0.");
    if (si.NominalRate == 0 && si.TargetUnitInterval == 0) si.TargetUnitInterval = 1.25e-10;
    if (si.TargetUnitInterval == 0)
        si.TargetUnitInterval = 1 / si.NominalRate;
    else
        si.NominalRate = 1 / si.TargetUnitInterval;
    si.MaxMeanPeakTIEAtQLimit = GetDoubleFromIni(ini, c, "MaxMeanPeakTIEAtQLimit", 3.125e-11);
    si.DjDeltaDeltaTIELimit = GetDoubleFromIni(ini, c, "DjDeltaDeltaTIELimit", 1.2e-11);
    si.MaxMeanPeakPWJAtQLimit = GetDoubleFromIni(ini, c, "MaxMeanPeakPWJAtQLimit", 2.4e-11);
    si.DjDeltaDeltaPWJLimit = GetDoubleFromIni(ini, c, "DjDeltaDeltaPWJLimit", 1e-11);
    si.DDjPeakToPeakLimit = GetFloatFromIni(ini, c, "DDjPeakToPeakLimit", 1.5e-11f);
    si.PS21TxRatio_dBLimit = GetFloatFromIni(ini, c, "PS21TxRatio_dBLimit", -4.0f);
    si.EIEOSLimitFS = GetFloatFromIni(ini, c, "EIEOSLimitFS", 0.125f);
    si.EIEOSLimitRS = GetFloatFromIni(ini, c, "EIEOSLimitRS", 0.105f);
    si.V_tx_no_eq_maxLimit = GetFloatFromIni(ini, c, "V_tx_no_eq_maxLimit", 1.2f);
    si.V_tx_no_eq_minLimit = GetFloatFromIni(ini, c, "V_tx_no_eq_minLimit", 0.8f);
    si.V_tx_rs_no_eq_maxLimit = GetFloatFromIni(ini, c, "V_tx_rs_no_eq_maxLimit", 1.2f);
    si.V_tx_rs_no_eq_minLimit = GetFloatFromIni(ini, c, "V_tx_rs_no_eq_minLimit", 0.4f);
    si.V_ac_cm_LPLimit = GetFloatFromIni(ini, c, "V_ac_cm_LPLimit", 0.15f);
    si.V_ac_cm_BPLimit = GetFloatFromIni(ini, c, "V_ac_cm_BPLimit", 0.05f);
    si.EIEOSRunLength = GetIntFromIni(ini, c, "EIEOSRunLength", 8);
    si.DoBaseSRIS = GetIntFromIni(ini, c, "DoBaseSRIS", 0);
    si.DDjHalfSlidingWindowSize = GetIntFromIni(ini, c, "DDjHalfSlidingWindowSize", 0);
    const double ui = si.TargetUnitInterval;
    const double lpDefault = ui == 2e-10       ? 2.5e9
                             : ui == 1.25e-10  ? 4e9
                             : ui == 6.25e-11  ? 8e9
                             : ui == 3.125e-11 ? 1.6e10
                                               : 4e9;
    si.ACCommonModeLPFilterFreq = GetDoubleFromIni(ini, c, "ACCommonModeLPFilterFreq", lpDefault);
    si.ACCommonModeBPFilterLowFreq = GetDoubleFromIni(ini, c, "ACCommonModeBPFilterLowFreq", 30000);
    si.ACCommonModeBPFilterHighFreq = GetDoubleFromIni(ini, c, "ACCommonModeBPFilterHighFreq", 5e8);
    return status;
}

// Settings that override the Test Settings panel; a missing key keeps the user's choice.
void read_test_settings_overrides(const ini::IniText& ini) {
    auto& settings = Settings();
    const std::string_view c = "common";
    ApplicationSettings& app = settings.gsApplicationSettings;
    app.MaxPointsToRead = GetIntFromIni(ini, c, "MaxDataPointsToRead", app.MaxPointsToRead);
    if (ini.Find(c, "MaxDataPointsToRead")) settings.gsMaxPointsSource = "MaxDataPointsToRead";
    if (app.MaxPointsToRead == 0) app.MaxPointsToRead = 64000000;
    ShowMaxPointsToRead(app.MaxPointsToRead);
    app.PlotPDF = std::uint16_t(GetIntFromIni(ini, c, "PlotPDF", app.PlotPDF));
    app.PlotQSpace = std::uint16_t(GetIntFromIni(ini, c, "PlotQSpace", app.PlotQSpace));
    app.PlotFilter = std::uint16_t(GetIntFromIni(ini, c, "PlotFilter", app.PlotFilter));
    app.SaveHtmlFile = std::uint16_t(GetIntFromIni(ini, c, "SaveHTMLResults", app.SaveHtmlFile));
    if (ini.Find(c, "SaveHTMLResults")) settings.gbSaveHtmlGiven = true;
    ShowSaveHtmlFile(app.SaveHtmlFile);
}

// The forwarded clock: its filters, delay and skew.
void read_dual_port(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view dp = "DualPort";
    si.UseDualPort = choice(ini, dp, "UseDualPort", 0, 0, 1,
                            "0 (one capture) and 1 (a capture and its forwarded clock)");
    si.ClockIsPLLOutput = GetIntFromIni(ini, dp, "ClockIsPLLOutput", 0);
    si.NumClockFiltersToApply = GetIntFromIni(ini, dp, "NumClockFiltersToApply", 0);
    for (int n = 1; n <= kPllFilters; ++n) {
        PllFilter& f = si.PllFilters[std::size_t(n - 1)];
        f.PllFrequency = GetDoubleFromIni(ini, dp, "PllFrequency" + std::to_string(n), 0);
        f.PllDamping = GetDoubleFromIni(ini, dp, "PllDamping" + std::to_string(n), 0);
    }
    si.ClockCrossoversToUse = GetIntFromIni(ini, dp, "ClockCrossoversToUse", 0);
    si.MaxDelayIntervals = GetIntFromIni(ini, dp, "MaxDelayIntervals", 0);
    si.TargetClockUnitInterval = GetDoubleFromIni(ini, dp, "TargetClockUnitInterval", 1e-8);
    si.ClockSettlingTime = GetDoubleFromIni(ini, dp, "ClockSettlingTime", 0);
    si.FilterClock = GetIntFromIni(ini, dp, "FilterClock", 0);
    si.DataToClockSkew = GetDoubleFromIni(ini, dp, "DataToClockSkew", 0);
}

constexpr double kLowestQValue = -20;
constexpr double kLeastPdfBin = 1e-13, kLargestPdfBin = 1e-11;

// A target on the Q scale is below 0 (-7.03 is a bit error ratio of 1e-12);
// one whose ratio is above 1e-3 (a dropped digit, or a Q at or above 0, which
// gives negative jitter figures) is no compliance target. -1 when refused.
int check_q_value(const ini::IniText& ini, std::string_view section, std::string_view key,
                  double v) {
    // Below -20 (a ratio under 1e-88, -inf at -1e300) is a dropped decimal point, no target.
    if (v < kLowestQValue)
        return refuse_value(ini, section, key,
                            FormatC("is below %g: no bit error ratio a test can target (a dropped "
                                    "decimal point?); -7.03 is a bit error ratio of 1e-12.",
                                    kLowestQValue));
    const double ratio = 0.5 * std::erfc(-v / std::sqrt(2.0));
    if (ratio <= 1e-3) return 0;
    return refuse_value(ini, section, key,
                        FormatC("gives a bit error ratio of %.3g, above 1e-3: a Q value is "
                                "-3.09 or below (-7.03 for a bit error ratio of 1e-12).",
                                ratio));
}

// The jitter filter and the separation; a command-line Rj keeps its selection.
// -1 when the Q value cannot be used.
int read_jitter_separation(const ini::IniText& ini, SetupInfo& si) {
    auto& settings = Settings();
    const std::string_view v = "VelkSeparation";
    si.JitterFilterOrder = GetIntFromIni(ini, v, "JitterFilterOrder", 0);
    si.JitterCornerFreq = GetDoubleFromIni(ini, v, "JitterCornerFreq", 0);
    si.JitterFilterDamp = GetDoubleFromIni(ini, v, "JitterFilterDamp", 0);
    for (int n = 1; n <= 5; ++n)
        si.Poles[std::size_t(n - 1)] = GetDoubleFromIni(ini, v, "Pole" + std::to_string(n), 0);
    for (int n = 1; n <= 5; ++n)
        si.Zeros[std::size_t(n - 1)] = GetDoubleFromIni(ini, v, "Zero" + std::to_string(n), 0);
    si.JitterFilterA = GetDoubleFromIni(ini, v, "JitterFilterA", 0);
    si.JitterFilterB = GetDoubleFromIni(ini, v, "JitterFilterB", 0);
    si.JitterFilterExtraPoleFreq = GetDoubleFromIni(ini, v, "JitterFilterExtraPoleFreq", 0);
    si.JitterFilterDelay = GetDoubleFromIni(ini, v, "JitterFilterDelay", 0);
    // Outside the orders a response is built for, and a second order without
    // damping, the jitter is filtered by no receiver's response (a good
    // capture read Tj 219 ps at order -1 and 29,108 ps at damping 0, for 18).
    if (!((si.JitterFilterOrder >= 0 && si.JitterFilterOrder <= 7) || si.JitterFilterOrder == 10))
        refuse_value(ini, v, "JitterFilterOrder",
                     "is no clock-recovery response: the orders are 0 (a brick wall) to 7, and "
                     "10 (SRIS).");
    else if (si.JitterFilterOrder == 2 && !(si.JitterFilterDamp > 0))
        refuse_value(ini, v, "JitterFilterDamp",
                     "is no damping of the second-order response JitterFilterOrder = 2 selects: "
                     "it is above 0 (0.707 for the reference receiver).");
    else if (si.JitterFilterOrder == 3) {
        // Order 3 is three first-order corners of its own, Pole1 to Pole3: without
        // them nothing was filtered (Tj 100 ps for 20) while the page named the
        // 10 MHz corner this order does not read.
        for (int n = 1; n <= 3; ++n)
            if (!(si.Poles[std::size_t(n - 1)] > 0)) {
                refuse_value(
                    ini, v, "JitterFilterOrder",
                    FormatC("is the third-order response of Pole1, Pole2 and Pole3, each "
                            "a corner above 0 Hz, and Pole%d is %g%s (JitterCornerFreq "
                            "is not read by this order).",
                            n, si.Poles[std::size_t(n - 1)],
                            ini.Find(v, "Pole" + std::to_string(n)) ? "" : " (not given)"));
                break;
            }
    } else if (si.JitterFilterOrder != 0 && si.JitterFilterOrder != 10 &&
               !(si.JitterCornerFreq > 0)) {
        // A corner of 0 was refused later as "the clock-recovery response is not finite".
        refuse_value(ini, v, "JitterCornerFreq",
                     FormatC("is no corner of the response JitterFilterOrder = %d selects: it is "
                             "above 0 Hz (1e7 for the reference receiver).",
                             si.JitterFilterOrder));
    } else if (si.JitterFilterOrder == 0 && si.JitterCornerFreq < 0) {
        refuse_value(ini, v, "JitterCornerFreq",
                     "is below 0: the brick wall of JitterFilterOrder = 0 has its corner at 0 "
                     "Hz (no filter) or above.");
    }
    si.TargetQValue = GetDoubleFromIni(ini, v, "TargetQValue", -7.03);
    si.JitterPDFBinSize =
        GetDoubleFromIni(ini, v, "JitterPDFBinSize", si.TestType == kTestBase ? 1e-13 : 1e-12);
    // The tail fit trims bins of fewer than RemoveBinsNumPoints* values: a bin
    // of 0 or below was refused later naming no key, and one a hundred times
    // finer or coarser moved Tj by a third without a word.
    if (!(si.JitterPDFBinSize >= kLeastPdfBin && si.JitterPDFBinSize <= kLargestPdfBin))
        refuse_value(ini, v, "JitterPDFBinSize",
                     FormatC("is no histogram bin of the jitter's tail fit: it is in seconds, "
                             "from %g to %g (0.1 to 10 ps; 1e-12 is 1 ps).",
                             kLeastPdfBin, kLargestPdfBin));
    si.RemoveBinsNumPointsBase = GetIntFromIni(ini, v, "RemoveBinsNumPointsBase", 3);
    // Handed on unsigned, as its twin below.
    if (si.RemoveBinsNumPointsBase < 0)
        refuse_value(ini, v, "RemoveBinsNumPointsBase", "is below 0: it counts values.");
    si.RemoveBinsNumPointsCEM = GetIntFromIni(ini, v, "RemoveBinsNumPointsCEM", 20);
    // Handed on unsigned: -20 became a count of 4294967276, refused naming no key.
    if (si.RemoveBinsNumPointsCEM < 0)
        refuse_value(ini, v, "RemoveBinsNumPointsCEM", "is below 0: it counts values.");
    si.PhaseIntervalType = GetIntFromIni(ini, v, "PhaseIntervalType", 1);
    si.SquelchSSC = GetIntFromIni(ini, v, "SquelchSSC", 0);
    if (!(settings.gsdCmdRjRMSInput > 0)) {
        const int rj = GetIntFromIni(ini, v, "GetRjSelection", 0);
        si.OptionFlags = std::uint8_t((si.OptionFlags & ~kOptRj) | ((rj & 1) ? kOptRj : 0));
        si.TemplateRjRMSInput = si.RjRMSInput = GetDoubleFromIni(ini, v, "RjRMSInput", 0) * 1e-12;
    }
    const int q = check_q_value(ini, v, "TargetQValue", si.TargetQValue);
    // The row and page name their jitter at 1e-12 (Tj@E-12): another target says which it is.
    const double ratio = 0.5 * std::erfc(-si.TargetQValue / std::sqrt(2.0));
    if (q == 0 && ini.Find(v, "TargetQValue") && std::fabs(std::log10(ratio) + 12) > 0.05)
        log_template_value("TargetQValue", FormatC("%g", si.TargetQValue),
                           FormatC("is a bit error ratio of %.3g: the figures labelled at 1e-12 "
                                   "(Tj@E-12, \"Total Jitter at BER of 10E-12\") are at %.3g.",
                                   ratio, ratio));
    return q;
}

void read_eye_masks(const ini::IniText& ini, SetupInfo& si, EyeLimits& limits,
                    EyeLimits& transitionLimits) {
    const std::string_view c = "common";
    // Any other value ran one eye and showed the page of two.
    si.HasTransitionEye = choice(ini, c, "HasTransitionEye", 0, 0, 1,
                                 "0 (one eye of every bit) and 1 (a transition eye and a "
                                 "non-transition eye)");
    si.PointsInTemplates = GetIntFromIni(ini, c, "PointsInTemplates", 0);
    read_mask(ini, "template", si.PointsInTemplates, limits, false);
    read_mask(ini, "TransitionTemplate", si.PointsInTemplates, transitionLimits, true);
}

// The eye margins; a scan bound left negative is taken from the eye mask.
void read_eye_margins(const ini::IniText& ini, SetupInfo& si, const EyeLimits& limits) {
    const std::string_view v = "VelkSeparation";
    si.EyeVoltageMarginType = GetIntFromIni(ini, v, "EyeVoltageMarginType", 0);
    // Another value was refused by the analysis as "One or more input parameters not valid".
    if (si.EyeVoltageMarginType != 0 && si.EyeVoltageMarginType != 1)
        refuse_value(ini, v, "EyeVoltageMarginType",
                     "is no margin method: 0 (centre-min) or 1 (range-max).");
    if (si.EyeVoltageMarginType == 1) {
        si.EyeMarginHistBinSize = GetFloatFromIni(ini, v, "EyeMarginHistBinSize", 1.0f) * 0.001f;
        si.EyeMarginHistTrimCount = GetIntFromIni(ini, v, "EyeMarginHistTrimCount", 0);
        si.EyeMarginHistTrimFactor = GetDoubleFromIni(ini, v, "EyeMarginHistTrimFactor", 0.0001);
        si.EyeScanRangeXStart = GetDoubleFromIni(ini, v, "EyeScanRangeXStart", -1.0);
        if (si.EyeScanRangeXStart < 0) si.EyeScanRangeXStart = limits.PointUI[0];
        si.EyeScanRangeXStop = GetDoubleFromIni(ini, v, "EyeScanRangeXStop", -1.0);
        if (si.EyeScanRangeXStop < 0)
            si.EyeScanRangeXStop = limits.PointUI[limits.PointCount == 6 ? 3 : 2];
    } else {
        si.EyeMarginHistBinSize = 0;
        si.EyeMarginHistTrimCount = 0;
        si.EyeMarginHistTrimFactor = 0;
    }
    si.MaskViolations = GetIntFromIni(ini, v, "MaskViolations", 0);
}

// The eye and jitter analysis settings and the derating.
void read_eye_analysis(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view c = "common";
    si.JitterNormMethod = choice(ini, c, "JitterNormMethod", 0, 0, 2,
                                 "the jitter normalisations 0 (median), 1 (mean) and 2 (half "
                                 "the peak-to-peak)");
    si.MinAllowedUnitInterval = GetDoubleFromIni(ini, c, "MinAllowedUnitInterval", 0);
    si.MaxAllowedUnitInterval = GetDoubleFromIni(ini, c, "MaxAllowedUnitInterval", 1.0);
    // A unit interval in another scale (ns, a rate's digits) was refused
    // later as too few unit intervals or no crossings, naming no key. Half
    // or twice the allowed range is no tightened limit but another unit.
    const double ui = si.TargetUnitInterval, lo = si.MinAllowedUnitInterval,
                 hi = si.MaxAllowedUnitInterval;
    if (ini.Find(c, "TargetUnitInterval") && lo > 0 && hi > 0 && (ui < lo / 2 || ui > hi * 2))
        refuse_value(ini, c, "TargetUnitInterval",
                     FormatC("is the unit interval in seconds: it lies far outside the allowed "
                             "MinAllowedUnitInterval = %g to MaxAllowedUnitInterval = %g s.",
                             lo, hi));
    si.InterpMethod = choice(ini, c, "InterpMethod", 3, 0, 3,
                             "the interpolations 0 (linear), 1 (sinc), 2 (polynomial) and 3 "
                             "(none)");
    si.PointsToInterp =
        at_least(ini, c, "PointsToInterp", 1, 0, "counts the points put between two samples");
    si.ClockRecovery = choice(ini, c, "ClockRecovery", 2, 0, 2,
                              "the clock recoveries 0 (edge-to-edge average), 1 (least squares) "
                              "and 2 (minimum deviation)");
    si.ClockRecoveryWindowSize =
        at_least(ini, c, "ClockRecoveryWindowSize", 0, 0, "counts unit intervals");
    si.UseAllDataForUI = GetIntFromIni(ini, c, "UseAllDataForUI", 0);
    si.JitterAnalysisWindowSize = at_least(ini, c, "JitterAnalysisWindowSize", 500, 1,
                                           "counts the unit intervals of a window");
    si.PreFilterMethod = GetIntFromIni(ini, c, "PreFilterMethod", 0);
    si.AmbiguousIntervalMethod = choice(ini, c, "AmbiguousIntervalMethod", 0, 0, 2,
                                        "the unit-interval resolutions 0 (none), 1 (phase) and 2 "
                                        "(passing path)");
    // Counts of unit intervals: the eye library takes 1 and up.
    si.MinUIForTest = ranged(ini, c, "MinUIForTest", 1000, 1, kIntMax, 1);
    si.ClockWindowAdvanceUI = ranged(ini, c, "ClockWindowAdvanceUI", 100, 1, kIntMax, 1);
    si.SignalRateRange = GetDoubleFromIni(ini, c, "SignalRateRange", 0);
    si.SettlingTime = GetDoubleFromIni(ini, c, "SettlingTime", 0);
    si.InputResolution = GetDoubleFromIni(ini, c, "InputResolution", 1e-12);
    si.GetWorstRailInfo = GetIntFromIni(ini, c, "GetWorstRailInfo", 0);
    si.MinTimeBetweenCrossovers = GetDoubleFromIni(ini, c, "MinTimeBetweenCrossovers", 0);
    si.VelkMaxTj = GetDoubleFromIni(ini, c, "VelkMaxTj", 0);
    si.VelkMaxDj_dd = GetDoubleFromIni(ini, c, "VelkMaxDj_dd", 0);
    si.VelkMaxRjRMS = GetDoubleFromIni(ini, c, "VelkMaxRjRMS", 0);
    const int draw = ranged(ini, c, "EyeDrawCount", 250, 0, kIntMax, 0);
    si.EyeDrawCount = (draw - 1) / 2;
    si.ComputeEyeViolationsFromMask =
        truncated(GetDoubleFromIni(ini, c, "ComputeEyeViolationsFromMask", 0));
    si.VoltageMarginBinSize = GetDoubleFromIni(ini, "Voltage_Margins", "VoltageMarginBinSize", 0.1);
    si.DeratingJitterMethod = GetIntFromIni(ini, c, "DeratingJitterMethod", 0);
    si.DeemphasisLevelForDerating = GetFloatFromIni(ini, c, "DeemphasisLevelForDerating", 0.25f);
    si.NonDeemphasisLevelForDerating =
        GetFloatFromIni(ini, c, "NonDeemphasisLevelForDerating", 0.5f);
    si.RiseTimeForDerating = GetDoubleFromIni(ini, c, "RiseTimeForDerating", 1.2e-11);
}

void read_compliance_pattern(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view c = "common";
    si.GetCompliancePatternData = GetIntFromIni(ini, c, "GetCompliancePatternData", 0);
    if (si.GetCompliancePatternData) {
        const int count = GetIntFromIni(ini, c, "CompliancePatternPacketCount", 8);
        // A negative count never wraps to the largest one.
        si.CompliancePatternPacketCount = std::uint32_t(
            in_range("CompliancePatternPacketCount", count, 0, 255, count < 0 ? 0 : 255));
    } else {
        si.CompliancePatternPacketCount = 0;
    }
}

void read_ssc_limits(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view c = "common";
    si.SSCModRateMin = GetDoubleFromIni(ini, c, "SSCModRateMin", 30000);
    si.SSCModRateMax = GetDoubleFromIni(ini, c, "SSCModRateMax", 33000);
    si.SSCFreqDevMinPeak1 = GetDoubleFromIni(ini, c, "SSCFreqDevMinPeak1", -300);
    si.SSCFreqDevMaxPeak1 = GetDoubleFromIni(ini, c, "SSCFreqDevMaxPeak1", 300);
    // A peak in either window passes: a second window the template leaves
    // out repeats the first rather than pass a clock 2000 ppm off its rate.
    si.SSCFreqDevMinPeak2 = GetDoubleFromIni(ini, c, "SSCFreqDevMinPeak2", si.SSCFreqDevMinPeak1);
    si.SSCFreqDevMaxPeak2 = GetDoubleFromIni(ini, c, "SSCFreqDevMaxPeak2", si.SSCFreqDevMaxPeak1);
    si.SSCFreqDevMinTrough = GetDoubleFromIni(ini, c, "SSCFreqDevMinTrough", -5300);
    si.SSCFreqDevMaxTrough = GetDoubleFromIni(ini, c, "SSCFreqDevMaxTrough", -3700);
    si.SSCDfDtMax = GetDoubleFromIni(ini, c, "SSCDfDtMax", 1250);
    si.SSCDfDtWindowSize = GetDoubleFromIni(ini, c, "SSCDfDtWindowSize", 5e-7);
    si.SSCDfDtWindowSizeOutputMultiplier =
        GetDoubleFromIni(ini, c, "SSCDfDtWindowSizeOutputMultiplier", 0.5);
    if (si.TestType != kTestSsc) return;
    // df/dt is the largest change over the window divided by the multiplier:
    // ppm/us only when the multiplier is the window in us. A window of 0
    // measured 0 ppm/us and passed; a 5 us window read 2994 for 300.
    const double us = si.SSCDfDtWindowSize * 1e6;
    if (!(si.SSCDfDtWindowSize > 0))
        refuse_value(ini, c, "SSCDfDtWindowSize",
                     "is no window: df/dt is measured over a window above 0 s (5e-7, 0.5 us).");
    else if (!(std::fabs(si.SSCDfDtWindowSizeOutputMultiplier - us) <= 1e-9 * us))
        refuse_value(ini, c, "SSCDfDtWindowSizeOutputMultiplier",
                     FormatC("%sdivides the change over SSCDfDtWindowSize = %g s: the df/dt is in "
                             "ppm/us, as SSCDfDtMax is, only when it is that window in us, %g.",
                             ini.Find(c, "SSCDfDtWindowSizeOutputMultiplier")
                                 ? ""
                                 : "(not given: its default 0.5) ",
                             si.SSCDfDtWindowSize, us));
}

// The low-frequency limits are judged in the unit the row shows them in; a
// value written in another unit (a fraction for percent, seconds for us or
// ns, ns for seconds, mV for volts) moved a limit out of reach without a word
// (LfMinDutyCycle = 0.4 passed a 30 % duty capture).
void check_low_frequency_units(const ini::IniText& ini) {
    struct Unit {
        const char* key;
        double lo, hi;  // a given value outside [lo, hi] is in another unit (0 is "off")
        const char* says;
    };
    static constexpr const char* kUs = "is in us (0.6 for 0.6 us): below 0.001 it reads as seconds";
    static constexpr const char* kNs = "is in ns (20 for 20 ns): below 0.001 it reads as seconds";
    static constexpr const char* kPct =
        "is in percent (40 for 40 %): 1 or below reads as a fraction";
    static constexpr const char* kV = "is in volts (0.8 for 800 mV): 50 or above reads as mV";
    static constexpr Unit kUnits[] = {
        {"LfMinDutyCycle", 1, 100, kPct},
        {"LfMaxDutyCycle", 1, 100, kPct},
        {"LfMinBurst", 1e-3, 1e9, kUs},
        {"LfMaxBurst", 1e-3, 1e9, kUs},
        {"LfMinRepeat", 1e-3, 1e9, kUs},
        {"LfMaxRepeat", 1e-3, 1e9, kUs},
        {"LfMinBitDuration", 1e-3, 1e12, kNs},
        {"LfNomBitDuration", 1e-3, 1e12, kNs},
        {"LfMaxBitDuration", 1e-3, 1e12, kNs},
        {"LfMinPrepare", 1e-3, 1e12, kNs},
        {"LfMaxPrepare", 1e-3, 1e12, kNs},
        {"LfMaxRiseFall", 0, 1e-3,
         "is in seconds (4e-9 for 4 ns): 0.001 or above reads as ns or ps"},
        {"LfMinDiffVoltagePP", 0, 50, kV},
        {"LfMaxDiffVoltagePP", 0, 50, kV},
        {"LfMinDiffVoltageDC", 0, 50, kV},
        {"LfMaxDiffVoltageDC", 0, 50, kV},
        {"LfMaxCommonMode", 0, 50, kV},
    };
    for (const Unit& u : kUnits) {
        const auto text = ini.Get("common", u.key);
        if (!text) continue;
        const auto v = ini::ParseDouble(*text);
        if (v && *v > 0 && (*v < u.lo || *v > u.hi || (u.says == kPct && *v <= 1)))
            refuse_value(ini, "common", u.key, std::string(u.says) + ".");
    }
}

void read_low_frequency_limits(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view c = "common";
    si.LfBurstNum = GetIntFromIni(ini, c, "LfBurstNum", 0);
    // The burst measurement holds 1 to 5 bursts; another count was refused
    // later naming no key.
    if ((si.TestType == kTestLfps || si.TestType == kTestPwm) &&
        (si.LfBurstNum < 1 || si.LfBurstNum > 5))
        refuse_value(ini, c, "LfBurstNum",
                     ini.Find(c, "LfBurstNum")
                         ? "is no count of bursts to measure: 1 to 5."
                         : "is not given: it counts the bursts to measure, 1 to 5.");
    si.LfKeepCM = GetIntFromIni(ini, c, "LfKeepCM", 0);
    for (auto [key, field] : {std::pair{"LfMinDiffVoltagePP", &si.LfMinDiffVoltagePP},
                              {"LfMaxDiffVoltagePP", &si.LfMaxDiffVoltagePP},
                              {"LfMaxRiseFall", &si.LfMaxRiseFall},
                              {"LfMinDutyCycle", &si.LfMinDutyCycle},
                              {"LfMaxDutyCycle", &si.LfMaxDutyCycle},
                              {"LfMinBurst", &si.LfMinBurst},
                              {"LfMaxBurst", &si.LfMaxBurst},
                              {"LfMinRepeat", &si.LfMinRepeat},
                              {"LfMaxRepeat", &si.LfMaxRepeat},
                              {"LfMaxNoise", &si.LfMaxNoise}})
        *field = GetDoubleFromIni(ini, c, key, 0);
    si.LfGearCheck = GetIntFromIni(ini, c, "LfGearCheck", -1);
    si.LfAmplitudeCheck = GetIntFromIni(ini, c, "LfAmplitudeCheck", 0);
    si.LfTerminationCheck = GetIntFromIni(ini, c, "LfTerminationCheck", 0);
    si.LfLineReadCheck = GetIntFromIni(ini, c, "LfLineReadCheck", 0);
    for (auto [key, field] : {std::pair{"LfMinPrepare", &si.LfMinPrepare},
                              {"LfMaxPrepare", &si.LfMaxPrepare},
                              {"LfMinDiffVoltageDC", &si.LfMinDiffVoltageDC},
                              {"LfMaxDiffVoltageDC", &si.LfMaxDiffVoltageDC},
                              {"LfMinCommonMode", &si.LfMinCommonMode},
                              {"LfMaxCommonMode", &si.LfMaxCommonMode},
                              {"LfMinBitDuration", &si.LfMinBitDuration},
                              {"LfNomBitDuration", &si.LfNomBitDuration},
                              {"LfMaxBitDuration", &si.LfMaxBitDuration},
                              {"LfMinLrBitDurationTOL", &si.LfMinLrBitDurationTOL},
                              {"LfMaxLrBitDurationTOL", &si.LfMaxLrBitDurationTOL},
                              {"LfMinBitDurationTOL", &si.LfMinBitDurationTOL},
                              {"LfMaxBitDurationTOL", &si.LfMaxBitDurationTOL},
                              {"LfMinMinorDuration", &si.LfMinMinorDuration},
                              {"LfMaxMinorDuration", &si.LfMaxMinorDuration},
                              {"LfMinTransmitRatio", &si.LfMinTransmitRatio},
                              {"LfMaxTransmitRatio", &si.LfMaxTransmitRatio}})
        *field = GetDoubleFromIni(ini, c, key, 0);
    check_low_frequency_units(ini);
}

void read_preset_test(const ini::IniText& ini, SetupInfo& si) {
    const std::string_view c = "common";
    si.PresetTestType = truncated(GetDoubleFromIni(ini, c, "DoPresetTestType", 0));
    si.PresetTestMode = truncated(GetDoubleFromIni(ini, c, "PresetTestMode", 1.0));
}

// The extrapolated eye height; a command-line Rn or an earlier Rn method 2 keeps method 2.
// -1 when its Q value cannot be used.
int read_extrapolated_eye_height(const ini::IniText& ini, SetupInfo& si) {
    auto& settings = Settings();
    const std::string_view v = "VelkSeparation";
    si.DoEHEx = GetIntFromIni(ini, v, "DoEHEx", 0);
    if (si.DoEHEx) {
        if ((si.OptionFlags & kOptRn) || settings.gsdCmdRnRMSInput > 0) {
            si.EHExRnMethod = 2;
        } else {
            si.EHExRnMethod = GetIntFromIni(ini, v, "EHExRnMethod", 0);
            si.OptionFlags =
                std::uint8_t((si.OptionFlags & ~kOptRn) | (si.EHExRnMethod == 2 ? kOptRn : 0));
        }
        si.TemplateRnRMSInput = si.RnRMSInput = GetDoubleFromIni(ini, v, "RnRMSInput", 0) * 0.001;
        si.EHExQValue = GetDoubleFromIni(ini, v, "EHExQValue", -7.03449);
        si.EHExUIBegin = GetDoubleFromIni(ini, v, "EHExUIBegin", 0.45);
        si.EHExUIEnd = GetDoubleFromIni(ini, v, "EHExUIEnd", 0.55);
        si.EHExUIBinSize = GetIntFromIni(ini, v, "EHExUIBinSize", 0) * 1e-12;
        si.EHExVBinSize = GetDoubleFromIni(ini, v, "EHExVBinSize", 0.0001) * 0.001;
        si.EHExMode = GetIntFromIni(ini, v, "EHExMode", 0);
        si.EHExSeparateEye = GetIntFromIni(ini, v, "EHExSeparateEye", 0);
        si.EHExTruncateBinCount = GetIntFromIni(ini, v, "EHExTruncateBinCount", 0);
        si.EHExTailFitPoints = GetIntFromIni(ini, v, "EHExTailFitPoints", 10);
        si.EHExPtsForRnTailFit = GetIntFromIni(ini, v, "EHExPtsForRnTailFit", 5);
        si.EHExTnLimit = GetDoubleFromIni(ini, v, "EHExTnLimit", 0) * 0.001;
        si.EHExDn_ddLimit = GetDoubleFromIni(ini, v, "EHExDn_ddLimit", 0) * 0.001;
        si.EHExRnRMSLimit = GetDoubleFromIni(ini, v, "EHExRnRMSLimit", 0) * 0.001;
        return check_q_value(ini, v, "EHExQValue", si.EHExQValue);
    }
    return 0;
}

// The S-parameter channel. It is read with the template when a waveform is
// loaded (otherwise the load reads it). Returns 0, or -1 when the channel
// cannot be used: its failure is the template's.
int read_sparam_channel(const ini::IniText& ini, SetupInfo& si) {
    auto& settings = Settings();
    auto& capture = Capture();
    const std::string_view v = "VelkSeparation";
    si.DoSParmEmbed = GetIntFromIni(ini, v, "DoSParmEmbed", 0);
    if (si.DoSParmEmbed == 0) {
        si.SParamEmbedFlags = 0;
        settings.gacSParamName.clear();
        settings.gpsSparamData = nullptr;
        return 0;
    }
    si.SParamEmbedFlags = GetIntFromIni(ini, v, "SParamEmbedFlags", 0);
    si.SParamEmbedTrim = GetDoubleFromIni(ini, v, "SParamEmbedTrim", 0.1);
    std::string file;
    ini::Ini_GetString(ini, v, "SParamFile", file);
    if (save_SParam_name(file) < 0) {
        settings.gacSParamName.clear();
        settings.gpsSparamData = nullptr;
        return -1;
    }
    if (capture.gpWaveformData && SParam_name_set() &&
        load_SParam_data(capture.gpWaveformData->dSampleInterval) < 0)
        return -1;
    return 0;
}

// Letters that differ between two names, at most 3 (a misspelling is 1 or 2).
int name_distance(std::string_view a, std::string_view b) {
    if (a.size() > b.size() + 2 || b.size() > a.size() + 2) return 3;
    std::vector<int> row(b.size() + 1), next(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = int(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        next[0] = int(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same =
                std::tolower((unsigned char)a[i - 1]) == std::tolower((unsigned char)b[j - 1]);
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (same ? 0 : 1)});
        }
        std::swap(row, next);
    }
    return std::min(row[b.size()], 3);
}

// A key as it shows: without the characters a pasted or joined file carries
// unseen (byte-order mark, zero-width and no-break spaces, word joiner),
// which make it another key.
std::string shown(std::string key) {
    for (const char* unseen : {"\xEF\xBB\xBF", "\xE2\x80\x8B", "\xE2\x80\x8C", "\xE2\x80\x8D",
                               "\xE2\x81\xA0", "\xC2\xA0"})
        for (std::size_t at; (at = key.find(unseen)) != std::string::npos;)
            key.erase(at, std::strlen(unseen));
    return key;
}

// Where the template gives a limit key it does not read: in another section,
// misspelt in its own section (a key no test reads), or on a line without
// "=". Empty when it gives it nowhere.
std::string where_else(const ini::IniText& ini, const LimitKey& k) {
    for (const auto& x : ini.Entries())
        if (ini::SameName(x.key, k.key) && !ini.Asked(x.section, x.key))
            return FormatC("line %d has it in [%s], where it is not read", x.line,
                           x.section.c_str());
    for (const auto& x : ini.Entries())
        if (ini::SameName(x.section, k.section) && !ini.Asked(x.section, x.key) &&
            name_distance(shown(x.key), k.key) <= 2)
            return FormatC("line %d has %s%s, which no test reads", x.line, x.key.c_str(),
                           shown(x.key) != x.key ? " (with a character that does not show)" : "");
    for (const auto& x : ini.Strays())
        if (x.key.starts_with(k.key) &&
            (x.key.size() == std::strlen(k.key) || std::strchr(" \t:", x.key[std::strlen(k.key)])))
            return FormatC("line %d has it without \"=\"", x.line);
    return {};
}

}  // namespace

namespace {

// A value that does not convert refuses the template: a limit a user wrote
// is never silently off.
template <class T>
T number_or_default(const ini::IniText& ini, std::string_view section, std::string_view key, T def,
                    int (*get)(const ini::IniText&, std::string_view, std::string_view, T&)) {
    T v = def;
    const int r = get(ini, section, key, v);
    if (r == ini::kIniFound) return v;
    if (r != ini::kIniBadNumber) return def;
    // A number that is no integer, given to a key that counts or switches:
    // say so, rather than that it is no number.
    if constexpr (std::is_integral_v<T>) {
        const auto d = ini::ParseDouble(raw_value(ini, section, key));
        if (d && *d == std::trunc(*d) && std::fabs(*d) <= double(std::numeric_limits<T>::max()))
            refuse_value(ini, section, key,
                         "takes a whole number written without a point or exponent: write " +
                             std::to_string(T(*d)) + ".");
        else if (d)
            refuse_value(ini, section, key, "is not a whole number, which this key takes.");
        else
            refuse_value(ini, section, key, "does not convert to a number.");
    } else {
        refuse_value(ini, section, key, "does not convert to a number.");
    }
    return def;
}

}  // namespace

int GetIntFromIni(const ini::IniText& ini, std::string_view section, std::string_view key,
                  int def) {
    return number_or_default<int>(ini, section, key, def, ini::Ini_GetInt);
}

double GetDoubleFromIni(const ini::IniText& ini, std::string_view section, std::string_view key,
                        double def) {
    return number_or_default<double>(ini, section, key, def, ini::Ini_GetDouble);
}

float GetFloatFromIni(const ini::IniText& ini, std::string_view section, std::string_view key,
                      float def) {
    const double v = GetDoubleFromIni(ini, section, key, def);
    // Beyond the single-precision range the value would become an infinity.
    if (std::fabs(v) > double(std::numeric_limits<float>::max())) {
        refuse_value(ini, section, key,
                     FormatC("is beyond the largest value this key holds (%.3g).",
                             double(std::numeric_limits<float>::max())));
        return def;
    }
    return float(v);
}

void parse_pattern_values(std::string_view text, int slot, int length) {
    auto& settings = Settings();
    auto& values = settings.gadPatternValues[std::size_t(slot)];
    const std::string t(text);
    constexpr std::string_view kNumberChars = "0123456789.e";
    std::size_t at = 0;
    int index = 0;
    while (index <= length) {
        at = t.find_first_of(kNumberChars, at);
        if (at == std::string::npos) break;
        values[std::size_t(index++)] = c_strtod(t.c_str() + at, nullptr);
        at = t.find_first_not_of(kNumberChars, at);
        if (at == std::string::npos) break;
    }
    VelkPatDef& def = settings.setup_info.Patterns[std::size_t(slot)];
    def.ulPatDefLength = std::uint32_t(length);
    def.pdExpectedCounts = values.data();
}

std::string TooLargeMessage(std::string_view what, const std::string& path) {
    struct stat st {};
    const unsigned long long size = ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
    return FormatC("%.*s \"%s\" is %llu bytes, above the limit of %zu bytes; it is not read.",
                   int(what.size()), what.data(), path.c_str(), size, ini::kMaxIniFileBytes);
}

int save_SParam_name(std::string text) {
    auto& settings = Settings();
    if (text.empty()) {
        settings.gacSParamName.clear();
        return 0;
    }
    const auto dot = text.rfind('.');
    if (dot != std::string::npos) {
        for (std::size_t i = dot; i < text.size(); ++i)
            if (text[i] >= 'A' && text[i] <= 'Z') text[i] = char(text[i] - 'A' + 'a');
        if (text.compare(dot, std::string::npos, ".s4p") != 0) {
            ReportFailure("Invalid S-Parameter File",
                          "An invalid S-Parameter file \"" + text +
                              "\" has been specified.\nPlease check the S-Param file specified "
                              "in the template file.",
                          0);
            return -1;
        }
        text.resize(dot);
    }
    settings.gacSParamName = text;
    return 0;
}

int load_template_file(std::string_view folder, std::string_view outName) {
    return UpdateTemplateSettings(folder, outName);
}

int UpdateTemplateSettings(std::string_view folder, std::string_view outName) {
    auto& settings = Settings();
    settings.sLimits.TemplatePath = SelectedTemplatePath();
    const int status =
        get_limits_and_settings(settings.sLimits, settings.sTransitionLimits, settings.setup_info);
    const RunTemplate read = RunTemplateNames();
    settings.gsReadTemplate =
        status < 0 ? std::string() : CleanCell(read.technology) + " \\ " + CleanCell(read.name);
    if (status < 0) generate_output_report(folder, outName, "Error reading template file.");
    // The eye plots drew the previous template's masks.
    clear_plots();
    return status;
}

namespace {

// A template that cannot be read: the path used, in full, and why.
std::string template_access_message(const std::string& path) {
    std::error_code ec;
    const std::string used = std::filesystem::absolute(path, ec).string();
    const bool there = std::filesystem::exists(path, ec);
    std::string text = "Error accessing template file \"" + path + "\": ";
    text += there ? "it cannot be read" : "no such file";
    if (used != path) text += "; looked for \"" + used + "\"";
    return text + ".";
}

// Why the file read is no template, or empty when it may be one: a NUL byte
// (no text holds one), or lines of which none is a "Key = value" line under
// a [section] header.
std::string not_a_template(const ini::IniText& ini, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char buf[65536];
    uint64_t at = 0;
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        const auto n = std::size_t(in.gcount());
        if (const void* z = std::memchr(buf, '\0', n))
            return FormatC("byte %llu is 0x00, which no text holds.",
                           static_cast<unsigned long long>(
                               at + std::size_t(static_cast<const char*>(z) - buf)));
        at += n;
    }
    for (const auto& e : ini.Entries())
        if (!e.section.empty()) return {};
    // A file of blanks and comments gives every default, as it always has.
    if (ini.Entries().empty() && ini.Strays().empty()) return {};
    return "it holds no \"Key = value\" line under a [section] header.";
}

}  // namespace

int get_limits_and_settings(EyeLimits& limits, EyeLimits& transitionLimits, SetupInfo& si) {
    ini::IniText ini;
    ini.SetInlineComments(true);
    if (const int r = ini.ReadFromFile(limits.TemplatePath); r != 0) {
        Record().gbLineRefused = true;
        ReportFailure(kReadTemplateTitle,
                      r == ini::kIniTooLarge ? TooLargeMessage("Template file", limits.TemplatePath)
                                             : template_access_message(limits.TemplatePath),
                      0);
        return r < 0 ? r : -1;
    }
    // A file of no key under a section (a capture, a truth file, an empty
    // file named by mistake) would run on defaults the user never chose.
    if (const std::string why = not_a_template(ini, limits.TemplatePath); !why.empty()) {
        Record().gbLineRefused = true;
        ReportFailure(kReadTemplateTitle,
                      "Template file \"" + limits.TemplatePath + "\" is not a template: " + why, 0);
        return -1;
    }
    int status = 0;
    g_refused = false;
    read_test_selection(ini, si);
    if (read_rate_and_base_limits(ini, si) < 0) status = -1;
    read_test_settings_overrides(ini);
    read_dual_port(ini, si);
    if (read_jitter_separation(ini, si) < 0) status = -1;
    read_eye_masks(ini, si, limits, transitionLimits);
    read_eye_margins(ini, si, limits);
    read_eye_analysis(ini, si);
    read_patterns(ini, si);
    if (read_ctle(ini, si) < 0) status = -1;
    read_dfe_loops(ini, si);
    read_dfe_taps(ini, si);
    if (read_sparam_channel(ini, si) < 0) status = -1;
    read_compliance_pattern(ini, si);
    read_ssc_limits(ini, si);
    read_low_frequency_limits(ini, si);
    read_preset_test(ini, si);
    if (read_extrapolated_eye_height(ini, si) < 0) status = -1;
    if (g_refused) status = -1;
    // Where each limit of the table was given, before the unread keys are listed.
    LimitSources& sources = Settings().sLimitSources;
    sources.bRead = true;
    sources.lines.clear();
    sources.logged.clear();
    sources.elsewhere.clear();
    for (const LimitKey& k : LimitKeys()) {
        const ini::IniText::Entry* e = ini.Find(k.section, k.key);
        sources.lines.push_back(e ? e->line : 0);
        sources.elsewhere.push_back(e ? std::string() : where_else(ini, k));
    }
    log_keys_not_used(ini);

    // Without a transition eye of its own, the transition record is the eye record.
    if (si.HasTransitionEye == 0 && transitionLimits.Upper == 0) transitionLimits = limits;
    // Checks this template leaves off, named once per read, before any
    // capture is read (a refused capture never reaches the judging).
    if (status == 0) {
        const unsigned road = RunRoad(si, si.OfferVelkSeparationOption || si.UseDualPort);
        for (std::string& line :
             ChecksOffLines(si, limits, transitionLimits, road, sources, limits.TemplatePath)) {
            log_only(kReadTemplateTitle, line);
            sources.logged.push_back(std::move(line));
        }
    }
    main_set_eye_display_select();
    return status;
}

}  // namespace corvane::app
