// The shipped templates against a legal and an illegal transmitter: legal
// spread-spectrum clocking is tracked by each template's clock recovery, not
// judged as jitter, and the mean unit interval is bounded by the standard's
// rate tolerance, with the spread allowed on the slow side only where the
// capture carries one.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "GenerateReport.hpp"
#include "TestRun.hpp"
#include "road_fixture.hpp"
#include "run_verdict_fixture.hpp"
#include "siggen/siggen.hpp"

namespace {

using namespace corvane_test;
using corvane::app::FormatC;

// A shipped template that judges jitter, with a capture its standard's
// transmitter gives and the row's cells that carry its figures.
struct Road {
    const char* templ;
    const char* tjCell;  // the jitter figure judged
    const char* uiCell;  // the mean unit interval
    const char* page;    // the page's stem
    siggen::NrzConfig (*capture)();
    int longestRun;  // of the capture's pattern, UI
    bool spreadOff;  // measures with the spread off
};

siggen::NrzConfig Eye2G5() {
    siggen::NrzConfig c = NominalNrz(400e-12);
    c.bits = 8000;  // the template asks for 3500 UI
    return c;
}
siggen::NrzConfig Jitter5G() { return NominalNrz(200e-12); }
siggen::NrzConfig CtleDfe8G() { return Equalised8G(siggen::PatternKind::prbs7, 1e-12); }
siggen::NrzConfig Base8G() {
    siggen::NrzConfig c = siggen::preset_config(siggen::PresetSet::gen3, 4, {});
    c.edge.rise_2080_s = 3 * c.sample_interval_s;
    c.jitter.rj_rms_s = 1e-12;
    return c;
}

const Road kRoads[] = {
    {"PCIe_2.5GT/TX_Eye", "Max Peak-to-Peak Jitter", "Mean Recovered UI", "cap", Eye2G5, 7, false},
    {"PCIe_5GT/TX_Jitter", "Tj@E-12", "Mean Recovered UI", "cap", Jitter5G, 7, false},
    {"PCIe_8GT/TX_CTLE_DFE", "Tj@E-12", "Mean Recovered UI", "cap", CtleDfe8G, 7, false},
    {"PCIe_8GT/Base", "Uncorrelated TIE Tj@E-12", "Average UI", "cap_base", Base8G, 64, true},
};

constexpr std::string_view kUiPasses = "Mean Unit Interval Passes Corvane Limits!";
// A failing line goes on to name the bound it crossed.
constexpr std::string_view kUiFails = "Mean Unit Interval Fails Corvane Limits:";

class TemplateVerdictTest : public RunVerdictTest {
  protected:
    Row RunOnce(const Road& road, const siggen::NrzConfig& c) {
        fs::remove(data_ / "r.txt");
        fs::remove(data_ / std::string(corvane::app::kErrorLogName));
        std::vector<std::string> args = {"/t", road.templ};
        const auto files = Differential(data_, c);
        args.insert(args.end(), files.begin(), files.end());
        EXPECT_EQ(Batch(args), 0);
        const auto rows = Rows();
        EXPECT_EQ(rows.size(), 1u) << Log();
        return rows.empty() ? Row{} : rows[0];
    }
    // A template of the 8 GT/s equalising road with keys set in its [common].
    void AddCtleVariant(const char* name, const std::string& settings) {
        std::string text =
            ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_8GT" / "TX_CTLE_DFE.dat");
        for (const std::string& line : Lines(settings)) {
            const std::string key = "\n" + line.substr(0, line.find(" = ") + 3);
            if (const std::size_t at = text.find(key); at != std::string::npos)
                text.erase(at + 1, text.find('\n', at + 1) - at);
        }
        const std::string common = "[common]\n";
        text.insert(text.find(common) + common.size(), settings);
        AddTemplate("PCIe_8GT", std::string(name) + ".dat", text);
    }
};

// The refusal of a record too short to tell a spread from a steady offset:
// an error row naming the record needed, no verdict.
constexpr std::string_view kTooShort =
    "is too short to tell a spread-spectrum clock from a steady offset";
void ExpectTooShort(const std::string& report, double ui) {
    EXPECT_NE(report.find(kTooShort), std::string::npos) << report;
    // One period of the slowest legal modulation (30 kHz) and a quarter either side.
    EXPECT_NE(report.find(FormatC("record of 50 us (%.0f UI", std::ceil(50e-6 / ui))),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("\tPass\t"), std::string::npos) << report;
    EXPECT_EQ(report.find("\tFail\t"), std::string::npos) << report;
}

TEST_F(TemplateVerdictTest, MeanUnitIntervalWithinTheStandardsRate) {
    // A steady capture is held to the standard's +/-300 ppm on every
    // template: 8000 ppm slow and 1500 ppm fast fail on the unit interval,
    // naming the bound; 200 ppm either way passes. 1000 and 3000 ppm slow
    // fail on the base template; the templates that admit a spread cannot
    // tell them, over these few microseconds, from a legal spread's excerpt
    // and refuse them naming the record that can (a longer record fails:
    // SpreadTheRecordDoesNotShowIsRefusedNamingTheRecordNeeded).
    struct Case {
        double offset_ppm;
        bool pass;
        bool spreadOrOffset;  // between the carrier's slow bound and the deepest trough
    };
    const Case cases[] = {{-8000, false, false}, {-3000, false, true}, {-1000, false, true},
                          {-200, true, false},   {200, true, false},   {1500, false, false}};
    for (const Road& road : kRoads) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(road.templ) + " " + std::to_string(k.offset_ppm));
            siggen::NrzConfig c = road.capture();
            c.jitter.freq_offset_ppm = k.offset_ppm;
            if (k.spreadOrOffset && !road.spreadOff) {
                fs::remove(data_ / "r.txt");
                Differential(data_, c);
                EXPECT_EQ(Batch({"/t", road.templ, "/s", "cap.swf"}), 0);
                ExpectTooShort(ReadFile(data_ / "r.txt"), c.ui_s);
                continue;
            }
            const Row r = RunOnce(road, c);
            // The figure judged is the capture's own unit interval (the least-squares
            // slope over thousands of edges: within a few ppm), where the clock
            // can count the pattern's longest run in unit intervals of the
            // template's: the offset moves that run's end by less than 0.4 UI.
            const double truth = c.ui_s / (1 + k.offset_ppm * 1e-6);
            if (std::fabs(k.offset_ppm) * 1e-6 * road.longestRun < 0.4) {
                EXPECT_NEAR(r.Num(road.uiCell) * 1e-12, truth, 20e-6 * truth);
            }
            EXPECT_EQ(r["Pass / Fail"], k.pass ? "Pass" : "Fail");
            const std::string page = Page(road.page);
            EXPECT_NE(page.find(k.pass ? kUiPasses : kUiFails), std::string::npos) << page;
            EXPECT_EQ(Log().find("spread-spectrum clocking"), std::string::npos) << Log();
        }
    }
}

