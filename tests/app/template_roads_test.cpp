// Every shipped template on the road it selects: a capture made for it from
// the generator, run headless as a batch, judged by its report row, the
// header of its variant and its page; a second capture breaks one named
// limit. The general driver's row is the driver's own results.
#include <functional>
#include <map>
#include <tuple>

#include "AnalysisDriver.hpp"
#include "GenerateReport.hpp"
#include "PresetTest.hpp"
#include "paths.hpp"
#include "corvane/ui/ui.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"
#include "velk/dualport.h"
#include "velk/readers.h"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

// NRZ at a template's rate: 8 samples a UI, PRBS7, a clean edge.
siggen::NrzConfig Nrz(double ui, std::size_t bits, double rj) {
    siggen::NrzConfig c;
    c.ui_s = ui;
    c.sample_interval_s = ui / 8;
    c.bits = bits;
    c.swing_v = 0.8;
    c.edge.rise_2080_s = ui / 4;
    c.jitter.rj_rms_s = rj;
    return c;
}

struct Case {
    const char* name;
    const char* templ;
    ReportVariant variant;
    std::size_t columns;
    const char* page;  // the HTML report's name after the data file's stem ("": none)
    // Writes the capture (nominal, or made to break `limit`) and returns the file switches.
    std::function<std::vector<std::string>(const fs::path&, bool)> capture;
    const char* limit;
};

// The LFPS and PWM templates' captures as single-ended pairs; `broken`
// breaks one limit (the LFPS period above 100 ns, the PWM ratio above 4).
siggen::Capture Lfps(bool broken) {
    siggen::LfpsConfig c;
    c.bursts = 5;
    c.period_s = broken ? 120e-9 : 50e-9;
    c.high_v = 0.5;
    c.low_v = -0.5;
    c.outputs.pair = true;
    c.pair.cm_dc_v = 0.05;
    return siggen::generate_lfps(c);
}
siggen::Capture Pwm(bool broken) {
    siggen::PwmConfig c;
    c.bit_s = 166.7e-9;
    c.ratio = broken ? 5.0 : 2.0;
    c.high_v = 0.15;
    c.low_v = -0.15;
    c.outputs.pair = true;
    c.pair.cm_dc_v = 0.2;
    return siggen::generate_pwm(c);
}

// The 5 GT/s jitter template on the forwarded-clock road (the general
// road's switch off): the data's timing
// is judged against its own clock through two PLL responses, the narrow one
// letting part of the shared periodic jitter through, with one interval of
// alignment either way.
std::string DualPortTemplate() {
    std::string text = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_5GT" / "TX_Jitter.dat");
    const std::string general = "OfferVelkSeparationOption = 1";
    text.replace(text.find(general), general.size(), "OfferVelkSeparationOption = 0");
    return text +
           "\n[DualPort]\nUseDualPort = 1\nTargetClockUnitInterval = 2e-10\n"
           "NumClockFiltersToApply = 2\nPllFrequency1 = 1e8\nPllDamping1 = 0.707\n"
           "PllFrequency2 = 1e7\nPllDamping2 = 0.707\nMaxDelayIntervals = 1\n";
}
// Data with a forwarded clock that shares its periodic jitter.
siggen::Capture ForwardedClock(double rj) {
    siggen::NrzConfig c = Nrz(200e-12, 4000, rj);
    c.swing_v = 1.0;
    c.eq = siggen::tx_eq_from_db(0, -3.5);
    c.jitter.pj_amp_s = 10e-12;
    c.jitter.pj_freq_hz = 20e6;
    c.outputs.clock = true;
    return siggen::generate_nrz(c);
}
std::vector<std::string> WithClock(const fs::path& dir, const siggen::Capture& cap) {
    siggen::write_swf((dir / "cap.swf").string(), cap.diff, cap.sample_interval_s);
    siggen::write_swf((dir / "clk.swf").string(), cap.clock, cap.sample_interval_s);
    return {"/s", "cap.swf", "/cs", "clk.swf"};
}

