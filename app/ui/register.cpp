/*
 * Registers every panel resource of the program with the UI layer. Each module's register_resource
 * passes its constexpr table to RegisterPanels. RegisterPanels forwards the table unchanged unless
 * a test has marked one panel of that resource to drop; in that case it registers a filtered copy
 * instead. The drop setting is process-wide and is read at each registration, so it must be set
 * before RegisterProgramPanels runs to have any effect.
 */
#include "register.hpp"

#include <deque>
#include <string>
#include <vector>

#include "CDR_Adapt_Disp.hpp"
#include "FileValues.hpp"
#include "LF_Results.hpp"
#include "FileSelect.hpp"
#include "PatternDecode.hpp"
#include "PresetTestPopup.hpp"
#include "RjSelect.hpp"
#include "SSC_Profile_Results.hpp"
#include "SilentModePanel.hpp"
#include "baseResults.hpp"
#include "data.hpp"
#include "eye.hpp"
#include "filter_display.hpp"
#include "jitterHistogram.hpp"
#include "jitterMain.hpp"
#include "Qspace_display.hpp"
#include "prob_display.hpp"
#include "results.hpp"

namespace corvane::app {
namespace {

struct Dropped {
    std::string resource;
    int panel = 0;
};
Dropped& dropped() {
    static Dropped d;
    return d;
}

}  // namespace

void RegisterPanels(std::string_view resource, std::span<const corvane::ui::PanelDef> panels) {
    const Dropped& d = dropped();
    // Only an exact match of the resource name takes the filtering path; any other resource is
    // registered from its own static table.
    if (d.resource != resource) {
        corvane::ui::RegisterResource({.name = resource, .panels = panels});
        return;
    }
    // The filtered tables must outlive every LoadPanel: keep each one made.
    static std::deque<std::vector<corvane::ui::PanelDef>> kept;
    // Each filtered vector and each name is stored in a std::deque. A deque keeps earlier elements
    // in place as new ones are appended, so the spans and names already handed to RegisterResource
    // stay valid. A vector of vectors could move them.
    auto& copy = kept.emplace_back();
    for (const auto& p : panels)
        if (p.id != d.panel) copy.push_back(p);
    // The name is copied as well, because the incoming string_view is not guaranteed to outlive
    // the registration.
    static std::deque<std::string> names;
    corvane::ui::RegisterResource({.name = names.emplace_back(resource), .panels = copy});
}

void RegisterProgramPanels() {
    ui_main::register_resource();
    ui_jithist::register_resource();
    ui_data::register_resource();
    ui_eye::register_resource();
    ui_results::register_resource();
    ui_base::register_resource();
    ui_lf::register_resource();
    ui_ssc::register_resource();
    ui_silent::register_resource();
    ui_filevalues::register_resource();
    ui_rjselect::register_resource();
    ui_patdecode::register_resource();
    ui_fileselect::register_resource();
    ui_preset::register_resource();
    ui_prob::register_resource();
    ui_qspace::register_resource();
    ui_cdr::register_resource();
    ui_filter::register_resource();
}

// A new call overwrites the previous setting, so only one panel of one resource can be dropped at
// a time.
void DropPanelDefinitionForTest(std::string_view resource, int panelId) {
    dropped() = {std::string(resource), panelId};
}

}  // namespace corvane::app