// A capture of 40 us (one and a quarter periods of a 31.5 kHz spread).
siggen::NrzConfig FortyMicroseconds(siggen::NrzConfig c) {
    const std::size_t period = siggen::pattern_period(c.pattern).size();
    c.bits = (std::size_t(40e-6 / c.ui_s) + period - 1) / period * period;
    return c;
}
siggen::NrzConfig Spread(siggen::NrzConfig c) {
    c.jitter.ssc_shape = siggen::SscShape::triangular;
    c.jitter.ssc_ppm = 5000;
    c.jitter.ssc_freq_hz = 31.5e3;
    return c;
}

// The run refused the capture, naming the spread and its swing, and
// reported no figure: the swing over 2 us windows is the 5000 ppm spread
// less at most 2 x 315 ppm (the triangle's slope over a window) at its
// turning points.
void ExpectSpreadRefused(const std::string& report) {
    const std::string said = "The capture's unit interval swings by ";
    const auto found = report.find(said);
    ASSERT_NE(found, std::string::npos) << report;
    const double swing = std::strtod(report.c_str() + found + said.size(), nullptr);
    EXPECT_GT(swing, 5000 - 2 * 315 - 100);
    EXPECT_LT(swing, 5000 + 100);
    EXPECT_NE(report.find("spread-spectrum clocking"), std::string::npos);
    EXPECT_EQ(report.find("\tPass\t"), std::string::npos) << report;
    EXPECT_EQ(report.find("\tFail\t"), std::string::npos) << report;
}

