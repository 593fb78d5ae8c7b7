// The general compliance driver: modes and refusals, settling, reference
// times, debug dumps, base voltages and figures on generator captures.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "drivers/steps.h"
#include "dualport/dualport.h"
#include "drivers_fixture.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the test body inside a fresh temporary working folder.
class TempFolder {
  public:
    TempFolder() {
        // mkdtemp rewrites the Xs in this buffer in place; on failure path_ stays empty and the
        // working folder is left unchanged.
        char name[] = "/tmp/drivers_XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "";
        // Taken before the change so the destructor can return to it.
        previous_ = fs::current_path();
        if (!path_.empty()) fs::current_path(path_);
    }
    ~TempFolder() {
        // Leaves the temporary folder before removing it, so the process never sits in a deleted
        // working folder.
        fs::current_path(previous_);
        if (!path_.empty()) fs::remove_all(path_);
    }
    bool ok() const { return !path_.empty(); }
    // Regular files only, relative to the temporary folder and sorted, so a comparison with an
    // expected list does not depend on the directory iteration order.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(path_))
            if (e.is_regular_file()) names.push_back(fs::relative(e.path(), path_).string());
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string path_;
    fs::path previous_;
};

class GeneralDriver : public DriverTest {};

// Base-test positions of the PS21 and target-run measurements (64-UI runs).
VelkGen3BaseCompParameters TargetRunParams() {
    // Both the PS21 and the target measurement look for runs of 64 to 65 UI and read a window from
    // 57 to 62 inside each run.
    VelkGen3BaseCompParameters g{};
    g.iPS21RunLength = 64;
    g.iPS21RunLengthMax = 65;
    g.iPS21WindowStart = 57;
    g.iPS21WindowEnd = 62;
    g.iTargetRunLength = 64;
    g.iTargetRunLengthMax = 65;
    g.iTargetWindowStart = 57;
    g.iTargetWindowEnd = 62;
    g.dTargetMargin = 0.02;
    return g;
}

TEST(DriverSteps, ConfirmingSamplesAndFold) {
    // A power of two makes 2.5, 3.5 and 10 sample intervals exact, so each settling divided by dt
    // is exact too.
    const double dt = std::ldexp(1.0, -36);  // settling multiples are exact
    const struct {
        double settling;
        uint32_t confirm;
    } settle[] = {{0.0, 3},      {2.5 * dt, 3},   {3.0 * dt, 3},
                  {3.5 * dt, 4}, {10.0 * dt, 10}, {-1.0, 3}};
    for (const auto& c : settle)
        EXPECT_EQ(velk::ConfirmingSamples(c.settling, dt), c.confirm) << c.settling / dt;

    const struct {
        double in, out;
    } fold[] = {{75, -25}, {-60, 40},    {50, -50},      {-50, -50},  {250, -50},
                {0, 0},    {49.5, 49.5}, {-49.5, -49.5}, {-150, -50}, {1e6 + 12.5, 12.5}};
    for (const auto& c : fold) EXPECT_EQ(velk::FoldSampleLocation(c.in), c.out) << c.in;
    EXPECT_TRUE(std::isnan(velk::FoldSampleLocation(INFINITY)));
}

TEST(DriverSteps, DebugNamesCutTheExtensionOfTheLastComponentOnly) {
    const struct {
        const char *base, *suffix, *name;
    } cases[] = {
        {"DebugWaveforms", "_Embed", "DebugWaveforms_Embed.swf"},
        {"capture.bin", "_Diff", "capture_Diff.swf"},
        {"runs.v2/dbg", "_Embed", "runs.v2/dbg_Embed.swf"},
        {"a.b/c.d.e", "_CTLE", "a.b/c.d_CTLE.swf"},
        {"/tmp/x.y/", "_DFE", "/tmp/x.y/_DFE.swf"},
    };
    for (const auto& c : cases) EXPECT_EQ(velk::MakeDebugWaveName(c.base, c.suffix), c.name);
}

