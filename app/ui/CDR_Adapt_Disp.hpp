// Resource "CDR_Adapt_Disp": CDR_ADPT, the CDR-adaptation display.
#pragma once

namespace corvane::app::ui_cdr {

// Panel id within the "CDR_Adapt_Disp" resource, the id used in kPanels.
enum Panel : int { CDR_ADPT = 1 };

// Ids count up from 1 in declared order and are referenced by kCdrCtrls; inserting a name shifts
// every later id.
enum CdrCtrl : int {
    CDR_ADPT_SMPL_LOC = 1,
    CDR_ADPT_DFE,
    CDR_ADPT_VREF,
    CDR_ADPT_TIMING_STATS,
    CDR_ADPT_T_MARGIN_L,
    CDR_ADPT_T_MARGIN_L_LED,
    CDR_ADPT_T_MARGIN_R,
    CDR_ADPT_T_MARGIN_R_LED,
    CDR_ADPT_T_MARGIN_L_BER,
    CDR_ADPT_T_MARGIN_L_BER_LED,
    CDR_ADPT_T_MARGIN_R_BER,
    CDR_ADPT_T_MARGIN_R_BER_LED,
    CDR_ADPT_VOLTAGE_STATS,
    CDR_ADPT_EYE_HEIGHT_T,
    CDR_ADPT_EYE_HEIGHT_T_LED,
    CDR_ADPT_EYE_HEIGHT_B,
    CDR_ADPT_EYE_HEIGHT_B_LED,
    CDR_ADPT_EYE_HEIGHT_T_BER,
    CDR_ADPT_EYE_HEIGHT_T_BER_LED,
    CDR_ADPT_EYE_HEIGHT_B_BER,
    CDR_ADPT_EYE_HEIGHT_B_BER_LED,
    CDR_ADPT_EXIT,
};

// Registers the panel table defined in the matching source file.
void register_resource();

}  // namespace corvane::app::ui_cdr
