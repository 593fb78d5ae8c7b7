// Every shipped template on a generator capture, and the preset road, give the
// report rows and key figures stored in stored_results.txt, bit for bit: work
// on speed and memory must leave every result as it was. Key figures are
// stored exactly (hexadecimal floating point); rows without the date, time
// and file name.
//
// A change that means to move results rewrites the file: run the test with
// CORVANE_STORE_RESULTS=1 and review the difference.
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "PresetTest.hpp"
#include "corvane/ui/ui.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

const fs::path kStored = fs::path(CORVANE_TESTS_APP) / "stored_results.txt";

siggen::NrzConfig Nrz(double ui, std::size_t bits, siggen::PatternKind pattern) {
    siggen::NrzConfig c;
    c.ui_s = ui;
    c.sample_interval_s = ui / 16;
    c.bits = bits;
    c.pattern.kind = pattern;
    c.swing_v = 1.0;
    c.edge.rise_2080_s = ui / 4;
    c.eq = siggen::tx_eq_from_db(0, -3.5);
    c.jitter.rj_rms_s = 1e-12;
    c.jitter.pj_amp_s = 3e-12;
    c.jitter.pj_freq_hz = 2e6;
    return c;
}

// A capture written into dir, and the file switches that name it.
using CaptureMaker = std::function<std::vector<std::string>(const fs::path&)>;

struct Case {
    const char* templ;
    CaptureMaker capture;
};

const Case kCases[] = {
    {"PCIe_2.5GT/TX_Eye",
     [](const fs::path& d) {
         return Differential(d, Nrz(400e-12, 12000, siggen::PatternKind::prbs7));
     }},
    {"PCIe_5GT/TX_Jitter",
     [](const fs::path& d) {
         return Differential(d, Nrz(200e-12, 12000, siggen::PatternKind::prbs7));
     }},
    {"PCIe_8GT/TX_CTLE_DFE",
     [](const fs::path& d) {
         siggen::NrzConfig c = Nrz(125e-12, 12000, siggen::PatternKind::prbs15);
         c.channel_pole1_hz = 3e9;
         return Differential(d, c);
     }},
    {"PCIe_8GT/Base",
     [](const fs::path& d) {
         siggen::NrzConfig c = Nrz(125e-12, 12000, siggen::PatternKind::compliance);
         c.outputs.pair = true;
         c.pair.cm_dc_v = 0.2;
         return Pair(d, siggen::generate_nrz(c));
     }},
    {"PCIe_8GT/Presets",
     [](const fs::path& d) {
         return Differential(d, siggen::preset_config(siggen::PresetSet::gen3, 7, {}));
     }},
    {"USB3/SSC",
     [](const fs::path& d) {
         siggen::NrzConfig c = Nrz(200e-12, 0, siggen::PatternKind::clock);
         c.sample_interval_s = 40e-12;
         c.bits = 400000;
         c.jitter.ssc_shape = siggen::SscShape::triangular;
         c.jitter.ssc_ppm = 4500;
         c.jitter.ssc_freq_hz = 31.5e3;
         return Differential(d, c);
     }},
    {"USB3/LFPS",
     [](const fs::path& d) {
         siggen::LfpsConfig c;
         c.bursts = 4;
         c.period_s = 50e-9;
         c.high_v = 0.5;
         c.low_v = -0.5;
         c.outputs.pair = true;
         c.pair.cm_dc_v = 0.05;
         return Pair(d, siggen::generate_lfps(c));
     }},
    {"MPHY/PWM_G1",
     [](const fs::path& d) {
         siggen::PwmConfig c;
         c.bit_s = 166.7e-9;
         c.high_v = 0.15;
         c.low_v = -0.15;
         c.outputs.pair = true;
         c.pair.cm_dc_v = 0.2;
         return Pair(d, siggen::generate_pwm(c));
     }},
};

std::string Exact(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", v);
    return text;
}

