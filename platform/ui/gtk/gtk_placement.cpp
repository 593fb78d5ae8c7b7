// Where the backend's windows stand on the screen: a window the program gave
// no place opens where the first one stays usable, one window beside another,
// and every window's frame stays on the work area.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include "gtk_internal.hpp"
#include "panel_layout.hpp"

namespace corvane::ui::gtk_internal {
namespace {

constexpr int kGap = 8;    // between a window and the one it stands beside
constexpr int kStep = 32;  // one window's offset from the next in a cascade
// The share of the first window, from its left, that windows placed over it
// leave in sight: where a panel's own controls start.
constexpr double kKeptPart = 0.6;

}  // namespace

const View* Placement::view(int p) const {
    auto it = views_.find(p);
    return it == views_.end() ? nullptr : &it->second;
}

void Placement::forget(int p) {
    if (home_ == p) home_ = 0;
    auto it = views_.find(p);
    const Panel* pp = model::panel(p);
    if (it == views_.end() || !pp || pp->parent) return;
    View v = it->second;
    const std::pair<std::string, int> kind{pp->resource, pp->resourcePanel};
    if (person_placed(v))
        personPlaces_[kind] = {v.atX, v.atY};
    else
        personPlaces_.erase(kind);
}

bool Placement::person_placed(View& v) {
    if (!v.personPlaced && v.hasPlace && (v.atX != v.givenX || v.atY != v.givenY))
        v.personPlaced = true;
    return v.personPlaced;
}

bool Placement::take_person_place(const Panel& p, View& v) {
    if (p.parent || v.hasPlace) return false;
    auto it = personPlaces_.find({p.resource, p.resourcePanel});
    if (it == personPlaces_.end()) return false;
    for (const auto& [q, w] : views_) {
        const Panel* qp = model::panel(q);
        if (q != p.handle && qp && qp->resource == p.resource &&
            qp->resourcePanel == p.resourcePanel && shown_window(q))
            return false;
    }
    v.hasPlace = v.personPlaced = true;
    v.atX = it->second.x;
    v.atY = it->second.y;
    return true;
}

void Placement::move(View& v, int x, int y) {
    v.hasPlace = true;
    v.atX = v.givenX = x;
    v.atY = v.givenY = y;
    gtk_window_move(GTK_WINDOW(v.top), x, y);
}

void Placement::place_beside(const Panel& p, View& v) {
    const GdkRectangle screen = work_area(), r = outer(v);
    const GdkPoint b = beside_or_own_place(p, r.width, r.height, screen);
    move(v, std::clamp(b.x, screen.x, screen.x + screen.width - r.width),
         std::clamp(b.y, screen.y, screen.y + screen.height - r.height));
}

GdkPoint Placement::beside_or_own_place(const Panel& p, int width, int height,
                                        const GdkRectangle& screen) {
    if (auto b = beside_place(p, width, screen)) return *b;
    return own_place(p.handle, width, height, screen);
}

GdkRectangle Placement::work_area() {
    GdkRectangle r{0, 0, 1280, 1024};
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
    if (!m && d && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    if (m) gdk_monitor_get_workarea(m, &r);
    return r;
}

double Placement::places_scale() const {
    double s = 1;
    for (const auto& [q, w] : views_) s = std::max(s, w.scale);
    return s;
}

int Placement::scroll_bar(const View& v, GtkOrientation o) {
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

GdkRectangle Placement::outer(const View& v) const {
    int w = v.askedWidth, h = v.askedHeight;
    GdkWindow* gw = gtk_widget_get_window(v.top);
    if (gw && gtk_widget_get_mapped(v.top)) {
        w = std::max(w, gdk_window_get_width(gw));
        h = std::max(h, gdk_window_get_height(gw));
    }
    return {v.atX, v.atY, std::max(w, 1) + frame_.left + frame_.right,
            std::max(h, 1) + frame_.top + frame_.bottom};
}

bool Placement::shown_window(int p) const {
    auto it = views_.find(p);
    const Panel* pp = model::panel(p);
    return it != views_.end() && pp && pp->visible && pp->parent == 0 && it->second.hasPlace;
}

GdkPoint Placement::own_place(int p, int width, int height, const GdkRectangle& screen) {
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
        const int y = std::clamp(base.y + k * kStep, screen.y, screen.y + screen.height - height);
        if (!taken(x, y)) return {x, y};
    }
    return base;
}

std::optional<GdkPoint> Placement::beside_place(const Panel& p, int width,
                                                const GdkRectangle& screen) const {
    Panel* a = model::panel(p.beside);
    if (!a || !a->visible || a->parent) return std::nullopt;
    const View* av = view(a->handle);
    if (!av || !av->hasPlace) return std::nullopt;
    const GdkRectangle r = outer(*av);
    const int gap = int(p.besideGap * places_scale() + 0.5);
    const int right = r.x + r.width + gap, left = r.x - gap - width;
    const int screenRight = screen.x + screen.width;
    if (right + width <= screenRight) return GdkPoint{right, r.y};
    // Its left side only where that leaves the first window alone: else the
    // rule of the windows without a place of their own.
    const bool clear = home_ == p.handle || home_ == p.beside || !shown_window(home_) ||
                       left + width <= outer(*view(home_)).x ||
                       left >= outer(*view(home_)).x + outer(*view(home_)).width;
    if (left >= screen.x && clear) return GdkPoint{left, r.y};
    return std::nullopt;
}

bool Placement::place_window(const Panel& p, View& v, int& w, int& h, int content) {
    bool due = false;
    const GdkRectangle screen = work_area();
    const int fw = frame_.left + frame_.right, fh = frame_.top + frame_.bottom;
    int width = w + fw;
    int height = h + fh;
    const bool kept = take_person_place(p, v);
    GdkPoint at{v.atX, v.atY};
    // The toolkit forgets where a hidden window was: it is put there again.
    bool moving = kept || !gtk_widget_get_visible(v.top) || v.placeAgain;
    v.placeAgain = false;
    const bool placeGiven = p.placeSerial > 0 && p.placeSerial != v.placeSerial;
    if (placeGiven) v.placeSerial = p.placeSerial;
    // A place the person gave outlives the program's places (beside another
    // window, a place of its own) unless it covers the first window's own
    // controls: then the program places it again.
    bool theirs = v.hasPlace && person_placed(v);
    if (theirs && home_ != p.handle && (kept || placeGiven || p.shownOrder != v.shownOrder) &&
        covers_home(at, width, height)) {
        theirs = v.personPlaced = false;
        if (!placeGiven) {
            at = own_place(p.handle, width, height, screen);
            moving = true;
        }
    }
    if (placeGiven && !theirs) {
        // Places are given in the definitions' units, one window beside
        // another: they are drawn larger by the largest scale of any window.
        const Rect given = model::scale_rect({p.geom.top, p.geom.left, 0, 0}, places_scale());
        at = {given.left, given.top};
        if (p.beside != 0) at = beside_or_own_place(p, width, height, screen);
        due = p.beside != 0;  // beside the other once that has its size
        moving = true;
    } else if (!v.hasPlace) {
        at = own_place(p.handle, width, height, screen);
        moving = true;
    } else if (home_ != p.handle && p.shownOrder != v.shownOrder &&
               covers_home(at, width, height)) {
        // Displayed again where it would cover the first window's own
        // controls: put where a window without a place of its own goes.
        at = own_place(p.handle, width, height, screen);
        moving = true;
    }
    // A window over the first one's right part keeps that one's left part
    // in sight: it is narrowed (and scrolls) rather than moved over it, nor
    // further over it than it stands (a frame may start a pixel short).
    int left = screen.x;
    if (home_ != p.handle && shown_window(home_)) {
        const GdkRectangle hr = outer(*view(home_));
        const int kept = hr.x + int(hr.width * kKeptPart);
        if (at.x > hr.x && at.x < hr.x + hr.width) left = std::min(at.x, kept);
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
    if (!moving && x == v.atX && y == v.atY) return due;
    move(v, x, y);
    return due;
}

bool Placement::covers_home(GdkPoint at, int width, int height) const {
    if (!shown_window(home_)) return false;
    const GdkRectangle h = outer(*view(home_));
    const int keptRight = h.x + int(h.width * kKeptPart);
    return at.x < keptRight && h.x < at.x + width && at.y < h.y + h.height && h.y < at.y + height;
}

bool Placement::cut_to_screen(const View& v, int width, int height) const {
    if (v.askedWidth < 0 || width > v.askedWidth || height > v.askedHeight) return false;
    const GdkRectangle screen = work_area();
    const bool wide = v.askedWidth + frame_.left + frame_.right > screen.width;
    const bool tall = v.askedHeight + frame_.top + frame_.bottom > screen.height;
    return (width < v.askedWidth || height < v.askedHeight) && (width == v.askedWidth || wide) &&
           (height == v.askedHeight || tall);
}

bool Placement::note_frame(View& v) {
    GdkWindow* gw = gtk_widget_get_window(v.top);
    if (!gw || !gtk_widget_get_mapped(v.top)) return true;
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    int x = 0, y = 0;
    gdk_window_get_origin(gw, &x, &y);
    const int w = gdk_window_get_width(gw), h = gdk_window_get_height(gw);
    frame_.left = gint16(std::max(0, x - r.x));
    frame_.top = gint16(std::max(0, y - r.y));
    frame_.right = gint16(std::max(0, r.x + r.width - x - w));
    frame_.bottom = gint16(std::max(0, r.y + r.height - y - h));
    const int fw = frame_.left + frame_.right;
    const bool grewLeft = v.hasPlace && v.seenWidth > 0 && w > v.seenWidth && r.x < v.atX;
    if (grewLeft && covers_home({r.x, r.y}, r.width, r.height) &&
        !covers_home({v.atX, v.atY}, v.seenWidth + fw, r.height)) {
        v.placeAgain = true;
        return false;
    }
    v.hasPlace = true;
    v.atX = r.x;
    v.atY = r.y;
    return true;
}

}  // namespace corvane::ui::gtk_internal
