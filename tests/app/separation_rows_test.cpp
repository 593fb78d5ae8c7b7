// What the spectral separation takes out of a report row and what it cannot:
// periodic jitter is cut from the random part at every record length, and a
// record shorter than two periods of its pattern says that the pattern's
// inter-symbol jitter counts as random.
#include <cmath>
#include <string>

#include "CaptureChecks.hpp"
#include "TestRun.hpp"
#include "corvane/ui/ui.hpp"
#include "run_verdict_fixture.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "ui/results.hpp"
#include "views/jitterHTMLfile.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

constexpr double kQ = 7.03;  // the shipped templates' target Q

class SeparationRowTest : public RunVerdictTest {};

// 5 Gb/s without de-emphasis (no inter-symbol jitter), RJ 1 ps and 6 ps of
// periodic jitter at 50 MHz: Tj within 30 % of 2 Q RJ + its peak-to-peak
// (26.1 ps) and a pass at every length. 8000 UI put the line in a noise
// band of two bins on the 625 kHz grid: Rj 4.9 ps, Dj -3.4, Tj 65.5, Fail.
TEST_F(SeparationRowTest, PeriodicJitterIsCutAtEveryRecordLength) {
    for (const std::size_t bits : {4000u, 6000u, 8000u, 12000u, 20000u}) {
        SCOPED_TRACE(bits);
        siggen::NrzConfig c = Nominal5G();
        c.eq = {};
        c.bits = bits;
        c.jitter.pj_amp_s = 6e-12;
        c.jitter.pj_freq_hz = 50e6;
        Capture("cap.swf", c);
        ASSERT_EQ(Batch({"/t", "PCIe_5GT/TX_Jitter", "/s", "cap.swf"}), 0);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 1u);
        const Row& r = rows[0];
        const double truth = 2 * kQ * 1.0 + 2 * 6.0;
        EXPECT_NEAR(r.Num("Tj@E-12"), truth, 0.3 * truth) << r["Rj (RMS)"];
        EXPECT_NEAR(r.Num("Rj (RMS)"), 1.0, 0.3);
        EXPECT_GT(r.Num("Dj_dd"), 0.0);
        EXPECT_EQ(r["Pass / Fail"], "Pass");
        fs::remove(data_ / "r.txt");
    }
}

// PRBS15 (32767 UI) in 8000 UI: the log and the page name both lengths; a
// PRBS7 record of the same length says nothing, and a PRBS15 record of two
// periods says that a few periods are not enough either.
TEST_F(SeparationRowTest, RecordShorterThanTwoPatternPeriodsSaysSo) {
    windows_ = true;  // the row, the page and the windows say the same
    constexpr std::string_view kSaid =
        "The record holds 8000 UI, less than two periods of its PRBS15 pattern (32767 UI): the "
        "pattern's inter-symbol jitter forms no spectral lines to separate and counts as random "
        "jitter (Rj, Tj).";
    constexpr std::string_view kFew =
        "The record holds 65600 UI, 2.0 periods of its 32767-UI pattern: over fewer than 25 "
        "periods part of the pattern's inter-symbol jitter and duty-cycle distortion forms no "
        "spectral lines to separate and counts as random jitter (Rj, Tj).";
    struct Case {
        siggen::PatternKind pattern;
        std::size_t bits;
        bool notice;
        std::string_view said = {};
    };
    for (const Case k : {Case{siggen::PatternKind::prbs15, 8000, true},
                         Case{siggen::PatternKind::prbs7, 8000, false},
                         Case{siggen::PatternKind::prbs15, 65600, true, kFew}}) {
        const std::string_view said = k.said.empty() ? kSaid : k.said;
        SCOPED_TRACE(k.bits);
        siggen::NrzConfig c = Nominal5G();
        c.pattern.kind = k.pattern;
        c.bits = k.bits;
        Capture("cap.swf", c);
        ASSERT_EQ(Batch({"/t", "PCIe_5GT/TX_Jitter", "/s", "cap.swf"}), 0);
        ASSERT_EQ(Rows().size(), 1u);
        const std::string log = fs::exists(data_ / std::string(kErrorLogName)) ? Log() : "";
        EXPECT_EQ(log.find(said) != std::string::npos, k.notice) << log;
        EXPECT_EQ(Page().find(HtmlText(said)) != std::string::npos, k.notice) << Page();
        EXPECT_EQ(PatternNotice() == said, k.notice) << PatternNotice();
        // The results panel shows what the run decided.
        display_results();
        std::string text;
        int visible = 0;
        const int panel = corvane::app::Windows().panels.FullTestResultsPanel;
        ui::GetCtrlVal(panel, ui_results::FUL_RESULT_EDGE_NOTICE, text);
        ui::GetCtrlAttribute(panel, ui_results::FUL_RESULT_EDGE_NOTICE, ui::Attr::Visible, visible);
        EXPECT_EQ(text.find(said) != std::string::npos, k.notice) << text;
        EXPECT_EQ(visible != 0, k.notice);
        fs::remove(data_ / "r.txt");
        fs::remove(data_ / std::string(kErrorLogName));
    }
    ClearPatternNotice();
}

// The pattern survey names the generator's sequences from their bits, in
// either polarity, and no pattern in data that follows no recurrence.
TEST_F(SeparationRowTest, SurveyNamesThePatternAndItsPeriod) {
    struct Case {
        siggen::PatternKind pattern;
        const char* name;
        std::uint64_t period;
    };
    for (const Case k : {Case{siggen::PatternKind::prbs7, "PRBS7", 127},
                         Case{siggen::PatternKind::prbs9, "PRBS9", 511},
                         Case{siggen::PatternKind::prbs15, "PRBS15", 32767},
                         Case{siggen::PatternKind::prbs23, "PRBS23", 8388607},
                         Case{siggen::PatternKind::cp8b10b, "", 0},
                         Case{siggen::PatternKind::compliance, "", 0}}) {
        for (const double sign : {1.0, -1.0}) {
            SCOPED_TRACE(std::string(siggen::pattern_name(k.pattern)) +
                         (sign < 0 ? " inverted" : ""));
            siggen::NrzConfig c = Nominal5G();
            c.pattern.kind = k.pattern;
            c.bits = 6000;
            c.jitter.rj_rms_s = 5e-12;
            siggen::Capture cap = siggen::generate_nrz(c);
            for (float& v : cap.diff) v = float(sign * v);
            VelkWaveform w{};
            w.ulNumSamples = std::uint32_t(cap.diff.size());
            w.dSampleInterval = cap.sample_interval_s;
            w.pfData = cap.diff.data();
            const RecordPattern found = SurveyPattern(w, nullptr, c.ui_s);
            EXPECT_EQ(found.name, k.name);
            EXPECT_EQ(found.period_ui, k.period);
            EXPECT_EQ(found.record_ui, 6000u);
        }
    }
}

}  // namespace
