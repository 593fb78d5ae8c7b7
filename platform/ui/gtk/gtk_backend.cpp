// GTK 3 window backend: mirrors each panel as a window (child panels as
// areas inside their parent) with one widget per control, and turns what the
// person does into the model's user input.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvane/ui/gtk.hpp"
#include "gtk_internal.hpp"
#include "panel_layout.hpp"

namespace corvane::ui {
namespace {

using namespace gtk_internal;

class Gtk;
Gtk* g_backend = nullptr;

constexpr int kGap = 8;    // between a window and the one it stands beside
constexpr int kStep = 32;  // one window's offset from the next in a cascade
// The sizes asked for that a window may still answer late.
constexpr std::size_t kUnansweredKept = 8;
// The share of the first window, from its left, that windows placed over it
// leave in sight: where a panel's own controls start.
constexpr double kKeptPart = 0.6;

class Gtk final : public Backend {
  public:
    Gtk() { g_backend = this; }
    // Windows go with their panels (panel_discarded); at process exit the
    // model may already be gone, so nothing here touches it.
    ~Gtk() override { g_backend = nullptr; }

    void panel_changed(int p) override { dirty_.insert(p); }

    void panel_discarded(int p) override {
        dirty_.erase(p);
        if (home_ == p) home_ = 0;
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
        // Windows come to the front in the order the program displayed them.
        std::vector<std::pair<int, GtkWidget*>> raise;
        for (auto& [q, v] : views_) {
            const Panel* qp = model::panel(q);
            if (!qp || qp->parent || !qp->visible || qp->shownOrder == v.shownOrder) continue;
            v.shownOrder = qp->shownOrder;
            raise.emplace_back(qp->shownOrder, v.top);
        }
        std::sort(raise.begin(), raise.end());
        for (const auto& [order, top] : raise)
            if (GdkWindow* gw = gtk_widget_get_window(top)) gdk_window_raise(gw);
        // Beside another window: where that one stands at its new size.
        const std::set<int> due = std::move(besideDue_);
        besideDue_.clear();
        for (int p : due) {
            Panel* pp = model::panel(p);
            View* v = view(p);
            if (!pp || !v || !pp->visible || !v->hasPlace) continue;
            const GdkRectangle screen = work_area(), r = outer(*v);
            if (auto b = beside_place(*pp, r.width, screen)) {
                v->atX = std::clamp(b->x, screen.x, screen.x + screen.width - r.width);
                v->atY = std::clamp(b->y, screen.y, screen.y + screen.height - r.height);
                gtk_window_move(GTK_WINDOW(v->top), v->atX, v->atY);
            }
        }
    }

    View* view(int p) {
        auto it = views_.find(p);
        return it == views_.end() ? nullptr : &it->second;
    }
    bool syncing() const { return syncing_; }

    // The size last asked for, cut where the screen does not hold it with
    // the window's frame (as a window manager does when the frame was not
    // known yet).
    bool cut_to_screen(const View& v, int width, int height) const {
        if (v.askedWidth < 0 || width > v.askedWidth || height > v.askedHeight) return false;
        const GdkRectangle screen = work_area();
        const bool wide = v.askedWidth + frame_.left + frame_.right > screen.width;
        const bool tall = v.askedHeight + frame_.top + frame_.bottom > screen.height;
        return (width < v.askedWidth || height < v.askedHeight) &&
               (width == v.askedWidth || wide) && (height == v.askedHeight || tall);
    }

    // Where a mapped window's frame is now, and the frame's borders learnt.
    void note_place(int p) {
        View* v = view(p);
        GdkWindow* gw = v ? gtk_widget_get_window(v->top) : nullptr;
        if (!gw || !gtk_widget_get_mapped(v->top)) return;
        GdkRectangle r;
        gdk_window_get_frame_extents(gw, &r);
        int x = 0, y = 0;
        gdk_window_get_origin(gw, &x, &y);
        const int w = gdk_window_get_width(gw), h = gdk_window_get_height(gw);
        frame_.left = gint16(std::max(0, x - r.x));
        frame_.top = gint16(std::max(0, y - r.y));
        frame_.right = gint16(std::max(0, r.x + r.width - x - w));
        frame_.bottom = gint16(std::max(0, r.y + r.height - y - h));
        v->hasPlace = true;
        v->atX = r.x;
        v->atY = r.y;
    }

