/*
 * Shows the Q-space tails of the jitter, pulse-width-jitter and eye-height distributions of an
 * analysis, with the fitted tail lines and the Dj/Tj (or Dn/Tn) figures read off them. Each record
 * is also turned into a QSpaceRecord and written as a binary .qsp file or as appended text,
 * depending on the settings. qspace_display copies each present record into the static state and
 * scales its line x values. qspace_draw_display then sets labels and scaled origins for one kind,
 * and qspace_draw_plot draws it. The toggle flips viewFlag, which decides whether the figures and
 * annotations are shown.
 */
#include "views/QSpace.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "GenerateReport.hpp"
#include "corvane/ui/graph.hpp"
#include "paths.hpp"
#include "state.hpp"
#include "ui/Qspace_display.hpp"

namespace corvane::app {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_qspace;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- files ------------------------------------------------------------------

void report_write_failure(const char* path, int error) {
    std::fprintf(stderr, "Could not write \"%s\": %s.\n", path, std::strerror(error));
}

// Writes the bytes and closes; a short write or a failing close is reported.
int write_and_close(std::FILE* f, const char* path, std::span<const char> bytes) {
    // Cleared first so a short write that sets no errno is reported as EIO rather than a stale
    // error.
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    int error = errno;
    const bool closed = std::fclose(f) == 0;
    // A close error counts only when the write succeeded, so the first failure is the one
    // reported.
    if (!closed && written) error = errno;
    if (written && closed) return 0;
    report_write_failure(path, error ? error : EIO);
    return -1;
}

// Little-endian whatever the host.
void put_le(char* at, std::uint64_t v, int bytes) {
    // Byte k holds bits 8k to 8k + 7. For example, v = 0x1234 with 2 bytes gives 0x34 then 0x12.
    for (int k = 0; k < bytes; ++k) at[k] = char((v >> (8 * k)) & 0xFF);
}
char* put_doubles(char* at, std::span<const double> values) {
    // On little-endian hosts the in-memory bytes already have file order, so the values are copied
    // as a block.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, values.data(), values.size_bytes());
        return at + values.size_bytes();
    }
    for (double d : values) {
        put_le(at, std::bit_cast<std::uint64_t>(d), 8);
        at += 8;
    }
    return at;
}

// "%.12g" in the C locale.
void put_number(std::string& out, double v) {
    char buf[40];
    // Precision 12 in general format. The 40-byte buffer holds the longest such result.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 12);
    out.append(buf, r.ptr);
}

// ---- the display's state -------------------------------------------------------

enum RecordKind : int { kJitter = 0, kPulseWidth, kEyeHeight, kKinds };
constexpr const char* kTitles[kKinds] = {"Jitter", "Pulse Width Jitter", "Eye Height"};
// The six value controls and, at the same indexes, their unit texts and labels: left, right and
// total for the deterministic part, then the same three at the target Q.
constexpr int kValueCtrls[6] = {QSPAC_DISP_DJ_LEFT, QSPAC_DISP_DJ_RIGHT, QSPAC_DISP_TOTAL_DJ,
                                QSPAC_DISP_TJ_LEFT, QSPAC_DISP_TJ_RIGHT, QSPAC_DISP_TOTAL_TJ};
constexpr int kUnitCtrls[6] = {QSPAC_DISP_DJ_LEFT_UNIT,  QSPAC_DISP_DJ_RIGHT_UNIT,
                               QSPAC_DISP_DJ_TOTAL_UNIT, QSPAC_DISP_TJ_LEFT_UNIT,
                               QSPAC_DISP_TJ_RIGHT_UNIT, QSPAC_DISP_TJ_TOTAL_UNIT};
constexpr const char* kJitterLabels[6] = {"Dj Left", "Dj Right", "Total Dj (dd)",
                                          "Tj Left", "Tj Right", "Total Tj"};
constexpr const char* kNoiseLabels[6] = {"Dn Left", "Dn Right", "Total Dn (dd)",
                                         "Tn Left", "Tn Right", "Total Tn"};
constexpr int kAnnotations = 4;
constexpr Color kTailColor = 0x000080, kTargetColor = 0xFF0000, kFitColor = 0x008000,
                kGridColor = 0xC0C0C0;

