// The preset test on generated captures: Vb, preshoot and de-emphasis against
// the generator's truth, colours and verdicts, CP cells and packets, the
// panel's controls, and the results file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>

#include "FileSelect.hpp"
#include "GenerateReport.hpp"
#include "PresetTest.hpp"
#include "ui/PresetTestPanel.hpp"
#include "analysis/filewriters/filewriters.hpp"
#include "app_fixture.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterMain.hpp"
#include "register.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"
#include "ui/PatternDecode.hpp"
#include "ui/PresetTestPopup.hpp"
#include "velk/velk.h"
#include "velk_handles.hpp"
#include "views/PatternDecode.hpp"

namespace {

using namespace corvane::app;
using namespace corvane::app::ui_preset;
using corvane_test::Cells;
using corvane_test::Lines;
using corvane_test::ReadFile;
namespace ui = corvane::ui;
namespace fs = std::filesystem;
namespace fw = filewriters;

int RowOf(int preset) {
    for (int r = 0; r < 11; ++r)
        if (kPresetPcieRowPreset[std::size_t(r)] == preset) return r + 1;
    return 0;
}

double TruthVb(const siggen::Capture& c) { return c.truth.level_high_v - c.truth.level_low_v; }

class PresetTest : public corvane_test::HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        PresetFreeTables();
        handles_ = corvane_test::VelkHandlesInUse();
        corvane::app::Settings().iHidePanelHandle = 0;
        PresetSetReducedSwing(0);
        PresetSetUnitInterval(1.0);
        data_ = root_ / "data";
        fs::create_directories(data_);
    }
    // After every scenario the library holds the two tables and their packet
    // blocks, and nothing once they are freed.
    void TearDown() override {
        PatternDecodeHide();
        int held = 0;
        for (const VelkPresetEntry* t : {PresetMeasuredTable(), PresetEqualisedTable()}) {
            if (!t) continue;
            ++held;
            for (int i = 0; i < PresetTableSize(); ++i)
                held += t[i].sPatternDecode.hPacketData != 0;
        }
        EXPECT_EQ(corvane_test::VelkHandlesInUse() - handles_, held);
        PresetFreeTables();
        EXPECT_EQ(corvane_test::VelkHandlesInUse(), handles_);
        AppTest::TearDown();
    }
    // Writes each capture as <stem>_P<n>_d_.swf; truth by preset.
    void Write(const std::vector<siggen::PresetCapture>& caps, const std::string& stem = "tx") {
        for (const auto& c : caps) {
            const auto path = data_ / (stem + "_P" + std::to_string(c.preset) + "_d_.swf");
            ASSERT_TRUE(fw::WriteFile(path.string(),
                                      fw::Swf(c.capture.diff, float(c.capture.sample_interval_s))));
            truth_[c.preset] = c.capture.truth;
            vb_[c.preset] = TruthVb(c.capture);
        }
    }
    // Sets the panel up and reads the folder through DO_TEST.
    int Panel(int kind) {
        EXPECT_EQ(PresetPanelInit(kind), 0);
        return PresetPanel();
    }
    void ReadFolder(int kind) {
        const int p = Panel(kind);
        FileSelectContext* fs = PresetFileSelect();
        FileSelectSetFormat(fs, kPresetDifferential, 1);
        FileSelectSetDefaultFolder(fs, data_.string());
        FileSelectSetMode(fs, kFsFolder, 1);
        ui::SimulateCommit(p, PRESET_DO_TEST);
    }
    static double Cell(int table, int col, int row) {
        double v = 0;
        EXPECT_EQ(ui::GetTableCellVal(PresetPanel(), table, ui::MakePoint(col, row), v), 0);
        return v;
    }
    static std::string TextCell(int table, int col, int row) {
        std::string v;
        EXPECT_EQ(ui::GetTableCellVal(PresetPanel(), table, ui::MakePoint(col, row), v), 0);
        return v;
    }
    static int RowColor(int table, int row) {
        int c = 0;
        ui::GetTableRowAttribute(PresetPanel(), table, row, ui::CellAttr::TextColor, c);
        return c;
    }
    static bool CellDimmed(int table, int col, int row) {
        bool d = false;
        ui::GetTableCellAttribute(PresetPanel(), table, ui::MakePoint(col, row),
                                  ui::CellAttr::Dimmed, d);
        return d;
    }
    static std::string Status() {
        std::string t;
        ui::GetCtrlVal(PresetPanel(), PRESET_STATUS, t);
        return t;
    }
    static bool Dimmed(int control) {
        bool d = false;
        ui::GetCtrlAttribute(PresetPanel(), control, ui::Attr::Dimmed, d);
        return d;
    }

    int handles_ = 0;
    fs::path data_;
    std::map<int, siggen::Truth> truth_;
    std::map<int, double> vb_;
};

