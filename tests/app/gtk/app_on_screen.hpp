// The program started on the test's X display in a temporary program folder
// with the shipped templates, and a real test of a capture as the person's
// Test button runs it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Batch.hpp"
#include "TestRun.hpp"
#include "corvane/ui/gtk.hpp"
#include "corvane/ui/ui.hpp"
#include "display.hpp"
#include "jitterMain.hpp"
#include "jitterTemplatefile.hpp"
#include "jitterUI.hpp"
#include "paths.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "ui/jitterMain.hpp"
#include "window_check.hpp"

namespace corvane_test {

// Starts the program once per test in a temporary folder named after the deriving test. RunTest
// and Write use the settings and the data folder that SetUp fills, so they need a SetUp that got
// past start-up.
class AppOnScreen : public ::testing::Test {
  protected:
    explicit AppOnScreen(std::string name) : name_(std::move(name)) {}
    void SetUp() override {
        namespace app = corvane::app;
        namespace fs = std::filesystem;
        using namespace corvane::ui;
        CORVANE_REQUIRE_WINDOW();
        ResetRunTime();
        // The name and the process id keep runs apart, e.g. "corvane_used" in process 4242 gives
        // "corvane_used_4242". remove_all clears anything left under that name before the folders
        // are made again.
        root_ = fs::temp_directory_path() / (name_ + "_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "program");
        fs::create_directories(data_ = root_ / "data");
        fs::copy(CORVANE_APP_TEMPLATES, root_ / "program" / "templates",
                 fs::copy_options::recursive);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        // Saved so TearDown can put the working directory back after the program has run.
        previous_ = fs::current_path();
        app::SetProgramFolderForTest((root_ / "program").string());
        UseGtkBackend();
        std::string name = "corvane";
        char* argv[] = {name.data(), nullptr};
        // argv holds only the program name and its null end. A failed ASSERT returns from SetUp
        // before started_ is set, so TearDown then does nothing.
        ASSERT_EQ(app::ProgramStartUp(1, argv), 0);
        started_ = true;
        ASSERT_EQ(CurrentUiMode(), UiMode::Window);
    }
    void TearDown() override {
        // Without a successful start-up there are no globals to free and no folder setting to
        // undo.
        if (!started_) return;
        corvane::app::free_globals();
        corvane::ui::ResetRunTime();
        corvane::ui::GtkFlush();
        corvane::app::SetProgramFolderForTest("");
        // The working directory goes back before root_ is deleted, so the process is not left
        // inside a removed folder.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(root_);
    }
    // A real test of the capture against the template, as the person's Test
    // button runs it, with every analysis display switched on.
    void RunTest(const std::string& tmpl, const std::string& file) {
        namespace app = corvane::app;
        auto& settings = app::Settings();
        auto& record = app::Record();
        auto& windows = app::Windows();
        auto& a = settings.gsApplicationSettings;
        // The chained assignment switches on all three analysis displays at once.
        a.PlotPDF = a.PlotQSpace = a.PlotFilter = 1;
        a.SaveHtmlFile = 0;
        ASSERT_GE(app::add_template_file(tmpl), 0);
        settings.gbTemplateNamed = true;
        settings.gusBatchMode = 1;
        settings.gspcOutName = "r.txt";
        settings.gsFolderText = app::FolderText(data_.string());
        settings.setup_info.DataFile = app::InFolder(settings.gsFolderText, file);
        app::set_main_filename();
        // DoBatch returns 1 for the single named file. If no results panel is shown afterwards,
        // the failure message carries the program's status text.
        ASSERT_EQ(app::DoBatch(settings.gsFolderText, file), 1);
        ASSERT_GT(windows.giShownResultsPanel, 0) << record.VelkStatusMsgReturnBuffer;
    }
    void Write(const std::string& name, const siggen::Capture& c) {
        siggen::write_swf((data_ / name).string(), c.diff, c.sample_interval_s);
    }
    std::string name_;
    std::filesystem::path root_, previous_, data_;
    bool started_ = false;
};

// The report's header and last row, cell by cell.
inline std::pair<std::vector<std::string>, std::vector<std::string>> LastRow(
    const std::filesystem::path& report) {
    std::ifstream in(report);
    std::string header, line, row;
    // The first line is the header. The loop leaves row holding the last non-empty line, so
    // trailing blank lines are skipped.
    std::getline(in, header);
    while (std::getline(in, line))
        if (!line.empty()) row = line;
    auto cells = [](const std::string& l) {
        std::vector<std::string> c;
        std::stringstream ss(l);
        // A missing or empty file gives two empty vectors, because getline on an empty string
        // reads nothing. A trailing tab adds no empty last cell.
        for (std::string cell; std::getline(ss, cell, '\t');) c.push_back(cell);
        return c;
    };
    return {cells(header), cells(row)};
}

// Whether the panel's window is on the screen.
inline bool OnScreen(int panel) {
    corvane::ui::WindowBoxes w;
    // A panel number of 0 or below means the window was never made, so it is reported as off
    // screen without asking GTK.
    return panel > 0 && corvane::ui::GtkWindowBoxes(panel, w);
}

// The main panel's Load and Test buttons on the screen.
inline std::vector<corvane::ui::Rect> LoadAndTest() {
    using namespace corvane::ui;
    const WindowBoxes m =
        corvane::ui::testing::settled_window(corvane::app::Windows().panels.MainPanel);
    std::vector<Rect> buttons;
    // Label boxes are skipped, so each button adds only its own rectangle.
    for (const WindowBox& b : m.boxes)
        if (!b.label && (b.control == corvane::app::ui_main::MAIN_LOAD_DATA ||
                         b.control == corvane::app::ui_main::MAIN_TEST))
            buttons.push_back({m.window.top + b.rect.top, m.window.left + b.rect.left,
                               b.rect.height, b.rect.width});
    return buttons;
}

}  // namespace corvane_test