TEST_F(TemplateVerdictTest, LegalSpreadSpectrumIsTrackedOrRefused) {
    // A 5000 ppm triangular down-spread at 31.5 kHz moves the edges by about
    // 10 ns; the clock recovery of the standard tracks it. The same capture
    // without the spread is the reference: the same verdict, and a jitter
    // figure within 30 %. A run that measures with the spread off refuses it.
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.templ);
        const siggen::NrzConfig c = FortyMicroseconds(road.capture());
        const Row plain = RunOnce(road, c);
        ASSERT_EQ(plain["Pass / Fail"], "Pass");
        if (road.spreadOff) {
            fs::remove(data_ / "r.txt");
            Differential(data_, Spread(c));
            EXPECT_EQ(Batch({"/t", road.templ, "/s", "cap.swf"}), 0);
            ExpectSpreadRefused(ReadFile(data_ / "r.txt"));
            continue;
        }
        const Row spread = RunOnce(road, Spread(c));
        EXPECT_EQ(spread["Pass / Fail"], "Pass");
        EXPECT_NEAR(spread.Num(road.tjCell), plain.Num(road.tjCell), 0.3 * plain.Num(road.tjCell));
        // Its mean unit interval runs past the steady +300 ppm; the spread
        // found, the slow side is the deepest legal trough, and the log and
        // the page say so.
        EXPECT_NE(Log().find("spread-spectrum clocking. Its top (the carrier) reads"),
                  std::string::npos)
            << Log();
        const std::string page = Page(road.page);
        EXPECT_NE(page.find(kUiPasses), std::string::npos) << page;
        EXPECT_NE(page.find("Spread Top (Carrier) Rate Passes Corvane Limits!"), std::string::npos);
        EXPECT_NE(page.find("Spread Trough Rate Passes Corvane Limits!"), std::string::npos);
        EXPECT_NE(page.find("With Spread-Spectrum Clocking"), std::string::npos) << page;
    }
}

TEST_F(TemplateVerdictTest, SpreadUnderATemplateWithoutClockRecoveryIsRefused) {
    // The jitter template without its clock recovery measures jitter with the
    // spread off: a capture with the spread is refused; a steady offset is
    // no spread, and is measured (and fails on the unit interval).
    const Road& road = kRoads[1];
    const std::string cdr =
        "JitterFilterOrder = 2\nJitterCornerFreq = 1e7\nJitterFilterDamp = 0.707\n";
    std::string text =
        ReadFile(fs::path(CORVANE_APP_TEMPLATES) / (std::string(road.templ) + ".dat"));
    const auto at = text.find(cdr);
    ASSERT_NE(at, std::string::npos);
    text.erase(at, cdr.size());
    AddTemplate("Custom", "NoCdr.dat", text);
    Road custom = road;
    custom.templ = "Custom/NoCdr";

    siggen::NrzConfig c = FortyMicroseconds(road.capture());
    c.jitter.freq_offset_ppm = 1500;
    EXPECT_EQ(RunOnce(custom, c)["Pass / Fail"], "Fail");
    EXPECT_NE(Page().find(kUiFails), std::string::npos);
    c.jitter.freq_offset_ppm = 0;
    fs::remove(data_ / "r.txt");
    Differential(data_, Spread(c));
    EXPECT_EQ(Batch({"/t", custom.templ, "/s", "cap.swf"}), 0);
    ExpectSpreadRefused(ReadFile(data_ / "r.txt"));
}

