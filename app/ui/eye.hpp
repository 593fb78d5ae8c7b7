// Resource "eye": EYE, EYE2_TRANS.
#pragma once

namespace corvane::app::ui_eye {

// Each panel numbers its own controls from 1, so a control id means something only together with
// its panel handle.
enum Panel : int { EYE = 1, EYE2_TRANS = 2 };

enum EyeCtrl : int {
    EYE_EYEGRAPH = 1,
    EYE_VIEW_NTRANS_JITTER,
    EYE_VIEW_NTRANS_BMARG,
    EYE_VIEW_NTRANS_TMARG,
    EYE_VIEW_NTRANS_LRAIL,
    EYE_VIEW_NTRANS_HRAIL,
    EYE_VIEW_ALL_NTRANS_EYES,
    EYE_TOGGLE_TEMPLATE,
};
// This enum lines up value for value with EyeCtrl. For example, the jitter view is 2 in both, so
// the same id picks the matching control on either panel.
enum Eye2TransCtrl : int {
    EYE2_TRANS_EYEGRAPH_TRANSITION = 1,
    EYE2_TRANS_VIEW_TRANS_JITTER,
    EYE2_TRANS_VIEW_TRANS_BMARG,
    EYE2_TRANS_VIEW_TRANS_TMARG,
    EYE2_TRANS_VIEW_TRANS_LRAIL,
    EYE2_TRANS_VIEW_TRANS_HRAIL,
    EYE2_TRANS_VIEW_ALL_TRANS_EYES,
    EYE2_TRANS_TOGGLE_TEMPLATE,
};

void register_resource();

}  // namespace corvane::app::ui_eye
