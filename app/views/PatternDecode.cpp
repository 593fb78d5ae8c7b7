/*
 * Shows the preset, lane and packet bytes of one decoded pattern in a panel that is loaded once
 * and kept in a single static state. PatternDecodeInit or PatternDecodeDisplay loads the panel,
 * and the load measures the control positions into Layout. Display copies the packet bytes, fills
 * one table column per packet and moves the buttons up or down as the table is shown or hidden.
 * The Save button writes the kept copy as tab-separated hex text to a file the user picks. Hide
 * discards the panel and the copy, so Save has nothing to write until the next Display.
 */
#include "views/PatternDecode.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "GenerateReport.hpp"
#include "ui/PatternDecode.hpp"
#include "state.hpp"

namespace corvane::app {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_patdecode;

// Positions measured from the loaded panel, so the table only fixes them once.
struct Layout {
    // Offsets are measured from the top of each decoration, so the table and buttons can be moved
    // as blocks. tableTop is lowered by the preset block's height when the fields are hidden.
    int tableTop = 0, tableOffset = 0, tableHeight = 0;
    int dispOffset = 0, okOffset = 0, buttonHeight = 0;
    int presetHeight = 0;
};

// One instance, reached only through pd(). handle is -1 when no panel is loaded, and top/left stay
// -1 until a location is set.
struct PatDecodeState {
    int handle = -1;
    Layout layout;
    int top = -1, left = -1;
    int beside = 0, gap = 0;  // the window it stands beside, when placed so
    // folder and name are the defaults for the save dialog, and dataPath is passed to error
    // reports. All three are set by each PatternDecodeDisplay.
    std::string folder, name, dataPath;
    // count packets of kPatDecodeBytesPerPacket bytes each, stored packet after packet in bytes.
    int count = 0;
    std::vector<std::uint8_t> bytes;
};
PatDecodeState& pd() {
    static PatDecodeState s;
    return s;
}

int attr(int panel, int control, Attr a) {
    int v = 0;
    GetCtrlAttribute(panel, control, a, v);
    return v;
}

// A stored handle that no longer answers a title query is treated as gone and reset to -1, so
// callers never reuse a discarded panel.
bool loaded() {
    auto& s = pd();
    Value title;
    if (s.handle > 0 && GetPanelAttribute(s.handle, PanelAttr::Title, title) < 0) s.handle = -1;
    return s.handle > 0;
}

int pat_decode_load_panel(int parent, bool showFields, PanelCallback cb) {
    auto& s = pd();
    const int h = LoadPanel(parent, "PatternDecode", PAT_DECODE);
    if (h <= 0) {
        s.handle = -1;
        // A zero handle is turned into kUiNoResource, so callers only have to test for a negative
        // result.
        return h < 0 ? h : kUiNoResource;
    }
    s.handle = h;
    Layout& l = s.layout;
    l.tableTop = attr(h, PAT_DECODE_PKT_DECORATION, Attr::Top);
    l.tableHeight = attr(h, PAT_DECODE_PKT_DECORATION, Attr::Height);
    l.tableOffset = attr(h, PAT_DECODE_PKT_TABLE, Attr::Top) - l.tableTop;
    const int buttonTop = attr(h, PAT_DECODE_BUTTON_DECORATION, Attr::Top);
    l.buttonHeight = attr(h, PAT_DECODE_BUTTON_DECORATION, Attr::Height);
    l.dispOffset = attr(h, PAT_DECODE_DISP_PKT, Attr::Top) - buttonTop;
    l.okOffset = attr(h, PAT_DECODE_OK_CMD, Attr::Top) - buttonTop;
    // The preset block is taken to run from its decoration's top down to the table's top. Its
    // height is what is removed when the fields are hidden.
    l.presetHeight = l.tableTop - attr(h, PAT_DECODE_PSET_DECORATION, Attr::Top);
    if (!showFields) {
        // With the fields hidden, the table moves up into the space they used, and the panel
        // shrinks by the same amount.
        l.tableTop -= l.presetHeight;
        for (int c : {PAT_DECODE_PSET_DECORATION, PAT_DECODE_PSET_NUM, PAT_DECODE_LANE,
                      PAT_DECODE_DISP_PKT})
            SetCtrlAttribute(h, c, Attr::Visible, 0);
        int height = 0;
        GetPanelAttribute(h, PanelAttr::Height, height);
        SetPanelAttribute(h, PanelAttr::Height, height - l.presetHeight);
    }
    if (cb) InstallPanelCallback(h, cb, nullptr);
    return h;
}

void pat_decode_set_layout(bool showTable, bool dimButtons) {
    const auto& s = pd();
    const int h = s.handle;
    const Layout& l = s.layout;
    // With the table hidden, the buttons take the table's place. For example, with tableTop 60,
    // tableHeight 200 and buttonHeight 40, the panel is 300 high when the table is shown and 100
    // when it is hidden.
    int buttonTop = l.tableTop;
    if (showTable) {
        SetCtrlAttribute(h, PAT_DECODE_PKT_DECORATION, Attr::Top, l.tableTop);
        SetCtrlAttribute(h, PAT_DECODE_PKT_TABLE, Attr::Top, l.tableTop + l.tableOffset);
        buttonTop = l.tableTop + l.tableHeight;
    }
    SetCtrlAttribute(h, PAT_DECODE_PKT_DECORATION, Attr::Visible, showTable);
    SetCtrlAttribute(h, PAT_DECODE_PKT_TABLE, Attr::Visible, showTable);
    SetCtrlAttribute(h, PAT_DECODE_BUTTON_DECORATION, Attr::Top, buttonTop);
    SetCtrlAttribute(h, PAT_DECODE_DISP_PKT, Attr::Top, buttonTop + l.dispOffset);
    SetCtrlAttribute(h, PAT_DECODE_SAVE_CMD, Attr::Top, buttonTop + l.okOffset);
    SetCtrlAttribute(h, PAT_DECODE_OK_CMD, Attr::Top, buttonTop + l.okOffset);
    // Keeps the toggle in step with the layout when the layout is set from code rather than by the
    // user.
    SetCtrlVal(h, PAT_DECODE_DISP_PKT, showTable ? 1 : 0);
    SetCtrlAttribute(h, PAT_DECODE_DISP_PKT, Attr::Dimmed, dimButtons);
    SetCtrlAttribute(h, PAT_DECODE_SAVE_CMD, Attr::Dimmed, dimButtons);
    SetPanelAttribute(h, PanelAttr::Height, buttonTop + l.buttonHeight);
}

void set_cells_mode(int columns, CellMode mode) {
    // A table with no columns is left alone. Otherwise the range starts at cell 1,1 and spans
    // every byte row of the given number of columns.
    if (columns > 0)
        SetTableCellRangeAttribute(pd().handle, PAT_DECODE_PKT_TABLE,
                                   MakeRect(1, 1, kPatDecodeBytesPerPacket, columns),
                                   CellAttr::Mode, static_cast<int>(mode));
}

void pat_decode_fill_table(bool showTable) {
    auto& s = pd();
    const int h = s.handle;
    // Fits the column count to the packet count, capped at kPatDecodeMaxColumns. A count of 0
    // keeps the old columns, all of them inactive.
    pat_decode_set_columns(s.count);
    int columns = 0;
    GetNumTableColumns(h, PAT_DECODE_PKT_TABLE, columns);
    // Packets beyond the column cap are kept in bytes and saved to file, but they are not shown.
    const int shown = std::min(s.count, columns);
    if (shown > 0 && !s.bytes.empty()) {
        set_cells_mode(shown, CellMode::Indicator);
        for (int p = 0; p < shown; ++p)
            for (int r = 0; r < kPatDecodeBytesPerPacket; ++r) {
                char text[4];
                // Packet p goes in column p + 1 and its byte r in row r + 1. For example, packet
                // 2, byte 5 is bytes[37], shown at column 3, row 6.
                std::snprintf(text, sizeof text, "%02X",
                              s.bytes[std::size_t(p) * kPatDecodeBytesPerPacket + r]);
                SetTableCellVal(h, PAT_DECODE_PKT_TABLE, MakePoint(p + 1, r + 1), text);
            }
        pat_decode_set_layout(showTable, false);
    } else {
        // With no data, the table is hidden and both the toggle and Save are dimmed, so nothing
        // empty can be saved.
        pat_decode_set_layout(false, true);
    }
}

void report_file_error(const char* format, const std::string& path, int error) {
    // The path and the system's error text fill the two %s fields of format. The same message goes
    // to the report and to the popup.
    const std::string message = FormatC(format, path.c_str(), std::strerror(error));
    const auto& data = pd().dataPath;
    generate_error_report(data.empty() ? nullptr : &data, "File Open Error", message,
                          Settings().gbPresetRoad ? 1 : 0);
    // The popup appears only when iHidePanelHandle is set. The report is written either way.
    if (Settings().iHidePanelHandle) MessagePopup("File Open Error", message);
}

}  // namespace

