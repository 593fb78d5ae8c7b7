// The pattern decode panel: columns and cells, emphasis, layout without
// packets, save defaults and the packet file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <vector>

#include "GenerateReport.hpp"
#include "app_fixture.hpp"
#include "corvane/ui/ui.hpp"
#include "register.hpp"
#include "state.hpp"
#include "ui/PatternDecode.hpp"
#include "views/PatternDecode.hpp"

namespace {

using namespace corvane::app;
using namespace corvane::app::ui_patdecode;
using corvane_test::Lines;
using corvane_test::ReadFile;
namespace ui = corvane::ui;
namespace fs = std::filesystem;

class PatternDecodeTest : public corvane_test::HeadlessAppTest {
  protected:
    void TearDown() override {
        PatternDecodeHide();
        AppTest::TearDown();
    }
    // count packets whose byte r of packet p is 16p + r + 1 (mod 256).
    static std::vector<std::uint8_t> Bytes(int count) {
        // Bytes(3) gives 48 bytes holding 1 to 48, so packet 1's byte 0 sits at index 16 and holds
        // 17. The uint8_t counter wraps, so from the 256th byte on the values start again at 0.
        std::vector<std::uint8_t> b(std::size_t(count) * 16);
        std::iota(b.begin(), b.end(), std::uint8_t(1));
        return b;
    }
    // The record points into the caller's vector, so the vector must outlive every use of the
    // record. An empty vector gives a null pointer and a zero handle. The defaults, preset 4 and
    // lane 2, count as in range and are shown plain.
    static VelkPatternDecode Decode(int count, std::vector<std::uint8_t>& bytes, int preset = 4,
                                    int lane = 2) {
        VelkPatternDecode d{};
        d.ucDecodeEnable = 1;
        d.ucPreset = std::uint8_t(preset);
        d.ucLane = std::uint8_t(lane);
        d.ucPacketCount = std::uint8_t(count);
        d.pucPacketData = bytes.empty() ? nullptr : bytes.data();
        d.hPacketData = bytes.empty() ? 0 : 1;
        return d;
    }
    // Each reader below starts from a sentinel (0, -1 or false), which is what a test sees if the
    // query leaves the value unset.
    static int Columns() {
        int n = 0;
        ui::GetNumTableColumns(PatternDecodePanel(), PAT_DECODE_PKT_TABLE, n);
        return n;
    }
    static int Mode(int col, int row) {
        int m = -1;
        ui::GetTableCellAttribute(PatternDecodePanel(), PAT_DECODE_PKT_TABLE,
                                  ui::MakePoint(col, row), ui::CellAttr::Mode, m);
        return m;
    }
    static bool CtrlAttr(int control, ui::Attr a) {
        bool v = false;
        ui::GetCtrlAttribute(PatternDecodePanel(), control, a, v);
        return v;
    }
};

TEST_F(PatternDecodeTest, ThreePacketsOnEightColumns) {
    auto bytes = Bytes(3);
    const auto d = Decode(3, bytes);
    const std::string path = "/data/run1.bin";
    ASSERT_EQ(PatternDecodeDisplay(&d, 1, &path), 0);
    const int p = PatternDecodePanel();
    ASSERT_GT(p, 0);
    EXPECT_EQ(Columns(), 3);
    std::string title;
    ui::GetTableColumnLabel(p, PAT_DECODE_PKT_TABLE, 3, title);
    EXPECT_EQ(title, "Pkt 3");  // the designed titles stay
    int filled = 0;
    for (int c = 1; c <= 3; ++c)
        for (int r = 1; r <= 16; ++r) {
            std::string v;
            ui::GetTableCellVal(p, PAT_DECODE_PKT_TABLE, ui::MakePoint(c, r), v);
            // Cell (c, r) shows byte (c-1)*16 + (r-1) as two upper-case hex digits: cell (2, 1)
            // shows byte 16, value 17, as "11".
            EXPECT_EQ(v, FormatC("%02X", bytes[std::size_t(c - 1) * 16 + std::size_t(r - 1)]));
            EXPECT_EQ(Mode(c, r), int(ui::CellMode::Indicator));
            filled += !v.empty();
        }
    // Three columns of 16 rows must all be filled: 3 * 16 = 48.
    EXPECT_EQ(filled, 48);
    EXPECT_TRUE(CtrlAttr(PAT_DECODE_PKT_TABLE, ui::Attr::Visible));
    EXPECT_FALSE(CtrlAttr(PAT_DECODE_SAVE_CMD, ui::Attr::Dimmed));
    EXPECT_FALSE(CtrlAttr(PAT_DECODE_PSET_NUM, ui::Attr::TextBold));
    EXPECT_FALSE(CtrlAttr(PAT_DECODE_LANE, ui::Attr::TextBold));

    // Clear keeps the columns and marks every cell inactive.
    PatternDecodeClear();
    EXPECT_EQ(Columns(), 3);
    // Cell (2, 7) stands for any cell: after the clear it keeps its column but its mode is no
    // longer Indicator.
    EXPECT_EQ(Mode(2, 7), int(ui::CellMode::Inactive));
}

TEST_F(PatternDecodeTest, ColumnLimitAndAddedTitles) {
    auto bytes = Bytes(12);
    const auto d = Decode(12, bytes);
    ASSERT_EQ(PatternDecodeDisplay(&d, 1, nullptr), 0);
    // Titles the panel adds beyond the designed ones have no space before the number ("Pkt12"),
    // unlike the designed "Pkt 3".
    EXPECT_EQ(Columns(), 12);
    std::string title;
    ui::GetTableColumnLabel(PatternDecodePanel(), PAT_DECODE_PKT_TABLE, 12, title);
    EXPECT_EQ(title, "Pkt12");
    pat_decode_set_columns(300);
    // A request for 300 columns is capped at 255, and a request for 0 leaves the count unchanged.
    EXPECT_EQ(Columns(), 255);
    pat_decode_set_columns(0);  // keeps them
    EXPECT_EQ(Columns(), 255);
    // The columns the cap adds are marked inactive, so cell (200, 16) reads Inactive.
    EXPECT_EQ(Mode(200, 16), int(ui::CellMode::Inactive));
}

TEST_F(PatternDecodeTest, NoPacketsHideTheTableAndPatternNotFoundIsBold) {
    std::vector<std::uint8_t> none;
    // With preset and lane at 255 both fields are bold, while preset 10 and lane 7 below are
    // plain.
    const auto d = Decode(0, none, 255, 255);
    ASSERT_EQ(PatternDecodeDisplay(&d, 1, nullptr), 0);
    EXPECT_FALSE(CtrlAttr(PAT_DECODE_PKT_TABLE, ui::Attr::Visible));
    EXPECT_FALSE(CtrlAttr(PAT_DECODE_PKT_DECORATION, ui::Attr::Visible));
    EXPECT_TRUE(CtrlAttr(PAT_DECODE_SAVE_CMD, ui::Attr::Dimmed));
    EXPECT_TRUE(CtrlAttr(PAT_DECODE_DISP_PKT, ui::Attr::Dimmed));
    EXPECT_TRUE(CtrlAttr(PAT_DECODE_PSET_NUM, ui::Attr::TextBold));
    EXPECT_TRUE(CtrlAttr(PAT_DECODE_LANE, ui::Attr::TextBold));
    int preset = 0, lane = 0;
    ui::GetCtrlVal(PatternDecodePanel(), PAT_DECODE_PSET_NUM, preset);
    ui::GetCtrlVal(PatternDecodePanel(), PAT_DECODE_LANE, lane);
    EXPECT_EQ(preset, 255);
    EXPECT_EQ(lane, 255);
    // The buttons move up into the table's place and the panel shrinks.
    int okTop = 0, tableTop = 0, height = 0;
    ui::GetCtrlAttribute(PatternDecodePanel(), PAT_DECODE_BUTTON_DECORATION, ui::Attr::Top, okTop);
    ui::GetCtrlAttribute(PatternDecodePanel(), PAT_DECODE_PKT_DECORATION, ui::Attr::Top, tableTop);
    ui::GetPanelAttribute(PatternDecodePanel(), ui::PanelAttr::Height, height);
    EXPECT_EQ(okTop, tableTop);
    int bh = 0;
    ui::GetCtrlAttribute(PatternDecodePanel(), PAT_DECODE_BUTTON_DECORATION, ui::Attr::Height, bh);
    // The panel's height ends exactly at the bottom of the button row, so no empty space is left
    // where the table was.
    EXPECT_EQ(height, okTop + bh);

    // Preset 10 and lane 7 are in range: plain.
    std::vector<std::uint8_t> b = Bytes(1);
    const auto inRange = Decode(1, b, 10, 7);
    // Passed 0 as its second argument, the display leaves the table folded even though one packet
    // is present. Committing the toggle with 1 unfolds it.
    PatternDecodeDisplay(&inRange, 0, nullptr);
    EXPECT_FALSE(CtrlAttr(PAT_DECODE_PSET_NUM, ui::Attr::TextBold));
    EXPECT_FALSE(CtrlAttr(PAT_DECODE_LANE, ui::Attr::TextBold));
    // Shown with its table folded away, the toggle brings it back.
    EXPECT_FALSE(CtrlAttr(PAT_DECODE_PKT_TABLE, ui::Attr::Visible));
    ui::SimulateCommit(PatternDecodePanel(), PAT_DECODE_DISP_PKT, 1);
    EXPECT_TRUE(CtrlAttr(PAT_DECODE_PKT_TABLE, ui::Attr::Visible));
}

// The folder is the text before the last '/'. The name is the last part, cut at its last '.', with
// "_PacketData.txt" appended. A dot inside the folder ("/d/x.y/capture") is not cut, and "a.b.c"
// loses only ".c". A path with no '/' gives an empty folder, so the Windows-style path keeps its
// backslashes inside the name. An empty path and a null pointer both give "_PacketData.txt".
TEST_F(PatternDecodeTest, SaveDefaults) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    } const cases[] = {
        {"/data/run1.bin", "/data", "run1_PacketData.txt"},
        {"run1.bin", "", "run1_PacketData.txt"},
        {"/d/x.y/capture", "/d/x.y", "capture_PacketData.txt"},
        {"/d/a.b.c", "/d", "a.b_PacketData.txt"},
        {"C:\\data\\run1.bin", "", "C:\\data\\run1_PacketData.txt"},  // '\' is no separator here
        {"", "", "_PacketData.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string p = c.path;
        const auto d = pat_decode_save_defaults(&p);
        EXPECT_EQ(d.folder, c.folder);
        EXPECT_EQ(d.name, c.name);
    }
    const auto d = pat_decode_save_defaults(nullptr);
    EXPECT_EQ(d.folder, "");
    EXPECT_EQ(d.name, "_PacketData.txt");
}