// The spread profile's truth: its top is the carrier, its trough the
// carrier's rate times (1 - depth), in ppm of the nominal rate.
struct SpreadTruth {
    double top, trough;
};
SpreadTruth TruthOf(const siggen::NrzConfig& c) {
    const double carrier = 1 + c.jitter.freq_offset_ppm * 1e-6;
    return {(carrier - 1) * 1e6, (carrier * (1 - c.jitter.ssc_ppm * 1e-6) - 1) * 1e6};
}
// A page line's figure: the number after its label.
double PageFigure(const std::string& page, std::string_view label) {
    const auto at = page.find(label);
    return at == std::string::npos ? NAN : std::strtod(page.c_str() + at + label.size(), nullptr);
}
constexpr std::string_view kTopLine = "Spread Top (Carrier) Rate (ppm of nominal):";
constexpr std::string_view kTroughLine = "Spread Trough Rate (ppm of nominal):";

siggen::NrzConfig Microseconds(siggen::NrzConfig c, double us) {
    c.bits = std::size_t(us * 1e-6 / c.ui_s);
    return c;
}

TEST_F(TemplateVerdictTest, SpreadCarrierIsJudgedAtTheProfilesTopAndItsTroughOnItsOwn) {
    // A legal down-spread's mean sits some 2500 ppm below its carrier, so the
    // mean says nothing of the carrier: its top is judged against the
    // standard's +/-300 ppm and its trough against the deepest legal one, on
    // every road that admits a spread, over a record of 51 us (both turning
    // points inside wherever the spread starts). The figures come from 0.26 us
    // blocks of thousands of edges (1 ps RJ moves each by under 1 ppm) and a
    // fit through the tip or crest: within 15 ppm of the truth.
    AddCtleVariant("td_cdr", "RunEfficientMode = 1\n");
    AddCtleVariant("loop", "DFEOrderOfOperation = 2\nSSCMode = 1\n");
    Road tdCdr = kRoads[2], loop = kRoads[2];
    tdCdr.templ = "PCIe_8GT/td_cdr";
    loop.templ = "PCIe_8GT/loop";
    struct Case {
        const Road* road;
        double carrier_ppm;
        siggen::SscShape shape;
        double hz;
        const char* verdict;
        const char* topSays;
        double pj_s = 0, pj_hz = 0;  // periodic jitter the clock recovery passes by
    };
    const siggen::SscShape tri = siggen::SscShape::triangular, sine = siggen::SscShape::sinusoidal;
    const Case cases[] = {
        {&kRoads[0], 350, tri, 31.5e3, "Fail", "Fails Corvane Limits: above the maximum"},
        {&kRoads[0], -250, sine, 33e3, "Pass", "Passes Corvane Limits!"},
        {&kRoads[1], 350, tri, 31.5e3, "Fail", "Fails Corvane Limits: above the maximum"},
        {&kRoads[1], -250, sine, 33e3, "Pass", "Passes Corvane Limits!"},
        {&kRoads[2], -350, sine, 30e3, "Fail", "Fails Corvane Limits: below the minimum"},
        {&kRoads[2], 250, sine, 30e3, "Pass", "Passes Corvane Limits!"},
        // 100 ps at 5 MHz ripples the rate by 3100 ppm; the blocks' smoothing
        // and the fit keep it out of the top (read within 8 ppm).
        {&kRoads[2], 250, tri, 31.5e3, "Pass", "Passes Corvane Limits!", 100e-12, 5e6},
        {&tdCdr, -350, tri, 31.5e3, "Fail", "Fails Corvane Limits: below the minimum"},
        {&tdCdr, 250, sine, 33e3, "Pass", "Passes Corvane Limits!"},
        {&loop, 350, sine, 31.5e3, "Fail", "Fails Corvane Limits: above the maximum"},
        {&loop, -250, tri, 30e3, "Pass", "Passes Corvane Limits!"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.road->templ) + " " + std::to_string(k.carrier_ppm) + " ppm");
        siggen::NrzConfig c = Microseconds(k.road->capture(), 51);
        c.jitter.ssc_shape = k.shape;
        c.jitter.ssc_ppm = 5000;
        c.jitter.ssc_freq_hz = k.hz;
        c.jitter.freq_offset_ppm = k.carrier_ppm;
        c.jitter.pj_amp_s = k.pj_s;
        c.jitter.pj_freq_hz = k.pj_hz;
        const SpreadTruth truth = TruthOf(c);
        const Row r = RunOnce(*k.road, c);
        EXPECT_EQ(r["Pass / Fail"], k.verdict);
        const std::string page = Page(k.road->page);
        EXPECT_NEAR(PageFigure(page, kTopLine), truth.top, 15);
        // Under the periodic jitter the trough reads up to 55 ppm shallow
        // (README, Limits); its line is judged all the same.
        if (k.pj_s == 0) EXPECT_NEAR(PageFigure(page, kTroughLine), truth.trough, 15);
        EXPECT_NE(page.find("Spread Top (Carrier) Rate " + std::string(k.topSays)),
                  std::string::npos)
            << page;
        // 350 ppm slow takes a 5000 ppm spread's trough past -5300 ppm too.
        EXPECT_NE(page.find(truth.trough >= -5300 ? "Spread Trough Rate Passes Corvane Limits!"
                                                  : "Spread Trough Rate Fails Corvane Limits"),
                  std::string::npos);
        const std::string log = Log();
        EXPECT_NE(
            log.find(FormatC("Its top (the carrier) reads %+.0f ppm and %s",
                             PageFigure(page, kTopLine), k.verdict[0] == 'P' ? "passes" : "fails")),
            std::string::npos)
            << log;
        EXPECT_NE(log.find("its trough reads"), std::string::npos) << log;
    }
}

