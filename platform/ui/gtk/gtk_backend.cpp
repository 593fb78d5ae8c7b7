// GTK 3 window backend: mirrors each panel as a window (child panels as
// areas inside their parent) with one widget per control, and turns what the
// person does into the model's user input.
#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "corvane/ui/gtk.hpp"
#include "model.hpp"
#include "panel_layout.hpp"

namespace corvane::ui {
namespace {

using model::Control;
using model::Panel;

struct View {
    GtkWidget* top = nullptr;  // window, or the child panel's frame
    GtkWidget* fixed = nullptr;
    std::map<int, GtkWidget*> widgets, labels, grids;
    // The screen layout, and what it was computed from.
    std::string inputs;
    int font = 0;
    double scale = 1;
    std::map<int, Rect> controlRects, labelRects;
};

// The compact style of panel widgets: little padding, no theme minimum
// sizes, the font chosen per panel (one class per pixel size).
constexpr int kMinFontPx = 10, kMaxFontPx = 13;
constexpr int kArrowStrip = 11;  // width of a numeric control's arrows
constexpr const char* kCompactCss = R"css(
.corvane-panel entry, .corvane-panel spinbutton, .corvane-panel spinbutton entry {
  min-height: 0; min-width: 0; padding: 0 3px; }
.corvane-panel .corvane-arrows { background-color: #e8e8e7; border: 1px solid #b6b6b3;
  border-left-width: 0; border-radius: 0 3px 3px 0; }
.corvane-panel button { min-height: 0; min-width: 0; padding: 0 4px; }
.corvane-panel combobox button { min-height: 0; min-width: 0; padding: 0 2px; }
.corvane-panel combobox arrow { min-height: 0; min-width: 12px; }
.corvane-panel checkbutton, .corvane-panel radiobutton { min-height: 0; padding: 0; }
.corvane-panel check, .corvane-panel radio { margin: 0 3px 0 0; }
.corvane-panel label { padding: 0; }
)css";

void install_compact_style() {
    std::string css = kCompactCss;
    for (int px = kMinFontPx; px <= kMaxFontPx; ++px)
        css += ".corvane-font-" + std::to_string(px) + " { font-size: " + std::to_string(px) +
               "px; }\n";
    GtkCssProvider* prov = gtk_css_provider_new();
    gtk_css_provider_load_from_data(prov, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(prov),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(prov);
}

// A ring's text cell pads less than its default (2 pixels above and below).
void compact_cells(GtkWidget* combo) {
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
    for (GList* c = cells; c; c = c->next)
        gtk_cell_renderer_set_padding(GTK_CELL_RENDERER(c->data), 2, 0);
    g_list_free(cells);
}

bool has_text(CtrlKind k) {
    return k != CtrlKind::Led && k != CtrlKind::Graph && k != CtrlKind::Table &&
           k != CtrlKind::Decoration;
}

// Kinds whose label is their own text (buttons, frames, messages).
bool own_label(CtrlKind k) {
    return k == CtrlKind::CommandButton || k == CtrlKind::ToggleButton || k == CtrlKind::CheckBox ||
           k == CtrlKind::BinarySwitch || k == CtrlKind::RadioButton || k == CtrlKind::Decoration ||
           k == CtrlKind::TextMessage;
}

// The font for the definition's size of text controls (about 0.55 of their
// median height), within readable bounds.
int panel_font(const Panel& p) {
    std::vector<int> heights;
    for (const auto& c : p.controls)
        if (has_text(c->kind) && c->geom.height > 0) heights.push_back(c->geom.height);
    if (heights.empty()) return kMaxFontPx - 1;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return std::clamp(int(heights[heights.size() / 2] * 0.55), kMinFontPx, kMaxFontPx);
}

struct Ref {
    int panel, control, column = 0, row = 0;
};

class Gtk;
Gtk* g_backend = nullptr;

class Gtk final : public Backend {
  public:
    Gtk() { g_backend = this; }
    // Windows go with their panels (panel_discarded); at process exit the
    // model may already be gone, so nothing here touches it.
    ~Gtk() override { g_backend = nullptr; }

    void panel_changed(int p) override { dirty_.insert(p); }

    void panel_discarded(int p) override {
        dirty_.erase(p);
        auto it = views_.find(p);
        if (it == views_.end()) return;
        GtkWidget* top = it->second.top;
        views_.erase(it);
        gtk_widget_destroy(top);
    }

    bool process_events(bool wait) override {
        sync();
        gtk_main_iteration_do(wait);
        sync();
        return true;
    }

    void message(std::string_view title, std::string_view text) override {
        run_dialog(title, text, GTK_MESSAGE_INFO, GTK_BUTTONS_OK);
    }
    bool confirm(std::string_view title, std::string_view text) override {
        return run_dialog(title, text, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO) ==
               GTK_RESPONSE_YES;
    }

    std::optional<std::string> select_file(std::string_view dir, std::string_view spec,
                                           std::string_view types, std::string_view title,
                                           FileDialog kind) override {
        const bool save = kind == FileDialog::Save;
        std::string t(title);
        GtkWidget* d = gtk_file_chooser_dialog_new(
            t.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
            "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        if (!dir.empty())
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), std::string(dir).c_str());
        if (save && !spec.empty() && spec.find('*') == std::string_view::npos)
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), std::string(spec).c_str());
        add_filter(d, types.empty() ? spec : types);
        return run_chooser(d);
    }

    std::optional<std::string> select_dir(std::string_view dir, std::string_view title) override {
        std::string t(title);
        GtkWidget* d = gtk_file_chooser_dialog_new(
            t.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
            GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
        if (!dir.empty())
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), std::string(dir).c_str());
        return run_chooser(d);
    }

    void wait_cursor(bool on) override {
        GdkDisplay* display = gdk_display_get_default();
        GdkCursor* cursor = on ? gdk_cursor_new_from_name(display, "wait") : nullptr;
        for (auto& [p, v] : views_)
            if (GdkWindow* w = gtk_widget_get_window(v.top)) gdk_window_set_cursor(w, cursor);
        if (cursor) g_object_unref(cursor);
        gdk_display_flush(display);
    }

    void sync() {
        while (!dirty_.empty()) {
            int p = *dirty_.begin();
            dirty_.erase(dirty_.begin());
            if (Panel* pp = model::panel(p)) sync_panel(*pp);
        }
    }

    View* view(int p) {
        auto it = views_.find(p);
        return it == views_.end() ? nullptr : &it->second;
    }

  private:
    std::map<int, View> views_;
    std::set<int> dirty_;
    bool syncing_ = false;

    static int run_dialog(std::string_view title, std::string_view text, GtkMessageType type,
                          GtkButtonsType buttons) {
        std::string body(text);
        GtkWidget* d =
            gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", body.c_str());
        gtk_window_set_title(GTK_WINDOW(d), std::string(title).c_str());
        int r = gtk_dialog_run(GTK_DIALOG(d));
        gtk_widget_destroy(d);
        return r;
    }

    static void add_filter(GtkWidget* d, std::string_view list) {
        if (list.empty()) return;
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, std::string(list).c_str());
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = std::min(list.find(';', start), list.size());
            if (end > start)
                gtk_file_filter_add_pattern(f,
                                            std::string(list.substr(start, end - start)).c_str());
            start = end + 1;
        }
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), f);
        GtkFileFilter* all = gtk_file_filter_new();
        gtk_file_filter_set_name(all, "All files");
        gtk_file_filter_add_pattern(all, "*");
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), all);
    }

    static std::optional<std::string> run_chooser(GtkWidget* d) {
        std::optional<std::string> out;
        if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
            if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                out = name;
                g_free(name);
            }
        }
        gtk_widget_destroy(d);
        return out;
    }

    // Signal handlers: user input only, never the updates made by sync().
    static Ref* ref(GtkWidget* w) {
        return static_cast<Ref*>(g_object_get_data(G_OBJECT(w), "corvane-ref"));
    }
    static bool live() { return g_backend && !g_backend->syncing_; }

    static void on_clicked(GtkWidget* w, gpointer) {
        if (live()) SimulateCommit(ref(w)->panel, ref(w)->control);
    }
    static void on_toggled(GtkWidget* w, gpointer) {
        if (live())
            SimulateCommit(ref(w)->panel, ref(w)->control,
                           gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) ? 1 : 0);
    }
    // Numeric controls: an entry and a narrow strip of up and down arrows, so
    // that the digits keep the room a rectangle made for them gives.
    static GtkEntry* number_entry(GtkWidget* box) {
        return GTK_ENTRY(g_object_get_data(G_OBJECT(box), "corvane-entry"));
    }
    static std::string number_face(const Control& c) {
        char buf[64];
        const int digits = c.type == DataType::Int ? 0 : c.precision;
        auto r = std::to_chars(buf, buf + sizeof buf, c.value.number(), std::chars_format::fixed,
                               digits);
        return r.ec == std::errc() ? std::string(buf, r.ptr) : face(c.value, c.precision);
    }
    static void commit_number(GtkWidget* w, double v) {
        SimulateCommit(ref(w)->panel, ref(w)->control, v);
        if (g_backend) g_backend->panel_changed(ref(w)->panel);  // shows the stored value
    }
    // Typed numbers are read in the C locale, as files are.
    static void on_number(GtkWidget* w, gpointer) {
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
        if (ok)
            commit_number(w, v);
        else if (g_backend)
            g_backend->panel_changed(ref(w)->panel);  // not a number: the value stays
    }
    static gboolean on_number_leave(GtkWidget* w, GdkEvent*, gpointer) {
        int st;
        Control* c = model::control(ref(w)->panel, ref(w)->control, st);
        if (c && number_face(*c) != gtk_entry_get_text(GTK_ENTRY(w))) on_number(w, nullptr);
        return FALSE;
    }
    static void step_number(GtkWidget* w, int direction) {
        int st;
        Control* c = model::control(ref(w)->panel, ref(w)->control, st);
        if (c && live() && !c->dimmed)
            commit_number(w, c->value.number() + direction * c->increment);
    }
    static gboolean on_number_key(GtkWidget* w, GdkEventKey* e, gpointer) {
        if (e->keyval != GDK_KEY_Up && e->keyval != GDK_KEY_Down) return FALSE;
        step_number(w, e->keyval == GDK_KEY_Up ? 1 : -1);
        return TRUE;
    }
    static gboolean on_arrows_press(GtkWidget* w, GdkEventButton* e, gpointer) {
        step_number(w, e->y < gtk_widget_get_allocated_height(w) / 2.0 ? 1 : -1);
        return TRUE;
    }
    static gboolean on_arrows_draw(GtkWidget* w, cairo_t* cr, gpointer) {
        const double wd = gtk_widget_get_allocated_width(w),
                     ht = gtk_widget_get_allocated_height(w);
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
    static void on_entry(GtkWidget* w, gpointer) {
        if (live())
            SimulateCommit(ref(w)->panel, ref(w)->control,
                           std::string(gtk_entry_get_text(GTK_ENTRY(w))));
    }
    static void on_combo(GtkWidget* w, gpointer) {
        if (!live()) return;
        int st;
        Control* c = model::control(ref(w)->panel, ref(w)->control, st);
        int i = gtk_combo_box_get_active(GTK_COMBO_BOX(w));
        if (c && i >= 0 && i < int(c->items.size()))
            SimulateCommit(ref(w)->panel, ref(w)->control, c->items[std::size_t(i)].value);
    }
    static double scale_of(int panel) {
        View* v = g_backend ? g_backend->view(panel) : nullptr;
        return v ? v->scale : 1.0;
    }
    // A panel drawn larger draws its graphs larger too, with the same layout.
    static gboolean on_draw(GtkWidget* w, cairo_t* cr, gpointer) {
        const double s = scale_of(ref(w)->panel);
        cairo_scale(cr, s, s);
        RenderControl(ref(w)->panel, ref(w)->control, cr);
        return TRUE;
    }
    // Graphs: a click moves the active cursor; Ctrl+left zooms in, Ctrl+right out.
    static gboolean on_press(GtkWidget* w, GdkEventButton* e, gpointer) {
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
                SetAxisScalingMode(p, id, a, ScaleMode::Manual, at - (at - lo) * f,
                                   at + (hi - at) * f);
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
    // Pan: Shift+left or middle drag moves both axes with the pointer; the
    // graph's callback sees Pan when the button is let go after a move.
    struct PanDrag {
        int panel = 0, control = 0;
        double px = 0, py = 0;  // the last pointer position, panel pixels
        bool moved = false;
    };
    static PanDrag& pan() {
        static PanDrag d;
        return d;
    }
    static void shift_axis(int p, int id, Axis a, double from, double to) {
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
    static gboolean on_pan_motion(GtkWidget* w, GdkEventMotion* e, gpointer) {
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
    static gboolean on_pan_release(GtkWidget* w, GdkEventButton*, gpointer) {
        if (pan().panel != ref(w)->panel || pan().control != ref(w)->control) return FALSE;
        const PanDrag done = pan();
        pan() = {};
        if (live() && done.moved) SimulateEvent(done.panel, done.control, Event::Pan);
        return TRUE;
    }
    // The user sized a window: its panel's callback may adjust the size.
    static gboolean on_configure(GtkWidget* w, GdkEventConfigure* e, gpointer) {
        if (!live()) return FALSE;
        const int p = ref(w)->panel;
        Panel* pp = model::panel(p);
        if (!pp) return FALSE;
        const double s = scale_of(p);
        const int height = int(e->height / s + 0.5), width = int(e->width / s + 0.5);
        if (height == pp->geom.height && width == pp->geom.width) return FALSE;
        SimulatePanelSizing(p, kEdgeRight | kEdgeBottom,
                            {pp->geom.top, pp->geom.left, height, width});
        return FALSE;
    }
    // A click on a table cell makes it the active cell, as the program reads it.
    static gboolean on_cell(GtkWidget* w, GdkEventButton*, gpointer) {
        if (!live()) return FALSE;
        Ref* r = ref(w);
        SetActiveTableCell(r->panel, r->control, MakePoint(r->column, r->row));
        return TRUE;
    }
    static gboolean on_entry_leave(GtkWidget* w, GdkEvent*, gpointer) {
        int st;
        Control* c = model::control(ref(w)->panel, ref(w)->control, st);
        if (c && c->value.text() != gtk_entry_get_text(GTK_ENTRY(w))) on_entry(w, nullptr);
        return FALSE;
    }
    static gboolean on_delete(GtkWidget* w, GdkEvent*, gpointer) {
        if (live()) SimulateClosePanel(ref(w)->panel);
        return TRUE;  // the program decides whether the panel goes
    }

    static gboolean on_key(GtkWidget* w, GdkEventKey* e, gpointer) {
        if (!live()) return FALSE;
        int key = int(gdk_keyval_to_unicode(e->keyval));
        if (e->keyval == GDK_KEY_Return || e->keyval == GDK_KEY_KP_Enter)
            key = kKeyEnter;
        else if (e->keyval == GDK_KEY_Escape)
            key = kKeyEscape;
        if (key) SimulatePanelKey(ref(w)->panel, key);
        return FALSE;  // the focused widget still gets the key
    }

    static void attach(GtkWidget* w, int p, int id, int column = 0, int row = 0) {
        g_object_set_data_full(G_OBJECT(w), "corvane-ref", new Ref{p, id, column, row},
                               [](gpointer r) { delete static_cast<Ref*>(r); });
    }

    View& ensure_view(const Panel& p) {
        if (View* v = view(p.handle)) return *v;
        View v;
        v.fixed = gtk_fixed_new();
        gtk_style_context_add_class(gtk_widget_get_style_context(v.fixed), "corvane-panel");
        if (p.parent == 0) {
            v.top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            gtk_container_add(GTK_CONTAINER(v.top), v.fixed);
            attach(v.top, p.handle, 0);
            g_signal_connect(v.top, "delete-event", G_CALLBACK(on_delete), nullptr);
            g_signal_connect(v.top, "key-press-event", G_CALLBACK(on_key), nullptr);
            g_signal_connect(v.top, "configure-event", G_CALLBACK(on_configure), nullptr);
        } else {
            v.top = gtk_frame_new(nullptr);
            gtk_container_add(GTK_CONTAINER(v.top), v.fixed);
            if (Panel* parent = model::panel(p.parent)) {
                View& pv = ensure_view(*parent);
                gtk_fixed_put(GTK_FIXED(pv.fixed), v.top, p.geom.left, p.geom.top);
            }
        }
        gtk_widget_show(v.fixed);
        return views_[p.handle] = v;
    }

    GtkWidget* make_widget(const Panel& p, const Control& c) {
        GtkWidget* w = nullptr;
        const char* sig = nullptr;
        GCallback cb = nullptr;
        switch (c.kind) {
            case CtrlKind::Numeric: {
                w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
                GtkWidget* e = gtk_entry_new();
                gtk_entry_set_width_chars(GTK_ENTRY(e), 1);  // the rectangle decides the width
                gtk_entry_set_alignment(GTK_ENTRY(e), 1);
                GtkWidget* arrows = gtk_drawing_area_new();
                gtk_style_context_add_class(gtk_widget_get_style_context(arrows), "corvane-arrows");
                gtk_widget_set_size_request(arrows, kArrowStrip, -1);
                gtk_widget_add_events(arrows, GDK_BUTTON_PRESS_MASK);
                attach(e, p.handle, c.id);
                attach(arrows, p.handle, c.id);
                g_signal_connect(e, "activate", G_CALLBACK(on_number), nullptr);
                g_signal_connect(e, "focus-out-event", G_CALLBACK(on_number_leave), nullptr);
                g_signal_connect(e, "key-press-event", G_CALLBACK(on_number_key), nullptr);
                g_signal_connect(arrows, "draw", G_CALLBACK(on_arrows_draw), nullptr);
                g_signal_connect(arrows, "button-press-event", G_CALLBACK(on_arrows_press),
                                 nullptr);
                gtk_box_pack_start(GTK_BOX(w), e, TRUE, TRUE, 0);
                gtk_box_pack_start(GTK_BOX(w), arrows, FALSE, FALSE, 0);
                gtk_widget_show(e);
                gtk_widget_show(arrows);
                g_object_set_data(G_OBJECT(w), "corvane-entry", e);
                break;
            }
            case CtrlKind::String:
                w = gtk_entry_new();
                gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
                sig = "activate";
                cb = G_CALLBACK(on_entry);
                g_signal_connect(w, "focus-out-event", G_CALLBACK(on_entry_leave), nullptr);
                break;
            case CtrlKind::TextMessage:
                w = gtk_label_new("");
                gtk_label_set_xalign(GTK_LABEL(w), 0);
                gtk_label_set_ellipsize(GTK_LABEL(w), PANGO_ELLIPSIZE_END);  // messages vary
                break;
            case CtrlKind::CommandButton:
                w = gtk_button_new_with_label("");
                sig = "clicked";
                cb = G_CALLBACK(on_clicked);
                break;
            case CtrlKind::ToggleButton:
                w = gtk_toggle_button_new_with_label("");
                sig = "toggled";
                cb = G_CALLBACK(on_toggled);
                break;
            case CtrlKind::CheckBox:
            case CtrlKind::BinarySwitch:
            case CtrlKind::RadioButton:
                w = gtk_check_button_new_with_label("");
                sig = "toggled";
                cb = G_CALLBACK(on_toggled);
                break;
            case CtrlKind::Ring:
                w = gtk_combo_box_text_new();
                compact_cells(w);
                sig = "changed";
                cb = G_CALLBACK(on_combo);
                break;
            case CtrlKind::Table: {
                // Rows beyond the rectangle scroll.
                w = gtk_scrolled_window_new(nullptr, nullptr);
                gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(w), GTK_POLICY_AUTOMATIC,
                                               GTK_POLICY_AUTOMATIC);
                GtkWidget* grid = gtk_grid_new();
                gtk_container_add(GTK_CONTAINER(w), grid);
                gtk_widget_show(grid);
                g_object_set_data(G_OBJECT(w), "corvane-grid", grid);
                break;
            }
            case CtrlKind::Decoration: w = gtk_frame_new(nullptr); break;
            case CtrlKind::Led:
            case CtrlKind::Graph:
                w = gtk_drawing_area_new();
                g_signal_connect(w, "draw", G_CALLBACK(on_draw), nullptr);
                if (c.kind == CtrlKind::Graph) {
                    gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                                 GDK_BUTTON1_MOTION_MASK | GDK_BUTTON2_MOTION_MASK);
                    g_signal_connect(w, "button-press-event", G_CALLBACK(on_press), nullptr);
                    g_signal_connect(w, "motion-notify-event", G_CALLBACK(on_pan_motion), nullptr);
                    g_signal_connect(w, "button-release-event", G_CALLBACK(on_pan_release),
                                     nullptr);
                }
                break;
        }
        attach(w, p.handle, c.id);
        if (sig) g_signal_connect(w, sig, cb, nullptr);
        return w;
    }

    static std::string face(const Value& v, int precision) {
        if (v.is_text()) return v.text();
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*g", std::max(precision, 1) + 3, v.number());
        return buf;
    }

    void fill_table(GtkWidget* grid, const Panel& p, const Control& c) {
        const model::Table& t = *c.table;
        GList* kids = gtk_container_get_children(GTK_CONTAINER(grid));
        for (GList* k = kids; k; k = k->next) gtk_widget_destroy(GTK_WIDGET(k->data));
        g_list_free(kids);
        auto put = [&](int col, int row, const std::string& s, bool dim, Color bg,
                       Color fg = kBlack) {
            GtkWidget* l = gtk_label_new(s.c_str());
            gtk_widget_set_sensitive(l, !dim);
            gtk_widget_set_size_request(l, 60, 18);
            const bool active = col == t.active.x && row == t.active.y;
            if ((bg >= 0 && bg != kWhite) || active || fg != kBlack) {
                char css[160];
                std::snprintf(css, sizeof css,
                              "label { background-color: #%06X; color: #%06X; %s }",
                              unsigned(bg < 0 ? kWhite : bg) & 0xFFFFFFu, unsigned(fg) & 0xFFFFFFu,
                              active ? "border: 1px solid #000000;" : "");
                GtkCssProvider* prov = gtk_css_provider_new();
                gtk_css_provider_load_from_data(prov, css, -1, nullptr);
                gtk_style_context_add_provider(gtk_widget_get_style_context(l),
                                               GTK_STYLE_PROVIDER(prov),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
                g_object_unref(prov);
            }
            if (col > 0 && row > 0) {  // cells take clicks; headings do not
                GtkWidget* box = gtk_event_box_new();
                gtk_container_add(GTK_CONTAINER(box), l);
                attach(box, p.handle, c.id, col, row);
                g_signal_connect(box, "button-press-event", G_CALLBACK(on_cell), nullptr);
                l = box;
            }
            gtk_grid_attach(GTK_GRID(grid), l, col, row, 1, 1);
        };
        for (int col = 1; col <= t.cols; ++col)
            put(col, 0, t.colLabels[std::size_t(col - 1)], false, -1);
        for (int r = 1; r <= t.rows; ++r) {
            put(0, r, t.rowLabels[std::size_t(r - 1)], false, -1);
            for (int col = 1; col <= t.cols; ++col) {
                const model::Cell& cell = t.at(col, r);
                put(col, r, cell.mode == CellMode::Inactive ? "" : face(cell.v, c.precision),
                    cell.dimmed, cell.bg, cell.fg);
            }
        }
        gtk_widget_show_all(grid);
    }

    void sync_control(const Panel& p, View& v, const Control& c) {
        GtkWidget*& w = v.widgets[c.id];
        if (!w) {
            w = make_widget(p, c);
            if (c.kind == CtrlKind::Table)
                v.grids[c.id] =
                    static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w), "corvane-grid"));
            gtk_fixed_put(GTK_FIXED(v.fixed), w, c.geom.left, c.geom.top);
            if (!own_label(c.kind)) {
                v.labels[c.id] = gtk_label_new("");
                gtk_fixed_put(GTK_FIXED(v.fixed), v.labels[c.id], c.geom.left, c.geom.top);
            }
        }
        gtk_widget_set_sensitive(w, !c.dimmed);
        gtk_widget_set_visible(w, c.visible);
        if (auto it = v.labels.find(c.id); it != v.labels.end()) {
            gtk_label_set_text(GTK_LABEL(it->second), c.label.c_str());
            gtk_widget_set_visible(it->second, label_shown(c));
        }
        const bool on = c.value.number() != 0;
        switch (c.kind) {
            case CtrlKind::Numeric: {
                const std::string t = number_face(c);
                GtkEntry* e = number_entry(w);
                if (t != gtk_entry_get_text(e)) gtk_entry_set_text(e, t.c_str());
                gtk_widget_queue_draw(w);
                break;
            }
            case CtrlKind::String: gtk_entry_set_text(GTK_ENTRY(w), c.value.text().c_str()); break;
            case CtrlKind::TextMessage:
                gtk_label_set_text(GTK_LABEL(w), c.value.text().c_str());
                break;
            case CtrlKind::CommandButton:
                gtk_button_set_label(GTK_BUTTON(w), c.label.c_str());
                break;
            case CtrlKind::ToggleButton:
            case CtrlKind::CheckBox:
            case CtrlKind::BinarySwitch:
            case CtrlKind::RadioButton: {
                const std::string& t = on ? c.onText : c.offText;
                gtk_button_set_label(GTK_BUTTON(w), (t.empty() ? c.label : t).c_str());
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on);
                break;
            }
            case CtrlKind::Ring: {
                GtkComboBoxText* r = GTK_COMBO_BOX_TEXT(w);
                gtk_combo_box_text_remove_all(r);
                for (const auto& it : c.items) gtk_combo_box_text_append_text(r, it.label.c_str());
                gtk_combo_box_set_active(GTK_COMBO_BOX(w), c.index);
                break;
            }
            case CtrlKind::Table: fill_table(v.grids[c.id], p, c); break;
            case CtrlKind::Decoration:
                gtk_frame_set_label(GTK_FRAME(w), c.label.empty() ? nullptr : c.label.c_str());
                break;
            case CtrlKind::Led:
            case CtrlKind::Graph: gtk_widget_queue_draw(w); break;
        }
    }

    static bool label_shown(const Control& c) {
        return c.visible && c.labelVisible && !c.label.empty() && !own_label(c.kind);
    }

    // What the screen layout depends on: geometry, visibility and texts that
    // set a widget's size. Values that change while a test runs are not in it.
    static std::string layout_inputs(const Panel& p) {
        std::string s = std::to_string(p.geom.width) + "x" + std::to_string(p.geom.height);
        for (const auto& c : p.controls) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "|%d:%d:%d,%d,%d,%d:%d%d:", c->id, int(c->kind),
                          c->geom.top, c->geom.left, c->geom.height, c->geom.width, c->visible,
                          c->labelVisible);
            s += buf;
            s += c->label;
            if (c->kind == CtrlKind::Ring)
                for (const auto& it : c->items) s += "/" + it.label;
            if (c->kind == CtrlKind::ToggleButton || c->kind == CtrlKind::CheckBox ||
                c->kind == CtrlKind::BinarySwitch || c->kind == CtrlKind::RadioButton)
                s += "/" + c->onText + "/" + c->offText + (c->value.number() != 0 ? "1" : "0");
        }
        return s;
    }

    static void set_font(View& v, int px) {
        GtkStyleContext* sc = gtk_widget_get_style_context(v.fixed);
        if (v.font)
            gtk_style_context_remove_class(sc, ("corvane-font-" + std::to_string(v.font)).c_str());
        v.font = px;
        gtk_style_context_add_class(sc, ("corvane-font-" + std::to_string(px)).c_str());
    }

    static GtkRequisition minimum(GtkWidget* w) {
        gtk_widget_set_size_request(w, -1, -1);
        gtk_widget_queue_resize(w);  // the font may have changed: no cached size
        GtkRequisition min{};
        gtk_widget_get_preferred_size(w, &min, nullptr);
        return min;
    }

    // The layout at the panel's font; when it needs a larger scale, the
    // smallest readable font is tried before the panel grows.
    void relayout(const Panel& p, View& v) {
        std::vector<const Control*> shown;
        for (const auto& c : p.controls)
            if (c->visible) shown.push_back(c.get());
        auto measure = [&](int font) {
            set_font(v, font);
            std::vector<model::LayoutItem> items;
            for (const Control* c : shown) {
                model::LayoutItem it;
                it.rect = c->geom;
                it.frame = c->kind == CtrlKind::Decoration;
                if (has_text(c->kind)) {
                    const GtkRequisition m = minimum(v.widgets[c->id]);
                    it.minWidth = m.width;
                    it.minHeight = m.height;
                }
                if (it.frame && !c->label.empty()) it.frameLabelHeight = font + 6;
                if (label_shown(*c)) {
                    const GtkRequisition m = minimum(v.labels[c->id]);
                    it.labelWidth = m.width;
                    it.labelHeight = m.height;
                }
                items.push_back(it);
            }
            return model::layout_panel(p.geom.width, p.geom.height, items);
        };
        const int preferred = panel_font(p);
        model::PanelLayout best = measure(preferred);
        if (!(best.fits && best.scale == 1) && preferred > kMinFontPx) {
            model::PanelLayout small = measure(kMinFontPx);
            if (small.scale < best.scale || (small.fits && !best.fits))
                best = std::move(small);
            else
                set_font(v, preferred);
        }
        v.scale = best.scale;
        v.controlRects.clear();
        v.labelRects.clear();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            v.controlRects[shown[i]->id] = best.controls[i];
            if (best.labels[i].height > 0) v.labelRects[shown[i]->id] = best.labels[i];
        }
    }

    void place(View& v, const Panel& p) {
        for (const auto& c : p.controls) {
            auto r = v.controlRects.find(c->id);
            if (r == v.controlRects.end()) continue;  // hidden
            GtkWidget* w = v.widgets[c->id];
            gtk_fixed_move(GTK_FIXED(v.fixed), w, r->second.left, r->second.top);
            gtk_widget_set_size_request(w, std::max(r->second.width, 1),
                                        std::max(r->second.height, 1));
            if (auto l = v.labelRects.find(c->id); l != v.labelRects.end())
                gtk_fixed_move(GTK_FIXED(v.fixed), v.labels[c->id], l->second.left, l->second.top);
        }
    }

    void sync_panel(const Panel& p) {
        syncing_ = true;
        View& v = ensure_view(p);
        for (const auto& c : p.controls) sync_control(p, v, *c);
        if (std::string inputs = layout_inputs(p); inputs != v.inputs) {
            relayout(p, v);
            place(v, p);
            v.inputs = std::move(inputs);
        }
        gtk_widget_set_sensitive(v.fixed, !p.dimmed);
        const Rect size = model::scale_rect({0, 0, p.geom.height, p.geom.width}, v.scale);
        if (p.parent == 0) {
            gtk_window_set_title(GTK_WINDOW(v.top), p.title.c_str());
            gtk_widget_set_size_request(v.fixed, std::max(size.width, 1), std::max(size.height, 1));
            gtk_window_resize(GTK_WINDOW(v.top), std::max(size.width, 1), std::max(size.height, 1));
            gtk_window_set_modal(GTK_WINDOW(v.top), belongs_to_popup(p.handle));
        } else if (Panel* parent = model::panel(p.parent)) {
            View& pv = ensure_view(*parent);
            const Rect at = model::scale_rect(p.geom, pv.scale);
            gtk_fixed_move(GTK_FIXED(pv.fixed), v.top, at.left, at.top);
            gtk_widget_set_size_request(v.top, std::max(size.width, 1), std::max(size.height, 1));
        }
        gtk_widget_set_visible(v.top, p.visible);
        syncing_ = false;
    }

  public:
    // For the layout check: what the screen shows of a panel.
    bool boxes(int panel, double& scale, int& width, int& height, std::vector<ScreenBox>& out) {
        View* v = view(panel);
        Panel* p = model::panel(panel);
        if (!v || !p || !gtk_widget_get_visible(v->top)) return false;
        scale = v->scale;
        width = gtk_widget_get_allocated_width(v->fixed);
        height = gtk_widget_get_allocated_height(v->fixed);
        out.clear();
        auto add = [&](const Control& c, bool label, GtkWidget* w) {
            if (!w || !gtk_widget_get_visible(w)) return;
            GtkAllocation a;
            gtk_widget_get_allocation(w, &a);
            out.push_back({c.id,
                           label,
                           !label && c.kind == CtrlKind::Decoration,
                           c.label,
                           {a.y, a.x, a.height, a.width}});
        };
        for (const auto& c : p->controls) {
            add(*c, false, v->widgets[c->id]);
            if (auto l = v->labels.find(c->id); l != v->labels.end()) add(*c, true, l->second);
        }
        return true;
    }

    static bool belongs_to_popup(int p) {
        const auto& pop = model::state().popups;
        return std::find(pop.begin(), pop.end(), p) != pop.end();
    }
};