TEST_F(PatternDecodeTest, SavedFileIsExactAndSurvivesTheCallersBlock) {
    auto* bytes = new std::vector<std::uint8_t>(Bytes(3));
    (*bytes)[0] = 0xAB;
    auto d = Decode(3, *bytes);
    const std::string data = (root_ / "run1.bin").string();
    ASSERT_EQ(PatternDecodeDisplay(&d, 1, &data), 0);
    // Saving after the caller's vector is freed must still write the original bytes, including the
    // changed 0xAB, so the panel has to hold its own copy of the data.
    delete bytes;  // the library released its block before the user pressed Save

    const fs::path out = root_ / "packets.txt";
    ui::ScriptFileSelect(out.string());
    ui::SimulateCommit(PatternDecodePanel(), PAT_DECODE_SAVE_CMD);
    // The saved header numbers packets from 0, unlike the table's titles. Row r then holds byte r
    // of each packet, tab-separated: row 0 is "AB\t11\t21".
    std::string expected = "Pkt0\tPkt1\tPkt2\n";
    for (int r = 0; r < 16; ++r)
        expected += FormatC("%02X\t%02X\t%02X\n", r == 0 ? 0xAB : r + 1, 16 + r + 1, 32 + r + 1);
    EXPECT_EQ(ReadFile(out), expected);

    // Cancelled: nothing written.
    fs::remove(out);
    // A null selection stands for a cancelled file dialog.
    ui::ScriptFileSelect(std::nullopt);
    ui::SimulateCommit(PatternDecodePanel(), PAT_DECODE_SAVE_CMD);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PatternDecodeTest, UnwritablePathIsLoggedAndShown) {
    auto bytes = Bytes(1);
    const std::string bad = (root_ / "missing" / "p.txt").string();
    // The missing folder makes the open fail. The result is -1, a popup built from the system's
    // error text, and the same message, passed through CleanCell, in the program's error log.
    EXPECT_EQ(pat_decode_write_file(bad, 1, bytes), -1);
    const std::string message =
        "Can't open file \"" + bad + "\" for write: No such file or directory.";
    ASSERT_FALSE(ui::PopupLog().empty());
    EXPECT_EQ(ui::PopupLog().back().title, "File Open Error");
    EXPECT_EQ(ui::PopupLog().back().text, message);
    const std::string log = ReadFile(program_ / kErrorLogName);
    EXPECT_NE(log.find(CleanCell(message)), std::string::npos);
    // A full device: the write or close fails, and is reported.
    if (fs::exists("/dev/full")) {
        // /dev/full accepts the open but fails on write, so the report names the write and "No
        // space left on device".
        EXPECT_EQ(pat_decode_write_file("/dev/full", 1, bytes), -1);
        EXPECT_EQ(ui::PopupLog().back().text,
                  "Can't write file \"/dev/full\": No space left on device.");
    }
    // Nothing to write: no file.
    EXPECT_EQ(pat_decode_write_file((root_ / "none.txt").string(), 0, bytes), 0);
    EXPECT_FALSE(fs::exists(root_ / "none.txt"));
}

