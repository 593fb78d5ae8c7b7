// Behind a lossy channel the equalised record keeps inter-symbol jitter
// whose spectral lines leak into the bins around them unless the record
// holds many periods of its pattern, and the leak counts as random jitter
// (1 ps RJ behind 1.2 GHz reads Rj 1.93 ps over 8,000 UI). The run says so,
// with the channel's loss as its edges show it and the record's length in
// periods, in the log, the results panel and the page; the verdict is the
// run's own.
#include <cmath>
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

class LossyChannelNoticeTest : public TdCdrRoadTest {};

TEST_F(LossyChannelNoticeTest, ALossyChannelOverFewPatternPeriodsIsNamed) {
    windows_ = true;  // the row, the page and the windows say the same
    struct Case {
        double pole_hz;  // 0: no channel
        std::size_t bits;
        siggen::PatternKind pattern;
        const char* held;  // what the notice says the record holds; null: no notice
    };
    const Case cases[] = {
        // Behind 1.2 GHz a lone bit of the compliance pattern does not cross
        // zero: its repeat is not read, and the record's length decides.
        {1.2e9, 8000, siggen::PatternKind::compliance, "and no repeat of its bits was read"},
        {2e9, 40000, siggen::PatternKind::compliance, "51.3 periods of its 780-UI pattern"},
        {2e9, 30011, siggen::PatternKind::prbs7, nullptr},  // 236 periods of its pattern
        {3e9, 40000, siggen::PatternKind::compliance, nullptr},     // 4.4 dB
        {0, 20000, siggen::PatternKind::compliance, nullptr},
    };
    bool first = true;
    AddVariant("general", "");
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.pole_hz * 1e-9 << " GHz, " << k.bits << " UI");
        siggen::NrzConfig c;
        c.ui_s = 125e-12;
        c.sample_interval_s = 7.8125e-12;
        c.edge.rise_2080_s = 25e-12;
        c.bits = k.bits;
        c.swing_v = 0.8;
        c.pattern.kind = k.pattern;
        c.channel_pole1_hz = k.pole_hz;
        c.jitter.rj_rms_s = 1e-12;
        c.seed = 3;
        Differential(data_, c);
        fs::remove(data_ / std::string(kErrorLogName));
        const Row row = RunOn("PCIe_8GT/general");
        if (first) Rebaseline();
        first = false;
        // Legal captures: a notice changes no verdict.
        EXPECT_EQ(row["Pass / Fail"], "Pass") << Cells(row);
        const std::string notice = PatternNotice();
        const fs::path log = data_ / std::string(kErrorLogName);
        const std::string logged = fs::exists(log) ? ReadFile(log) : "";
        const auto at = notice.find("The capture's edges after long runs settle");
        if (k.held == nullptr) {
            EXPECT_EQ(at, std::string::npos) << notice;
            EXPECT_EQ(logged.find("Channel Loss"), std::string::npos) << logged;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << notice;
        const std::string lossy = notice.substr(at);
        // One pole at f: 10 log10(1 + (4 GHz / f)^2) at half the rate.
        const auto db_at = lossy.find("a channel loss of ");
        ASSERT_NE(db_at, std::string::npos) << lossy;
        const double db = std::strtod(lossy.c_str() + db_at + 18, nullptr);
        EXPECT_NEAR(db, 10 * std::log10(1 + std::pow(4e9 / k.pole_hz, 2)), 1.0) << lossy;
        EXPECT_NE(lossy.find(FormatC("it holds %zu UI", k.bits)), std::string::npos) << lossy;
        EXPECT_NE(lossy.find(k.held), std::string::npos) << lossy;
        EXPECT_NE(logged.find("Channel Loss"), std::string::npos) << logged;
        EXPECT_NE(logged.find(lossy), std::string::npos) << logged;
        EXPECT_NE(ReadFile(data_ / "cap.html").find(HtmlText(lossy)), std::string::npos);
        display_results();
        std::string shown;
        ui::GetCtrlVal(corvane::app::Windows().panels.FullTestResultsPanel,
                       ui_results::FUL_RESULT_EDGE_NOTICE, shown);
        EXPECT_NE(shown.find(lossy), std::string::npos) << shown;
    }
    ClearPatternNotice();
}

}  // namespace