// One instance, reached only through qs(). shown is -1 until a present kind is drawn.
struct QSpaceState {
    int handle = -1;
    // Copies of the records given, their tail-line positions scaled; the
    // arrays still belong to the analysis results.
    VelkJitterDistribution records[kKinds] = {};
    // A kind counts as present when both of its tail arrays are non-null. Only present kinds are
    // listed and drawn.
    bool present[kKinds] = {};
    int shown = -1;
    // 1 shows the figures and annotations, and 0 shows zeros, dimmed. Reset only when a new panel
    // is loaded.
    int viewFlag = 0;
    double jitterTargetQ = 0, eyeHeightTargetQ = 0;
    // Of the record shown, scaled.
    double unitInterval = 0, scale = 1, origin = 0, origin2 = 0, step = 0;
};
QSpaceState& qs() {
    static QSpaceState st;
    return st;
}

bool qspace_loaded() {
    auto& st = qs();
    Value title;
    if (st.handle > 0 && GetPanelAttribute(st.handle, PanelAttr::Title, title) >= 0) return true;
    st.handle = -1;
    return false;
}

// The binary form when the file name (after the last '/') ends in ".qsp", any case.
bool qspace_file_extension(std::string_view path) {
    const std::string_view name = NamePart(path);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(name.substr(dot));
    // Only ASCII capitals are lowered, so ".QSP" and ".Qsp" both match.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext == ".qsp";
}

void qspace_save_data(const VelkJitterDistribution& d, const char* title) {
    const auto& settings = Settings();
    // Nothing is saved unless kSaveQSpace is set in the save flags.
    if (!(settings.gsApplicationSettings.SaveFlags & kSaveQSpace)) return;
    QSpaceRecord* rec = nullptr;
    if (QSpaceFromDistribution(d, title, &rec) != 0) return;
    const std::string& path = settings.gsacQSpaceFileName;
    if (qspace_file_extension(path))
        QSpaceWrite(rec, path.c_str());
    else
        QSpacePrint(rec, path.c_str());
    QSpaceFree(rec);
}

bool qspace_present(const VelkJitterDistribution* d) { return d && d->pdQLeft && d->pdQRight; }

bool qspace_load_panel() {
    auto& st = qs();
    if (qspace_loaded()) {
        // A reused panel keeps its four annotations and viewFlag. Only its plots are removed.
        DeleteGraphPlot(st.handle, QSPAC_DISP_QSP_GRAPH, -1);
        return true;
    }
    const int h = LoadPanel(0, "Qspace_display", QSPAC_DISP);
    if (h <= 0) {
        ReportFailure("QSpace Display Error", "Error creating Qspace display panel.", 0, nullptr);
        return false;
    }
    st.handle = h;
    st.viewFlag = 0;  // a new panel starts without values, as its toggle does
    for (int k = 0; k < kAnnotations; ++k) {
        // Four hidden, empty annotations, which later code addresses as indexes 1 to 4.
        const int a = AddGraphAnnotation(h, QSPAC_DISP_QSP_GRAPH, 0, 0, "");
        SetAnnotationAttribute(h, QSPAC_DISP_QSP_GRAPH, a, AnnotationAttr::Visible, 0);
    }
    return true;
}

// The x of a line through two points at height q (the first x when flat).
double line_x_at(double x1, double q1, double x2, double q2, double q) {
    if (q2 == q1) return x1;
    // For example, through (0, 0) and (2, 4) at q = 2, this gives 1. When the two q values are
    // equal, the first x is returned to avoid dividing by zero.
    return x1 + (q - q1) * (x2 - x1) / (q2 - q1);
}

void qspace_update_annotations(const double (&x)[4], double targetQ) {
    const auto& st = qs();
    // The first two annotations sit at Q 0 and the last two at the target Q.
    const double y[4] = {0, 0, targetQ, targetQ};
    for (int k = 0; k < kAnnotations; ++k) {
        SetAnnotationAttribute(st.handle, QSPAC_DISP_QSP_GRAPH, k + 1, AnnotationAttr::X, x[k]);
        SetAnnotationAttribute(st.handle, QSPAC_DISP_QSP_GRAPH, k + 1, AnnotationAttr::Y, y[k]);
        SetAnnotationAttribute(st.handle, QSPAC_DISP_QSP_GRAPH, k + 1, AnnotationAttr::Visible, 1);
    }
}

// Six values with their unit texts; null: zeros, dimmed.
void qspace_update_jitter_values(const double* values) {
    const int p = qs().handle;
    for (int k = 0; k < 6; ++k) {
        SetCtrlVal(p, kValueCtrls[k], values ? values[k] : 0.0);
        SetCtrlAttribute(p, kValueCtrls[k], Attr::Dimmed, values ? 0 : 1);
        SetCtrlAttribute(p, kUnitCtrls[k], Attr::Dimmed, values ? 0 : 1);
    }
}

