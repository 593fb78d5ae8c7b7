/*
 * Runs the preset test popup. It loads the PresetTestPopup panel, or in a silent run only a file
 * selection with no panel, and picks one of two tables by test kind. Each preset's row shows its
 * measured Vb, preshoot, de-emphasis, decoded compliance preset and lane, and file, coloured as
 * pass, fail or incomplete. The popup's layout state lives in pv(), while measurements and the
 * row-to-preset maps live in pm(). The Show functions rely on the panel handle and table that
 * preset_panel_init sets in pv(). PresetTestPopup sets up, loops on user events until Exit, then
 * writes the results file and closes. The packet button widens the popup to fit the pattern decode
 * panel beside the table, and that panel's close callback puts the saved sizes back.
 */
#include "PresetTestPanel.hpp"

#include <algorithm>
#include <string>

#include "../FileSelect.hpp"
#include "GenerateReport.hpp"
#include "PresetModule.hpp"
#include "PresetTest.hpp"
#include "PresetWindow.hpp"
#include "state.hpp"
#include "ui/FileSelect.hpp"
#include "ui/PresetTestPopup.hpp"
#include "views/PatternDecode.hpp"

namespace corvane::app {
namespace preset {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_preset;

// These are the row text colours for a passing, failing and result-3 (incomplete) row, plus the
// normal colour used until a table's own has been read.
constexpr Color kPassColor = 0x008000, kFailColor = 0x800000, kIncompleteColor = 0xC0C000;
constexpr Color kDefaultNormalColor = 0x808080;
// Columns 1 to 3 hold Vb, preshoot and de-emphasis on both tables. Columns 4 and 5, the decoded
// compliance preset and lane, exist only on PRESET_TABLE_1.
constexpr int kVbCol = 1, kPreshootCol = 2, kDeemphasisCol = 3, kCpPresetCol = 4, kCpLaneCol = 5;

// The popup's own state: the panel, the table the kind shows, and the sizes
// the packet panel changed.
struct PresetPanelState {
    // Set to -1 while no popup is loaded. Every check treats a handle of 0 or less as no panel.
    int panel = -1;
    int table = PRESET_TABLE_1;
    // This is the file-name column: 6 on PRESET_TABLE_1 and 4 on PRESET_TABLE_2.
    int fileCol = 6;
    // Replaced by row 1's text colour of the chosen table whenever the kind changes.
    Color normalColor = kDefaultNormalColor;
    bool packetShown = false;
    // These hold the panel and status sizes from before the packet panel widened the popup. They
    // are valid only while packetShown is true.
    int savedHeight = 0, savedWidth = 0, savedStatusDecoWidth = 0, savedStatusWidth = 0,
        savedStatusDecoTop = 0, savedStatusTop = 0;
};
PresetPanelState& pv() {
    static PresetPanelState v;
    return v;
}

int ctrl_attr(int control, Attr a) {
    int v = 0;
    GetCtrlAttribute(pv().panel, control, a, v);
    return v;
}

// Values above decimalUpTo print as two-digit hex. With a limit of 10, a value of 12 gives "0x0C",
// while 10 gives "10".
std::string cp_text(int value, int decimalUpTo) {
    return value > decimalUpTo ? FormatC("0x%02X", value) : FormatC("%d", value);
}

void set_row_color(int row, Color c) {
    SetTableRowAttribute(pv().panel, pv().table, row, CellAttr::TextColor, c);
}

void set_status(const std::string& text) {
    pm().status = text;
    SetCtrlVal(pv().panel, PRESET_STATUS, text);
}

void blank_cell(int row, int col, bool blank);

// Puts every row back to its unmeasured look and clears the per-row files, the file selection and
// the pattern decode. It then enables the swing toggle again and dims Reset and the packet button.
void preset_reset_table() {
    auto& m = pm();
    const auto& v = pv();
    const int p = v.panel;
    for (int r = 1; r <= m.count; ++r) {
        set_row_color(r, v.normalColor);
        for (int c = kVbCol; c <= kDeemphasisCol; ++c) {
            SetTableCellVal(p, v.table, MakePoint(c, r), 0.0);
            blank_cell(r, c, true);
        }
        if (v.table == PRESET_TABLE_1)
            for (int c : {kCpPresetCol, kCpLaneCol}) {
                SetTableCellVal(p, v.table, MakePoint(c, r), "0");
                blank_cell(r, c, true);
            }
        SetTableCellVal(p, v.table, MakePoint(v.fileCol, r), "");
    }
    m.rowFile = {};
    reset_tables();
    FileSelectClear(m.fs);
    PatternDecodeClear();
    SetCtrlAttribute(p, PRESET_SWING_TOGGLE, Attr::Dimmed, 0);
    SetCtrlAttribute(p, PRESET_RESET, Attr::Dimmed, 1);
    SetCtrlAttribute(p, PRESET_DISP_PKT, Attr::Dimmed, 1);
    set_status("Ready");
}

// Rows are 1-based and rowPreset is 0-based, so row 3 reads rowPreset[2]. The file comes from the
// table cell, not from rowFile.
void show_packet_panel(int row) {
    auto& m = pm();
    const int preset = m.rowPreset[std::size_t(row - 1)];
    std::string file;
    GetTableCellVal(pv().panel, pv().table, MakePoint(pv().fileCol, row), file);
    PatternDecodeDisplay(&m.measured[preset].sPatternDecode, 1, &file);
}

// Packets exist only when both the data pointer and its handle are set.
bool has_packets(int preset) {
    const auto& d = pm().measured[preset].sPatternDecode;
    return d.pucPacketData && d.hPacketData;
}

// A cell with nothing measured for it shows nothing, never a 0.
void blank_cell(int row, int col, bool blank) {
    const auto& v = pv();
    SetTableCellAttribute(v.panel, v.table, MakePoint(col, row), CellAttr::Dimmed, blank);
    SetTableCellAttribute(v.panel, v.table, MakePoint(col, row), CellAttr::Mode,
                          int(blank ? CellMode::Inactive : CellMode::Indicator));
}

// A dimmed cell keeps whatever value it had before. The row colour is set on every call, so the
// last call for a row decides its colour.
void set_value_cell(int row, int col, double value, bool dim, Color color) {
    const auto& v = pv();
    blank_cell(row, col, dim);
    if (!dim) SetTableCellVal(v.panel, v.table, MakePoint(col, row), value);
    set_row_color(row, color);
}

}  // namespace

// Returns -1 when the panel or file selection cannot be made, and 0 otherwise. In a silent run,
// only the model and a panel-less file selection are set up, and only once.
int preset_panel_init(int kind) {
    auto& m = pm();
    auto& v = pv();
    PresetPanel();  // drops a panel that a run-time reset discarded
    if (Settings().gbSilentRun) {
        // No popup: its model alone, with a file selection that shows nothing.
        if (!m.fs) {
            m.kind = -1;
            m.fs = FileSelectInit(0);
            if (!m.fs) return -1;
            m.swingSwitch = 0;
            m.chosenRow = 1;
        }
    } else if (v.panel <= 0) {
        const int h = LoadPanel(0, "PresetTestPopup", PRESET);
        if (h <= 0) return -1;
        v.panel = h;
        m.kind = -1;
        m.swingSwitch = 0;
        m.chosenRow = 1;
        v.packetShown = false;
        m.fs = FileSelectInit(h);
        if (!m.fs) {
            DiscardPanel(h);
            v.panel = -1;
            return -1;
        }
        const int top = ctrl_attr(PRESET_CTRL_DECORATION, Attr::Top);
        const int left = ctrl_attr(PRESET_CTRL_DECORATION, Attr::Left);
        FileSelectSetLocation(m.fs, top + 2, left + 2);
        FileSelectSetSize(m.fs, 0, ui_fileselect::kFilePanelWidth);
        FileSelectDisplay(m.fs, 1);
        int childHeight = 0;
        FileSelectGetSize(m.fs, &childHeight, nullptr);
        // The frame grows to fit the file selection with 2 spare on each side. For example, a
        // 100-high frame and a 120-high selection make the frame 124 and the selection 120.
        const int height =
            std::max(ctrl_attr(PRESET_CTRL_DECORATION, Attr::Height), childHeight + 4);
        SetCtrlAttribute(h, PRESET_CTRL_DECORATION, Attr::Height, height);
        FileSelectSetSize(m.fs, height - 4, 0);
    }
    // When the kind is unchanged, the layout stands and only the rows are cleared.
    if (kind == m.kind) {
        preset_reset_table();
        return 0;
    }
    preset_set_kind(kind);
    m.rowFile = {};
    // kPresetUsb31 uses PRESET_TABLE_2, with files in column 4, and hides the swing toggle and
    // packet button. Every other kind uses PRESET_TABLE_1.
    const bool usb = kind == kPresetUsb31;
    v.table = usb ? PRESET_TABLE_2 : PRESET_TABLE_1;
    v.fileCol = usb ? 4 : 6;
    const int p = v.panel;
    SetCtrlAttribute(p, PRESET_SWING_TOGGLE, Attr::Visible, !usb);
    SetCtrlAttribute(p, PRESET_DISP_PKT, Attr::Visible, !usb);
    const int other = usb ? PRESET_TABLE_1 : PRESET_TABLE_2;
    // The chosen table takes table 1's top, and the status and panel bottom follow its height. For
    // example, top 80, height 300 and a 30-high status frame put the frame at 390, the status at
    // 395 and the panel height at 425.
    const int tableTop = ctrl_attr(PRESET_TABLE_1, Attr::Top);
    SetCtrlAttribute(p, other, Attr::Visible, 0);
    SetCtrlAttribute(p, v.table, Attr::Visible, 1);
    SetCtrlAttribute(p, v.table, Attr::Top, tableTop);
    const int statusTop = tableTop + ctrl_attr(v.table, Attr::Height) + 10;
    SetCtrlAttribute(p, PRESET_STATUS_DECORATION, Attr::Top, statusTop);
    SetCtrlAttribute(p, PRESET_STATUS, Attr::Top, statusTop + 5);
    SetPanelAttribute(p, PanelAttr::Height,
                      statusTop + ctrl_attr(PRESET_STATUS_DECORATION, Attr::Height) + 5);

    GetTableRowAttribute(p, v.table, 1, CellAttr::TextColor, v.normalColor);
    // Converts seconds to picoseconds, so 1e-10 shows as 100. targetUI_callback converts back.
    SetCtrlVal(p, PRESET_TARGETUI, m.unitInterval * 1e12);
    // Nothing is measured yet: no value cell shows a 0.
    for (int r = 1; r <= m.count; ++r)
        for (int c = kVbCol; c < v.fileCol; ++c) blank_cell(r, c, true);
    reset_tables();
    set_status("Ready");
    return 0;
}

// Leaves kind at -1, so the next preset_panel_init loads the panel again and redoes the kind
// setup.
void preset_panel_close() {
    auto& m = pm();
    auto& v = pv();
    PatternDecodeHide();
    v.packetShown = false;
    FileSelectFree(m.fs);
    m.fs = nullptr;
    if (v.panel > 0) DiscardPanel(v.panel);
    v.panel = -1;
    m.kind = -1;
}

bool PresetWindowLoaded() { return pv().panel > 0; }
void PresetWindowShow() { DisplayPanel(pv().panel); }
void PresetWindowHide() { HidePanel(pv().panel); }

// PresetPanel also drops a stale handle first, so nothing is written to a discarded panel.
void PresetShowUnitInterval(double unitInterval) {
    if (PresetPanel() > 0) SetCtrlVal(pv().panel, PRESET_TARGETUI, unitInterval * 1e12);
}

void PresetShowStatus(const std::string& text) { set_status(text); }

// Returns the row to read first. With no popup, that is chosenRow. Otherwise it is the active
// cell's row, or 1 when that row lies outside 1..count (row 14 of 11 gives 1). It also dims the
// swing toggle.
int PresetReadStarted() {
    const auto& v = pv();
    const int p = v.panel;
    if (p <= 0) return pm().chosenRow;
    SetCtrlAttribute(p, PRESET_SWING_TOGGLE, Attr::Dimmed, 1);
    Point active{};
    int row = 1;
    if (GetActiveTableCell(p, v.table, active) == 0 && active.y >= 1 && active.y <= pm().count)
        row = active.y;
    return row;
}

void PresetOfferReset() { SetCtrlAttribute(pv().panel, PRESET_RESET, Attr::Dimmed, 0); }

void PresetChooseRow(int row) {
    if (row >= 1 && row <= pm().count) pm().chosenRow = row;
    SetActiveTableCell(pv().panel, pv().table, MakePoint(pv().fileCol, row));
}

// A left-out preset only has its row recoloured normal. Otherwise its row becomes the chosen one,
// and its file is stored and shown.
void PresetShowMeasuring(int preset, const std::string& file) {
    const auto& v = pv();
    const int p = v.panel;
    const int row = pm().presetRow[std::size_t(preset)];
    if (left_out(preset)) {
        set_row_color(row, v.normalColor);
    } else if (row >= 1 && row <= pm().count) {  // a preset past the kind's has no row
        pm().chosenRow = row;
        pm().rowFile[std::size_t(row - 1)] = file;
        SetActiveTableCell(p, v.table, MakePoint(v.fileCol, row));
        SetTableCellVal(p, v.table, MakePoint(v.fileCol, row), file);
    }
}

void PresetShowRowFailed(int preset) {
    if (!left_out(preset)) set_row_color(pm().presetRow[std::size_t(preset)], kFailColor);
}

void PresetShowFailedFile(int preset, const std::string& file) {
    if (left_out(preset)) return;
    const int row = pm().presetRow[std::size_t(preset)];
    if (row >= 1 && row <= pm().count) pm().rowFile[std::size_t(row - 1)] = file;
    SetTableCellVal(pv().panel, pv().table, MakePoint(pv().fileCol, row), file);
    set_row_color(row, kFailColor);
}

// Blanks the preset's figures, plus its compliance cells for kinds where pcie is true. It then
// redraws every row, so the other rows keep their results.
void PresetShowForgotten(int preset) {
    const auto& m = pm();
    const auto& v = pv();
    const int row = m.presetRow[std::size_t(preset)];
    for (int c = kVbCol; c <= kDeemphasisCol; ++c) {
        SetTableCellVal(v.panel, v.table, MakePoint(c, row), 0.0);
        blank_cell(row, c, true);
    }
    if (pcie(m.kind))
        for (int c : {kCpPresetCol, kCpLaneCol}) blank_cell(row, c, true);
    preset_show_results();
}

// The value cells and colours of every measured row; a figure whose reference
// has no Vb is dimmed, never shown.
void preset_show_results() {
    auto& m = pm();
    const auto& v = pv();
    const int p = v.panel;
    const VelkPresetEntry* cp = cp_table();
    for (int i = 0; i < m.count; ++i) {
        const VelkPresetEntry& e = m.measured[i];
        // Result 2 rows are left untouched. A nonzero result colours the row as a pass and 0 as a
        // fail, and result 3 is recoloured as incomplete below.
        if (e.iResult == 2) continue;
        const int r = m.presetRow[std::size_t(i)];
        const bool dim = left_out(i);
        const Color color = dim ? v.normalColor : e.iResult ? kPassColor : kFailColor;
        // Vb is shown multiplied by 1000, so 0.45 shows as 450.
        set_value_cell(r, kVbCol, e.dVb * 1000.0, dim, color);
        set_value_cell(r, kDeemphasisCol, e.dDeemphasis,
                       dim || !figure_measured(i, e.iDeemphasisRef), color);
        set_value_cell(r, kPreshootCol, e.dPreshoot, dim || !figure_measured(i, e.iPreshootRef),
                       color);
        // Must follow the set_value_cell calls, because each of them sets the row colour.
        if (e.iResult == 3 && !dim) set_row_color(r, kIncompleteColor);
        if (!pcie(m.kind)) continue;
        const struct {
            int col, value, decimalUpTo;
        } cells[] = {{kCpPresetCol, cp[i].sPatternDecode.ucPreset, 10},
                     {kCpLaneCol, cp[i].sPatternDecode.ucLane, 7}};
        // An undecoded pattern shows "not found" in both cells. Otherwise the preset prints in
        // decimal up to 10 and the lane up to 7, with hex above those limits.
        const bool decoded = cp_shown(cp[i].sPatternDecode);
        for (const auto& c : cells) {
            blank_cell(r, c.col, dim);
            if (!dim)
                SetTableCellVal(p, v.table, MakePoint(c.col, r),
                                decoded ? cp_text(c.value, c.decimalUpTo) : "not found");
        }
    }
}

// Enables the packet button only when the row's preset has packets, and refreshes the packet panel
// if it is open. An out-of-range row, or no measurements at all, does nothing.
void preset_show_row_packets(int row) {
    auto& m = pm();
    if (!m.measured || row < 1 || row > m.count) return;
    const int preset = m.rowPreset[std::size_t(row - 1)];
    SetCtrlAttribute(pv().panel, PRESET_DISP_PKT, Attr::Dimmed, !has_packets(preset));
    if (pv().packetShown) show_packet_panel(row);
}

}  // namespace preset