// Preshoot and de-emphasis from the truth Vb of the reference presets.
struct Expected {
    double preshoot, deemphasis;
};

TEST_F(PresetTest, Gen3FolderRunAgainstTheTruth) {
    siggen::PresetRunSpec spec;
    spec.lane = 5;
    Write(siggen::preset_captures(siggen::PresetSet::gen3, spec));
    ReadFolder(kPresetGen3);
    EXPECT_EQ(Status(), "Computation complete, 11 waveforms processed.");
    const VelkPresetEntry* t = PresetMeasuredTable();
    ASSERT_NE(t, nullptr);
    for (int p = 0; p <= 10; ++p) {
        SCOPED_TRACE("P" + std::to_string(p));
        const int r = RowOf(p);
        const VelkPresetEntry& e = t[p];
        // The window averages steady samples of a noise-free run: 0.1 %.
        EXPECT_NEAR(Cell(PRESET_TABLE_1, 1, r), vb_[p] * 1000.0, vb_[p] * 1000.0 * 1e-3);
        if (e.iPreshootRef >= 0) {
            const double want = 20.0 * std::log10(vb_[e.iPreshootRef] / vb_[p]);
            EXPECT_NEAR(Cell(PRESET_TABLE_1, 2, r), want, 0.01);
        }
        if (e.iDeemphasisRef >= 0) {
            const double want = 20.0 * std::log10(vb_[p] / vb_[e.iDeemphasisRef]);
            EXPECT_NEAR(Cell(PRESET_TABLE_1, 3, r), want, 0.01);
        }
        // Verdict and colour follow the table's limits.
        const bool inPre =
            e.iPreshootRef < 0 || (e.dPreshoot >= e.dPreshootMin && e.dPreshoot <= e.dPreshootMax);
        const bool inDe = e.iDeemphasisRef < 0 ||
                          (e.dDeemphasis >= e.dDeemphasisMin && e.dDeemphasis <= e.dDeemphasisMax);
        EXPECT_EQ(e.iResult, inPre && inDe ? 1 : 0);
        EXPECT_EQ(RowColor(PRESET_TABLE_1, r), e.iResult ? 0x008000 : 0x800000);
        // The compliance pattern's fields.
        EXPECT_EQ(TextCell(PRESET_TABLE_1, 4, r), std::to_string(truth_[p].preset));
        EXPECT_EQ(TextCell(PRESET_TABLE_1, 5, r), std::to_string(truth_[p].lane));
        EXPECT_EQ(TextCell(PRESET_TABLE_1, 6, r),
                  (data_ / ("tx_P" + std::to_string(p) + "_d_.swf")).string());
    }
    // The packets of the last row computed are the generator's payload.
    EXPECT_FALSE(Dimmed(PRESET_DISP_PKT));
    EXPECT_FALSE(Dimmed(PRESET_RESET));
    EXPECT_TRUE(Dimmed(PRESET_SWING_TOGGLE));
    const auto& d = t[10].sPatternDecode;
    ASSERT_GT(d.ucPacketCount, 0);
    ASSERT_NE(d.pucPacketData, nullptr);
    const auto& payload = truth_[10].payload;
    for (int i = 0; i < 16 * int(d.ucPacketCount) && i < int(payload.size()); ++i)
        ASSERT_EQ(d.pucPacketData[i], payload[std::size_t(i)]) << i;
}

