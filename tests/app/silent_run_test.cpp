// A silent run (/SM) opens no window on any road: it loads only the two eye
// views its images are drawn on, asks nobody, and writes what a run with its
// windows writes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PresetTest.hpp"
#include "analysis/filewriters/filewriters.hpp"
#include "corvane/ui/ui.hpp"
#include "run_verdict_fixture.hpp"
#include "siggen/siggen.hpp"
#include "ui/SilentModePanel.hpp"
#include "ui/register.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;
namespace fw = filewriters;

// How many panels a run loads: the engine gives handles in turn, so the
// handle after the run, less the one before it.
int PanelsLoadedBy(const std::function<int()>& run, int& code) {
    const auto probe = [] {
        const int h = ui::LoadPanel(0, "SilentModePanel", ui_silent::SM_PANEL);
        ui::DiscardPanel(h);
        return h;
    };
    ui::ResetRunTime();
    ui::InitRunTime(0, nullptr, ui::UiMode::Headless);
    RegisterProgramPanels();
    const int before = probe();
    code = run();
    return probe() - before - 1;
}

class SilentRunTest : public RunVerdictTest {};

TEST_F(SilentRunTest, LoadsOnlyTheEyeViewsOnEveryRoad) {
    // The analysis road with every display it can draw (and its Q-space data
    // written), a text capture whose values a prompt would ask, the preset road.
    Capture("cap.swf");
    Template("Plots", "[common]\nPlotPDF = 1\nPlotQSpace = 1\n");
    const siggen::Capture text = siggen::generate_nrz(Nominal5G());
    siggen::write_text((data_ / "cap.csv").string(), text.diff, text.sample_interval_s, ',');
    siggen::PresetRunSpec spec;
    spec.presets = {4, 1, 0};
    for (const auto& c : siggen::preset_captures(siggen::PresetSet::gen3, spec))
        fw::WriteFile((data_ / ("tx_P" + std::to_string(c.preset) + "_d_.swf")).string(),
                      fw::Swf(c.capture.diff, float(c.capture.sample_interval_s)));
    const std::string d = data_.string();
    const struct {
        const char* what;
        std::vector<std::string> line;
        int code;
        const char* written = nullptr;  // a file both runs write, the same
    } roads[] = {
        {"the analysis road's displays",
         {"/f", "/d", d, "/s", "cap.swf", "/t", "Custom/Plots", "/o", "r.txt", "/QS", d + "/q.txt"},
         0,
         "q.txt"},
        {"a text capture's prompt",
         {"/f", "/d", d, "/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"},
         0},
        {"a folder of presets", {"/P", "/d", d, "/s"}, 0, "preset_results.txt"},
        {"named preset files", {"/P", "/d", d, "/s", "tx_P4_d_.swf", "tx_P1_d_.swf"}, 0},
        {"a refused report", {"/f", "/d", d, "/s", "cap.swf", "/o", d + "/no/r.txt"}, 3},
        {"nothing to do", {}, 3},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.what);
        std::string written[2];
        for (const bool silent : {true, false}) {
            std::vector<std::string> line = r.line;
            if (silent) line.insert(line.begin(), "/SM");
            if (r.written) fs::remove(data_ / r.written);
            int code = -9;
            const int loaded = PanelsLoadedBy([&] { return Run(line); }, code);
            if (silent) {
                EXPECT_EQ(loaded, 2);
                EXPECT_EQ(code, r.code);
            } else if (r.code == 0) {
                EXPECT_GT(loaded, 2);  // its windows
            }
            if (r.written) written[silent] = ReadFile(data_ / r.written);
        }
        if (!r.written) continue;
        EXPECT_FALSE(written[1].empty());
        // The results file's rows carry the time of the run.
        if (std::string(r.written) == "q.txt") EXPECT_EQ(written[1], written[0]);
    }
    EXPECT_TRUE(fs::exists(data_ / "cap.html"));
    EXPECT_TRUE(fs::exists(data_ / "capEye.png"));
}

}  // namespace