TEST_F(GeneralDriver, ReferenceTimesRefuseAnUnusableDfeUnitInterval) {
    // Crossings at 300 and 400 ps; the first one becomes the reference.
    const std::vector<double> times{3e-10, 4e-10};
    VelkCrossovers xo{};
    xo.ulNumCrossovers = 2;
    xo.pdCrossoverTimes = const_cast<double*>(times.data());
    VelkDFEFilterParams dfe{};
    params.psDFEFilterParams = &dfe;
    params.dDFEPhaseShift = 10.0;
    dfe.dUnitInterval = 1e-10;
    ASSERT_EQ(velk::SetReferenceTimes(params, &results, xo), Velk_SUCCESS);
    EXPECT_EQ(results.dFirstCrossoverTime, 3e-10);
    EXPECT_EQ(results.fSampleReferenceTime, float(3e-10));
    EXPECT_FLOAT_EQ(results.fSampleLocationCrossoverRef, 10.0f);  // 10 - 300 folded
    // A zero DFE unit interval is refused.
    dfe.dUnitInterval = 0.0;
    EXPECT_EQ(velk::SetReferenceTimes(params, &results, xo), Velk_ERR_PARAM_RANGE);
    // Without a DFE record the caller's location is folded.
    params.psDFEFilterParams = nullptr;
    // Folds as in the table above: 75 becomes -25.
    results.fSampleLocationCrossoverRef = 75.0f;
    ASSERT_EQ(velk::SetReferenceTimes(params, &results, xo), Velk_SUCCESS);
    EXPECT_EQ(results.fSampleLocationCrossoverRef, -25.0f);
}

TEST_F(GeneralDriver, ModeTableAndRefusalsBeforeAnyReset) {
    const siggen::Capture cap = siggen::generate_nrz(Nrz(4000));
    // The data and clock records each own a separate copy of the same differential samples.
    DriverWave w(cap.diff, kDt), clock_wave(cap.diff, kDt);
    VelkGen3BaseCompParameters g = TargetRunParams();
    VelkBaseCompData base{};
    VelkDDjResult ddj{};
    base.psDDjResult = &ddj;
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    // A dump name and the run-length print are set in every refused case, so a refusal that still
    // wrote anything would show up in folder.Files().
    char dump_name[] = "dump";
    uint32_t count = 0;
    double* block = nullptr;
    VelkHandle handle = 0;

    // Each refused call: status, results byte-identical, no handle, no file.
    const struct {
        const char* what;
        bool base_params, base_results, clock, ssc, block_without_count, nan_settling;
        VelkStatus status;
    } refused[] = {
        {"base parameters only", true, false, false, false, false, false, Velk_ERR_PARAM_INVALID},
        {"base results only", false, true, false, false, false, false, Velk_ERR_PARAM_INVALID},
        {"clock without base", false, false, true, false, false, false, Velk_ERR_PARAM_INVALID},
        {"forwarded clock without clock filters", true, true, true, false, false, false,
         Velk_ERR_PARAM_INVALID},
        {"SSC without DFE record", false, false, false, true, false, false, Velk_ERR_PARAM_INVALID},
        {"block without count", false, false, false, false, true, false, Velk_ERR_PARAM_INVALID},
        {"settling not a number", false, false, false, false, false, true, Velk_ERR_PARAM_RANGE},
    };
    for (const auto& c : refused) {
        params = BaseParams();
        params.pcDebugWaveformBaseName = dump_name;
        params.iDebugPrintRunLengths = 1;
        params.psGen3BaseCompParameters = c.base_params ? &g : nullptr;
        params.iSSCMode = c.ssc ? 1 : 0;
        params.dSettlingTime = c.nan_settling ? NAN : 0.0;
        // Filling results with 0x5A means any write by a refused call changes the bytes that the
        // memcmp below compares.
        std::memset(&results, 0x5A, sizeof results);
        results.psBaseCompData = c.base_results ? &base : nullptr;
        VelkCompData before;
        std::memcpy(&before, &results, sizeof results);
        const VelkStatus st = General(&w.record, c.clock ? &clock_wave.record : nullptr, nullptr,
                                      c.block_without_count ? nullptr : &count, &block, &handle);
        EXPECT_EQ(st, c.status) << c.what;
        EXPECT_EQ(std::memcmp(&before, &results, sizeof results), 0) << c.what;
        // Zero handles in use shows that the refused calls allocated nothing.
        EXPECT_EQ(velk::HandlesInUse(), 0) << c.what;
        EXPECT_TRUE(folder.Files().empty()) << c.what;
    }

    // Full test: eyes, no base figures.
    params = BaseParams();
    // Cleared because the refusal loop left results full of 0x5A bytes.
    results = VelkCompData{};
    ASSERT_EQ(General(&w.record), Velk_SUCCESS);
    // A nonzero margin and an eye handle show that the full test built its eyes.
    EXPECT_NE(results.sNonTransMargins.fCompositeTop, 0.0f);
    EXPECT_NE(eye_handle, 0);

    // Base test (timing steps off): measured UI in the base record, no eyes,
    // and the run's links cleared from the base record at the end.
    params.psGen3BaseCompParameters = &g;
    params.iBaseDisableTimingTests = 1;
    results = VelkCompData{};
    results.psBaseCompData = &base;
    ASSERT_EQ(General(&w.record), Velk_SUCCESS);
    // Within 1e-4 of a UI, that is 10 fs.
    EXPECT_NEAR(base.dMeasuredUI, kUi, 1e-4 * kUi);
    EXPECT_EQ(results.sNonTransMargins.fCompositeTop, 0.0f);
    EXPECT_EQ(eye_handle, 0);
    EXPECT_EQ(base.psClock, nullptr);
    EXPECT_EQ(base.psRunLengths, nullptr);
    EXPECT_EQ(base.ulRunLengthCount, 0u);
}

