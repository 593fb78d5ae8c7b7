// Signal handlers of the GTK backend: what the person does becomes the
// model's user input; updates made while a panel syncs are not input.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "gtk_internal.hpp"

namespace corvane::ui::gtk_internal {

Ref* ref(GtkWidget* w) { return static_cast<Ref*>(g_object_get_data(G_OBJECT(w), "corvane-ref")); }

void on_clicked(GtkWidget* w, gpointer) {
    if (live()) SimulateCommit(ref(w)->panel, ref(w)->control);
}
void on_toggled(GtkWidget* w, gpointer) {
    if (live())
        SimulateCommit(ref(w)->panel, ref(w)->control,
                       gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? 1 : 0);
}
// Numeric controls: an entry and a narrow strip of up and down arrows, so
// that the digits keep the room a rectangle made for them gives.
GtkEntry* number_entry(GtkWidget* box) {
    return GTK_ENTRY(g_object_get_data(G_OBJECT(box), "corvane-entry"));
}
// Fixed decimals as the control asks; a value that they would show as zero,
// or only with more digits than a field holds, in a short exponent form.
std::string number_face(const Control& c) {
    char buf[64];
    const double v = c.value.number();
    if (std::isnan(v)) return {};  // no figure: the field stays blank
    const int digits = c.type == DataType::Int ? 0 : c.precision;
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
    if (r.ec != std::errc()) return face(c.value, c.precision);
    const double a = std::abs(v);
    const bool lost = a > 0 && a < 0.5 * std::pow(10.0, -digits);
    if (c.type != DataType::Int && (lost || r.ptr - buf > kFieldDigits))
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 5);
    return std::string(buf, r.ptr);
}

namespace {

void commit_number(GtkWidget* w, double v) {
    SimulateCommit(ref(w)->panel, ref(w)->control, v);
    mark_changed(ref(w)->panel);  // shows the stored value
}
void step_number(GtkWidget* w, int direction) {
    int st;
    Control* c = model::control(ref(w)->panel, ref(w)->control, st);
    if (c && live() && !c->dimmed && !c->indicator)
        commit_number(w, c->value.number() + direction * c->increment);
}
double scale_of(int panel) {
    View* v = find_view(panel);
    return v ? v->scale : 1.0;
}
// Pan: Shift+left or middle drag moves both axes with the pointer; the
// graph's callback sees Pan when the button is let go after a move.
struct PanDrag {
    int panel = 0, control = 0;
    double px = 0, py = 0;  // the last pointer position, panel pixels
    bool moved = false;
};
PanDrag& pan() {
    static PanDrag d;
    return d;
}
void shift_axis(int p, int id, Axis a, double from, double to) {
    ScaleMode m;
    double lo, hi;
    int log = 0;
    GetAxisScalingMode(p, id, a, m, lo, hi);
    GetCtrlAttribute(p, id, a == Axis::X ? Attr::XLogScale : Attr::YLogScale, log);
    if (log && from > 0 && to > 0) {
        const double f = from / to;
        SetAxisScalingMode(p, id, a, ScaleMode::Manual, lo * f, hi * f);
    } else {
        SetAxisScalingMode(p, id, a, ScaleMode::Manual, lo + (from - to), hi + (from - to));
    }
}

}  // namespace

namespace {

// Set while a window closes (or takes Return) with a field's text: the field
// is not seen again, so what it could not take is said. A field left for
// another control shows what it kept, and the person sees it there.
bool g_closing = false;

// What a field could not take is said, naming the field, the text typed and
// the value it keeps. One at a time: the message takes the keyboard from the
// window, which ends the field's edit again.
void name_refusal(const Control& c, const std::string& typed, const std::string& why) {
    static bool telling = false;
    if (telling || !g_closing) return;
    telling = true;
    const std::string name = c.label.empty() ? "The field" : c.label;
    MessagePopup("Value not taken",
                 name + ": \"" + typed + "\" " + why + " It keeps " + number_face(c) + ".");
    telling = false;
}

}  // namespace

