// A program folder and a settings home of their own for each test, and the
// in-process program run headless in them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "corvane/ui/ui.hpp"
#include "jitterMain.hpp"
#include "register.hpp"
#include "state.hpp"

namespace corvane_test {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}
inline std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const auto tab = line.find('\t', at);
        out.push_back(line.substr(at, tab == std::string::npos ? tab : tab - at));
        if (tab == std::string::npos) return out;
        at = tab + 1;
    }
}

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() / ("corvane_app_" + std::to_string(::getpid()) + "_" +
                                             info->test_suite_name() + "_" + info->name());
        fs::remove_all(root_);
        program_ = root_ / "program";
        config_ = root_ / "config";
        fs::create_directories(program_);
        fs::create_directories(config_);
        ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        corvane::app::SetProgramFolderForTest(program_.string());
        corvane::ui::ResetRunTime();
    }
    void TearDown() override {
        corvane::ui::ResetRunTime();
        corvane::app::DropPanelDefinitionForTest("", 0);
        corvane::app::SetProgramFolderForTest("");
        fs::current_path(previous_);
        fs::remove_all(root_);
    }

    // A technology folder with templates (name -> text).
    void AddTemplate(const std::string& technology, const std::string& name,
                     const std::string& text) {
        WriteFile(program_ / "templates" / technology / name, text);
    }
    void CopyShippedTemplates() {
        fs::copy(CORVANE_APP_TEMPLATES, program_ / "templates", fs::copy_options::recursive);
    }

    // Runs the program in-process with these arguments after argv[0].
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "corvane");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return corvane::app::corvane_main(int(args.size()), argv.data());
    }
    // A silent run (/SM) opens no window: a test that reads what a run shows
    // sets windows_, and its runs are made without /SM, their windows unseen.
    bool windows_ = false;
    std::vector<std::string> SilentUnlessShown(std::vector<std::string> args) const {
        if (!windows_) args.insert(args.begin(), "/SM");
        return args;
    }
    // The start-up alone, for tests of what runs after it.
    int StartUp() {
        std::string name = "corvane";
        char* argv[] = {name.data(), nullptr};
        return corvane::app::ProgramStartUp(1, argv);
    }
    std::string Settings() const { return ReadFile(config_ / "corvane" / "settings.ini"); }
    bool HasSettings() const { return fs::exists(config_ / "corvane" / "settings.ini"); }

    fs::path previous_, root_, program_, config_;
};

// The program's panels on the headless run time, a fresh program state, and
// the program folder as the current one (where a run without a data file logs).
class HeadlessAppTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        corvane::ui::InitRunTime(0, nullptr, corvane::ui::UiMode::Headless);
        corvane::app::RegisterProgramPanels();
        corvane::app::ResetState();
        fs::current_path(program_);
    }
};

}  // namespace corvane_test