// Square wave of 16-sample bits with one runt of `runt` samples inside a
// long high run: the runt's crossings count only when it outlasts the
// confirming samples.
TEST_F(GeneralDriver, ConfirmingSamplesShownWithRuntPulses) {
    const double dt = std::ldexp(1.0, -36);
    std::vector<float> x;
    // Forty alternating 16-sample bits start high and end low, so the 64-sample high run follows a
    // low bit; runt_at lies 20 samples into that run, at sample 660.
    for (int b = 0; b < 40; ++b) x.insert(x.end(), 16, b % 2 ? -0.4f : 0.4f);
    const size_t runt_at = x.size() + 20;
    x.insert(x.end(), 64, 0.4f);
    for (int b = 0; b < 40; ++b) x.insert(x.end(), 16, b % 2 ? -0.4f : 0.4f);
    const struct {
        double settling;  // in sample intervals
        int runt;
        double min_interval;  // in sample intervals
    } cases[] = {{0.0, 5, 5}, {2.5, 5, 5}, {2.5, 2, 16}, {10.0, 9, 16}, {10.0, 12, 12}};
    for (const auto& c : cases) {
        std::vector<float> y = x;
        for (int i = 0; i < c.runt; ++i) y[runt_at + size_t(i)] = -0.4f;
        DriverWave w(y, dt);
        params = BaseParams();
        // One target UI equals the 16-sample bit.
        params.dTargetUI = 16 * dt;
        params.dSettlingTime = c.settling * dt;
        params.ulMinUIForOfficialTest = 1u << 30;  // stop after the clock
        // The clock stage has already filled the crossing interval before the UI count stops the
        // run.
        EXPECT_EQ(General(&w.record), Velk_ERR_NOT_ENOUGH_UI);
        EXPECT_NEAR(results.dMinCrossoverInterval / dt, c.min_interval, 1e-6)
            << c.settling << " " << c.runt;
        EXPECT_EQ(velk::HandlesInUse(), 0);
    }
}

TEST_F(GeneralDriver, NotEnoughUiAfterThePatternDecodeWhoseResultStays) {
    siggen::NrzConfig c = Nrz(0);
    c.pattern.kind = siggen::PatternKind::compliance;
    c.pattern.preset = 7;
    c.pattern.lane = 3;
    // Three periods of the lane-3 compliance pattern at preset 7, the values the decode must
    // report.
    c.bits = 3 * siggen::pattern_period(c.pattern).size();
    const siggen::Capture cap = siggen::generate_nrz(c);
    DriverWave w(cap.diff, kDt);
    params.ulMinUIForOfficialTest = 1u << 30;
    results.sPatternDecode.ucDecodeEnable = 1;
    results.sPatternDecode.ucPacketCount = 1;
    EXPECT_EQ(General(&w.record), Velk_ERR_NOT_ENOUGH_UI);
    EXPECT_EQ(results.sPatternDecode.ucPreset, 7);
    EXPECT_EQ(results.sPatternDecode.ucLane, 3);
    // The test owns the packet handle that the decode hands out.
    if (results.sPatternDecode.hPacketData != 0) Free(results.sPatternDecode.hPacketData);
}

