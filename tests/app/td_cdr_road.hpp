// The time-domain-CDR road (the template's efficient mode) against the
// general road on the same capture, for the suite and its long sweeps.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "road_fixture.hpp"
#include "siggen/siggen.hpp"

namespace corvane_test {

// 8 GT/s PRBS15 behind a 3 GHz channel pole (none: a flat-topped eye), a
// quarter-UI edge at 8 samples a UI and 0.5 ps RJ.
inline siggen::NrzConfig Capture8G(std::size_t bits, bool channel) {
    siggen::NrzConfig c;
    c.ui_s = 125e-12;
    c.sample_interval_s = 15.625e-12;
    c.bits = bits;
    c.pattern.kind = siggen::PatternKind::prbs15;
    c.swing_v = 0.8;
    c.edge.rise_2080_s = 31.25e-12;
    c.jitter.rj_rms_s = 0.5e-12;
    c.channel_pole1_hz = channel ? 3e9 : 0.0;
    return c;
}

// The 8 GT/s compliance pattern as a transmitter at `ppm` off the nominal
// rate sends it, behind a 3 GHz pole, with 3.5 ps RJ, over the 104,000 UI
// the windowed loop's default 3000 blocks need.
inline siggen::NrzConfig Compliance8G(double ppm, std::uint64_t seed = 1) {
    siggen::NrzConfig c = Capture8G(104000, true);
    c.pattern.kind = siggen::PatternKind::compliance;
    c.edge.rise_2080_s = 25e-12;
    c.jitter.rj_rms_s = 3.5e-12;
    c.jitter.freq_offset_ppm = ppm;
    c.seed = seed;
    return c;
}

// The generator's mean unit interval, ps: the least-squares slope of its
// edges without their injected jitter against their bit indices, the line
// the recovered clock's mean unit interval is fitted as.
inline double TruthMeanUiPs(const siggen::Truth& t) {
    const std::size_t n = t.edge_times_s.size();
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += double(t.edge_ui[i]);
        my += t.edge_times_s[i] - t.edge_jitter_s[i];
    }
    mx /= double(n);
    my /= double(n);
    double sxy = 0.0, sxx = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = double(t.edge_ui[i]) - mx;
        sxy += dx * (t.edge_times_s[i] - t.edge_jitter_s[i] - my);
        sxx += dx * dx;
    }
    return sxy / sxx * 1e12;
}

// TJ at 1e-12 from RJ alone is 2 x 7.03 x RJ; on such a capture the
// residual inter-symbol jitter behind the CTLE and one tap and the loop's
// wander of a few 1.25 ps columns stay under a tenth of a UI on top.
inline double LoopTjBoundPs(const siggen::NrzConfig& c) {
    return 2.0 * 7.03 * c.jitter.rj_rms_s * 1e12 + 0.1 * c.ui_s * 1e12;
}

struct RoadCase {
    const char* name;
    // "Key = value" lines set in the shipped template's [common] ("" keeps it).
    const char* settings;
    std::size_t bits;
    bool channel;
    // Both roads judge the eye against its mask: on a flat-topped eye the
    // tap the loop adapts pushes the non-transition eye into it.
    bool general_mask_fails = false;
};

// The loop (orders 2 and 3) adapts the taps on both roads, each applying
// them within the template's limits; order 1 leaves them to each road's own
// DFE step.
inline bool AdaptsTaps(const RoadCase& c) {
    const std::string s = c.settings;
    return s.find("DFEOrderOfOperation = 2") != std::string::npos ||
           s.find("DFEOrderOfOperation = 3") != std::string::npos;
}

// A row's cells, named, for a failure message.
inline std::string Cells(const Row& row) {
    std::string out;
    for (const auto& [name, value] : row.cells) out += name + " = " + value + "\n";
    return out;
}

class TdCdrRoadTest : public ShippedRoadTest {
  protected:
    // The shipped CTLE and DFE template with `settings` ("Key = value"
    // lines) in [common] in place of the shipped lines of those keys.
    void AddVariant(const char* name, const std::string& settings) {
        std::string text =
            ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_8GT" / "TX_CTLE_DFE.dat");
        for (const std::string& line : Lines(settings)) {
            const std::string key = "\n" + line.substr(0, line.find(" = ") + 3);
            const std::size_t at = text.find(key);
            if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
        }
        const std::string common = "[common]\n";
        text.insert(text.find(common) + common.size(), settings);
        AddTemplate("PCIe_8GT", std::string(name) + ".dat", text);
    }
    // `extra`: command-line arguments after the run's own.
    Row RunOn(const char* templ, const std::vector<std::string>& extra = {}) {
        fs::remove(data_ / "r.txt");
        std::vector<std::string> args = SilentUnlessShown(
            {"/f", "/d", data_.string(), "/o", "r.txt", "/t", templ, "/s", "cap.swf"});
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(Run(args), 0);
        const auto rows = ReportRows(data_ / "r.txt");
        EXPECT_EQ(rows.size(), 1u) << ReadFile(data_ / "r.txt");
        return rows.empty() ? Row{} : rows[0];
    }

