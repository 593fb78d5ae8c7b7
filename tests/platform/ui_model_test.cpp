// Panel model with no display: values, attributes, rings, tables, callbacks,
// modal popups and prompts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corvane/ui/ui.hpp"
#include "support/demo_panel.hpp"

namespace {

using namespace corvane::ui;
namespace demo = corvane_test::demo;

// Seen records one callback call: the panel, the control, the event and its first data value.
struct Seen {
    int panel, control;
    Event event;
    int data1;
};
// g_seen collects every call record() receives. SetUp clears it before each test.
std::vector<Seen> g_seen;

// record() stores the call and returns 0.
int record(int panel, int control, Event event, void*, int d1, int) {
    g_seen.push_back({panel, control, event, d1});
    return 0;
}

class UiModel : public ::testing::Test {
  protected:
    void SetUp() override {
        // Called with no arguments in the test, InitRunTime reports Headless mode.
        ASSERT_EQ(InitRunTime(0, nullptr), UiMode::Headless);
        demo::register_resource();
        // The main panel is loaded with no parent, and a positive handle means success.
        main_ = LoadPanel(0, "demo", demo::MAIN);
        ASSERT_GT(main_, 0);
        g_seen.clear();
    }
    void TearDown() override { ResetRunTime(); }
    int main_ = 0;
};

TEST_F(UiModel, LoadFailuresAreStatuses) {
    // An unknown resource and an unknown panel id both give kUiNoResource. A parent handle that
    // does not exist gives kUiBadPanel.
    EXPECT_EQ(LoadPanel(0, "nosuch", 1), kUiNoResource);
    EXPECT_EQ(LoadPanel(0, "demo", 99), kUiNoResource);
    EXPECT_EQ(LoadPanel(12345, "demo", demo::CHILD), kUiBadPanel);
    EXPECT_EQ(SetCtrlVal(12345, 1, 1), kUiBadPanel);
    EXPECT_EQ(SetCtrlVal(main_, 999, 1), kUiBadControl);
    EXPECT_STREQ(UiStatusText(kUiBadControl), "invalid control id");
}

TEST_F(UiModel, ValueControlsOfTheDemoPanelStoreTheirValues) {
    // Definition values are there after loading.
    int count = 0;
    std::string name;
    EXPECT_EQ(GetCtrlVal(main_, demo::MAIN_COUNT, count), 0);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(GetCtrlVal(main_, demo::MAIN_NAME, name), 0);
    EXPECT_EQ(name, "capture.bin");

    struct Case {
        int control;
        Value set;
        Value expect;
    };
    // These rows show the coercions: an Int control rounds 42.6 to 43, a value above the range is
    // clamped to 100, and a two-state control stores any nonzero value as 1.
    const Case cases[] = {
        {demo::MAIN_COUNT, 42.6, 43.0},   // Int rounds
        {demo::MAIN_COUNT, 1000, 100.0},  // clamps to its range
        {demo::MAIN_INTERVAL, 12.5e-3, 12.5e-3},
        {demo::MAIN_NAME, "run1.csv", "run1.csv"},
        {demo::MAIN_MESSAGE, "Reading...", "Reading..."},
        {demo::MAIN_LED, 1, 1.0},
        {demo::MAIN_TOGGLE, 5, 1.0},  // two-state controls hold 0 or 1
        {demo::MAIN_CHECK, true, 1.0},
        {demo::MAIN_SWITCH, 0, 0.0},
        {demo::MAIN_RING, 16, 16.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(SetCtrlVal(main_, c.control, c.set), kUiOk);
        Value got;
        EXPECT_EQ(GetCtrlVal(main_, c.control, got), kUiOk);
        EXPECT_EQ(got, c.expect);
    }
    EXPECT_EQ(SetCtrlVal(main_, demo::MAIN_NAME, 3), kUiTypeMismatch);
    EXPECT_EQ(SetCtrlVal(main_, demo::MAIN_COUNT, "x"), kUiTypeMismatch);
    // The ring has no item with value 7, while 16 from the table above exists.
    EXPECT_EQ(SetCtrlVal(main_, demo::MAIN_RING, 7), kUiOutOfRange);  // no such item
    EXPECT_EQ(GetCtrlVal(main_, demo::MAIN_NAME, count), kUiTypeMismatch);
    // A value set from code never fires a callback.
    InstallCtrlCallback(main_, demo::MAIN_COUNT, record, nullptr);
    // No callback runs for this change, because the value comes from code, not from user input.
    SetCtrlVal(main_, demo::MAIN_COUNT, 5);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(UiModel, AttributesDimHideAndRelabel) {
    EXPECT_EQ(SetCtrlAttribute(main_, demo::MAIN_RUN, Attr::Dimmed, 1), kUiOk);
    EXPECT_EQ(SetCtrlAttribute(main_, demo::MAIN_TABLE, Attr::Visible, false), kUiOk);
    EXPECT_EQ(SetCtrlAttribute(main_, demo::MAIN_RUN, Attr::LabelText, "Load Data Files"), kUiOk);
    EXPECT_EQ(SetCtrlAttribute(main_, demo::MAIN_GRAPH, Attr::Width, 550), kUiOk);
    bool dimmed = false, visible = true;
    std::string label;
    int width = 0;
    GetCtrlAttribute(main_, demo::MAIN_RUN, Attr::Dimmed, dimmed);
    GetCtrlAttribute(main_, demo::MAIN_TABLE, Attr::Visible, visible);
    GetCtrlAttribute(main_, demo::MAIN_RUN, Attr::LabelText, label);
    GetCtrlAttribute(main_, demo::MAIN_GRAPH, Attr::Width, width);
    EXPECT_TRUE(dimmed);
    EXPECT_FALSE(visible);
    EXPECT_EQ(label, "Load Data Files");
    EXPECT_EQ(width, 550);
    // XName does not apply to the run button. LabelText needs text, not a number.
    EXPECT_EQ(SetCtrlAttribute(main_, demo::MAIN_RUN, Attr::XName, "t"), kUiBadAttribute);
    EXPECT_EQ(SetCtrlAttribute(main_, demo::MAIN_RUN, Attr::LabelText, 3), kUiTypeMismatch);

    // A narrower range coerces the value; panel attributes likewise.
    SetCtrlVal(main_, demo::MAIN_INTERVAL, 250.0);
    // Lowering the maximum below the stored 250 brings the value down to 100.
    SetCtrlAttribute(main_, demo::MAIN_INTERVAL, Attr::MaxValue, 100.0);
    double v = 0;
    GetCtrlVal(main_, demo::MAIN_INTERVAL, v);
    EXPECT_EQ(v, 100.0);
    EXPECT_EQ(SetPanelAttribute(main_, PanelAttr::Title, "Corvane 4.0.51"), kUiOk);
    std::string title;
    GetPanelAttribute(main_, PanelAttr::Title, title);
    EXPECT_EQ(title, "Corvane 4.0.51");
    bool shown = true;
    GetPanelAttribute(main_, PanelAttr::Visible, shown);
    EXPECT_FALSE(shown);  // loaded hidden
    DisplayPanel(main_);
    GetPanelAttribute(main_, PanelAttr::Visible, shown);
    EXPECT_TRUE(shown);
}

TEST_F(UiModel, RingsFillClearAndSelect) {
    const int r = demo::MAIN_RING;
    // After clearing, the index is -1 and reading the value gives kUiOutOfRange.
    EXPECT_EQ(ClearListCtrl(main_, r), kUiOk);
    int index = 0, count = -1;
    GetCtrlIndex(main_, r, index);
    EXPECT_EQ(index, -1);
    Value none;
    EXPECT_EQ(GetCtrlVal(main_, r, none), kUiOutOfRange);
    // An index of -1 appends, so these become items 0 to 2 with values 0 to 2.
    for (int i = 0; i < 3; ++i) InsertListItem(main_, r, -1, "tech" + std::to_string(i), i);
    InsertListItem(main_, r, 0, "first", 9);
    GetNumListItems(main_, r, count);
    EXPECT_EQ(count, 4);
    GetCtrlIndex(main_, r, index);
    EXPECT_EQ(index, 1);  // the selected item moved down with the insertion
    // Index 3 is "tech2" after "first" went in at the front, so its value is 2.
    EXPECT_EQ(SetCtrlIndex(main_, r, 3), kUiOk);
    int value = 0;
    GetCtrlVal(main_, r, value);
    EXPECT_EQ(value, 2);
    std::string label;
    GetLabelFromIndex(main_, r, 0, label);
    EXPECT_EQ(label, "first");
    // With 4 items, index 4 is past the end.
    EXPECT_EQ(SetCtrlIndex(main_, r, 4), kUiOutOfRange);
    // This ring's items hold numbers, so a text value is refused. A numeric control has no list,
    // so inserting into it gives kUiBadAttribute.
    EXPECT_EQ(InsertListItem(main_, r, -1, "text", "x"), kUiTypeMismatch);
    EXPECT_EQ(InsertListItem(main_, demo::MAIN_COUNT, -1, "x", 1), kUiBadAttribute);
}

TEST_F(UiModel, TablesCellsLabelsColoursAndShape) {
    const int t = demo::MAIN_TABLE;
    // A point here is (column, row). Column 1 holds numbers and column 2 holds text, and the table
    // has 2 columns and 3 rows.
    EXPECT_EQ(SetTableCellVal(main_, t, MakePoint(1, 2), 812.5), kUiOk);
    EXPECT_EQ(SetTableCellVal(main_, t, MakePoint(2, 2), "a_P1_x.bin"), kUiOk);
    EXPECT_EQ(SetTableCellVal(main_, t, MakePoint(2, 1), 3.0), kUiTypeMismatch);  // text column
    EXPECT_EQ(SetTableCellVal(main_, t, MakePoint(3, 1), 1.0), kUiOutOfRange);
    std::string file;
    Value v;
    GetTableCellVal(main_, t, MakePoint(2, 2), v);
    EXPECT_EQ(v, Value("a_P1_x.bin"));
    GetTableCellVal(main_, t, MakePoint(2, 3), v);
    EXPECT_EQ(v, Value(""));  // empty text cells read as empty text
    std::string row;
    GetTableRowLabel(main_, t, 3, row);
    EXPECT_EQ(row, "P0");

    // The row attribute colours every cell in row 2, so cell (2,2) reads back dark green.
    EXPECT_EQ(SetTableRowAttribute(main_, t, 2, CellAttr::BgColor, kDarkGreen), kUiOk);
    EXPECT_EQ(SetTableCellAttribute(main_, t, MakePoint(1, 3), CellAttr::Dimmed, 1), kUiOk);
    int colour = 0, dim = 0;
    GetTableCellAttribute(main_, t, MakePoint(2, 2), CellAttr::BgColor, colour);
    GetTableCellAttribute(main_, t, MakePoint(1, 3), CellAttr::Dimmed, dim);
    EXPECT_EQ(colour, kDarkGreen);
    EXPECT_EQ(dim, 1);
    // This range covers all 3 rows and 2 columns, while one more row goes past the table.
    EXPECT_EQ(SetTableCellRangeAttribute(main_, t, MakeRect(1, 1, 3, 2), CellAttr::Mode,
                                         int(CellMode::Inactive)),
              kUiOk);
    EXPECT_EQ(SetTableCellRangeAttribute(main_, t, MakeRect(1, 1, 4, 2), CellAttr::Dimmed, 0),
              kUiOutOfRange);

    // Inserting a column before column 2 keeps the file names in the text column.
    EXPECT_EQ(InsertTableColumns(main_, t, 2, 1, DataType::Double), kUiOk);
    int cols = 0;
    GetNumTableColumns(main_, t, cols);
    EXPECT_EQ(cols, 3);
    GetTableCellVal(main_, t, MakePoint(3, 2), v);
    EXPECT_EQ(v, Value("a_P1_x.bin"));
    std::string head;
    GetTableColumnLabel(main_, t, 3, head);
    EXPECT_EQ(head, "File");
    // A count of -1 deletes from column 2 to the last column, leaving 1.
    EXPECT_EQ(DeleteTableColumns(main_, t, 2, -1), kUiOk);
    GetNumTableColumns(main_, t, cols);
    EXPECT_EQ(cols, 1);
    GetTableCellVal(main_, t, MakePoint(1, 2), v);
    EXPECT_EQ(v, Value(812.5));
    // Packets fill column by column.
    InsertTableColumns(main_, t, -1, 1, DataType::Double);
    const Value bytes[] = {1, 2, 3, 4, 5, 6};
    // The six values fill column 1 with 1 to 3 and then column 2 with 4 to 6, so cell (2,1) reads
    // 4.
    EXPECT_EQ(SetTableCellRangeVals(main_, t, MakeRect(1, 1, 3, 2), bytes), kUiOk);
    GetTableCellVal(main_, t, MakePoint(2, 1), v);
    EXPECT_EQ(v, Value(4));
    EXPECT_EQ(SetActiveTableCell(main_, t, MakePoint(2, 3)), kUiOk);
    Point active;
    GetActiveTableCell(main_, t, active);
    EXPECT_EQ(active.x, 2);
    EXPECT_EQ(active.y, 3);
}

TEST_F(UiModel, UserInputFiresCallbacksInOrder) {
    InstallCtrlCallback(main_, demo::MAIN_RING, record, nullptr);
    InstallCtrlCallback(main_, demo::MAIN_RUN, record, nullptr);
    // A commit with a new value fires ValueChanged first and then Commit.
    EXPECT_EQ(SimulateCommit(main_, demo::MAIN_RING, 2), kUiOk);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].event, Event::ValueChanged);
    EXPECT_EQ(g_seen[1].event, Event::Commit);
    int value = 0;
    GetCtrlVal(main_, demo::MAIN_RING, value);
    EXPECT_EQ(value, 2);
    // The same value again: a commit without a change.
    g_seen.clear();
    SimulateCommit(main_, demo::MAIN_RING, 2);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].event, Event::Commit);
    // A dimmed control takes no input.
    g_seen.clear();
    SetCtrlAttribute(main_, demo::MAIN_RUN, Attr::Dimmed, 1);
    SimulateCommit(main_, demo::MAIN_RUN);
    EXPECT_TRUE(g_seen.empty());
}