void qspace_draw_plot(int viewFlag) {
    const auto& st = qs();
    const int p = st.handle, g = QSPAC_DISP_QSP_GRAPH;
    DeleteGraphPlot(p, g, -1);
    // Every earlier plot and annotation is cleared first, so a redraw with nothing to show leaves
    // a blank graph.
    for (int k = 1; k <= kAnnotations; ++k)
        SetAnnotationAttribute(p, g, k, AnnotationAttr::Visible, 0);
    if (st.shown < 0) {
        // Nothing to show: no figures of an earlier run either.
        qspace_update_jitter_values(nullptr);
        return;
    }
    const VelkJitterDistribution& r = st.records[st.shown];
    const bool eye = st.shown == kEyeHeight;
    const double targetQ = eye ? st.eyeHeightTargetQ : st.jitterTargetQ;
    // The eye-height view is not mirrored, so U is 0 there and drops out of every position and
    // total below.
    const double U = eye ? 0.0 : st.unitInterval;
    const std::uint32_t n = r.ulNumQPoints;
    // The second tail of the merged eye-height record has its own count.
    const std::uint32_t n2 = eye && r.ulNumQPointsSecond ? r.ulNumQPointsSecond : n;

    SetCtrlAttribute(p, g, Attr::RefreshGraph, 0);
    SetCtrlAttribute(p, g, Attr::PlotBgColor, kWhite);
    SetCtrlAttribute(p, g, Attr::GridColor, kGridColor);
    const std::span<const double> first(r.pdQRight, n), second(r.pdQLeft, n2);
    double targetEnd;
    if (!eye) {
        // In the jitter view, the right-side tail is drawn backward from origin + U + n·step. For
        // example, origin 0, U 100, n 10 and step 1 put it from 110 down to 101, while the other
        // tail runs from 0 up to 9.
        const double right = st.origin + U + double(n) * st.step;
        PlotWaveform(p, g, first, 1, 0, right, -st.step, PlotStyle::ThickLine, PointStyle::None,
                     LineStyle::Solid, 1, kTailColor);
        PlotWaveform(p, g, second, 1, 0, st.origin, st.step, PlotStyle::ThickLine, PointStyle::None,
                     LineStyle::Solid, 1, kTailColor);
        targetEnd = right;
    } else {
        PlotWaveform(p, g, first, 1, 0, st.origin, st.step, PlotStyle::ThickLine, PointStyle::None,
                     LineStyle::Solid, 1, kTailColor);
        // The eye-height view draws its second tail backward from origin2 + n2·step, with its own
        // count.
        PlotWaveform(p, g, second, 1, 0, st.origin2 + double(n2) * st.step, -st.step,
                     PlotStyle::ThickLine, PointStyle::None, LineStyle::Solid, 1, kTailColor);
        targetEnd = st.origin2 + double(n) * st.step;
    }
    // The dashed target line spans from the origin to the far end of the drawn tails, at height
    // targetQ.
    const double tx[2] = {st.origin, targetEnd}, ty[2] = {targetQ, targetQ};
    PlotXY(p, g, std::span<const double>(tx), std::span<const double>(ty), PlotStyle::ThinLine,
           PointStyle::None, LineStyle::Dash, 1, kTargetColor);
    // The left fit line is mirrored to U - x, matching the tail drawn from the right.
    const double lx0 = U - r.adLeftLineX[0], lx1 = U - r.adLeftLineX[1];
    PlotLine(p, g, lx0, r.adLeftLineQ[0], lx1, r.adLeftLineQ[1], kFitColor);
    PlotLine(p, g, r.adRightLineX[0], r.adRightLineQ[0], r.adRightLineX[1], r.adRightLineQ[1],
             kFitColor);
    SetCtrlAttribute(p, g, Attr::RefreshGraph, 1);

    if (viewFlag != 1) {
        qspace_update_jitter_values(nullptr);
        return;
    }
    // Dj (or Dn) values are where the fit lines cross Q = 0, and Tj (or Tn) values are where they
    // cross the target Q.
    const double djL = line_x_at(lx0, r.adLeftLineQ[0], lx1, r.adLeftLineQ[1], 0.0);
    const double djR =
        line_x_at(r.adRightLineX[0], r.adRightLineQ[0], r.adRightLineX[1], r.adRightLineQ[1], 0.0);
    const double tjL = line_x_at(lx0, r.adLeftLineQ[0], lx1, r.adLeftLineQ[1], targetQ);
    const double tjR = line_x_at(r.adRightLineX[0], r.adRightLineQ[0], r.adRightLineX[1],
                                 r.adRightLineQ[1], targetQ);
    const double at[4] = {djL, djR, tjL, tjR};
    qspace_update_annotations(at, targetQ);
    // The mirrored jitter view puts the left line at U - dL, so the totals add
    // the unit interval back: dL + dR.
    const double values[6] = {djL, djR, djR - djL + U, tjL, tjR, tjR - tjL + U};
    qspace_update_jitter_values(values);
}