// The figures of the run just made that rows print rounded, exactly.
std::string KeyFigures() {
    const VelkCompData& g = corvane::app::Record().gsVelkCompData;
    const BrellixEyeResults& e = corvane::app::Record().calc_data.sEyeResults;
    std::string out;
    for (double v :
         {g.dTjAtBER, g.dRjRMS, g.dDjDeltaDelta, g.dMeanUI, g.dTjLeft, g.dTjRight,
          double(g.fEyeHeightTop), double(g.fEyeHeightBottom), double(g.fTMarginLeft),
          double(g.fTMarginRight), g.dSSCModulationRate, g.dSSCFreqDevMinTrough, e.dMinUI, e.dMaxUI,
          e.dMeanUI, e.dMaxPeakPeak, e.dMaxMedianPeak, e.dMeanMeanPeak, e.dRmsJitter})
        out += "\t" + Exact(v);
    out += "\t" + std::to_string(g.iCTLEIndex);
    return out;
}

// A row's cells without the ones that change from run to run.
std::string Stable(const Row& row) {
    std::string out;
    for (const auto& [column, cell] : row.cells)
        if (column != "File Name" && column != "Date" && column != "Time")
            out += "\t" + column + "=" + cell;
    return out;
}

class StoredResultsTest : public RoadTest {
  protected:
    void SetUp() override {
        RoadTest::SetUp();
        CopyShippedTemplates();
        data_ = root_ / "data";
    }
    void TearDown() override {
        PresetFreeTables();
        RoadTest::TearDown();
    }
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        for (const Case& c : kCases) {
            fs::remove_all(data_);
            fs::create_directories(data_);
            std::vector<std::string> args = {"/SM", "/nf",   "/d", data_.string(),
                                             "/o",  "r.txt", "/t", c.templ};
            const auto files = c.capture(data_);
            args.insert(args.end(), files.begin(), files.end());
            ui::ResetRunTime();
            EXPECT_EQ(Run(args), 0) << c.templ;
            const auto rows = ReportRows(data_ / "r.txt");
            EXPECT_EQ(rows.size(), 1u) << c.templ;
            for (const Row& r : rows) lines.push_back(std::string(c.templ) + Stable(r));
            lines.push_back(std::string(c.templ) + " figures" + KeyFigures());
        }
        // The preset road over three presets of a Gen3 run.
        fs::remove_all(data_);
        fs::create_directories(data_);
        siggen::PresetRunSpec spec;
        spec.presets = {4, 5, 6};
        for (const auto& p : siggen::preset_captures(siggen::PresetSet::gen3, spec))
            siggen::write_swf((data_ / ("tx_P" + std::to_string(p.preset) + "_d_.swf")).string(),
                              p.capture.diff, p.capture.sample_interval_s);
        ui::ResetRunTime();
        EXPECT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/s"}), 0);
        // The results file lists every preset of the set, then a blank line.
        std::string text;
        for (const auto& l : corvane_test::Lines(ReadFile(data_ / kPresetResultsName)))
            if (!l.empty()) text += l + "\n";
        WriteFile(data_ / "presets.txt", text);
        for (const Row& r : ReportRows(data_ / "presets.txt"))
            lines.push_back("presets" + Stable(r));
        return lines;
    }
    fs::path data_;
};

TEST_F(StoredResultsTest, EveryTemplateGivesTheStoredRowsAndFigures) {
    const auto lines = Lines();
    PresetFreeTables();
    Rebaseline();  // the library's working state after its analyses
    if (std::getenv("CORVANE_STORE_RESULTS")) {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        WriteFile(kStored, text);
        GTEST_SKIP() << "stored " << lines.size() << " lines in " << kStored;
    }
    const auto stored = corvane_test::Lines(ReadFile(kStored));
    ASSERT_EQ(stored.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], stored[i]);
    // A second pass over the same captures reuses whatever the first left
    // behind (cached blocks, working state) and gives the same.
    EXPECT_EQ(Lines(), lines);
}

}  // namespace
