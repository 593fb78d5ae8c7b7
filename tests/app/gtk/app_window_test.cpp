// The program's main window and Test Settings panel on a real (virtual)
// display: both reach the screen and are not blank.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "corvane/ui/gtk.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterMain.hpp"
#include "state.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane::ui;

bool display_required() {
    const char* v = std::getenv("CORVANE_REQUIRE_DISPLAY");
    return v && *v && *v != '0';
}

// The panel's pixels once the window shows it; the number of distinct colours.
std::size_t captured_colours(int panel) {
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    std::set<std::uint32_t> colours;
    for (int tries = 0; tries < 1000 && colours.size() < 5; ++tries) {
        GtkFlush();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (GtkCapturePanel(panel, pixels, w, h)) colours = {pixels.begin(), pixels.end()};
    }
    return colours.size();
}

TEST(AppWindow, MainAndTestSettingsReachTheScreen) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        ASSERT_FALSE(display_required()) << "DISPLAY is not set under the virtual X server";
        GTEST_SKIP() << "no X display: run under xvfb-run";
    }
    const fs::path root = fs::temp_directory_path() / ("corvane_gtk_" + std::to_string(::getpid()));
    fs::create_directories(root / "program");
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    const fs::path previous = fs::current_path();
    corvane::app::SetProgramFolderForTest((root / "program").string());

    UseGtkBackend();
    std::string name = "corvane";
    char* argv[] = {name.data(), nullptr};
    ASSERT_EQ(corvane::app::ProgramStartUp(1, argv), 0);
    if (CurrentUiMode() != UiMode::Window) {
        ASSERT_FALSE(display_required()) << "the X display " << display << " could not be opened";
        GTEST_SKIP() << "the X display could not be opened";
    }
    const auto& panels = corvane::app::State().panels;
    EXPECT_GE(captured_colours(panels.MainPanel), 5u);
    ASSERT_EQ(DisplayPanel(panels.TestSettingsPanel), kUiOk);
    EXPECT_GE(captured_colours(panels.TestSettingsPanel), 5u);

    ResetRunTime();
    GtkFlush();
    corvane::app::SetProgramFolderForTest("");
    fs::current_path(previous);
    fs::remove_all(root);
}

}  // namespace
