// Preset sets with one file at fault: another rate, a record cut below one
// repetition of the pattern, another preset's capture under a preset's name,
// two files swapped, several files for one preset. Each faulty row says why,
// every row measured against it too, and every other row holds its truth.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GenerateReport.hpp"
#include "PresetTest.hpp"
#include "analysis/filewriters/filewriters.hpp"
#include "app_fixture.hpp"
#include "siggen/siggen.hpp"
#include "velk/transmitter.h"

namespace {

using namespace corvane::app;
using corvane_test::Cells;
using corvane_test::Lines;
using corvane_test::ReadFile;
namespace fs = std::filesystem;
namespace fw = filewriters;

class PresetFaultTest : public corvane_test::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        data_ = root_ / "data";
        fs::create_directories(data_);
        PresetSetReducedSwing(0);
        VelkPresetEntry* t = refs_.data();
        VelkHandle none = 0;
        ASSERT_EQ(Velk_RESET_PRESETS(1, 11, nullptr, &t, &none), 0u);
        Velk_HANDLE_FREE(none);
        for (const auto& c : siggen::preset_captures(siggen::PresetSet::gen3, {})) {
            caps_[c.preset] = c.capture;
            vb_[c.preset] = c.capture.truth.level_high_v - c.capture.truth.level_low_v;
        }
    }
    void TearDown() override {
        PresetFreeTables();
        AppTest::TearDown();
    }
    fs::path File(int p, const std::string& stem = "tx", const std::string& tail = "") const {
        return data_ / (stem + "_P" + std::to_string(p) + "_d_" + tail + ".swf");
    }
    // Preset `capture`'s samples under preset p's name, their interval scaled.
    void Write(int p, int capture, double scale = 1.0, double keep = 1.0,
               const std::string& stem = "tx", const std::string& tail = "") {
        const siggen::Capture& c = caps_.at(capture);
        std::vector<float> v(c.diff.begin(),
                             c.diff.begin() + std::ptrdiff_t(double(c.diff.size()) * keep));
        fw::WriteFile(File(p, stem, tail).string(), fw::Swf(v, float(c.sample_interval_s * scale)));
    }
    void WriteSet() {
        for (int p = 0; p < 11; ++p) Write(p, p);
    }
    // Cells by preset after a folder run.
    std::map<int, std::vector<std::string>> Run(const std::string& kind = "/s") {
        fs::remove(data_ / kPresetResultsName);
        corvane::ui::ResetRunTime();
        EXPECT_EQ(AppTest::Run({"/SM", "/P", "/d", data_.string(), kind}), 0);
        std::map<int, std::vector<std::string>> rows;
        for (const auto& line : Lines(ReadFile(data_ / kPresetResultsName))) {
            const auto cells = Cells(line);
            if (cells.size() < 8 || cells[1].size() < 2 || cells[1][0] != 'P' ||
                !std::isdigit(static_cast<unsigned char>(cells[1][1])))
                continue;
            rows[std::stoi(cells[1].substr(1))] = cells;
        }
        EXPECT_EQ(rows.size(), 11u);
        return rows;
    }
    // Presets with a figure measured against p.
    std::set<int> Dependants(int p) const {
        std::set<int> out;
        for (int q = 0; q < 11; ++q)
            if (refs_[q].iPreshootRef == p || refs_[q].iDeemphasisRef == p) out.insert(q);
        return out;
    }
    // Rows at fault say `why`, rows measured against them say so, and every
    // other row is its capture's: Vb within 0.1 % of the truth, its own preset.
    void Expect(const std::map<int, std::vector<std::string>>& rows, const std::set<int>& faulty,
                const std::string& why) {
        std::set<int> costs;
        for (int p : faulty)
            for (int q : Dependants(p)) costs.insert(q);
        for (const auto& [p, cells] : rows) {
            SCOPED_TRACE("P" + std::to_string(p));
            if (faulty.count(p)) {
                EXPECT_NE(cells[2].find(why), std::string::npos) << cells[2];
                EXPECT_EQ(cells[3], "");
                continue;
            }
            EXPECT_NEAR(std::stod(cells[3]), vb_[p] * 1000, vb_[p]);
            EXPECT_EQ(cells[6], std::to_string(p));
            if (costs.count(p)) {
                EXPECT_TRUE(cells[2].starts_with("Incomplete: ")) << cells[2];
                EXPECT_NE(cells[2].find(why), std::string::npos) << cells[2];
            } else {
                EXPECT_EQ(cells[2], "Pass");
            }
        }
    }
    fs::path data_;
    std::array<VelkPresetEntry, 11> refs_{};
    std::map<int, siggen::Capture> caps_;
    std::map<int, double> vb_;
};