// Text captures carry their interval in the time column: the run measures
// them at it (15.625 ps here) rather than at the interval the popup shows.
TEST_F(PresetTest, TextCapturesAtTheirTimeColumnsInterval) {
    siggen::PresetRunSpec spec;
    spec.lane = 5;
    for (const auto& c : siggen::preset_captures(siggen::PresetSet::gen3, spec)) {
        const auto path = data_ / ("tx_P" + std::to_string(c.preset) + "_d_.csv");
        siggen::write_text(path.string(), c.capture.diff, c.capture.sample_interval_s, ',');
        vb_[c.preset] = TruthVb(c.capture);
    }
    ReadFolder(kPresetGen3);
    EXPECT_EQ(Status(), "Computation complete, 11 waveforms processed.");
    for (int p = 0; p <= 10; ++p)
        EXPECT_NEAR(Cell(PRESET_TABLE_1, 1, RowOf(p)), vb_[p] * 1000.0, vb_[p] * 1000.0 * 1e-3)
            << "P" << p;
    EXPECT_NE(ReadFile(data_ / "Corvane_ErrorLog.txt")
                  .find("The sample interval 15.625 ps is taken from the time column of"),
              std::string::npos);
}

TEST_F(PresetTest, FailingIncompleteAndReducedSwingRows) {
    siggen::PresetRunSpec spec;
    // P4 as it is, P5 with 4 dB of preshoot (limits 0.9 to 2.9 dB against P4).
    auto caps = siggen::preset_captures(siggen::PresetSet::gen3, {.presets = {4}});
    auto c5 = siggen::preset_config(siggen::PresetSet::gen3, 5, spec);
    c5.eq = siggen::tx_eq_from_db(4.0, 0.0);
    caps.push_back({5, siggen::generate_nrz(c5)});
    // P7: its preshoot reference P2 is never measured.
    caps.push_back(siggen::preset_captures(siggen::PresetSet::gen3, {.presets = {7}})[0]);
    Write(caps);
    ReadFolder(kPresetGen3);
    const VelkPresetEntry* t = PresetMeasuredTable();
    EXPECT_EQ(t[5].iResult, 0);
    EXPECT_NEAR(Cell(PRESET_TABLE_1, 2, RowOf(5)), 20 * std::log10(vb_[4] / vb_[5]), 0.01);
    EXPECT_EQ(RowColor(PRESET_TABLE_1, RowOf(5)), 0x800000);
    EXPECT_EQ(t[7].iResult, 3);
    EXPECT_EQ(RowColor(PRESET_TABLE_1, RowOf(7)), 0xC0C000);
    EXPECT_EQ(Cell(PRESET_TABLE_1, 2, RowOf(7)), 0.0);  // only Vb is filled
    EXPECT_GT(Cell(PRESET_TABLE_1, 1, RowOf(7)), 0.0);
}

