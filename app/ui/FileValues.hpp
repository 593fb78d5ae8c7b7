// Resource "FileValues": FILE_VAL.
#pragma once

namespace corvane::app::ui_filevalues {

enum Panel : int { FILE_VAL = 1 };

enum FileValCtrl : int {
    FILE_VAL_HEADER_LINES = 1,
    FILE_VAL_HEADER_TEXT,
    FILE_VAL_SMP_INT,
    FILE_VAL_SMP_INT_UNIT,
    FILE_VAL_OK,
    FILE_VAL_CANCEL,
};

void register_resource();

// The least sample interval the prompt's field keeps (ps).
inline constexpr double kIntervalPsMin = 1e-9;

}  // namespace corvane::app::ui_filevalues
