// Resource "PatternDecode": PAT_DECODE, the decoded compliance-pattern packets.
#pragma once

namespace corvane::app::ui_patdecode {

enum Panel : int { PAT_DECODE = 1 };

// Ids count up from 1 in this order, which is not the on-screen order of kCtrls. Only the names
// are used there.
enum PatDecodeCtrl : int {
    PAT_DECODE_PSET_NUM = 1,
    PAT_DECODE_LANE,
    PAT_DECODE_PSET_DECORATION,
    PAT_DECODE_PKT_TABLE,
    PAT_DECODE_PKT_DECORATION,
    PAT_DECODE_DISP_PKT,
    PAT_DECODE_SAVE_CMD,
    PAT_DECODE_OK_CMD,
    PAT_DECODE_BUTTON_DECORATION,
};

void register_resource();

}  // namespace corvane::app::ui_patdecode