TEST_F(PresetTest, PopupRunWritesBesideTheFirstFile) {
    Write(siggen::preset_captures(siggen::PresetSet::gen3, {.presets = {4, 5}}));
    // Nothing read: Exit writes nothing.
    ASSERT_EQ(PresetTestPopup(kPresetGen3), 1);  // headless: ends with Exit
    EXPECT_EQ(PresetPanel(), -1);
    // The user picks the folder, tests, and leaves.
    Panel(kPresetGen3);
    FileSelectContext* fs = PresetFileSelect();
    FileSelectSetFormat(fs, kPresetDifferential, 1);
    FileSelectSetDefaultFolder(fs, data_.string());
    FileSelectSetMode(fs, kFsFolder, 1);
    ui::ScriptInput({.control = PRESET_DO_TEST});
    ui::ScriptInput({.control = PRESET_EXIT});
    ASSERT_EQ(PresetTestPopup(kPresetGen3), 1);
    const auto lines = Lines(ReadFile(data_ / kPresetResultsName));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0],
              "File Name\tPreset\tPass / Fail\tVb (mV)\tPreshoot (dB)\tDe-emphasis (dB)\tCP "
              "Preset\tCP Lane\tCorvane Version\tTemplate\tDate\tTime");
    const auto p4 = Cells(lines[1]);
    ASSERT_EQ(p4.size(), 12u);
    EXPECT_EQ(p4[0], (data_ / "tx_P4_d_.swf").string());
    EXPECT_EQ(p4[1], "P4");
    EXPECT_EQ(p4[2], "Pass");
    EXPECT_EQ(p4[3], FormatC("%#.12lg", PresetMeasuredTable()[4].dVb * 1000.0));
    EXPECT_EQ(p4[6], "4");
    EXPECT_EQ(p4[8], main_get_version_string());
    EXPECT_EQ(Cells(lines[2])[0], "");  // P1: a placeholder row
    EXPECT_EQ(Cells(lines[2])[1], "P1");
    EXPECT_EQ(Cells(lines[7])[1], "P5");
    EXPECT_EQ(lines[12], "");
}

TEST_F(PresetTest, ReducedSwingLeavesUnselectedPresetsOut) {
    Write(siggen::preset_captures(siggen::PresetSet::gen3rs, {.presets = {0, 4}}));
    PresetSetReducedSwing(1);
    const int p = Panel(kPresetGen3ReducedSwing);
    ui::SetCtrlVal(p, PRESET_SWING_TOGGLE, 1);
    FileSelectContext* fs = PresetFileSelect();
    FileSelectSetFormat(fs, kPresetDifferential, 1);
    FileSelectSetDefaultFolder(fs, data_.string());
    FileSelectSetMode(fs, kFsIndividualFiles, 1);
    for (const char* name : {"tx_P0_d_.swf", "tx_P4_d_.swf"}) {
        FileSelectSetFileNames(fs, name, "");
        ui::SimulateCommit(p, PRESET_DO_TEST);
    }
    const int r0 = RowOf(0), r4 = RowOf(4);
    EXPECT_EQ(TextCell(PRESET_TABLE_1, 6, r0), "");  // no name shown
    for (int col = 1; col <= 5; ++col) EXPECT_TRUE(CellDimmed(PRESET_TABLE_1, col, r0)) << col;
    int normal = 0;
    ui::GetTableRowAttribute(p, PRESET_TABLE_1, RowOf(9), ui::CellAttr::TextColor, normal);
    EXPECT_EQ(RowColor(PRESET_TABLE_1, r0), normal);
    EXPECT_FALSE(CellDimmed(PRESET_TABLE_1, 1, r4));
    EXPECT_NEAR(Cell(PRESET_TABLE_1, 1, r4), vb_[4] * 1000.0, vb_[4]);
    PresetSetReducedSwing(0);
}

