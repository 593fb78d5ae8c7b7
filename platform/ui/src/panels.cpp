// Panels and controls of the model; the headless backend.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "model.hpp"

namespace corvane::ui {
namespace model {

State& state() {
    static State s;
    return s;
}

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

void changed(int p, const Control* c) {
    if (c && c->graph && !c->graph->refresh) return;
    if (auto& b = state().backend) b->panel_changed(p);
}

bool belongs_to_top_popup(int p) {
    const auto& pop = state().popups;
    if (pop.empty()) return false;
    for (Panel* pp = panel(p); pp; pp = panel(pp->parent))
        if (pp->handle == pop.back()) return true;
    return false;
}

namespace {

// Never blocks: performs scripted steps, and reports that nothing else can come.
class Headless final : public Backend {
  public:
    void panel_changed(int) override {}
    void panel_discarded(int) override {}
    bool process_events(bool) override {
        auto& s = state();
        if (s.script.empty()) return false;
        ScriptStep step = s.script.front();
        s.script.pop_front();
        if (step.panel == kTopPopup) step.panel = s.popups.empty() ? 0 : s.popups.back();
        if (step.event == Event::Close && step.control == 0)
            SimulateClosePanel(step.panel);
        else if (step.event == Event::Commit)
            SimulateCommit(step.panel, step.control, step.value);
        else
            SimulateEvent(step.panel, step.control, step.event);
        return true;
    }
    void message(std::string_view title, std::string_view text) override {
        std::fprintf(stderr, "%.*s: %.*s\n", int(title.size()), title.data(), int(text.size()),
                     text.data());
    }
    bool confirm(std::string_view, std::string_view) override {
        auto& q = state().confirms;
        if (q.empty()) return false;
        bool yes = q.front();
        q.pop_front();
        return yes;
    }
    std::optional<std::string> select_file(std::string_view, std::string_view, std::string_view,
                                           std::string_view, FileDialog) override {
        return take(state().files);
    }
    std::optional<std::string> select_dir(std::string_view, std::string_view) override {
        return take(state().dirs);
    }
    void wait_cursor(bool) override {}

