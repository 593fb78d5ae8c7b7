// Panels, controls, events and popups of the program's user interface.
//
// The model is the program's state: values are read back from controls, so
// everything here works with no display. A backend (headless, or the GTK
// window of corvane_ui_gtk) only mirrors the model and feeds user input in.
//
// Conventions:
//  - Panel handles are > 0; control ids are scoped to their panel.
//  - Every call returns 0 (or a handle/index) on success and a negative
//    UiStatus on failure; nothing throws.
//  - A value or attribute set from code never fires a callback. Callbacks
//    fire only for user input (a backend, or the Simulate* calls of tests).
//  - Rows, columns, list indices of tables are 1-based; ring indices 0-based.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace corvane::ui {

enum UiStatus : int {
    kUiOk = 0,
    kUiBadPanel = -1,        // no panel with that handle
    kUiBadControl = -2,      // no control with that id on the panel
    kUiBadAttribute = -3,    // attribute does not apply to that control
    kUiTypeMismatch = -4,    // value of the wrong kind (text into a numeric ...)
    kUiOutOfRange = -5,      // index, row, column, plot or cursor out of range
    kUiNoResource = -6,      // resource or panel definition not registered
    kUiNotInitialised = -7,  // InitRunTime not called
    kUiFileError = -8,       // a file could not be written
    kUiNoDisplay = -9,       // needs a person at a display, none is there
    kUiNoPopup = -10,        // RemovePopup with no popup installed
    kUiOutOfMemory = -11,    // plot data could not be copied
};
const char* UiStatusText(int status);

using Color = int;  // 0xRRGGBB
inline constexpr Color kTransparent = 0x1000000;
inline constexpr Color kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00,
                       kBlue = 0x0000FF, kYellow = 0xFFFF00, kCyan = 0x00FFFF, kDarkBlue = 0x000080,
                       kDarkRed = 0x800000, kDarkGreen = 0x008000, kGray = 0x808080,
                       kLightGray = 0xC0C0C0;

enum class CtrlKind : std::uint8_t {
    Numeric,
    String,
    TextMessage,
    Led,
    CommandButton,
    ToggleButton,
    CheckBox,
    BinarySwitch,
    RadioButton,
    Ring,
    Table,
    Decoration,
    Graph,
};
enum class DataType : std::uint8_t { Double, Int, String };

// Events delivered to callbacks. For a graph, ValueChanged with eventData1 =
// cursor number (1-based) means the user moved that cursor.
enum class Event : int {
    None = 0,
    Commit = 1,
    ValueChanged,
    LeftClick,
    RightClick,
    KeyPress,
    Close,
    Discard,
    Zoom,
    Pan,
    Sizing,       // panel callbacks: see SimulatePanelSizing
    SizeChanged,  // panel callbacks: the panel has its new size
};
// GetUserEvent returns 1 for a commit, or a number from QueueUserEvent.
inline constexpr int kUserEventCommit = 1;
inline constexpr int kFirstUserEvent = 1000;

using CtrlCallback = int (*)(int panel, int control, Event event, void* callbackData,
                             int eventData1, int eventData2);
using PanelCallback = int (*)(int panel, Event event, void* callbackData, int eventData1,
                              int eventData2);

