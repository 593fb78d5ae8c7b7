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

// The one live backend. The gtk_internal helpers and the public Gtk* functions reach it only
// through this pointer, and they do nothing or return false while it is null.
class Gtk;
Gtk* g_backend = nullptr;

// The sizes asked for that a window may still answer late.
constexpr std::size_t kUnansweredKept = 8;

// Keeps one View per panel handle and updates the widgets lazily. The model reports changes
// through panel_changed, and sync then rebuilds each dirty panel's widgets, layout and window
// geometry before raising windows and placing pending ones.
class Gtk final : public Backend {
  public:
    // A newer instance replaces any earlier one as the target of the free functions.
    Gtk() { g_backend = this; }
    // Windows go with their panels (panel_discarded); at process exit the
    // model may already be gone, so nothing here touches it.
    ~Gtk() override { g_backend = nullptr; }

    // Only records the panel; its widgets are updated at the next sync.
    void panel_changed(int p) override { dirty_.insert(p); }

    // Destroying the top widget also removes a child panel's frame from its parent's fixed
    // container.
    void panel_discarded(int p) override {
        dirty_.erase(p);
        placement_.forget(p);
        auto it = views_.find(p);
        if (it == views_.end()) return;
        GtkWidget* top = it->second.top;
        views_.erase(it);
        gtk_widget_destroy(top);
        // With no views left, the placement memory of every window is cleared too.
        if (views_.empty()) placement_.forget_all();
    }

    // Syncing before the iteration shows model changes before a possible wait. Syncing after it
    // shows panels that were marked changed while events were handled. Always returns true.
    bool process_events(bool wait) override {
        sync();
        gtk_main_iteration_do(wait);
        sync();
        return true;
    }

    // A message or a question shows over what the program has made of its
    // windows by then (a run's results hidden or cleared, a field's value),
    // not over what the screen showed before: the model is shown first.
    void message(std::string_view title, std::string_view text) override {
        sync();
        run_dialog(title, text, GTK_MESSAGE_INFO, GTK_BUTTONS_OK);
    }
    // Returns true only for Yes; closing the dialog any other way counts as No.
    bool confirm(std::string_view title, std::string_view text) override {
        sync();
        return run_dialog(title, text, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO) ==
               GTK_RESPONSE_YES;
    }

