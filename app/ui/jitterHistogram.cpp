/*
 * Declares the "jitterHistogram" resource: one JIT_HIST panel with a histogram graph, three
 * command buttons and a bin-count input. RegisterPanels receives the table under that name.
 */
#include "jitterHistogram.hpp"

#include "callbacks.hpp"
#include "register.hpp"
#include "views/JitterHistogram.hpp"

namespace corvane::app::ui_jithist {
namespace {

using namespace corvane::ui;

// All three buttons share ViewJitterHistogram, which can tell them apart only by the control id it
// receives. The bin count is an integer kept between 1 and kMaxHistBins. It starts at
// kDefaultHistBins, and ChangeNumHistBins handles each change.
constexpr CtrlDef kJitHistCtrls[] = {
    {.id = JIT_HIST_JIT_HISTOGRAM,
     .kind = CtrlKind::Graph,
     .top = 10,
     .left = 10,
     .height = 300,
     .width = 500,
     .xName = "Jitter (ps)",
     .yName = "Number Of Jitter Values"},
    {.id = JIT_HIST_CMD_PP_JIT_HIST,
     .kind = CtrlKind::CommandButton,
     .label = "Peak to Peak Jitter",
     .top = 320,
     .left = 10,
     .width = 150,
     .callback = ViewJitterHistogram},
    {.id = JIT_HIST_CMD_MedP_JIT_HIST,
     .kind = CtrlKind::CommandButton,
     .label = "Median to Peak Jitter",
     .top = 320,
     .left = 170,
     .width = 150,
     .callback = ViewJitterHistogram},
    {.id = JIT_HIST_CMD_MeanP_JIT_HIST,
     .kind = CtrlKind::CommandButton,
     .label = "Mean to Peak Jitter",
     .top = 320,
     .left = 330,
     .width = 150,
     .callback = ViewJitterHistogram},
    {.id = JIT_HIST_NUM_HIST_BINS,
     .kind = CtrlKind::Numeric,
     .label = "Number Of Bins",
     .top = 370,
     .left = 10,
     .width = 100,
     .type = DataType::Int,
     .callback = ChangeNumHistBins,
     .value = kDefaultHistBins,
     .min = 1,
     .max = kMaxHistBins},
};

constexpr PanelDef kPanels[] = {
    {.id = JIT_HIST,
     .title = "Jitter Histogram",
     .height = 410,
     .width = 520,
     .controls = kJitHistCtrls,
     .callback = JitHistPanelCallback},
};

}  // namespace

void register_resource() { RegisterPanels("jitterHistogram", kPanels); }

}  // namespace corvane::app::ui_jithist