TEST_F(TemplateVerdictTest, OffNominalCarrierUnderALegalSpreadFails) {
    // The captures: a legal 5000 ppm spread on a carrier far off
    // nominal passed on its mean. Over 15 us (half a period at 31.5 kHz,
    // the record starting at the top) the record shows its fast side or its
    // slow side: what it shows is judged, since a down-spread's carrier is
    // at least as fast as any part of it and its trough at least as slow.
    AddCtleVariant("td_cdr", "RunEfficientMode = 1\n");
    struct Case {
        const char* templ;
        double ui;
        std::size_t bits;
        std::uint64_t seed;
        double carrier_ppm;
        std::string_view fails;  // the page line that fails
    };
    const Case cases[] = {
        {"PCIe_8GT/TX_CTLE_DFE", 125e-12, 123457, 7021, -2000, "Spread Trough Rate Fails"},
        {"PCIe_8GT/TX_CTLE_DFE", 125e-12, 123457, 7021, -2700, "Spread Trough Rate Fails"},
        {"PCIe_8GT/TX_CTLE_DFE", 125e-12, 123457, 7021, 1000, "Spread Top (Carrier) Rate Fails"},
        {"PCIe_8GT/td_cdr", 125e-12, 123457, 7021, 2000, "Spread Top (Carrier) Rate Fails"},
        {"PCIe_8GT/td_cdr", 125e-12, 123457, 7021, -2000, "Spread Trough Rate Fails"},
        {"PCIe_5GT/TX_Jitter", 200e-12, 200001, 7022, 1500, "Spread Top (Carrier) Rate Fails"},
        {"PCIe_5GT/TX_Jitter", 200e-12, 200001, 7022, -2000, "Spread Top (Carrier) Rate Fails"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.templ) + " " + std::to_string(k.carrier_ppm) + " ppm");
        siggen::NrzConfig c;
        c.ui_s = k.ui;
        c.sample_interval_s = k.ui / 20;
        c.edge.rise_2080_s = k.ui / 5;
        c.bits = k.bits;
        c.pattern.kind = siggen::PatternKind::prbs7;
        c.seed = k.seed;
        c.swing_v = 0.8;
        if (k.ui > 150e-12) c.swing_v = 1.0, c.eq = siggen::tx_eq_from_db(0, -3.5);
        c.jitter.rj_rms_s = 1e-12;
        c.jitter.ssc_shape = siggen::SscShape::triangular;
        c.jitter.ssc_ppm = 5000;
        c.jitter.ssc_freq_hz = 31.5e3;
        c.jitter.freq_offset_ppm = k.carrier_ppm;
        fs::remove(data_ / "r.txt");
        Differential(data_, c);
        EXPECT_EQ(Batch({"/t", k.templ, "/s", "cap.swf"}), 0);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 1u) << ReadFile(data_ / "r.txt");
        EXPECT_EQ(rows[0]["Pass / Fail"], "Fail");
        const std::string page = Page();
        EXPECT_NE(page.find(k.fails), std::string::npos) << page;
        // What the record shows lies within the spread's truth: its fastest
        // part no faster than the carrier, its slowest no slower than the trough.
        const SpreadTruth truth = TruthOf(c);
        EXPECT_LE(PageFigure(page, kTopLine), truth.top + 15);
        EXPECT_GE(PageFigure(page, kTroughLine), truth.trough - 15);
        EXPECT_NE(Log().find("spread-spectrum clocking. Its top (the carrier)"), std::string::npos);
    }
}

