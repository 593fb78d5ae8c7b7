// The analysis-library roads: the parameter blocks, the dual-port skew
// trim, the common-mode measurements, and whole runs of the low-frequency,
// general and SSC roads.
#include <cmath>
#include <cstring>

#include "AnalysisDriver.hpp"
#include "DataLoad.hpp"
#include "GenerateReport.hpp"
#include "app_fixture.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterUI.hpp"
#include "ui/LF_Results.hpp"
#include "siggen/siggen.hpp"
#include "velk/lowfreq.h"
#include "velk/readers.h"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

// Each test starts the app in SetUp. free_globals in TearDown releases the capture records and
// results the test filled in.
class AnalysisRoadTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_EQ(StartUp(), 0);
    }
    void TearDown() override {
        free_globals();
        AppTest::TearDown();
    }
    // A record of n samples at dt, its samples 0, 1, 2, ...
    static void Make(std::uint32_t n, double dt, VelkWaveform*& w, VelkHandle& h) {
        // Sample i holds the value i, so a record's contents stay tied to positions and shifted
        // pointers can be compared directly.
        std::vector<float> v(n);
        for (std::uint32_t i = 0; i < n; ++i) v[i] = float(i);
        // The ASSERT inside this void helper only leaves Make on failure; the calling test keeps
        // running.
        ASSERT_FALSE(VELK_STATUS_IS_ERROR(Velk_Get_Waveform(n, v.data(), dt, &w, &h)));
    }
};

// Data is at 1 ps and the clock at 2 ps. A 10 ps skew removes 10 data samples and 5 clock samples:
// the later-starting record loses them at its start (pointer shift) and the other loses them at
// its end (count only).
TEST_F(AnalysisRoadTest, SkewTrimAndItsExactRestore) {
    auto& settings = corvane::app::Settings();
    auto& capture = corvane::app::Capture();
    auto& record = corvane::app::Record();
    Make(1000, 1e-12, capture.gpWaveformData, capture.ghWaveformHandle);
    Make(1000, 2e-12, capture.gpClockData, capture.ghClockHandle);
    // Whole header copies are kept so restore() can be checked byte for byte and not only on the
    // pointer and count.
    const VelkWaveform data = *capture.gpWaveformData, clock = *capture.gpClockData;
    struct Case {
        double skew;
        std::uint32_t dataShift, clockShift, dataCount, clockCount;
    };
    const Case cases[] = {
        {10e-12, 0, 5, 990, 995},    // the clock starts 5 samples later
        {-10e-12, 10, 0, 990, 995},  // the data starts 10 samples later
        {0.0, 0, 0, 1000, 1000},
    };
    for (const Case& c : cases) {
        settings.setup_info.DataToClockSkew = c.skew;
        DualPortSkewTrim trim;
        ASSERT_EQ(trim.apply(), 0);
        EXPECT_EQ(capture.gpWaveformData->pfData, data.pfData + c.dataShift) << c.skew;
        EXPECT_EQ(capture.gpClockData->pfData, clock.pfData + c.clockShift) << c.skew;
        EXPECT_EQ(capture.gpWaveformData->ulNumSamples, c.dataCount);
        EXPECT_EQ(capture.gpClockData->ulNumSamples, c.clockCount);
        trim.restore();
        // restore() must bring back every field of both headers exactly, or the next case would
        // start from a trimmed record.
        EXPECT_EQ(std::memcmp(capture.gpWaveformData, &data, sizeof data), 0);
        EXPECT_EQ(std::memcmp(capture.gpClockData, &clock, sizeof clock), 0);
    }

    // A failing run restores the records exactly too.
    settings.setup_info.UseDualPort = 1;
    settings.setup_info.DataToClockSkew = 10e-12;
    EXPECT_EQ(calculate_plot_eye(), int(0x80000001u));
    EXPECT_EQ(record.MessageTitle, "Velk Dual Port Compliance");
    EXPECT_EQ(std::memcmp(capture.gpWaveformData, &data, sizeof data), 0);
    EXPECT_EQ(std::memcmp(capture.gpClockData, &clock, sizeof clock), 0);
}

