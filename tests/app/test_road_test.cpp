// The test road: data loading, list synthesis, the eye-library run's
// settings, the remembered Rj and Rn, and whole runs of the program on
// generated captures judged against the generator's truth.
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "AnalysisDriver.hpp"
#include "DataLoad.hpp"
#include "GenerateReport.hpp"
#include "TestRun.hpp"
#include "road_fixture.hpp"
#include "jitterUI.hpp"
#include "paths.hpp"
#include "corvane/ui/ui.hpp"
#include "siggen/siggen.hpp"
#include "ui/FileValues.hpp"
#include "velk/jitter.h"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Pixels of a PNG file in one colour (0xRRGGBB); -1 when it cannot be read.
int CountPixels(const fs::path& png, std::uint32_t rgb, int* width = nullptr,
                int* height = nullptr) {
    cairo_surface_t* img = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(img);
        return -1;
    }
    const int w = cairo_image_surface_get_width(img), h = cairo_image_surface_get_height(img);
    const int stride = cairo_image_surface_get_stride(img);
    const unsigned char* data = cairo_image_surface_get_data(img);
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t v;
            std::memcpy(&v, data + y * stride + 4 * x, 4);
            n += (v & 0xFFFFFFu) == rgb;
        }
    cairo_surface_destroy(img);
    if (width) *width = w;
    if (height) *height = h;
    return n;
}

// ---- crossover and interval lists ---------------------------------------------

class CrossDataTest : public RoadTest {
  protected:
    // Loads a list file through get_cross_data at dt with levels +-0.4 V.
    int Load(const std::string& text, double dt, int format) {
        if (corvane::app::Windows().panels.MainPanel == 0) {
            EXPECT_EQ(StartUp(), 0);
        }
        WriteFile(root_ / "list.txt", text);
        auto& si = corvane::app::Settings().setup_info;
        si.DataFile = (root_ / "list.txt").string();
        si.DataFormat = format;
        corvane::app::Settings().gsApplicationSettings.HeaderLinesToSkip = 0;
        return get_cross_data(dt, si, 0.4, -0.4);
    }
    std::vector<float> Samples() const {
        const VelkWaveform* w = corvane::app::Capture().gpWaveformData;
        return w ? std::vector<float>(w->pfData, w->pfData + w->ulNumSamples)
                 : std::vector<float>{};
    }
    void TearDown() override {
        free_globals();
        RoadTest::TearDown();
    }
};

TEST_F(CrossDataTest, CrossoverListRampsAndLevels) {
    const double dt = 1e-11;
    // 1, 2 and 3 ns: N = 300 + 4; ramps 12.5 ps either side of each crossing.
    ASSERT_EQ(Load("1e-9\n2e-9\n3e-9\n", dt, 16), 1);
    const auto v = Samples();
    // The list is read in double: N = 300 + 4.
    ASSERT_EQ(v.size(), 304u);
    EXPECT_FLOAT_EQ(v[0], -0.4f);
    EXPECT_FLOAT_EQ(v[98], -0.4f);    // 0.98 ns, before 0.9875 ns
    EXPECT_NEAR(v[100], 0.0f, 1e-5);  // the crossing itself
    EXPECT_NEAR(v[101], -0.4f + 0.0225e-9f * 3.2e10f, 1e-4);
    EXPECT_FLOAT_EQ(v[102], 0.4f);  // past 1.0125 ns
    EXPECT_FLOAT_EQ(v[198], 0.4f);
    EXPECT_NEAR(v[200], 0.0f, 1e-5);
    EXPECT_FLOAT_EQ(v[202], -0.4f);
    EXPECT_FLOAT_EQ(v[303], 0.4f);  // high after the third crossing
    // A ramp that starts exactly on a sample leaves that sample at its level.
    ASSERT_EQ(Load("1.0025e-9\n", dt, 16), 1);  // ramp 0.99 .. 1.015 ns
    const auto w = Samples();
    EXPECT_NEAR(w[99], -0.4f, 1e-5);
    EXPECT_NEAR(w[100], -0.4f + 0.01e-9f * 3.2e10f, 1e-4);
}