void qspace_draw_display(int kind) {
    auto& st = qs();
    const int p = st.handle;
    st.shown = kind;
    const VelkJitterDistribution& r = st.records[kind];
    const bool eye = kind == kEyeHeight;
    // Picks the scale, labels and units for the kind. Every later position of this kind is
    // multiplied by this scale.
    st.scale = eye ? 1e3 : 1e12;
    const auto& labels = eye ? kNoiseLabels : kJitterLabels;
    const char* unit = eye ? "mV" : "ps";
    for (int k = 0; k < 6; ++k) {
        SetCtrlAttribute(p, kValueCtrls[k], Attr::LabelText, labels[k]);
        SetCtrlVal(p, kUnitCtrls[k], unit);
    }
    SetCtrlAttribute(p, QSPAC_DISP_QSP_GRAPH, Attr::XName, eye ? "Eye Height (mV)" : "UI (ps)");
    // The annotation captions use labels 0, 1, 3 and 4, the left and right labels, matching the
    // order djL, djR, tjL, tjR in which qspace_draw_plot places them.
    const int captions[kAnnotations] = {0, 1, 3, 4};
    for (int k = 0; k < kAnnotations; ++k)
        SetAnnotationAttribute(p, QSPAC_DISP_QSP_GRAPH, k + 1, AnnotationAttr::Caption,
                               labels[captions[k]]);
    st.unitInterval = r.dUnitInterval * st.scale;
    st.origin = r.dQStart * st.scale;
    st.origin2 = r.dQStartSecond * st.scale;
    st.step = r.dQBinWidth * st.scale;
    qspace_draw_plot(st.viewFlag);
}

void qspace_select_update() {
    auto& st = qs();
    int value = 0;
    GetCtrlVal(st.handle, QSPAC_DISP_SELECT, value);
    // Selector values 0 and 1 map to jitter and pulse width, and any other value to eye height. An
    // absent kind leaves the display unchanged.
    const int kind = value == 0 ? kJitter : value == 1 ? kPulseWidth : kEyeHeight;
    if (st.present[kind]) qspace_draw_display(kind);
}

}  // namespace

// ---- records and files ----------------------------------------------------------

int QSpaceAlloc(QSpaceRecord** record, std::uint32_t binCount, const char* title) {
    if (!record) return -3;
    *record = nullptr;
    // One record stays below 2 GiB (some 67 million points).
    const std::uint64_t bytes = sizeof(QSpaceRecord) + 4ull * binCount * sizeof(double);
    // The size is computed in 64 bits so that a large binCount cannot wrap before the check.
    if (bytes > std::uint64_t(INT_MAX)) return -3;
    void* block = std::malloc(std::size_t(bytes));
    if (!block) return -3;
    auto* r = static_cast<QSpaceRecord*>(block);
    // Only the header is zeroed. The four arrays behind it are left for the caller to fill.
    std::memset(r, 0, sizeof *r);
    if (title) {
        const std::size_t len = strnlen(title, kQSpaceTitleMax);
        // At most kQSpaceTitleMax characters are copied. The rest of acTitle stays zero from the
        // memset.
        std::memcpy(r->acTitle, title, len);
    }
    r->ulBinCount = binCount;
    // The four arrays follow the header in the same block, each binCount doubles long, so
    // QSpaceFree releases everything with one free.
    auto* arrays = reinterpret_cast<double*>(r + 1);
    r->pdLeftX = arrays;
    r->pdLeftY = arrays + binCount;
    r->pdRightX = arrays + 2ull * binCount;
    r->pdRightY = arrays + 3ull * binCount;
    *record = r;
    return 0;
}

void QSpaceFree(QSpaceRecord* record) { std::free(record); }

