// The minimum-deviation clock decides each step's sign over a bracket
// predicted from the step before (in AVX-512, AVX2 or baseline lanes, with
// whole blocks of crossings counted from their bounds or every one read) or
// over a sample's bracket: the same slopes and run figures, bit for bit, as selecting over
// every residual, on generator captures (those of the build's samples among
// them) and on windows below, at and above the bracketing's threshold.
#include "capture.hpp"
#include "fixtures.hpp"
#include "internal.hpp"

#include <cstring>
#include <limits>
#include <random>

using namespace eyetest;

namespace {

struct Selection : EyeLib {
    void TearDown() override {
        brellix::g_clock_selection = brellix::ClockSelection::predicted;
        brellix::g_clock_lanes = brellix::ClockLanes::avx512;
        brellix::g_clock_blocks = true;
        EyeLib::TearDown();
    }
};

// Every fast road: the selection, the widest lanes its passes may use (each
// as far as the processor has them) and whether whole blocks are counted
// from their bounds.
struct Road {
    const char* name;
    brellix::ClockSelection selection;
    brellix::ClockLanes lanes;
    bool blocks = true;
};
const Road kRoads[] = {
    {"predicted", brellix::ClockSelection::predicted, brellix::ClockLanes::avx512},
    {"predicted, AVX2 passes", brellix::ClockSelection::predicted, brellix::ClockLanes::avx2},
    {"predicted, baseline passes", brellix::ClockSelection::predicted,
     brellix::ClockLanes::baseline},
    {"predicted, every block read", brellix::ClockSelection::predicted, brellix::ClockLanes::avx512,
     false},
    {"sampled", brellix::ClockSelection::bracketed, brellix::ClockLanes::avx512}};

struct CaptureCase {
    const char* name;
    double ui, dt, rj, pj, pjFreq, dcd, sscPpm;
    std::size_t bits;
    siggen::PatternKind pattern;
    std::uint64_t seed;
};
// The two jitter samples of the build, a spread-spectrum run, a clean one
// (residuals tie) and one with heavy random jitter.
const CaptureCase kCaptures[] = {
    {"8 Gb/s sample", 125e-12, 6.25e-12, 1.5e-12, 5e-12, 2e6, 2e-12, 0, 4000,
     siggen::PatternKind::prbs7, 8},
    {"2.5 Gb/s sample", 400e-12, 25e-12, 2e-12, 5e-12, 1e6, 0, 0, 8000, siggen::PatternKind::prbs7,
     25},
    {"spread spectrum", 200e-12, 12.5e-12, 1e-12, 0, 0, 0, 5000, 20000, siggen::PatternKind::prbs15,
     3},
    {"clean", 100e-12, 5e-12, 0, 0, 0, 0, 0, 6000, siggen::PatternKind::prbs7, 1},
    {"heavy random", 100e-12, 10e-12, 8e-12, 0, 0, 0, 0, 12000, siggen::PatternKind::prbs15, 5},
};

siggen::Capture Make(const CaptureCase& k) {
    siggen::NrzConfig c;
    c.ui_s = k.ui;
    c.sample_interval_s = k.dt;
    c.bits = k.bits;
    c.pattern.kind = k.pattern;
    c.swing_v = 1.0;
    c.edge.rise_2080_s = k.ui / 6;
    c.eq = siggen::tx_eq_from_db(0, -3.5);
    c.jitter.rj_rms_s = k.rj;
    c.jitter.pj_amp_s = k.pj;
    c.jitter.pj_freq_hz = k.pjFreq;
    c.jitter.dcd_s = k.dcd;
    if (k.sscPpm > 0) {
        c.jitter.ssc_shape = siggen::SscShape::triangular;
        c.jitter.ssc_ppm = k.sscPpm;
        c.jitter.ssc_freq_hz = 500e3;
    }
    c.seed = k.seed;
    return siggen::generate_nrz(c);
}

double Slope(brellix::ClockSelection s, brellix::ClockLanes lanes, bool blocks, const double* x,
             uint32_t count, const CaptureCase& k, uint32_t start, uint32_t end) {
    brellix::g_clock_selection = s;
    brellix::g_clock_lanes = lanes;
    brellix::g_clock_blocks = blocks;
    double ui = 0;
    EXPECT_EQ(Brellix_RECOVER_CLOCK_FROM_CROSSOVERS(EYE_CLOCK_MINIMIZE_DEVIATION, count, x, nullptr,
                                                    k.dt, k.ui, start, end, &ui),
              Brellix_SUCCESS);
    return ui;
}

TEST_F(Selection, SlopesOfEveryWindowAreTheWholeSelections) {
    using brellix::ClockSelection;
    for (const CaptureCase& k : kCaptures) {
        SCOPED_TRACE(k.name);
        siggen::Capture cap = Make(k);
        uint32_t count = 0;
        double* x = nullptr;
        double smallest = 0;
        BrellixHandle h = 0;
        ASSERT_EQ(Brellix_FIND_CROSSOVERS(0, wave_of(cap), 0, uint32_t(cap.diff.size() - 1), k.ui,
                                          0, &count, &x, &smallest, &h),
                  Brellix_SUCCESS);
        ASSERT_GT(count, 2000u);
        // Odd and even counts either side of the threshold, and the whole record.
        for (uint32_t len : {300u, 511u, 512u, 513u, 1000u, 1751u, count}) {
            for (uint32_t start = 0; start + len <= count; start += std::max(len / 3, 1u) * 2) {
                const uint32_t end = start + len - 1;
                const double whole = Slope(ClockSelection::whole, brellix::ClockLanes::avx512, true,
                                           x, count, k, start, end);
                for (const Road& road : kRoads) {
                    const double fast =
                        Slope(road.selection, road.lanes, road.blocks, x, count, k, start, end);
                    ASSERT_EQ(std::memcmp(&whole, &fast, sizeof whole), 0)
                        << road.name << ", " << len << " from " << start << ": " << whole
                        << " against " << fast;
                }
            }
        }
        Brellix_HANDLE_FREE(h);
    }
}

// Every figure of two runs' results, bit for bit.
void ExpectSameRun(const Outcome& x, const Outcome& y) {
    const BrellixEyeResults &a = x.r, &b = y.r;
    const double BrellixEyeResults::*figures[] = {
        &BrellixEyeResults::dMinUI,         &BrellixEyeResults::dMaxUI,
        &BrellixEyeResults::dMeanUI,        &BrellixEyeResults::dMinMedianPeak,
        &BrellixEyeResults::dMaxMedianPeak, &BrellixEyeResults::dMeanMedianPeak,
        &BrellixEyeResults::dMinPeakPeak,   &BrellixEyeResults::dMaxPeakPeak,
        &BrellixEyeResults::dMeanPeakPeak,  &BrellixEyeResults::dMinMeanPeak,
        &BrellixEyeResults::dMaxMeanPeak,   &BrellixEyeResults::dMeanMeanPeak,
        &BrellixEyeResults::dRmsJitter,     &BrellixEyeResults::dMinCrossingInterval};
    for (auto f : figures) EXPECT_EQ(std::memcmp(&(a.*f), &(b.*f), sizeof(double)), 0);
    EXPECT_EQ(a.ulMinUIWindow, b.ulMinUIWindow);
    EXPECT_EQ(a.ulMaxUIWindow, b.ulMaxUIWindow);
    EXPECT_EQ(a.ulEdgeCount, b.ulEdgeCount);
    EXPECT_EQ(a.ulPassingWindows + a.ulFailingWindows, b.ulPassingWindows + b.ulFailingWindows);
    EXPECT_EQ(a.ulFailingWindows, b.ulFailingWindows);
    EXPECT_EQ(x.pass, y.pass);
}

// The eye-library run of the 2.5 GT/s template's clock: windows of 3500 UI
// advancing by 100, every figure of its results.
TEST_F(Selection, RunFiguresAreTheWholeSelections) {
    using brellix::ClockSelection;
    for (const CaptureCase& k : kCaptures) {
        SCOPED_TRACE(k.name);
        siggen::Capture cap = Make(k);
        BrellixEyeParams p = params(k.ui);
        p.iClockRecovery = EYE_CLOCK_MINIMIZE_DEVIATION;
        p.iClockRecoveryWindowSize = 3500;
        p.ulClockWindowAdvanceUI = 100;
        p.ulMinUIForTest = 3500;
        brellix::g_clock_selection = ClockSelection::whole;
        Outcome reference = single(cap, p);
        ASSERT_EQ(reference.status, Brellix_SUCCESS);
        if (reference.handle) Brellix_HANDLE_FREE(reference.handle);
        for (const Road& road : kRoads) {
            SCOPED_TRACE(road.name);
            brellix::g_clock_selection = road.selection;
            brellix::g_clock_lanes = road.lanes;
            brellix::g_clock_blocks = road.blocks;
            Outcome o = single(cap, p);
            ASSERT_EQ(o.status, Brellix_SUCCESS);
            if (o.handle) Brellix_HANDLE_FREE(o.handle);
            ExpectSameRun(reference, o);
        }
    }
}

// The selection in lanes (quickselect with compress stores) finds the
// medians nth_element finds, bit for bit: odd and even counts from 1 to past
// the lanes' limit, many ties, zeros of one sign or of both, infinities and
// NaNs.
TEST_F(Selection, MediansInLanesAreNthElementsMedians) {
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int> few(-3, 3);
    std::normal_distribution<double> spread(0.0, 10.0);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto median = [](std::vector<double> v, brellix::ClockLanes lanes) {
        brellix::g_clock_lanes = lanes;
        const double m = brellix::median_in_place(v.data(), v.size());
        brellix::g_clock_lanes = brellix::ClockLanes::avx512;
        return m;
    };
    std::vector<size_t> sizes;
    for (size_t n = 1; n <= 40; ++n) sizes.push_back(n);
    for (size_t n : {63, 64, 65, 127, 128, 129, 255, 256, 257, 1023, 1024, 1025, 1100})
        sizes.push_back(n);
    for (size_t n : sizes) {
        for (int kind = 0; kind < 6; ++kind) {
            SCOPED_TRACE(testing::Message() << n << " values of kind " << kind);
            for (int round = 0; round < 4; ++round) {
                std::vector<double> v(n);
                for (double& x : v) {
                    switch (kind) {
                        case 0: x = spread(rng); break;                 // distinct
                        case 1: x = few(rng); break;                    // ties, +0
                        case 2: x = few(rng) ? few(rng) : -0.0; break;  // ties, -0 and +0
                        case 3: {                                       // ties, zeros all -0
                            const int f = few(rng);
                            x = f ? f * 0.5 : -0.0;
                            break;
                        }
                        case 4:
                            x = few(rng) == 3 ? inf : few(rng) == -3 ? -inf : spread(rng);
                            break;
                        default: x = few(rng) == 3 ? nan : spread(rng); break;
                    }
                }
                const double lanes = median(v, brellix::ClockLanes::avx512);
                const double reference = median(v, brellix::ClockLanes::baseline);
                ASSERT_EQ(std::memcmp(&lanes, &reference, sizeof lanes), 0)
                    << lanes << " against " << reference;
            }
        }
    }
}

}  // namespace