TEST_F(CrossDataTest, IntervalListStartsAtThreeSamples) {
    const double dt = 1e-11;
    ASSERT_EQ(Load("100e-12\n100e-12\n", dt, 32), 1);
    const auto v = Samples();
    ASSERT_EQ(v.size(), std::size_t(std::ceil((3 * dt + 2 * double(100e-12f)) / dt)) + 4);
    for (int i : {3, 13, 23}) EXPECT_NEAR(v[std::size_t(i)], 0.0f, 1e-5) << i;
    EXPECT_FLOAT_EQ(v[1], -0.4f);
    EXPECT_FLOAT_EQ(v[8], 0.4f);
}

TEST_F(CrossDataTest, ShortListsAndBadIntervals) {
    struct Case {
        std::string text;
        double dt;
        int format;
        std::string message;
    };
    const Case cases[] = {
        {"1e-11\n", 1e-11, 16, "Insufficient crossover data, check for correct input resolution."},
        {"", 1e-11, 16, "list.txt"},  // the reader's own message
        {"1e-9\n", 0.0, 16, "Invalid sample interval."},
        {"1e-9\n", -1e-11, 32, "Invalid sample interval."},
        {"1e-9\n", kNaN, 16, "Invalid sample interval."},
        {"1e-9\n", std::numeric_limits<double>::infinity(), 16, "Invalid sample interval."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.text, c.dt, c.format), 0) << c.text << " " << c.dt;
        EXPECT_NE(corvane::app::Record().VelkStatusMsgReturnBuffer.find(c.message),
                  std::string::npos)
            << corvane::app::Record().VelkStatusMsgReturnBuffer;
        EXPECT_EQ(corvane::app::Record().MessageTitle,
                  c.format == 32 ? "Corvane Interval File Read" : "Corvane Crossover File Read");
        EXPECT_EQ(corvane::app::Capture().gpWaveformData, nullptr);
    }
}

// Crossings closer than a sample: every ramp that has ended by a sample is
// taken, so a cluster cancels in pairs, the record never leaves the two
// levels, and a later crossing stays where the list puts it.
TEST_F(CrossDataTest, CrossingsWithinASampleCancelInPairs) {
    const double dt = 1e-11;
    for (int cluster : {10, 3}) {
        SCOPED_TRACE(cluster);
        std::string text;
        for (int i = 0; i < cluster; ++i) text += FormatC("%.15g\n", 1e-9 + i * 1e-12);
        text += "2e-9\n";
        ASSERT_EQ(Load(text, dt, 16), 1) << corvane::app::Record().VelkStatusMsgReturnBuffer;
        const auto v = Samples();
        ASSERT_EQ(v.size(), std::size_t(std::ceil(2e-9 / dt)) + 4);
        for (std::size_t i = 0; i < v.size(); ++i) {
            ASSERT_GE(v[i], -0.4f) << i;
            ASSERT_LE(v[i], 0.4f) << i;
        }
        EXPECT_FLOAT_EQ(v[98], -0.4f);
        // Past the cluster's last ramp: low for an even count, high for an odd one.
        const float after = cluster % 2 == 0 ? -0.4f : 0.4f;
        EXPECT_FLOAT_EQ(v[104], after);
        EXPECT_FLOAT_EQ(v[198], after);
        EXPECT_NEAR(v[200], 0.0f, 1e-5);  // the 2 ns crossing itself
        EXPECT_FLOAT_EQ(v[202], -after);
        EXPECT_NE(ReadFile(root_ / "Corvane_ErrorLog.txt")
                      .find(std::to_string(cluster - 2) + " crossings of \""),
                  std::string::npos);
    }
}