TEST_F(PresetTest, SwingToggleResetAndConfirm) {
    Write(siggen::preset_captures(siggen::PresetSet::gen3, {.presets = {4, 1}}));
    const int p = Panel(kPresetGen3);
    // P0 is not selected for reduced swing: its file cell dims and undims.
    ui::SimulateCommit(p, PRESET_SWING_TOGGLE, 1);
    EXPECT_TRUE(CellDimmed(PRESET_TABLE_1, 6, RowOf(0)));
    EXPECT_FALSE(CellDimmed(PRESET_TABLE_1, 6, RowOf(4)));
    ui::SimulateCommit(p, PRESET_SWING_TOGGLE, 0);
    EXPECT_FALSE(CellDimmed(PRESET_TABLE_1, 6, RowOf(0)));

    FileSelectContext* fs = PresetFileSelect();
    FileSelectSetFormat(fs, kPresetDifferential, 1);
    FileSelectSetDefaultFolder(fs, data_.string());
    FileSelectSetMode(fs, kFsFolder, 1);
    ui::SimulateCommit(p, PRESET_DO_TEST);
    EXPECT_EQ(FileSelectGetFileCount(fs), 2);
    const double vb4 = Cell(PRESET_TABLE_1, 1, RowOf(4));
    EXPECT_GT(vb4, 0);
    // Results shown: DO_TEST asks; No keeps everything.
    ui::ScriptConfirm(false);
    ui::SimulateCommit(p, PRESET_DO_TEST);
    ASSERT_FALSE(ui::PopupLog().empty());
    EXPECT_EQ(ui::PopupLog().back().text,
              "Preset results already displayed; clear current results?");
    EXPECT_EQ(Cell(PRESET_TABLE_1, 1, RowOf(4)), vb4);
    EXPECT_EQ(FileSelectGetFileCount(fs), 2);
    // Yes clears and reads again.
    ui::ScriptConfirm(true);
    ui::SimulateCommit(p, PRESET_DO_TEST);
    EXPECT_EQ(FileSelectGetFileCount(fs), 2);
    // RESET clears.
    ui::SimulateCommit(p, PRESET_RESET);
    EXPECT_EQ(Cell(PRESET_TABLE_1, 1, RowOf(4)), 0.0);
    EXPECT_EQ(TextCell(PRESET_TABLE_1, 6, RowOf(4)), "");
    EXPECT_TRUE(Dimmed(PRESET_RESET));
    EXPECT_TRUE(Dimmed(PRESET_DISP_PKT));
    EXPECT_FALSE(Dimmed(PRESET_SWING_TOGGLE));
    EXPECT_EQ(Status(), "Ready");
    EXPECT_EQ(PresetMeasuredTable()[4].iResult, 2);
}

// In the popup a bad file of a folder shows in its row, the good file after it
// is measured, and DO_TEST asks before reading the folder again.
TEST_F(PresetTest, BadFileKeepsItsRowAndTheRunGoesOn) {
    Write(siggen::preset_captures(siggen::PresetSet::gen3, {.presets = {4}}));
    const fs::path bad = data_ / "tx_P1_d_.swf";  // read before P4
    ASSERT_TRUE(fw::WriteFile(bad.string(), ""));
    ReadFolder(kPresetGen3);
    EXPECT_EQ(TextCell(PRESET_TABLE_1, 6, RowOf(1)), bad.string());
    EXPECT_EQ(RowColor(PRESET_TABLE_1, RowOf(1)), 0x800000);
    EXPECT_NEAR(Cell(PRESET_TABLE_1, 1, RowOf(4)), vb_[4] * 1000.0, vb_[4] * 1000.0 * 1e-3);
    EXPECT_FALSE(Dimmed(PRESET_RESET));
    ui::ScriptConfirm(false);
    ui::SimulateCommit(PresetPanel(), PRESET_DO_TEST);
    EXPECT_EQ(ui::PopupLog().back().text,
              "Preset results already displayed; clear current results?");
}

