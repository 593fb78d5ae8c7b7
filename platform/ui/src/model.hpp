// Internal records of the panel model, shared by the model, the renderer and
// the window backend.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvane/ui/backend.hpp"
#include "corvane/ui/graph.hpp"
#include "corvane/ui/panel_def.hpp"
#include "corvane/ui/ui.hpp"

namespace corvane::ui {}  // namespace corvane::ui

namespace corvane::ui::model {

// Plot copies can be hundreds of megabytes: written once by their copy, so
// never zeroed first.
template <class T>
struct PlotAllocator {
    using value_type = T;
    PlotAllocator() = default;
    template <class U>
    PlotAllocator(const PlotAllocator<U>&) {}
    T* allocate(std::size_t n);
    void deallocate(T* p, std::size_t) { std::free(p); }
    // resize() leaves new elements unset: a trace-sized array is written
    // once, by its copy, not zeroed first.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    bool operator==(const PlotAllocator&) const = default;
};
template <class T>
T* PlotAllocator<T>::allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
    if (void* p = std::malloc(std::max<std::size_t>(n * sizeof(T), 1))) return static_cast<T*>(p);
    throw std::bad_alloc();
}

// A copied array: floats, doubles, or start + k * step.
struct Series {
    std::vector<float, PlotAllocator<float>> f;
    std::vector<double, PlotAllocator<double>> d;
    bool affine = false;
    double start = 0, step = 0;
    std::size_t n = 0;
    double at(std::size_t i) const {
        return affine ? start + step * static_cast<double>(i) : (f.empty() ? d[i] : f[i]);
    }
    static Series copy(const Samples& s);
    static Series of(std::initializer_list<double> v);
    static Series ramp(double start, double step, std::size_t n);
};

enum class PlotKind { Series, Line, Rectangle, Polygon, Point };

struct Plot {
    int id = 0;
    PlotKind kind = PlotKind::Series;
    Series x, y;
    double yGain = 1, yOffset = 0;
    PlotStyle style = PlotStyle::ThinLine;
    PointStyle points = PointStyle::None;
    LineStyle line = LineStyle::Solid;
    int pointFrequency = 1;
    Color color = kWhite, fill = kTransparent;
    bool visible = true;
    int thickness = 1;
    bool breakOnReverse = false;  // the line breaks wherever x decreases
    std::string legend;
    // Finite data extent, and the smallest positive values (for log axes).
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    double posMinX = INFINITY, posMinY = INFINITY;
    double yv(std::size_t i) const { return y.at(i) * yGain + yOffset; }
};

struct AxisState {
    ScaleMode mode = ScaleMode::Autoscale;
    double min = 0, max = 10;
    bool log = false;
    bool grid = true;
    std::string name;
};

struct Cursor {
    double x = 0, y = 0;
    Color color = kYellow;
    bool visible = true;
};
struct Annotation {
    double x = 0, y = 0;
    std::string caption;
    bool visible = true;
    Color color = kYellow;
};

struct Graph {
    std::vector<Plot> plots;
    int nextPlot = 1;
    AxisState ax, ay;
    Color plotBg = kBlack, grid = kGray;
    bool legend = false, refresh = true;
    std::vector<Cursor> cursors;
    int activeCursor = 1;
    std::vector<Annotation> annotations;
    Plot* find(int id);
    // The range in use on an axis (autoscaled and made valid).
    void range(Axis a, double& lo, double& hi) const;
};

// Plot area of a graph, and the data <-> pixel map.
struct GraphFrame {
    double left, top, right, bottom;
    double x0, x1, y0, y1;  // axis ranges (log10 of them on log axes)
    bool xlog, ylog;
    double sx, sy;  // pixels per unit (of log10 on log axes)
    GraphFrame(const Graph& g, double left, double top, double right, double bottom);
    bool valid() const;
    // NaN when not mappable (log of <= 0). Inline: called per data point.
    double px(double x) const {
        if (xlog) x = x > 0 ? std::log10(x) : NAN;
        return left + (x - x0) * sx;
    }
    double py(double y) const {
        if (ylog) y = y > 0 ? std::log10(y) : NAN;
        return bottom - (y - y0) * sy;
    }
    double dx(double px) const;
    double dy(double py) const;
};

// A text of a graph placed in its bitmap: top left corner and size in
// pixels; a vertical text reads bottom to top within its box. limit > 0:
// the text is ellipsized to that length.
struct PlacedText {
    std::string text;
    double x = 0, y = 0, w = 0, h = 0;
    bool vertical = false;
    double limit = 0;
};

// The ticks of an axis in axis units (decades on a log axis); labels hold one
// entry per labelled major tick, in the order of major.
struct AxisTicks {
    std::vector<double> major, minor;
    std::vector<PlacedText> labels;
};