// A damaged line would be read up to its first stray byte.
TEST_F(CrossDataTest, ListLinesWithStrayBytesAreRefused) {
    using namespace std::string_literals;
    const std::pair<std::string, int> cases[] = {
        {"1e-9\n2e-9\n2.498271806097\x01\x00"
         "8473e-10\n"s,
         16},
        {"1e-9\n2e-9\n3e-9 x\n"s, 16},
        {"Intervals\n1e-10\n1e-10;\n"s, 32},
        {"1e-10, 1e-10, 1e-10\n"s, 32},
    };
    for (const auto& [text, format] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Load(text, 1e-11, format), 0);
        const std::string line = format == 32 && text[0] == '1' ? "1" : "3";
        EXPECT_NE(corvane::app::Record().VelkStatusMsgReturnBuffer.find(
                      "list.txt\", line " + line + ": unexpected text after the number."),
                  std::string::npos)
            << corvane::app::Record().VelkStatusMsgReturnBuffer;
        EXPECT_EQ(corvane::app::Capture().gpWaveformData, nullptr);
    }
    // Separators and blanks after the numbers are no damage.
    EXPECT_EQ(Load("Crossings\n0, 1e-9 ,\r\n\t2e-9\t\n3e-9   \n"s, 1e-11, 16), 1);
}

// ---- S-parameter names -------------------------------------------------------------

TEST(SParamNames, ByInterval) {
    const std::pair<double, std::string> cases[] = {
        {25e-12, "ch_20G.s4p"},
        {30e-12, "ch_17G.s4p"},
        {1e-9, "ch_500M.s4p"},
        {1e-18, "ch_500000T.s4p"},  // the unit letters stop at T
        {0.0, ""},
        {-1e-12, ""},
        {kNaN, ""},
    };
    for (const auto& [dt, name] : cases) EXPECT_EQ(SParamFileName("ch", dt), name) << dt;
}

// ---- FileValues popup --------------------------------------------------------------

class FileValuesTest : public RoadTest {};

TEST_F(FileValuesTest, OkCancelEnterSkipAndHeadless) {
    ASSERT_EQ(StartUp(), 0);
    auto& si = corvane::app::Settings().setup_info;
    // Headless: ends as OK with the values shown.
    int lines = 5;
    double dt = 40e-12;
    EXPECT_EQ(FileValuesPopup(&lines, &dt), 1);
    EXPECT_EQ(lines, 5);
    EXPECT_NEAR(dt, 40e-12, 1e-24);
    // Scripted OK with a new value; a null pointer is not written and
    // dims its control, which then takes no input.
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_HEADER_LINES, .value = 7});
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_OK});
    dt = -1;  // take the panel's value
    EXPECT_EQ(FileValuesPopup(nullptr, &dt), 1);
    EXPECT_NEAR(dt, 40e-12, 1e-24);
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_HEADER_LINES, .value = 7});
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_OK});
    lines = -1;
    EXPECT_EQ(FileValuesPopup(&lines, nullptr), 1);
    EXPECT_EQ(lines, 7);
    // Cancel.
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_CANCEL});
    EXPECT_EQ(FileValuesPopup(&lines, &dt), 2);
    // Enter becomes user event 1000 on OK.
    ui::ScriptInput({.control = 0, .event = ui::Event::KeyPress, .value = ui::kKeyEnter});
    EXPECT_EQ(FileValuesPopup(&lines, &dt), 1);
    // Header lines given on the command line: nothing is shown.
    si.OptionFlags |= kOptHeaderLines;
    EXPECT_EQ(FileValuesPopup(&lines, &dt), 0);
}

// ---- eye-library settings --------------------------------------------------------------

class EyeParamsTest : public RoadTest {
  protected:
    void SetUp() override {
        RoadTest::SetUp();
        ASSERT_EQ(StartUp(), 0);
    }
};