// g_panelEvents counts every event hide_on_close receives.
int g_panelEvents = 0;
// hide_on_close hides its panel on Close.
int hide_on_close(int panel, Event e, void*, int, int) {
    ++g_panelEvents;
    if (e == Event::Close) HidePanel(panel);
    return 0;
}

TEST_F(UiModel, PanelCallbacksCloseAndDiscardChildren) {
    const int child = LoadPanel(main_, "demo", demo::CHILD);
    ASSERT_GT(child, 0);
    int parent = 0;
    GetPanelAttribute(child, PanelAttr::Parent, parent);
    EXPECT_EQ(parent, main_);
    InstallPanelCallback(main_, hide_on_close, nullptr);
    InstallPanelCallback(child, hide_on_close, nullptr);
    DisplayPanel(main_);
    SimulateClosePanel(main_);
    bool shown = true;
    GetPanelAttribute(main_, PanelAttr::Visible, shown);
    EXPECT_FALSE(shown);
    g_panelEvents = 0;
    // The counter was reset just before, so the two events are the discards of main_ and its
    // child. The child handle is invalid afterwards.
    EXPECT_EQ(DiscardPanel(main_), kUiOk);
    EXPECT_EQ(g_panelEvents, 2);  // both see the discard
    EXPECT_EQ(DisplayPanel(child), kUiBadPanel);

    // A Discard callback that discards its own panel again is harmless.
    const int again = LoadPanel(0, "demo", demo::CHILD);
    // The callback's second DiscardPanel, made during the discard, does not disturb the first,
    // which still returns kUiOk.
    InstallPanelCallback(
        again,
        [](int panel, Event e, void*, int, int) {
            if (e == Event::Discard) DiscardPanel(panel);
            return 0;
        },
        nullptr);
    EXPECT_EQ(DiscardPanel(again), kUiOk);
    EXPECT_EQ(DiscardPanel(again), kUiBadPanel);
}

