// Panels of the model: the run time, resources, loading, showing and
// discarding panels, and their attributes.
#include <algorithm>
#include <utility>

#include "model.hpp"

namespace corvane::ui {
namespace model {

// Function-local static: built on first use, and every function here shares this one State.
// ResetRunTime empties its contents but never replaces it.
State& state() {
    static State s;
    return s;
}

// Null both for handles never issued and for panels already discarded. The walk up the parents in
// belongs_to_top_popup and DiscardPanel's unlinking rely on that null.
Panel* panel(int handle) {
    auto& ps = state().panels;
    auto it = ps.find(handle);
    return it == ps.end() ? nullptr : it->second.get();
}

Control* Panel::find(int id) {
    for (auto& c : controls)
        if (c->id == id) return c.get();
    return nullptr;
}

// Status tells which lookup failed: kUiBadPanel when the panel handle is unknown, kUiBadControl
// when that panel has no control with the id.
Control* control(int p, int id, int& status) {
    Panel* pp = panel(p);
    if (!pp) {
        status = kUiBadPanel;
        return nullptr;
    }
    Control* c = pp->find(id);
    status = c ? kUiOk : kUiBadControl;
    return c;
}

// Changes to a graph control whose refresh is off are not passed on. Any other change, including
// one with no control, asks the backend, if there is one, to redraw panel p.
void changed(int p, const Control* c) {
    if (c && c->graph && !c->graph->refresh) return;
    if (auto& b = state().backend) b->panel_changed(p);
}

// Climbs from p through its parents. Example: with popups [5, 9] and panel 12 a child of 9, the
// result is true for 12 but false for 5, since only the top popup counts.
bool belongs_to_top_popup(int p) {
    const auto& pop = state().popups;
    if (pop.empty()) return false;
    for (Panel* pp = panel(p); pp; pp = panel(pp->parent))
        if (pp->handle == pop.back()) return true;
    return false;
}

namespace {

// Static, so SetWindowBackendFactory may run before InitRunTime. A null factory makes InitRunTime
// fall back to the headless backend.
BackendFactory& window_factory() {
    static BackendFactory f = nullptr;
    return f;
}

}  // namespace
}  // namespace model

using namespace model;

// Non-text values get a reference to a static empty string, which stays valid after this Value is
// gone.
const std::string& Value::text() const {
    static const std::string empty;
    return is_text() ? std::get<std::string>(v_) : empty;
}

const char* UiStatusText(int status) {
    switch (status) {
        case kUiOk: return "success";
        case kUiBadPanel: return "invalid panel handle";
        case kUiBadControl: return "invalid control id";
        case kUiBadAttribute: return "attribute does not apply to the control";
        case kUiTypeMismatch: return "value of the wrong type";
        case kUiOutOfRange: return "index out of range";
        case kUiNoResource: return "panel resource not found";
        case kUiNotInitialised: return "user interface not initialised";
        case kUiFileError: return "file could not be written";
        case kUiNoDisplay: return "no display for interactive use";
        case kUiNoPopup: return "no popup installed";
        case kUiOutOfMemory: return "out of memory";
        // Positive values count as success because calls such as LoadPanel return handles and
        // ConfirmPopup returns 1 through the same int.
        default: return status > 0 ? "success" : "unknown user-interface error";
    }
}

void SetWindowBackendFactory(BackendFactory factory) { window_factory() = factory; }
UiMode InitRunTime(int argc, char** argv, UiMode mode) {
    auto& s = state();
    s.backend.reset();
    // The factory may return null. The mode set next then reports the backend actually obtained,
    // not the one asked for.
    if (mode != UiMode::Headless && window_factory()) s.backend.reset(window_factory()(argc, argv));
    s.mode = s.backend ? UiMode::Window : UiMode::Headless;
    // From here on a backend always exists, so the popup functions call it without checking.
    if (!s.backend) s.backend = make_headless_backend();
    s.initialised = true;
    return s.mode;
}

UiMode CurrentUiMode() { return state().mode; }

// Only top-level panels are discarded directly; DiscardPanel removes their children. Handles are
// gathered first because discarding erases from panels. Backend, resources and handle numbering
// are left as they were.
void ResetRunTime() {
    auto& s = state();
    std::vector<int> tops;
    for (auto& [h, p] : s.panels)
        if (p->parent == 0) tops.push_back(h);
    for (int h : tops) DiscardPanel(h);
    s.panels.clear();
    s.popups.clear();
    s.events.clear();
    s.script.clear();
    s.confirms.clear();
    s.files.clear();
    s.dirs.clear();
    s.popupLog.clear();
    s.quit = false;
    s.waitCursor = false;
}

// Keyed by name, so registering a name again replaces the earlier definition.
void RegisterResource(const ResourceDef& r) { state().resources[std::string(r.name)] = r; }

std::vector<ResourceDef> RegisteredResources() {
    std::vector<ResourceDef> out;
    for (const auto& [name, r] : state().resources) out.push_back(r);
    return out;
}

// Needs InitRunTime first. Parent 0 loads a top-level panel. If several definitions share panelId,
// the last one wins, since the loop does not stop at the first match.
int LoadPanel(int parent, std::string_view resource, int panelId) {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    Panel* par = nullptr;
    if (parent != 0 && !(par = panel(parent))) return kUiBadPanel;
    auto it = s.resources.find(resource);
    if (it == s.resources.end()) return kUiNoResource;
    const PanelDef* def = nullptr;
    for (const PanelDef& d : it->second.panels)
        if (d.id == panelId) def = &d;
    if (!def) return kUiNoResource;
    auto p = std::make_unique<Panel>();
    p->handle = s.nextHandle++;
    p->parent = parent;
    p->resourcePanel = panelId;
    p->resource = resource;
    p->title = def->title;
    p->geom = {def->top, def->left, def->height, def->width};
    // 1 when the definition gives a position, 0 when it sits at the origin. Every later move
    // increments it.
    p->placeSerial = def->top != 0 || def->left != 0 ? 1 : 0;
    p->closeCtrl = def->closeCtrl;
    p->callback = def->callback;
    for (const CtrlDef& cd : def->controls) {
        auto c = std::make_unique<Control>();
        init_control(*c, cd);
        p->controls.push_back(std::move(c));
    }
    int h = p->handle;
    // The child is listed on its parent so that DiscardPanel takes it down with the parent.
    if (par) par->children.push_back(h);
    s.panels.emplace(h, std::move(p));
    return h;
}

static int set_visible(int p, bool on) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    pp->visible = on;
    if (on) {
        // A display counter that only grows: each show stamps a newer number, so a panel shown
        // later ranks above earlier ones. Hiding leaves the number alone.
        pp->shownOrder = ++state().displays;
        // A window placed beside this one stands above it where the two overlap.
        for (auto& [h, q] : state().panels)
            if (q->visible && q->beside == p) {
                q->shownOrder = ++state().displays;
                changed(h);
            }
    }
    changed(p);
    return kUiOk;
}
int DisplayPanel(int p) { return set_visible(p, true); }
int HidePanel(int p) { return set_visible(p, false); }