int QSpaceFromDistribution(const VelkJitterDistribution& d, const char* title,
                           QSpaceRecord** record) {
    const std::uint32_t n = d.ulNumQPoints;
    // pdQLeft of the merged eye-height record holds the second tail's count.
    const std::uint32_t nLeft = d.ulNumQPointsSecond ? d.ulNumQPointsSecond : n;
    if (const int st = QSpaceAlloc(record, n, title); st != 0) return st;
    QSpaceRecord& r = **record;
    const double U = d.dUnitInterval, w = d.dQBinWidth;
    // Each fit is stored as five values: dRjUsed, then two points. The left points are mirrored to
    // U - x, as in the display.
    const double left[5] = {d.dRjUsed, U - d.adLeftLineX[0], d.adLeftLineQ[0], U - d.adLeftLineX[1],
                            d.adLeftLineQ[1]};
    const double right[5] = {d.dRjUsed, d.adRightLineX[0], d.adRightLineQ[0], d.adRightLineX[1],
                             d.adRightLineQ[1]};
    std::copy(std::begin(left), std::end(left), r.adLeftFit);
    std::copy(std::begin(right), std::end(right), r.adRightFit);
    // The left X values count down from dQStart + U + n·w, and the right X values count up from
    // dQStart. For example, dQStart 0, U 1, n 3 and w 0.1 give left 1.3, 1.2, 1.1 and right 0,
    // 0.1, 0.2.
    double down = d.dQStart + U + double(n) * w, up = d.dQStart;
    for (std::uint32_t i = 0; i < n; ++i) {
        r.pdLeftX[i] = down;
        r.pdLeftY[i] = d.pdQRight ? d.pdQRight[i] : kNaN;
        r.pdRightX[i] = up;
        // A missing array, or a second tail shorter than n, leaves NaN in the remaining Y values.
        r.pdRightY[i] = d.pdQLeft && i < nLeft ? d.pdQLeft[i] : kNaN;
        down -= w;
        up += w;
    }
    return 0;
}

int QSpaceWrite(const QSpaceRecord* record, const char* path) {
    if (!record) return -5;
    if (!path) return -1;
    const std::size_t len = strnlen(record->acTitle, kQSpaceTitleMax);
    // The title is padded with zeros to a multiple of 8 bytes, so the doubles after it start on an
    // 8-byte boundary. For example, a length of 10 pads to 16.
    const std::size_t padded = (len + 7) / 8 * 8;
    std::uint32_t n = record->ulBinCount;
    if (n > kQSpaceBinaryMaxPoints) {
        std::fprintf(stderr,
                     "Q-space record \"%s\" has %u points; the binary file keeps the first "
                     "65535.\n",
                     record->acTitle, n);
        // The point count is stored in 2 bytes, so larger records are cut to their first
        // kQSpaceBinaryMaxPoints points.
        n = kQSpaceBinaryMaxPoints;
    }
    // Layout: a 4-byte header, the padded title, 10 fit doubles (80 bytes), then four arrays of n
    // doubles each. For example, a 10-character title and n = 3 give 84 + 16 + 96 = 196 bytes.
    std::vector<char> out(84 + padded + 32ull * n, 0);
    // Byte 0 stays 0. Byte 1 holds (256 − title length) mod 256, and bytes 2 and 3 hold the point
    // count, little-endian.
    out[1] = char((256 - len) % 256);
    put_le(&out[2], n, 2);
    std::memcpy(&out[4], record->acTitle, len);
    char* at = put_doubles(&out[4 + padded], record->adLeftFit);
    at = put_doubles(at, record->adRightFit);
    for (const double* a : {record->pdLeftX, record->pdLeftY, record->pdRightX, record->pdRightY})
        at = put_doubles(at, std::span<const double>(a, n));
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        report_write_failure(path, errno);
        return -1;
    }
    return write_and_close(f, path, out);
}

int QSpacePrint(const QSpaceRecord* record, const char* path) {
    if (!record || !path) return -1;
    const std::uint32_t n = record->ulBinCount;
    std::string out;
    // The reserve is only a size estimate for the growing text. It does not limit the output.
    out.reserve(200 + std::size_t(n) * 80);
    out.append(record->acTitle, strnlen(record->acTitle, kQSpaceTitleMax));
    out += "\nLeft Slope\tX1\tY1\tX2\tY2\tRight Slope\tX1\tY1\tX2\tY2\tBin Count\n";
    // The ten fit numbers each end with a tab, then the bin count ends the line, filling the
    // eleven header columns.
    for (const double* fit : {record->adLeftFit, record->adRightFit})
        for (int k = 0; k < 5; ++k) {
            put_number(out, fit[k]);
            out += '\t';
        }
    out += std::to_string(n);
    out += "\nLeft X\tY\tRight X\tY\n";
    for (std::uint32_t i = 0; i < n; ++i) {
        put_number(out, record->pdLeftX[i]);
        out += '\t';
        put_number(out, record->pdLeftY[i]);
        out += '\t';
        put_number(out, record->pdRightX[i]);
        out += '\t';
        put_number(out, record->pdRightY[i]);
        out += '\n';
    }
    // The blank line separates this record from the next one appended to the same file.
    out += '\n';
    std::FILE* f = std::fopen(path, "ab");
    if (!f) {
        report_write_failure(path, errno);
        return -1;
    }
    return write_and_close(f, path, out);
}

