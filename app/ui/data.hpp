// Resource "data": DATA.
#pragma once

namespace corvane::app::ui_data {

enum Panel : int { DATA = 1 };

enum DataCtrl : int {
    DATA_DATAGRAPH = 1,
    DATA_TEXTMSG,
};

void register_resource();

}  // namespace corvane::app::ui_data