int PatternDecodeInit(int parent, int showFields, PanelCallback panelCallback) {
    if (loaded()) {
        int current = 0;
        GetPanelAttribute(pd().handle, PanelAttr::Parent, current);
        // A panel already under the same parent is reused as it is. Under a different parent it is
        // discarded, along with its data, and loaded again.
        if (current == parent) return pd().handle;
        PatternDecodeHide();  // shown elsewhere: load it again under this parent
    }
    return pat_decode_load_panel(parent, showFields != 0, panelCallback);
}

int PatternDecodeDisplay(const VelkPatternDecode* decode, int showTable,
                         const std::string* dataPath) {
    auto& s = pd();
    if (!loaded()) {
        // Loaded here as a top-level panel with its fields visible and no panel callback.
        const int h = pat_decode_load_panel(0, true, nullptr);
        if (h < 0) return h;
    }
    const int h = s.handle;
    // With no decode, preset and lane show as 0xFF. Each is bolded when above its threshold:
    // preset above 10, lane above 7.
    const int preset = decode ? decode->ucPreset : 0xFF, lane = decode ? decode->ucLane : 0xFF;
    SetCtrlVal(h, PAT_DECODE_PSET_NUM, preset);
    SetCtrlAttribute(h, PAT_DECODE_PSET_NUM, Attr::TextBold, preset > 10);
    SetCtrlVal(h, PAT_DECODE_LANE, lane);
    SetCtrlAttribute(h, PAT_DECODE_LANE, Attr::TextBold, lane > 7);

    // The caller's block may be released before Save: keep a copy.
    s.count = decode ? decode->ucPacketCount : 0;
    s.bytes.clear();
    // Copies exactly count × kPatDecodeBytesPerPacket bytes, so pucPacketData must hold at least
    // that many.
    if (decode && decode->pucPacketData && s.count > 0)
        s.bytes.assign(decode->pucPacketData,
                       decode->pucPacketData + std::size_t(s.count) * kPatDecodeBytesPerPacket);
    pat_decode_fill_table(showTable != 0);

    // A window to stand beside takes precedence over a fixed position. If neither is set, the
    // panel stays where it was loaded.
    if (s.beside > 0)
        SetPanelBeside(h, s.beside, s.gap);
    else if (s.top >= 0 && s.left >= 0)
        SetPanelPos(h, s.top, s.left);
    const auto d = pat_decode_save_defaults(dataPath);
    s.folder = d.folder;
    s.name = d.name;
    s.dataPath = dataPath ? *dataPath : std::string();
    DisplayPanel(h);
    return 0;
}

