// The preset test's file-selection panel: its controls, size and place, and
// its callbacks. What it names is read in app/FileSelect.cpp.
#include "../FileSelect.hpp"

#include <algorithm>
#include <new>

#include "callbacks.hpp"
#include "corvane/ui/ui.hpp"
#include "ui/FileSelect.hpp"

namespace corvane::app {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_fileselect;

// Each of the seven panel controls, in enum order; FileSelectDim sets the dimmed attribute on
// every one of them.
constexpr int kAllCtrls[] = {FILE_PANEL_DATA_FILE,     FILE_PANEL_BROWSE_DATA,
                             FILE_PANEL_DATA_FILE_NEG, FILE_PANEL_BROWSE_DATA_NEG,
                             FILE_PANEL_DECORATION,    FILE_PANEL_DATA_FORMAT,
                             FILE_PANEL_DATA_SELECT};

// Returns the ring's current integer value on the context's panel, or 0 when the context is null,
// in which case the panel is never read.
int ring(const FileSelectContext* c, int control) {
    int v = 0;
    if (c) GetCtrlVal(c->panel, control, v);
    return v;
}
// A ring takes only the values it lists.
bool listed(int value, std::initializer_list<int> items) {
    // True when value equals any item. An empty list gives false.
    return std::find(items.begin(), items.end(), value) != items.end();
}
// Returns the integer attribute read into v, which starts at 0.
int attr(int panel, int control, Attr a) {
    int v = 0;
    GetCtrlAttribute(panel, control, a, v);
    return v;
}

}  // namespace

// A parent of 0 or less gives a context with no loaded panel and no callbacks. Otherwise the
// context is built around a FILE_PANEL loaded into parent. Returns null when loading or allocation
// fails.
FileSelectContext* FileSelectInit(int parent) {
    if (parent <= 0) {
        auto* c = new (std::nothrow) FileSelectContext;
        if (c) FileSelectReset(c);
        return c;
    }
    // A handle of 0 or less means the load failed. Nothing has been allocated yet, so there is
    // nothing to release.
    const int h = LoadPanel(parent, "FileSelect", FILE_PANEL);
    if (h <= 0) return nullptr;
    auto* c = new (std::nothrow) FileSelectContext;
    // Without a context, the freshly loaded panel is discarded so that it is not left behind.
    if (!c) {
        DiscardPanel(h);
        return nullptr;
    }
    // The panel is set before Reset, since Reset keeps c->panel and clears the text fields on that
    // panel.
    c->panel = h;
    FileSelectReset(c);
    // Every control carries the context.
    InstallCtrlCallback(h, FILE_PANEL_DATA_FILE, fs_filename_callback, c);
    InstallCtrlCallback(h, FILE_PANEL_DATA_FILE_NEG, fs_filename_callback, c);
    InstallCtrlCallback(h, FILE_PANEL_BROWSE_DATA, fs_browse_callback, c);
    InstallCtrlCallback(h, FILE_PANEL_BROWSE_DATA_NEG, fs_browse_callback, c);
    // The format ring and the mode ring share one callback, which rereads both rings together.
    InstallCtrlCallback(h, FILE_PANEL_DATA_FORMAT, fs_data_format_callback, c);
    InstallCtrlCallback(h, FILE_PANEL_DATA_SELECT, fs_data_format_callback, c);
    InstallPanelCallback(h, fs_panel_callback, c);
    // Runs after Reset so that the labels and dimming match the mode and format that Reset kept.
    fs_update_controls(c);
    return c;
}

// Null is a no-op. The common-mode data is freed and the panel discarded while the context still
// exists; only then is the context deleted.
void FileSelectFree(FileSelectContext* c) {
    if (!c) return;
    fs_free_common_mode(c);
    DiscardPanel(c->panel);
    delete c;
}

void FileSelectReset(FileSelectContext* c) {
    if (!c) return;
    // Runs before the context is overwritten, so it still sees the old fields.
    fs_free_common_mode(c);
    // The panel and what its rings show stay.
    const int panel = c->panel, mode = c->mode, format = c->format;
    *c = FileSelectContext{};
    c->panel = panel;
    c->mode = mode;
    c->format = format;
    // Clearing DATA_FILE also clears the folder it shows in folder mode.
    SetCtrlVal(panel, FILE_PANEL_DATA_FILE, "");
    SetCtrlVal(panel, FILE_PANEL_DATA_FILE_NEG, "");
}

// Both outputs are 0 for a null context, and either output pointer may be null.
void FileSelectGetSize(const FileSelectContext* c, int* height, int* width) {
    int hh = 0, ww = 0;
    if (c) {
        GetPanelAttribute(c->panel, PanelAttr::Height, hh);
        GetPanelAttribute(c->panel, PanelAttr::Width, ww);
    }
    if (height) *height = hh;
    if (width) *width = ww;
}