// 5 to 10 % off the rate either way: the CP cells read garbage and Vb
// passed; now the row names the rate, and its dependants the reason.
TEST_F(PresetFaultTest, CaptureOffTheRate) {
    for (const auto& [p, scale] : std::vector<std::pair<int, double>>{
             {6, 1 / 1.05}, {4, 1 / 0.92}, {2, 1 / 1.10}, {9, 1 / 0.95}}) {
        SCOPED_TRACE(testing::Message() << "P" << p << " x" << scale);
        WriteSet();
        Write(p, p, scale);
        Expect(Run(), {p}, "not at the template's rate");
    }
}

// A file cut to 2 or 7 % (one start of the pattern) was measured and used as
// a reference; half the record (six repetitions) is still measured.
TEST_F(PresetFaultTest, RecordBelowOneRepetition) {
    for (const auto& [p, keep] : std::vector<std::pair<int, double>>{{4, 0.07}, {5, 0.02}}) {
        SCOPED_TRACE(testing::Message() << "P" << p << " kept " << keep);
        WriteSet();
        Write(p, p, 1.0, keep);
        Expect(Run(), {p}, "one start of the compliance pattern");
    }
    WriteSet();
    Write(4, 4, 1.0, 0.5);
    Expect(Run(), {}, "");
}

// Another preset's capture under a preset's name, and two files swapped: the
// pattern's preset field names the mismatch.
TEST_F(PresetFaultTest, FileCarryingAnotherPreset) {
    WriteSet();
    Write(4, 7);  // P7's capture saved as P4's file
    Expect(Run(), {4}, "carries preset 7, not P4");
    WriteSet();
    Write(2, 5);
    Write(5, 2);
    Expect(Run(), {2, 5}, "The file's compliance pattern carries preset");
}

// A P/N set whose N file of one preset is another preset's N leg: the
// difference of the two was measured (P4 with P7's N leg: Vb 560.5 mV for
// 800, and eight presets failed against it) without a word.
TEST_F(PresetFaultTest, PairLegsOfTwoCaptures) {
    siggen::PresetRunSpec spec;
    spec.pair = true;
    std::map<int, siggen::Capture> legs;
    for (const auto& c : siggen::preset_captures(siggen::PresetSet::gen3, spec))
        legs[c.preset] = c.capture;
    const auto leg = [&](int p, const char* side, int capture) {
        const siggen::Capture& c = legs.at(capture);
        fw::WriteFile((data_ / ("tx_P" + std::to_string(p) + "_" + side + "_.swf")).string(),
                      fw::Swf(*side == 'p' ? c.pos : c.neg, float(c.sample_interval_s)));
    };
    const auto set = [&] {
        for (int p = 0; p < 11; ++p) {
            leg(p, "p", p);
            leg(p, "n", p);
        }
    };
    set();
    Expect(Run("/p"), {}, "");
    leg(4, "n", 7);
    Expect(Run("/p"), {4}, "the N file's (\"" + (data_ / "tx_P4_n_.swf").string() +
                                "\") preset 7: the legs are not of one capture");
    set();
    leg(2, "n", 5);
    leg(5, "n", 2);
    Expect(Run("/p"), {2, 5}, "the legs are not of one capture");
}

// A file that holds fewer samples than its header gives: the log line names
// the preset limits measured with, not the template the settings select
// (it did not run), and the row its cut.
TEST_F(PresetFaultTest, ShortFileLogNamesNoOtherTemplate) {
    WriteSet();
    fs::resize_file(File(4), 12 + (fs::file_size(File(4)) - 12) / 4 / 20 * 4);
    Expect(Run(), {4}, "one start of the compliance pattern");
    bool found = false;
    for (const auto& line : Lines(ReadFile(data_ / kErrorLogName))) {
        if (line.find("samples its header gives") == std::string::npos) continue;
        found = true;
        const auto cells = Cells(line);
        ASSERT_GE(cells.size(), 5u);
        EXPECT_EQ(cells[1], "") << line;
        EXPECT_EQ(cells[2], "none (the built-in PCIe Gen3 Full Swing preset limits)") << line;
    }
    EXPECT_TRUE(found);
}

// Three files for P2: the first by name is read, the others are named in the
// log as passed over.
TEST_F(PresetFaultTest, SeveralFilesForOnePreset) {
    WriteSet();
    Write(2, 6, 1.0, 1.0, "tx", "a");
    Write(2, 8, 1.0, 1.0, "txb");
    Expect(Run(), {}, "");
    const std::string log = ReadFile(data_ / kErrorLogName);
    for (const fs::path& f : {File(2, "tx", "a"), File(2, "txb")})
        EXPECT_NE(log.find("\"" + f.string() + "\" is passed over: its preset is read from \"" +
                           File(2).string() + "\"."),
                  std::string::npos)
            << log;
}

}  // namespace
