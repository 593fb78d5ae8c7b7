// Resource "baseResults": BASE_RES.
#pragma once

namespace corvane::app::ui_base {

enum Panel : int { BASE_RES = 1 };

enum BaseResCtrl : int {
    BASE_RES_TEXTMSG_5 = 1,
    BASE_RES_VIEW_HTML,
};

void register_resource();

}  // namespace corvane::app::ui_base