const Case kCases[] = {
    {"eye library", "PCIe_2.5GT/TX_Eye", ReportVariant::FullEye, 35, ".html",
     [](const fs::path& d, bool broken) {
         siggen::NrzConfig c = Nrz(400e-12, 4000, 1e-12);
         c.swing_v = broken ? 0.7 : 1.0;  // transition bits inside the +-0.4 V mask
         c.eq = siggen::tx_eq_from_db(0, -3.5);
         return Differential(d, c);
     },
     "Transition Eye Violations"},
    {"full, no equaliser", "PCIe_5GT/TX_Jitter", ReportVariant::FullVelk, 43, ".html",
     [](const fs::path& d, bool broken) {
         siggen::NrzConfig c = Nrz(200e-12, 4000, broken ? 5e-12 : 1e-12);
         c.swing_v = 1.0;
         c.eq = siggen::tx_eq_from_db(0, -3.5);
         return Differential(d, c);  // 5 ps RJ: Tj about 70 ps, above 50 ps
     },
     "Tj@E-12"},
    {"full, CTLE and DFE", "PCIe_8GT/TX_CTLE_DFE", ReportVariant::FullVelkCdr, 54, ".html",
     [](const fs::path& d, bool broken) {
         siggen::NrzConfig c = Nrz(125e-12, 6000, broken ? 8e-12 : 0.5e-12);
         c.pattern.kind = siggen::PatternKind::prbs15;
         c.channel_pole1_hz = 3e9;
         return Differential(d, c);  // 8 ps RJ: Tj above 83.75 ps
     },
     "Tj@E-12"},
    {"LFPS", "USB3/LFPS", ReportVariant::Lfps, 19, "_LFPS.html",
     [](const fs::path& d, bool broken) { return Pair(d, Lfps(broken)); }, "Max Period (ns)"},
    {"PWM", "MPHY/PWM_G1", ReportVariant::Pwm, 20, "",
     [](const fs::path& d, bool broken) { return Pair(d, Pwm(broken)); }, "Max Transmit Ratio"},
    {"dual port", "PCIe_5GT/TX_DualPort", ReportVariant::FullVelk, 43, ".html",
     [](const fs::path& d, bool broken) {
         return WithClock(d, ForwardedClock(broken ? 5e-12 : 1e-12));  // the data's own RJ
     },
     "Tj@E-12"},
};

// The program's results and row against a direct driver call's.
void ExpectSameJitter(const VelkCompData& direct, const VelkCompData& got, const Row& row) {
    EXPECT_EQ(direct.dTjAtBER, got.dTjAtBER);
    EXPECT_EQ(direct.dRjRMS, got.dRjRMS);
    EXPECT_EQ(direct.dMeanUI, got.dMeanUI);
    // The row prints them with twelve significant digits.
    EXPECT_NEAR(row.Num("Tj@E-12"), direct.dTjAtBER * 1e12, 1e-9);
    EXPECT_NEAR(row.Num("Rj (RMS)"), direct.dRjRMS * 1e12, 1e-9);
    EXPECT_NEAR(row.Num("Mean Recovered UI"), direct.dMeanUI * 1e12, 1e-8);
}

class TemplateRoadTest : public ShippedRoadTest {
  protected:
    void SetUp() override {
        ShippedRoadTest::SetUp();
        AddTemplate("PCIe_5GT", "TX_DualPort.dat", DualPortTemplate());
    }
    // One batch run into its own report; its header and rows.
    std::vector<Row> RunOnce(const Case& c, bool broken, std::string* header = nullptr) {
        fs::remove(data_ / "r.txt");
        std::vector<std::string> args = {"/SM", "/f",    "/d", data_.string(),
                                         "/o",  "r.txt", "/t", c.templ};
        const auto files = c.capture(data_, broken);
        args.insert(args.end(), files.begin(), files.end());
        ui::ResetRunTime();
        EXPECT_EQ(Run(args), 0);
        if (header) *header = Lines(ReadFile(data_ / "r.txt")).at(0);
        return ReportRows(data_ / "r.txt");
    }
};