  private:
    std::map<int, View> views_;
    std::set<int> dirty_;
    bool syncing_ = false;
    std::set<int> besideDue_;      // windows to place beside another after this sync
    int home_ = 0;                 // the first window shown: others leave it usable
    GtkBorder frame_{0, 0, 0, 0};  // a window manager's frame around a window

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

    View& ensure_view(const Panel& p) {
        if (View* v = view(p.handle)) return *v;
        View v;
        v.fixed = gtk_fixed_new();
        gtk_style_context_add_class(gtk_widget_get_style_context(v.fixed), "corvane-panel");
        if (p.parent == 0) {
            v.top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            // A panel larger than the screen scrolls; the window asks for no more
            // than the whole panel.
            v.scroller = gtk_scrolled_window_new(nullptr, nullptr);
            gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(v.scroller), GTK_POLICY_AUTOMATIC,
                                           GTK_POLICY_AUTOMATIC);
            // Scroll bars in sight, not only under the pointer: the rest is there.
            gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(v.scroller), FALSE);
            gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(v.scroller), TRUE);
            gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(v.scroller), TRUE);
            gtk_container_add(GTK_CONTAINER(v.scroller), v.fixed);
            gtk_container_add(GTK_CONTAINER(v.top), v.scroller);
            gtk_widget_show(v.scroller);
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
                g_object_set_data(G_OBJECT(w), "corvane-arrows", arrows);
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