// A modal popup in the way the program runs one: other controls work through
// their callbacks while the loop waits for OK or Cancel.
int run_rj_popup(double& rj) {
    const int p = LoadPanel(0, "demo", demo::POPUP);
    // InstallPopup makes p the modal popup, and GetUserEvent reports its commits.
    InstallPopup(p);
    int ev, panel, control, result = 0;
    while (!result) {
        ev = GetUserEvent(true, panel, control);
        if (ev == kUserEventCommit && panel == p && control == demo::POPUP_OK) {
            GetCtrlVal(p, demo::POPUP_VALUE, rj);
            result = 1;
        } else if (ev == kUserEventCommit && panel == p && control == demo::POPUP_CANCEL) {
            result = 2;
        }
    }
    // Called with true, RemovePopup removes the popup.
    RemovePopup(true);
    return result;
}

// Enter on the popup panel becomes a user event on OK, as a panel callback does it.
int enter_is_ok(int panel, Event e, void*, int key, int) {
    // The key arrives as the first data value, and 1000 is the event number queued for OK.
    if (e == Event::KeyPress && key == kKeyEnter) QueueUserEvent(1000, panel, demo::POPUP_OK);
    return 0;
}

TEST_F(UiModel, ScriptedModalPopupRunsToItsEnd) {
    InstallCtrlCallback(main_, demo::MAIN_RUN, record, nullptr);
    // The scripted inputs are consumed in order while the popup waits. The main panel's commit
    // runs its callback, but the loop does not see it, so only OK ends the wait.
    ScriptInput({.control = demo::POPUP_VALUE, .value = 3.5});
    ScriptInput({.panel = main_, .control = demo::MAIN_RUN});  // outside the popup
    ScriptInput({.control = demo::POPUP_OK});
    double rj = 0;
    EXPECT_EQ(run_rj_popup(rj), 1);
    EXPECT_EQ(rj, 3.5);
    ASSERT_EQ(g_seen.size(), 1u);  // the main panel's button ran its callback
    EXPECT_EQ(g_seen[0].control, demo::MAIN_RUN);

    // A key on the popup reaches the panel callback, which queues a user event.
    const int p = LoadPanel(0, "demo", demo::POPUP);
    InstallPanelCallback(p, enter_is_ok, nullptr);
    InstallPopup(p);
    EXPECT_EQ(SimulatePanelKey(p, kKeyEnter), kUiOk);
    int panel = 0, control = 0;
    // The event queued by the panel callback comes back with its number and control.
    EXPECT_EQ(GetUserEvent(true, panel, control), 1000);
    EXPECT_EQ(control, demo::POPUP_OK);
    RemovePopup(true);
    // With the popup already removed, a second RemovePopup gives kUiNoPopup.
    EXPECT_EQ(RemovePopup(), kUiNoPopup);
}