// Where a graph drawn at w x h pixels puts its plot area, ticks and texts.
struct GraphLayout {
    GraphFrame frame;
    AxisTicks x, y;
    PlacedText xTitle, yTitle;
    std::vector<PlacedText> annotations;  // one per annotation; no text: not drawn
    PlacedText legend;                    // the legend's box (no text); none: zero size
};
GraphLayout layout_graph(const Graph& g, int w, int h);
// A legend's entries: a colour swatch and the plot's text, one line each.
inline constexpr double kLegendMargin = 6, kLegendSwatch = 14, kLegendGap = 4, kLegendLine = 14;
// The captions of a graph's annotations in its plot area.
std::vector<PlacedText> place_annotations(const Graph& g, const GraphFrame& f);

struct Cell {
    Value v;
    bool dimmed = false, bold = false;
    CellMode mode = CellMode::Indicator;
    Color bg = kWhite, fg = kBlack;
};

struct Table {
    int rows = 0, cols = 0;
    std::vector<Cell> cells;  // row-major
    std::vector<std::string> rowLabels, colLabels;
    std::vector<DataType> colTypes;
    Point active{1, 1};
    Cell& at(int col, int row) { return cells[std::size_t(row - 1) * cols + (col - 1)]; }
    const Cell& at(int col, int row) const {
        return cells[std::size_t(row - 1) * cols + (col - 1)];
    }
    void resize(int newRows, int newCols);
};

struct ListItem {
    std::string label;
    Value value;
};

struct Control {
    int id = 0;
    CtrlKind kind = CtrlKind::Numeric;
    DataType type = DataType::Double;
    std::string label;
    Rect geom;
    bool dimmed = false, visible = true, labelVisible = true, bold = false;
    bool indicator = false;  // shows a value; the person's input does not change it
    Value value;
    double min = -INFINITY, max = INFINITY, increment = 1;
    int precision = 3;
    std::string onText, offText;
    Color onColor = 0x00FF00, offColor = 0x004000, textColor = kBlack;
    CtrlCallback callback = nullptr;
    void* callbackData = nullptr;
    std::vector<ListItem> items;
    int index = -1;
    std::unique_ptr<Table> table;
    std::unique_ptr<Graph> graph;
};

struct Panel {
    int handle = 0, parent = 0, resourcePanel = 0;
    std::string resource, title;
    Rect geom;
    // Counts the places the program gave (0: none, the window finds its own);
    // beside: the panel it was placed beside, with the gap between them.
    int placeSerial = 0, beside = 0, besideGap = 0;
    int shownOrder = 0;          // when it was last displayed: the latest stands on top
    std::optional<Rect> sizing;  // while its Sizing callback runs
    bool visible = false, dimmed = false;
    bool discarding = false;  // its Discard callbacks are running
    int closeCtrl = 0;
    PanelCallback callback = nullptr;
    void* callbackData = nullptr;
    std::vector<std::unique_ptr<Control>> controls;
    std::vector<int> children;
    Control* find(int id);
};

struct QueuedEvent {
    int number, panel, control;
};

struct State {
    bool initialised = false;
    UiMode mode = UiMode::Headless;
    std::unique_ptr<Backend> backend;
    std::map<std::string, ResourceDef, std::less<>> resources;
    std::map<int, std::unique_ptr<Panel>> panels;
    int nextHandle = 1;
    int displays = 0;         // DisplayPanel calls so far
    std::vector<int> popups;  // modal stack, top last
    std::deque<QueuedEvent> events;
    std::deque<ScriptStep> script;
    std::deque<bool> confirms;
    std::deque<std::optional<std::string>> files, dirs;
    std::vector<PopupRecord> popupLog;
    bool quit = false;
    int quitCode = 0;
    bool waitCursor = false;
};

State& state();
Panel* panel(int handle);
// Looks up a panel and control; status < 0 when either is missing.
Control* control(int panel, int id, int& status);
// Tells the backend, unless the control is a graph whose refresh is off.
void changed(int panel, const Control* c = nullptr);
bool belongs_to_top_popup(int panel);
// Stores a value as the control's kind takes it; returns a status.
int store(Control& c, const Value& v);
void init_control(Control& c, const CtrlDef& d);
// Runs a control's (panel's) callback, if it has one; fire's status < 0 when
// the control is gone.
int fire(int panel, int control, Event e, int d1 = 0, int d2 = 0);
int fire_panel(int panel, Event e, int d1 = 0);  // the callback's answer, 0 without one
// The backend with nobody at a display: it performs scripted input only.
std::unique_ptr<Backend> make_headless_backend();

// Draws a graph at w x h into cr (origin at the graph's top left).
void render_graph(const Graph& g, cairo_t* cr, int w, int h);
void render_plain_control(const Control& c, cairo_t* cr, int w, int h);

}  // namespace corvane::ui::model