// Order matters. Children go first, then the Discard callback, then every reference in the parent,
// popup stack and event queue. The map entry is erased last, because erasing it frees pp.
int DiscardPanel(int p) {
    auto& s = state();
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    // The flag makes a nested discard of the same panel return at once, instead of firing
    // callbacks twice or erasing the panel under the outer call.
    if (pp->discarding) return kUiOk;  // a Discard callback discarding its own panel
    pp->discarding = true;
    // Iterates a copy, because each child's discard erases it from this vector.
    for (int child : std::vector<int>(pp->children)) DiscardPanel(child);
    fire_panel(p, Event::Discard);
    if (Panel* par = panel(pp->parent)) std::erase(par->children, p);
    std::erase(s.popups, p);
    std::erase_if(s.events, [p](const QueuedEvent& e) { return e.panel == p; });
    if (s.backend) s.backend->panel_discarded(p);
    s.panels.erase(p);
    return kUiOk;
}

int SetPanelPos(int p, int top, int left) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    pp->geom.top = top;
    pp->geom.left = left;
    ++pp->placeSerial;
    // An explicit position ends the beside link, so showing the former anchor no longer raises
    // this panel.
    pp->beside = 0;
    changed(p);
    return kUiOk;
}

// Example: an anchor at top 10, left 20, width 300 with gap 8 places p at top 10, left 328. A
// panel cannot be beside itself.
int SetPanelBeside(int p, int anchor, int gap) {
    Panel* pp = panel(p);
    Panel* a = panel(anchor);
    if (!pp || !a || anchor == p) return kUiBadPanel;
    pp->geom.top = a->geom.top;
    pp->geom.left = a->geom.left + a->geom.width + gap;
    ++pp->placeSerial;
    pp->beside = anchor;
    pp->besideGap = gap;
    changed(p);
    return kUiOk;
}

int SetPanelAttribute(int p, PanelAttr a, const Value& v) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    // Title takes only text, and every other attribute only a number. The number is truncated to
    // int, and negative sizes become 0.
    if ((a == PanelAttr::Title) != v.is_text()) return kUiTypeMismatch;
    int n = int(v.number());
    switch (a) {
        case PanelAttr::Title: pp->title = v.text(); break;
        case PanelAttr::Visible: pp->visible = n != 0; break;
        case PanelAttr::Top:
        case PanelAttr::Left:
            (a == PanelAttr::Top ? pp->geom.top : pp->geom.left) = n;
            ++pp->placeSerial;
            pp->beside = 0;
            break;
        case PanelAttr::Height: pp->geom.height = std::max(n, 0); break;
        case PanelAttr::Width: pp->geom.width = std::max(n, 0); break;
        case PanelAttr::Dimmed: pp->dimmed = n != 0; break;
        case PanelAttr::CloseCtrl: pp->closeCtrl = n; break;
        // These two are refused before changed(), so no redraw is asked.
        case PanelAttr::CallbackData:
        case PanelAttr::Parent: return kUiBadAttribute;
    }
    changed(p);
    return kUiOk;
}

int GetPanelAttribute(int p, PanelAttr a, Value& out) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    switch (a) {
        case PanelAttr::Title: out = pp->title; break;
        case PanelAttr::Visible: out = pp->visible; break;
        case PanelAttr::Top: out = pp->geom.top; break;
        case PanelAttr::Left: out = pp->geom.left; break;
        case PanelAttr::Height: out = pp->geom.height; break;
        case PanelAttr::Width: out = pp->geom.width; break;
        case PanelAttr::Dimmed: out = pp->dimmed; break;
        case PanelAttr::CloseCtrl: out = pp->closeCtrl; break;
        case PanelAttr::Parent: out = pp->parent; break;
        case PanelAttr::CallbackData: return kUiBadAttribute;
    }
    return kUiOk;
}

}  // namespace corvane::ui
