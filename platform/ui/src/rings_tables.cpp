// Rings (lists of items) and tables (cells, labels, rows and columns).
#include <algorithm>
#include <utility>

#include "model.hpp"

namespace corvane::ui {
namespace model {
namespace {

// Cells are addressed from 1, with x as the column and y as the row; for example, {3, 2} is valid
// only when the table has at least 3 columns and 2 rows.
bool valid_cell(const Table& t, Point c) {
    return c.x >= 1 && c.x <= t.cols && c.y >= 1 && c.y <= t.rows;
}

// On failure the status comes from control(), or is kUiBadAttribute when the control has no table;
// the returned pointer is owned by the control.
Table* table_of(int p, int id, int& status) {
    Control* c = control(p, id, status);
    if (!c) return nullptr;
    if (!c->table) {
        status = kUiBadAttribute;
        return nullptr;
    }
    return c->table.get();
}

}  // namespace

// Keeps the overlapping top-left block at the same row and column, so going from 2×3 to 3×2 copies
// rows 1–2 of columns 1–2 and leaves the rest default. The copy reads through at() before cells,
// rows and cols are replaced. Label lists follow the new shape, and new columns are typed Double.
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

// ---- rings ----------------------------------------------------------------

static Control* ring(int p, int id, int& st) {
    // A null from control() keeps its status; a control that isn't a ring gives kUiBadAttribute.
    Control* c = control(p, id, st);
    if (c && c->kind != CtrlKind::Ring) {
        st = kUiBadAttribute;
        return nullptr;
    }
    return c;
}

// The value must be text exactly when the ring's type is String. Index -1 appends; 0..size inserts
// before that position. Inserting at or before the selection moves the selection up by one so it
// stays on the same item: with A,B and B selected (1), inserting at 0 selects index 2, still B. An
// empty ring selects its first item.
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
    // The control's value always mirrors the selected item after an insert.
    c->value = c->items[std::size_t(c->index)].value;
    changed(p, c);
    return kUiOk;
}

int ClearListCtrl(int p, int id) {
    int st;
    Control* c = ring(p, id, st);
    if (!c) return st;
    // The selection becomes -1 (none); the control's value is left as it was.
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
    // An empty ring rejects every index.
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
    // Text goes only into String columns and numbers only into other columns.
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

// Values are taken column by column: for a 2×2 range, values[0] is (left, top), values[1] is
// (left, top+1) and values[2] is (left+1, top). Negative sizes count as 0. Each cell goes through
// SetTableCellVal, so cells written before the first failing one stay written.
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

// Only numbers are accepted, truncated to int; Mode must be 0–2. Whether it fails depends only on
// the attribute and the value, never on the cell.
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
    // Reached only for a CellAttr outside the five handled cases.
    return 0;
}

// Checking both corners keeps the whole range inside the table. Since cell_attr fails or succeeds
// the same way for every cell, a failure happens at the first cell, before anything changes and
// without a changed() call.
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
    // Goes through the range path as a one-cell range, so the bounds checks and the single
    // changed() call are shared.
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

// The table is looked up first only to learn its column count; the row itself is checked by the
// range function.
int SetTableRowAttribute(int p, int id, int row, CellAttr a, const Value& v) {
    int st;
    Table* t = table_of(p, id, st);
    if (!t) return st;
    return SetTableCellRangeAttribute(p, id, {row, 1, 1, t->cols}, a, v);
}

// A row's attribute is read from its first column.
int GetTableRowAttribute(int p, int id, int row, CellAttr a, Value& out) {
    return GetTableCellAttribute(p, id, {1, row}, a, out);
}

// Shared by the four label calls: set and get are optional, and setting is done before getting.
// Labels are 1-based, and their count matches rows or cols because resize sizes them.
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
        // orow is 0 for an inserted row; ocol is 0 for an inserted column.
        int orow = rows ? from(r) : r;
        if (orow) next.rowLabels[std::size_t(r - 1)] = old.rowLabels[std::size_t(orow - 1)];
        for (int c = 1; c <= nc; ++c) {
            int ocol = rows ? c : from(c);
            // New cells in a String column, whether inserted or belonging to an inserted row, get
            // empty text so they match their column's type; other new cells keep their default.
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
    // The std::max(…, 1) keeps clamp's upper bound at least 1 when every row or column has been
    // deleted.
    next.active = {std::clamp(old.active.x, 1, std::max(nc, 1)),
                   std::clamp(old.active.y, 1, std::max(nr, 1))};
    *t = std::move(next);
    changed(p);
    return kUiOk;
}

// The type applies only to inserted columns, and to empty-text cells of inserted String columns;
// the delete calls pass Double, which reshape doesn't use.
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

// The output is written only on success.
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
    // The active cell must lie inside the table; reshape later clamps it when the table shrinks.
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

}  // namespace corvane::ui
