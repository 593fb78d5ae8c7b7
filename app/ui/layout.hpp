// Small constructors for the results panels' control tables: a value with its
// label above it, an LED beside it, a line of text.
#pragma once

#include "corvane/ui/panel_def.hpp"

namespace corvane::app::ui_layout {

using corvane::ui::CtrlDef;
using corvane::ui::CtrlKind;

inline constexpr int kValueWidth = 100;
inline constexpr int kLedSize = 16;

constexpr CtrlDef Num(int id, std::string_view label, int top, int left, int width = kValueWidth) {
    return {.id = id,
            .kind = CtrlKind::Numeric,
            .label = label,
            .top = top,
            .left = left,
            .height = 20,
            .width = width,
            .indicator = true};
}
// A numeric indicator of a count: shown without decimals.
constexpr CtrlDef Count(int id, std::string_view label, int top, int left,
                        int width = kValueWidth) {
    CtrlDef d = Num(id, label, top, left, width);
    d.type = corvane::ui::DataType::Int;
    return d;
}
// A text-valued indicator.
constexpr CtrlDef Str(int id, std::string_view label, int top, int left, int width = kValueWidth) {
    return {.id = id,
            .kind = CtrlKind::String,
            .label = label,
            .top = top,
            .left = left,
            .height = 20,
            .width = width,
            .type = corvane::ui::DataType::String,
            .indicator = true};
}
// The LED of a value placed at (top, left).
constexpr CtrlDef Led(int id, int top, int left, std::string_view label = {}) {
    return {.id = id,
            .kind = CtrlKind::Led,
            .label = label,
            .top = top + 2,
            .left = left + kValueWidth + 4,
            .height = kLedSize,
            .width = kLedSize,
            .value = 1};
}
constexpr CtrlDef Text(int id, std::string_view text, int top, int left, int width = 250) {
    return {.id = id,
            .kind = CtrlKind::TextMessage,
            .top = top,
            .left = left,
            .height = 20,
            .width = width,
            .text = text};
}
constexpr CtrlDef Button(int id, std::string_view label, int top, int left,
                         corvane::ui::CtrlCallback cb = nullptr, int width = 150) {
    return {.id = id,
            .kind = CtrlKind::CommandButton,
            .label = label,
            .top = top,
            .left = left,
            .height = 24,
            .width = width,
            .callback = cb};
}

}  // namespace corvane::app::ui_layout