TEST_F(EyeParamsTest, SettlingGatingDeratingAndVertices) {
    auto& settings = corvane::app::Settings();
    auto& capture = corvane::app::Capture();
    auto& record = corvane::app::Record();
    auto& app = settings.gsApplicationSettings;
    struct Settling {
        double dt, settling;
        int interp, points;
        std::uint32_t samples;
    };
    const Settling settling[] = {
        {10e-12, 0, 3, 0, 1},      {10e-12, 25e-12, 3, 0, 3}, {10e-12, 10e-12, 3, 0, 1},
        {10e-12, 25e-12, 3, 4, 3},  // no interpolation: the points count is not used
        {10e-12, 25e-12, 0, 1, 5},  // linear, one point between: 5 ps samples
    };
    for (const auto& c : settling) {
        capture.gdSampleInterval = c.dt;
        settings.setup_info.SettlingTime = c.settling;
        settings.setup_info.InterpMethod = c.interp;
        settings.setup_info.PointsToInterp = c.points;
        BrellixEyeParams p{};
        init_eye_library_params(p);
        EXPECT_EQ(p.ulSettlingSamples, c.samples) << c.settling << " " << c.interp;
    }

    // Point marks and margin bins only with the eye voltage check.
    for (int check : {0, 1}) {
        app.CheckEyeVoltageInfo = std::uint16_t(check);
        app.CheckIndividualPointPassFail = 1;
        app.CheckVoltageMargins = 1;
        BrellixEyeParams p{};
        init_eye_library_params(p);
        EXPECT_EQ(p.ucCheckEyeVoltage, check);
        EXPECT_EQ(p.usPointPassFail, check);
        EXPECT_EQ(record.calc_data.sTransMarginBins.sEnable, check);
        EXPECT_EQ(record.calc_data.sNonTransMarginBins.sEnable, check);
    }

    // Derating off leaves its fields zero.
    settings.setup_info.DeemphasisLevelForDerating = 0.25f;
    settings.setup_info.RiseTimeForDerating = 1e-11;
    app.DerateDeemphasisJitter = 0;
    BrellixEyeParams off{};
    init_eye_library_params(off);
    EXPECT_EQ(off.usDerate, 0);
    EXPECT_EQ(off.fDeemphasisLevelForDerating, 0.0f);
    EXPECT_EQ(off.dRiseTimeForDerating, 0.0);
    app.DerateDeemphasisJitter = 1;
    BrellixEyeParams on{};
    init_eye_library_params(on);
    EXPECT_EQ(on.fDeemphasisLevelForDerating, 0.25f);

    // The masks' own vertex counts, whatever PointsInTemplates says.
    settings.setup_info.PointsInTemplates = 9;
    settings.sLimits.PointCount = 4;
    settings.sTransitionLimits.PointCount = 6;
    for (int i = 0; i < 6; ++i) {
        settings.sLimits.PointUI[std::size_t(i)] = 0.1 * (i + 1);
        settings.sTransitionLimits.PointVolts[std::size_t(i)] = 0.05f * float(i + 1);
    }
    BrellixEyeParams v{};
    init_eye_library_params(v);
    EXPECT_EQ(v.usTemplatePointCount, 4);
    EXPECT_EQ(v.usTransitionPointCount, 6);
    EXPECT_DOUBLE_EQ(v.adTemplateX[3], 0.4);
    EXPECT_EQ(v.adTemplateX[4], 0.0);  // nothing past the fourth vertex
    EXPECT_FLOAT_EQ(v.afTransitionY[5], 0.3f);
    EXPECT_EQ(v.usComputeMeans, 1);
}

TEST_F(EyeParamsTest, LowFrequencyColumns) {
    auto& si = corvane::app::Settings().setup_info;
    si.LfBurstNum = 3;
    si.LfGearCheck = 1;
    si.LfMinBitDuration = 9;  // ns
    si.LfMinDiffVoltageDC = 0.1;
    LfData d{};
    std::fill(std::begin(d.aiBurstBounds), std::end(d.aiBurstBounds), 7);
    si.TestType = kTestPwm;
    LfData pwm{};
    EXPECT_EQ(Lf_data_struct_setup(&pwm, d), &pwm);
    EXPECT_EQ(pwm.iMode, 2);
    EXPECT_EQ(pwm.iUseTransmitRatio, 1);
    EXPECT_EQ(pwm.iMinBits, 2);
    EXPECT_EQ(pwm.iMaxBitsAveraged, 50);
    EXPECT_EQ(pwm.iBoundsType, 2);
    EXPECT_EQ(pwm.aiBurstBounds[0], 7);  // unchanged for PWM
    EXPECT_FLOAT_EQ(pwm.fTrimEnd, 4.75e-8f);
    EXPECT_DOUBLE_EQ(pwm.dUnitInterval, 3e-9);
    EXPECT_DOUBLE_EQ(pwm.dSpare1, 2e-9);
    EXPECT_DOUBLE_EQ(pwm.dSpare2, 0.1);
    si.TestType = kTestLfps;
    LfData lfps{};
    Lf_data_struct_setup(&lfps, d);
    EXPECT_EQ(lfps.iMode, 1);
    EXPECT_EQ(lfps.iBurstsRequested, 3);
    EXPECT_EQ(lfps.iUseTransmitRatio, 0);
    EXPECT_EQ(lfps.aiBurstBounds[9], 0);
    EXPECT_FLOAT_EQ(lfps.fTrimStart, 1e-7f);
    EXPECT_DOUBLE_EQ(lfps.dIdleTime, double(5e-8f));
    EXPECT_DOUBLE_EQ(lfps.dUnitInterval, 9e-9);
    EXPECT_EQ(lfps.dSpare1, 0.0);
}

