// Controls of the model: values as each kind stores them, and attributes.
#include <algorithm>
#include <cmath>

#include "model.hpp"

namespace corvane::ui {
namespace model {
namespace {

// Kinds that `store` collapses to 0 or 1. Any nonzero input becomes 1.0, so 0.3 is stored as 1.0.
bool is_binary(CtrlKind k) {
    return k == CtrlKind::Led || k == CtrlKind::CommandButton || k == CtrlKind::ToggleButton ||
           k == CtrlKind::CheckBox || k == CtrlKind::BinarySwitch || k == CtrlKind::RadioButton;
}

}  // namespace

// Dispatches on the control's kind. Text kinds take only text. A Ring takes only a value equal to
// one of its items. Table, Graph and Decoration keep no single value. Every other kind takes a
// number, then collapses it for binary kinds, rounds it for Int, and clamps it. Example: Int, min
// 0, max 10, input 12.7 rounds to 13, then clamps to 10.
int store(Control& c, const Value& v) {
    switch (c.kind) {
        case CtrlKind::String:
        case CtrlKind::TextMessage:
            if (!v.is_text()) return kUiTypeMismatch;
            c.value = v;
            return kUiOk;
        case CtrlKind::Ring: {
            // Linear search: with duplicate item values the first match sets `index`. With no
            // match, `index` and `value` stay as they were.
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
            // Numeric kinds refuse text instead of parsing it.
            if (v.is_text()) return kUiTypeMismatch;
            double x = v.number();
            if (is_binary(c.kind)) x = x != 0.0 ? 1.0 : 0.0;
            // `nearbyint` uses the current rounding mode; by default a half rounds to even, so 2.5
            // becomes 2.
            if (c.type == DataType::Int) x = std::nearbyint(x);
            // Example with min 5, max 2 and input 0: max(0,5) gives 5, then min(5,2) gives 2. A
            // NaN input passes both comparisons and is stored as NaN.
            c.value = std::min(std::max(x, c.min), c.max);  // min > max set from code: max wins
            return kUiOk;
        }
    }
}

// `min` and `max` are copied before the first `store`, so the initial value is already clamped and
// rounded. For a Ring, `store` runs before any items exist and fails, leaving 0.0. The items block
// then sets the first item. Table and Graph also keep 0.0, because `store` refuses them. `store`'s
// status is ignored here.
void init_control(Control& c, const CtrlDef& d) {
    c.id = d.id;
    c.kind = d.kind;
    c.type = d.type;
    c.label = d.label;
    c.geom = {d.top, d.left, d.height, d.width};
    c.dimmed = d.dimmed;
    c.visible = d.visible;
    // Only Numeric and String controls can be indicators; the flag is dropped for other kinds.
    c.indicator = d.indicator && (d.kind == CtrlKind::Numeric || d.kind == CtrlKind::String);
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
    // Any control with items starts on item 0, overriding the value stored above.
    if (!c.items.empty()) {
        c.index = 0;
        c.value = c.items[0].value;
    }
    // Labels are copied up to the smaller of the two counts. Extra definition labels are dropped;
    // missing ones stay as `resize` left them.
    if (d.kind == CtrlKind::Table) {
        c.table = std::make_unique<Table>();
        c.table->resize(d.rows, d.columns);
        for (std::size_t i = 0; i < d.rowLabels.size() && i < c.table->rowLabels.size(); ++i)
            c.table->rowLabels[i] = d.rowLabels[i];
        for (std::size_t i = 0; i < d.columnLabels.size() && i < c.table->colLabels.size(); ++i)
            c.table->colLabels[i] = d.columnLabels[i];
        for (std::size_t i = 0; i < d.columnTypes.size() && i < c.table->colTypes.size(); ++i) {
            c.table->colTypes[i] = d.columnTypes[i];
            // String columns get an empty text in every cell, so those cells hold text rather than
            // a default Value. Cells are addressed 1-based, as (column i+1, row r).
            if (d.columnTypes[i] == DataType::String)
                for (int r = 1; r <= c.table->rows; ++r) c.table->at(int(i) + 1, r).v = "";
        }
    }
    // Only Graph controls get a Graph record. Scaling, log and grid settings keep the AxisState
    // defaults.
    if (d.kind == CtrlKind::Graph) {
        c.graph = std::make_unique<Graph>();
        c.graph->ax.name = d.xName;
        c.graph->ay.name = d.yName;
        c.graph->plotBg = d.plotBgColor;
    }
}

}  // namespace model

using namespace model;

// Notifies only when `store` accepts the value, so a rejected value leaves the control and the
// display unchanged.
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
    // A Ring with no selected item (index -1, for example one without items) reports out of range
    // instead of a stale value.
    if (c->kind == CtrlKind::Ring && c->index < 0) return kUiOutOfRange;
    out = c->value;
    return kUiOk;
}