void PatternDecodeHide() {
    auto& s = pd();
    if (loaded()) DiscardPanel(s.handle);
    // Reset even when loaded() already found the panel gone.
    s.handle = -1;
    // Nothing is shown, so nothing can be saved.
    s.count = 0;
    s.bytes.clear();
    s.dataPath.clear();
}

void PatternDecodeSetLocation(int top, int left) {
    // A negative coordinate leaves the stored location unchanged.
    if (top < 0 || left < 0) return;
    auto& s = pd();
    s.top = top;
    s.left = left;
    // Clearing beside lets this fixed position apply on later displays.
    s.beside = 0;
    if (loaded()) SetPanelPos(s.handle, top, left);
}

void PatternDecodeSetBeside(int panel, int gap) {
    auto& s = pd();
    // A panel of 0 or below turns the beside placement off, and the stored top and left apply
    // again.
    s.beside = panel;
    s.gap = gap;
    if (loaded()) SetPanelBeside(s.handle, panel, gap);
}

void PatternDecodeGetSize(int* height, int* width) {
    int hh = 0, ww = 0;
    if (loaded()) {
        GetPanelAttribute(pd().handle, PanelAttr::Height, hh);
        GetPanelAttribute(pd().handle, PanelAttr::Width, ww);
    }
    // When no panel is loaded, both sizes come back as 0. A null pointer is skipped.
    if (height) *height = hh;
    if (width) *width = ww;
}

void PatternDecodeClear() {
    if (!loaded()) return;
    int columns = 0;
    GetNumTableColumns(pd().handle, PAT_DECODE_PKT_TABLE, columns);
    set_cells_mode(columns, CellMode::Inactive);
}

int PatternDecodePanel() { return loaded() ? pd().handle : -1; }

