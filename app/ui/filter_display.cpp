/*
 * Declares the "filter_display" resource. FILT_PANEL holds a frequency-domain graph and a CLOSE
 * button. Two child panels sit along its bottom: SEL_PANEL chooses which jitter spectrum to show,
 * with its maximum and frequency, and CTRL_PANEL sets the axis limits and a cursor. Every size
 * comes from the four panel constants, so changing kPanelH, kPanelW, kChildH or kSelW moves the
 * graph, the button and the child widths together. These tables only lay out controls; the
 * callbacks they name carry the behaviour.
 */
#include "filter_display.hpp"

#include "layout.hpp"
#include "register.hpp"
#include "views/FilterDisplay.hpp"

namespace corvane::app::ui_filter {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_layout;

// The graph fills the panel above the two children at its bottom.
constexpr int kPanelH = 560, kPanelW = 860, kChildH = 130, kSelW = 420;

// The graph runs from 10 to 392 (height 560 - 130 - 48 = 382) and is 840 wide. The CLOSE button
// sits at top 402 and ends at 426, before the child strip that starts at 430 (560 - 130). It spans
// left 760 to 850, leaving 10 pixels at the right edge.
constexpr CtrlDef kFiltCtrls[] = {
    {.id = FILT_PANEL_FILTER_GRAPH,
     .kind = CtrlKind::Graph,
     .top = 10,
     .left = 10,
     .height = kPanelH - kChildH - 48,
     .width = kPanelW - 20,
     .callback = filter_display_callback,
     .xName = "Frequency",
     .yName = "Magnitdue"},
    // Between the graph and the children, as a resize puts it.
    Button(FILT_PANEL_CLOSE, "CLOSE", kPanelH - kChildH - 28, kPanelW - 100, filter_close_callback,
           90),
};

// Each row leaves room above it for its values' labels.
constexpr CtrlDef kSelCtrls[] = {
    {.id = SEL_PANEL_DISP_UNFILT,
     .kind = CtrlKind::RadioButton,
     .label = "Unfiltered Phase Jitter",
     .top = 24,
     .left = 10,
     .width = 170,
     .callback = display_select_callback,
     .value = 1},
    {.id = SEL_PANEL_UNFILT_IND,
     .kind = CtrlKind::TextMessage,
     .top = 24,
     .left = 182,
     .width = 14,
     .text = "+",
     .visible = false},
    Num(SEL_PANEL_UNFILT_MAX, "Max", 24, 200, 80),
    Num(SEL_PANEL_UNFILT_FREQ, "ps at", 24, 290, 80),
    Text(SEL_PANEL_UNFILT_LAB, "MHz", 24, 375, 40),
    {.id = SEL_PANEL_DISP_FILT,
     .kind = CtrlKind::RadioButton,
     .label = "Filtered Phase Jitter",
     .top = 60,
     .left = 10,
     .width = 170,
     .callback = display_select_callback,
     .value = 0},
    {.id = SEL_PANEL_FILT_IND,
     .kind = CtrlKind::TextMessage,
     .top = 60,
     .left = 182,
     .width = 14,
     .text = "+",
     .visible = false},
    Num(SEL_PANEL_FILT_MAX, "Max", 60, 200, 80),
    Num(SEL_PANEL_FILT_FREQ, "ps at", 60, 290, 80),
    Text(SEL_PANEL_FILT_LAB, "MHz", 60, 375, 40),
    {.id = SEL_PANEL_DISP_PWJ,
     .kind = CtrlKind::RadioButton,
     .label = "Random Jitter",
     .top = 96,
     .left = 10,
     .width = 170,
     .callback = display_select_callback,
     .value = 0},
    {.id = SEL_PANEL_PWJ_IND,
     .kind = CtrlKind::TextMessage,
     .top = 96,
     .left = 182,
     .width = 14,
     .text = "+",
     .visible = false},
    Num(SEL_PANEL_PWJ_MAX, "Max", 96, 200, 80),
    Num(SEL_PANEL_PWJ_FREQ, "ps at", 96, 290, 80),
    Text(SEL_PANEL_PWJ_LAB, "MHz", 96, 375, 40),
};

// The decoration frames CTRL_PANEL with a 2-pixel inset: it is 126 high and 436 wide (860 - 420 -
// 4) inside a 440-wide panel. The Restore button ends at 420 (350 + 70), so it stays inside that
// frame.
constexpr CtrlDef kCtrlCtrls[] = {
    {.id = CTRL_PANEL_DECORATION,
     .kind = CtrlKind::Decoration,
     .top = 2,
     .left = 2,
     .height = kChildH - 4,
     .width = kPanelW - kSelW - 4},
    {.id = CTRL_PANEL_X_MIN,
     .kind = CtrlKind::Numeric,
     .label = "X Min",
     .top = 25,
     .left = 10,
     .width = 90,
     .callback = set_axis_callback},
    {.id = CTRL_PANEL_X_MAX,
     .kind = CtrlKind::Numeric,
     .label = "X Max",
     .top = 25,
     .left = 110,
     .width = 90,
     .callback = set_axis_callback},
    {.id = CTRL_PANEL_Y_MIN,
     .kind = CtrlKind::Numeric,
     .label = "Y Min",
     .top = 75,
     .left = 10,
     .width = 90,
     .callback = set_axis_callback},
    {.id = CTRL_PANEL_Y_MAX,
     .kind = CtrlKind::Numeric,
     .label = "Y Max",
     .top = 75,
     .left = 110,
     .width = 90,
     .callback = set_axis_callback},
    {.id = CTRL_PANEL_CRS_X,
     .kind = CtrlKind::Numeric,
     .label = "Cursor X",
     .top = 25,
     .left = 215,
     .width = 90,
     .callback = crs_set_callback},
    Text(CTRL_PANEL_CRS_X_LAB, "MHz", 25, 310, 40),
    Num(CTRL_PANEL_CRS_Y, "Cursor Y", 75, 215, 90),
    Text(CTRL_PANEL_CRS_Y_LAB, "ps", 75, 310, 40),
    Button(CTRL_PANEL_RESTORE, "Restore", 50, 350, restore_callback, 70),
};

// The ids run 1 to 3 in array order. SEL_PANEL (420 wide) and CTRL_PANEL (440 wide) together span
// the parent's 860, and both are kChildH high. Only FILT_PANEL has a panel callback.
constexpr PanelDef kPanels[] = {
    {.id = CTRL_PANEL,
     .title = "Axes",
     .height = kChildH,
     .width = kPanelW - kSelW,
     .controls = kCtrlCtrls},
    {.id = FILT_PANEL,
     .title = "Phase Jitter Magnitude in the Frequency Domain",
     .height = kPanelH,
     .width = kPanelW,
     .controls = kFiltCtrls,
     .callback = filter_panel_callback},
    {.id = SEL_PANEL, .title = "Spectra", .height = kChildH, .width = kSelW, .controls = kSelCtrls},
};

}  // namespace

void register_resource() { RegisterPanels("filter_display", kPanels); }

}  // namespace corvane::app::ui_filter