TEST_F(AnalysisRoadTest, SkewTooLargeOrClockTooShortTrimsNothing) {
    auto& settings = corvane::app::Settings();
    auto& capture = corvane::app::Capture();
    auto& record = corvane::app::Record();
    struct Case {
        std::uint32_t dataCount, clockCount;
    };
    // In the first case 15 data samples would lose 10. In the second, 5 clock samples would lose
    // 10 ps / 2 ps = 5, leaving none. Both must be refused with the skew message and leave the
    // headers untouched.
    for (const Case c : {Case{15, 1000}, Case{1000, 5}}) {
        // Releases the previous iteration's records before Make fills the same globals again.
        free_globals();
        Make(c.dataCount, 1e-12, capture.gpWaveformData, capture.ghWaveformHandle);
        Make(c.clockCount, 2e-12, capture.gpClockData, capture.ghClockHandle);
        const VelkWaveform data = *capture.gpWaveformData, clock = *capture.gpClockData;
        settings.setup_info.DataToClockSkew = 10e-12;
        DualPortSkewTrim trim;
        EXPECT_EQ(trim.apply(), int(0x80000001u));
        EXPECT_EQ(record.VelkStatusMsgReturnBuffer, "Data to clock skew too large.");
        trim.restore();
        EXPECT_EQ(std::memcmp(capture.gpWaveformData, &data, sizeof data), 0);
        EXPECT_EQ(std::memcmp(capture.gpClockData, &clock, sizeof clock), 0);
    }
    // Without a clock the dual-port road refuses.
    free_globals();
    Make(100, 1e-12, capture.gpWaveformData, capture.ghWaveformHandle);
    settings.setup_info.UseDualPort = 1;
    EXPECT_EQ(calculate_plot_eye(), int(0x80000001u));
    EXPECT_EQ(record.VelkStatusMsgReturnBuffer,
              "Both data and clock files must be specified for Dual Port tests.");
}

// CTLE selection: index 2 passes the single second filter (fAdc 2.0). Index 4, past the 3 filters,
// and index 0 both pass all three, starting from the first (fAdc 1.0).
TEST_F(AnalysisRoadTest, GeneralParameterFields) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& si = settings.setup_info;
    si.CTLEFilters.resize(3);
    for (int i = 0; i < 3; ++i) si.CTLEFilters[std::size_t(i)].fAdc = float(i + 1);
    si.CTLEFilterCount = 3;
    struct Ctle {
        int index, count;
        float firstGain;
    };
    for (const Ctle c : {Ctle{2, 1, 2.0f}, Ctle{4, 3, 1.0f}, Ctle{0, 3, 1.0f}}) {
        settings.giCmdCTLEIndex = c.index;
        VelkGenCompParams p{};
        VelkCompData r{};
        EyeTraceSlot *nt = nullptr, *tr = nullptr;
        init_Velk_Gen_Comp(p, r, &nt, &tr);
        EXPECT_EQ(p.iCTLEFilterParamsCount, c.count) << c.index;
        ASSERT_NE(p.psCTLEFilterParams, nullptr);
        EXPECT_EQ(p.psCTLEFilterParams->fAdc, c.firstGain);
    }
    // update_calc_data copies the command-line CTLE index into the record's results.
    settings.giCmdCTLEIndex = 2;
    VelkCompData results{};
    update_calc_data(results);
    EXPECT_EQ(record.gsVelkCompData.iCTLEIndex, 2);

    // /Dt1 replaces the template's first tap and stops the tap search.
    si.DoDFEFilter = 1;
    si.DFERecord.iDFEComputeTaps = 1;
    si.DFERecord.afTemplateTapValues[0] = 0.01f;
    si.DFERecord.afTemplateTapValues[1] = 0.02f;
    si.OptionFlags |= kOptDfeTap1;
    settings.gfCmdDFETap1 = -0.05f;
    // EHExMode out of range becomes 0; seconds of phase shift become percent of a UI.
    si.DoEHEx = 1;
    // Mode 7 is out of range, so the parameters must carry mode 0.
    si.EHExMode = 7;
    // A 25 ps phase shift on a 125 ps UI is 0.2 UI, passed on as 20 percent.
    si.TargetUnitInterval = 1.25e-10;
    si.DFEPhaseShift = 2.5e-11f;
    for (int transition : {0, 1}) {
        si.HasTransitionEye = transition;
        VelkGenCompParams p{};
        VelkCompData r{};
        EyeTraceSlot *nt = nullptr, *tr = nullptr;
        init_Velk_Gen_Comp(p, r, &nt, &tr);
        ASSERT_NE(p.psDFEFilterParams, nullptr);
        EXPECT_EQ(p.psDFEFilterParams->afDFETapValues[0], -0.05f);
        EXPECT_EQ(p.psDFEFilterParams->afDFETapValues[1], 0.02f);
        EXPECT_EQ(p.psDFEFilterParams->iDFEComputeTaps, 0);
        EXPECT_EQ(si.DFERecord.afTemplateTapValues[0], -0.05f);
        ASSERT_NE(p.psEHExParams, nullptr);
        EXPECT_EQ(p.psEHExParams->iEHExMode, 0);
        EXPECT_NEAR(p.dDFEPhaseShift, 20.0, 1e-4);
        // With a transition eye the slots are the non-transition and transition worst traces.
        // Without one, nt is the single worst-trace slot and tr is null.
        EXPECT_EQ(nt, transition ? record.calc_data.sNonTransWorstTraces
                                 : record.calc_data.sSingleWorstTraces);
        EXPECT_EQ(tr, transition ? record.calc_data.sTransWorstTraces : nullptr);
        // Both loop passes also expect an SSC maximum harmonic of 21 and the record marked as
        // valid analysis-library data.
        EXPECT_EQ(p.psSSCSquelchParams->iSSC_max_harmonic, 21);
        EXPECT_EQ(record.giVelkDataValid, 1);
    }
}