using namespace preset;
using namespace corvane::ui;
using namespace corvane::app::ui_preset;

// Blocks in its own event loop until Exit is pressed or reading events fails. It then writes the
// results file and closes. Returns -1 if setup fails and 1 otherwise.
int PresetTestPopup(int kind) {
    if (preset_panel_init(kind) < 0) return -1;
    auto& v = pv();
    InstallPopup(v.panel);
    for (;;) {
        int panel = 0, control = 0;
        if (GetUserEvent(true, panel, control) < 0) break;
        if (panel == v.panel && control == PRESET_EXIT) break;
    }
    set_status("Generating results file");
    preset_write_results_file("", kPresetResultsName);
    RemovePopup(false);
    preset_panel_close();
    return 1;
}

// Returns the popup handle or -1. A handle whose title can no longer be read counts as discarded,
// and the file selection, kind and packet flag are dropped along with it.
int PresetPanel() {
    auto& m = pm();
    auto& v = pv();
    Value title;
    if (v.panel > 0 && GetPanelAttribute(v.panel, PanelAttr::Title, title) < 0) {
        // A run-time reset discarded the panels; the context record is still ours.
        FileSelectFree(m.fs);
        m.fs = nullptr;
        v.panel = -1;
        m.kind = -1;
        v.packetShown = false;
    }
    return v.panel;
}