  private:
    static std::optional<std::string> take(std::deque<std::optional<std::string>>& q) {
        if (q.empty()) return std::nullopt;
        auto v = std::move(q.front());
        q.pop_front();
        return v;
    }
};

BackendFactory& window_factory() {
    static BackendFactory f = nullptr;
    return f;
}

bool valid_cell(const Table& t, Point c) {
    return c.x >= 1 && c.x <= t.cols && c.y >= 1 && c.y <= t.rows;
}

Table* table_of(int p, int id, int& status) {
    Control* c = control(p, id, status);
    if (!c) return nullptr;
    if (!c->table) {
        status = kUiBadAttribute;
        return nullptr;
    }
    return c->table.get();
}

bool is_binary(CtrlKind k) {
    return k == CtrlKind::Led || k == CtrlKind::CommandButton || k == CtrlKind::ToggleButton ||
           k == CtrlKind::CheckBox || k == CtrlKind::BinarySwitch || k == CtrlKind::RadioButton;
}

// Stores a value as the control's kind takes it. Returns a status.
int store(Control& c, const Value& v) {
    switch (c.kind) {
        case CtrlKind::String:
        case CtrlKind::TextMessage:
            if (!v.is_text()) return kUiTypeMismatch;
            c.value = v;
            return kUiOk;
        case CtrlKind::Ring: {
            for (std::size_t i = 0; i < c.items.size(); ++i)
                if (c.items[i].value == v) {
                    c.index = int(i);
                    c.value = v;
                    return kUiOk;
                }
            return kUiOutOfRange;
        }
        case CtrlKind::Table:
        case CtrlKind::Graph:
        case CtrlKind::Decoration: return kUiBadAttribute;
        default: {
            if (v.is_text()) return kUiTypeMismatch;
            double x = v.number();
            if (is_binary(c.kind)) x = x != 0.0 ? 1.0 : 0.0;
            if (c.type == DataType::Int) x = std::nearbyint(x);
            c.value = std::min(std::max(x, c.min), c.max);  // min > max set from code: max wins
            return kUiOk;
        }
    }
}

int fire(int p, int id, Event e, int d1 = 0, int d2 = 0) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    if (c->callback) c->callback(p, id, e, c->callbackData, d1, d2);
    return kUiOk;
}

void fire_panel(int p, Event e, int d1 = 0) {
    if (Panel* pp = panel(p); pp && pp->callback) pp->callback(p, e, pp->callbackData, d1, 0);
}

void init_control(Control& c, const CtrlDef& d) {
    c.id = d.id;
    c.kind = d.kind;
    c.type = d.type;
    c.label = d.label;
    c.geom = {d.top, d.left, d.height, d.width};
    c.dimmed = d.dimmed;
    c.visible = d.visible;
    c.min = d.min;
    c.max = d.max;
    c.increment = d.increment;
    c.onText = d.onText;
    c.offText = d.offText;
    c.callback = d.callback;
    if (d.kind == CtrlKind::String || d.kind == CtrlKind::TextMessage) {
        c.type = DataType::String;
        c.value = d.text;
    } else {
        c.value = 0.0;
        store(c, d.value);
    }
    for (const ItemDef& it : d.items)
        c.items.push_back(
            {std::string(it.label), d.type == DataType::String ? Value(it.text) : Value(it.value)});
    if (!c.items.empty()) {
        c.index = 0;
        c.value = c.items[0].value;
    }
    if (d.kind == CtrlKind::Table) {
        c.table = std::make_unique<Table>();
        c.table->resize(d.rows, d.columns);
        for (std::size_t i = 0; i < d.rowLabels.size() && i < c.table->rowLabels.size(); ++i)
            c.table->rowLabels[i] = d.rowLabels[i];
        for (std::size_t i = 0; i < d.columnLabels.size() && i < c.table->colLabels.size(); ++i)
            c.table->colLabels[i] = d.columnLabels[i];
        for (std::size_t i = 0; i < d.columnTypes.size() && i < c.table->colTypes.size(); ++i) {
            c.table->colTypes[i] = d.columnTypes[i];
            if (d.columnTypes[i] == DataType::String)
                for (int r = 1; r <= c.table->rows; ++r) c.table->at(int(i) + 1, r).v = "";
        }
    }
    if (d.kind == CtrlKind::Graph) {
        c.graph = std::make_unique<Graph>();
        c.graph->ax.name = d.xName;
        c.graph->ay.name = d.yName;
        c.graph->plotBg = d.plotBgColor;
    }
}

}  // namespace

void Table::resize(int newRows, int newCols) {
    std::vector<Cell> next(std::size_t(newRows) * newCols);
    for (int r = 1; r <= std::min(rows, newRows); ++r)
        for (int c = 1; c <= std::min(cols, newCols); ++c)
            next[std::size_t(r - 1) * newCols + (c - 1)] = at(c, r);
    cells = std::move(next);
    rows = newRows;
    cols = newCols;
    rowLabels.resize(rows);
    colLabels.resize(cols);
    colTypes.resize(cols, DataType::Double);
}

}  // namespace model

using namespace model;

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
        default: return status > 0 ? "success" : "unknown user-interface error";
    }
}

void SetWindowBackendFactory(BackendFactory factory) { window_factory() = factory; }

UiMode InitRunTime(int argc, char** argv, UiMode mode) {
    auto& s = state();
    s.backend.reset();
    if (mode != UiMode::Headless && window_factory()) s.backend.reset(window_factory()(argc, argv));
    s.mode = s.backend ? UiMode::Window : UiMode::Headless;
    if (!s.backend) s.backend = std::make_unique<Headless>();
    s.initialised = true;
    return s.mode;
}

UiMode CurrentUiMode() { return state().mode; }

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

