// Registration of the program's panel resources.
#pragma once

#include <span>
#include <string_view>

#include "corvane/ui/panel_def.hpp"

namespace corvane::app {

// Registers one resource; a panel dropped by the test seam below is left out.
void RegisterPanels(std::string_view resource, std::span<const corvane::ui::PanelDef> panels);
// Every resource of the program (idempotent).
void RegisterProgramPanels();
// Test seam: the next registrations leave this panel out (resource "" undoes it).
void DropPanelDefinitionForTest(std::string_view resource, int panelId);

}  // namespace corvane::app