void FileSelectSetSize(FileSelectContext* c, int height, int width) {
    if (!c) return;
    const int p = c->panel;
    int oldH = 0, oldW = 0;
    // The old size is read first because the control changes are deltas from the current panel
    // size.
    FileSelectGetSize(c, &oldH, &oldW);
    if (height > 0) {
        // A request below the designed size is raised to it. For example, 100 becomes 130; if the
        // old height was 130, the decoration then grows by 0.
        height = std::max(height, kFilePanelHeight);
        SetPanelAttribute(p, PanelAttr::Height, height);
        SetCtrlAttribute(p, FILE_PANEL_DECORATION, Attr::Height,
                         attr(p, FILE_PANEL_DECORATION, Attr::Height) + height - oldH);
    }
    if (width > 0) {
        width = std::max(width, kFilePanelWidth);
        // Example: going from 539 to 600 gives d = 61. The text fields and decoration widen by 61,
        // and the browse buttons and the mode ring move 61 to the right.
        const int d = width - oldW;
        SetPanelAttribute(p, PanelAttr::Width, width);
        for (int id : {FILE_PANEL_DATA_FILE, FILE_PANEL_DATA_FILE_NEG, FILE_PANEL_DECORATION})
            SetCtrlAttribute(p, id, Attr::Width, attr(p, id, Attr::Width) + d);
        for (int id : {FILE_PANEL_BROWSE_DATA, FILE_PANEL_BROWSE_DATA_NEG, FILE_PANEL_DATA_SELECT})
            SetCtrlAttribute(p, id, Attr::Left, attr(p, id, Attr::Left) + d);
    }
}

void FileSelectSetLocation(FileSelectContext* c, int top, int left) {
    if (c) SetPanelPos(c->panel, top, left);
}

void FileSelectDisplay(FileSelectContext* c, int flag) {
    if (!c) return;
    if (flag)
        DisplayPanel(c->panel);
    else
        HidePanel(c->panel);
}

// c->mode changes only for one of the two listed modes, but the ring is written with the given
// value either way. A zero visible hides the ring and skips the refresh.
void FileSelectSetMode(FileSelectContext* c, int mode, int visible) {
    if (!c) return;
    if (listed(mode, {kFsIndividualFiles, kFsFolder})) c->mode = mode;
    SetCtrlVal(c->panel, FILE_PANEL_DATA_SELECT, mode);
    SetCtrlAttribute(c->panel, FILE_PANEL_DATA_SELECT, Attr::Visible, visible != 0);
    if (visible) fs_update_controls(c);
}

int FileSelectGetMode(const FileSelectContext* c) { return c ? c->mode : 0; }

// c->format changes only for one of the three listed types, and the ring is written regardless.
// The controls are refreshed only when refresh is nonzero.
void FileSelectSetFormat(FileSelectContext* c, int dataType, int refresh) {
    if (!c) return;
    if (listed(dataType, {kPresetPair, kPresetCombined, kPresetDifferential})) c->format = dataType;
    SetCtrlVal(c->panel, FILE_PANEL_DATA_FORMAT, dataType);
    if (refresh) fs_update_controls(c);
}

int FileSelectGetFormat(const FileSelectContext* c) { return c ? c->format : 0; }

void FileSelectDim(FileSelectContext* c, int flag) {
    if (!c) return;
    for (int id : kAllCtrls) SetCtrlAttribute(c->panel, id, Attr::Dimmed, flag != 0);
    // Undimming clears all seven controls; the refresh then re-dims the negative pair unless the
    // mode is individual files with the pair format.
    if (!flag) fs_update_controls(c);
}