TEST_F(GeneralDriver, DumpsOnlyWithTheirSwitches) {
    siggen::NrzConfig c = Nrz(4000);
    c.outputs.pair = true;
    const siggen::Capture cap = siggen::generate_nrz(c);
    DriverWave p(cap.pos, kDt), n(cap.neg, kDt);
    VelkCTLEFilterParams ctle{0, 1.0f, 5e9f, 0.0f, 10e9f, 40e9f, 0.0f, 0.0f};
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    // With no base name and no print switch set, nothing is written.
    ASSERT_EQ(General(&p.record, nullptr, &n.record), Velk_SUCCESS);
    EXPECT_TRUE(folder.Files().empty());

    char base[] = "dbg.v1/cap.bin";
    // The dump is written into an existing folder; the refused name below shows that a missing
    // folder only skips the dump.
    fs::create_directory("dbg.v1");
    params.pcDebugWaveformBaseName = base;
    params.iCTLEFilterParamsCount = 1;
    params.psCTLEFilterParams = &ctle;
    params.iDebugPrintRunLengths = 1;
    params.iDebugPrintCrossovers = 1;
    params.iDebugPrintPhaseJitter = 1;
    ASSERT_EQ(General(&p.record, nullptr, &n.record), Velk_SUCCESS);
    // The three text prints keep fixed names in the working folder, whatever the base name; the
    // two waveform dumps take the base name without its .bin and add _CTLE and _Diff.
    EXPECT_EQ(folder.Files(),
              (std::vector<std::string>{"Debug_Print_Crossovers.txt", "Debug_Print_Phasejitter.txt",
                                        "Debug_Print_Run_Lengths.txt", "dbg.v1/cap_CTLE.swf",
                                        "dbg.v1/cap_Diff.swf"}));
    // A base name the system refuses skips the dump; the run goes on.
    char refused[] = "no_such_folder/cap";
    params.pcDebugWaveformBaseName = refused;
    EXPECT_EQ(General(&p.record, nullptr, &n.record), Velk_SUCCESS);
}

TEST_F(GeneralDriver, CleanPrbsFiguresAgainstTheTruth) {
    const siggen::Capture cap = siggen::generate_nrz(Nrz(20000));
    DriverWave w(cap.diff, kDt);
    uint32_t count = 0;
    double* block = nullptr;
    VelkHandle handle = 0;
    const VelkStatus st = General(&w.record, nullptr, nullptr, &count, &block, &handle);
    ASSERT_EQ(st, Velk_SUCCESS) << Velk_Status_Message(st);
    // Within one part per million of the generated UI.
    EXPECT_NEAR(results.dMeanUI, kUi, 1e-6 * kUi);
    // Random jitter only: Tj is the dual-Dirac width of 0.3 ps RMS.
    EXPECT_GT(results.dTjAtBER, 0.0);
    // The bound is 2 x 7.03 x 0.3 ps, about 4.2 ps, with 25 % of headroom; 7.03 is the magnitude
    // of the BER Q value in the parameter block.
    EXPECT_LT(results.dTjAtBER, 2 * 7.03 * 0.3e-12 * 1.25);
    // No CTLE entries and no DFE record, so no filter index and no DFE.
    EXPECT_EQ(results.iCTLEIndex, -1);
    EXPECT_EQ(results.iDFEApplied, 0);
    // Composite top and minus bottom are the eye's half heights.
    EXPECT_NEAR(results.fEyeHeightTop + results.fEyeHeightBottom, cap.truth.eye_height_v, 1e-5);
    // Derived margins by their formulas.
    EXPECT_EQ(results.fTMarginLeftBER, float(results.dMeanUI / 2 - results.dTjLeft));
    EXPECT_EQ(results.fTMarginRightBER, float(results.dMeanUI / 2 - results.dTjRight));
    EXPECT_EQ(results.fEyeHeightTop, results.sNonTransMargins.fCompositeTop);
    EXPECT_EQ(results.fEyeHeightBottom, -results.sNonTransMargins.fCompositeBottom);
    // The first crossing matches the generator's first edge exactly.
    EXPECT_EQ(results.dFirstCrossoverTime, cap.truth.edge_crossing_s[0]);
    // The jitter block went out with its handle, the kept sets were delivered.
    ASSERT_NE(handle, 0);
    // About half of 20000 PRBS bits carry a transition, hence more than 10000 jitter points.
    EXPECT_GT(count, 10000u);
    EXPECT_NE(block, nullptr);
    EXPECT_NE(results.sJitterPdf.hPdf, 0);
    // Only the handle is freed; the block goes with it.
    Free(handle);
}

