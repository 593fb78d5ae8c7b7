// Mask polygons: pass/fail information, the inside test and the point test.
#include <algorithm>
#include <cmath>
#include <limits>

#include "eyes/eyes.h"
#include "frame/frame.h"

namespace velk {

namespace {

// Clamps to VELK_MASK_POINTS so that each edge index k used against the per-edge arrays in the
// pass/fail info stays below that bound. A null x or y array gives 0 vertices, and every caller
// then skips the mask test.
constexpr double kInf = std::numeric_limits<double>::infinity();

uint32_t VertexCount(const VelkEyeTemplate& mask) {
    if (mask.pdXArray == nullptr || mask.pfYArray == nullptr) return 0;
    return std::min<uint32_t>(mask.ulArrayLength, VELK_MASK_POINTS);
}

// Slope of an edge; a vertical edge is +-infinity by its direction (0 when
// both vertices coincide), never a division by zero.
double EdgeSlope(double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    if (dx == 0.0) return dy > 0.0 ? kInf : (dy < 0.0 ? -kInf : 0.0);
    return dy / dx;
}

}  // namespace

// Gives the slope from the point (x, y) to a vertex. Unlike EdgeSlope, a point on the vertex
// itself gives NaN. NaN makes the > comparison in PointInsideMask false, so such a point counts as
// outside.
double SlopeToVertex(double x_vertex, double y_vertex, double x, double y) {
    const double dx = x_vertex - x;
    const double dy = y_vertex - y;
    if (dx == 0.0) {
        if (dy > 0.0) return kInf;
        if (dy < 0.0) return -kInf;
        return std::numeric_limits<double>::quiet_NaN();
    }
    return dy / dx;
}

// The point is first rejected if it lies outside the mask's bounding box. Otherwise the last edge
// whose own box contains it decides the result. Example: for edge (0,0)-(2,2) with slope 1, the
// point (1,0.5) sees the end vertex at slope 1.5, which is above 1, so it is inside. The point
// (1,1.5) sees slope 0.5, so it is outside.
bool PointInsideMask(const VelkEyeTemplate& mask, const VelkPassFailInfo& info, double x,
                     double y) {
    const uint32_t n = VertexCount(mask);
    if (n == 0) return false;
    if (x < info.dEyeXMin || x > info.dEyeXMax || y < info.fEyeYMin || y > info.fEyeYMax)
        return false;
    // When several edge boxes contain the point, the loop keeps the highest k.
    int last = -1;
    for (uint32_t k = 0; k < n; ++k) {
        if (x >= info.adEdgeXMin[k] && x <= info.adEdgeXMax[k] && y >= info.afEdgeYMin[k] &&
            y <= info.afEdgeYMax[k])
            last = static_cast<int>(k);
    }
    // A point inside the overall box but in no edge's box counts as inside.
    if (last < 0) return true;
    // The end vertex wraps around. With n = 4 and last = 3, the edge ends at vertex 0.
    const uint32_t end = (static_cast<uint32_t>(last) + 1) % n;
    return SlopeToVertex(mask.pdXArray[end], mask.pfYArray[end], x, y) > info.adSlopes[last];
}

// test_type 0 runs both tests, 1 only the upper/lower limits and 2 only the mask. Any other value,
// or zero points, gives pass 1 with 0 violations.
void DiagramPassFailCore(const EyeTraceSlot& points, const VelkEyeTemplate& mask, float upper,
                         float lower, int32_t test_type, const VelkPassFailInfo* info,
                         int16_t* pass, int32_t* violations) {
    int16_t ok = 1;
    int32_t above = 0, below = 0, inside = 0;
    if (points.ulNumPoints != 0) {
        // When the caller passes no info, one is built locally from the mask. With no vertices the
        // init leaves it zeroed, and the mask test below is skipped anyway.
        VelkPassFailInfo own{};
        if (info == nullptr) {
            Velk_INIT_TEMPLATE_INFO_HELP(&mask, &own);
            info = &own;
        }
        const double* x = points.pdX;
        const float* y = points.pfY;
        if (test_type == 0 || test_type == 1) {
            for (uint32_t j = 0; j < points.ulNumPoints; ++j) {
                // Only points with x in [0, 1] are held against the limits. Each comparison adds 0
                // or 1.
                if (x[j] < 0.0 || x[j] > 1.0) continue;
                above += y[j] > upper;
                below += y[j] < lower;
            }
            if (above + below != 0) ok = 0;
        }
        if ((test_type == 0 || test_type == 2) && VertexCount(mask) != 0) {
            for (uint32_t j = 0; j < points.ulNumPoints; ++j) {
                if (x[j] < info->dEyeXMin || x[j] > info->dEyeXMax) continue;
                inside += PointInsideMask(mask, *info, x[j], y[j]);
            }
            if (inside != 0) ok = 0;
        }
    }
    *pass = ok;
    *violations = inside + above + below;
}

}  // namespace velk

extern "C" {

// Edge k runs from vertex k to vertex (k + 1) mod n, so the last edge closes the polygon. The
// results are built in a copy and written back in one step. With no vertices, info is left
// untouched and success is returned.
VELK_API VelkStatus Velk_INIT_TEMPLATE_INFO_HELP(const VelkEyeTemplate* mask,
                                                 VelkPassFailInfo* info) {
    const velk::ExportCall export_call;
    if (mask == nullptr || info == nullptr) return Velk_ERR_PARAM_INVALID;
    const uint32_t n = velk::VertexCount(*mask);
    if (n == 0) return Velk_SUCCESS;
    const double* x = mask->pdXArray;
    const float* y = mask->pfYArray;
    VelkPassFailInfo out = *info;
    out.fEyeYMin = *std::min_element(y, y + n);
    out.fEyeYMax = *std::max_element(y, y + n);
    out.dEyeXMin = *std::min_element(x, x + n);
    out.dEyeXMax = *std::max_element(x, x + n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t j = (k + 1) % n;
        out.adSlopes[k] = velk::EdgeSlope(x[k], y[k], x[j], y[j]);
        out.adEdgeXMin[k] = std::min(x[k], x[j]);
        out.adEdgeXMax[k] = std::max(x[k], x[j]);
        out.afEdgeYMin[k] = std::min(y[k], y[j]);
        out.afEdgeYMax[k] = std::max(y[k], y[j]);
    }
    *info = out;
    return Velk_SUCCESS;
}

VELK_API VelkStatus Velk_DIAGRAM_PASS_FAIL(const EyeTraceSlot* points, const VelkEyeTemplate* mask,
                                           float upper, float lower, int32_t test_type,
                                           const VelkPassFailInfo* info, int16_t* pass,
                                           int32_t* violations) {
    const velk::ExportCall export_call;
    if (points == nullptr || mask == nullptr || pass == nullptr || violations == nullptr)
        return Velk_ERR_PARAM_INVALID;
    // The coordinate arrays are only required when there are points to read.
    if (points->ulNumPoints != 0 && (points->pdX == nullptr || points->pfY == nullptr))
        return Velk_ERR_PARAM_INVALID;
    velk::DiagramPassFailCore(*points, *mask, upper, lower, test_type, info, pass, violations);
    return Velk_SUCCESS;
}

}  // extern "C"