TEST_F(TemplateRoadTest, NominalPassesAndOneBrokenLimitFails) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string header;
        auto rows = RunOnce(c, false, &header);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["Pass / Fail"], "Pass");
        EXPECT_EQ(CurrentReportVariant(), c.variant);
        EXPECT_EQ(header, Lines(ReportHeader(c.variant))[0]);
        EXPECT_EQ(Cells(header).size(), c.columns);
        const std::string stem = NamePart(rows[0]["File Name"]).substr(0, 1) == "p" ? "p" : "cap";
        if (*c.page) {
            EXPECT_TRUE(fs::exists(data_ / (stem + c.page))) << stem << c.page;
        }
        ASSERT_TRUE(rows[0].cells.count(c.limit)) << c.limit;
        const double nominal = rows[0].Num(c.limit);

        rows = RunOnce(c, true);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["Pass / Fail"], "Fail");
        EXPECT_NE(rows[0].Num(c.limit), nominal) << c.limit;
        fs::remove_all(data_);
        fs::create_directories(data_);
    }
    // The library's working state after its first analyses; a failing
    // verdict's sets are held until the next run. Once warmed, a run leaves
    // nothing behind.
    RunOnce(kCases[1], false);
    Rebaseline();
    RunOnce(kCases[1], false);
}

// The general driver's row is the driver's own answer: the same capture and
// parameter block through the library directly give the same figures.
TEST_F(TemplateRoadTest, GeneralRowIsTheDriversOwnResults) {
    for (const Case* c : {&kCases[1], &kCases[2]}) {
        SCOPED_TRACE(c->name);
        const auto rows = RunOnce(*c, false);
        ASSERT_EQ(rows.size(), 1u);
        Rebaseline();  // the library's working state after its first analysis
        const VelkGenCompParams params = corvane::app::Settings().gsVelkGenCompParams;
        const VelkCompData got = corvane::app::Record().gsVelkCompData;
        ReadBack capture(data_ / "cap.swf");
        ASSERT_FALSE(VELK_STATUS_IS_ERROR(capture.status));
        VelkCompData direct{};
        if (params.psGen3BaseCompParameters) direct.psBaseCompData = got.psBaseCompData;
        VelkClockStats stats{};
        EyeTraceSlot nonTrans[EYE_WORST_EYE_COUNT]{}, trans[EYE_WORST_EYE_COUNT]{};
        VelkHandle eye = 0;
        std::uint8_t* marks = nullptr;
        VelkEyeHistogram histogram{};
        const VelkStatus st = Velk_GENERAL_COMPLIANCE(
            capture.w, nullptr, nullptr, params, VelkDualPortParams{}, &direct, &stats, 0, &marks,
            nonTrans, trans, &histogram, &eye, nullptr, nullptr, nullptr);
        if (eye) Velk_HANDLE_FREE(eye);
        if (direct.sPatternDecode.hPacketData) Velk_HANDLE_FREE(direct.sPatternDecode.hPacketData);
        ASSERT_FALSE(VELK_STATUS_IS_ERROR(st)) << Velk_Status_Message(st);
        EXPECT_EQ(direct.iCTLEIndex, got.iCTLEIndex);
        ExpectSameJitter(direct, got, rows[0]);
    }
}

