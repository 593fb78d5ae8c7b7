// Callbacks: installing them, and firing them for user input (a backend's,
// or a test's Simulate* calls).
#include <algorithm>

#include "model.hpp"

namespace corvane::ui {
namespace model {

int fire(int p, int id, Event e, int d1, int d2) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    if (c->callback) c->callback(p, id, e, c->callbackData, d1, d2);
    return kUiOk;
}

int fire_panel(int p, Event e, int d1) {
    if (Panel* pp = panel(p); pp && pp->callback) return pp->callback(p, e, pp->callbackData, d1, 0);
    return 0;
}

}  // namespace model

using namespace model;

int InstallPanelCallback(int p, PanelCallback cb, void* data) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    pp->callback = cb;
    pp->callbackData = data;
    return kUiOk;
}

int InstallCtrlCallback(int p, int id, CtrlCallback cb, void* data) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    c->callback = cb;
    c->callbackData = data;
    return kUiOk;
}

int SimulateCommit(int p, int id, std::optional<Value> newValue) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    if (c->dimmed) return kUiOk;                           // a dimmed control takes no input
    if (newValue && c->indicator) return kUiBadAttribute;  // a result is not the person's
    if (newValue && !(*newValue == c->value)) {
        if ((st = store(*c, *newValue)) < 0) return st;
        changed(p, c);
        fire(p, id, Event::ValueChanged);
    }
    // A caller's callback may discard the panel: look the control up again.
    if ((st = fire(p, id, Event::Commit)) < 0) return kUiOk;
    if (belongs_to_top_popup(p)) state().events.push_back({kUserEventCommit, p, id});
    return kUiOk;
}

int SimulateEvent(int p, int id, Event e, int d1, int d2) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    if (c->dimmed) return kUiOk;
    if (e == Event::Commit) return SimulateCommit(p, id);
    return fire(p, id, e, d1, d2);
}

int SimulateClosePanel(int p) {
    if (!panel(p)) return kUiBadPanel;
    fire_panel(p, Event::Close);
    Panel* pp = panel(p);
    if (!pp || !pp->closeCtrl) return kUiOk;
    // Closing a modal popup counts as its closing control being pressed; a
    // window its callback left open closes as its own closing control does.
    if (belongs_to_top_popup(p))
        state().events.push_back({kUserEventCommit, p, pp->closeCtrl});
    else if (pp->visible)
        SimulateCommit(p, pp->closeCtrl);
    return kUiOk;
}

int SimulatePanelKey(int p, int key) {
    if (!panel(p)) return kUiBadPanel;
    // Escape closes the window as its close box does, unless its callback
    // took the key (returned nonzero): a prompt's Cancel, the main window.
    if (fire_panel(p, Event::KeyPress, key) == 0 && key == kKeyEscape && panel(p) &&
        panel(p)->parent == 0 && panel(p)->visible)
        return SimulateClosePanel(p);
    return kUiOk;
}

int SimulatePanelSizing(int p, int edges, Rect proposed) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    pp->sizing = proposed;
    fire_panel(p, Event::Sizing, edges);
    // The callback may have discarded the panel.
    if (!(pp = panel(p))) return kUiOk;
    const Rect r = *pp->sizing;
    pp->sizing.reset();
    pp->geom = {r.top, r.left, std::max(r.height, 0), std::max(r.width, 0)};
    changed(p);
    fire_panel(p, Event::SizeChanged);
    return kUiOk;
}

int GetSizingRect(int p, Rect& r) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    if (!pp->sizing) return kUiOutOfRange;
    r = *pp->sizing;
    return kUiOk;
}

int SetSizingRect(int p, const Rect& r) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    if (!pp->sizing) return kUiOutOfRange;
    pp->sizing = r;
    return kUiOk;
}

}  // namespace corvane::ui
