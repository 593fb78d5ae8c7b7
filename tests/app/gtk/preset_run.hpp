// The preset popup after a test of two Gen3 presets' captures read from a
// folder, as the person's Do Test runs it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FileSelect.hpp"
#include "PresetTest.hpp"
#include "ui/PresetTestPanel.hpp"
#include "corvane/ui/ui.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"
#include "ui/PresetTestPopup.hpp"

namespace corvane_test {

// The preset panel's handle, or 0 (with a failure) when the test did not run.
inline int RunPresetTest(const std::filesystem::path& data) {
    namespace app = corvane::app;
    std::filesystem::create_directories(data);
    for (const auto& c : siggen::preset_captures(siggen::PresetSet::gen3, {.presets = {4, 5}}))
        siggen::write_swf((data / ("tx_P" + std::to_string(c.preset) + "_d_.swf")).string(),
                          c.capture.diff, c.capture.sample_interval_s);
    app::Settings().iHidePanelHandle = 0;  // no message box to wait on
    EXPECT_EQ(app::PresetPanelInit(app::kPresetGen3), 0);
    const int p = app::PresetPanel();
    app::FileSelectContext* fsc = app::PresetFileSelect();
    app::FileSelectSetFormat(fsc, app::kPresetDifferential, 1);
    app::FileSelectSetDefaultFolder(fsc, data.string());
    app::FileSelectSetMode(fsc, app::kFsFolder, 1);
    const bool ran = corvane::ui::SimulateCommit(p, app::ui_preset::PRESET_DO_TEST) == 0;
    EXPECT_TRUE(ran);
    return ran ? p : 0;
}

}  // namespace corvane_test