void RegisterResource(const ResourceDef& r) { state().resources[std::string(r.name)] = r; }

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
    p->closeCtrl = def->closeCtrl;
    p->callback = def->callback;
    for (const CtrlDef& cd : def->controls) {
        auto c = std::make_unique<Control>();
        init_control(*c, cd);
        p->controls.push_back(std::move(c));
    }
    int h = p->handle;
    if (par) par->children.push_back(h);
    s.panels.emplace(h, std::move(p));
    return h;
}

static int set_visible(int p, bool on) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    pp->visible = on;
    changed(p);
    return kUiOk;
}
int DisplayPanel(int p) { return set_visible(p, true); }
int HidePanel(int p) { return set_visible(p, false); }

int DiscardPanel(int p) {
    auto& s = state();
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    if (pp->discarding) return kUiOk;  // a Discard callback discarding its own panel
    pp->discarding = true;
    for (int child : std::vector<int>(pp->children)) DiscardPanel(child);
    fire_panel(p, Event::Discard);
    if (Panel* par = panel(pp->parent)) std::erase(par->children, p);
    std::erase(s.popups, p);
    std::erase_if(s.events, [p](const QueuedEvent& e) { return e.panel == p; });
    if (s.backend) s.backend->panel_discarded(p);
    s.panels.erase(p);
    return kUiOk;
}

int InstallPanelCallback(int p, PanelCallback cb, void* data) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    pp->callback = cb;
    pp->callbackData = data;
    return kUiOk;
}

int SetPanelPos(int p, int top, int left) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    pp->geom.top = top;
    pp->geom.left = left;
    changed(p);
    return kUiOk;
}

int SetPanelAttribute(int p, PanelAttr a, const Value& v) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    if ((a == PanelAttr::Title) != v.is_text()) return kUiTypeMismatch;
    int n = int(v.number());
    switch (a) {
        case PanelAttr::Title: pp->title = v.text(); break;
        case PanelAttr::Visible: pp->visible = n != 0; break;
        case PanelAttr::Top: pp->geom.top = n; break;
        case PanelAttr::Left: pp->geom.left = n; break;
        case PanelAttr::Height: pp->geom.height = std::max(n, 0); break;
        case PanelAttr::Width: pp->geom.width = std::max(n, 0); break;
        case PanelAttr::Dimmed: pp->dimmed = n != 0; break;
        case PanelAttr::CloseCtrl: pp->closeCtrl = n; break;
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

int InstallCtrlCallback(int p, int id, CtrlCallback cb, void* data) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    c->callback = cb;
    c->callbackData = data;
    return kUiOk;
}

int SetCtrlVal(int p, int id, const Value& v) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    st = store(*c, v);
    if (st == kUiOk) changed(p, c);
    return st;
}

int GetCtrlVal(int p, int id, Value& out) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    if (c->kind == CtrlKind::Table || c->kind == CtrlKind::Graph || c->kind == CtrlKind::Decoration)
        return kUiBadAttribute;
    if (c->kind == CtrlKind::Ring && c->index < 0) return kUiOutOfRange;
    out = c->value;
    return kUiOk;
}