TEST_F(PatternDecodeTest, ChildFormHidesTheFieldsAndSizeLocation) {
    int h = 0, w = 0;
    PatternDecodeGetSize(&h, &w);
    // Before the panel exists, both size outputs are set to 0.
    EXPECT_EQ(h, 0);
    EXPECT_EQ(w, 0);
    const int parent = ui::LoadPanel(0, "PatternDecode", PAT_DECODE);  // any panel will do
    // Passed a parent, the panel loads as a child form without the preset field or the display
    // toggle.
    ASSERT_GT(PatternDecodeInit(parent, 0, nullptr), 0);
    EXPECT_FALSE(CtrlAttr(PAT_DECODE_PSET_NUM, ui::Attr::Visible));
    EXPECT_FALSE(CtrlAttr(PAT_DECODE_DISP_PKT, ui::Attr::Visible));
    int full = 0;
    PatternDecodeGetSize(&full, &w);
    EXPECT_GT(w, 0);
    PatternDecodeSetLocation(30, 40);
    int top = 0, left = 0;
    ui::GetPanelAttribute(PatternDecodePanel(), ui::PanelAttr::Top, top);
    ui::GetPanelAttribute(PatternDecodePanel(), ui::PanelAttr::Left, left);
    EXPECT_EQ(top, 30);
    EXPECT_EQ(left, 40);
    // A negative top is ignored as a whole: the left edge also stays at 40 rather than moving to
    // 5.
    PatternDecodeSetLocation(-1, 5);  // ignored
    ui::GetPanelAttribute(PatternDecodePanel(), ui::PanelAttr::Left, left);
    EXPECT_EQ(left, 40);
    // OK discards it.
    ui::SimulateCommit(PatternDecodePanel(), PAT_DECODE_OK_CMD);
    // OK disposes of the panel, after which the panel handle reads -1.
    EXPECT_EQ(PatternDecodePanel(), -1);
}

}  // namespace
