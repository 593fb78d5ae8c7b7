// A record of a few periods of its data pattern on the equalised 8 GT/s
// template: the spectral separation leaves part of the pattern's
// inter-symbol jitter and duty-cycle distortion under its noise floor, where
// it counts as random. Both analysis roads say so, with the record's and the
// pattern's lengths, in the log, the results panel and the page.
#include <cstdlib>
#include <string>

#include "CaptureChecks.hpp"
#include "GenerateReport.hpp"
#include "TestRun.hpp"
#include "corvane/ui/ui.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "td_cdr_road.hpp"
#include "ui/results.hpp"
#include "views/jitterHTMLfile.hpp"

namespace {

using namespace corvane_test;
using namespace corvane::app;
namespace ui = corvane::ui;

class PatternPeriodsTest : public TdCdrRoadTest {};

// 25 ps of duty-cycle distortion behind a 6 GHz pole with -6 dB
// de-emphasis, PJ 7.8 ps at 35 MHz and RJ 0.2 ps: over 7,777 UI of the
// compliance pattern TJ read 85.7 ps and failed on both roads against a true
// 55.3 ps, without a word; over 13,001 UI, 69.6 ps. From 25 periods on
// nothing is said, and a PRBS7 record never says it.
TEST_F(PatternPeriodsTest, AFewPeriodsOfThePatternAreNamedOnBothRoads) {
    windows_ = true;  // the row, the page and the windows say the same
    struct Case {
        siggen::PatternKind pattern;
        std::size_t bits;
        std::uint64_t seed;
        std::uint64_t period;  // 0: nothing to say
    };
    const Case cases[] = {{siggen::PatternKind::compliance, 7777, 1, 780},
                          {siggen::PatternKind::compliance, 13001, 7, 780},
                          {siggen::PatternKind::prbs9, 6000, 3, 511},
                          {siggen::PatternKind::compliance, 20400, 2, 0},
                          {siggen::PatternKind::prbs7, 8000, 4, 0}};
    bool first = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << siggen::pattern_name(k.pattern) << ", " << k.bits << " UI");
        siggen::NrzConfig c;
        c.ui_s = 125e-12;
        c.sample_interval_s = 125e-12 / 16;
        c.edge.rise_2080_s = 30e-12;
        c.bits = k.bits;
        c.swing_v = 1.0;
        c.pattern.kind = k.pattern;
        c.eq = siggen::tx_eq_from_db(0, -6);
        c.channel_pole1_hz = 6e9;
        c.jitter.dcd_s = 25e-12;
        c.jitter.pj_amp_s = 7.8e-12;
        c.jitter.pj_freq_hz = 35e6;
        c.jitter.rj_rms_s = 0.2e-12;
        c.seed = k.seed;
        Differential(data_, c);
        AddVariant("general", "");
        AddVariant("td_cdr", "RunEfficientMode = 1\n");
        for (const char* road : {"PCIe_8GT/general", "PCIe_8GT/td_cdr"}) {
            SCOPED_TRACE(road);
            fs::remove(data_ / std::string(kErrorLogName));
            const Row row = RunOn(road);
            if (first) Rebaseline();
            first = false;
            ASSERT_TRUE(row["Pass / Fail"] == "Pass" || row["Pass / Fail"] == "Fail")
                << row["Pass / Fail"];
            const std::string notice = PatternNotice();
            const fs::path log = data_ / std::string(kErrorLogName);
            const std::string logged = fs::exists(log) ? ReadFile(log) : "";
            const std::string page = ReadFile(data_ / "cap.html");
            display_results();
            std::string shown;
            ui::GetCtrlVal(corvane::app::Windows().panels.FullTestResultsPanel,
                           ui_results::FUL_RESULT_EDGE_NOTICE, shown);
            if (k.period == 0) {
                EXPECT_EQ(notice, "");
                EXPECT_EQ(logged.find("Pattern Length"), std::string::npos) << logged;
                continue;
            }
            const auto at = notice.find("The record holds ");
            ASSERT_NE(at, std::string::npos) << notice;
            const double record = std::strtod(notice.c_str() + at + 17, nullptr);
            EXPECT_NEAR(record, double(k.bits), 2) << notice;
            const std::string periods =
                FormatC("%.1f periods of its %llu-UI pattern", record / double(k.period),
                        static_cast<unsigned long long>(k.period));
            EXPECT_NE(notice.find(periods), std::string::npos) << notice;
            EXPECT_NE(notice.find("fewer than 25 periods"), std::string::npos) << notice;
            EXPECT_NE(logged.find(notice), std::string::npos) << logged;
            EXPECT_NE(page.find(HtmlText(notice)), std::string::npos);
            EXPECT_NE(shown.find(notice), std::string::npos) << shown;
        }
    }
    ClearPatternNotice();
}

}  // namespace
