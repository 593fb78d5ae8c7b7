// Internal to the GTK window backend: the per-panel view record and what the
// backend, its signal handlers and its sizing share.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <optional>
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
    bool placeAgain = false;  // its place is to be given again (a window manager moved it)
    int placeSerial = -1;
    // The place the program gave last, and whether the person moved the
    // window from it: a place of the person's outlives the program's.
    int givenX = 0, givenY = 0;
    bool personPlaced = false;
    int shownOrder = 0;  // the panel's display it was last raised for
    // The person's size of the window and the panel size it gave: it stays
    // as given while the panel keeps that size, not rounded through the scale.
    int keptWidth = -1, keptHeight = -1, keptPanelWidth = -1, keptPanelHeight = -1;
    // A person's shrink scrolls the panel at its scale: its layout keeps the
    // room the panel had (floor), and the window never grows past the size
    // the person gave it (cap; -1: none given).
    int floorWidth = 0, floorHeight = 0;
    int capWidth = -1, capHeight = -1;
};

// The panel and control (and table cell) a widget stands for.
struct Ref {
    int panel, control, column = 0, row = 0;
};

constexpr int kArrowStrip = 11;   // width of a numeric control's arrows
constexpr int kFieldDigits = 10;  // characters a numeric field shows in fixed form

// Where top-level windows stand on the screen (gtk_placement.cpp).
class Placement {
  public:
    explicit Placement(const std::map<int, View>& views) : views_(views) {}
    static GdkRectangle work_area();
    // The breadth of a window's scroll bar (a vertical one's width).
    static int scroll_bar(const View& v, GtkOrientation o);
    // A window manager's frame around a window, as last learnt.
    const GtkBorder& frame() const { return frame_; }
    // A window going away: where the person put it is kept for the next
    // window of its definition.
    void forget(int panel);
    // Nothing is kept once every window is gone.
    void forget_all() { personPlaces_.clear(); }
    // Places a window about to be shown, or keeps it on the screen when it
    // grew; narrows w when it stands over the first window (content: the
    // panel's width). True when it goes beside another once that has its size.
    bool place_window(const Panel& p, View& v, int& w, int& h, int content);
    // Beside the window its panel names, where that one stands now, else
    // where a window without a place of its own goes.
    void place_beside(const Panel& p, View& v);
    // The size last asked for, cut where the screen does not hold it with the
    // window's frame (as a window manager does when the frame was not known yet).
    bool cut_to_screen(const View& v, int width, int height) const;
    // Where a mapped window's frame is now, and the frame's borders learnt.
    // A window that a window manager moved over the first window's left part
    // as it grew (to keep it on the screen) keeps its place, narrowed: false.
    bool note_frame(View& v);

  private:
    const View* view(int p) const;
    double places_scale() const;
    GdkRectangle outer(const View& v) const;
    bool shown_window(int p) const;
    GdkPoint own_place(int p, int width, int height, const GdkRectangle& screen);
    // Whether a frame there covers the first window's left part, where its
    // own controls start.
    bool covers_home(GdkPoint at, int width, int height) const;
    // Beside the window its panel names where the screen has room on one
    // side and the first window stays clear; none otherwise.
    std::optional<GdkPoint> beside_place(const Panel& p, int width,
                                         const GdkRectangle& screen) const;
    GdkPoint beside_or_own_place(const Panel& p, int width, int height, const GdkRectangle& screen);

    // Whether the person moved the window from the place the program gave
    // it; once so, it stays theirs until it has to be moved off the first
    // window's controls.
    static bool person_placed(View& v);
    // A window of a definition whose last window the person placed opens
    // there (none of its kind shown).
    bool take_person_place(const Panel& p, View& v);
    void move(View& v, int x, int y);

    const std::map<int, View>& views_;
    std::map<std::pair<std::string, int>, GdkPoint> personPlaces_;
    int home_ = 0;                 // the first window shown: others leave it usable
    GtkBorder frame_{0, 0, 0, 0};  // a window manager's frame around a window
};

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
void on_window_press(GtkGestureMultiPress* g, int, double, double, gpointer);
gboolean on_delete(GtkWidget* w, GdkEvent*, gpointer);
gboolean on_key(GtkWidget* w, GdkEventKey* e, gpointer);
// Only Tab moves the keyboard between controls: an arrow a control does not
// take moves nothing, so that the next arrow cannot change another control.
void on_move_focus(GtkWindow* w, GtkDirectionType direction, gpointer);
// A message cut short at its end (its text wider than the width it is
// given) shows its whole text under the pointer.
void tip_if_cut(GtkWidget* label, int width);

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
// A table's columns (labels, column 0 the row headings) fitted to its width.
void size_table_columns(const std::vector<std::vector<GtkWidget*>>& texts, int cols, int width);

}  // namespace corvane::ui::gtk_internal
