// Style and sizing of the GTK backend's panels: the compact widget style,
// the font per panel, and the screen layout that fits the definition's
// rectangles to what the widgets need at that font.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "gtk_internal.hpp"
#include "panel_layout.hpp"

namespace corvane::ui::gtk_internal {

// The compact style of panel widgets: little padding, no theme minimum
// sizes, the font chosen per panel (one class per pixel size).
constexpr int kMinFontPx = 10, kMaxFontPx = 13;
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

namespace {

bool has_text(CtrlKind k) {
    return k != CtrlKind::Led && k != CtrlKind::Graph && k != CtrlKind::Table &&
           k != CtrlKind::Decoration;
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

void set_font(View& v, int px) {
    GtkStyleContext* sc = gtk_widget_get_style_context(v.fixed);
    if (v.font)
        gtk_style_context_remove_class(sc, ("corvane-font-" + std::to_string(v.font)).c_str());
    v.font = px;
    gtk_style_context_add_class(sc, ("corvane-font-" + std::to_string(px)).c_str());
}

GtkRequisition minimum(GtkWidget* w) {
    gtk_widget_set_size_request(w, -1, -1);
    gtk_widget_queue_resize(w);  // the font may have changed: no cached size
    GtkRequisition min{};
    gtk_widget_get_preferred_size(w, &min, nullptr);
    return min;
}

}  // namespace

// Kinds whose label is their own text (buttons, frames, messages).
bool own_label(CtrlKind k) {
    return k == CtrlKind::CommandButton || k == CtrlKind::ToggleButton || k == CtrlKind::CheckBox ||
           k == CtrlKind::BinarySwitch || k == CtrlKind::RadioButton || k == CtrlKind::Decoration ||
           k == CtrlKind::TextMessage;
}

bool label_shown(const Control& c) {
    return c.visible && c.labelVisible && !c.label.empty() && !own_label(c.kind);
}

// What the screen layout depends on: geometry, visibility and texts that
// set a widget's size. Values that change while a test runs are not in it.
std::string layout_inputs(const Panel& p) {
    std::string s = std::to_string(p.geom.width) + "x" + std::to_string(p.geom.height);
    for (const auto& c : p.controls) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "|%d:%d:%d,%d,%d,%d:%d%d:", c->id, int(c->kind), c->geom.top,
                      c->geom.left, c->geom.height, c->geom.width, c->visible, c->labelVisible);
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

// The layout at the panel's font; when it needs a larger scale, the
// smallest readable font is tried before the panel grows.
void relayout(const Panel& p, View& v, double minScale) {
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
                // An LED is a small light: its name reads beside it, as a check box's does.
                it.labelBeside = c->kind == CtrlKind::Led;
            }
            items.push_back(it);
        }
        return model::layout_panel(std::max(p.geom.width, v.floorWidth),
                                   std::max(p.geom.height, v.floorHeight), items, minScale);
    };
    const int preferred = panel_font(p);
    model::PanelLayout best = measure(preferred);
    if (!(best.fits && best.scale <= minScale) && preferred > kMinFontPx) {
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
        gtk_widget_set_size_request(w, std::max(r->second.width, 1), std::max(r->second.height, 1));
        if (auto l = v.labelRects.find(c->id); l != v.labelRects.end())
            gtk_fixed_move(GTK_FIXED(v.fixed), v.labels[c->id], l->second.left, l->second.top);
    }
}

// Each column as wide as its heading and its widest cell, with room between
// texts, and the table's width to spare shared out; when the columns are wider
// than the table, the last one (a file name, say) takes what is left and
// shortens its texts from the front to fit.
void size_table_columns(const std::vector<std::vector<GtkWidget*>>& texts, int cols, int width) {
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
    if (cols > 0 && used < inner) {
        // Room to spare goes to the columns alike.
        for (int col = 1; col <= cols; ++col)
            widths[std::size_t(col)] += (inner - used) / cols + (col <= (inner - used) % cols);
    } else if (cols > 0) {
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

}  // namespace corvane::ui::gtk_internal