int PresetPanelInit(int kind) { return preset_panel_init(kind); }
FileSelectContext* PresetFileSelect() { return PresetPanel() > 0 ? pm().fs : nullptr; }

// Only a positive entry is taken. For example, 200 ps becomes 2e-10 s, while 0 or less leaves the
// unit interval as it was.
CORVANE_CTRL_CALLBACK(targetUI_callback) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != Event::Commit) return 0;
    double ps = 0;
    GetCtrlVal(panel, PRESET_TARGETUI, ps);
    if (ps > 0) pm().unitInterval = ps * 1e-12;
    return 0;
}

CORVANE_CTRL_CALLBACK(do_test_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != Event::Commit) return 0;
    auto& m = pm();
    const int mode = FileSelectGetMode(m.fs);
    // In folder mode with results already shown, declining the prompt changes nothing, and
    // accepting clears the table before reading.
    if (mode == kFsFolder && rows_shown()) {
        if (!ConfirmPopup(kReadTitlePopup,
                          "Preset results already displayed; clear current results?"))
            return 0;
        preset_reset_table();
    } else if (mode == kFsFolder) {
        FileSelectClear(m.fs);  // a run that found no preset file scans the folder again
    }
    preset_read_waveforms(mode, kReadTitlePopup);
    return 0;
}