    // Returns nullopt when the dialog is cancelled or gives no file name.
    std::optional<std::string> select_file(std::string_view dir, std::string_view spec,
                                           std::string_view types, std::string_view title,
                                           FileDialog kind) override {
        sync();
        const bool save = kind == FileDialog::Save;
        std::string t(title);
        GtkWidget* d = gtk_file_chooser_dialog_new(
            t.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
            "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
        if (!dir.empty())
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), std::string(dir).c_str());
        // spec is offered as the suggested name only when saving and only when it holds no '*'.
        // For example, "data.csv" is suggested, while "*.csv" only serves as a filter.
        if (save && !spec.empty() && spec.find('*') == std::string_view::npos)
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), std::string(spec).c_str());
        add_filter(d, types.empty() ? spec : types);
        return run_chooser(d);
    }

    std::optional<std::string> select_dir(std::string_view dir, std::string_view title) override {
        sync();
        std::string t(title);
        GtkWidget* d = gtk_file_chooser_dialog_new(
            t.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
            GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
        if (!dir.empty())
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), std::string(dir).c_str());
        return run_chooser(d);
    }

    // Sets the cursor on the GDK window of each view's top widget, and a null cursor restores the
    // default. The flush sends the change to the display without waiting for the main loop.
    void wait_cursor(bool on) override {
        GdkDisplay* display = gdk_display_get_default();
        GdkCursor* cursor = on ? gdk_cursor_new_from_name(display, "wait") : nullptr;
        for (auto& [p, v] : views_)
            if (GdkWindow* w = gtk_widget_get_window(v.top)) gdk_window_set_cursor(w, cursor);
        if (cursor) g_object_unref(cursor);
        gdk_display_flush(display);
    }

    // Works in three steps: rebuild the dirty panels, raise windows whose display order changed,
    // then place windows that were queued to stand beside another.
    void sync() {
        while (!dirty_.empty()) {
            // Each panel is taken out before it is synced, and the loop runs until the set is
            // empty, so a panel marked again during the pass is synced again in this call. Handles
            // the model no longer knows are dropped.
            int p = *dirty_.begin();
            dirty_.erase(dirty_.begin());
            if (Panel* pp = model::panel(p)) sync_panel(*pp);
        }
        // Windows come to the front in the order the program displayed them.
        std::vector<std::pair<int, GtkWidget*>> raise;
        // Only visible top-level panels whose shownOrder differs from the one last raised are
        // raised.
        for (auto& [q, v] : views_) {
            const Panel* qp = model::panel(q);
            if (!qp || qp->parent || !qp->visible || qp->shownOrder == v.shownOrder) continue;
            v.shownOrder = qp->shownOrder;
            raise.emplace_back(qp->shownOrder, v.top);
        }
        // Sorting by shownOrder raises them in ascending order, so the most recently shown window
        // ends on top.
        std::sort(raise.begin(), raise.end());
        for (const auto& [order, top] : raise)
            if (GdkWindow* gw = gtk_widget_get_window(top)) gdk_window_raise(gw);
        // Beside another window: where that one stands at its new size.
        const std::set<int> due = std::move(besideDue_);
        besideDue_.clear();
        for (int p : due) {
            Panel* pp = model::panel(p);
            View* v = view(p);
            if (pp && v && pp->visible && v->hasPlace) placement_.place_beside(*pp, *v);
        }
    }

    View* view(int p) {
        auto it = views_.find(p);
        return it == views_.end() ? nullptr : &it->second;
    }
    // True only while sync_panel runs; live() reports false during that time.
    bool syncing() const { return syncing_; }
    bool cut_to_screen(const View& v, int width, int height) const {
        return placement_.cut_to_screen(v, width, height);
    }
    // When note_frame returns false, the panel is marked dirty so the next sync applies its
    // geometry again.
    void note_place(int p) {
        View* v = view(p);
        if (v && !placement_.note_frame(*v)) dirty_.insert(p);
    }

  private:
    // Keyed by panel handle. Because it is a std::map, the View pointers handed out by view() stay
    // valid when other panels are added.
    std::map<int, View> views_;
    std::set<int> dirty_;
    bool syncing_ = false;
    std::set<int> besideDue_;  // windows to place beside another after this sync
    // Holds a reference to views_, so it must be declared after it.
    Placement placement_{views_};

    static int run_dialog(std::string_view title, std::string_view text, GtkMessageType type,
                          GtkButtonsType buttons) {
        std::string body(text);
        // The text goes in as the argument of "%s", so a '%' inside it is shown as it is instead
        // of being read as a format.
        GtkWidget* d =
            gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, buttons, "%s", body.c_str());
        gtk_window_set_title(GTK_WINDOW(d), std::string(title).c_str());
        int r = gtk_dialog_run(GTK_DIALOG(d));
        gtk_widget_destroy(d);
        return r;
    }

    // The list is split at ';' and each non-empty piece becomes a glob pattern. For example,
    // "*.csv;*.txt" gives the patterns "*.csv" and "*.txt" under a filter named by the whole list,
    // followed by an "All files" filter for "*".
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

    // The name comes from GLib and is copied before g_free. The dialog is destroyed whether or not
    // a file was chosen.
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

    // Returns the existing view when there is one. A top-level panel gets a window holding a
    // scroller that holds the fixed container, while a child panel gets a frame placed in its
    // parent's fixed container, and the parent's view is made first when needed.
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
            g_signal_connect(v.top, "move-focus", G_CALLBACK(on_move_focus), nullptr);
            // Button 0 means any button, and the capture phase makes the window see each press
            // before the widget under the pointer does.
            GtkGesture* press = gtk_gesture_multi_press_new(v.top);
            gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), 0);
            gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press),
                                                       GTK_PHASE_CAPTURE);
            g_signal_connect(press, "pressed", G_CALLBACK(on_window_press), nullptr);
            // The gesture is released together with the window.
            g_object_set_data_full(G_OBJECT(v.top), "corvane-press", press, g_object_unref);
            g_signal_connect(v.top, "configure-event", G_CALLBACK(on_configure), nullptr);
        } else {
            // If the parent panel is not in the model, the frame is not put into any container.
            v.top = gtk_frame_new(nullptr);
            gtk_container_add(GTK_CONTAINER(v.top), v.fixed);
            if (Panel* parent = model::panel(p.parent)) {
                View& pv = ensure_view(*parent);
                gtk_fixed_put(GTK_FIXED(pv.fixed), v.top, p.geom.left, p.geom.top);
            }
        }
        gtk_widget_show(v.fixed);
        // The View is copied into the map and the reference returned points at that stored copy.
        return views_[p.handle] = v;
    }

    // Builds the widget for one control kind. Kinds with a single main signal set sig and cb,
    // which are connected at the end, while the other kinds connect their own signals inside their
    // case.
    GtkWidget* make_widget(const Panel& p, const Control& c) {
        GtkWidget* w = nullptr;
        const char* sig = nullptr;
        GCallback cb = nullptr;
        switch (c.kind) {
            // The box is the widget recorded for the control, and the entry and arrow strip are
            // found again through the "corvane-entry" and "corvane-arrows" data.
            case CtrlKind::Numeric: {
                w = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
                GtkWidget* e = gtk_entry_new();
                gtk_entry_set_width_chars(GTK_ENTRY(e), 1);  // the rectangle decides the width
                // An alignment of 1 puts numbers at the right edge of the entry.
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
            // The text is taken either when Enter is pressed or when the entry loses the keyboard.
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
                // The grid is kept on the scroller so that sync_control can record it in v.grids.
                g_object_set_data(G_OBJECT(w), "corvane-grid", grid);
                break;
            }
            case CtrlKind::Decoration: w = gtk_frame_new(nullptr); break;
            // Only a graph takes pointer input: presses, motion while button 1 or 2 is held, and
            // releases.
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

    // A table's headings and cells as labels in its grid, sized by their texts.
    void fill_table(GtkWidget* grid, const Panel& p, const Control& c) {
        // Every child of the grid is destroyed, so each sync rebuilds the whole table.
        const model::Table& t = *c.table;
        GList* kids = gtk_container_get_children(GTK_CONTAINER(grid));
        for (GList* k = kids; k; k = k->next) gtk_widget_destroy(GTK_WIDGET(k->data));
        g_list_free(kids);
        const View* v = view(p.handle);
        // The width laid out for the control is used when known; otherwise it is the control's
        // width at the view's scale.
        int width = int(c.geom.width * (v ? v->scale : 1.0));
        if (v)
            if (auto r = v->controlRects.find(c.id); r != v->controlRects.end())
                width = r->second.width;
        // Index 0 collects the row labels and index col the widgets of that column, for
        // size_table_columns.
        std::vector<std::vector<GtkWidget*>> texts(std::size_t(t.cols + 1));
        auto put = [&](int col, int row, const std::string& s, bool dim, Color bg,
                       Color fg = kBlack) {
            GtkWidget* l = gtk_label_new(s.c_str());
            gtk_widget_set_sensitive(l, !dim);
            texts[std::size_t(col)].push_back(l);
            const bool active = col == t.active.x && row == t.active.y;
            if (dim) fg = kBlack;  // greyed as dimmed, not in its row's colour
            // A CSS provider is added only when the background is neither default (-1) nor white,
            // the cell is the active one, or the text is coloured; any other label keeps the
            // theme.
            if ((bg >= 0 && bg != kWhite) || active || fg != kBlack) {
                char css[160];
                // A black text takes the theme's colour, greyed when dimmed.
                char colour[32] = "";
                if (fg != kBlack)
                    std::snprintf(colour, sizeof colour, "color: #%06X;", unsigned(fg) & 0xFFFFFFu);
                std::snprintf(css, sizeof css, "label { background-color: #%06X; %s %s }",
                              unsigned(bg < 0 ? kWhite : bg) & 0xFFFFFFu, colour,
                              active ? "border: 1px solid #000000;" : "");
                GtkCssProvider* prov = gtk_css_provider_new();
                gtk_css_provider_load_from_data(prov, css, -1, nullptr);
                gtk_style_context_add_provider(gtk_widget_get_style_context(l),
                                               GTK_STYLE_PROVIDER(prov),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
                // The style context keeps its own reference to the provider, so this one can be
                // dropped.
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
        // Headings go in row 0 from column 1, row labels in column 0, and cells from (1,1). An
        // inactive cell shows empty text.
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
        gtk_widget_show_all(grid);  // a hidden widget asks for no room
        size_table_columns(texts, t.cols, width);
    }

    // Turning editing off also stops the entry from taking the keyboard.
    static void set_editable(GtkWidget* entry, bool on) {
        gtk_editable_set_editable(GTK_EDITABLE(entry), on);
        gtk_widget_set_can_focus(entry, on);
    }

    void sync_control(const Panel& p, View& v, const Control& c) {
        GtkWidget*& w = v.widgets[c.id];
        // The widget is made on the first sync and put at the control's unscaled top left. Kinds
        // that do not show their own label get a separate label widget.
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
        // A control counts as on when its number is non-zero; this is used by the two-state kinds
        // below.
        const bool on = c.value.number() != 0;
        switch (c.kind) {
            case CtrlKind::Numeric: {
                const std::string t = number_face(c);
                GtkEntry* e = number_entry(w);
                // The text is replaced only when it differs, so an unchanged value leaves the
                // entry's editing state as it is.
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
                // The on or off text is chosen by state, and the control's label is used when that
                // text is empty.
                const std::string& t = on ? c.onText : c.offText;
                gtk_button_set_label(GTK_BUTTON(w), (t.empty() ? c.label : t).c_str());
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), on);
                break;
            }
            case CtrlKind::Ring: {
                // Its list is made again only when its items changed: a list
                // emptied under the keyboard takes the keyboard from the ring.
                GtkComboBoxText* r = GTK_COMBO_BOX_TEXT(w);
                std::string items;
                for (const auto& it : c.items) items += it.label + '\n';
                auto* had =
                    static_cast<std::string*>(g_object_get_data(G_OBJECT(w), "corvane-items"));
                // The joined labels are stored on the widget and compared, so the list is rebuilt
                // only when the items differ.
                if (!had || *had != items) {
                    gtk_combo_box_text_remove_all(r);
                    for (const auto& it : c.items)
                        gtk_combo_box_text_append_text(r, it.label.c_str());
                    g_object_set_data_full(G_OBJECT(w), "corvane-items", new std::string(items),
                                           [](gpointer s) { delete static_cast<std::string*>(s); });
                }
                if (gtk_combo_box_get_active(GTK_COMBO_BOX(w)) != c.index)
                    gtk_combo_box_set_active(GTK_COMBO_BOX(w), c.index);
                break;
            }
            // fill_table rebuilds the grid on every sync of the panel.
            case CtrlKind::Table: fill_table(v.grids[c.id], p, c); break;
            case CtrlKind::Decoration:
                gtk_frame_set_label(GTK_FRAME(w), c.label.empty() ? nullptr : c.label.c_str());
                break;
            case CtrlKind::Led:
            case CtrlKind::Graph: gtk_widget_queue_draw(w); break;
        }
    }

    // Sets syncing_ for the whole rebuild. Layout work runs only when the layout inputs changed,
    // but geometry is applied on every sync.
    void sync_panel(const Panel& p) {
        syncing_ = true;
        View& v = ensure_view(p);
        for (const auto& c : p.controls) sync_control(p, v, *c);
        gtk_widget_set_sensitive(v.fixed, !p.dimmed);
        // layout_inputs gives a text key, and relayout runs only when it differs from the one
        // stored in the view.
        if (std::string inputs = layout_inputs(p); inputs != v.inputs) {
            v.inputs = std::move(inputs);
            relayout(p, v);
            // The scale this panel needs is recorded before rescale_window picks the largest need
            // of its whole window.
            v.need = v.scale;
            place(v, p);
            rescale_window(p.handle);
        }
        apply_geometry(p);
        for (const auto& c : p.controls)
            if (c->kind == CtrlKind::TextMessage)
                if (auto r = v.controlRects.find(c->id); r != v.controlRects.end())
                    tip_if_cut(v.widgets[c->id], r->second.width);
        // True when the panel is about to be shown in this sync, that is, the model has it visible
        // while the widget is still hidden.
        const bool showing = p.visible && !gtk_widget_get_visible(v.top);
        // A window shown again is mapped where its hidden X window stands, at
        // the size the toolkit last gave it there: the place and size asked.
        if (GdkWindow* gw =
                showing && v.scroller && v.hasPlace ? gtk_widget_get_window(v.top) : nullptr)
            gdk_window_move_resize(gw, v.atX, v.atY, std::max(v.askedWidth, 1),
                                   std::max(v.askedHeight, 1));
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

    // Climbs parent links to the top-level panel, stopping where a parent is not in the model.
    static int window_of(int p) {
        for (Panel* pp = model::panel(p); pp && pp->parent; pp = model::panel(pp->parent))
            p = pp->parent;
        return p;
    }
    // Depth-first order: each panel comes before its children.
    static void members(int p, std::vector<int>& out) {
        out.push_back(p);
        if (Panel* pp = model::panel(p))
            for (int c : pp->children) members(c, out);
    }

    // A window's panels are drawn at one scale, the largest any of them
    // needs, so that children fill the places their parent gives them.
    void rescale_window(int panel) {
        // The scale starts at 1, so it is never below 1. For example, needs of 1.0 and 1.25 lay
        // out every panel of the window at 1.25.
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
            // The panel that asked gets its geometry from sync_panel, which calls apply_geometry
            // after this.
            if (q != panel) apply_geometry(*qp);
        }
    }

    void apply_geometry(const Panel& p) {
        View& v = *view(p.handle);
        // Requires the panel to have a view. The fields of Rect are in the order top, left,
        // height, width.
        const Rect size = model::scale_rect({0, 0, p.geom.height, p.geom.width}, v.scale);
        int width = std::max(size.width, 1), height = std::max(size.height, 1);
        // For a top-level panel, a width or height the person gave is kept while the panel's size
        // is unchanged and the scaled value differs from it by at most 1 pixel, so rounding does
        // not undo the person's size.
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
            const GdkRectangle screen = Placement::work_area();
            const GtkBorder& frame = placement_.frame();
            const int fw = frame.left + frame.right, fh = frame.top + frame.bottom;
            // Nor more than the person gave it.
            const int capW = v.capWidth > 0 ? v.capWidth : screen.width;
            // A cap of 0 or less means the person gave no size, and the screen is the limit.
            const int capH = v.capHeight > 0 ? v.capHeight : screen.height;
            int w = std::min({width, screen.width - fw, capW});
            // Example: a panel 1200 high on a work area 1000 high with frames totalling 40 gets h
            // = 960, so it scrolls vertically and its width grows by the scroll bar.
            int h = std::min({height, screen.height - fh, capH});
            // A window cut to the screen's height scrolls that way: its scroll
            // bar takes room of its own, or the content would be cut across too;
            // a width the person gave holds it.
            if (height > h && p.geom.width != v.keptPanelWidth)
                w = std::min({width + Placement::scroll_bar(v, GTK_ORIENTATION_VERTICAL),
                              screen.width - fw, capW});
            // When place_window returns true, the window is placed beside another in the last step
            // of sync.
            if (p.visible && placement_.place_window(p, v, w, h, width))
                besideDue_.insert(p.handle);
            w = std::min(w, capW);
            h = std::min(h, capH);
            // A hidden window is shown at the toolkit's own idea of its size
            // unless asked again; a window manager would keep that size on
            // the screen by moving the window.
            const bool showing = p.visible && !gtk_widget_get_visible(v.top);
            // The resize is asked for when the window is about to be shown, or when the size
            // differs from the one last asked.
            if (showing || w != v.askedWidth || h != v.askedHeight) {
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
                    // Only the last kUnansweredKept sizes are kept; the oldest is dropped first.
                    if (v.unanswered.size() >= kUnansweredKept)
                        v.unanswered.erase(v.unanswered.begin());
                    v.unanswered.emplace_back(w, h);
                }
            }
            // A panel listed among the model's popups is made modal; any other panel is made
            // non-modal.
            gtk_window_set_modal(GTK_WINDOW(v.top), belongs_to_popup(p.handle));
        } else if (Panel* parent = model::panel(p.parent)) {
            View& pv = ensure_view(*parent);
            // A child's position uses its parent's scale, while its size uses its own view's
            // scale.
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
        // Reports false for a panel without a view or one whose top widget is hidden.
        if (!v || !p || !gtk_widget_get_visible(v->top)) return false;
        scale = v->scale;
        width = gtk_widget_get_allocated_width(v->fixed);
        height = gtk_widget_get_allocated_height(v->fixed);
        out.clear();
        // Hidden widgets are skipped. A Decoration widget is marked as a frame, and labels never
        // are.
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
        // Only top-level panels that are shown and have a GDK window are reported.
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
        // True when the place last recorded for the window matches where its frame stands now.
        out.placeHeard = v->hasPlace && v->atX == f.x && v->atY == f.y;
        const GdkRectangle screen = Placement::work_area();
        out.screen = {screen.y, screen.x, screen.height, screen.width};
        out.contentWidth = gtk_widget_get_allocated_width(v->fixed);
        out.contentHeight = gtk_widget_get_allocated_height(v->fixed);
        out.scrolls = v->scroller && (out.contentWidth > out.window.width ||
                                      out.contentHeight > out.window.height);
        // The scroller's child holds the fixed container, so its allocation is the part of the
        // content in view.
        if (GtkWidget* port = v->scroller ? gtk_bin_get_child(GTK_BIN(v->scroller)) : nullptr) {
            out.viewWidth = gtk_widget_get_allocated_width(port);
            out.viewHeight = gtk_widget_get_allocated_height(port);
        }
        std::vector<int> tree;
        members(panel, tree);
        // The boxes of every shown panel in the window tree are given in the top panel's fixed
        // coordinates. A child panel adds its frame as a box carrying its title.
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
                b.dimmed = !gtk_widget_is_sensitive(widget);
                out.boxes.push_back(std::move(b));
            };
            if (q != panel) add(0, false, true, qp->title, w->top);
            for (const auto& c : qp->controls) {
                add(c->id, false, c->kind == CtrlKind::Decoration, c->label, w->widgets[c->id]);
                // add skips hidden widgets, so this checks that the last box really belongs to
                // this control's widget before details are attached to it.
                const bool added = !out.boxes.empty() && out.boxes.back().control == c->id &&
                                   out.boxes.back().panel == q && !out.boxes.back().label;
                if (added && c->kind == CtrlKind::Numeric) {
                    GtkWidget* box = w->widgets[c->id];
                    GtkEntry* e = number_entry(box);
                    auto* arrows =
                        static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(box), "corvane-arrows"));
                    out.boxes.back().shown = gtk_entry_get_text(e);
                    // A Numeric control counts as editable if its entry is editable or its arrows
                    // are shown.
                    out.boxes.back().editable = gtk_editable_get_editable(GTK_EDITABLE(e)) ||
                                                gtk_widget_get_visible(arrows);
                }
                if (added && c->kind == CtrlKind::String) {
                    GtkWidget* e = w->widgets[c->id];
                    out.boxes.back().shown = gtk_entry_get_text(GTK_ENTRY(e));
                    out.boxes.back().editable = gtk_editable_get_editable(GTK_EDITABLE(e));
                }
                // Each heading records its text, the pixel width of that text and the width the
                // label was given. Cells are read through their event boxes, and a missing cell
                // reads as empty.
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
                    for (int row = 1; c->table && row <= c->table->rows; ++row) {
                        auto& cells = out.boxes.back().cells.emplace_back();
                        for (int col = 1; col <= c->table->cols; ++col) {
                            GtkWidget* l = gtk_grid_get_child_at(GTK_GRID(grid), col, row);
                            if (l && GTK_IS_BIN(l)) l = gtk_bin_get_child(GTK_BIN(l));
                            cells.push_back(l && GTK_IS_LABEL(l) ? gtk_label_get_text(GTK_LABEL(l))
                                                                 : "");
                        }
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
        // Only top-level panels that have a GDK window can be resized. Sizing the GDK window
        // directly leaves askedWidth and askedHeight as they were.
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

    // True when the handle appears in the model's list of popups.
    static bool belongs_to_popup(int p) {
        const auto& pop = model::state().popups;
        return std::find(pop.begin(), pop.end(), p) != pop.end();
    }
};

// GTK is set up once per process, and later calls only make a new backend. nullptr means
// gtk_init_check failed, for example when there is no display.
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

// Like the other helpers below, this does nothing, or returns false or nullptr, while no backend
// exists.
void note_place(int panel) {
    if (g_backend) g_backend->note_place(panel);
}

// False during sync_panel, so changes made by sync itself can be told apart from those made by the
// person.
bool live() { return g_backend && !g_backend->syncing(); }

View* find_view(int panel) { return g_backend ? g_backend->view(panel) : nullptr; }

bool cut_to_screen(const View& v, int width, int height) {
    return g_backend && g_backend->cut_to_screen(v, width, height);
}

void mark_changed(int panel) {
    if (g_backend) g_backend->panel_changed(panel);
}

}  // namespace gtk_internal

