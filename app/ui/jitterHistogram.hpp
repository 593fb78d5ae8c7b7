// Resource "jitterHistogram": JIT_HIST.
#pragma once

namespace corvane::app::ui_jithist {

enum Panel : int { JIT_HIST = 1 };

// The ids follow the order of kJitHistCtrls, from the graph at 1 to the bin count at 5.
enum JitHistCtrl : int {
    JIT_HIST_JIT_HISTOGRAM = 1,
    JIT_HIST_CMD_PP_JIT_HIST,
    JIT_HIST_CMD_MedP_JIT_HIST,
    JIT_HIST_CMD_MeanP_JIT_HIST,
    JIT_HIST_NUM_HIST_BINS,
};

void register_resource();

}  // namespace corvane::app::ui_jithist