CORVANE_CTRL_CALLBACK(reset_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == Event::Commit) preset_reset_table();
    return 0;
}

// Stores the toggle as swingSwitch and as 0 or 1 in reducedSwing. Once there are measurements,
// each unselected preset's file cell is dimmed for reduced swing and its row is recoloured normal.
CORVANE_CTRL_CALLBACK(swingToggle_callback) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != Event::Commit) return 0;
    auto& m = pm();
    const auto& v = pv();
    int flag = 0;
    GetCtrlVal(panel, PRESET_SWING_TOGGLE, flag);
    m.swingSwitch = flag;
    m.reducedSwing = flag ? 1 : 0;
    if (!m.measured) return 0;
    for (int i = 0; i < m.count; ++i) {
        if (m.measured[i].iSelected != 0) continue;
        const int r = m.presetRow[std::size_t(i)];
        SetTableCellAttribute(panel, v.table, MakePoint(v.fileCol, r), CellAttr::Dimmed,
                              m.reducedSwing);
        set_row_color(r, v.normalColor);
    }
    return 0;
}

// Opens the packet panel for the active row, or row 1 when none is in range. It does nothing when
// there are no measurements or that preset has no packets.
CORVANE_CTRL_CALLBACK(display_packet_callback) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != Event::Commit) return 0;
    auto& m = pm();
    auto& v = pv();
    PatternDecodeInit(panel, 0, pattern_decode_panel_callback);
    Point active{};
    int row = 1;
    if (GetActiveTableCell(panel, v.table, active) == 0 && active.y >= 1 && active.y <= m.count)
        row = active.y;
    const int preset = m.rowPreset[std::size_t(row - 1)];
    if (!m.measured || !has_packets(preset)) return 0;
    // Runs on the first opening only. It saves the current sizes and widens the popup by the
    // packet panel's width plus 2 (500 and 420 give 922). It makes the popup as tall as the taller
    // of the two, stretches the status and moves it to the bottom. It then places the packet panel
    // 2 to the right of the table.
    if (!v.packetShown) {
        v.packetShown = true;
        int ph = 0, pw = 0;
        PatternDecodeGetSize(&ph, &pw);
        GetPanelAttribute(panel, PanelAttr::Height, v.savedHeight);
        GetPanelAttribute(panel, PanelAttr::Width, v.savedWidth);
        v.savedStatusDecoWidth = ctrl_attr(PRESET_STATUS_DECORATION, Attr::Width);
        v.savedStatusWidth = ctrl_attr(PRESET_STATUS, Attr::Width);
        v.savedStatusDecoTop = ctrl_attr(PRESET_STATUS_DECORATION, Attr::Top);
        v.savedStatusTop = ctrl_attr(PRESET_STATUS, Attr::Top);
        const int width = v.savedWidth + pw + 2;
        const int height = std::max(v.savedHeight, ph);
        SetPanelAttribute(panel, PanelAttr::Width, width);
        SetPanelAttribute(panel, PanelAttr::Height, height);
        const int decoHeight = ctrl_attr(PRESET_STATUS_DECORATION, Attr::Height);
        SetCtrlAttribute(panel, PRESET_STATUS_DECORATION, Attr::Width,
                         v.savedStatusDecoWidth + pw + 2);
        SetCtrlAttribute(panel, PRESET_STATUS_DECORATION, Attr::Top, height - decoHeight - 5);
        SetCtrlAttribute(panel, PRESET_STATUS, Attr::Width, v.savedStatusWidth + pw + 2);
        SetCtrlAttribute(panel, PRESET_STATUS, Attr::Top, height - decoHeight);
        const int left = ctrl_attr(v.table, Attr::Left) + ctrl_attr(v.table, Attr::Width) + 2;
        PatternDecodeSetLocation(ctrl_attr(PRESET_CTRL_DECORATION, Attr::Top), left);
    }
    show_packet_panel(row);
    return 0;
}

// On Close or Discard of the packet panel, puts the saved sizes back once, but only while the
// popup is widened and still exists. Only Close also hides the packet panel.
CORVANE_PANEL_CALLBACK(pattern_decode_panel_callback) {
    (void)panel, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != Event::Close && event != Event::Discard) return 0;
    auto& v = pv();
    if (event == Event::Close) PatternDecodeHide();
    if (!v.packetShown || v.panel <= 0) return 0;
    v.packetShown = false;
    SetPanelAttribute(v.panel, PanelAttr::Width, v.savedWidth);
    SetPanelAttribute(v.panel, PanelAttr::Height, v.savedHeight);
    SetCtrlAttribute(v.panel, PRESET_STATUS_DECORATION, Attr::Width, v.savedStatusDecoWidth);
    SetCtrlAttribute(v.panel, PRESET_STATUS_DECORATION, Attr::Top, v.savedStatusDecoTop);
    SetCtrlAttribute(v.panel, PRESET_STATUS, Attr::Width, v.savedStatusWidth);
    SetCtrlAttribute(v.panel, PRESET_STATUS, Attr::Top, v.savedStatusTop);
    return 0;
}

}  // namespace corvane::app