    // The general and the time-domain-CDR road on one capture, both with
    // the shipped template's settings plus `settings`, and `extra` on the
    // command line.
    std::pair<Row, Row> BothRoads(const siggen::NrzConfig& c, const std::string& settings = "",
                                  const std::vector<std::string>& extra = {}) {
        Differential(data_, c);
        return BothRoadsOnTheCapture(settings, extra);
    }
    // As BothRoads, on the capture already in the data folder.
    std::pair<Row, Row> BothRoadsOnTheCapture(const std::string& settings = "",
                                              const std::vector<std::string>& extra = {}) {
        AddVariant("general", settings);
        AddVariant("td_cdr", "RunEfficientMode = 1\n" + settings);
        const Row general = RunOn("PCIe_8GT/general", extra);
        Rebaseline();
        const Row td = RunOn("PCIe_8GT/td_cdr", extra);
        return {general, td};
    }

    // An over-equalising CTLE (the shipped third, chosen on the command
    // line) leaves tap 1 far below 0, so the feedback steps against each edge
    // after a short bit. Switched inside the edge, the step took the
    // equalised record back across the threshold for a few picoseconds: two
    // crossings the signal does not have, seen once the samples lie closer
    // than that. With DFE order 1, TJ read 1456 to 2357 ps from 15 samples a
    // UI on the time-domain-CDR road and 742 ps from 32 on the general road;
    // with the loop of order 2, 2246 ps from 16 and 511 ps from 32. Every
    // edge crosses once: no two crossings closer than half a UI, one verdict,
    // both roads within 2 % of each other (they equalise one record at the
    // same switches) and TJ within 10 % over the sample intervals (the
    // coarsest grid interpolates the crossings least well).
    void ExpectOneTjAtEverySampleInterval(const std::string& settings, std::size_t bits,
                                          std::initializer_list<int> samples_a_ui) {
        std::vector<double> tj;
        for (const int samples : samples_a_ui) {
            SCOPED_TRACE(testing::Message() << samples << " samples a UI");
            siggen::NrzConfig c = Capture8G(bits, true);
            c.sample_interval_s = c.ui_s / samples;
            c.jitter.rj_rms_s = 3.5e-12;
            const auto [general, td] = BothRoads(c, settings, {"/C", "3", "/Dt1", "-29.6"});
            for (const Row* row : {&general, &td}) {
                EXPECT_EQ((*row)["Pass / Fail"], "Pass") << Cells(*row);
                EXPECT_EQ((*row)["CTLE Index"], "3");
                EXPECT_LT(row->Num("DFE Tap1"), -20.0);
                EXPECT_GT(row->Num("Min Time Between Crossovers"), 62.5);
            }
            EXPECT_NEAR(td.Num("Tj@E-12"), general.Num("Tj@E-12"), 0.02 * general.Num("Tj@E-12"));
            tj.push_back(td.Num("Tj@E-12"));
        }
        const auto [lo, hi] = std::minmax_element(tj.begin(), tj.end());
        EXPECT_LE(*hi, 1.10 * *lo) << "TJ from " << *lo << " to " << *hi << " ps";
    }

    // Both roads on one capture with the same equaliser and loop settings:
    // the same verdict (mask included), RJ and TJ within a quarter of the general road's
    // (the time-domain-CDR road equalises along its own clock, and the
    // windowed loop's position wanders a few columns of 1.25 ps), and no RJ
    // beyond half the peak to peak of the filtered jitter it is part of.
    // `first`: the scenario's first analysis, after which the library keeps
    // its working state (with the loop's traces).
    void ExpectAgreement(const RoadCase& c, bool first) {
        SCOPED_TRACE(c.name);
        Differential(data_, Capture8G(c.bits, c.channel));
        AddVariant("general", c.settings);
        AddVariant("td_cdr", std::string("RunEfficientMode = 1\n") + c.settings);
        const Row general = RunOn("PCIe_8GT/general");
        if (first) Rebaseline();
        const Row td = RunOn("PCIe_8GT/td_cdr");
        for (const Row* row : {&general, &td}) {
            EXPECT_EQ((*row)["Pass / Fail"], c.general_mask_fails ? "Fail" : "Pass") << Cells(*row);
            if (c.general_mask_fails) {
                EXPECT_NE((*row)["Total Eye Violations"], "0");
            }
        }
        if (AdaptsTaps(c)) {
            EXPECT_EQ(td["DFE Tap1"], general["DFE Tap1"]);
        }
        EXPECT_LE(td.Num("Rj (RMS)"), td.Num("Max Peak-to-Peak Jitter") / 2);
        EXPECT_LE(general.Num("Rj (RMS)"), general.Num("Max Peak-to-Peak Jitter") / 2);
        EXPECT_NEAR(td.Num("Tj@E-12"), general.Num("Tj@E-12"), 0.25 * general.Num("Tj@E-12"));
        EXPECT_NEAR(td.Num("Rj (RMS)"), general.Num("Rj (RMS)"), 0.25 * general.Num("Rj (RMS)"));
    }
};

}  // namespace corvane_test