// Typed numbers are read in the C locale, as files are.
void on_number(GtkWidget* w, gpointer) {
    if (!live()) return;
    const std::string t = gtk_entry_get_text(GTK_ENTRY(w));
    const std::size_t at = std::min(t.find_first_not_of(" +"), t.size());
    const std::size_t end = std::min(t.find_last_not_of(' ') + 1, t.size());
    double v = 0;
    bool ok = at < end;
    if (ok) {
        const auto r = std::from_chars(t.data() + at, t.data() + end, v);
        ok = r.ec == std::errc() && r.ptr == t.data() + end && std::isfinite(v);
    }
    int st;
    const Control* c = model::control(ref(w)->panel, ref(w)->control, st);
    if (!c) return;
    if (!ok) {
        mark_changed(ref(w)->panel);  // not a number: the value stays
        name_refusal(*c, t, "is not a number.");
        return;
    }
    commit_number(w, v);
    // A number past the field's bounds was taken at the bound.
    if ((c = model::control(ref(w)->panel, ref(w)->control, st)) && (v < c->min || v > c->max))
        name_refusal(*c, t,
                     "lies outside " + face(Value(c->min), c->precision) + " to " +
                         face(Value(c->max), c->precision) + ".");
}
gboolean on_number_leave(GtkWidget* w, GdkEvent*, gpointer) {
    int st;
    Control* c = model::control(ref(w)->panel, ref(w)->control, st);
    if (c && number_face(*c) != gtk_entry_get_text(GTK_ENTRY(w))) on_number(w, nullptr);
    return FALSE;
}
gboolean on_number_key(GtkWidget* w, GdkEventKey* e, gpointer) {
    if (e->keyval != GDK_KEY_Up && e->keyval != GDK_KEY_Down) return FALSE;
    step_number(w, e->keyval == GDK_KEY_Up ? 1 : -1);
    return TRUE;
}
gboolean on_arrows_press(GtkWidget* w, GdkEventButton* e, gpointer) {
    step_number(w, e->y < gtk_widget_get_allocated_height(w) / 2.0 ? 1 : -1);
    return TRUE;
}
gboolean on_arrows_draw(GtkWidget* w, cairo_t* cr, gpointer) {
    const double wd = gtk_widget_get_allocated_width(w), ht = gtk_widget_get_allocated_height(w);
    GtkStyleContext* sc = gtk_widget_get_style_context(w);
    gtk_render_background(sc, cr, 0, 0, wd, ht);
    gtk_render_frame(sc, cr, 0, 0, wd, ht);
    GdkRGBA fg;
    gtk_style_context_get_color(sc, gtk_style_context_get_state(sc), &fg);
    gdk_cairo_set_source_rgba(cr, &fg);
    const double cx = wd / 2, half = std::min(wd / 2 - 2, ht / 4 - 1), mid = ht / 2;
    cairo_move_to(cr, cx - half, mid - 2);
    cairo_line_to(cr, cx + half, mid - 2);
    cairo_line_to(cr, cx, mid - 2 - half);
    cairo_close_path(cr);
    cairo_move_to(cr, cx - half, mid + 2);
    cairo_line_to(cr, cx + half, mid + 2);
    cairo_line_to(cr, cx, mid + 2 + half);
    cairo_close_path(cr);
    cairo_fill(cr);
    return TRUE;
}
void on_entry(GtkWidget* w, gpointer) {
    if (live())
        SimulateCommit(ref(w)->panel, ref(w)->control,
                       std::string(gtk_entry_get_text(GTK_ENTRY(w))));
}
void on_combo(GtkWidget* w, gpointer) {
    if (!live()) return;
    int st;
    Control* c = model::control(ref(w)->panel, ref(w)->control, st);
    int i = gtk_combo_box_get_active(GTK_COMBO_BOX(w));
    if (c && i >= 0 && i < int(c->items.size()))
        SimulateCommit(ref(w)->panel, ref(w)->control, c->items[std::size_t(i)].value);
}
// A panel drawn larger draws its graphs larger too, with the same layout.
gboolean on_draw(GtkWidget* w, cairo_t* cr, gpointer) {
    const double s = scale_of(ref(w)->panel);
    cairo_scale(cr, s, s);
    RenderControl(ref(w)->panel, ref(w)->control, cr);
    return TRUE;
}
// Graphs: a click moves the active cursor; Ctrl+left zooms in, Ctrl+right out.
gboolean on_press(GtkWidget* w, GdkEventButton* e, gpointer) {
    if (!live()) return FALSE;
    int p = ref(w)->panel, id = ref(w)->control, st;
    Control* c = model::control(p, id, st);
    if (!c || !c->graph || c->dimmed) return FALSE;
    double x, y;
    const double s = scale_of(p);
    if (GraphPixelToData(p, id, e->x / s, e->y / s, x, y) < 0) return FALSE;
    if (e->button == 2 || (e->button == 1 && (e->state & GDK_SHIFT_MASK))) {
        pan() = {p, id, e->x / s, e->y / s, false};
        return TRUE;
    }
    if (e->state & GDK_CONTROL_MASK) {
        const double f = e->button == 1 ? 0.5 : 2.0;
        for (Axis a : {Axis::X, Axis::Y}) {
            ScaleMode m;
            double lo, hi, at = a == Axis::X ? x : y;
            GetAxisScalingMode(p, id, a, m, lo, hi);
            SetAxisScalingMode(p, id, a, ScaleMode::Manual, at - (at - lo) * f, at + (hi - at) * f);
        }
        SimulateEvent(p, id, Event::Zoom);
    } else if (!c->graph->cursors.empty()) {
        int k = c->graph->activeCursor;
        SetGraphCursor(p, id, k, x, y);
        SimulateEvent(p, id, Event::ValueChanged, k);
    } else {
        SimulateEvent(p, id, e->button == 1 ? Event::LeftClick : Event::RightClick);
    }
    return TRUE;
}
gboolean on_pan_motion(GtkWidget* w, GdkEventMotion* e, gpointer) {
    PanDrag& d = pan();
    if (!live() || d.panel != ref(w)->panel || d.control != ref(w)->control) return FALSE;
    const int p = d.panel, id = d.control;
    const double s = scale_of(p), px = e->x / s, py = e->y / s;
    double x0, y0, x1, y1;
    if (GraphPixelToData(p, id, d.px, d.py, x0, y0) < 0 ||
        GraphPixelToData(p, id, px, py, x1, y1) < 0)
        return TRUE;
    shift_axis(p, id, Axis::X, x0, x1);
    shift_axis(p, id, Axis::Y, y0, y1);
    d.px = px;
    d.py = py;
    d.moved = true;
    return TRUE;
}
gboolean on_pan_release(GtkWidget* w, GdkEventButton*, gpointer) {
    if (pan().panel != ref(w)->panel || pan().control != ref(w)->control) return FALSE;
    const PanDrag done = pan();
    pan() = {};
    if (live() && done.moved) SimulateEvent(done.panel, done.control, Event::Pan);
    return TRUE;
}
// The person sized a window: its panel's callback may adjust the size. A
// size the backend asked for itself, answered now or late, is not a new
// request, nor is a move: a resize is applied once and the program's own
// sizing (a window narrowed, room for a scroll bar) never becomes the panel's.
gboolean on_configure(GtkWidget* w, GdkEventConfigure* e, gpointer) {
    note_place(ref(w)->panel);
    const int p = ref(w)->panel;
    View* v = find_view(p);
    if (!v) return FALSE;
    const std::pair<int, int> size{e->width, e->height};
    const bool moved = e->width == v->seenWidth && e->height == v->seenHeight;
    v->seenWidth = e->width;
    v->seenHeight = e->height;
    auto& asked = v->unanswered;
    if (auto it = std::find(asked.begin(), asked.end(), size); it != asked.end()) {
        asked.erase(asked.begin(), it + 1);  // the earlier ones are answered or passed over
        return FALSE;
    }
    if (moved || !live()) return FALSE;
    Panel* pp = model::panel(p);
    if (!pp) return FALSE;
    if (cut_to_screen(*v, e->width, e->height)) {
        mark_changed(p);  // asked again, now with the frame known
        return FALSE;
    }
    const double s = v->scale;
    const int height = int(e->height / s + 0.5), width = int(e->width / s + 0.5);
    // A shrink keeps the layout the panel had and holds the window to the
    // person's size; a size at least the panel's lets the program's growth be.
    v->floorWidth = std::max(v->floorWidth, pp->geom.width);
    v->floorHeight = std::max(v->floorHeight, pp->geom.height);
    v->capWidth = width < pp->geom.width ? e->width : -1;
    v->capHeight = height < pp->geom.height ? e->height : -1;
    v->keptWidth = e->width;
    v->keptHeight = e->height;
    v->keptPanelWidth = width;
    v->keptPanelHeight = height;
    v->askedWidth = v->askedHeight = -1;  // the panel's answer is asked for again
    if (height == pp->geom.height && width == pp->geom.width) {
        mark_changed(p);  // the same panel size: the window still keeps to the screen
        return FALSE;
    }
    SimulatePanelSizing(p, kEdgeRight | kEdgeBottom, {pp->geom.top, pp->geom.left, height, width});
    return FALSE;
}
// A click on a table cell makes it the active cell, as the program reads it.
gboolean on_cell(GtkWidget* w, GdkEventButton*, gpointer) {
    if (!live()) return FALSE;
    Ref* r = ref(w);
    SetActiveTableCell(r->panel, r->control, MakePoint(r->column, r->row));
    return TRUE;
}
gboolean on_entry_leave(GtkWidget* w, GdkEvent*, gpointer) {
    int st;
    Control* c = model::control(ref(w)->panel, ref(w)->control, st);
    if (c && c->value.text() != gtk_entry_get_text(GTK_ENTRY(w))) on_entry(w, nullptr);
    return FALSE;
}
// A click on anything that cannot take the keyboard itself (a read-only or
// dimmed field, a light, a table cell, a text, a frame, a graph, the panel
// around them) would leave the keyboard with the field edited before and
// send it the keys typed next: the click takes the keyboard from every field
// instead. A number's arrows give it to their own field; a scroll bar leaves
// it where it is. Seen by the window before any widget, as a dimmed widget
// swallows the click unseen.
void on_window_press(GtkGestureMultiPress* g, int, double, double, gpointer) {
    GtkGesture* gesture = GTK_GESTURE(g);
    const GdkEvent* e =
        gtk_gesture_get_last_event(gesture, gtk_gesture_get_last_updated_sequence(gesture));
    GtkWidget* w = e ? gtk_get_event_widget(const_cast<GdkEvent*>(e)) : nullptr;
    GtkWindow* window = GTK_WINDOW(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g)));
    if (!w || gtk_widget_get_toplevel(w) != GTK_WIDGET(window) || GTK_IS_SCROLLBAR(w)) return;
    if (GtkWidget* parent = gtk_widget_get_parent(w);
        parent && g_object_get_data(G_OBJECT(parent), "corvane-arrows") == w) {
        GtkWidget* field = GTK_WIDGET(number_entry(parent));
        if (field && gtk_widget_get_can_focus(field) && gtk_widget_is_sensitive(field))
            gtk_widget_grab_focus(field);
        else
            gtk_window_set_focus(window, nullptr);
        return;
    }
    if (!gtk_widget_get_can_focus(w) || !gtk_widget_is_sensitive(w))
        gtk_window_set_focus(window, nullptr);
}
// The field the person is typing in, its text not yet taken (no Tab, no
// Return), is taken as a click elsewhere takes it: a window closed by its
// close box, Escape or Alt+F4, or a key its panel acts on, closes with what
// its fields show, as its own button does.
// True when the field's text was taken (Return then needs no second taking).
bool take_typed(GtkWidget* top) {
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    if (!focus || !GTK_IS_ENTRY(focus) || !ref(focus) || !live() ||
        !gtk_editable_get_editable(GTK_EDITABLE(focus)))
        return false;
    int st;
    const Control* c = model::control(ref(focus)->panel, ref(focus)->control, st);
    if (!c || c->dimmed || c->indicator) return false;
    const std::string text = gtk_entry_get_text(GTK_ENTRY(focus));
    if (c->kind == CtrlKind::Numeric) {
        if (text == number_face(*c)) return false;
        g_closing = true;
        on_number(focus, nullptr);
        g_closing = false;
    } else {
        if (!c->value.is_text() || text == c->value.text()) return false;
        on_entry(focus, nullptr);
    }
    return true;
}