    // Each column as wide as its heading and its widest cell, with room
    // between texts, and the table's width to spare shared out; when the
    // columns are wider than the table, the last one (a file name, say) takes
    // what is left and shortens its texts from the front to fit.
    void fill_table(GtkWidget* grid, const Panel& p, const Control& c) {
        const model::Table& t = *c.table;
        GList* kids = gtk_container_get_children(GTK_CONTAINER(grid));
        for (GList* k = kids; k; k = k->next) gtk_widget_destroy(GTK_WIDGET(k->data));
        g_list_free(kids);
        const View* v = view(p.handle);
        int width = int(c.geom.width * (v ? v->scale : 1.0));
        if (v)
            if (auto r = v->controlRects.find(c.id); r != v->controlRects.end())
                width = r->second.width;
        std::vector<std::vector<GtkWidget*>> texts(std::size_t(t.cols + 1));
        auto put = [&](int col, int row, const std::string& s, bool dim, Color bg,
                       Color fg = kBlack) {
            GtkWidget* l = gtk_label_new(s.c_str());
            gtk_widget_set_sensitive(l, !dim);
            texts[std::size_t(col)].push_back(l);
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
        gtk_widget_show_all(grid);              // a hidden widget asks for no room
        constexpr int kRoom = 12, kLeast = 24;  // between texts; the narrowest column
        std::vector<int> widths(texts.size(), kLeast);
        int used = 0;
        for (std::size_t col = 0; col < texts.size(); ++col) {
            for (GtkWidget* l : texts[col]) {
                int natural = 0;
                gtk_widget_get_preferred_width(l, nullptr, &natural);
                widths[col] = std::max(widths[col], natural + kRoom);
            }
            used += widths[col];
        }
        const int inner = width - 6;  // the scrolled window's frame
        if (t.cols > 0 && used < inner) {
            // Room to spare goes to the columns alike.
            for (int col = 1; col <= t.cols; ++col)
                widths[std::size_t(col)] +=
                    (inner - used) / t.cols + (col <= (inner - used) % t.cols);
        } else if (t.cols > 0) {
            // The last column's heading stays whole; its cells give way.
            const int natural = widths.back(), rest = used - natural;
            int heading = 0;
            gtk_widget_get_preferred_width(texts.back().front(), nullptr, &heading);
            widths.back() = std::max(inner - rest, heading + kRoom);
            if (widths.back() < natural)
                for (std::size_t k = 1; k < texts.back().size(); ++k)
                    gtk_label_set_ellipsize(GTK_LABEL(texts.back()[k]), PANGO_ELLIPSIZE_START);
        }
        for (std::size_t col = 0; col < texts.size(); ++col)
            for (GtkWidget* l : texts[col]) gtk_widget_set_size_request(l, widths[col], 18);
    }

    static void set_editable(GtkWidget* entry, bool on) {
        gtk_editable_set_editable(GTK_EDITABLE(entry), on);
        gtk_widget_set_can_focus(entry, on);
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
                // A result shows its value: no arrows, no typing.
                set_editable(GTK_WIDGET(e), !c.indicator);
                gtk_widget_set_visible(
                    static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w), "corvane-arrows")),
                    !c.indicator);
                gtk_widget_queue_draw(w);
                break;
            }
            case CtrlKind::String:
                gtk_entry_set_text(GTK_ENTRY(w), c.value.text().c_str());
                set_editable(w, !c.indicator);
                break;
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

    void sync_panel(const Panel& p) {
        syncing_ = true;
        View& v = ensure_view(p);
        for (const auto& c : p.controls) sync_control(p, v, *c);
        gtk_widget_set_sensitive(v.fixed, !p.dimmed);
        if (std::string inputs = layout_inputs(p); inputs != v.inputs) {
            v.inputs = std::move(inputs);
            relayout(p, v);
            v.need = v.scale;
            place(v, p);
            rescale_window(p.handle);
        }
        apply_geometry(p);
        const bool showing = p.visible && !gtk_widget_get_visible(v.top);
        gtk_widget_set_visible(v.top, p.visible);
        // A window that scrolls opens at its panel's top left, not where the
        // first control to take the keyboard lies; the keyboard starts nowhere.
        if (showing && v.scroller) {
            gtk_window_set_focus(GTK_WINDOW(v.top), nullptr);
            for (GtkAdjustment* a :
                 {gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(v.scroller)),
                  gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(v.scroller))})
                gtk_adjustment_set_value(a, gtk_adjustment_get_lower(a));
        }
        syncing_ = false;
    }

    static int window_of(int p) {
        for (Panel* pp = model::panel(p); pp && pp->parent; pp = model::panel(pp->parent))
            p = pp->parent;
        return p;
    }
    static void members(int p, std::vector<int>& out) {
        out.push_back(p);
        if (Panel* pp = model::panel(p))
            for (int c : pp->children) members(c, out);
    }

    // A window's panels are drawn at one scale, the largest any of them
    // needs, so that children fill the places their parent gives them.
    void rescale_window(int panel) {
        std::vector<int> tree;
        members(window_of(panel), tree);
        double s = 1;
        for (int q : tree)
            if (View* w = view(q)) s = std::max(s, w->need);
        for (int q : tree) {
            View* w = view(q);
            Panel* qp = model::panel(q);
            if (!w || !qp) continue;
            if (w->scale != s) {
                relayout(*qp, *w, s);
                place(*w, *qp);
            }
            if (q != panel) apply_geometry(*qp);
        }
    }

    static GdkRectangle work_area() {
        GdkRectangle r{0, 0, 1280, 1024};
        GdkDisplay* d = gdk_display_get_default();
        GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
        if (!m && d && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
        if (m) gdk_monitor_get_workarea(m, &r);
        return r;
    }

    double places_scale() const {
        double s = 1;
        for (const auto& [q, w] : views_) s = std::max(s, w.scale);
        return s;
    }

    // The breadth of a window's scroll bar (a vertical one's width).
    static int scroll_bar(const View& v, GtkOrientation o) {
        if (!v.scroller) return 0;
        GtkScrolledWindow* sw = GTK_SCROLLED_WINDOW(v.scroller);
        GtkWidget* bar = o == GTK_ORIENTATION_VERTICAL ? gtk_scrolled_window_get_vscrollbar(sw)
                                                       : gtk_scrolled_window_get_hscrollbar(sw);
        if (!bar) return 0;
        auto breadth = [o](GtkWidget* w) {
            int b = 0;
            if (o == GTK_ORIENTATION_VERTICAL)
                gtk_widget_get_preferred_width(w, nullptr, &b);
            else
                gtk_widget_get_preferred_height(w, nullptr, &b);
            return b;
        };
        if (gtk_widget_get_visible(bar)) return breadth(bar);
        // A hidden bar asks for no room: a shown one of its kind tells.
        GtkWidget* probe = gtk_scrollbar_new(o, nullptr);
        g_object_ref_sink(probe);
        gtk_widget_show(probe);
        const int b = breadth(probe);
        gtk_widget_destroy(probe);
        g_object_unref(probe);
        return b;
    }

    // A window's frame on the screen: where it is, at its size (the size last
    // asked for while it is not mapped; the toolkit may give it more).
    GdkRectangle outer(const View& v) const {
        int w = v.askedWidth, h = v.askedHeight;
        GdkWindow* gw = gtk_widget_get_window(v.top);
        if (gw && gtk_widget_get_mapped(v.top)) {
            w = std::max(w, gdk_window_get_width(gw));
            h = std::max(h, gdk_window_get_height(gw));
        }
        return {v.atX, v.atY, std::max(w, 1) + frame_.left + frame_.right,
                std::max(h, 1) + frame_.top + frame_.bottom};
    }
    bool shown_window(int p) const {
        auto it = views_.find(p);
        const Panel* pp = model::panel(p);
        return it != views_.end() && pp && pp->visible && pp->parent == 0 && it->second.hasPlace;
    }

    // Where a window goes that the program gave no place: the first one shown
    // at the screen's corner; later ones beside it where the screen has room,
    // else over its right part; cascaded so that no two share a corner.
    GdkPoint own_place(int p, int width, int height, const GdkRectangle& screen) {
        if (home_ == 0 || !view(home_)) home_ = p;
        if (home_ == p) return {screen.x, screen.y};
        const GdkRectangle h = outer(*view(home_));
        GdkPoint base{h.x, h.y};  // a hidden first window leaves its corner free
        const int screenRight = screen.x + screen.width;
        if (shown_window(home_)) {
            // Beside it, else over its right part: its left part, where its
            // own controls start, stays in sight (the window may be narrowed).
            base.x = h.x + h.width + kGap;
            if (base.x + width > screenRight)
                base.x =
                    std::max(std::min(screenRight - width, base.x), h.x + int(h.width * kKeptPart));
        }
        auto taken = [&](int x, int y) {
            for (const auto& [q, w] : views_)
                if (q != p && shown_window(q) && std::abs(w.atX - x) < kStep / 2 &&
                    std::abs(w.atY - y) < kStep / 2)
                    return true;
            return false;
        };
        const int right = std::max(base.x, screenRight - width);
        for (int k = 0; k < 64; ++k) {
            const int x = std::clamp(base.x + k * kStep, screen.x, right);
            const int y =
                std::clamp(base.y + k * kStep, screen.y, screen.y + screen.height - height);
            if (!taken(x, y)) return {x, y};
        }
        return base;
    }

    // Beside the anchor's window: on its right, else its left, else the side
    // that the screen makes overlap it least.
    std::optional<GdkPoint> beside_place(const Panel& p, int width, const GdkRectangle& screen) {
        Panel* a = model::panel(p.beside);
        if (!a || !a->visible || a->parent) return std::nullopt;
        View* av = view(a->handle);
        if (!av || !av->hasPlace) return std::nullopt;
        const GdkRectangle r = outer(*av);
        const int gap = int(p.besideGap * places_scale() + 0.5);
        const int right = r.x + r.width + gap, left = r.x - gap - width;
        const int screenRight = screen.x + screen.width;
        if (right + width <= screenRight) return GdkPoint{right, r.y};
        if (left >= screen.x) return GdkPoint{left, r.y};
        const int overRight = r.x + r.width - (screenRight - width);
        const int overLeft = screen.x + width - r.x;
        return GdkPoint{overRight <= overLeft ? screenRight - width : screen.x, r.y};
    }

    // Places a window about to be shown, or kept on the screen when it grew;
    // narrows w when it stands over the first window (content: the panel's width).
    void place_window(const Panel& p, View& v, int& w, int& h, int content) {
        const GdkRectangle screen = work_area();
        const int fw = frame_.left + frame_.right, fh = frame_.top + frame_.bottom;
        int width = w + fw;
        int height = h + fh;
        GdkPoint at{v.atX, v.atY};
        // The toolkit forgets where a hidden window was: it is put there again.
        bool move = !gtk_widget_get_visible(v.top);
        if (p.placeSerial > 0 && p.placeSerial != v.placeSerial) {
            // Places are given in the definitions' units, one window beside
            // another: they are drawn larger by the largest scale of any window.
            v.placeSerial = p.placeSerial;
            const Rect given = model::scale_rect({p.geom.top, p.geom.left, 0, 0}, places_scale());
            at = {given.left, given.top};
            if (p.beside) besideDue_.insert(p.handle);  // once the other has its size
            move = true;
        } else if (!v.hasPlace) {
            at = own_place(p.handle, width, height, screen);
            move = true;
        }
        // A window over the first one's right part keeps that one's left part
        // in sight: it is narrowed (and scrolls) rather than moved over it.
        int left = screen.x;
        if (home_ != p.handle && shown_window(home_)) {
            const GdkRectangle hr = outer(*view(home_));
            const int kept = hr.x + int(hr.width * kKeptPart);
            if (at.x >= kept && at.x < hr.x + hr.width) left = kept;
        }
        if (screen.x + screen.width - width < left) {
            width = screen.x + screen.width - left;
            w = width - fw;
        }
        if (w < content) {  // room for the scroll bar below the panel, not over it
            h = std::min(h + scroll_bar(v, GTK_ORIENTATION_HORIZONTAL), screen.height - fh);
            height = h + fh;
        }
        // The whole frame stays on the screen, whatever moved it or grew.
        const int x = std::clamp(at.x, left, screen.x + screen.width - width);
        const int y = std::clamp(at.y, screen.y, screen.y + screen.height - height);
        if (!move && x == v.atX && y == v.atY) return;
        v.hasPlace = true;
        v.atX = x;
        v.atY = y;
        gtk_window_move(GTK_WINDOW(v.top), x, y);
    }

    void apply_geometry(const Panel& p) {
        View& v = *view(p.handle);
        const Rect size = model::scale_rect({0, 0, p.geom.height, p.geom.width}, v.scale);
        int width = std::max(size.width, 1), height = std::max(size.height, 1);
        if (p.parent == 0) {
            // The person's size stays as given while it is this size's rounding.
            if (p.geom.width == v.keptPanelWidth && std::abs(v.keptWidth - width) <= 1)
                width = v.keptWidth;
            if (p.geom.height == v.keptPanelHeight && std::abs(v.keptHeight - height) <= 1)
                height = v.keptHeight;
            gtk_window_set_title(GTK_WINDOW(v.top), p.title.c_str());
            gtk_widget_set_size_request(v.fixed, width, height);
            // The window holds the panel, or as much of it as the screen does,
            // at the panel's place moved onto the screen.
            const GdkRectangle screen = work_area();
            const int fw = frame_.left + frame_.right, fh = frame_.top + frame_.bottom;
            int w = std::min(width, screen.width - fw), h = std::min(height, screen.height - fh);
            // A window cut to the screen's height scrolls that way: its scroll
            // bar takes room of its own, or the content would be cut across too.
            if (height > h)
                w = std::min(width + scroll_bar(v, GTK_ORIENTATION_VERTICAL), screen.width - fw);
            if (p.visible) place_window(p, v, w, h, width);
            if (w != v.askedWidth || h != v.askedHeight) {
                v.askedWidth = w;
                v.askedHeight = h;
                gtk_window_resize(GTK_WINDOW(v.top), w, h);
                // The toolkit asks again only for a size it did not ask for last;
                // a size the person gave is taken back on the window itself.
                GdkWindow* gw = gtk_widget_get_window(v.top);
                const bool mapped = gw && gtk_widget_get_mapped(v.top);
                const bool resized =
                    mapped && (gdk_window_get_width(gw) != w || gdk_window_get_height(gw) != h);
                if (resized) gdk_window_resize(gw, w, h);
                // A window already at this size is not configured again.
                if (resized || !mapped) {
                    if (v.unanswered.size() >= kUnansweredKept)
                        v.unanswered.erase(v.unanswered.begin());
                    v.unanswered.emplace_back(w, h);
                }
            }
            gtk_window_set_modal(GTK_WINDOW(v.top), belongs_to_popup(p.handle));
        } else if (Panel* parent = model::panel(p.parent)) {
            View& pv = ensure_view(*parent);
            const Rect at = model::scale_rect(p.geom, pv.scale);
            gtk_fixed_move(GTK_FIXED(pv.fixed), v.top, at.left, at.top);
            gtk_widget_set_size_request(v.top, width, height);
        }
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

    bool window_boxes(int panel, WindowBoxes& out) {
        View* v = view(panel);
        Panel* p = model::panel(panel);
        if (!v || !p || p->parent || !gtk_widget_get_visible(v->top)) return false;
        out = {};
        GdkWindow* gw = gtk_widget_get_window(v->top);
        if (!gw) return false;
        int x = 0, y = 0;
        gdk_window_get_origin(gw, &x, &y);
        out.window = {y, x, gdk_window_get_height(gw), gdk_window_get_width(gw)};
        GdkRectangle f;
        gdk_window_get_frame_extents(gw, &f);
        out.frame = {f.y, f.x, f.height, f.width};
        const GdkRectangle screen = work_area();
        out.screen = {screen.y, screen.x, screen.height, screen.width};
        out.contentWidth = gtk_widget_get_allocated_width(v->fixed);
        out.contentHeight = gtk_widget_get_allocated_height(v->fixed);
        out.scrolls = v->scroller && (out.contentWidth > out.window.width ||
                                      out.contentHeight > out.window.height);
        if (GtkWidget* port = v->scroller ? gtk_bin_get_child(GTK_BIN(v->scroller)) : nullptr) {
            out.viewWidth = gtk_widget_get_allocated_width(port);
            out.viewHeight = gtk_widget_get_allocated_height(port);
        }
        std::vector<int> tree;
        members(panel, tree);
        for (int q : tree) {
            View* w = view(q);
            Panel* qp = model::panel(q);
            if (!w || !qp || !gtk_widget_is_visible(w->top)) continue;
            auto add = [&](int control, bool label, bool frame, const std::string& text,
                           GtkWidget* widget) {
                if (!widget || !gtk_widget_get_visible(widget)) return;
                int wx = 0, wy = 0;
                if (!gtk_widget_translate_coordinates(widget, v->fixed, 0, 0, &wx, &wy)) return;
                WindowBox b;
                b.control = control;
                b.label = label;
                b.frame = frame;
                b.text = text;
                b.rect = {wy, wx, gtk_widget_get_allocated_height(widget),
                          gtk_widget_get_allocated_width(widget)};
                b.panel = q;
                b.scale = w->scale;
                out.boxes.push_back(std::move(b));
            };
            if (q != panel) add(0, false, true, qp->title, w->top);
            for (const auto& c : qp->controls) {
                add(c->id, false, c->kind == CtrlKind::Decoration, c->label, w->widgets[c->id]);
                const bool added = !out.boxes.empty() && out.boxes.back().control == c->id &&
                                   out.boxes.back().panel == q && !out.boxes.back().label;
                if (added && c->kind == CtrlKind::Numeric) {
                    GtkWidget* box = w->widgets[c->id];
                    GtkEntry* e = number_entry(box);
                    auto* arrows =
                        static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(box), "corvane-arrows"));
                    out.boxes.back().shown = gtk_entry_get_text(e);
                    out.boxes.back().editable = gtk_editable_get_editable(GTK_EDITABLE(e)) ||
                                                gtk_widget_get_visible(arrows);
                }
                if (added && c->kind == CtrlKind::String)
                    out.boxes.back().editable =
                        gtk_editable_get_editable(GTK_EDITABLE(w->widgets[c->id]));
                if (added && c->kind == CtrlKind::Table) {
                    GtkWidget* grid = w->grids[c->id];
                    out.boxes.back().tableWidth = gtk_widget_get_allocated_width(grid);
                    for (int col = 1; c->table && col <= c->table->cols; ++col) {
                        GtkWidget* l = gtk_grid_get_child_at(GTK_GRID(grid), col, 0);
                        if (!l || !GTK_IS_LABEL(l)) continue;
                        int tw = 0;
                        pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(l)), &tw,
                                                    nullptr);
                        out.boxes.back().headings.push_back({gtk_label_get_text(GTK_LABEL(l)), tw,
                                                             gtk_widget_get_allocated_width(l)});
                    }
                }
                if (auto l = w->labels.find(c->id); l != w->labels.end())
                    add(c->id, true, false, c->label, l->second);
            }
        }
        return true;
    }

    bool resize_window(int panel, int width, int height) {
        View* v = view(panel);
        Panel* p = model::panel(panel);
        GdkWindow* w = v && p && !p->parent ? gtk_widget_get_window(v->top) : nullptr;
        if (!w) return false;
        gdk_window_resize(w, width, height);  // as a window manager does, past the toolkit
        return true;
    }

    bool move_window(int panel, int x, int y) {
        View* v = view(panel);
        Panel* p = model::panel(panel);
        GdkWindow* w = v && p && !p->parent ? gtk_widget_get_window(v->top) : nullptr;
        if (!w) return false;
        gdk_window_move(w, x, y);  // a window manager takes it as the frame's place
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

namespace gtk_internal {

void note_place(int panel) {
    if (g_backend) g_backend->note_place(panel);
}

bool live() { return g_backend && !g_backend->syncing(); }

View* find_view(int panel) { return g_backend ? g_backend->view(panel) : nullptr; }

bool cut_to_screen(const View& v, int width, int height) {
    return g_backend && g_backend->cut_to_screen(v, width, height);
}

void mark_changed(int panel) {
    if (g_backend) g_backend->panel_changed(panel);
}

}  // namespace gtk_internal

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

bool GtkWindowBoxes(int panel, WindowBoxes& out) {
    if (!g_backend) return false;
    GtkFlush();
    return g_backend->window_boxes(panel, out);
}

bool GtkResizeWindow(int panel, int width, int height) {
    if (!g_backend) return false;
    GtkFlush();
    return g_backend->resize_window(panel, width, height);
}

bool GtkMoveWindow(int panel, int x, int y) {
    if (!g_backend) return false;
    GtkFlush();
    return g_backend->move_window(panel, x, y);
}

namespace {
bool copy_pixels(GdkWindow* w, int width, int height, std::vector<std::uint32_t>& pixels) {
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
}  // namespace

bool GtkCaptureScreen(std::vector<std::uint32_t>& pixels, int& width, int& height) {
    if (!g_backend) return false;
    GtkFlush();
    GdkWindow* root = gdk_get_default_root_window();
    if (!root) return false;
    gdk_display_sync(gdk_window_get_display(root));
    width = gdk_window_get_width(root);
    height = gdk_window_get_height(root);
    return copy_pixels(root, width, height, pixels);
}

bool GtkCapturePanel(int panel, std::vector<std::uint32_t>& pixels, int& width, int& height) {
    if (!g_backend) return false;
    GtkFlush();
    View* v = g_backend->view(panel);
    if (!v || !gtk_widget_get_visible(v->top)) return false;
    GdkWindow* w = gtk_widget_get_window(v->top);
    if (!w) return false;
    // The screen's pixels: the window on top of any other, drawn.
    gdk_window_raise(w);
    gdk_window_invalidate_rect(w, nullptr, TRUE);
    gdk_display_sync(gdk_window_get_display(w));
    GtkFlush();
    width = gdk_window_get_width(w);
    height = gdk_window_get_height(w);
    return copy_pixels(w, width, height, pixels);
}

}  // namespace corvane::ui