// A panel callback that keeps a minimum size of 100 x 200 while sizing, moving
// the gripped left or top edge, and counts the size changes.
int g_size_changes = 0;
// edges arrives as the first data value. For the third case, top 60 becomes 60-(100-50)=10 and
// left 140 becomes 140-(200-80)=20, so the bottom and right edges stay put.
int keep_minimum(int panel, Event e, void*, int edges, int) {
    if (e == Event::SizeChanged) ++g_size_changes;
    if (e != Event::Sizing) return 0;
    Rect r;
    // A failing GetSizingRect leaves the rectangle as proposed.
    if (GetSizingRect(panel, r) < 0) return 0;
    if (r.height < 100) {
        if (edges & kEdgeTop) r.top -= 100 - r.height;
        r.height = 100;
    }
    if (r.width < 200) {
        if (edges & kEdgeLeft) r.left -= 200 - r.width;
        r.width = 200;
    }
    SetSizingRect(panel, r);
    return 0;
}

TEST_F(UiModel, SizingLetsTheCallbackChangeTheRectangle) {
    InstallPanelCallback(main_, keep_minimum, nullptr);
    g_size_changes = 0;
    struct Case {
        int edges;
        Rect proposed, expected;
    };
    const Case cases[] = {
        {kEdgeRight | kEdgeBottom, {10, 20, 300, 400}, {10, 20, 300, 400}},
        {kEdgeRight | kEdgeBottom, {10, 20, 50, 80}, {10, 20, 100, 200}},
        {kEdgeLeft | kEdgeTop, {60, 140, 50, 80}, {10, 20, 100, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SimulatePanelSizing(main_, c.edges, c.proposed), kUiOk);
        Rect got;
        GetPanelAttribute(main_, PanelAttr::Top, got.top);
        GetPanelAttribute(main_, PanelAttr::Left, got.left);
        GetPanelAttribute(main_, PanelAttr::Height, got.height);
        GetPanelAttribute(main_, PanelAttr::Width, got.width);
        EXPECT_EQ(got.top, c.expected.top);
        EXPECT_EQ(got.left, c.expected.left);
        EXPECT_EQ(got.height, c.expected.height);
        EXPECT_EQ(got.width, c.expected.width);
    }
    // Three sizings gave three SizeChanged events, the third included, though it ends on the same
    // rectangle as the second.
    EXPECT_EQ(g_size_changes, 3);
    // Outside a Sizing callback there is no sizing rectangle.
    Rect r;
    // The sizing rectangle exists only during a Sizing callback.
    EXPECT_EQ(GetSizingRect(main_, r), kUiOutOfRange);
    EXPECT_EQ(SetSizingRect(main_, r), kUiOutOfRange);
    EXPECT_EQ(SimulatePanelSizing(-3, 0, r), kUiBadPanel);
}

TEST_F(UiModel, UnansweredModalPopupEndsWithItsClosingControl) {
    double rj = 0;
    // With no scripted input, the wait ends on the Cancel result, 2.
    EXPECT_EQ(run_rj_popup(rj), 2);
}

TEST_F(UiModel, UserEventsQueueAndNoWaitReturnsNothing) {
    int panel = 0, control = 0;
    EXPECT_EQ(GetUserEvent(false, panel, control), 0);
    EXPECT_EQ(QueueUserEvent(1000, main_, demo::MAIN_RUN), kUiOk);
    // Event number 1000 is accepted and 5 is refused.
    EXPECT_EQ(QueueUserEvent(5, main_, demo::MAIN_RUN), kUiOutOfRange);
    EXPECT_EQ(GetUserEvent(false, panel, control), 1000);
    EXPECT_EQ(control, demo::MAIN_RUN);
    // A commit outside any popup is not queued.
    SimulateCommit(main_, demo::MAIN_RUN);
    // The commit ran outside a popup, so nothing was queued for GetUserEvent.
    EXPECT_EQ(GetUserEvent(false, panel, control), 0);
}

TEST_F(UiModel, PopupsNeverBlockWithoutADisplay) {
    testing::internal::CaptureStderr();
    // In headless mode, MessagePopup writes "title: text" to stderr.
    EXPECT_EQ(MessagePopup("Corvane File Read", "File read cancelled."), kUiOk);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Corvane File Read: File read cancelled.\n");
    // ConfirmPopup answers 0 unless ScriptConfirm has set an answer.
    EXPECT_EQ(ConfirmPopup("Preset Test File Read", "clear current results?"), 0);  // default: no
    ScriptConfirm(true);
    EXPECT_EQ(ConfirmPopup("Preset Test File Read", "clear current results?"), 1);
    std::string path = "unchanged";
    // With no scripted path, FileSelectPopup returns 0 and leaves path unchanged.
    EXPECT_EQ(
        FileSelectPopup("/tmp", "*.bin", "*.bin;*.csv", "Select Data File", FileDialog::Load, path),
        0);
    EXPECT_EQ(path, "unchanged");
    ScriptFileSelect("/data/x.bin");
    EXPECT_EQ(FileSelectPopup("/tmp", "*.bin", "", "Select Data File", FileDialog::Load, path), 1);
    EXPECT_EQ(path, "/data/x.bin");
    EXPECT_EQ(DirSelectPopup("/tmp", "Select Folder for Data Files", path), 0);
    // PopupLog holds every popup shown in this test, six in all.
    ASSERT_EQ(PopupLog().size(), 6u);
    EXPECT_EQ(PopupLog()[0].text, "File read cancelled.");

    // An event loop with nobody to drive it ends at once with a message.
    testing::internal::CaptureStderr();
    // With no scripted input, RunUserInterface returns kUiNoDisplay and writes "needs a person" to
    // stderr.
    EXPECT_EQ(RunUserInterface(), kUiNoDisplay);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("needs a person"), std::string::npos);
    // A scripted run quits from a callback.
    InstallCtrlCallback(
        main_, demo::MAIN_RUN,
        [](int, int, Event e, void*, int, int) {
            if (e == Event::Commit) QuitUserInterface(7);
            return 0;
        },
        nullptr);
    ScriptInput({.panel = main_, .control = demo::MAIN_RUN});
    // The scripted commit runs the callback, and QuitUserInterface(7) makes RunUserInterface
    // return 7.
    EXPECT_EQ(RunUserInterface(), 7);
    SetWaitCursor(true);
    EXPECT_TRUE(GetWaitCursor());
}

