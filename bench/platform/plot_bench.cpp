// A 64-million-point plot rendered to a 550 x 400 PNG without a window:
// time and peak memory, for a waveform (float samples, x by start and step)
// and for an XY plot against a time array. The reference is cairo stroking
// every point of a shorter line itself (no thinning); compare per point.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "corvane/ui/graph.hpp"
#include "support/demo_panel.hpp"
#include "support/peak_rss.hpp"

namespace {

using namespace corvane::ui;
namespace demo = corvane_test::demo;
// 64 << 20 = 67,108,864 points.
constexpr std::size_t kPoints = std::size_t(64) << 20;

using bench::PeakRssMb;
// A sine with a period of about 2 pi / 0.031, roughly 203 samples, plus noise from a linear
// congruential step: the top 24 bits of r divided by 2^24 fall in [0, 1), and after centring and
// scaling by 0.05 the noise stays within about ±0.025 around the 0.4 amplitude.
std::vector<float> signal(std::size_t n) {
    std::vector<float> y(n);
    std::uint32_t r = 1;
    for (std::size_t i = 0; i < n; ++i) {
        r = r * 1664525u + 1013904223u;
        y[i] =
            float(0.4 * std::sin(double(i) * 0.031) + (double(r >> 8) / 16777216.0 - 0.5) * 0.05);
    }
    return y;
}

// Starts the runtime headless and registers the resource before loading the panel; the graph is
// sized 550 x 400, the same as the cairo surface.
int graph_panel() {
    InitRunTime(0, nullptr, UiMode::Headless);
    demo::register_resource();
    int p = LoadPanel(0, "demo", demo::MAIN);
    SetCtrlAttribute(p, demo::MAIN_GRAPH, Attr::Width, 550);
    SetCtrlAttribute(p, demo::MAIN_GRAPH, Attr::Height, 400);
    return p;
}

// Each iteration plots, captures the graph's bitmap and saves the PNG, then deletes every plot
// (-1), so the next iteration starts from an empty graph.
template <class Plot>
void to_png(benchmark::State& state, Plot plot) {
    const int p = graph_panel();
    // The process id in the file name keeps concurrent runs from writing the same file.
    const std::string path = "/tmp/corvane_bench_plot_" + std::to_string(::getpid()) + ".png";
    for (auto _ : state) {
        if (plot(p) <= 0) state.SkipWithError("plot failed");
        Bitmap b;
        GetCtrlDisplayBitmap(p, demo::MAIN_GRAPH, false, b);
        if (SaveBitmapToPNGFile(b, path) != kUiOk) state.SkipWithError("PNG failed");
        DeleteGraphPlot(p, demo::MAIN_GRAPH, -1);
    }
    std::remove(path.c_str());
    // The runtime is reset after each benchmark, and the next one starts it again in graph_panel.
    ResetRunTime();
    // kIsRate divides kPoints times the iteration count by the elapsed time.
    state.counters["points_per_s"] =
        benchmark::Counter(double(kPoints) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = PeakRssMb();
}

void BM_Waveform64MToPng(benchmark::State& state) {
    const std::vector<float> y = signal(kPoints);
    state.counters["input_MB"] = double(y.size() * sizeof(float)) / (1 << 20);
    to_png(state, [&](int p) {
        return PlotWaveform(p, demo::MAIN_GRAPH, y, 1, 0, 0, 25e-12, PlotStyle::ThinLine,
                            PointStyle::None, LineStyle::Solid, 1, kYellow);
    });
}

void BM_XYTimeAxis64MToPng(benchmark::State& state) {
    const std::vector<float> y = signal(kPoints);
    std::vector<double> t(kPoints);
    // The time array uses the same 25e-12 spacing that is passed to PlotWaveform.
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = double(i) * 25e-12;
    state.counters["input_MB"] =
        double(y.size() * sizeof(float) + t.size() * sizeof(double)) / (1 << 20);
    to_png(state, [&](int p) {
        return PlotXY(p, demo::MAIN_GRAPH, t, y, PlotStyle::ThinLine, PointStyle::None,
                      LineStyle::Solid, 1, kYellow);
    });
}

// Reference: cairo draws every segment of a 1M-point line into the same image.
void BM_CairoUnthinned1MToPng(benchmark::State& state) {
    // 2^20 points, 64 times fewer than the plotted rows, so compare the points_per_s values.
    const std::size_t n = std::size_t(1) << 20;
    const std::vector<float> y = signal(n);
    for (auto _ : state) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 550, 400);
        cairo_t* cr = cairo_create(s);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_source_rgb(cr, 1, 1, 0);
        cairo_set_line_width(cr, 1);
        for (std::size_t i = 0; i < n; ++i)
            cairo_line_to(cr, 58 + double(i) * 478 / double(n), 188 - y[i] * 300);
        cairo_stroke(cr);
        // Writing to /dev/null keeps the PNG encoding cost without leaving a file behind.
        cairo_surface_write_to_png(s, "/dev/null");
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    state.counters["points_per_s"] =
        benchmark::Counter(double(n) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Waveform64MToPng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XYTimeAxis64MToPng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CairoUnthinned1MToPng)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