TEST_F(TemplateVerdictTest, SpreadTheRecordDoesNotShowIsRefusedNamingTheRecordNeeded) {
    // A legal spread over a few microseconds moves the rate little, or sits
    // at its trough: neither its carrier nor a steady offset can be told.
    // Such a record is refused naming the record that shows a legal spread's
    // top and trough; it was failed on its mean unit interval.
    const auto legal = [](double ui, std::size_t bits, double ppm, double hz, double carrier) {
        siggen::NrzConfig c =
            ui < 150e-12 ? Equalised8G(siggen::PatternKind::prbs7, 1e-12) : NominalNrz(ui, 7005);
        c.ui_s = ui;
        c.bits = bits;
        c.seed = 7005;
        c.jitter.ssc_shape = siggen::SscShape::triangular;
        c.jitter.ssc_ppm = ppm;
        c.jitter.ssc_freq_hz = hz;
        c.jitter.freq_offset_ppm = carrier;
        return c;
    };
    struct Case {
        const char* templ;
        siggen::NrzConfig c;
    };
    const Case cases[] = {
        {"PCIe_8GT/TX_CTLE_DFE", legal(125e-12, 16001, 5000, 33e3, 0)},
        {"PCIe_8GT/TX_CTLE_DFE", legal(125e-12, 30011, 5000, 33e3, 0)},
        {"PCIe_5GT/TX_Jitter", legal(200e-12, 15001, 5000, 33e3, 0)},
        {"PCIe_5GT/TX_Jitter", legal(200e-12, 50021, 500, 31.58e3, -169)},
        {"PCIe_2.5GT/TX_Eye", legal(400e-12, 9001, 5000, 33e3, 0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.templ) + " " + std::to_string(k.c.bits) + " UI");
        fs::remove(data_ / "r.txt");
        Differential(data_, k.c);
        EXPECT_EQ(Batch({"/t", k.templ, "/s", "cap.swf"}), 0);
        ExpectTooShort(ReadFile(data_ / "r.txt"), k.c.ui_s);
    }
    // 3 us taken at the trough (15.15 us) of a 33 kHz spread on a legal carrier.
    {
        const siggen::NrzConfig c = legal(125e-12, 160000, 5000, 33e3, 0);
        const siggen::Capture cap = siggen::generate_nrz(c);
        const auto at = [&](double t) { return std::size_t(t / cap.sample_interval_s); };
        const std::vector<float> excerpt(cap.diff.begin() + std::ptrdiff_t(at(13.65e-6)),
                                         cap.diff.begin() + std::ptrdiff_t(at(16.65e-6)));
        siggen::write_swf((data_ / "cap.swf").string(), excerpt, cap.sample_interval_s);
        fs::remove(data_ / "r.txt");
        EXPECT_EQ(Batch({"/t", "PCIe_8GT/TX_CTLE_DFE", "/s", "cap.swf"}), 0);
        ExpectTooShort(ReadFile(data_ / "r.txt"), c.ui_s);
    }
    // A steady offset over the record that rules a spread out fails on its mean.
    for (const Road* road : {&kRoads[0], &kRoads[1]}) {
        SCOPED_TRACE(std::string(road->templ) + " steady -1000 ppm over 51 us");
        siggen::NrzConfig c = Microseconds(road->capture(), 51);
        c.jitter.freq_offset_ppm = -1000;
        EXPECT_EQ(RunOnce(*road, c)["Pass / Fail"], "Fail");
        EXPECT_NE(Page(road->page).find(kUiFails), std::string::npos);
        EXPECT_EQ(Page(road->page).find("Spread Top"), std::string::npos);
    }
}

