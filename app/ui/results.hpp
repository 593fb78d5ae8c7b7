// Resource "results": FUL_RESULT, EYE_STATS, COMP_EYE, EH_EXT, PAT_WARN.
#pragma once

namespace corvane::app::ui_results {

// These are the panel ids of the results resource, 1 to 5 in the order kPanels lists them. Each
// panel numbers its controls from 1 in its own enum.
enum Panel : int { FUL_RESULT = 1, EYE_STATS = 2, COMP_EYE = 3, EH_EXT = 4, PAT_WARN = 5 };

enum FulResultCtrl : int {
    FUL_RESULT_TEXTMSG = 1,
    FUL_RESULT_MEAN_PP_JIT,
};
enum EyeStatsCtrl : int {
    EYE_STATS_DECORATION_4 = 1,
    EYE_STATS_VIEW_HTML,
};
enum CompEyeCtrl : int {
    COMP_EYE_TEXTMSG = 1,
};
enum EhExtCtrl : int {
    EH_EXT_TEXTMSG = 1,
    EH_EXT_VIEW_HTML,
};
enum PatWarnCtrl : int {
    PAT_WARN_TEXTMSG = 1,
};

void register_resource();

}  // namespace corvane::app::ui_results