TEST_F(AnalysisRoadTest, BaseVariantEieosWindows) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    struct Case {
        int runLength, start, end;
    };
    // Run lengths 8, 16 and 32 give windows 3..7, 6..14 and 12..28. The 12 case expects 12..28
    // still in place from the 32 case before it, so the order of these cases matters.
    const Case cases[] = {{8, 3, 7}, {16, 6, 14}, {32, 12, 28}, {12, 12, 28}};  // 12: unchanged
    for (const Case& c : cases) {
        settings.setup_info.EIEOSRunLength = c.runLength;
        VelkGenCompParams p{};
        VelkCompData r{};
        // Besides the window, the base init must point the parameters and results at the settings'
        // and record's own blocks and set the settling time to 0.
        init_Velk_Gen_Comp_Base(p, r);
        EXPECT_EQ(settings.sGen3BaseCompParameters.iEIEOSWindowStart, c.start) << c.runLength;
        EXPECT_EQ(settings.sGen3BaseCompParameters.iEIEOSWindowEnd, c.end);
        EXPECT_EQ(settings.sGen3BaseCompParameters.iEIEOSRunLength, c.runLength);
        EXPECT_EQ(p.psGen3BaseCompParameters, &settings.sGen3BaseCompParameters);
        EXPECT_EQ(r.psBaseCompData, &record.gsBaseCompData);
        EXPECT_EQ(record.gsBaseCompData.psDDjResult, &record.gsDDjResult);
        EXPECT_EQ(p.dSettlingTime, 0.0);
    }
}

