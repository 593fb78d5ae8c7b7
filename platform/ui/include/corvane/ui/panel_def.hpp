// Panel definitions: the program's user-interface resources as constant
// tables. One resource (a name such as "results") holds panels; a panel holds
// controls. Ids are the program's constants: panel ids unique in their
// resource, control ids unique in their panel (panel-scoped).
//
//   inline constexpr CtrlDef kMainCtrls[] = {
//     {.id = MAIN_TEST, .kind = CtrlKind::CommandButton, .label = "Test",
//      .top = 10, .left = 10, .height = 24, .width = 80, .callback = test_callback},
//   };
//   inline constexpr PanelDef kPanels[] = {{.id = MAIN, .title = "Main", ..., .controls = kMainCtrls}};
//   RegisterResource({.name = "jitterMain", .panels = kPanels});
//
// Fields must be given in declaration order (designated initialisers).
//
// On the screen each control fills its rectangle; its label goes above it
// when there is room, else beside or below it, never over another control.
// A panel whose controls cannot be drawn readably at their size is drawn
// larger as a whole (tests/platform/gtk checks every registered panel).
#pragma once

#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "corvane/ui/ui.hpp"

namespace corvane::ui {

struct ItemDef {
    std::string_view label;
    double value = 0;            // numeric rings
    std::string_view text = {};  // text rings (when the ring's type is String)
};

struct CtrlDef {
    int id = 0;
    CtrlKind kind = CtrlKind::Numeric;
    std::string_view label = {};
    int top = 0, left = 0, height = 20, width = 80;
    DataType type = DataType::Double;
    CtrlCallback callback = nullptr;
    double value = 0;            // numbers, buttons, switches, LEDs
    std::string_view text = {};  // text controls and messages
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    double increment = 1;
    bool dimmed = false;
    bool visible = true;
    std::string_view onText = {}, offText = {};
    std::span<const ItemDef> items = {};               // rings
    int rows = 0, columns = 0;                         // tables
    std::span<const std::string_view> rowLabels = {};  // tables
    std::span<const std::string_view> columnLabels = {};
    std::span<const DataType> columnTypes = {};  // Double when not given
    std::string_view xName = {}, yName = {};     // graphs
    Color plotBgColor = kBlack;
    // Numbers and texts: shows a value the person cannot change (a result).
    bool indicator = false;
};

struct PanelDef {
    int id = 0;
    std::string_view title = {};
    int top = 0, left = 0, height = 200, width = 300;
    std::span<const CtrlDef> controls = {};
    PanelCallback callback = nullptr;
    int closeCtrl = 0;  // the control that ends this panel's modal loop
};

struct ResourceDef {
    std::string_view name;
    std::span<const PanelDef> panels;
};

// The tables must outlive every LoadPanel of them (constant tables do).
// Registering a name again replaces the earlier resource.
void RegisterResource(const ResourceDef& resource);
// Every resource registered so far, by name (checks walk all panels with it).
std::vector<ResourceDef> RegisteredResources();

}  // namespace corvane::ui