TEST_F(EyeParamsTest, RememberedRjRnFile) {
    EXPECT_EQ(ReadRememberedRjRn().rj, 0.0);  // missing: both 0
    EXPECT_EQ(ReadRememberedRjRn().rn, 0.0);
    ASSERT_TRUE(WriteRememberedRjRn({2e-12, 3e-3}));
    EXPECT_EQ(fs::file_size(RememberedRjRnPath()), 16u);
    EXPECT_EQ(fs::path(RememberedRjRnPath()).parent_path(), config_ / "corvane");
    EXPECT_EQ(ReadRememberedRjRn().rj, 2e-12);
    EXPECT_EQ(ReadRememberedRjRn().rn, 3e-3);
}

// ---- whole runs on generated captures ------------------------------------------------

class EyeRoadTest : public ShippedRoadTest {
  protected:
    // A 2.5 Gb/s PRBS7 capture with -3.5 dB de-emphasis.
    siggen::Truth Capture(const std::string& name, double swing, double rj, double pj,
                          double pjFreq, double deemphasisDb = -3.5,
                          void (*edit)(std::vector<float>&) = nullptr) {
        siggen::NrzConfig c;
        c.ui_s = 400e-12;
        c.sample_interval_s = 25e-12;
        c.bits = 8000;
        c.swing_v = swing;
        c.eq = siggen::tx_eq_from_db(0, deemphasisDb);
        c.edge.rise_2080_s = 60e-12;
        c.jitter.rj_rms_s = rj;
        c.jitter.pj_amp_s = pj;
        c.jitter.pj_freq_hz = pjFreq;
        c.seed = 25;
        siggen::Capture cap = siggen::generate_nrz(c);
        if (edit) edit(cap.diff);
        siggen::write_swf((data_ / name).string(), cap.diff, cap.sample_interval_s);
        return cap.truth;
    }
    int Batch(std::vector<std::string> args) {
        std::vector<std::string> all = {"/SM", "/d", data_.string(), "/o", "r.txt"};
        all.insert(all.end(), args.begin(), args.end());
        ui::ResetRunTime();
        return Run(all);
    }
    std::vector<Row> Rows() const { return ReportRows(data_ / "r.txt"); }
};