// A generated P/N pair with a 0.3 V DC common mode and no differential output is written to two
// SWF files and loaded as a pair.
TEST_F(AnalysisRoadTest, CommonModeOfAGeneratedPair) {
    auto& settings = corvane::app::Settings();
    auto& capture = corvane::app::Capture();
    auto& record = corvane::app::Record();
    siggen::NrzConfig c;
    c.ui_s = 200e-12;
    c.sample_interval_s = 10e-12;
    c.bits = 2000;
    c.pair.cm_dc_v = 0.3;
    c.outputs.pair = true;
    c.outputs.differential = false;
    const siggen::Capture cap = siggen::generate_nrz(c);
    siggen::write_swf((root_ / "p.swf").string(), cap.pos, cap.sample_interval_s);
    siggen::write_swf((root_ / "n.swf").string(), cap.neg, cap.sample_interval_s);
    SetupInfo si = settings.setup_info;
    si.DataFile = (root_ / "p.swf").string();
    si.DataFile2 = (root_ / "n.swf").string();
    si.DataFileType = int(FileTypeCode::Swf);
    si.ACCommonModeLPFilterFreq = 4e9;
    si.ACCommonModeBPFilterLowFreq = 30e3;
    si.ACCommonModeBPFilterHighFreq = 500e6;
    // The last argument of 1 asks for the base test's AC common-mode figures. For a pure DC pair
    // the test expects AC 0 with the measured flag set.
    ASSERT_EQ(get_data(&capture.gdSampleInterval, si, 0, 1), 1);
    EXPECT_NEAR(record.calc_data.dCMMean, 0.3, 1e-6);
    EXPECT_NEAR(record.calc_data.dCMMax, 0.3, 1e-6);
    EXPECT_NEAR(record.calc_data.dCMMin, 0.3, 1e-6);
    EXPECT_EQ(record.gsBaseCompData.iACCommonModeMeasured, 1);
    EXPECT_NEAR(record.gsBaseCompData.dACCommonMode, 0.0, 1e-6);
    // A failing AC measurement (band above the sampling rate's reach) leaves "not measured".
    si.ACCommonModeBPFilterLowFreq = -1;
    // After the failed AC measurement the DC figures are still filled in, and dACCommonMode is set
    // to -1.0 beside the cleared flag.
    ASSERT_EQ(get_data(&capture.gdSampleInterval, si, 0, 1), 1);
    EXPECT_NEAR(record.calc_data.dCMMean, 0.3, 1e-6);
    EXPECT_EQ(record.gsBaseCompData.iACCommonModeMeasured, 0);
    EXPECT_EQ(record.gsBaseCompData.dACCommonMode, -1.0);
    // Not the base test: no AC figures.
    ASSERT_EQ(get_data(&capture.gdSampleInterval, si, 0, 0), 1);
    EXPECT_EQ(record.gsBaseCompData.iACCommonModeMeasured, 0);
}

// ---- whole runs ---------------------------------------------------------------------

class AnalysisRunTest : public AppTest {
  protected:
    // Copies the shipped templates and creates the data folder that every Batch call points /d at.
    void SetUp() override {
        AppTest::SetUp();
        CopyShippedTemplates();
        data_ = root_ / "data";
        fs::create_directories(data_);
    }
    // Prepends the fixed folder and report arguments, resets the UI run clock and returns the exit
    // code. Tests here expect 0 for a run with a row and 3 when a line cannot be carried out.
    int Batch(std::vector<std::string> args) {
        std::vector<std::string> all =
            SilentUnlessShown({"/nf", "/d", data_.string(), "/o", "r.txt"});
        all.insert(all.end(), args.begin(), args.end());
        ui::ResetRunTime();
        return Run(all);
    }
    // Reads the report as rows of cells. Row 0 is the header line.
    std::vector<std::vector<std::string>> Rows() const {
        std::vector<std::vector<std::string>> rows;
        for (const auto& l : Lines(ReadFile(data_ / "r.txt"))) rows.push_back(Cells(l));
        return rows;
    }
    fs::path data_;
};