int SetCtrlAttribute(int p, int id, Attr a, const Value& v) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    const bool textAttr = a == Attr::LabelText || a == Attr::OnText || a == Attr::OffText ||
                          a == Attr::XName || a == Attr::YName;
    if (textAttr != v.is_text()) return kUiTypeMismatch;
    const double x = v.number();
    const int n = int(x);
    Graph* g = c->graph.get();
    if (a >= Attr::XName && !g) return kUiBadAttribute;
    switch (a) {
        case Attr::Dimmed: c->dimmed = n != 0; break;
        case Attr::Visible: c->visible = n != 0; break;
        case Attr::LabelText: c->label = v.text(); break;
        case Attr::LabelVisible: c->labelVisible = n != 0; break;
        case Attr::Top: c->geom.top = n; break;
        case Attr::Left: c->geom.left = n; break;
        case Attr::Height: c->geom.height = std::max(n, 0); break;
        case Attr::Width: c->geom.width = std::max(n, 0); break;
        case Attr::DataType:
            if (c->kind != CtrlKind::Numeric || n < 0 || n > 1) return kUiBadAttribute;
            c->type = static_cast<DataType>(n);
            store(*c, c->value);
            break;
        case Attr::MinValue:
            c->min = x;
            store(*c, c->value);
            break;
        case Attr::MaxValue:
            c->max = x;
            store(*c, c->value);
            break;
        case Attr::Increment: c->increment = x; break;
        case Attr::Precision: c->precision = std::clamp(n, 0, 15); break;
        case Attr::OnText: c->onText = v.text(); break;
        case Attr::OffText: c->offText = v.text(); break;
        case Attr::OnColor: c->onColor = n; break;
        case Attr::OffColor: c->offColor = n; break;
        case Attr::TextColor: c->textColor = n; break;
        case Attr::TextBold: c->bold = n != 0; break;
        case Attr::CallbackData: return kUiBadAttribute;  // InstallCtrlCallback sets it
        case Attr::XName: g->ax.name = v.text(); break;
        case Attr::YName: g->ay.name = v.text(); break;
        case Attr::XLogScale: g->ax.log = n != 0; break;
        case Attr::YLogScale: g->ay.log = n != 0; break;
        case Attr::PlotBgColor: g->plotBg = n; break;
        case Attr::GridColor: g->grid = n; break;
        case Attr::XGrid: g->ax.grid = n != 0; break;
        case Attr::YGrid: g->ay.grid = n != 0; break;
        case Attr::LegendVisible: g->legend = n != 0; break;
        case Attr::RefreshGraph: g->refresh = n != 0; break;
        case Attr::NumCursors:
            if (n < 0 || n > 10) return kUiOutOfRange;
            g->cursors.resize(std::size_t(n));
            g->activeCursor = std::clamp(g->activeCursor, 1, std::max(n, 1));
            break;
        case Attr::ActiveCursor:
            if (n < 1 || n > int(g->cursors.size())) return kUiOutOfRange;
            g->activeCursor = n;
            break;
    }
    changed(p, c);
    return kUiOk;
}

int GetCtrlAttribute(int p, int id, Attr a, Value& out) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    const Graph* g = c->graph.get();
    if (a >= Attr::XName && !g) return kUiBadAttribute;
    switch (a) {
        case Attr::Dimmed: out = c->dimmed; break;
        case Attr::Visible: out = c->visible; break;
        case Attr::LabelText: out = c->label; break;
        case Attr::LabelVisible: out = c->labelVisible; break;
        case Attr::Top: out = c->geom.top; break;
        case Attr::Left: out = c->geom.left; break;
        case Attr::Height: out = c->geom.height; break;
        case Attr::Width: out = c->geom.width; break;
        case Attr::DataType: out = int(c->type); break;
        case Attr::MinValue: out = c->min; break;
        case Attr::MaxValue: out = c->max; break;
        case Attr::Increment: out = c->increment; break;
        case Attr::Precision: out = c->precision; break;
        case Attr::OnText: out = c->onText; break;
        case Attr::OffText: out = c->offText; break;
        case Attr::OnColor: out = c->onColor; break;
        case Attr::OffColor: out = c->offColor; break;
        case Attr::TextColor: out = c->textColor; break;
        case Attr::TextBold: out = c->bold; break;
        case Attr::CallbackData: return kUiBadAttribute;
        case Attr::XName: out = g->ax.name; break;
        case Attr::YName: out = g->ay.name; break;
        case Attr::XLogScale: out = g->ax.log; break;
        case Attr::YLogScale: out = g->ay.log; break;
        case Attr::PlotBgColor: out = g->plotBg; break;
        case Attr::GridColor: out = g->grid; break;
        case Attr::XGrid: out = g->ax.grid; break;
        case Attr::YGrid: out = g->ay.grid; break;
        case Attr::LegendVisible: out = g->legend; break;
        case Attr::RefreshGraph: out = g->refresh; break;
        case Attr::NumCursors: out = int(g->cursors.size()); break;
        case Attr::ActiveCursor: out = g->activeCursor; break;
    }
    return kUiOk;
}