// Text attributes must get text and every other attribute a number. `n` truncates toward zero, so
// 2.9 becomes 2.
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
    // Every attribute at or after XName in the enum is a graph attribute and needs a Graph record.
    if (a >= Attr::XName && !g) return kUiBadAttribute;
    switch (a) {
        case Attr::Dimmed: c->dimmed = n != 0; break;
        case Attr::Visible: c->visible = n != 0; break;
        case Attr::LabelText: c->label = v.text(); break;
        case Attr::LabelVisible: c->labelVisible = n != 0; break;
        case Attr::Top: c->geom.top = n; break;
        case Attr::Left: c->geom.left = n; break;
        // A negative height or width is stored as 0.
        case Attr::Height: c->geom.height = std::max(n, 0); break;
        case Attr::Width: c->geom.width = std::max(n, 0); break;
        case Attr::DataType:
            if (c->kind != CtrlKind::Numeric || n < 0 || n > 1) return kUiBadAttribute;
            c->type = static_cast<DataType>(n);
            // Re-storing the current value applies the new type at once; switching to Int rounds
            // 3.6 to 4.
            store(*c, c->value);
            break;
        case Attr::MinValue:
            c->min = x;
            // Re-storing clamps the current value into the new range. A value of 8 becomes 5 when
            // the max is set to 5.
            store(*c, c->value);
            break;
        case Attr::MaxValue:
            c->max = x;
            store(*c, c->value);
            break;
        case Attr::Increment: c->increment = x; break;
        // Precision is kept within 0 to 15 digits.
        case Attr::Precision: c->precision = std::clamp(n, 0, 15); break;
        case Attr::OnText: c->onText = v.text(); break;
        case Attr::OffText: c->offText = v.text(); break;
        case Attr::OnColor: c->onColor = n; break;
        case Attr::OffColor: c->offColor = n; break;
        case Attr::TextColor: c->textColor = n; break;
        case Attr::TextBold: c->bold = n != 0; break;
        case Attr::CallbackData: return kUiBadAttribute;  // InstallCtrlCallback sets it
        case Attr::Indicator:
            if (c->kind != CtrlKind::Numeric && c->kind != CtrlKind::String) return kUiBadAttribute;
            c->indicator = n != 0;
            break;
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
            // Shrinking drops cursors from the end, and growing appends default cursors. The
            // active cursor is pulled into 1..max(n,1): active 7 with n 3 becomes 3, and with 0
            // cursors it stays 1.
            g->cursors.resize(std::size_t(n));
            g->activeCursor = std::clamp(g->activeCursor, 1, std::max(n, 1));
            break;
        case Attr::ActiveCursor:
            // Cursors are numbered from 1.
            if (n < 1 || n > int(g->cursors.size())) return kUiOutOfRange;
            g->activeCursor = n;
            break;
    }
    // Every accepted attribute notifies, even when the value did not change.
    changed(p, c);
    return kUiOk;
}

int GetCtrlAttribute(int p, int id, Attr a, Value& out) {
    int st;
    Control* c = control(p, id, st);
    if (!c) return st;
    const Graph* g = c->graph.get();
    // Applies the same graph-attribute rule as SetCtrlAttribute, so any attribute from XName on
    // fails on a non-graph control.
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
        case Attr::Indicator: out = c->indicator; break;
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

}  // namespace corvane::ui