// The forwarded-clock row and the worst filter and alignment are the dual-port
// driver's own: the same data, clock and blocks through the library directly.
TEST_F(TemplateRoadTest, DualPortRowIsTheDriversOwnResults) {
    const Case& c = kCases[5];
    const auto rows = RunOnce(c, false);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0]["Pass / Fail"], "Pass");
    const VelkGenCompParams params = corvane::app::Settings().gsVelkGenCompParams;
    const VelkCompData got = corvane::app::Record().gsVelkCompData;
    {  // the direct run's records go before the last check
        ReadBack data(data_ / "cap.swf"), clock(data_ / "clk.swf");
        ASSERT_FALSE(VELK_STATUS_IS_ERROR(data.status));
        ASSERT_FALSE(VELK_STATUS_IS_ERROR(clock.status));
        VelkCompData direct{};
        VelkClockStats stats{};
        EyeTraceSlot nonTrans[EYE_WORST_EYE_COUNT]{}, trans[EYE_WORST_EYE_COUNT]{};
        VelkHandle eye = 0;
        std::uint8_t* marks = nullptr;
        VelkEyeHistogram histogram{};
        const VelkStatus st = Velk_DUAL_PORT_COMPLIANCE(
            data.w, clock.w, nullptr, params, DualPortParams(false), &direct, &stats, 0, &marks,
            nonTrans, trans, &histogram, &eye, nullptr, nullptr, nullptr);
        if (eye) Velk_HANDLE_FREE(eye);
        ASSERT_FALSE(VELK_STATUS_IS_ERROR(st)) << Velk_Status_Message(st);
        // Both filters and the three alignments were tried.
        EXPECT_EQ(DualPortParams(false).ulNumClockFiltersToApply, 2u);
        EXPECT_EQ(DualPortParams(false).iMaxDelayIntervals, 1);
        EXPECT_EQ(direct.iWorstClockFilter, got.iWorstClockFilter);
        EXPECT_EQ(direct.iWorstClockDelay, got.iWorstClockDelay);
        EXPECT_EQ(direct.ulNumDataIntervals, got.ulNumDataIntervals);
        ExpectSameJitter(direct, got, rows[0]);
        // The narrow PLL leaves the shared periodic jitter in: it is the worst.
        EXPECT_EQ(got.iWorstClockFilter, 1);
    }

    // A second run gives the same row; the library's working state held the
    // direct run's sets until then. Once warmed, a run leaves nothing behind.
    const auto again = RunOnce(c, false);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]["Tj@E-12"], rows[0]["Tj@E-12"]);
    EXPECT_EQ(corvane::app::Record().gsVelkCompData.iWorstClockDelay, got.iWorstClockDelay);
    Rebaseline();
    RunOnce(c, false);
}

}  // namespace

// ---- every shipped template on a nominal capture, against the truth ------------

// A report cell and the figure the generator put in, with the tolerance the
// measurement allows.
struct Cell {
    const char* column;
    double truth;
    double tolerance;
};
struct Shipped {
    const char* templ;
    // Writes a nominal capture; returns its file switches and fills the cells.
    std::function<std::vector<std::string>(const fs::path&, std::vector<Cell>&)> capture;
    const char* page;  // "" without a page
    const char* pageWord;
};

