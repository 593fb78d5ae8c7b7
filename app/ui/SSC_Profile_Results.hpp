// Resource "SSC_Profile_Results": SP_RESULTS.
#pragma once

namespace corvane::app::ui_ssc {

enum Panel : int { SP_RESULTS = 1 };

enum SpResultsCtrl : int {
    SP_RESULTS_TEXTMSG = 1,
};

void register_resource();

}  // namespace corvane::app::ui_ssc