TEST_F(EyeRoadTest, NominalCapturePassesAgainstTheTruth) {
    const auto truth = Capture("nominal.swf", 1.0, 2e-12, 0, 0);
    ASSERT_EQ(Batch({"/f", "/s", "nominal.swf", "/t", "PCIe_2.5GT/TX_Eye"}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const Row& r = rows[0];
    EXPECT_EQ(r.cells.at("Pass / Fail"), "Pass");
    EXPECT_NEAR(r.Num("Mean Recovered UI"), 400.0, 400.0 * 1e-4);
    EXPECT_NEAR(r.Num("Max Transition Voltage"), truth.peak_high_v, 1e-4);
    EXPECT_NEAR(r.Num("Min Transition Voltage"), truth.peak_low_v, 1e-4);
    EXPECT_NEAR(r.Num("Min Non Transition Eye Height"), truth.eye_height_v, 1e-4);
    EXPECT_EQ(r.Num("Total Eye Violations"), 0);
    // The page and both eye images lie beside the data; the page passes the
    // checker and both images show the dark-blue traces.
    ASSERT_TRUE(fs::exists(data_ / "nominal.html"));
    const std::string check = "/usr/bin/python3 '" CORVANE_CHECK_HTML "' '" +
                              (data_ / "nominal.html").string() + "' > '" +
                              (root_ / "items.txt").string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << ReadFile(root_ / "items.txt");
    const auto items = Lines(ReadFile(root_ / "items.txt"));
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0], "Overall Corvane Result: Pass!");
    for (const char* f : {"nominalEye.png", "nominalTransitionEye.png"}) {
        int w = 0, h = 0;
        EXPECT_GT(CountPixels(data_ / f, 0x000080, &w, &h), 100) << f;
        EXPECT_EQ(w, 550);
        EXPECT_EQ(h, 400);
    }
    // Nothing is saved with /t.
    EXPECT_FALSE(HasSettings());

    // Random jitter alone and no de-emphasis (no pattern-dependent edge
    // shift): the per-edge RMS is the injected RJ, within the spread of an
    // RMS over ~4000 edges (about 1.1 % one sigma) and the clock's own noise.
    const auto plain = Capture("plain.swf", 1.0, 3e-12, 0, 0, 0);
    ASSERT_EQ(Batch({"/nf", "/s", "plain.swf", "/t", "PCIe_2.5GT/TX_Eye"}), 0);
    const auto both = Rows();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].cells.at("Pass / Fail"), "Pass");
    EXPECT_NEAR(both[1].Num("RMS Jitter Per Edge"), plain.jitter.rj_rms_s * 1e12, 0.15);
}