const Shipped kShipped[] = {
    {"PCIe_2.5GT/TX_Eye",
     [](const fs::path& d, std::vector<Cell>& cells) {
         siggen::NrzConfig c = Nrz(400e-12, 4000, 1e-12);
         c.swing_v = 1.0;
         c.eq = siggen::tx_eq_from_db(0, -3.5);
         const siggen::Capture cap = siggen::generate_nrz(c);
         // The unit interval to 0.01 %; the eye's extremes within the 10 mV the
         // edge leaves of a transition bit at the eye's border.
         cells = {{"Mean Recovered UI", 400.0, 0.04},
                  {"Max Transition Voltage", cap.truth.peak_high_v, 0.01},
                  {"Min Transition Voltage", cap.truth.peak_low_v, 0.01}};
         return Differential(d, c);
     },
     "cap.html", "Pass!"},
    {"PCIe_5GT/TX_Jitter",
     [](const fs::path& d, std::vector<Cell>& cells) {
         siggen::NrzConfig c = Nrz(200e-12, 4000, 1e-12);
         c.swing_v = 1.0;
         c.eq = siggen::tx_eq_from_db(0, -3.5);
         // RJ of 4000 bits: the separation's estimate within 20 % (its spread
         // over seeds); the de-emphasis adds data-dependent jitter, not RJ.
         cells = {{"Mean Recovered UI", 200.0, 0.02}, {"Rj (RMS)", 1.0, 0.2}};
         return Differential(d, c);
     },
     "cap.html", "Pass!"},
    {"PCIe_8GT/TX_CTLE_DFE",
     [](const fs::path& d, std::vector<Cell>& cells) {
         siggen::NrzConfig c = Nrz(125e-12, 6000, 0.5e-12);
         c.pattern.kind = siggen::PatternKind::prbs15;
         c.channel_pole1_hz = 3e9;
         // The channel's ISI that the equaliser leaves is in the jitter
         // figures; the rate is the generator's.
         cells = {{"Mean Recovered UI", 125.0, 0.0125}, {"Average Data Rate", 8.0, 0.0008}};
         return Differential(d, c);
     },
     "cap.html", "Pass!"},
    {"PCIe_8GT/Base",
     [](const fs::path& d, std::vector<Cell>& cells) {
         // The Gen3 compliance pattern at P4, 12 repetitions, its edges over
         // three samples (the preset captures' edges fall between two samples,
         // which hold almost none of their jitter); RJ with periodic jitter
         // and duty-cycle distortion for positive Dj figures.
         siggen::PresetRunSpec spec;
         siggen::NrzConfig c = siggen::preset_config(siggen::PresetSet::gen3, 4, spec);
         c.edge.rise_2080_s = 3 * c.sample_interval_s;
         c.jitter.rj_rms_s = 1e-12;
         c.jitter.pj_amp_s = 2.5e-12;
         c.jitter.pj_freq_hz = 23e6;
         c.jitter.dcd_s = 4e-12;
         const siggen::Truth t = siggen::plan_nrz(c);
         // The unit interval to 0.01 %, Vb to 0.1 %, the repetition exactly.
         cells = {{"Average UI", 125.0, 0.0125},
                  {"VTx no EQ", t.level_high_v - t.level_low_v, 1e-3},
                  {"Pattern Length (UI)", double(t.bits / std::size_t(spec.repetitions)), 0}};
         return Differential(d, c);
     },
     "cap_base.html", "Pass!"},
    {"USB3/LFPS",
     [](const fs::path& d, std::vector<Cell>& cells) {
         // Periods to a sample (100 ps), duty to 0.5 % of the period, the
         // swing to 1 %.
         cells = {{"Min Period (ns)", 50.0, 0.1},
                  {"Max Period (ns)", 50.0, 0.1},
                  {"Min Duty Cycle", 50.0, 0.5},
                  {"Max Duty Cycle", 50.0, 0.5},
                  {"Min Amplitude (V)", 1.0, 0.01}};
         return Pair(d, Lfps(false));
     },
     "p_LFPS.html", "Pass!"},
    {"MPHY/PWM_G1",
     [](const fs::path& d, std::vector<Cell>& cells) {
         // Bit durations to two samples (0.4 ns), the ratio to 1 %.
         cells = {{"Min Bit Duration (ns)", 166.7, 0.4},
                  {"Max Bit Duration (ns)", 166.7, 0.4},
                  {"Min Transmit Ratio", 2.0, 0.02},
                  {"Max Transmit Ratio", 2.0, 0.02}};
         return Pair(d, Pwm(false));
     },
     "", ""},
    {"USB3/SSC",
     [](const fs::path& d, std::vector<Cell>& cells) {
         constexpr double kRate = 31.5e3;
         siggen::NrzConfig c = Nrz(200e-12, std::size_t(3.0 / kRate / 200e-12), 0);
         c.sample_interval_s = 20e-12;
         c.pattern.kind = siggen::PatternKind::clock;
         c.jitter.ssc_shape = siggen::SscShape::triangular;
         c.jitter.ssc_ppm = 4500;
         c.jitter.ssc_freq_hz = kRate;
         // The trough less what the profile's low-pass takes off the corner
         // (60 ppm in the library's own tests), the peak at the nominal rate.
         cells = {{"SSC Modulation Rate (KHz)", kRate * 1e-3, 0.5},
                  {"SSC Frequency Deviation Min Trough (ppm)", -4500, 100},
                  {"SSC Frequency Deviation Max Peak (ppm)", 0, 100}};
         return Differential(d, c);
     },
     "", ""},
};