// ---- rings ----------------------------------------------------------------

static Control* ring(int p, int id, int& st) {
    Control* c = control(p, id, st);
    if (c && c->kind != CtrlKind::Ring) {
        st = kUiBadAttribute;
        return nullptr;
    }
    return c;
}

int InsertListItem(int p, int id, int index, std::string_view label, const Value& value) {
    int st;
    Control* c = ring(p, id, st);
    if (!c) return st;
    if (value.is_text() != (c->type == DataType::String)) return kUiTypeMismatch;
    if (index < -1 || index > int(c->items.size())) return kUiOutOfRange;
    std::size_t at = index < 0 ? c->items.size() : std::size_t(index);
    c->items.insert(c->items.begin() + std::ptrdiff_t(at), {std::string(label), value});
    if (c->index < 0)
        c->index = 0;
    else if (int(at) <= c->index && c->items.size() > 1)
        ++c->index;
    c->value = c->items[std::size_t(c->index)].value;
    changed(p, c);
    return kUiOk;
}

int ClearListCtrl(int p, int id) {
    int st;
    Control* c = ring(p, id, st);
    if (!c) return st;
    c->items.clear();
    c->index = -1;
    changed(p, c);
    return kUiOk;
}

int GetNumListItems(int p, int id, int& count) {
    int st;
    Control* c = ring(p, id, st);
    if (!c) return st;
    count = int(c->items.size());
    return kUiOk;
}

int GetCtrlIndex(int p, int id, int& index) {
    int st;
    Control* c = ring(p, id, st);
    if (!c) return st;
    index = c->index;
    return kUiOk;
}

int SetCtrlIndex(int p, int id, int index) {
    int st;
    Control* c = ring(p, id, st);
    if (!c) return st;
    if (index < 0 || index >= int(c->items.size())) return kUiOutOfRange;
    c->index = index;
    c->value = c->items[std::size_t(index)].value;
    changed(p, c);
    return kUiOk;
}

int GetLabelFromIndex(int p, int id, int index, std::string& label) {
    int st;
    Control* c = ring(p, id, st);
    if (!c) return st;
    if (index < 0 || index >= int(c->items.size())) return kUiOutOfRange;
    label = c->items[std::size_t(index)].label;
    return kUiOk;
}

int GetValueFromIndex(int p, int id, int index, Value& value) {
    int st;
    Control* c = ring(p, id, st);
    if (!c) return st;
    if (index < 0 || index >= int(c->items.size())) return kUiOutOfRange;
    value = c->items[std::size_t(index)].value;
    return kUiOk;
}

// ---- tables ---------------------------------------------------------------

int SetTableCellVal(int p, int id, Point cell, const Value& v) {
    int st;
    Table* t = table_of(p, id, st);
    if (!t) return st;
    if (!valid_cell(*t, cell)) return kUiOutOfRange;
    if (v.is_text() != (t->colTypes[std::size_t(cell.x - 1)] == DataType::String))
        return kUiTypeMismatch;
    t->at(cell.x, cell.y).v = v;
    changed(p);
    return kUiOk;
}

int GetTableCellVal(int p, int id, Point cell, Value& out) {
    int st;
    Table* t = table_of(p, id, st);
    if (!t) return st;
    if (!valid_cell(*t, cell)) return kUiOutOfRange;
    out = t->at(cell.x, cell.y).v;
    return kUiOk;
}

int SetTableCellRangeVals(int p, int id, Rect r, std::span<const Value> values) {
    if (values.size() < std::size_t(std::max(r.height, 0)) * std::size_t(std::max(r.width, 0)))
        return kUiOutOfRange;
    std::size_t k = 0;
    // Column by column, as packets fill their columns.
    for (int col = r.left; col < r.left + r.width; ++col)
        for (int row = r.top; row < r.top + r.height; ++row)
            if (int st = SetTableCellVal(p, id, {col, row}, values[k++]); st < 0) return st;
    return kUiOk;
}