TEST_F(TemplateVerdictTest, NoisySlowEdgesAreNoSpreadOnTheBaseTemplate) {
    // 8 Gb/s PRBS15 behind a 1.5 GHz pole with 20 mV of noise and 25 ps DJ:
    // noise crosses zero many times on each slow edge, and the runs' count
    // read a 122 to 74 ps unit interval swinging by 1000 ppm or more, refused
    // as spread-spectrum clocking. It has no spread: the refusal names its
    // cause, a record without two whole repeats of its pattern.
    for (const std::uint64_t seed : {1, 2, 4}) {
        SCOPED_TRACE(seed);
        siggen::NrzConfig c = Equalised8G(siggen::PatternKind::prbs15, 1e-12);
        c.sample_interval_s = 6.25e-12;
        c.bits = 40000;
        c.seed = seed;
        c.channel_pole1_hz = 1.5e9;
        c.noise_rms_v = 20e-3;
        c.jitter.dj_dd_s = 25e-12;
        fs::remove(data_ / "r.txt");
        Differential(data_, c);
        EXPECT_EQ(Batch({"/t", "PCIe_8GT/Base", "/s", "cap.swf"}), 0);
        const std::string report = ReadFile(data_ / "r.txt");
        EXPECT_EQ(report.find("spread-spectrum clocking"), std::string::npos) << report;
        EXPECT_NE(report.find("hold no data pattern repeated twice whole"), std::string::npos)
            << report;
    }
}

TEST_F(TemplateVerdictTest, ClosedEyeBeforeTheEqualiserIsNoSpread) {
    // The 8 GT/s compliance pattern behind one 0.8 GHz pole with 30 mV of
    // noise: lone bits cross zero late or not at all before the equaliser,
    // and a count of the capture's own crossings reads it 6 to 9 % fast
    // and swinging. The road's mean unit interval (behind its equaliser)
    // disagrees: no spread profile is judged, the mean is. The mean itself
    // is no truth here: behind so closed an eye the road's count reads
    // 125.000 or about 124.65 ps, and microvolts in the equaliser's output
    // (its whole-record or block transform) change which one a seed reads.
    siggen::NrzConfig c = Equalised8G(siggen::PatternKind::compliance, 1e-12);
    c.sample_interval_s = 6.25e-12;
    c.bits = 40000;
    c.channel_pole1_hz = 0.8e9;
    c.noise_rms_v = 30e-3;
    for (const int seed : {2, 3}) {
        SCOPED_TRACE(seed);
        c.seed = static_cast<std::uint64_t>(seed);
        RunOnce(kRoads[2], c);
        EXPECT_EQ(Log().find("spread-spectrum clocking"), std::string::npos) << Log();
        EXPECT_EQ(Page().find("Spread Top"), std::string::npos);
        EXPECT_NE(Page().find("Mean Unit Interval (ps):"), std::string::npos);
    }
}

}  // namespace