// In folder mode, the data field shows c->folder labelled Folder. Otherwise it shows c->dataFile,
// labelled by format, and the negative field shows c->negativeFile only for the pair format. The
// decoration is never touched here.
void fs_update_controls(FileSelectContext* c) {
    if (!c) return;
    const int p = c->panel;
    const int mode = FileSelectGetMode(c), type = FileSelectGetFormat(c);
    if (mode == kFsFolder) {
        SetCtrlVal(p, FILE_PANEL_DATA_FILE, c->folder);
        SetCtrlAttribute(p, FILE_PANEL_DATA_FILE, Attr::LabelText, "Folder");
        SetCtrlVal(p, FILE_PANEL_DATA_FILE_NEG, "");
    } else {
        SetCtrlVal(p, FILE_PANEL_DATA_FILE, c->dataFile);
        SetCtrlAttribute(p, FILE_PANEL_DATA_FILE, Attr::LabelText,
                         type == kPresetCombined ? "Combined File"
                         : type == kPresetPair   ? "Data File Pos"
                                                 : "Data File");
        SetCtrlVal(p, FILE_PANEL_DATA_FILE_NEG, type == kPresetPair ? c->negativeFile : "");
    }
    SetCtrlAttribute(p, FILE_PANEL_DATA_FILE_NEG, Attr::LabelText, "Data File Neg");
    // Example: kFsFolder with kPresetPair leaves the negative field and its button dimmed; only
    // kFsIndividualFiles with kPresetPair enables them.
    const bool negative = mode == kFsIndividualFiles && type == kPresetPair;
    SetCtrlAttribute(p, FILE_PANEL_DATA_FILE_NEG, Attr::Dimmed, !negative);
    SetCtrlAttribute(p, FILE_PANEL_BROWSE_DATA_NEG, Attr::Dimmed, !negative);
    // These four are undimmed on every call, including after a FileSelectDim with a nonzero flag.
    for (int id : {FILE_PANEL_DATA_FILE, FILE_PANEL_BROWSE_DATA, FILE_PANEL_DATA_FORMAT,
                   FILE_PANEL_DATA_SELECT})
        SetCtrlAttribute(p, id, Attr::Dimmed, 0);
}

// Acts only on Commit with a context. The negative field's text goes to negativeFile; otherwise
// the text goes to folder in folder mode, or to dataFile, which is then classified.
CORVANE_CTRL_CALLBACK(fs_filename_callback) {
    (void)eventData1, (void)eventData2;
    auto* c = static_cast<FileSelectContext*>(callbackData);
    if (!c || event != Event::Commit) return 0;
    std::string text;
    GetCtrlVal(panel, control, text);
    if (control == FILE_PANEL_DATA_FILE_NEG) {
        c->negativeFile = text;
    } else if (FileSelectGetMode(c) == kFsFolder) {
        c->folder = text;
    } else {
        c->dataFile = text;
        fs_classify_file(c);
    }
    return 0;
}

CORVANE_CTRL_CALLBACK(fs_browse_callback) {
    (void)eventData1, (void)eventData2;
    auto* c = static_cast<FileSelectContext*>(callbackData);
    if (!c || event != Event::Commit) return 0;
    const int mode = FileSelectGetMode(c), type = FileSelectGetFormat(c);
    std::string chosen;
    if (mode == kFsFolder) {
        // Any result other than 1 leaves the folder and the field unchanged.
        if (DirSelectPopup(c->folder, "Select Folder for Data Files", chosen) != 1) return 0;
        c->folder = chosen;
        SetCtrlVal(panel, FILE_PANEL_DATA_FILE, c->folder);
        return 0;
    }
    const bool negative = control == FILE_PANEL_BROWSE_DATA_NEG;
    const char* title = type == kPresetCombined ? "Select Combined Positive and Negative Data File"
                        : type == kPresetPair
                            ? (negative ? "Select Negative Data File" : "Select Positive Data File")
                            : "Select Data File";
    // The file dialog starts in c->folder with the context's file spec. Any result other than 1
    // changes nothing.
    if (FileSelectPopup(c->folder, c->fileSpec, kFsDefaultFileSpec, title, FileDialog::Select,
                        chosen) != 1)
        return 0;
    // The negative button outside the pair format stores into dataFile without classifying it or
    // showing it in a field.
    if (negative && type == kPresetPair) {
        c->negativeFile = chosen;
        SetCtrlVal(panel, FILE_PANEL_DATA_FILE_NEG, chosen);
    } else {
        c->dataFile = chosen;
        if (!negative) {
            fs_classify_file(c);
            SetCtrlVal(panel, FILE_PANEL_DATA_FILE, chosen);
        }
    }
    return 0;
}

CORVANE_CTRL_CALLBACK(fs_data_format_callback) {
    (void)panel, (void)control, (void)eventData1, (void)eventData2;
    if (event != Event::Commit) return 0;
    auto* c = static_cast<FileSelectContext*>(callbackData);
    // Both values are taken from the rings as they stand, with no listed check, then the controls
    // are redrawn to match.
    c->mode = ring(c, FILE_PANEL_DATA_SELECT);
    c->format = ring(c, FILE_PANEL_DATA_FORMAT);
    fs_update_controls(c);
    return 0;
}

// Ignores every panel event and returns 0.
CORVANE_PANEL_CALLBACK(fs_panel_callback) {
    (void)panel, (void)event, (void)callbackData, (void)eventData1, (void)eventData2;
    return 0;
}

}  // namespace corvane::app