gboolean on_delete(GtkWidget* w, GdkEvent*, gpointer) {
    if (!live()) return TRUE;
    take_typed(w);
    if (model::panel(ref(w)->panel)) SimulateClosePanel(ref(w)->panel);
    return TRUE;  // the program decides whether the panel goes
}

gboolean on_key(GtkWidget* w, GdkEventKey* e, gpointer) {
    if (!live()) return FALSE;
    // Alt+F4 closes the window as its close box does, with a window manager
    // (which takes the key itself) or without one.
    if (e->keyval == GDK_KEY_F4 && (e->state & GDK_MOD1_MASK)) {
        take_typed(w);
        if (model::panel(ref(w)->panel)) SimulateClosePanel(ref(w)->panel);
        return TRUE;
    }
    int key = int(gdk_keyval_to_unicode(e->keyval));
    if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter)
        key = kKeyEnter;
    else if (e->keyval == GDK_KEY_Escape)
        key = kKeyEscape;
    const bool taken = (key == kKeyEnter || key == kKeyEscape) && take_typed(w);
    if (!model::panel(ref(w)->panel)) return TRUE;
    if (key) SimulatePanelKey(ref(w)->panel, key);
    // The focused widget still gets the key, but a field's Return is taken.
    return taken && key == kKeyEnter;
}

void on_move_focus(GtkWindow* w, GtkDirectionType direction, gpointer) {
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)
        g_signal_stop_emission_by_name(w, "move-focus");
}

void tip_if_cut(GtkWidget* label, int width) {
    const char* text = gtk_label_get_text(GTK_LABEL(label));
    int needs = 0;
    if (text && *text) {
        PangoLayout* l = gtk_widget_create_pango_layout(label, text);
        pango_layout_get_pixel_size(l, &needs, nullptr);
        g_object_unref(l);
    }
    const bool cut = width > 0 && needs > width;
    gchar* tip = gtk_widget_get_tooltip_text(label);
    const bool same = cut ? tip && std::string(tip) == text : !tip;
    g_free(tip);
    if (!same) gtk_widget_set_tooltip_text(label, cut ? text : nullptr);
}

void attach(GtkWidget* w, int p, int id, int column, int row) {
    g_object_set_data_full(G_OBJECT(w), "corvane-ref", new Ref{p, id, column, row},
                           [](gpointer r) { delete static_cast<Ref*>(r); });
}

std::string face(const Value& v, int precision) {
    if (v.is_text()) return v.text();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", std::max(precision, 1) + 3, v.number());
    return buf;
}

}  // namespace corvane::ui::gtk_internal
