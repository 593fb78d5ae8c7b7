// Mask geometry: pass/fail information, the inside test and the point test.
#include <cmath>
#include <vector>

#include "eyes_fixture.hpp"

namespace {

using Masks = AnalysisTest;

// The diamond's vertices are (0, 0), (0.5, 0.1), (1, 0) and (0.5, -0.1), and edge k runs from
// vertex k to vertex k + 1, so slot 3 holds the edge back to the first vertex. Edge 1 runs from
// (0.5, 0.1) to (1, 0), giving a slope of -0.1 / 0.5 = -0.2. Edge 2 runs from (1, 0) to (0.5,
// -0.1), giving -0.1 / -0.5 = 0.2.
TEST_F(Masks, InfoSlotsWithTheClosingEdgeLast) {
    TestMask diamond({0.0, 0.5, 1.0, 0.5}, {0.0f, 0.1f, 0.0f, -0.1f});
    const VelkPassFailInfo& i = diamond.info;
    EXPECT_EQ(i.fEyeYMin, -0.1f);
    EXPECT_EQ(i.fEyeYMax, 0.1f);
    EXPECT_EQ(i.dEyeXMin, 0.0);
    EXPECT_EQ(i.dEyeXMax, 1.0);
    const double slopes[4] = {0.2, -0.2, 0.2, -0.2};
    const double xmin[4] = {0.0, 0.5, 0.5, 0.0}, xmax[4] = {0.5, 1.0, 1.0, 0.5};
    const float ymin[4] = {0.0f, 0.0f, -0.1f, -0.1f}, ymax[4] = {0.1f, 0.1f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        // Slopes are compared within a tolerance because 0.1f is not exactly 0.1, so 0.1f / 0.5
        // misses 0.2 by a few parts in a billion. The edge extents are copies of vertex values and
        // compare exactly.
        EXPECT_NEAR(i.adSlopes[k], slopes[k], 1e-8) << k;
        EXPECT_EQ(i.adEdgeXMin[k], xmin[k]) << k;
        EXPECT_EQ(i.adEdgeXMax[k], xmax[k]) << k;
        EXPECT_EQ(i.afEdgeYMin[k], ymin[k]) << k;
        EXPECT_EQ(i.afEdgeYMax[k], ymax[k]) << k;
    }
    // No vertices: nothing written; vertical edges: infinite slopes, no division.
    VelkPassFailInfo untouched{};
    // Any value written into the info would overwrite this 7.0, so reading it back shows whether
    // the call touched the info.
    untouched.fEyeYMax = 7.0f;
    VelkEyeTemplate none{};
    // A zero-initialised template has no vertices, and the call still reports success.
    EXPECT_EQ(Velk_INIT_TEMPLATE_INFO_HELP(&none, &untouched), Velk_SUCCESS);
    EXPECT_EQ(untouched.fEyeYMax, 7.0f);
    // Edge 0 rises at x = 0.3 from -0.1 to 0.1, so dx is 0 and the slope is +HUGE_VAL. Edge 2
    // falls at x = 0.7, so its slope is -HUGE_VAL: the sign follows the direction in y.
    TestMask rect({0.3, 0.3, 0.7, 0.7}, {-0.1f, 0.1f, 0.1f, -0.1f});
    EXPECT_EQ(rect.info.adSlopes[0], HUGE_VAL);
    EXPECT_EQ(rect.info.adSlopes[2], -HUGE_VAL);
}

// Points on an edge or a vertex count as outside. On the diamond's upper-left edge y = 0.2 x, so
// at x = 0.25 the edge is at 0.05: 0.04 is inside and 0.06 is outside. On the hexagon's edge from
// (0.2, 0) to (0.4, 0.1), at x = 0.25 the edge is at 0.025: 0.02 is inside and 0.04 is outside.
TEST_F(Masks, InsideTable) {
    TestMask diamond({0.0, 0.5, 1.0, 0.5}, {0.0f, 0.1f, 0.0f, -0.1f});
    TestMask hexagon({0.2, 0.4, 0.6, 0.8, 0.6, 0.4}, {0.0f, 0.1f, 0.1f, 0.0f, -0.1f, -0.1f});
    TestMask rect({0.3, 0.3, 0.7, 0.7}, {-0.1f, 0.1f, 0.1f, -0.1f});
    struct Case {
        const TestMask* mask;
        double x;
        float y;  // the mask's own precision: 0.1f is the vertex
        bool inside;
    } cases[] = {
        {&diamond, 0.5, 0.0f, true},    {&diamond, 0.25, 0.04f, true},
        {&diamond, 0.5, 0.2f, false},   {&diamond, 0.25, 0.06f, false},
        {&diamond, 0.75, -0.04f, true}, {&diamond, 0.75, -0.06f, false},
        {&diamond, 0.5, 0.1f, false},   {&diamond, 0.0, 0.0f, false},  // vertices
        {&diamond, 0.5, 0.05f, true},   {&diamond, 1.2, 0.0f, false},
        {&hexagon, 0.5, 0.0f, true},    {&hexagon, 0.4, 0.05f, true},  // below a vertex
        {&hexagon, 0.25, 0.04f, false}, {&hexagon, 0.25, 0.02f, true},
        {&hexagon, 0.5, 0.1f, false},   {&hexagon, 0.7, -0.06f, false},
        {&rect, 0.5, 0.0f, true},       {&rect, 0.31, 0.09f, true},
        {&rect, 0.3, 0.0f, false},      {&rect, 0.7, 0.05f, false},  // on vertical edges
        {&rect, 0.5, 0.1f, false},      {&rect, 0.29, 0.0f, false},
    };
    // Each case uses both the template record and its derived info, as the pass/fail step does.
    for (const Case& c : cases)
        EXPECT_EQ(velk::PointInsideMask(c.mask->record, c.mask->info, c.x, c.y), c.inside)
            << c.x << ", " << c.y;
    // Two identical points give 0 / 0 and so NaN. Equal x with a y difference of 0.1 in this order
    // gives +HUGE_VAL.
    EXPECT_TRUE(std::isnan(velk::SlopeToVertex(0.3, 0.1, 0.3, 0.1)));
    EXPECT_EQ(velk::SlopeToVertex(0.3, 0.1, 0.3, 0.0), HUGE_VAL);
}

// The band runs from -0.4 to 0.4. Types 0 to 3 count 3, 2, 1 and 0 violations for the same five
// points, and only type 3 passes.
TEST_F(Masks, PassFailTestTypes) {
    TestMask diamond({0.0, 0.5, 1.0, 0.5}, {0.0f, 0.1f, 0.0f, -0.1f});
    // In the mask; above at x = 1.0; above at 1.2 (ignored by the band); below; clean.
    std::vector<double> x = {0.5, 1.0, 1.2, 0.3, 0.9};
    std::vector<float> y = {0.0f, 0.5f, 0.5f, -0.5f, 0.3f};
    EyeTraceSlot pts{};
    pts.ulNumPoints = static_cast<uint32_t>(x.size());
    pts.pdX = x.data();
    pts.pfY = y.data();
    struct Case {
        int32_t type;
        int16_t pass;
        int32_t violations;
    } cases[] = {{0, 0, 3}, {1, 0, 2}, {2, 0, 1}, {3, 1, 0}};
    // The same expectations hold without the info, so the template record alone gives the same
    // verdicts.
    for (const VelkPassFailInfo* info : {&diamond.info, static_cast<VelkPassFailInfo*>(nullptr)})
        for (const Case& c : cases) {
            // The -1 starting values would show if the call left either output unwritten.
            int16_t pass = -1;
            int32_t v = -1;
            EXPECT_EQ(
                Velk_DIAGRAM_PASS_FAIL(&pts, &diamond.record, 0.4f, -0.4f, c.type, info, &pass, &v),
                Velk_SUCCESS);
            EXPECT_EQ(pass, c.pass) << c.type;
            EXPECT_EQ(v, c.violations) << c.type;
        }
    // A mask point outside the mask's x range is not tested against it.
    std::vector<double> x2 = {1.1};
    std::vector<float> y2 = {0.0f};
    pts.ulNumPoints = 1;
    pts.pdX = x2.data();
    pts.pfY = y2.data();
    int16_t pass = -1;
    int32_t v = -1;
    Velk_DIAGRAM_PASS_FAIL(&pts, &diamond.record, 0.4f, -0.4f, 2, nullptr, &pass, &v);
    EXPECT_EQ(pass, 1);
    // No points; a template without vertices and no information: no mask test.
    pts.ulNumPoints = 0;
    Velk_DIAGRAM_PASS_FAIL(&pts, &diamond.record, 0.4f, -0.4f, 0, nullptr, &pass, &v);
    EXPECT_EQ(pass, 1);
    EXPECT_EQ(v, 0);
    // The point (0.5, 0.0) lies inside the diamond, but against a template with no vertices it
    // raises no violation.
    VelkEyeTemplate none{};
    pts.ulNumPoints = 1;
    pts.pdX = x.data();
    pts.pfY = y.data();
    Velk_DIAGRAM_PASS_FAIL(&pts, &none, 0.4f, -0.4f, 2, nullptr, &pass, &v);
    EXPECT_EQ(pass, 1);
    EXPECT_EQ(v, 0);
    // A null X array with a nonzero point count is refused, even though there is no mask to test
    // against.
    pts.pdX = nullptr;
    EXPECT_EQ(Velk_DIAGRAM_PASS_FAIL(&pts, &none, 0.4f, -0.4f, 2, nullptr, &pass, &v),
              Velk_ERR_PARAM_INVALID);
}

}  // namespace
