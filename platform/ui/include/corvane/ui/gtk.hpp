// The GTK 3 window backend. Call UseGtkBackend() before InitRunTime: in Auto
// mode the window is used when a display opens, otherwise headless.
#pragma once

#include <cstdint>
#include <vector>

namespace corvane::ui {

void UseGtkBackend();
// Brings the windows up to date with the model and handles pending input.
void GtkFlush();
// The pixels of a shown top-level panel as the display has them (0xRRGGBB).
bool GtkCapturePanel(int panel, std::vector<std::uint32_t>& pixels, int& width, int& height);

}  // namespace corvane::ui