static int cell_attr(Cell& c, CellAttr a, const Value& v) {
    if (v.is_text()) return kUiTypeMismatch;
    int n = int(v.number());
    switch (a) {
        case CellAttr::Dimmed: c.dimmed = n != 0; break;
        case CellAttr::Mode:
            if (n < 0 || n > 2) return kUiOutOfRange;
            c.mode = static_cast<CellMode>(n);
            break;
        case CellAttr::BgColor: c.bg = n; break;
        case CellAttr::TextColor: c.fg = n; break;
        case CellAttr::TextBold: c.bold = n != 0; break;
    }
    return kUiOk;
}

static Value cell_attr_value(const Cell& c, CellAttr a) {
    switch (a) {
        case CellAttr::Dimmed: return c.dimmed;
        case CellAttr::Mode: return int(c.mode);
        case CellAttr::BgColor: return c.bg;
        case CellAttr::TextColor: return c.fg;
        case CellAttr::TextBold: return c.bold;
    }
    return 0;
}

int SetTableCellRangeAttribute(int p, int id, Rect r, CellAttr a, const Value& v) {
    int st;
    Table* t = table_of(p, id, st);
    if (!t) return st;
    if (r.height < 1 || r.width < 1 || !valid_cell(*t, {r.left, r.top}) ||
        !valid_cell(*t, {r.left + r.width - 1, r.top + r.height - 1}))
        return kUiOutOfRange;
    for (int row = r.top; row < r.top + r.height; ++row)
        for (int col = r.left; col < r.left + r.width; ++col)
            if ((st = cell_attr(t->at(col, row), a, v)) < 0) return st;
    changed(p);
    return kUiOk;
}

int SetTableCellAttribute(int p, int id, Point cell, CellAttr a, const Value& v) {
    return SetTableCellRangeAttribute(p, id, {cell.y, cell.x, 1, 1}, a, v);
}

int GetTableCellAttribute(int p, int id, Point cell, CellAttr a, Value& out) {
    int st;
    Table* t = table_of(p, id, st);
    if (!t) return st;
    if (!valid_cell(*t, cell)) return kUiOutOfRange;
    out = cell_attr_value(t->at(cell.x, cell.y), a);
    return kUiOk;
}

int SetTableRowAttribute(int p, int id, int row, CellAttr a, const Value& v) {
    int st;
    Table* t = table_of(p, id, st);
    if (!t) return st;
    return SetTableCellRangeAttribute(p, id, {row, 1, 1, t->cols}, a, v);
}

int GetTableRowAttribute(int p, int id, int row, CellAttr a, Value& out) {
    return GetTableCellAttribute(p, id, {1, row}, a, out);
}

static int table_label(int p, int id, bool row, int i, const std::string* set, std::string* get) {
    int st;
    Table* t = table_of(p, id, st);
    if (!t) return st;
    std::vector<std::string>& labels = row ? t->rowLabels : t->colLabels;
    if (i < 1 || i > int(labels.size())) return kUiOutOfRange;
    if (set) {
        labels[std::size_t(i - 1)] = *set;
        changed(p);
    }
    if (get) *get = labels[std::size_t(i - 1)];
    return kUiOk;
}

int SetTableRowLabel(int p, int id, int row, std::string_view label) {
    const std::string s(label);
    return table_label(p, id, true, row, &s, nullptr);
}
int GetTableRowLabel(int p, int id, int row, std::string& label) {
    return table_label(p, id, true, row, nullptr, &label);
}
int SetTableColumnLabel(int p, int id, int col, std::string_view label) {
    const std::string s(label);
    return table_label(p, id, false, col, &s, nullptr);
}
int GetTableColumnLabel(int p, int id, int col, std::string& label) {
    return table_label(p, id, false, col, nullptr, &label);
}