TEST_F(AnalysisRunTest, LfpsRoadReportsTheDriversOwnResults) {
    siggen::LfpsConfig c;
    c.bursts = 5;
    c.burst_s = 1e-6;
    c.idle_s = 9e-6;
    c.high_v = 0.5;
    c.low_v = -0.5;
    const siggen::Capture cap = siggen::generate_lfps(c);
    siggen::write_swf((data_ / "lfps.swf").string(), cap.diff, cap.sample_interval_s);
    // The shipped template's LF road must give one header row and one result row with the same
    // number of cells.
    ASSERT_EQ(Batch({"/s", "lfps.swf", "/t", "USB3/LFPS"}), 0);
    const LfResults got = corvane::app::Record().sLfResults;
    LfData block = corvane::app::Record().sLfData;
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].size(), Cells(ReportHeader(ReportVariant::Lfps)).size());
    EXPECT_EQ(rows[1].size(), rows[0].size());
    // A verdict, not an error row: every limit the shipped template judges
    // passes, but without a common-mode capture the result stays incomplete
    // (-1): neither "Pass" nor a failing transmitter's "Fail".
    EXPECT_EQ(rows[1][1], "Incomplete");
    // -1 is the overall result that goes with the "Incomplete" cell.
    EXPECT_EQ(got.iOverallResult, -1);
    EXPECT_NEAR(std::stod(rows[1][5]), 50.0, 0.5);  // Min Period (ns)
    // The same capture and block through the library directly.
    double dt = 0;
    std::uint32_t n = 0;
    VelkWaveform* w = nullptr;
    VelkHandle h = 0;
    ASSERT_FALSE(
        VELK_STATUS_IS_ERROR(Velk_Read_SWF_File((data_ / "lfps.swf").c_str(), &dt, &n, &w, &h)));
    // The block is prepared again from its own copy before the direct call.
    Lf_data_struct_setup(&block, block);
    LfResults direct{};
    const VelkStatus st = Velk_LF_TEST(w, nullptr, &block, &direct);
    Velk_HANDLE_FREE(h);
    EXPECT_FALSE(VELK_STATUS_IS_ERROR(st));
    EXPECT_EQ(direct.dPeriodMin, got.dPeriodMin);
    EXPECT_EQ(direct.dBurstTimeMax, got.dBurstTimeMax);
    EXPECT_EQ(direct.dRepeatTimeMin, got.dRepeatTimeMin);
    EXPECT_EQ(direct.dDutyCycleMax, got.dDutyCycleMax);
    EXPECT_NEAR(got.dPeriodMin, c.period_s, 0.01 * c.period_s);
}

// A P/N pair with fewer bursts than the template asks for is no valid test:
// the row names the bursts found and needed, and the panel and the page
// (the LFPS road has one) fail it with the same words; they said "Pass!".
TEST_F(AnalysisRunTest, FewerBurstsThanTheTemplateAsksForFailEverywhere) {
    // With windows on, the panel and the HTML page are produced as well as the report row.
    windows_ = true;  // the row, the page and the windows say the same
    struct Case {
        const char* templ;
        bool pwm;
        int bursts, needed;
    } cases[] = {{"USB3/LFPS", false, 3, 4}, {"MPHY/PWM_G1", true, 1, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.templ);
        // Removes the previous case's report so that Rows sees only this run's header and result.
        fs::remove(data_ / "r.txt");
        siggen::Capture cap;
        if (k.pwm) {
            siggen::PwmConfig c;
            c.bursts = k.bursts;
            c.outputs = {false, true, false};
            cap = siggen::generate_pwm(c);
        } else {
            siggen::LfpsConfig c;
            c.bursts = k.bursts;
            c.outputs = {false, true, false};
            cap = siggen::generate_lfps(c);
        }
        siggen::write_swf((data_ / "lf_p.swf").string(), cap.pos, cap.sample_interval_s);
        siggen::write_swf((data_ / "lf_n.swf").string(), cap.neg, cap.sample_interval_s);
        ASSERT_EQ(Batch({"/f", "/p", "lf_p.swf", "/n", "lf_n.swf", "/t", k.templ}), 0);
        // For example, "3 found; the template asks for 4.", which the row and the LFPS page must
        // both contain.
        const std::string why = FormatC("%d found; the template asks for %d.", k.bursts, k.needed);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_TRUE(rows[1][1].starts_with("Not enough bursts")) << rows[1][1];
        EXPECT_NE(rows[1][1].find(why), std::string::npos) << rows[1][1];
        EXPECT_EQ(corvane::app::Record().lf_verdict.iOverallResult, 0);
        std::string panel;
        ui::GetCtrlVal(corvane::app::Windows().panels.LowFrequencyResultsPanel,
                       ui_lf::LF_RESULTS_FULL_TEST_PASS_FAIL, panel);
        EXPECT_EQ(panel, "Fail! Too few bursts");
        // Only the LFPS case checks the HTML page. It must say "Fail!", never "Pass!", and carry
        // the same burst text.
        if (!k.pwm) {
            const std::string page = ReadFile(data_ / "lf_p_LFPS.html");
            EXPECT_NE(page.find(">Fail!<"), std::string::npos);
            EXPECT_EQ(page.find(">Pass!<"), std::string::npos);
            EXPECT_NE(page.find(why), std::string::npos);
        }
    }
}