// Every shipped template the batch road runs (the preset template is the
// preset road's: next test).
TEST_F(TemplateRoadTest, EveryShippedTemplateOnANominalCaptureAgainstTheTruth) {
    for (const Shipped& t : kShipped) {
        SCOPED_TRACE(t.templ);
        fs::remove_all(data_);
        fs::create_directories(data_);
        std::vector<Cell> cells;
        std::vector<std::string> args = {"/SM", "/f",    "/d", data_.string(),
                                         "/o",  "r.txt", "/t", t.templ};
        const auto files = t.capture(data_, cells);
        args.insert(args.end(), files.begin(), files.end());
        ui::ResetRunTime();
        ASSERT_EQ(Run(args), 0);
        const auto rows = ReportRows(data_ / "r.txt");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["Pass / Fail"], "Pass");
        for (const Cell& c : cells)
            EXPECT_NEAR(rows[0].Num(c.column), c.truth, c.tolerance) << c.column;
        if (*t.page) {
            const std::string page = ReadFile(data_ / t.page);
            EXPECT_NE(page.find("Overall Corvane Result: <span style=\"color:"), std::string::npos);
            const auto at = page.find("Overall Corvane Result: ");
            const auto end = page.find("</li>", at);
            ASSERT_NE(end, std::string::npos) << page;
            EXPECT_NE(page.substr(at, end - at).find(std::string(">") + t.pageWord + "<"),
                      std::string::npos)
                << page.substr(at, end - at);
        }
    }
    // The library keeps the working state of its last general run until the
    // next one replaces it; once warmed, a run leaves nothing behind.
    const auto again = [&] {
        std::vector<Cell> cells;
        const auto files = kShipped[1].capture(data_, cells);
        std::vector<std::string> args = {"/SM",   "/d", data_.string(),   "/o",
                                         "r.txt", "/t", kShipped[1].templ};
        args.insert(args.end(), files.begin(), files.end());
        ui::ResetRunTime();
        EXPECT_EQ(Run(args), 0);
    };
    again();
    Rebaseline();
    again();
    std::size_t shipped = 0;
    for (const auto& e : fs::recursive_directory_iterator(CORVANE_APP_TEMPLATES))
        shipped += e.path().extension() == ".dat";
    EXPECT_EQ(shipped, std::size(kShipped) + 1);  // with the preset template
}

// The roads without a page (SSC, PWM) give each judged limit's verdict a log
// line of its own, the same verdict the row's: a nominal capture passes every
// line, a broken one fails the broken limit's line, naming its figure.
TEST_F(TemplateRoadTest, RoadsWithoutAPageLogEachJudgedLimitsVerdict) {
    const auto run = [&](const char* templ, const std::vector<std::string>& files) {
        fs::remove(data_ / "r.txt");
        fs::remove(data_ / std::string(kErrorLogName));
        std::vector<std::string> args = {"/SM", "/f", "/d", data_.string(), "/o", "r.txt", "/t",
                                         templ};
        args.insert(args.end(), files.begin(), files.end());
        ui::ResetRunTime();
        EXPECT_EQ(Run(args), 0);
        const auto rows = ReportRows(data_ / "r.txt");
        EXPECT_EQ(rows.size(), 1u);
        return std::pair{rows.empty() ? std::string() : rows[0]["Pass / Fail"],
                         ReadFile(data_ / std::string(kErrorLogName))};
    };
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const auto ssc = [&](double rate) {
        siggen::NrzConfig c = Nrz(200e-12, std::size_t(3.0 / rate / 200e-12), 0);
        c.sample_interval_s = 20e-12;
        c.pattern.kind = siggen::PatternKind::clock;
        c.jitter.ssc_shape = siggen::SscShape::triangular;
        c.jitter.ssc_ppm = 4500;
        c.jitter.ssc_freq_hz = rate;
        return Differential(data_, c);
    };
    {
        SCOPED_TRACE("SSC");
        auto [verdict, log] = run("USB3/SSC", ssc(31.5e3));
        EXPECT_EQ(verdict, "Pass");
        for (const char* limit : {"SSC Modulation Rate", "SSC Frequency Deviation Peak",
                                  "SSC Frequency Deviation Trough", "SSC df/dt"})
            EXPECT_EQ(count(log, std::string(limit) + " Passes Corvane Limits!"), 1u) << limit;
        EXPECT_EQ(count(log, "Fails Corvane Limits"), 0u) << log;
        std::tie(verdict, log) = run("USB3/SSC", ssc(40e3));
        EXPECT_EQ(verdict, "Fail");
        EXPECT_EQ(count(log, "SSC Modulation Rate Fails Corvane Limits: 39"), 1u) << log;
        EXPECT_EQ(count(log, "SSC Frequency Deviation Trough Passes Corvane Limits!"), 1u) << log;
    }
    {
        SCOPED_TRACE("PWM");
        auto [verdict, log] = run("MPHY/PWM_G1", Pair(data_, Pwm(false)));
        EXPECT_EQ(verdict, "Pass");
        EXPECT_EQ(count(log, "Max Transmit Ratio Passes Corvane Limits!"), 1u) << log;
        EXPECT_EQ(count(log, "Fails Corvane Limits"), 0u) << log;
        std::tie(verdict, log) = run("MPHY/PWM_G1", Pair(data_, Pwm(true)));
        EXPECT_EQ(verdict, "Fail");
        EXPECT_EQ(count(log, "Max Transmit Ratio Fails Corvane Limits: 5"), 1u) << log;
        EXPECT_EQ(count(log, "Min Bit Duration Passes Corvane Limits!"), 1u) << log;
    }
}

