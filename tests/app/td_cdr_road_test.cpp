// The time-domain-CDR road (the template's efficient mode) against the
// general road on the same capture: with the same equaliser and loop
// settings both recover the same jitter, so RJ, TJ and the verdict agree,
// and no RMS exceeds half the peak-to-peak of the sequence it comes from.
#include <string>

#include "road_fixture.hpp"
#include "siggen/siggen.hpp"

namespace {

using namespace corvane_test;

// 8 GT/s PRBS15 behind a 3 GHz channel pole (none: a flat-topped eye), a
// quarter-UI edge at 8 samples a UI and 0.5 ps RJ.
siggen::NrzConfig Capture8G(std::size_t bits, bool channel) {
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

struct RoadCase {
    const char* name;
    // Lines put in front of the shipped template's [common] keys ("" keeps it).
    const char* settings;
    std::size_t bits;
    bool channel;
    // The general road also judges the eye against its mask: on a
    // flat-topped eye the adapted tap leaves the non-transition eye inside
    // it. The time-domain-CDR road measures no mask.
    bool general_mask_fails = false;
};

// The loop of order 2 on one CTLE; the shipped equaliser (seven CTLEs, DFE
// order 1); the loop with its taps held to their limits; the windowed loop
// of orders 2 and 3 (SSC mode on a capture without spread). The loops' block
// counts fit the capture.
const RoadCase kRoads[] = {
    {"order 2", "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nCDRIterations = 150\n", 6000, true},
    {"shipped equaliser", "", 6000, true},
    {"order 2, taps held to their limits, no channel",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nCDRIterations = 150\nApplyMinMaxDFE = 1\n",
     6000, false, true},
    {"windowed order 2",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 2\nCDRIterations = 200\nSSCMode = 1\n", 8000,
     true},
    {"windowed order 3",
     "CTLEFilterCount = 1\nDFEOrderOfOperation = 3\nCDRIterations = 200\nSSCMode = 1\n", 8000,
     true},
};

// A row's cells, named, for a failure message.
std::string Cells(const Row& row) {
    std::string out;
    for (const auto& [name, value] : row.cells) out += name + " = " + value + "\n";
    return out;
}

class TdCdrRoadTest : public ShippedRoadTest {
  protected:
    // The shipped CTLE and DFE template with `settings` and, for the
    // time-domain-CDR road, the efficient mode; the key lines come first
    // in [common], so they replace the shipped ones.
    void AddVariant(const char* name, const std::string& settings) {
        std::string text =
            ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_8GT" / "TX_CTLE_DFE.dat");
        for (const char* key : {"CTLEFilterCount = ", "DFEOrderOfOperation = "}) {
            if (settings.find(key) == std::string::npos) continue;
            const std::size_t at = text.find(std::string("\n") + key);
            text.erase(at + 1, text.find('\n', at + 1) - at);
        }
        const std::string common = "[common]\n";
        text.insert(text.find(common) + common.size(), settings);
        AddTemplate("PCIe_8GT", std::string(name) + ".dat", text);
    }
    Row RunOn(const char* templ) {
        fs::remove(data_ / "r.txt");
        EXPECT_EQ(
            Run({"/SM", "/f", "/d", data_.string(), "/o", "r.txt", "/t", templ, "/s", "cap.swf"}),
            0);
        const auto rows = ReportRows(data_ / "r.txt");
        EXPECT_EQ(rows.size(), 1u) << ReadFile(data_ / "r.txt");
        return rows.empty() ? Row{} : rows[0];
    }
};

TEST_F(TdCdrRoadTest, AgreesWithTheGeneralRoadOnTheSameCapture) {
    for (const RoadCase& c : kRoads) {
        SCOPED_TRACE(c.name);
        Differential(data_, Capture8G(c.bits, c.channel));
        AddVariant("general", c.settings);
        AddVariant("td_cdr", std::string("RunEfficientMode = 1\n") + c.settings);
        const Row general = RunOn("PCIe_8GT/general");
        // The library keeps its working state (with the loop's traces) from
        // the first run on.
        if (&c == kRoads) Rebaseline();
        const Row td = RunOn("PCIe_8GT/td_cdr");
        EXPECT_EQ(general["Pass / Fail"], c.general_mask_fails ? "Fail" : "Pass") << Cells(general);
        if (c.general_mask_fails) EXPECT_NE(general["Total Eye Violations"], "0");
        EXPECT_EQ(td["Pass / Fail"], "Pass") << Cells(td);
        // The random part is a part of the filtered jitter: its RMS lies
        // within half that sequence's peak to peak.
        EXPECT_LE(td.Num("Rj (RMS)"), td.Num("Max Peak-to-Peak Jitter") / 2);
        EXPECT_LE(general.Num("Rj (RMS)"), general.Num("Max Peak-to-Peak Jitter") / 2);
        // The loop's own wander adds to the jitter the ideal clock sees (the
        // windowed loop's positions move a few columns of 1.25 ps): a
        // quarter of the general road's TJ, and of its RJ, covers it.
        EXPECT_NEAR(td.Num("Tj@E-12"), general.Num("Tj@E-12"), 0.25 * general.Num("Tj@E-12"));
        EXPECT_NEAR(td.Num("Rj (RMS)"), general.Num("Rj (RMS)"), 0.25 * general.Num("Rj (RMS)"));
    }
}

}  // namespace