// A capture of plus and minus infinity (a scope's overrange codes written
// out as floats) made crossings at NaN times that the run went on with; its
// row is now the library's refusal, naming the first such sample.
TEST_F(AnalysisRunTest, InfiniteSamplesGiveARefusalRow) {
    siggen::NrzConfig c;
    c.bits = 4000;
    siggen::Capture cap = siggen::generate_nrz(c);
    // Every sample becomes plus or minus infinity, so the very first sample is non-finite and the
    // refusal names sample 0.
    for (float& v : cap.diff) v = v >= 0.0f ? INFINITY : -INFINITY;
    siggen::write_swf((data_ / "inf.swf").string(), cap.diff, cap.sample_interval_s);
    ASSERT_EQ(Batch({"/s", "inf.swf", "/t", "PCIe_5GT/TX_Jitter"}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[1][1].find("sample 0 is not finite"), std::string::npos) << rows[1][1];
}

TEST_F(AnalysisRunTest, LfErrorDriverErrorAndMissingTemplateRows) {
    siggen::LfpsConfig c;
    const siggen::Capture cap = siggen::generate_lfps(c);
    siggen::write_swf((data_ / "lfps.swf").string(), cap.diff, cap.sample_interval_s);
    // A burst count the LF test cannot hold: refused as the template is read,
    // naming the key; no panel, its failure row.
    std::string lfps = ReadFile(program_ / "templates/USB3/LFPS.dat");
    // Replaces exactly the 14 characters of "LfBurstNum = 4" with a count of 9, then writes the
    // copy as a separate template.
    lfps.replace(lfps.find("LfBurstNum = 4"), 14, "LfBurstNum = 9");
    WriteFile(root_ / "lf9.dat", lfps);
    // The refused template ends this line with exit 3. A failure row is still written and is
    // checked below.
    ASSERT_EQ(Batch({"/s", "lfps.swf", "/t", (root_ / "lf9.dat").string()}), 3);
    // The general driver refuses a burst capture: its status text is the row.
    ASSERT_EQ(Batch({"/s", "lfps.swf", "/t", "PCIe_5GT/TX_Jitter"}), 0);
    // A template that is not there: the line cannot be carried out (exit 3).
    ASSERT_EQ(Batch({"/s", "lfps.swf", "/t", "nowhere/none"}), 3);
    const auto rows = Rows();
    ASSERT_GE(rows.size(), 4u);
    // The title left behind is from the last run, the missing template.
    EXPECT_EQ(corvane::app::Record().MessageTitle, "Read Template File");
    std::vector<std::string> messages;
    // Repeated header rows, which start with "File Name", are skipped so that only the three
    // result messages are kept in run order.
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i][0] != "File Name") messages.push_back(rows[i][1]);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("LfBurstNum = 9 is no count of bursts"), std::string::npos)
        << messages[0];
    // The general driver's row carries its status text: neither a verdict nor empty.
    EXPECT_TRUE(messages[1] != "Pass" && messages[1] != "Fail" && !messages[1].empty());
    EXPECT_TRUE(messages[2].starts_with("Error accessing template file")) << messages[2];
}

}  // namespace