TEST_F(PresetTest, PacketPanelWidensThePopup) {
    Write(siggen::preset_captures(siggen::PresetSet::gen3, {.presets = {4}}));
    ReadFolder(kPresetGen3);
    const int p = PresetPanel();
    int width = 0, height = 0;
    ui::GetPanelAttribute(p, ui::PanelAttr::Width, width);
    ui::GetPanelAttribute(p, ui::PanelAttr::Height, height);
    ui::SimulateCommit(p, PRESET_DISP_PKT);
    const int pd = PatternDecodePanel();
    ASSERT_GT(pd, 0);
    int parent = 0, pw = 0, now = 0;
    ui::GetPanelAttribute(pd, ui::PanelAttr::Parent, parent);
    ui::GetPanelAttribute(pd, ui::PanelAttr::Width, pw);
    ui::GetPanelAttribute(p, ui::PanelAttr::Width, now);
    EXPECT_EQ(parent, p);
    EXPECT_EQ(now, width + pw + 2);
    bool visible = false;
    ui::GetCtrlAttribute(pd, ui_patdecode::PAT_DECODE_PSET_NUM, ui::Attr::Visible, visible);
    EXPECT_FALSE(visible);  // the CP cells show them
    std::string first;
    ui::GetTableCellVal(pd, ui_patdecode::PAT_DECODE_PKT_TABLE, ui::MakePoint(1, 1), first);
    EXPECT_EQ(first, FormatC("%02X", truth_[4].payload[0]));
    // OK on the packet panel gives the popup its size back.
    ui::SimulateCommit(pd, ui_patdecode::PAT_DECODE_OK_CMD);
    ui::GetPanelAttribute(p, ui::PanelAttr::Width, now);
    EXPECT_EQ(now, width);
    ui::GetPanelAttribute(p, ui::PanelAttr::Height, now);
    EXPECT_EQ(now, height);
}

TEST_F(PresetTest, Gen4AndUsbKinds) {
    // Gen4 at its own rate; no /ui and no template: the kind's interval.
    Write(siggen::preset_captures(siggen::PresetSet::gen4, {.presets = {4, 5}}));
    const std::string folder = data_.string();
    ASSERT_EQ(PresetDoTest(kPresetGen4, kPresetDifferential, folder, {}, {}, 0, "r.txt", 0), 0);
    EXPECT_DOUBLE_EQ(PresetUnitInterval(), 62.5e-12);
    EXPECT_NEAR(PresetMeasuredTable()[5].dVb, vb_[5], vb_[5] * 1e-3);
    ASSERT_EQ(Lines(ReadFile(data_ / "r.txt")).size(), 13u);  // header, 11 rows, blank
    // The measured presets' rows name their files.
    for (int p : {4, 5})
        EXPECT_NE(ReadFile(data_ / "r.txt").find("_P" + std::to_string(p) + "_"), std::string::npos)
            << p;

    fs::remove_all(data_);
    fs::create_directories(data_);
    Write(siggen::preset_captures(siggen::PresetSet::usb));
    ASSERT_EQ(PresetDoTest(kPresetUsb31, kPresetDifferential, folder, {}, {}, 0, "u.txt", 0), 0);
    const VelkPresetEntry* t = PresetMeasuredTable();
    for (int p = 0; p < 3; ++p) EXPECT_NEAR(t[p].dVb, vb_[p], vb_[p] * 1e-3) << p;
    // CP15 against CP14 (preshoot) and CP13 (de-emphasis): 2.2 dB and -3.1 dB.
    EXPECT_NEAR(t[0].dPreshoot, 20 * std::log10(vb_[2] / vb_[0]), 0.01);
    EXPECT_NEAR(t[0].dDeemphasis, 20 * std::log10(vb_[0] / vb_[1]), 0.01);
    const auto lines = Lines(ReadFile(data_ / "u.txt"));
    ASSERT_EQ(lines.size(), 5u);
    for (int i = 1; i <= 3; ++i) {
        const auto cells = Cells(lines[std::size_t(i)]);
        ASSERT_EQ(cells.size(), 12u);
        EXPECT_EQ(cells[6], "N/A");
        EXPECT_EQ(cells[7], "N/A");
    }
}

