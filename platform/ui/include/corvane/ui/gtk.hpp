// The GTK 3 window backend. Call UseGtkBackend() before InitRunTime: in Auto
// mode the window is used when a display opens, otherwise headless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/ui/ui.hpp"

namespace corvane::ui {

void UseGtkBackend();
// Brings the windows up to date with the model and handles pending input.
void GtkFlush();
// The pixels of a shown top-level panel as the display has them (0xRRGGBB).
bool GtkCapturePanel(int panel, std::vector<std::uint32_t>& pixels, int& width, int& height);

// What the screen shows of a shown panel: the factor its definition is drawn
// larger by, the size of its content area, and the allocated rectangle of
// each visible control and label in it. Frames (decorations) may hold controls.
struct ScreenBox {
    int control = 0;
    bool label = false, frame = false;
    std::string text;
    Rect rect;
};
bool GtkPanelBoxes(int panel, double& scale, int& width, int& height,
                   std::vector<ScreenBox>& boxes);

}  // namespace corvane::ui