// ---- the display -------------------------------------------------------------------

void qspace_save(const VelkJitterDistribution* jitter,
                 const VelkJitterDistribution* pulseWidthJitter,
                 const VelkJitterDistribution* eyeHeight) {
    const VelkJitterDistribution* given[kKinds] = {jitter, pulseWidthJitter, eyeHeight};
    for (int k = 0; k < kKinds; ++k)
        if (qspace_present(given[k])) qspace_save_data(*given[k], kTitles[k]);
}

void qspace_display(const VelkJitterDistribution* jitter,
                    const VelkJitterDistribution* pulseWidthJitter, double jitterTargetQ,
                    const VelkJitterDistribution* eyeHeight, double eyeHeightTargetQ) {
    // If the panel cannot be loaded, nothing is saved or drawn for this call.
    if (!qspace_load_panel()) return;
    auto& st = qs();
    ClearListCtrl(st.handle, QSPAC_DISP_SELECT);
    st.shown = -1;
    const VelkJitterDistribution* given[kKinds] = {jitter, pulseWidthJitter, eyeHeight};
    int first = -1, items = 0;
    for (int k = 0; k < kKinds; ++k) {
        st.present[k] = qspace_present(given[k]);
        if (!st.present[k]) continue;
        (k == kEyeHeight ? st.eyeHeightTargetQ : st.jitterTargetQ) =
            k == kEyeHeight ? eyeHeightTargetQ : jitterTargetQ;
        // The file is written from the unscaled record, before the copy below is scaled.
        qspace_save_data(*given[k], kTitles[k]);
        // Scaled copies: the results keep seconds and volts.
        VelkJitterDistribution& r = st.records[k];
        // Only the fit-line x values are scaled in the copy. The tail arrays are still the
        // analysis's own unscaled arrays, and drawing scales their positions through origin and
        // step instead.
        r = *given[k];
        const double scale = k == kEyeHeight ? 1e3 : 1e12;
        for (int i = 0; i < 2; ++i) {
            r.adLeftLineX[i] *= scale;
            r.adRightLineX[i] *= scale;
        }
        InsertListItem(st.handle, QSPAC_DISP_SELECT, -1, kTitles[k], k);
        ++items;
        if (first < 0) first = k;
    }
    // With a single kind, the selector is hidden, as in the probability display.
    SetCtrlAttribute(st.handle, QSPAC_DISP_SELECT, Attr::Visible, items > 1 ? 1 : 0);
    if (first >= 0)
        qspace_draw_display(first);
    else
        qspace_draw_plot(st.viewFlag);
}

void qspace_show() {
    if (qspace_loaded()) DisplayPanel(qs().handle);
}

void qspace_hide() {
    if (qspace_loaded()) HidePanel(qs().handle);
}

int QSpaceDisplayHandle() { return qspace_loaded() ? qs().handle : -1; }

CORVANE_CTRL_CALLBACK(qspace_close_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == Event::Commit) qspace_hide();
    return 0;
}

CORVANE_CTRL_CALLBACK(qspace_select_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event == Event::Commit && qspace_loaded()) qspace_select_update();
    return 0;
}

CORVANE_CTRL_CALLBACK(qspace_toggle_callback) {
    (void)panel, (void)control, (void)callbackData, (void)eventData1, (void)eventData2;
    if (event != Event::Commit || !qspace_loaded()) return 0;
    auto& st = qs();
    // Flips between 0 and 1 and redraws the shown kind, so the figures appear or clear without
    // reloading the data.
    st.viewFlag = st.viewFlag ? 0 : 1;
    qspace_draw_plot(st.viewFlag);
    return 0;
}

CORVANE_PANEL_CALLBACK(qspace_display_callback) {
    (void)panel, (void)event, (void)callbackData, (void)eventData1, (void)eventData2;
    return 0;
}

}  // namespace corvane::app
