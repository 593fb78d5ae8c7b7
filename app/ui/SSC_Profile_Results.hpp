// Resource "SSC_Profile_Results": SP_RESULTS.
#pragma once

namespace corvane::app::ui_ssc {

enum Panel : int { SP_RESULTS = 1 };

// Ids run from 1 in declaration order; the .cpp adds 100 to 104 to SP_RESULTS_MAX_CM for label
// ids, so the enum must stay below those values.
enum SpResultsCtrl : int {
    SP_RESULTS_TEXTMSG = 1,
    SP_RESULTS_MOD_RATE_MSG,
    SP_RESULTS_MOD_RATE_LED,
    SP_RESULTS_FD_MIN_PEAK_MSG,
    SP_RESULTS_FREQ_DEV_LED,
    SP_RESULTS_FD_MAX_PEAK_MSG,
    SP_RESULTS_FREQ_DEV_LED_2,
    SP_RESULTS_FD_MIN_TROUGH_MSG,
    SP_RESULTS_FREQ_DEV_LED_3,
    SP_RESULTS_FD_MAX_TROUGH_MSG,
    SP_RESULTS_FREQ_DEV_LED_4,
    SP_RESULTS_MAX_CM,
    SP_RESULTS_SSC_DFDT_MSG,
    SP_RESULTS_SSC_DFDT_LED,
    SP_RESULTS_FULL_TEST_PASS_FAIL,
};

void register_resource();

}  // namespace corvane::app::ui_ssc