// Base voltages: a pair with CTLE entries is measured as P - N, the same
// levels as the differential capture, and earlier values never survive.
TEST_F(GeneralDriver, BaseVoltagesOfAPairEqualThoseOfTheDifferential) {
    siggen::NrzConfig c = Nrz(0);
    c.pattern.kind = siggen::PatternKind::user;
    // Sixty-four ones and sixty-four zeros give one high and one low run per period at the 64-UI
    // length that TargetRunParams looks for; the mixed bits after them keep the pattern from being
    // a plain square wave.
    for (int i = 0; i < 64; ++i) c.pattern.user_bits.push_back(1);
    for (int i = 0; i < 64; ++i) c.pattern.user_bits.push_back(0);
    for (int i = 0; i < 64; ++i) c.pattern.user_bits.push_back(uint8_t((i * 7 + i / 3) % 2));
    c.bits = 30 * c.pattern.user_bits.size();
    c.outputs.pair = true;
    // A 0.3 V common mode on the pair, which the P - N difference removes.
    c.pair.cm_dc_v = 0.3;
    const siggen::Capture cap = siggen::generate_nrz(c);
    DriverWave d(cap.diff, kDt), p(cap.pos, kDt), n(cap.neg, kDt);

    VelkGen3BaseCompParameters g = TargetRunParams();
    VelkCTLEFilterParams ctle{0, 1.0f, 5e9f, 0.0f, 10e9f, 40e9f, 0.0f, 0.0f};
    VelkBaseCompData measured[2]{};
    for (int road = 0; road < 2; ++road) {
        VelkBaseCompData& base = measured[road];
        // Values that no measurement would produce, so the checks below show that they were
        // overwritten.
        base.fEIEOSHighLevel = base.fEIEOSLowLevel = base.fPS21Result = 123.0f;
        base.iEIEOSBlocks = base.iPS21Count = 9;
        params = BaseParams();
        params.psGen3BaseCompParameters = &g;
        params.iBaseDisableTimingTests = 1;
        params.iCTLEFilterParamsCount = 1;
        params.psCTLEFilterParams = &ctle;
        params.ulMinUIForOfficialTest = 100;
        results = VelkCompData{};
        results.psBaseCompData = &base;
        // Road 0 takes the differential capture, road 1 the P and N legs.
        const VelkStatus st =
            road == 0 ? General(&d.record) : General(&p.record, nullptr, &n.record);
        ASSERT_EQ(st, Velk_SUCCESS) << road << " " << Velk_Status_Message(st);
        // The earlier EIEOS values do not survive either road; all three fields come back as zero.
        EXPECT_EQ(base.fEIEOSHighLevel, 0.0f);
        EXPECT_EQ(base.fEIEOSLowLevel, 0.0f);
        EXPECT_EQ(base.iEIEOSBlocks, 0);
    }
    // The steady levels of the differential; the positive leg alone would
    // give half of them on top of the common mode.
    EXPECT_NEAR(measured[0].fTargetHighLevel, cap.truth.level_high_v, 1e-4);
    EXPECT_NEAR(measured[0].fTargetLowLevel, cap.truth.level_low_v, 1e-4);
    EXPECT_GT(measured[0].iTargetHighRuns, 20);
    EXPECT_NEAR(measured[1].fTargetHighLevel, measured[0].fTargetHighLevel, 1e-6);
    EXPECT_NEAR(measured[1].fTargetLowLevel, measured[0].fTargetLowLevel, 1e-6);
    // Both roads find the same number of 64-UI high runs.
    EXPECT_EQ(measured[1].iTargetHighRuns, measured[0].iTargetHighRuns);
}

}  // namespace