TEST_F(EyeRoadTest, LimitsThatFail) {
    struct Case {
        std::string name;
        double swing, rj, pj, pjFreq;
        std::string column;  // a figure that shows the failure
    };
    const Case cases[] = {
        // Transition bits at +-0.35 V inside the +-0.4 V mask.
        {"low_swing.swf", 0.7, 1e-12, 0, 0, "Transition Eye Violations"},
        // 60 ps of 20 MHz jitter: median-to-peak above 50 ps.
        {"jitter.swf", 1.0, 1e-12, 60e-12, 20e6, "Max Median-to-Peak Jitter"},
    };
    for (const Case& c : cases) Capture(c.name, c.swing, c.rj, c.pj, c.pjFreq);
    for (const Case& c : cases)
        ASSERT_EQ(Batch({"/nf", "/s", c.name, "/t", "PCIe_2.5GT/TX_Eye"}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cells.at("Pass / Fail"), "Fail");
    EXPECT_GT(rows[0].Num("Transition Eye Violations"), 0);
    EXPECT_EQ(rows[1].cells.at("Pass / Fail"), "Fail");
    EXPECT_GT(rows[1].Num("Max Median-to-Peak Jitter"), 50.0);
}

TEST_F(EyeRoadTest, TemplateVariantsInterpolationAndLibraryFailure) {
    Capture("cap.swf", 1.0, 2e-12, 0, 0);
    const std::string base = ReadFile(program_ / "templates/PCIe_2.5GT/TX_Eye.dat");
    auto variant = [&](const std::string& name, const std::string& from, const std::string& to) {
        std::string text = base;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        WriteFile(root_ / name, text);
        return (root_ / name).string();
    };
    const std::string interp = variant("interp.dat", "InterpMethod = 3\nPointsToInterp = 1",
                                       "InterpMethod = 0\nPointsToInterp = 1");
    const std::string ambiguous =
        variant("ambiguous.dat", "AmbiguousIntervalMethod = 0", "AmbiguousIntervalMethod = 2");
    ASSERT_EQ(Batch({"/nf", "/s", "cap.swf", "/t", "PCIe_2.5GT/TX_Eye"}), 0);
    ASSERT_EQ(Batch({"/nf", "/s", "cap.swf", "/t", interp}), 0);
    ASSERT_EQ(Batch({"/nf", "/s", "cap.swf", "/t", ambiguous}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    // Jitter in picoseconds whatever the analysed record's interval.
    EXPECT_NEAR(rows[1].Num("RMS Jitter Per Edge"), rows[0].Num("RMS Jitter Per Edge"), 0.3);
    EXPECT_NEAR(rows[1].Num("Max Peak-to-Peak Jitter"), rows[0].Num("Max Peak-to-Peak Jitter"), 3);
    EXPECT_NEAR(rows[1].Num("Mean Recovered UI"), 400.0, 0.04);
    // The passing-path resolution on PRBS7 is the eye library's failure, with its row.
    const std::string& message = rows[2].cells.at("Pass / Fail");
    EXPECT_TRUE(message.starts_with("Eye library compliance run failed (status 0x8")) << message;
}

// NaN at every 7th sample (the eye's flat part among others) or an infinity
// at every 1000th fails the eye, pages and images written; a run past the
// eye library's memory budget says what it would need.
TEST_F(EyeRoadTest, NonFiniteSamplesFailAndAnOversizedRunSaysWhy) {
    Capture("clean.swf", 1.0, 1e-12, 0, 0);
    Capture("nan.swf", 1.0, 1e-12, 0, 0, -3.5, [](std::vector<float>& y) {
        for (size_t i = 3; i < y.size(); i += 7) y[i] = std::numeric_limits<float>::quiet_NaN();
    });
    Capture("inf.swf", 1.0, 1e-12, 0, 0, -3.5, [](std::vector<float>& y) {
        for (size_t i = 500; i < y.size(); i += 1000)
            y[i] = (i / 1000) % 2 ? std::numeric_limits<float>::infinity()
                                  : -std::numeric_limits<float>::infinity();
    });
    std::string huge = ReadFile(program_ / "templates/PCIe_2.5GT/TX_Eye.dat");
    const std::string none = "InterpMethod = 3\nPointsToInterp = 1";
    ASSERT_NE(huge.find(none), std::string::npos);
    huge.replace(huge.find(none), none.size(), "InterpMethod = 0\nPointsToInterp = 100000");
    WriteFile(root_ / "huge.dat", huge);
    for (const char* name : {"clean.swf", "nan.swf", "inf.swf"})
        ASSERT_EQ(Batch({"/f", "/s", name, "/t", "PCIe_2.5GT/TX_Eye"}), 0) << name;
    ASSERT_EQ(Batch({"/nf", "/s", "clean.swf", "/t", (root_ / "huge.dat").string()}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].cells.at("Pass / Fail"), "Pass");
    for (int i : {1, 2}) {
        EXPECT_EQ(rows[i].cells.at("Pass / Fail"), "Fail") << i;
        EXPECT_GT(rows[i].Num("Total Eye Violations"), 0) << i;
    }
    for (const char* page : {"nan.html", "inf.html"}) EXPECT_TRUE(fs::exists(data_ / page));
    const std::string& message = rows[3].cells.at("Pass / Fail");
    EXPECT_NE(message.find("would need "), std::string::npos) << message;
    EXPECT_NE(message.find(" bytes"), std::string::npos) << message;
}

TEST_F(EyeRoadTest, BatchRowsAndFailures) {
    Capture("b.swf", 1.0, 1e-12, 0, 0);
    Capture("a.swf", 1.0, 1e-12, 0, 0);
    WriteFile(data_ / "bad.swf", "garbage");
    WriteFile(data_ / "x.txt", "1\n2\n");
    // Outputs of an earlier run are never read as data.
    WriteFile(data_ / "old.html", "x");
    WriteFile(data_ / "old.PNG", "x");
    WriteFile(data_ / "Corvane_ErrorLog.txt", "");
    ASSERT_EQ(Batch({"/nf", "/s", "*.swf", "/t", "PCIe_2.5GT/TX_Eye"}), 0);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(NamePart(rows[0].cells.at("File Name")), "a.swf");
    EXPECT_EQ(NamePart(rows[1].cells.at("File Name")), "b.swf");
    EXPECT_EQ(NamePart(rows[2].cells.at("File Name")), "bad.swf");
    EXPECT_EQ(rows[0].cells.at("Pass / Fail"), "Pass");
    EXPECT_EQ(rows[1].cells.at("Pass / Fail"), "Pass");
    // The reader's message is the bad file's row.
    EXPECT_NE(rows[2].cells.at("Pass / Fail").find("bad.swf"), std::string::npos)
        << rows[2].cells.at("Pass / Fail");
}

}  // namespace