// The equalised road: a channel in front of the receiver, two CTLE entries to
// choose from. A 64-UI run's window (UI 57 to 62) lies 7 ns after the edge,
// where the channel pole and the CTLE's slowest pole (2 GHz: exp(-2 pi 2e9
// 7e-9) ~ 1e-39) have settled, so the equalised Vb is the chosen entry's DC
// gain times the truth Vb. Single-precision filtering adds ~1e-6 relative:
// the plain window's 0.1 % stands for both tables. The presets carry no
// preshoot: the run's last bit would be boosted, and the window, placed from
// the channel-delayed crossing, ends within the reach of that boost.
TEST_F(PresetTest, EqualisedRoadAgainstTheChannelAndCtleTruth) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& gp = settings.gsVelkGenCompParams;
    std::array<VelkCTLEFilterParams, 2> ctle{};
    ctle[0] = {0, 0.501187f, 1.002374e9f, 0.0f, 2e9f, 8e9f, 0.0f, 0.0f};
    ctle[1] = {0, 0.354813f, 1.25e9f, 0.0f, 4e9f, 16e9f, 0.0f, 0.0f};
    gp.iDoPresetTestType = 1;
    gp.iPresetTestMode = 2;
    gp.iCTLEFilterParamsCount = int(ctle.size());
    gp.psCTLEFilterParams = ctle.data();
    gp.iCTLEUICount = 500;
    gp.eCTLEOpt = OPT_EYE_AREA;
    gp.fCTLEBeginSampleWindow = gp.fCTLEEndSampleWindow = 0.5f;
    gp.iAllowNoCTLE = 0;
    gp.iSSCSignalPresent = 0;
    gp.dSettlingTime = 0.0;
    gp.psDFEFilterParams = nullptr;
    record.gsVelkCompData.iDFEApplied = 0;

    for (const auto set : {siggen::PresetSet::gen3, siggen::PresetSet::gen4}) {
        const bool gen4 = set == siggen::PresetSet::gen4;
        SCOPED_TRACE(gen4 ? "Gen4" : "Gen3");
        fs::remove_all(data_);
        fs::create_directories(data_);
        siggen::PresetRunSpec spec;
        spec.lane = 3;
        std::vector<siggen::PresetCapture> caps;
        for (int p : {4, 0, 3}) {
            auto c = siggen::preset_config(set, p, spec);
            c.channel_pole1_hz = gen4 ? 12e9 : 6e9;
            caps.push_back({p, siggen::generate_nrz(c)});
        }
        Write(caps);
        gp.dTargetUI = caps[0].capture.truth.ui_s;
        const int p = Panel(gen4 ? kPresetGen4 : kPresetGen3);
        PresetSetUnitInterval(1.0);
        ASSERT_DOUBLE_EQ(PresetUnitInterval(), gp.dTargetUI);
        FileSelectContext* fsc = PresetFileSelect();
        FileSelectSetFormat(fsc, kPresetDifferential, 1);
        FileSelectSetDefaultFolder(fsc, data_.string());
        FileSelectSetMode(fsc, kFsFolder, 1);
        ui::SimulateCommit(p, PRESET_RESET);  // the previous set's rows
        ui::SimulateCommit(p, PRESET_DO_TEST);
        ASSERT_EQ(Status(), "Computation complete, 3 waveforms processed.");
        const int chosen = record.gsVelkCompData.iCTLEIndex;
        ASSERT_GE(chosen, 1);
        ASSERT_LE(chosen, 2);
        const double gain = ctle[std::size_t(chosen - 1)].fAdc;
        const VelkPresetEntry* raw = PresetMeasuredTable();
        const VelkPresetEntry* eq = PresetEqualisedTable();
        ASSERT_NE(eq, nullptr);
        for (const int preset : {4, 0, 3}) {
            SCOPED_TRACE("P" + std::to_string(preset));
            EXPECT_NEAR(raw[preset].dVb, vb_[preset], vb_[preset] * 1e-3);
            EXPECT_NEAR(eq[preset].dVb, gain * vb_[preset], gain * vb_[preset] * 1e-3);
            // The shown cells stay the raw measurement's.
            EXPECT_NEAR(Cell(PRESET_TABLE_1, 1, RowOf(preset)), raw[preset].dVb * 1000, 1e-9);
            // The CP cells: the pattern survives both the channel and the CTLE.
            EXPECT_EQ(TextCell(PRESET_TABLE_1, 4, RowOf(preset)), std::to_string(preset));
            EXPECT_EQ(TextCell(PRESET_TABLE_1, 5, RowOf(preset)), "3");
            EXPECT_EQ(eq[preset].sPatternDecode.ucPreset, truth_[preset].preset);
            EXPECT_EQ(eq[preset].sPatternDecode.ucLane, truth_[preset].lane);
        }
    }
    gp.psCTLEFilterParams = nullptr;
    gp.iCTLEFilterParamsCount = 0;
    gp.iDoPresetTestType = 0;
    ASSERT_EQ(PresetTestPopup(kPresetGen3), 1);  // Exit closes the panel and forgets the kind
}