PatDecodeSaveDefaults pat_decode_save_defaults(const std::string* dataPath) {
    // Without a data path, the folder is empty and the name is fixed.
    if (!dataPath || dataPath->empty()) return {"", "_PacketData.txt"};
    const std::string& p = *dataPath;
    const auto slash = p.rfind('/');
    PatDecodeSaveDefaults d;
    std::string file = p;
    if (slash != std::string::npos) {
        d.folder = p.substr(0, slash);
        file = p.substr(slash + 1);
    }
    const auto dot = file.rfind('.');
    // Only the extension after the file name's last dot is dropped. For example, "/data/run1.wfm"
    // gives folder "/data" and name "run1_PacketData.txt", and "a.tar.gz" gives
    // "a.tar_PacketData.txt".
    d.name = (dot == std::string::npos ? file : file.substr(0, dot)) + "_PacketData.txt";
    return d;
}

void pat_decode_set_columns(int n) {
    const int h = pd().handle;
    int columns = 0;
    GetNumTableColumns(h, PAT_DECODE_PKT_TABLE, columns);
    if (n > 0) {
        n = std::min(n, kPatDecodeMaxColumns);
        if (n > columns) {
            // New columns are appended at the end and labelled from Pkt(columns + 1). Surplus
            // columns are deleted from column n + 1 onward.
            InsertTableColumns(h, PAT_DECODE_PKT_TABLE, -1, n - columns, DataType::String);
            for (int c = columns + 1; c <= n; ++c)
                SetTableColumnLabel(h, PAT_DECODE_PKT_TABLE, c, FormatC("Pkt%d", c));
        } else if (n < columns) {
            DeleteTableColumns(h, PAT_DECODE_PKT_TABLE, n + 1, columns - n);
        }
        columns = n;
    }
    set_cells_mode(columns, CellMode::Inactive);
}

std::string pat_decode_file_text(int count, std::span<const std::uint8_t> bytes) {
    std::string text;
    // Also empty when bytes is shorter than count whole packets, so the loop below never reads
    // past the span.
    if (count < 1 || bytes.size() < std::size_t(count) * kPatDecodeBytesPerPacket) return text;
    // The header names the packets from Pkt0. Each of the 16 following lines holds byte r of every
    // packet, separated by tabs. For example, with count 2: "Pkt0\tPkt1\n", then lines such as
    // "0A\t1F\n".
    text = "Pkt0";
    for (int p = 1; p < count; ++p) text += FormatC("\tPkt%d", p);
    text += '\n';
    for (int r = 0; r < kPatDecodeBytesPerPacket; ++r)
        for (int p = 0; p < count; ++p)
            text += FormatC("%02X%c", bytes[std::size_t(p) * kPatDecodeBytesPerPacket + r],
                            p + 1 < count ? '\t' : '\n');
    return text;
}

int pat_decode_write_file(const std::string& path, int count, std::span<const std::uint8_t> bytes) {
    const std::string text = pat_decode_file_text(count, bytes);
    // Nothing to write means no file is created, and the call still reports success.
    if (text.empty()) return 0;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        report_file_error("Can't open file \"%s\" for write: %s.", path, errno);
        return -1;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int error = written ? 0 : errno;
    // An error from fclose is used only when the write itself succeeded, so the first failure's
    // errno is the one reported. EIO stands in when errno gave nothing.
    if (std::fclose(f) != 0 && written) error = errno;
    if (!written || error) {
        report_file_error("Can't write file \"%s\": %s.", path, error ? error : EIO);
        return -1;
    }
    return 0;
}

CORVANE_CTRL_CALLBACK(pat_decode_display_callback) {
    (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != Event::Commit) return 0;
    int show = 0;
    GetCtrlVal(panel, PAT_DECODE_DISP_PKT, show);
    // A user toggle never dims the buttons. Dimming comes only from a Display with no data.
    pat_decode_set_layout(show != 0, false);
    return 0;
}

CORVANE_CTRL_CALLBACK(pat_decode_save_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != Event::Commit) return 0;
    const auto& s = pd();
    std::string path;
    // Uses the folder and name from the last Display, and writes only when the dialog returns 1.
    // s.bytes holds the copy taken at display time.
    if (FileSelectPopup(s.folder, s.name, "*.*", "Save Pattern Data", FileDialog::Save, path) == 1)
        pat_decode_write_file(path, s.count, s.bytes);
    return 0;
}

CORVANE_CTRL_CALLBACK(pat_decode_close_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    // Hiding also drops the kept bytes, so the panel must be displayed again before anything can
    // be saved.
    if (event == Event::Commit) PatternDecodeHide();
    return 0;
}

}  // namespace corvane::app