// A value of a control, list item, table cell or attribute.
class Value {
  public:
    Value() : v_(0.0) {}
    template <class T>
    requires std::is_arithmetic_v<T> Value(T x) : v_(static_cast<double>(x)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    bool is_text() const { return std::holds_alternative<std::string>(v_); }
    double number() const { return is_text() ? 0.0 : std::get<double>(v_); }
    const std::string& text() const;
    bool operator==(const Value&) const = default;

  private:
    std::variant<double, std::string> v_;
};

struct Rect {
    int top = 0, left = 0, height = 0, width = 0;
};
struct Point {
    int x = 0, y = 0;
};  // table cells: x = column, y = row
inline Rect MakeRect(int top, int left, int height, int width) {
    return {top, left, height, width};
}
inline Point MakePoint(int x, int y) { return {x, y}; }

// ---- run time -------------------------------------------------------------
enum class UiMode { Auto, Headless, Window };
// Auto: the window backend when one is linked and a display opens, else headless.
// Returns the mode in use (never Auto).
UiMode InitRunTime(int argc, char** argv, UiMode mode = UiMode::Auto);
UiMode CurrentUiMode();
// Drops every panel, queued event, script and record (tests use it between cases).
void ResetRunTime();

// ---- panels ---------------------------------------------------------------
// Loads panel `panelId` of a registered resource (see panel_def.hpp), hidden.
// parent 0: top-level panel. Returns the handle (> 0) or a negative status.
int LoadPanel(int parent, std::string_view resource, int panelId);
int DisplayPanel(int panel);
int HidePanel(int panel);
int DiscardPanel(int panel);  // children too; each panel callback sees Discard
int InstallPanelCallback(int panel, PanelCallback cb, void* callbackData);
// A top-level panel without a place of its own (none in its definition, none
// set) opens where it leaves the first window shown usable: beside it where the
// screen has room, else over its right part, cascaded.
int SetPanelPos(int panel, int top, int left);
// Places a top-level panel beside another (its top at the other's top, gap
// between them): on the other's right where the screen has room, else on its
// left where that leaves the first window shown clear, else where a panel
// without a place of its own opens. Shown over the other window, it stands
// above it. The window backend places it beside where the other window is;
// the model beside its place.
// The window backend keeps a window where the person moved it, whatever
// place these give after, unless there it covers the first window's own
// controls or leaves the screen; a window loaded anew opens where the person
// put the last one of its definition.
int SetPanelBeside(int panel, int anchor, int gap);

enum class PanelAttr {
    Title,
    Visible,
    Top,
    Left,
    Height,
    Width,
    Dimmed,
    CloseCtrl,
    CallbackData,
    Parent,
};
int SetPanelAttribute(int panel, PanelAttr attr, const Value& v);
int GetPanelAttribute(int panel, PanelAttr attr, Value& out);
template <class T>
int GetPanelAttribute(int panel, PanelAttr attr, T& out);

// ---- controls -------------------------------------------------------------
int InstallCtrlCallback(int panel, int control, CtrlCallback cb, void* callbackData);

// Numeric controls store a number (Int ones round it, and both clamp to the
// range); text controls a string; buttons, switches, check boxes and LEDs 0/1;
// a ring takes the value of an item and selects it.
int SetCtrlVal(int panel, int control, const Value& v);
int GetCtrlVal(int panel, int control, Value& out);
template <class T>
int GetCtrlVal(int panel, int control, T& out);

enum class Attr {
    Dimmed,
    Visible,
    LabelText,
    LabelVisible,
    Top,
    Left,
    Height,
    Width,
    DataType,
    MinValue,
    MaxValue,
    Increment,
    Precision,
    OnText,
    OffText,
    OnColor,
    OffColor,
    TextColor,
    TextBold,
    CallbackData,
    // Numbers and texts: 1 when the person cannot change the value (a result).
    Indicator,
    // graphs
    XName,
    YName,
    XLogScale,
    YLogScale,
    PlotBgColor,
    GridColor,
    XGrid,
    YGrid,
    LegendVisible,
    RefreshGraph,
    NumCursors,
    ActiveCursor,
};
int SetCtrlAttribute(int panel, int control, Attr attr, const Value& v);
int GetCtrlAttribute(int panel, int control, Attr attr, Value& out);
template <class T>
int GetCtrlAttribute(int panel, int control, Attr attr, T& out);

// ---- rings ----------------------------------------------------------------
int InsertListItem(int panel, int control, int index /* -1: append */, std::string_view label,
                   const Value& value);
int ClearListCtrl(int panel, int control);
int GetNumListItems(int panel, int control, int& count);
int GetCtrlIndex(int panel, int control, int& index);  // -1 when empty
int SetCtrlIndex(int panel, int control, int index);
int GetLabelFromIndex(int panel, int control, int index, std::string& label);
int GetValueFromIndex(int panel, int control, int index, Value& value);

// ---- tables ---------------------------------------------------------------
enum class CellMode { Indicator, Hot, Inactive };
enum class CellAttr { Dimmed, Mode, BgColor, TextColor, TextBold };
int SetTableCellVal(int panel, int control, Point cell, const Value& v);
int GetTableCellVal(int panel, int control, Point cell, Value& out);
int SetTableCellRangeVals(int panel, int control, Rect range, std::span<const Value> values);
int SetTableCellAttribute(int panel, int control, Point cell, CellAttr attr, const Value& v);
int GetTableCellAttribute(int panel, int control, Point cell, CellAttr attr, Value& out);
int SetTableCellRangeAttribute(int panel, int control, Rect range, CellAttr attr, const Value& v);
// Row attributes: LabelText, or a CellAttr applied to the whole row (get reads column 1).
int SetTableRowLabel(int panel, int control, int row, std::string_view label);
int GetTableRowLabel(int panel, int control, int row, std::string& label);
int SetTableRowAttribute(int panel, int control, int row, CellAttr attr, const Value& v);
int GetTableRowAttribute(int panel, int control, int row, CellAttr attr, Value& out);
int SetTableColumnLabel(int panel, int control, int column, std::string_view label);
int GetTableColumnLabel(int panel, int control, int column, std::string& label);
int InsertTableRows(int panel, int control, int before /* -1: end */, int count, DataType type);
int InsertTableColumns(int panel, int control, int before /* -1: end */, int count, DataType type);
int DeleteTableRows(int panel, int control, int first, int count /* -1: to the end */);
int DeleteTableColumns(int panel, int control, int first, int count /* -1: to the end */);
int GetNumTableRows(int panel, int control, int& rows);
int GetNumTableColumns(int panel, int control, int& columns);
int SetActiveTableCell(int panel, int control, Point cell);
int GetActiveTableCell(int panel, int control, Point& cell);

// ---- event loop and popups ------------------------------------------------
int RunUserInterface();  // until QuitUserInterface; returns its code
int QuitUserInterface(int code);
int InstallPopup(int panel);  // shows the panel modally
int RemovePopup(bool discard = false);
// Waits (when wait) for a commit on the top popup or a queued user event;
// callbacks of other controls keep running. Returns the event number
// (kUserEventCommit or >= kFirstUserEvent), 0 when none and !wait.
int GetUserEvent(bool wait, int& panel, int& control);
int QueueUserEvent(int eventNumber, int panel, int control);

int MessagePopup(std::string_view title, std::string_view message);
// 1 yes, 0 no.
int ConfirmPopup(std::string_view title, std::string_view message);
enum class FileDialog { Load, Save, Select };
// 1 a file was chosen (path holds it), 0 cancelled.
int FileSelectPopup(std::string_view defaultDirectory, std::string_view defaultFileSpec,
                    std::string_view fileTypeList, std::string_view title, FileDialog kind,
                    std::string& path);
int DirSelectPopup(std::string_view defaultDirectory, std::string_view title, std::string& path);
int SetWaitCursor(bool on);
bool GetWaitCursor();

// ---- scripting user input (tests; the headless backend) -------------------
// What a person would do, applied now: sets the value when given, then fires
// ValueChanged (value changes only) and Commit, and queues the commit for
// GetUserEvent when the panel belongs to the top popup.
int SimulateCommit(int panel, int control, std::optional<Value> newValue = std::nullopt);
int SimulateEvent(int panel, int control, Event event, int eventData1 = 0, int eventData2 = 0);
// The window's close box: the panel callback sees Close; a popup's closing
// control (PanelDef::closeCtrl) is then committed, as is a window's that the
// callback left shown.
int SimulateClosePanel(int panel);
// A key on a panel: its callback sees KeyPress with eventData1 = the key
// (kKeyEnter, kKeyEscape, or the character's code). Escape on a window then
// works its close box, unless the callback returned nonzero.
inline constexpr int kKeyEnter = '\r', kKeyEscape = 27;
int SimulatePanelKey(int panel, int key);
// The user sizes a panel: its callback sees Sizing with eventData1 = the
// gripped edges (kEdge* bits) and may change the proposed rectangle with
// SetSizingRect; the rectangle then becomes the panel's and the callback sees
// SizeChanged. The sizing rectangle exists only during the Sizing callback.
inline constexpr int kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8;
int SimulatePanelSizing(int panel, int edges, Rect proposed);
int GetSizingRect(int panel, Rect& r);
int SetSizingRect(int panel, const Rect& r);

// Steps that the headless backend performs, one per wait, while an event loop
// or a modal popup waits. panel kTopPopup means the popup on top at that time.
inline constexpr int kTopPopup = -100;
struct ScriptStep {
    int panel = kTopPopup;
    int control = 0;  // 0 with Event::Close: close the panel
    Event event = Event::Commit;
    std::optional<Value> value = std::nullopt;
};
void ScriptInput(ScriptStep step);
void ScriptConfirm(bool yes);
void ScriptFileSelect(std::optional<std::string> path);  // nullopt: cancel
void ScriptDirSelect(std::optional<std::string> path);

struct PopupRecord {
    std::string kind, title, text;
};
const std::vector<PopupRecord>& PopupLog();

// ---- typed getters --------------------------------------------------------
namespace detail {
template <class T>
int convert(const Value& v, int status, T& out) {
    if (status < 0) return status;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_text()) return kUiTypeMismatch;
        out = v.text();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (v.is_text()) return kUiTypeMismatch;
        out = v.number() != 0.0;
    } else {
        static_assert(std::is_arithmetic_v<T>, "number or std::string");
        if (v.is_text()) return kUiTypeMismatch;
        out = static_cast<T>(v.number());
    }
    return status;
}
}  // namespace detail

template <class T>
int GetCtrlVal(int panel, int control, T& out) {
    Value v;
    return detail::convert(v, GetCtrlVal(panel, control, v), out);
}
template <class T>
int GetCtrlAttribute(int panel, int control, Attr attr, T& out) {
    Value v;
    return detail::convert(v, GetCtrlAttribute(panel, control, attr, v), out);
}
template <class T>
int GetPanelAttribute(int panel, PanelAttr attr, T& out) {
    Value v;
    return detail::convert(v, GetPanelAttribute(panel, attr, v), out);
}
template <class T>
int GetTableCellVal(int panel, int control, Point cell, T& out) {
    Value v;
    return detail::convert(v, GetTableCellVal(panel, control, cell, v), out);
}
template <class T>
int GetTableCellAttribute(int panel, int control, Point cell, CellAttr attr, T& out) {
    Value v;
    return detail::convert(v, GetTableCellAttribute(panel, control, cell, attr, v), out);
}
template <class T>
int GetTableRowAttribute(int panel, int control, int row, CellAttr attr, T& out) {
    Value v;
    return detail::convert(v, GetTableRowAttribute(panel, control, row, attr, v), out);
}

}  // namespace corvane::ui