// Installs a popup from the child panel and waits on it. The death test below expects this wait to
// end the process.
void wait_on_popup_without_closing_control() {
    // This runs without the fixture, so it starts the run time and registers the resource itself.
    InitRunTime(0, nullptr, UiMode::Headless);
    demo::register_resource();
    InstallPopup(LoadPanel(0, "demo", demo::CHILD));
    int panel, control;
    GetUserEvent(true, panel, control);
}

TEST(UiModelDeath, ModalWaitWithoutClosingControlEndsTheProgram) {
    // The threadsafe style runs the death test in a fresh run of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(wait_on_popup_without_closing_control(), testing::ExitedWithCode(3),
                "needs a person");
}

}  // namespace

namespace {

// A result shows what the program put there: the person's input does not change it.
TEST_F(UiModel, IndicatorsTakeNoInput) {
    for (int id : {int(demo::MAIN_COUNT), int(demo::MAIN_NAME)}) {
        // Turning a value control into an indicator succeeds. The run button cannot become one.
        ASSERT_EQ(SetCtrlAttribute(main_, id, Attr::Indicator, 1), kUiOk);
        Value before, after;
        GetCtrlVal(main_, id, before);
        const Value typed = id == demo::MAIN_COUNT ? Value(12345) : Value("typed");
        // A simulated commit on an indicator returns a negative status and leaves the value as it
        // was. SetCtrlVal from code still works.
        EXPECT_LT(SimulateCommit(main_, id, typed), 0);
        GetCtrlVal(main_, id, after);
        EXPECT_EQ(after, before);
        EXPECT_EQ(SetCtrlVal(main_, id, typed), kUiOk);  // the program still writes it
    }
    EXPECT_EQ(SetCtrlAttribute(main_, demo::MAIN_RUN, Attr::Indicator, 1), kUiBadAttribute);
}

// Beside another panel: at its top, to its right by the gap, wherever it was put.
TEST_F(UiModel, PanelBesideAnother) {
    const int other = LoadPanel(0, "demo", demo::MAIN);
    SetPanelPos(main_, 30, 50);
    ASSERT_EQ(SetPanelBeside(other, main_, 20), kUiOk);
    int top = 0, left = 0;
    GetPanelAttribute(other, PanelAttr::Top, top);
    GetPanelAttribute(other, PanelAttr::Left, left);
    EXPECT_EQ(top, 30);
    // The other panel goes at main_'s top and at its left edge plus 400 plus the 20-pixel gap, 400
    // being the width the test expects for the main panel.
    EXPECT_EQ(left, 50 + 400 + 20);
    // A panel cannot be placed beside itself, and an unknown handle is refused.
    EXPECT_EQ(SetPanelBeside(other, other, 20), kUiBadPanel);
    EXPECT_EQ(SetPanelBeside(other, 9999, 20), kUiBadPanel);
}

}  // namespace