// Makes create the factory for window backends.
void UseGtkBackend() { SetWindowBackendFactory(create); }

void GtkFlush() {
    if (!g_backend) return;
    // Syncs, handles every pending event without blocking, then syncs again so that changes caused
    // by those events are shown too.
    g_backend->sync();
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    g_backend->sync();
}

bool GtkPanelBoxes(int panel, double& scale, int& width, int& height,
                   std::vector<ScreenBox>& boxes) {
    if (!g_backend) return false;
    // Each public query below flushes first, so it reports on windows that show the model's latest
    // state.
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
// The pixels are packed as 0xRRGGBB with any alpha ignored. Rows are read by rowstride, since a
// row may be padded: a pixel of 0x12, 0x34, 0x56 gives 0x123456.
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
    // Waits for the display to handle the requests already sent, so the sizes and pixels read
    // below are current.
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
    // The whole window is invalidated and the queue flushed after the sync, so the window is
    // redrawn on top of the others before its pixels are copied.
    gdk_window_invalidate_rect(w, nullptr, TRUE);
    gdk_display_sync(gdk_window_get_display(w));
    GtkFlush();
    width = gdk_window_get_width(w);
    height = gdk_window_get_height(w);
    return copy_pixels(w, width, height, pixels);
}

}  // namespace corvane::ui