TEST_F(PresetTest, CaptureWithoutThePatternShowsFF) {
    auto c = siggen::preset_config(siggen::PresetSet::gen3, 4, {});
    c.pattern.kind = siggen::PatternKind::user;
    // Long runs for Vb, but never two in a row: no pattern start.
    auto& bits = c.pattern.user_bits;
    bits.assign(64, 1);
    for (int i = 0; i < 10; ++i) bits.push_back(std::uint8_t(i % 2));
    bits.resize(bits.size() + 64, 0);
    for (int i = 0; i < 10; ++i) bits.push_back(std::uint8_t(1 - i % 2));
    c.bits = c.pattern.user_bits.size() * 10;
    Write({{4, siggen::generate_nrz(c)}});
    ReadFolder(kPresetGen3);
    EXPECT_EQ(TextCell(PRESET_TABLE_1, 4, RowOf(4)), "0xFF");
    EXPECT_EQ(TextCell(PRESET_TABLE_1, 5, RowOf(4)), "0xFF");
    EXPECT_NEAR(Cell(PRESET_TABLE_1, 1, RowOf(4)), TruthVb(siggen::generate_nrz(c)) * 1000, 1.0);
}

TEST_F(PresetTest, UnitIntervalAndNoDataType) {
    EXPECT_EQ(PresetSetUnitInterval(1.0), 0);
    EXPECT_DOUBLE_EQ(PresetUnitInterval(), 1.25e-10);
    PresetSetUnitInterval(80e-12);
    EXPECT_DOUBLE_EQ(PresetUnitInterval(), 80e-12);
    const int p = Panel(kPresetUsb31);
    PresetSetUnitInterval(1.0);  // resolves against the kind set up now
    EXPECT_DOUBLE_EQ(PresetUnitInterval(), 1e-10);
    double shown = 0;
    ui::GetCtrlVal(p, PRESET_TARGETUI, shown);
    EXPECT_DOUBLE_EQ(shown, 100.0);
    ui::SimulateCommit(p, PRESET_TARGETUI, 90.0);
    EXPECT_DOUBLE_EQ(PresetUnitInterval(), 90e-12);
    ui::SimulateCommit(p, PRESET_TARGETUI, 0.0);  // only values above 0
    EXPECT_GT(PresetUnitInterval(), 0);
    bool visible = true;
    ui::GetCtrlAttribute(p, PRESET_SWING_TOGGLE, ui::Attr::Visible, visible);
    EXPECT_FALSE(visible);
    ui::GetCtrlAttribute(p, PRESET_TABLE_1, ui::Attr::Visible, visible);
    EXPECT_FALSE(visible);

    EXPECT_EQ(PresetDoTest(kPresetGen3, kPresetNoDataType, "", {}, {}, 0, "x.txt", 0), -1);
    EXPECT_NE(ReadFile(program_ / kErrorLogName).find("Invalid file format specified."),
              std::string::npos);
}

}  // namespace
