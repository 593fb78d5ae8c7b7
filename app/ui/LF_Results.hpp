// Resource "LF_Results": LF_RESULTS.
#pragma once

namespace corvane::app::ui_lf {

enum Panel : int { LF_RESULTS = 1 };

enum LfResultsCtrl : int {
    LF_RESULTS_TEXTMSG = 1,
    LF_RESULTS_VIEW_HTML,
};

void register_resource();

}  // namespace corvane::app::ui_lf