// The preset template on its own road: a Gen3 preset set, every preset's row
// a Pass with the generator's Vb and its preset's preshoot and de-emphasis.
TEST_F(TemplateRoadTest, PresetTemplateOnThePresetRoadAgainstTheTruth) {
    std::map<std::string, siggen::Truth> truth;
    for (const auto& c : siggen::preset_captures(siggen::PresetSet::gen3)) {
        const std::string name = "tx_P" + std::to_string(c.preset) + "_d_.swf";
        siggen::write_swf((data_ / name).string(), c.capture.diff, c.capture.sample_interval_s);
        truth[(data_ / name).string()] = c.capture.truth;
    }
    ui::ResetRunTime();
    ASSERT_EQ(Run({"/SM", "/P", "/t", "PCIe_8GT/Presets", "/d", data_.string(), "/s"}), 0);
    const auto lines = Lines(ReadFile(data_ / "preset_results.txt"));
    ASSERT_GE(lines.size(), 12u);
    const auto header = Cells(lines[0]);
    ASSERT_EQ(header.at(3), "Vb (mV)");
    std::size_t rows = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto cells = Cells(lines[i]);
        if (cells.size() < 6 || !truth.count(cells[0])) continue;
        SCOPED_TRACE(cells[0]);
        ++rows;
        const siggen::Truth& t = truth.at(cells[0]);
        EXPECT_EQ(cells[2], "Pass");
        EXPECT_EQ(cells.at(9), "PCIe_8GT \\ Presets.dat");  // the template that ran
        // Vb to 0.1 % (the flat runs' mean of a noise-free capture); the
        // equalisation in dB to 0.1 dB.
        const double vb = (t.level_high_v - t.level_low_v) * 1000.0;
        EXPECT_NEAR(std::stod(cells[3]), vb, vb * 1e-3);
        // A figure without a reference preset is left empty: the generator
        // gives that preset none (0 dB).
        const siggen::PresetDb db = siggen::preset_db(t.preset);
        for (const auto& [cell, want] :
             {std::pair{cells[4], db.preshoot_db}, std::pair{cells[5], db.deemphasis_db}})
            if (cell.empty())
                EXPECT_EQ(want, 0.0);
            else
                EXPECT_NEAR(std::stod(cell), want, 0.1);
    }
    EXPECT_EQ(rows, 11u);
    // Each figure's own verdict in the log: the row's one verdict does not
    // say which of a preset's two limits it judged.
    const std::string log = ReadFile(data_ / std::string(kErrorLogName));
    for (const char* line : {"P7 Preshoot Passes Corvane Limits! 3.", "P7 De-emphasis Passes",
                             "P10 De-emphasis Passes", "P5 Preshoot Passes"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find("Fails Corvane Limits"), std::string::npos) << log;
    PresetFreeTables();
}