// Inserting or deleting shifts the cells and labels after the position.
static int reshape(int p, int id, bool rows, int first, int count, bool insert, DataType type) {
    int st;
    Table* t = table_of(p, id, st);
    if (!t) return st;
    const int size = rows ? t->rows : t->cols;
    if (insert) {
        if (first == -1) first = size + 1;
        if (first < 1 || first > size + 1 || count < 0 || count > 100000) return kUiOutOfRange;
    } else {
        if (first < 1 || first > size) return kUiOutOfRange;
        if (count == -1) count = size - first + 1;
        if (count < 0 || first + count - 1 > size) return kUiOutOfRange;
    }
    Table old = std::move(*t);
    const int nr = rows ? (insert ? old.rows + count : old.rows - count) : old.rows;
    const int nc = rows ? old.cols : (insert ? old.cols + count : old.cols - count);
    Table next;
    next.resize(nr, nc);
    // Maps a new index to the old one, or 0 for an inserted position.
    auto from = [&](int i) {
        if (insert) return i < first ? i : (i < first + count ? 0 : i - count);
        return i < first ? i : i + count;
    };
    for (int r = 1; r <= nr; ++r) {
        int orow = rows ? from(r) : r;
        if (orow) next.rowLabels[std::size_t(r - 1)] = old.rowLabels[std::size_t(orow - 1)];
        for (int c = 1; c <= nc; ++c) {
            int ocol = rows ? c : from(c);
            if (orow && ocol)
                next.at(c, r) = old.at(ocol, orow);
            else if (ocol == 0 && type == DataType::String)
                next.at(c, r).v = "";
            else if (orow == 0 && old.colTypes[std::size_t(ocol - 1)] == DataType::String)
                next.at(c, r).v = "";
        }
    }
    for (int c = 1; c <= nc; ++c) {
        int ocol = rows ? c : from(c);
        next.colLabels[std::size_t(c - 1)] = ocol ? old.colLabels[std::size_t(ocol - 1)] : "";
        next.colTypes[std::size_t(c - 1)] = ocol ? old.colTypes[std::size_t(ocol - 1)] : type;
    }
    next.active = {std::clamp(old.active.x, 1, std::max(nc, 1)),
                   std::clamp(old.active.y, 1, std::max(nr, 1))};
    *t = std::move(next);
    changed(p);
    return kUiOk;
}

int InsertTableRows(int p, int id, int before, int count, DataType type) {
    return reshape(p, id, true, before, count, true, type);
}
int InsertTableColumns(int p, int id, int before, int count, DataType type) {
    return reshape(p, id, false, before, count, true, type);
}
int DeleteTableRows(int p, int id, int first, int count) {
    return reshape(p, id, true, first, count, false, DataType::Double);
}
int DeleteTableColumns(int p, int id, int first, int count) {
    return reshape(p, id, false, first, count, false, DataType::Double);
}

int GetNumTableRows(int p, int id, int& rows) {
    int st;
    Table* t = table_of(p, id, st);
    if (t) rows = t->rows;
    return t ? kUiOk : st;
}
int GetNumTableColumns(int p, int id, int& cols) {
    int st;
    Table* t = table_of(p, id, st);
    if (t) cols = t->cols;
    return t ? kUiOk : st;
}
int SetActiveTableCell(int p, int id, Point cell) {
    int st;
    Table* t = table_of(p, id, st);
    if (!t) return st;
    if (!valid_cell(*t, cell)) return kUiOutOfRange;
    t->active = cell;
    changed(p);
    return kUiOk;
}
int GetActiveTableCell(int p, int id, Point& cell) {
    int st;
    Table* t = table_of(p, id, st);
    if (t) cell = t->active;
    return t ? kUiOk : st;
}

// ---- event loop, popups, scripted input -----------------------------------

int SimulateCommit(int p, int id, std::optional<Value> newValue) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    if (c->dimmed) return kUiOk;  // a dimmed control takes no input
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
    // Closing a modal popup counts as its closing control being pressed.
    if (Panel* pp = panel(p); pp && pp->closeCtrl && belongs_to_top_popup(p))
        state().events.push_back({kUserEventCommit, p, pp->closeCtrl});
    return kUiOk;
}

