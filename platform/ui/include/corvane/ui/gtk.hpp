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
// The pixels of a shown top-level panel as the display has them (0xRRGGBB),
// once it is raised over any other window.
bool GtkCapturePanel(int panel, std::vector<std::uint32_t>& pixels, int& width, int& height);
// The whole screen's pixels, every window as it stands.
bool GtkCaptureScreen(std::vector<std::uint32_t>& pixels, int& width, int& height);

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

// A shown window as the screen has it: its place and size, the screen's work
// area, the size of the content it holds (it scrolls when that is larger),
// and every visible control and label of its panel and of its shown child
// panels, in the content's pixels. Each child panel adds its own frame as a
// frame box (control 0, its panel's title as the text).
struct TableHeading {
    std::string text;
    int textWidth = 0, columnWidth = 0;  // what the text needs, what its column has
};
struct WindowBox : ScreenBox {
    int panel = 0;
    double scale = 1;                    // the scale its panel is drawn at
    std::string shown;                   // what a number's or a text's field shows
    int tableWidth = 0;                  // a table's columns side by side
    std::vector<TableHeading> headings;  // a table's column headings
    // A table's cells as shown, by row then column (from the first of each).
    std::vector<std::vector<std::string>> cells;
    bool editable = false;               // a number or text the person can change
    bool dimmed = false;                 // drawn greyed: the control or a parent is dimmed
};
struct WindowBoxes {
    Rect window, screen;
    Rect frame;  // the window with a window manager's frame around it
    // The program has heard where the frame stands (a window manager tells
    // of a move a while after it is seen on the screen).
    bool placeHeard = false;
    int contentWidth = 0, contentHeight = 0;
    int viewWidth = 0, viewHeight = 0;  // the part of the content in sight
    bool scrolls = false;
    std::vector<WindowBox> boxes;
};
bool GtkWindowBoxes(int panel, WindowBoxes& out);
// Asks for a new size of a shown window, as a person dragging its corner does.
bool GtkResizeWindow(int panel, int width, int height);
// Moves a shown window's frame to x, y, as a person dragging its title does.
bool GtkMoveWindow(int panel, int x, int y);

}  // namespace corvane::ui