Backend* create(int argc, char** argv) {
    static bool ready = false;
    if (!ready) {
        gtk_disable_setlocale();  // numbers in files stay in the C locale
        if (!gtk_init_check(&argc, &argv)) return nullptr;
        install_compact_style();
        ready = true;
    }
    return new Gtk;
}

}  // namespace

void UseGtkBackend() { SetWindowBackendFactory(create); }

void GtkFlush() {
    if (!g_backend) return;
    g_backend->sync();
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_backend->sync();
}

bool GtkPanelBoxes(int panel, double& scale, int& width, int& height,
                   std::vector<ScreenBox>& boxes) {
    if (!g_backend) return false;
    GtkFlush();
    return g_backend->boxes(panel, scale, width, height, boxes);
}

bool GtkCapturePanel(int panel, std::vector<std::uint32_t>& pixels, int& width, int& height) {
    if (!g_backend) return false;
    GtkFlush();
    View* v = g_backend->view(panel);
    if (!v || !gtk_widget_get_visible(v->top)) return false;
    GdkWindow* w = gtk_widget_get_window(v->top);
    if (!w) return false;
    width = gdk_window_get_width(w);
    height = gdk_window_get_height(w);
    GdkPixbuf* pb = gdk_pixbuf_get_from_window(w, 0, 0, width, height);
    if (!pb) return false;
    const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
    const guchar* data = gdk_pixbuf_get_pixels(pb);
    pixels.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const guchar* px = data + std::size_t(y) * stride + std::size_t(x) * n;
            pixels[std::size_t(y) * width + x] =
                (std::uint32_t(px[0]) << 16) | (px[1] << 8) | px[2];
        }
    g_object_unref(pb);
    return true;
}

}  // namespace corvane::ui