int SimulatePanelKey(int p, int key) {
    if (!panel(p)) return kUiBadPanel;
    fire_panel(p, Event::KeyPress, key);
    return kUiOk;
}

void ScriptInput(ScriptStep step) { state().script.push_back(std::move(step)); }
void ScriptConfirm(bool yes) { state().confirms.push_back(yes); }
void ScriptFileSelect(std::optional<std::string> path) { state().files.push_back(std::move(path)); }
void ScriptDirSelect(std::optional<std::string> path) { state().dirs.push_back(std::move(path)); }
const std::vector<PopupRecord>& PopupLog() { return state().popupLog; }

static void no_person(const char* what) {
    std::fprintf(stderr, "corvane: %s needs a person at a display, and there is none; ending it\n",
                 what);
}

int RunUserInterface() {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    s.quit = false;
    while (!s.quit) {
        if (!s.backend->process_events(true)) {
            no_person("the event loop");
            return kUiNoDisplay;
        }
    }
    return s.quitCode;
}

int QuitUserInterface(int code) {
    state().quit = true;
    state().quitCode = code;
    return kUiOk;
}

int InstallPopup(int p) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    pp->visible = true;
    state().popups.push_back(p);
    changed(p);
    return kUiOk;
}

int RemovePopup(bool discard) {
    auto& s = state();
    if (s.popups.empty()) return kUiNoPopup;
    int p = s.popups.back();
    s.popups.pop_back();
    std::erase_if(s.events, [](const QueuedEvent& e) { return e.number == kUserEventCommit; });
    if (discard) return DiscardPanel(p);
    return HidePanel(p);
}

int GetUserEvent(bool wait, int& p, int& id) {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    for (;;) {
        if (!s.events.empty()) {
            QueuedEvent e = s.events.front();
            s.events.pop_front();
            p = e.panel;
            id = e.control;
            return e.number;
        }
        if (!s.backend->process_events(wait) && wait) {
            // Nobody can answer: end the modal loop with its closing control.
            Panel* top = s.popups.empty() ? nullptr : panel(s.popups.back());
            if (top && top->closeCtrl) {
                p = top->handle;
                id = top->closeCtrl;
                return kUserEventCommit;
            }
            no_person("a modal wait without a closing control");
            std::exit(3);
        }
        if (!wait && s.events.empty()) return 0;
    }
}

int QueueUserEvent(int number, int p, int id) {
    if (number < kFirstUserEvent) return kUiOutOfRange;
    state().events.push_back({number, p, id});
    return kUiOk;
}

int MessagePopup(std::string_view title, std::string_view message) {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    s.popupLog.push_back({"message", std::string(title), std::string(message)});
    s.backend->message(title, message);
    return kUiOk;
}

int ConfirmPopup(std::string_view title, std::string_view message) {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    s.popupLog.push_back({"confirm", std::string(title), std::string(message)});
    return s.backend->confirm(title, message) ? 1 : 0;
}

int FileSelectPopup(std::string_view dir, std::string_view spec, std::string_view types,
                    std::string_view title, FileDialog kind, std::string& path) {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    s.popupLog.push_back({"file", std::string(title), std::string(dir)});
    auto chosen = s.backend->select_file(dir, spec, types, title, kind);
    if (!chosen) return 0;
    path = *chosen;
    return 1;
}

int DirSelectPopup(std::string_view dir, std::string_view title, std::string& path) {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    s.popupLog.push_back({"folder", std::string(title), std::string(dir)});
    auto chosen = s.backend->select_dir(dir, title);
    if (!chosen) return 0;
    path = *chosen;
    return 1;
}

int SetWaitCursor(bool on) {
    auto& s = state();
    s.waitCursor = on;
    if (s.backend) s.backend->wait_cursor(on);
    return kUiOk;
}

bool GetWaitCursor() { return state().waitCursor; }

}  // namespace corvane::ui
