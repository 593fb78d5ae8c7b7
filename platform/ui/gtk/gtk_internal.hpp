// Internal to the GTK window backend: the per-panel view record and what the
// backend, its signal handlers and its sizing share.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model.hpp"

namespace corvane::ui::gtk_internal {

using model::Control;
using model::Panel;

struct View {
    GtkWidget* top = nullptr;       // window, or the child panel's frame
    GtkWidget* scroller = nullptr;  // a window's: it scrolls what the screen cannot hold
    GtkWidget* fixed = nullptr;
    std::map<int, GtkWidget*> widgets, labels, grids;
    // The screen layout, and what it was computed from. A panel needs a
    // scale of its own; it is drawn at the largest its window's panels need.
    std::string inputs;
    int font = 0;
    double need = 1, scale = 1;
    std::map<int, Rect> controlRects, labelRects;
    // The window size last asked for, and every size asked for that the
    // window has not answered yet: configure events come late, an earlier
    // size's after a later one was asked, and none of them is the person's.
    int askedWidth = -1, askedHeight = -1;
    std::vector<std::pair<int, int>> unanswered;
    int seenWidth = -1, seenHeight = -1;  // the size the last configure event gave
    // Where the window's frame is (the place last given, or where the person
    // moved it), and the count of the program's places it took last.
    bool hasPlace = false;
    int atX = 0, atY = 0;
    int placeSerial = -1;
    int shownOrder = 0;  // the panel's display it was last raised for
    // The person's size of the window and the panel size it gave: it stays
    // as given while the panel keeps that size, not rounded through the scale.
    int keptWidth = -1, keptHeight = -1, keptPanelWidth = -1, keptPanelHeight = -1;
};

// The panel and control (and table cell) a widget stands for.
struct Ref {
    int panel, control, column = 0, row = 0;
};

constexpr int kArrowStrip = 11;   // width of a numeric control's arrows
constexpr int kFieldDigits = 10;  // characters a numeric field shows in fixed form

// The backend (gtk_backend.cpp). live() is false while the backend updates
// widgets itself, so that handlers take only what the person does.
bool live();
View* find_view(int panel);
void mark_changed(int panel);
// A size the window was given for the size last asked, cut to the screen.
bool cut_to_screen(const View& v, int width, int height);
// A window was configured: notes where its frame is now.
void note_place(int panel);

// Widgets and their handlers (gtk_events.cpp).
Ref* ref(GtkWidget* w);
void attach(GtkWidget* w, int p, int id, int column = 0, int row = 0);
GtkEntry* number_entry(GtkWidget* box);
std::string face(const Value& v, int precision);
std::string number_face(const Control& c);
void on_clicked(GtkWidget* w, gpointer);
void on_toggled(GtkWidget* w, gpointer);
void on_number(GtkWidget* w, gpointer);
gboolean on_number_leave(GtkWidget* w, GdkEvent*, gpointer);
gboolean on_number_key(GtkWidget* w, GdkEventKey* e, gpointer);
gboolean on_arrows_press(GtkWidget* w, GdkEventButton* e, gpointer);
gboolean on_arrows_draw(GtkWidget* w, cairo_t* cr, gpointer);
void on_entry(GtkWidget* w, gpointer);
void on_combo(GtkWidget* w, gpointer);
gboolean on_draw(GtkWidget* w, cairo_t* cr, gpointer);
gboolean on_press(GtkWidget* w, GdkEventButton* e, gpointer);
gboolean on_pan_motion(GtkWidget* w, GdkEventMotion* e, gpointer);
gboolean on_pan_release(GtkWidget* w, GdkEventButton*, gpointer);
gboolean on_configure(GtkWidget* w, GdkEventConfigure* e, gpointer);
gboolean on_cell(GtkWidget* w, GdkEventButton*, gpointer);
gboolean on_entry_leave(GtkWidget* w, GdkEvent*, gpointer);
gboolean on_delete(GtkWidget* w, GdkEvent*, gpointer);
gboolean on_key(GtkWidget* w, GdkEventKey* e, gpointer);

// Style and layout (gtk_sizing.cpp).
void install_compact_style();
void compact_cells(GtkWidget* combo);
// Kinds whose label is their own text (buttons, frames, messages).
bool own_label(CtrlKind k);
bool label_shown(const Control& c);
// What the screen layout depends on; a change asks for relayout().
std::string layout_inputs(const Panel& p);
// The layout at the panel's font (or a smaller one before the panel grows),
// at minScale or larger; sets v.scale.
void relayout(const Panel& p, View& v, double minScale = 1);
void place(View& v, const Panel& p);

}  // namespace corvane::ui::gtk_internal
