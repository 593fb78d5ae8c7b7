/*
 * Declares the "data" resource: a single DATA panel holding a graph of differential signal against
 * time, with a text message of ctrl-click zoom directions below it. register_resource passes this
 * table to RegisterPanels under that name.
 */
#include "data.hpp"

#include "callbacks.hpp"
#include "register.hpp"

namespace corvane::app::ui_data {
namespace {

using namespace corvane::ui;

// The message starts 10 pixels below the graph's bottom edge: the graph runs from 10 to 370 (10 +
// 360), and the message starts at 380. Both are 600 wide inside the 620-wide panel.
constexpr CtrlDef kDataCtrls[] = {
    {.id = DATA_DATAGRAPH,
     .kind = CtrlKind::Graph,
     .top = 10,
     .left = 10,
     .height = 360,
     .width = 600,
     .xName = "Time   (ns)",
     .yName = "Differential Signal  (V)"},
    {.id = DATA_TEXTMSG,
     .kind = CtrlKind::TextMessage,
     .top = 380,
     .left = 10,
     .height = 60,
     .width = 600,
     .text = "Directions for Zooming:\nTo zoom in:     Hold the ctrl key and left click on the "
             "location you wish to zoom in on.\nTo zoom out:   Hold the ctrl key and right click "
             "on the location you wish to zoom out on."},
};

constexpr PanelDef kPanels[] = {
    {.id = DATA,
     .title = "Data Graph",
     .height = 450,
     .width = 620,
     .controls = kDataCtrls,
     .callback = data_panel_callback},
};

}  // namespace

void register_resource() { RegisterPanels("data", kPanels); }

}  // namespace corvane::app::ui_data
