// Graph controls: plots, axes, cursors, annotations, and bitmaps of a graph.
//
// Plot data are copied when a plot is made, in the caller's element type
// (float stays float). An evenly spaced x array is kept as start and step.
// Rendering thins each line to min/max per pixel column, so its cost is one
// pass over the data and its memory a few arrays of the image width (long
// lines of scattered points, such as eye traces, are rasterised into one
// mask of the plot area).
//
// Plot handles are > 0; cursors and annotations are numbered from 1.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/ui/ui.hpp"

typedef struct _cairo cairo_t;

namespace corvane::ui {

enum class PlotStyle { ThinLine, ThickLine, Scatter, ConnectedPoints };
enum class PointStyle {
    None,
    Dot,
    SolidSquare,
    EmptySquare,
    Cross,
    X,
    BoldX,
    EmptyCircle,
    SolidCircle
};
enum class LineStyle { Solid, Dash, Dot };
enum class Axis { X, Y };
enum class ScaleMode { Manual, Autoscale };

// Element arrays a plot accepts.
using Samples = std::variant<std::span<const float>, std::span<const double>>;

int PlotWaveform(int panel, int control, Samples y, double yGain, double yOffset, double initialX,
                 double xIncrement, PlotStyle style, PointStyle points, LineStyle line,
                 int pointFrequency, Color color);
int PlotXY(int panel, int control, Samples x, Samples y, PlotStyle style, PointStyle points,
           LineStyle line, int pointFrequency, Color color);
// A line through (x[k], y[k]) that breaks wherever x decreases: every UI of
// a trace folded onto one interval, in one plot and without break points.
// Positions are kept as floats (1e-7 of an eye's few UI, far below a pixel),
// nudged by one float step where rounding would hide a decrease.
int PlotFoldedTrace(int panel, int control, std::span<const double> x, std::span<const float> y,
                    PlotStyle style, PointStyle points, LineStyle line, int pointFrequency,
                    Color color);
int PlotLine(int panel, int control, double x1, double y1, double x2, double y2, Color color);
int PlotRectangle(int panel, int control, double x1, double y1, double x2, double y2, Color color,
                  Color fillColor /* kTransparent: none */);
int PlotPolygon(int panel, int control, Samples x, Samples y, Color color, Color fillColor);
int PlotPoint(int panel, int control, double x, double y, PointStyle style, Color color);
// plot -1: every plot.
int DeleteGraphPlot(int panel, int control, int plot);

enum class PlotAttr {
    Color,
    FillColor,
    Visible,
    Style,
    PointStyle,
    LineStyle,
    Thickness,
    LegendText
};
int SetPlotAttribute(int panel, int control, int plot, PlotAttr attr, const Value& v);
int GetPlotAttribute(int panel, int control, int plot, PlotAttr attr, Value& out);
int GetNumPlots(int panel, int control, int& count);

// Autoscale: the range of the visible plots' data (positive data only on a
// log axis); an empty or one-valued range is widened (0 -> [-1, 1],
// v -> v -/+ |v|/10). A log range that is not positive becomes
// [max/1000, max], or [1, 10] when max <= 0.
int SetAxisScalingMode(int panel, int control, Axis axis, ScaleMode mode, double min, double max);
// The mode and the range in use (autoscale: the range computed now).
int GetAxisScalingMode(int panel, int control, Axis axis, ScaleMode& mode, double& min,
                       double& max);

enum class CursorAttr { Color, Visible };
int SetGraphCursor(int panel, int control, int cursor, double x, double y);
int GetGraphCursor(int panel, int control, int cursor, double& x, double& y);
int SetCursorAttribute(int panel, int control, int cursor, CursorAttr attr, const Value& v);
int GetCursorAttribute(int panel, int control, int cursor, CursorAttr attr, Value& out);
int SetActiveGraphCursor(int panel, int control, int cursor);
int GetActiveGraphCursor(int panel, int control, int& cursor);

enum class AnnotationAttr { Caption, Visible, X, Y, Color };
int AddGraphAnnotation(int panel, int control, double x, double y, std::string_view caption);
int SetAnnotationAttribute(int panel, int control, int annotation, AnnotationAttr attr,
                           const Value& v);
int GetAnnotationAttribute(int panel, int control, int annotation, AnnotationAttr attr, Value& out);

// Pixel of a data point in the graph's bitmap at the control's current size
// (0,0 = top left). Fails with kUiOutOfRange when the axes give no mapping.
int GraphDataToPixel(int panel, int control, double x, double y, double& px, double& py);
int GraphPixelToData(int panel, int control, double px, double py, double& x, double& y);

// Where the texts of a graph go in its bitmap at the control's current size
// (pixels, 0,0 = top left): the plot area, each tick label, the axis titles
// (empty text: none; the y title's box is upright, its text reads upwards),
// the shown annotations' captions, and the legend's box (zero size: none).
struct GraphTextBox {
    std::string text;
    double left = 0, top = 0, width = 0, height = 0;
};
struct GraphTextLayout {
    GraphTextBox plot;
    std::vector<GraphTextBox> xTicks, yTicks;
    GraphTextBox xTitle, yTitle;
    std::vector<GraphTextBox> annotations;
    GraphTextBox legend;
};
int GetGraphTextLayout(int panel, int control, GraphTextLayout& out);

// An ARGB image of a control.
class Bitmap {
  public:
    struct Impl;
    Bitmap();
    explicit Bitmap(std::unique_ptr<Impl> impl);
    ~Bitmap();
    Bitmap(Bitmap&&) noexcept;
    Bitmap& operator=(Bitmap&&) noexcept;
    int width() const;
    int height() const;
    Color pixel(int x, int y) const;  // 0xRRGGBB; -1 outside
    Impl* impl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

// Draws the control as it would appear (graphs with plots, others as a
// framed label and value) at its current size, with no window.
int GetCtrlDisplayBitmap(int panel, int control, bool includeLabel, Bitmap& out);
int SaveBitmapToPNGFile(const Bitmap& bitmap, std::string_view path);

// Draws a control into any cairo context at (0,0) with its own size; the
// window backend draws graphs through it.
int RenderControl(int panel, int control, cairo_t* cr);

// Solid lines with at least this many scattered (not evenly spaced) points
// are drawn by the renderer's own pixel raster rather than stroked by cairo:
// the same pixels but for centres grazing a line's edge, at a cost of the
// pixels crossed. Returns the previous threshold (tests compare both ways).
inline constexpr std::size_t kDefaultRasterPoints = 65536;
std::size_t SetLineRasterPoints(std::size_t points);

}  // namespace corvane::ui
