// Start-up, the roads and exit codes, the settings store, and the main panel.
#include <sys/wait.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "AppSettings.hpp"
#include "GenerateReport.hpp"
#include "app_fixture.hpp"
#include "support/build_info.hpp"
#include "callbacks.hpp"
#include "corvane/settings.hpp"
#include "PresetTest.hpp"
#include "ui/PresetTestPanel.hpp"
#include "hooks.hpp"
#include "jitterUI.hpp"
#include "ui/SilentModePanel.hpp"
#include "ui/data.hpp"
#include "ui/jitterHistogram.hpp"
#include "ui/jitterMain.hpp"
#include "ui/results.hpp"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
using namespace corvane::app::ui_main;
namespace ui = corvane::ui;
namespace reg = corvane::settings;
using ui::Attr;

// Exercises the program end to end: start-up, the Run entry with command-line arguments and its
// exit codes, the settings store it reads and saves, and the main panel's callbacks. Tests drive
// the headless UI runtime with scripted commits, file selections and events, and read popups from
// the runtime's log instead of showing them. Each fixture builds on AppTest, whose helpers install
// templates and call StartUp, Run, Settings and HasSettings. A second run in the same test first
// calls ui::ResetRunTime, so panel handles and scripted input start fresh. Stored values are read
// back through reg:: under kRoot and kSettingsKey, and a save is measured by counting its 'name =
// value' lines.
constexpr reg::RootKey kRoot = reg::RootKey::LocalMachine;

// Any nonzero attribute counts as dimmed; d starts at 0, so the result is false unless the call
// writes a nonzero value into it.
bool Dimmed(int panel, int control) {
    int d = 0;
    ui::GetCtrlAttribute(panel, control, Attr::Dimmed, d);
    return d != 0;
}
// Returns the control's label as the runtime reports it, or an empty string if the call writes
// nothing into l.
std::string Label(int panel, int control) {
    std::string l;
    ui::GetCtrlAttribute(panel, control, Attr::LabelText, l);
    return l;
}
// Counts logged popups of kind "message" whose title matches exactly; each match adds 1 through
// the bool sum, so popups of another kind with the same title are not counted. Tests use it to
// require a popup exactly once, or never.
int CountPopups(std::string_view title) {
    int n = 0;
    for (const auto& p : ui::PopupLog()) n += p.kind == "message" && p.title == title;
    return n;
}
// Counts the lines of saved settings text that contain " = ", so each stored value counts once
// while headers and blank lines count zero; a full save is expected to hold 21.
std::size_t CountValues(const std::string& settings) {
    std::size_t n = 0;
    for (const auto& line : Lines(settings)) n += line.find(" = ") != std::string::npos;
    return n;
}

// Adds nothing to AppTest; it groups the start-up, road and exit-code tests.
class StartUpTest : public AppTest {};

// With one technology installed, checks what StartUp leaves: every panel loaded in a fixed order,
// the three full-test sub-panels parented to the results panel, the main panel shown and the
// silent-mode status panel hidden, the data-dependent controls dimmed, and the first values in the
// settings and record.
TEST_F(StartUpTest, PanelsTitlesAndInitialState) {
    AddTemplate("Tech", "a.dat", "");
    ASSERT_EQ(StartUp(), 0);
    const PanelHandles& h = corvane::app::Windows().panels;
    const int handles[] = {h.MainPanel,
                           h.TestSettingsPanel,
                           h.JitterHistogramPanel,
                           h.DataPanel,
                           h.EyePanel,
                           h.TransitionEyePanel,
                           h.FullTestResultsPanel,
                           h.FullTestEyeStatsPanel,
                           h.FullTestCompEyePanel,
                           h.FullTestEHExtPanel,
                           h.BaseTestResultsPanel,
                           h.LowFrequencyResultsPanel,
                           h.SSCProfileResultsPanel,
                           h.PatternWarningPanel,
                           h.SilentModeStatusPanel};
    // Handles must rise by one along the array, so if the first panel gets handle h then panel i
    // gets h+i; a panel loaded out of order or skipped breaks the chain.
    for (std::size_t i = 1; i < std::size(handles); ++i)
        EXPECT_EQ(handles[i], handles[i - 1] + 1) << "loaded in order, panel " << i;
    // The eye-stats, composite-eye and EH-extension panels must each report the full-test results
    // panel as their parent.
    for (int child : {h.FullTestEyeStatsPanel, h.FullTestCompEyePanel, h.FullTestEHExtPanel}) {
        int parent = 0;
        ui::GetPanelAttribute(child, ui::PanelAttr::Parent, parent);
        EXPECT_EQ(parent, h.FullTestResultsPanel);
    }
    std::string title;
    ui::GetPanelAttribute(h.MainPanel, ui::PanelAttr::Title, title);
    EXPECT_EQ(title, "Corvane 4.0.51");
    EXPECT_STREQ(main_get_version_string(), "4.0.51");
    EXPECT_STREQ(main_get_results_title(), "Full Test Results");
    EXPECT_STREQ(main_get_base_results_title(), "Base Test Results");
    int visible = 0;
    // The same int is reused for both reads: the main panel must be visible and the silent-mode
    // status panel hidden.
    ui::GetPanelAttribute(h.MainPanel, ui::PanelAttr::Visible, visible);
    EXPECT_EQ(visible, 1);
    ui::GetPanelAttribute(h.SilentModeStatusPanel, ui::PanelAttr::Visible, visible);
    EXPECT_EQ(visible, 0);

    // Step 8: what needs data and a template is dimmed.
    for (int c : {MAIN_TEST, MAIN_TEMPLATE, MAIN_TECHNOLOGY, MAIN_CMD_VIEW_PROB,
                  MAIN_CMD_VIEW_QSPACE, MAIN_CMD_VIEW_RESULTS, MAIN_CMD_VIEW_DATA,
                  MAIN_CMD_VIEW_FILTER_PLOT, MAIN_CMD_VIEW_TRANS_EYE, MAIN_CMD_VIEW_NTRANS_EYE,
                  MAIN_CMD_VIEW_JIT_HIST, MAIN_NUM_UI_IN_FILE, MAIN_NUM_UI_LAB, MAIN_PRESET_POPUP})
        EXPECT_TRUE(Dimmed(h.MainPanel, c)) << c;
    // Loading data stays available while everything that needs loaded data is dimmed, so the panel
    // always has one way forward.
    EXPECT_FALSE(Dimmed(h.MainPanel, MAIN_LOAD_DATA));
    // On the histogram panel only the peak-to-peak command starts dimmed; the mean and median
    // commands do not.
    EXPECT_TRUE(Dimmed(h.JitterHistogramPanel, ui_jithist::JIT_HIST_CMD_PP_JIT_HIST));
    EXPECT_FALSE(Dimmed(h.JitterHistogramPanel, ui_jithist::JIT_HIST_CMD_MeanP_JIT_HIST));
    EXPECT_FALSE(Dimmed(h.JitterHistogramPanel, ui_jithist::JIT_HIST_CMD_MedP_JIT_HIST));
    // Step 9.
    const auto& settings = corvane::app::Settings();
    const auto& record = corvane::app::Record();
    // The input resolution starts at 1e-12, and neither the Rj nor the Rn option bit is set.
    EXPECT_DOUBLE_EQ(settings.setup_info.InputResolution, 1e-12);
    EXPECT_EQ(settings.setup_info.OptionFlags & (kOptRj | kOptRn), 0);
    EXPECT_EQ(record.proc_data.hBlock, 0);
    EXPECT_EQ(settings.setup_info.CTLEFiltersAllocated, 0);
    EXPECT_EQ(settings.gsApplicationSettings.PlotFilter, 1);
    EXPECT_EQ(settings.gsApplicationSettings.PlotCDRAdapt, 1);
    // iHidePanelHandle is 1 after a windowed start-up; the unknown-switch test below expects 0
    // after a silent one.
    EXPECT_EQ(settings.iHidePanelHandle, 1);
}

// Removing any one panel definition from its resource makes Run return -1 before a settings file
// is written; the cases cover the silent-mode panel, a results sub-panel and the main panel.
TEST_F(StartUpTest, DroppedPanelDefinitionEndsWithMinusOneAndSavesNothing) {
    for (auto [resource, panel] : {std::pair{"SilentModePanel", int(ui_silent::SM_PANEL)},
                                   {"results", int(ui_results::EH_EXT)},
                                   {"jitterMain", int(ui_main::MAIN)}}) {
        DropPanelDefinitionForTest(resource, panel);
        EXPECT_EQ(Run({}), -1) << resource;
        EXPECT_FALSE(HasSettings());
        // Resets the runtime so the next case's Run starts from a fresh load.
        ui::ResetRunTime();
    }
}

// File names stored by an earlier session must not survive a plain start and exit: the exit writes
// the values and then removes the names.
TEST_F(StartUpTest, NoArgumentsSavesOnceAndRemovesTheFileNames) {
    reg::RegWriteString(kRoot, kSettingsKey, "DataFile", "/old/x.csv");
    reg::RegWriteString(kRoot, kSettingsKey, "ClockFile2", "/old/y.csv");
    // FileReplacements counts whole rewrites of the store file, so the difference across a run
    // gives how many times it was replaced.
    const unsigned long before = reg::FileReplacements();
    EXPECT_EQ(Run({}), 0);
    // One replacement for the 21 values, one for the removal of the file names.
    EXPECT_EQ(reg::FileReplacements() - before, 2u);
    const std::string text = Settings();
    EXPECT_EQ(CountValues(text), 21u);
    EXPECT_EQ(text.find("DataFile ="), std::string::npos);
    EXPECT_EQ(text.find("ClockFile2"), std::string::npos);
    // Without stored file names the exit writes only the values.
    fs::remove(config_ / "corvane" / "settings.ini");
    const unsigned long again = reg::FileReplacements();
    ui::ResetRunTime();
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(reg::FileReplacements() - again, 1u);
}

// Feeds the event loop a sample-interval change followed by Exit, and checks that leaving through
// Exit saves all 21 values, including the new interval.
TEST_F(StartUpTest, ScriptedExitEndsTheEventLoopAndSaves) {
    // The main panel's handle is the next one after a probe panel.
    ui::InitRunTime(0, nullptr, ui::UiMode::Headless);
    RegisterProgramPanels();
    // Handles are handed out in order, so loading and discarding one probe copy of the main panel
    // shows which handle Run's own main panel will get; the scripted input must target that
    // handle.
    const int probe = ui::LoadPanel(0, "jitterMain", MAIN);
    ui::DiscardPanel(probe);
    const int main = probe + 1;
    // The control holds picoseconds; the store keeps seconds, so 12.5 is read back as 12.5e-12.
    ui::ScriptInput({.panel = main, .control = MAIN_SAMPLE_INTERVAL, .value = 12.5});
    ui::ScriptInput({.panel = main, .control = MAIN_EXIT});
    EXPECT_EQ(Run({}), 0);
    EXPECT_EQ(CountValues(Settings()), 21u);
    double interval = 0;
    ASSERT_EQ(reg::RegReadBinary(kRoot, kSettingsKey, "SampleInterval", interval), 0);
    EXPECT_DOUBLE_EQ(interval, 12.5e-12);
}

// A template switch with no capture and no /SM sets batch mode to 1, yet the run ends with 0 and
// writes no settings file.
TEST_F(StartUpTest, NamedTemplateAloneSavesNothing) {
    EXPECT_EQ(Run({"/t", "T"}), 0);
    EXPECT_FALSE(HasSettings());
    EXPECT_EQ(corvane::app::Settings().gusBatchMode, 1);
}

// Whether an unknown switch raises a popup depends on where /SM stands: after the switch the popup
// still appears and the hide flag is 0, before it nothing is shown. Both runs exit 3 and write to
// the error log.
TEST_F(StartUpTest, UnknownSwitchPopupDependsOnSilentModeOrder) {
    // A silent line the run cannot carry out as written exits 3.
    EXPECT_EQ(Run({"/x", "/SM"}), 3);
    EXPECT_EQ(CountPopups("Corvane Command Line Error"), 1);
    EXPECT_EQ(corvane::app::Settings().iHidePanelHandle, 0);
    auto log = Lines(ReadFile(program_ / kErrorLogName));
    // Header, one line naming the switch (without the usage), one saying no capture is named.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[1].find("Unknown command-line option \"/x\". corvane --help lists the options."),
              std::string::npos);
    EXPECT_EQ(log[1].find("[/QS <QSpace_output_file_name>]"), std::string::npos);
    // The log is removed so the second run's lines are counted from an empty file.
    fs::remove(program_ / kErrorLogName);

    ui::ResetRunTime();
    // With /SM first there is no popup; the log gains a line for the invalid /si 0, whose fifth
    // cell holds the message.
    EXPECT_EQ(Run({"/SM", "/x", "/si", "0"}), 3);
    EXPECT_EQ(CountPopups("Corvane Command Line Error"), 0);
    log = Lines(ReadFile(program_ / kErrorLogName));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(Cells(log[2])[4], "Invalid value \"0\" for /si.");
    EXPECT_DOUBLE_EQ(corvane::app::Capture().gdSampleInterval,
                     2.5e-11);  // the bad value is ignored
}

// Checks where each switch lands: /d sets the folder with a trailing slash, /p and /n set the two
// data files, /si 10 gives 10 ps, /QS names the QSpace file and sets its save flag, /nf clears the
// HTML save, and /o names the report in the /d folder.
TEST_F(StartUpTest, CommandLineValuesReachTheProgram) {
    fs::create_directories(root_ / "data");
    const std::string folder = (root_ / "data").string();
    // The captures are not there: exit 3.
    EXPECT_EQ(Run({"/SM", "/d", folder, "/p", "a.csv", "/n", "/abs/b.csv", "/si", "10", "/QS",
                   "q.txt", "/nf", "/o", "out.txt"}),
              3);
    const auto& settings = corvane::app::Settings();
    const auto& capture = corvane::app::Capture();
    EXPECT_EQ(settings.gsFolderText, folder + "/");
    // A relative /p name is joined to the /d folder, giving folder + "/a.csv".
    EXPECT_EQ(settings.setup_info.DataFile, folder + "/a.csv");
    EXPECT_EQ(settings.setup_info.DataFile2, "/abs/b.csv");  // an absolute name is used unchanged
    // Two data files, one positive and one negative, give data format 0.
    EXPECT_EQ(settings.setup_info.DataFormat, 0);
    EXPECT_DOUBLE_EQ(capture.gdSampleInterval, 1e-11);
    // A relative name is the /d folder's, as the report's.
    EXPECT_EQ(settings.gsacQSpaceFileName, folder + "/q.txt");
    EXPECT_TRUE(settings.gsApplicationSettings.SaveFlags & kSaveQSpace);
    EXPECT_EQ(settings.gsApplicationSettings.SaveHtmlFile, 0);
    EXPECT_DOUBLE_EQ(settings.setup_info.TargetUnitInterval, 1.25e-10);
    // No template is installed: the batch records that once, beside the data.
    const auto rows = Lines(ReadFile(root_ / "data" / "out.txt"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(Cells(rows[1])[1].starts_with("Error accessing template file")) << rows[1];
    // Values that reached a control are saved: /nf; /QS names this run's file only.
    std::uint32_t html = 1, qspace = 9;
    reg::RegReadULong(kRoot, kSettingsKey, "SaveHtmlFile", html);
    reg::RegReadULong(kRoot, kSettingsKey, "QSpaceSaveState", qspace);
    EXPECT_EQ(html, 0u);
    EXPECT_EQ(qspace, 0u);
}

// Covers exit codes: a report folder that does not exist is refused with 3 and a message on
// stderr; a preset run whose files cannot be read still exits 0 and writes rows saying why; a
// preset run with no data type, or with an unreadable named template, exits 2.
TEST_F(StartUpTest, UnrecordableRunsExitWithTwo) {
    // A report in a folder that is not there is the command line's fault,
    // found before anything is read (a report lost during a run exits 2).
    testing::internal::CaptureStderr();
    EXPECT_EQ(Run({"/SM", "/s", "x.swf", "/o", "/nonexistent_corvane_dir/out.txt"}), 3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("The report \"/nonexistent_corvane_dir/out.txt\" given with /o is in the "
                       "folder \"/nonexistent_corvane_dir\", which does not exist"),
              std::string::npos)
        << err;
    // Files that cannot be read are logged, and each has its row saying why
    // (beside the first file: here the program's folder); the preset road
    // saves no settings.
    fs::remove(config_ / "corvane" / "settings.ini");
    ui::ResetRunTime();
    // /P takes the preset road with files a and b, neither of which exists; the run still exits 0
    // and saves no settings.
    EXPECT_EQ(Run({"/SM", "/P", "/s", "a", "b"}), 0);
    EXPECT_FALSE(HasSettings());
    // The preset report holds 13 rows; a is expected in row 3 and b in row 2, each naming its file
    // in the first cell, giving a reason that mentions it in the third cell and leaving the fourth
    // empty.
    const auto rows = Lines(ReadFile(program_ / "preset_results.txt"));
    ASSERT_EQ(rows.size(), 13u);
    for (const auto& [row, file] : {std::pair{3, "a"}, {2, "b"}}) {  // P0, P1
        const auto cells = Cells(rows[std::size_t(row)]);
        EXPECT_EQ(cells[0], file);
        EXPECT_NE(cells[2].find(file), std::string::npos) << cells[2];
        EXPECT_EQ(cells[3], "");
    }
    EXPECT_NE(ReadFile(program_ / kErrorLogName).find("Preset Test"), std::string::npos);
    // No data type named: nothing measured or recorded.
    ui::ResetRunTime();
    // /c names a file but no data type, so the error log must report an invalid file format and
    // the run exits 2.
    EXPECT_EQ(Run({"/SM", "/P", "/c", "x"}), 2);
    EXPECT_NE(ReadFile(program_ / kErrorLogName).find("Invalid file format specified."),
              std::string::npos);
    // A named template that cannot be read on the preset road is not recorded either.
    ui::ResetRunTime();
    EXPECT_EQ(Run({"/SM", "/P", "/t", "missing"}), 2);
}

// Runs a copy of the built binary as a child process from the root folder, with the display
// variables removed, to check that a plain start and exit works headless: exit 0, 21 values saved,
// no file names kept, and only the settings file left in the config folder.
TEST_F(StartUpTest, SubprocessWithoutDisplay) {
    const fs::path binary = program_ / "corvane";
    fs::copy_file(corvane_test::build::app_binary(), binary);
    CopyShippedTemplates();
    // GTK's own start-up allocations outlive the process check; the program's
    // leaks are checked by the in-process tests.
    const std::string command = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" +
                                config_.string() + "' ASAN_OPTIONS=detect_leaks=0 '" +
                                binary.string() + "' >/dev/null 2>&1";
    // std::system returns a wait status, so WIFEXITED must hold before WEXITSTATUS gives the exit
    // code.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string text = Settings();
    EXPECT_EQ(CountValues(text), 21u);
    // The trailing spaces in "DataFile " and "ClockFile " keep them from matching inside
    // "DataFile2" or "ClockFile2", so each name is checked on its own.
    for (const char* name : {"DataFile ", "DataFile2", "ClockFile ", "ClockFile2"})
        EXPECT_EQ(text.find(name), std::string::npos) << name;
    // Only the settings file is left: the replacement was atomic.
    EXPECT_EQ(std::distance(fs::directory_iterator(config_ / "corvane"), fs::directory_iterator{}),
              1);

    // Silent mode and an unknown switch: no prompt blocks without a display.
    const int again = std::system(("cd / && env -u DISPLAY XDG_CONFIG_HOME='" + config_.string() +
                                   "' ASAN_OPTIONS=detect_leaks=0 '" + binary.string() +
                                   "' /SM /x >/dev/null 2>&1")
                                      .c_str());
    ASSERT_TRUE(WIFEXITED(again));
    EXPECT_EQ(WEXITSTATUS(again), 3);  // the unknown switch
}

// ---- settings ---------------------------------------------------------------

class SettingsTest : public AppTest {
  protected:
    // Installs n technologies named T0, T1, ..., each with one empty template a.dat, so a test
    // decides how many entries the technology list holds.
    void Tech(int n) {
        for (int i = 0; i < n; ++i) AddTemplate("T" + std::to_string(i), "a.dat", "");
    }
};

// Two technologies and no stored settings: checks what a first start fills in, e.g. data type 2 on
// the ring, the first technology and template, 25 shown as 2.5e-11 seconds in the capture, both
// wraps at 0.25, the default counts and names, and the voltage-margin checkbox left enabled.
TEST_F(SettingsTest, FirstRunDefaults) {
    Tech(2);
    ASSERT_EQ(StartUp(), 0);
    const auto& settings = corvane::app::Settings();
    const auto& capture = corvane::app::Capture();
    const auto& windows = corvane::app::Windows();
    const auto& app = settings.gsApplicationSettings;
    const int main = windows.panels.MainPanel, dbg = windows.panels.TestSettingsPanel;
    int format = 0, tech = -1, tmpl = -1;
    double ps = 0, left = 0, right = 0;
    ui::GetCtrlVal(main, MAIN_UI_MAIN_DATA_TYPE, format);
    ui::GetCtrlIndex(main, MAIN_TECHNOLOGY, tech);
    ui::GetCtrlIndex(main, MAIN_TEMPLATE, tmpl);
    ui::GetCtrlVal(main, MAIN_SAMPLE_INTERVAL, ps);
    ui::GetCtrlVal(dbg, DEBUG_LEFT_PLOT_WRAP_UI, left);
    ui::GetCtrlVal(dbg, DEBUG_RIGHT_PLOT_WRAP_UI, right);
    EXPECT_EQ(format, 2);
    EXPECT_EQ(tech, 0);
    EXPECT_EQ(tmpl, 0);
    EXPECT_DOUBLE_EQ(ps, 25);
    EXPECT_DOUBLE_EQ(capture.gdSampleInterval, 2.5e-11);
    EXPECT_DOUBLE_EQ(left, 0.25);
    EXPECT_DOUBLE_EQ(right, 0.25);
    EXPECT_EQ(app.SaveHtmlFile, 1);
    EXPECT_EQ(app.CheckEyeVoltageInfo, 1);
    EXPECT_EQ(app.CheckIndividualPointPassFail, 1);
    EXPECT_EQ(app.CheckVoltageMargins, 1);
    EXPECT_EQ(app.HeaderLinesToSkip, 40);
    EXPECT_EQ(app.MaxPointsToRead, 64000000);
    EXPECT_EQ(app.AbortFailCount, 10);
    EXPECT_EQ(settings.gsacQSpaceFileName, "QSpaceDataCorvane.txt");
    EXPECT_EQ(settings.gsacDebugWavesPathName, "");
    EXPECT_EQ(app.SaveFlags, 0);
    EXPECT_FALSE(Dimmed(dbg, DEBUG_CHECK_VOLTAGE_MARGINS));
}

// Stored values the program cannot use: technology index 7 with three technologies falls back to
// 0, file type 3 raises one Data Format Selection popup and leaves the Data File label,
// PlotVoltageData is forced to 0, and a stored CheckEyeVoltageInfo of 0 dims the individual-point
// checkbox.
TEST_F(SettingsTest, StoredValuesOutOfRangeOrIgnored) {
    Tech(3);
    reg::RegWriteULong(kRoot, kSettingsKey, "TechnologyIndex", 7);
    reg::RegWriteULong(kRoot, kSettingsKey, "FileType", 3);
    reg::RegWriteULong(kRoot, kSettingsKey, "PlotVoltageData", 1);
    reg::RegWriteULong(kRoot, kSettingsKey, "CheckEyeVoltageInfo", 0);
    ASSERT_EQ(StartUp(), 0);
    const auto& settings = corvane::app::Settings();
    const auto& windows = corvane::app::Windows();
    EXPECT_EQ(settings.setup_info.TechnologyIndex, 0);
    EXPECT_EQ(CountPopups("Data Format Selection"), 1);
    EXPECT_EQ(Label(windows.panels.MainPanel, MAIN_DATA_FILE), "Data File");
    EXPECT_EQ(settings.gsApplicationSettings.PlotVoltageData, 0);
    EXPECT_TRUE(Dimmed(windows.panels.TestSettingsPanel, DEBUG_INDIVIDUAL_POINT_PASS));
}

// A stored data format that is none: the list keeps its first item, Single
// Ended, and that is what the next load reads and the exit saves.
TEST_F(SettingsTest, BadStoredDataFormatIsSavedAsTheListsFirst) {
    // Each value is none the data-type list holds; every silent run exits 3, then the saved
    // FileType must be 0 and the shown format Single Ended, for small values up to the largest
    // 32-bit one.
    for (std::uint32_t bad : {3u, 5u, 8u, 33u, 65536u, 2147483648u, 4294967295u}) {
        reg::RegWriteULong(kRoot, kSettingsKey, "FileType", bad);
        ui::ResetRunTime();
        EXPECT_EQ(Run({"/SM"}), 3);  // no capture named
        std::uint32_t saved = 99;
        reg::RegReadULong(kRoot, kSettingsKey, "FileType", saved);
        EXPECT_EQ(saved, 0u) << bad;
        EXPECT_EQ(corvane::app::Settings().shown.DataFormat, int(DataFormat::SingleEnded)) << bad;
    }
}

// Zero, negative, NaN and infinite stored intervals each fall back to 2.5e-11 seconds, the 25 ps
// default.
TEST_F(SettingsTest, BadStoredIntervalGives25ps) {
    for (double bad : {0.0, -1e-12, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        reg::RegWriteBinary(kRoot, kSettingsKey, "SampleInterval", bad);
        ui::ResetRunTime();
        ASSERT_EQ(StartUp(), 0);
        EXPECT_DOUBLE_EQ(corvane::app::Capture().gdSampleInterval, 2.5e-11) << bad;
    }
}

// Changes one value of every kind the way a person would, saves once, then restarts and checks
// each comes back: the data type through its ring, the interval in ps, a set of test-settings
// controls, the two file names with a quote and a space, and the waves switch.
TEST_F(SettingsTest, EveryTypeRoundTrips) {
    Tech(3);
    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    auto& windows = corvane::app::Windows();
    const int main = windows.panels.MainPanel, dbg = windows.panels.TestSettingsPanel;
    // As a person changes them: each change reaches the program through its control.
    ui::SimulateCommit(main, MAIN_UI_MAIN_DATA_TYPE, 16);
    settings.setup_info.TechnologyIndex = 2;  // its list waits for data and a template
    ui::SimulateCommit(main, MAIN_SAMPLE_INTERVAL, 3.125);
    const std::pair<int, double> changes[] = {
        {DEBUG_LEFT_PLOT_WRAP_UI, 0.1},   {DEBUG_RIGHT_PLOT_WRAP_UI, 0.35},
        {DEBUG_ABORT_TEST_ENABLE, 1},     {DEBUG_NUM_FAILS_FOR_ABORT, 77},
        {DEBUG_DERATE_DEMPHASIS_JIT, 1},  {DEBUG_SAVE_HTML_FILE, 0},
        {DEBUG_PLOT_JITTER_HISTOGRAM, 1}, {DEBUG_CHECK_VOLTAGE_MARGINS, 0},
        {DEBUG_CMD_NUM_HEADERLINE_SK, 3}, {DEBUG_MAX_POINTS, 1234},
    };
    for (const auto& [control, value] : changes) ui::SimulateCommit(dbg, control, value);
    // Turning on the waves switch opens a file dialog; the scripted selection answers it, so the
    // switch stays on and the waves flag is set.
    ui::ScriptFileSelect("/w/base");
    ui::SimulateCommit(dbg, DEBUG_SAVE_WAVES, 1);
    settings.gsacQSpaceFileName = "/q/space \"x\".txt";
    settings.gsacDebugWavesPathName = "/w/base";
    const unsigned long before = reg::FileReplacements();
    SaveSettings();
    // One SaveSettings call is one replacement of the store file.
    EXPECT_EQ(reg::FileReplacements() - before, 1u);

    ui::ResetRunTime();
    ASSERT_EQ(StartUp(), 0);
    const auto& app = corvane::app::Settings().gsApplicationSettings;
    EXPECT_EQ(corvane::app::Settings().setup_info.DataFormat, 16);
    EXPECT_EQ(Label(corvane::app::Windows().panels.MainPanel, MAIN_DATA_FILE), "Crossover File");
    EXPECT_EQ(corvane::app::Settings().setup_info.TechnologyIndex, 2);
    EXPECT_DOUBLE_EQ(corvane::app::Capture().gdSampleInterval, 3.125e-12);
    // The record's left wrap is reset at start-up while the control shows the saved 0.1, so the
    // two are compared separately.
    EXPECT_DOUBLE_EQ(app.LeftPlotWrapUI, 0.25);  // start-up sets the record's wraps
    double left = 0;
    ui::GetCtrlVal(corvane::app::Windows().panels.TestSettingsPanel, DEBUG_LEFT_PLOT_WRAP_UI, left);
    EXPECT_DOUBLE_EQ(left, 0.1);
    EXPECT_EQ(app.AbortFailuresEnable, 1);
    EXPECT_EQ(app.AbortFailCount, 77);
    EXPECT_EQ(app.DerateDeemphasisJitter, 1);
    EXPECT_EQ(app.SaveHtmlFile, 0);
    EXPECT_EQ(app.PlotJitterHistogram, 1);
    EXPECT_EQ(app.CheckVoltageMargins, 0);
    EXPECT_EQ(app.HeaderLinesToSkip, 3);
    EXPECT_EQ(app.MaxPointsToRead, 1234);
    EXPECT_EQ(corvane::app::Settings().gsacQSpaceFileName, "/q/space \"x\".txt");
    EXPECT_EQ(corvane::app::Settings().gsacDebugWavesPathName, "/w/base");
    // Only the waves flag is set: the QSpace switch was never turned on.
    EXPECT_EQ(app.SaveFlags, kSaveWaves);
}

// Cancelled and answered save dialogs: a cancelled QSpace dialog turns its checkbox back off and
// clears its flag; a cancelled waves dialog still takes a path from the data file and shows its
// folder in a popup; an answered one sets the path and flag, and turning the switch off clears the
// flag but keeps the path.
TEST_F(SettingsTest, SaveDialogs) {
    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    auto& windows = corvane::app::Windows();
    const int dbg = windows.panels.TestSettingsPanel;
    // std::nullopt scripts a cancelled file selection.
    ui::ScriptFileSelect(std::nullopt);
    ui::SimulateCommit(dbg, DEBUG_SAVE_QSPACE, 1);
    int on = 1;
    ui::GetCtrlVal(dbg, DEBUG_SAVE_QSPACE, on);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(settings.gsApplicationSettings.SaveFlags & kSaveQSpace, 0);

    settings.setup_info.DataFile = "/m.d/run1.csv";
    ui::ScriptFileSelect(std::nullopt);
    ui::SimulateCommit(dbg, DEBUG_SAVE_WAVES, 1);
    // From /m.d/run1.csv the path becomes /m.d/run1: only the extension of the file name goes, not
    // the dot in the folder name, and the popup shows the folder /m.d/.
    EXPECT_EQ(settings.gsacDebugWavesPathName, "/m.d/run1");
    ASSERT_FALSE(ui::PopupLog().empty());
    EXPECT_EQ(ui::PopupLog().back().title, "Waveform Output Path");
    EXPECT_EQ(ui::PopupLog().back().text, "/m.d/");

    ui::ScriptFileSelect("/out/waves");
    ui::SimulateCommit(dbg, DEBUG_SAVE_WAVES, 1);
    EXPECT_EQ(settings.gsacDebugWavesPathName, "/out/waves");
    EXPECT_EQ(settings.gsApplicationSettings.SaveFlags, kSaveWaves);
    ui::SimulateCommit(dbg, DEBUG_SAVE_WAVES, 0);
    EXPECT_EQ(settings.gsApplicationSettings.SaveFlags, 0);
    EXPECT_EQ(settings.gsacDebugWavesPathName, "/out/waves");
}

// The program keeps what the windows show without them: it must keep each
// number as its field does, or a run without windows saves other settings.
TEST_F(SettingsTest, ShownValuesAreKeptAsTheirFieldsKeepThem) {
    ASSERT_EQ(StartUp(), 0);
    const auto& panels = corvane::app::Windows().panels;
    const int main = panels.MainPanel, dbg = panels.TestSettingsPanel;
    // Writes x into the real control and reads it back, so the result is what that control's field
    // keeps after its own range and type rules.
    const auto field = [](int panel, int control, double x) {
        ui::SetCtrlVal(panel, control, x);
        double v = 0;
        ui::GetCtrlVal(panel, control, v);
        return v;
    };
    // NaN never equals itself, so two NaNs count as the same here.
    const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The inputs take in NaN, both infinities, a negative, zero, fractions, halves and values past
    // each control's limits; each program-side Shown function must give exactly what its control
    // keeps.
    for (double x : {nan, inf, -inf, -5.0, 0.0, 1e-12, 0.4, 2.5, 3.5, 25.0, 1e6 + 1, 4e9, 1e13}) {
        EXPECT_PRED2(same, NumberShown(x, kSampleIntervalPsMin, kSampleIntervalPsMax),
                     field(main, MAIN_SAMPLE_INTERVAL, x))
            << x;
        EXPECT_EQ(SwitchShown(x), field(dbg, DEBUG_SAVE_HTML_FILE, x)) << x;
        // Skipping values past 2e9 and non-finite ones keeps the count checks within a 32-bit
        // int's range.
        if (!std::isfinite(x) || std::fabs(x) > 2e9) continue;  // counts come from whole fields
        EXPECT_EQ(CountShown(x, kAbortFailCountMax), field(dbg, DEBUG_NUM_FAILS_FOR_ABORT, x)) << x;
        EXPECT_EQ(CountShown(x), field(dbg, DEBUG_MAX_POINTS, x)) << x;
    }
}

// A silent run opens no window (only the views its eye images are drawn on),
// yet reads and saves the settings as a run with its windows does.
TEST_F(SettingsTest, ASilentRunOpensNoWindowAndSavesAsOneWithWindows) {
    // Runs the same arguments with and without /SM from the same stored values and requires
    // identical saved text; the silent run must leave every window handle 0 except the two eye
    // views.
    Tech(3);
    // Writes a mix of usable and out-of-range stored values; it runs before each pass because the
    // first run's save overwrites them.
    const auto seed = [] {
        for (auto [name, v] : {std::pair<const char*, std::uint32_t>{"FileType", 16},
                               {"TechnologyIndex", 1},
                               {"TemplateIndex", 0},
                               {"AbortFailuresEnable", 2},
                               {"AbortFailCount", 2000000},
                               {"SaveHtmlFile", 0},
                               {"CheckEyeVoltageInfo", 0},
                               {"PlotVoltageData", 1},
                               {"HeaderLinesToSkip", 5},
                               {"MaxPointsToRead", 4000000000u},
                               {"QSpaceSaveState", 3}})
            reg::RegWriteULong(kRoot, kSettingsKey, name, v);
        reg::RegWriteBinary(kRoot, kSettingsKey, "SampleInterval", 3.125e-12);
        reg::RegWriteBinary(kRoot, kSettingsKey, "LeftPlotWrapUI", 0.1);
        reg::RegWriteBinary(kRoot, kSettingsKey, "RightPlotWrapUI",
                            std::numeric_limits<double>::quiet_NaN());
    };
    const std::vector<std::string> line = {"/h", "7", "/si", "5", "/QS", "q.txt", "/ow", "w"};
    std::string saved[2];
    // saved is indexed by the bool: 0 for the windowed run, 1 for the silent one.
    for (const bool silent : {false, true}) {
        seed();
        ui::ResetRunTime();
        std::vector<std::string> args = line;
        if (silent) args.insert(args.begin(), "/SM");
        // A silent line without a capture is refused, and saves as the other.
        EXPECT_EQ(Run(args), silent ? 3 : 0);
        saved[silent] = Settings();
        if (!silent) continue;
        const PanelHandles& h = corvane::app::Windows().panels;
        EXPECT_GT(h.EyePanel, 0);
        EXPECT_GT(h.TransitionEyePanel, 0);
        // A pointer to member walks each window field of PanelHandles, so one check covers all
        // thirteen.
        for (int PanelHandles::*window :
             {&PanelHandles::MainPanel, &PanelHandles::TestSettingsPanel,
              &PanelHandles::JitterHistogramPanel, &PanelHandles::DataPanel,
              &PanelHandles::FullTestResultsPanel, &PanelHandles::FullTestEyeStatsPanel,
              &PanelHandles::FullTestCompEyePanel, &PanelHandles::FullTestEHExtPanel,
              &PanelHandles::BaseTestResultsPanel, &PanelHandles::LowFrequencyResultsPanel,
              &PanelHandles::SSCProfileResultsPanel, &PanelHandles::PatternWarningPanel,
              &PanelHandles::SilentModeStatusPanel})
            EXPECT_EQ(h.*window, 0);
    }
    EXPECT_EQ(CountValues(saved[1]), 21u);
    EXPECT_EQ(saved[1], saved[0]);
    // Saved as the fields keep them: /h changes the run's count, not the
    // field's; a value outside its field's range (a count past it, a switch
    // of 2, a NaN wrap) is named at start-up and takes its default.
    for (auto [name, want] : {std::pair<const char*, std::uint32_t>{"HeaderLinesToSkip", 5},
                              {"MaxPointsToRead", 64000000},
                              {"AbortFailCount", 10},
                              {"AbortFailuresEnable", 0},
                              {"FileType", 16},
                              {"TechnologyIndex", 1},
                              {"SaveHtmlFile", 0},
                              {"CheckEyeVoltageInfo", 0},
                              {"PlotVoltageData", 0},
                              {"QSpaceSaveState", 1},
                              // /ow names this run's files only: the saved switch stays off.
                              {"DebugWaveSaveState", 0}}) {
        // 99 matches no expected value, so a key that was not written fails the check.
        std::uint32_t v = 99;
        reg::RegReadULong(kRoot, kSettingsKey, name, v);
        EXPECT_EQ(v, want) << name;
    }
    double interval = 0, left = 0, right = 0;
    reg::RegReadBinary(kRoot, kSettingsKey, "SampleInterval", interval);
    reg::RegReadBinary(kRoot, kSettingsKey, "LeftPlotWrapUI", left);
    reg::RegReadBinary(kRoot, kSettingsKey, "RightPlotWrapUI", right);
    // /si 5 replaces the stored 3.125 ps in the save as 5e-12 seconds, and the stored left wrap of
    // 0.1 is kept exactly.
    EXPECT_DOUBLE_EQ(interval, 5e-12);
    EXPECT_EQ(left, 0.1);
    EXPECT_EQ(right, 0.25);
}

// Each test-settings commit updates its field and dims what depends on it: no individual-point
// check dims voltage margins, no eye voltage info dims individual-point, and no abort dims the
// fail count. The edit and return buttons show and hide the panel, leaving the main panel visible.
TEST_F(SettingsTest, TestSettingsCallbacksFollowTheirControls) {
    ASSERT_EQ(StartUp(), 0);
    auto& settings = corvane::app::Settings();
    auto& windows = corvane::app::Windows();
    const int dbg = windows.panels.TestSettingsPanel;
    ui::SimulateCommit(dbg, DEBUG_INDIVIDUAL_POINT_PASS, 0);
    EXPECT_EQ(settings.gsApplicationSettings.CheckIndividualPointPassFail, 0);
    EXPECT_TRUE(Dimmed(dbg, DEBUG_CHECK_VOLTAGE_MARGINS));
    ui::SimulateCommit(dbg, DEBUG_CHECK_EYE_VOLT_INFO, 0);
    EXPECT_EQ(settings.gsApplicationSettings.CheckEyeVoltageInfo, 0);
    EXPECT_TRUE(Dimmed(dbg, DEBUG_INDIVIDUAL_POINT_PASS));
    ui::SimulateCommit(dbg, DEBUG_ABORT_TEST_ENABLE, 0);
    EXPECT_TRUE(Dimmed(dbg, DEBUG_NUM_FAILS_FOR_ABORT));
    ui::SimulateCommit(dbg, DEBUG_MAX_POINTS, 5000);
    EXPECT_EQ(settings.gsApplicationSettings.MaxPointsToRead, 5000);
    ui::SimulateCommit(dbg, DEBUG_RIGHT_PLOT_WRAP_UI, 0.4);
    EXPECT_DOUBLE_EQ(settings.gsApplicationSettings.RightPlotWrapUI, 0.4);
    ui::SimulateCommit(windows.panels.MainPanel, MAIN_EDIT_DEBUG_SETTINGS);
    int visible = 0;
    ui::GetPanelAttribute(dbg, ui::PanelAttr::Visible, visible);
    EXPECT_EQ(visible, 1);
    ui::SimulateCommit(dbg, DEBUG_RETURN_TO_MAIN);
    ui::GetPanelAttribute(dbg, ui::PanelAttr::Visible, visible);
    EXPECT_EQ(visible, 0);
    ui::GetPanelAttribute(windows.panels.MainPanel, ui::PanelAttr::Visible, visible);
    EXPECT_EQ(visible, 1);
}

// ---- the main panel ---------------------------------------------------------

class MainPanelTest : public AppTest {
  protected:
    // Installs technology A with one template that has a transition eye and technology B with a
    // base-test and an SSC-profile template, then starts up and undims the technology and template
    // lists as a load would.
    void SetUp() override {
        AppTest::SetUp();
        AddTemplate("A", "one.dat", "[common]\nHasTransitionEye = 1\n");
        AddTemplate("B", "two.dat", "[common]\nDoBaseTest = 1\n");
        AddTemplate("B", "three.dat", "[common]\nSSCProfileTest = 1\n");
        ASSERT_EQ(StartUp(), 0);
        main_ = corvane::app::Windows().panels.MainPanel;
        // As after a successful load.
        ui::SetCtrlAttribute(main_, MAIN_TECHNOLOGY, Attr::Dimmed, 0);
        ui::SetCtrlAttribute(main_, MAIN_TEMPLATE, Attr::Dimmed, 0);
    }
    // The main panel's handle after start-up; every test in this fixture commits to it.
    int main_ = 0;
};

// Each format on the ring, plus 3, must set the data and clock labels, the dimming of the negative
// and clock fields, and the load button's wording.
TEST_F(MainPanelTest, DataFormats) {
    struct Case {
        int format;
        const char* dataLabel;
        const char* clockLabel;
        bool negDimmed, clockDimmed, clockNegDimmed;
        const char* load;
    };
    const Case cases[] = {
        {0, "Data File Pos", "Clock File", false, true, true, "Load and Verify Data Files"},
        {1, "Combined File", "Clock File", true, true, true, "Load and Verify Data File"},
        {2, "Data File", "Clock File", true, true, true, "Load and Verify Data File"},
        {4, "Data File Pos", "Clock File Pos", false, false, false, "Load and Verify Data Files"},
        {6, "Data File", "Clock File", true, false, true, "Load and Verify Data Files"},
        {7, "Data File", "Clock File", true, true, true, "Load and Verify Data File"},
        {16, "Crossover File", "Clock File", true, true, true, "Load and Verify Data File"},
        {32, "Interval File", "Clock File", true, true, true, "Load and Verify Data File"},
        {3, "Data File", "Clock File", true, true, true, "Load and Verify Data File"},
    };
    for (const Case& c : cases) {
        // Starting from format 4, which dims the fewest fields, means every field a case dims was
        // undimmed just before, so a missing dim shows.
        set_file_format(4);  // from the busiest layout each time
        ui::SimulateCommit(main_, MAIN_UI_MAIN_DATA_TYPE, c.format);
        // Format 3 is set directly after its commit; it gets the single Data File layout, and
        // across all cases the test expects one Data Format Selection popup.
        if (c.format == 3) set_file_format(3);
        EXPECT_EQ(Label(main_, MAIN_DATA_FILE), c.dataLabel) << c.format;
        EXPECT_EQ(Label(main_, MAIN_CLOCK_FILE), c.clockLabel) << c.format;
        EXPECT_EQ(Dimmed(main_, MAIN_DATA_FILE_NEG), c.negDimmed) << c.format;
        EXPECT_EQ(Dimmed(main_, MAIN_BROWSE_DATA_NEG), c.negDimmed) << c.format;
        EXPECT_EQ(Dimmed(main_, MAIN_CLOCK_FILE), c.clockDimmed) << c.format;
        EXPECT_EQ(Dimmed(main_, MAIN_BROWSE_CLOCK), c.clockDimmed) << c.format;
        EXPECT_EQ(Dimmed(main_, MAIN_CLOCK_FILE_NEG), c.clockNegDimmed) << c.format;
        EXPECT_EQ(Label(main_, MAIN_LOAD_DATA), c.load) << c.format;
    }
    EXPECT_EQ(CountPopups("Data Format Selection"), 1);
}

// get_file_type maps a name by its extension, ignoring case, and sets the browse filter to match;
// no extension, a longer one such as .tr10 or .trx, a plain .tr, or a dot only in a folder name
// all give Text and *.txt.
TEST_F(MainPanelTest, FileTypes) {
    struct Case {
        const char* name;
        FileTypeCode code;
        const char* spec;
    };
    const Case cases[] = {
        {"x.TR3", FileTypeCode::Spice, "*.tr3"}, {"x.tr", FileTypeCode::Text, "*.txt"},
        {"x", FileTypeCode::Text, "*.txt"},      {"a.BIN", FileTypeCode::Bin, "*.bin"},
        {"a.csv", FileTypeCode::Csv, "*.csv"},   {"a.trc", FileTypeCode::Trc, "*.trc"},
        {"a.tsv", FileTypeCode::Tsv, "*.tsv"},   {"a.wfm", FileTypeCode::Wfm, "*.wfm"},
        {"a.SWF", FileTypeCode::Swf, "*.swf"},   {"d.bin/x", FileTypeCode::Text, "*.txt"},
        {"a.tr10", FileTypeCode::Text, "*.txt"}, {"a.trx", FileTypeCode::Text, "*.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get_file_type(c.name), c.code) << c.name;
        EXPECT_EQ(corvane::app::Settings().gpcBrowseFileSpec, c.spec) << c.name;
    }
    // The data file name without its folder; ':' and '\' are ordinary characters.
    for (auto [path, name] : {std::pair{"/data/run1.csv", "run1.csv"},
                              {"C:\\data\\run1.csv", "C:\\data\\run1.csv"},
                              {"run1", "run1"}}) {
        corvane::app::Settings().setup_info.DataFile = path;
        EXPECT_EQ(main_get_current_file_name(), name);
    }
}

// In format 4 a negative data file of another type than the positive gives one warning popup, yet
// both names are kept; a matching negative browse adds no popup, while a mismatched negative clock
// file warns once.
TEST_F(MainPanelTest, MismatchedSingleEndedTypesWarnOnce) {
    set_file_format(4);
    ui::SimulateCommit(main_, MAIN_DATA_FILE, "/d/x.csv");
    ui::SimulateCommit(main_, MAIN_DATA_FILE_NEG, "/d/y.bin");
    EXPECT_EQ(CountPopups("Select Negative Data File"), 1);
    EXPECT_EQ(corvane::app::Settings().setup_info.DataFile, "/d/x.csv");
    EXPECT_EQ(corvane::app::Settings().setup_info.DataFile2, "/d/y.bin");
    EXPECT_EQ(ui::PopupLog().back().text, "Warning: Single ended file types don't agree.");
    // Browsing: the chosen names go straight into the record.
    ui::ScriptFileSelect("/e/p.swf");
    ui::SimulateCommit(main_, MAIN_BROWSE_DATA);
    EXPECT_EQ(corvane::app::Settings().setup_info.DataFile, "/e/p.swf");
    EXPECT_EQ(corvane::app::Settings().setup_info.DataFileType, int(FileTypeCode::Swf));
    ui::ScriptFileSelect("/e/n.swf");
    ui::SimulateCommit(main_, MAIN_BROWSE_DATA_NEG);
    EXPECT_EQ(CountPopups("Select Negative Data File"), 1);
    ui::ScriptFileSelect("/e/c.csv");
    ui::SimulateCommit(main_, MAIN_BROWSE_CLOCK);
    EXPECT_EQ(corvane::app::Settings().setup_info.ClockFile, "/e/c.csv");
    ui::ScriptFileSelect("/e/cn.bin");
    ui::SimulateCommit(main_, MAIN_BROWSE_CLOCK_NEG);
    EXPECT_EQ(CountPopups("Select Negative Clock File"), 1);
    EXPECT_TRUE(Dimmed(main_, MAIN_TEST));  // a new file must be loaded first
}

// Switching technology reloads its template list in sorted order and takes the test type and
// worst-eyes label from the first template; switching back restores the transition-eye label. The
// interval commit sets both the capture and the settings in seconds.
TEST_F(MainPanelTest, TechnologyAndTemplateChanges) {
    auto& settings = corvane::app::Settings();
    auto& capture = corvane::app::Capture();
    EXPECT_EQ(settings.setup_info.TemplateNames, std::vector<std::string>{"one.dat"});
    ui::SimulateCommit(main_, MAIN_TECHNOLOGY, 1);
    EXPECT_EQ(settings.setup_info.TechnologyIndex, 1);
    EXPECT_EQ(settings.setup_info.TemplateCount, 2);
    EXPECT_EQ(settings.setup_info.TemplateNames[0], "three.dat");  // sorted
    EXPECT_EQ(settings.setup_info.TestType, kTestSsc);
    EXPECT_EQ(Label(main_, MAIN_CMD_VIEW_NTRANS_EYE), "Worst Eyes");
    int count = -1;
    ui::GetCtrlVal(main_, MAIN_NUM_UI_IN_FILE, count);
    EXPECT_EQ(count, 0);  // nothing loaded to count
    ui::SimulateCommit(main_, MAIN_TEMPLATE, 1);
    EXPECT_EQ(settings.setup_info.TemplateIndex, 1);
    EXPECT_EQ(settings.setup_info.TestType, kTestBase);
    ui::SimulateCommit(main_, MAIN_TECHNOLOGY, 0);
    EXPECT_EQ(settings.setup_info.HasTransitionEye, 1);
    EXPECT_EQ(Label(main_, MAIN_CMD_VIEW_NTRANS_EYE), "Worst Non\n Transition Eyes");
    ui::SimulateCommit(main_, MAIN_SAMPLE_INTERVAL, 10.0);
    EXPECT_DOUBLE_EQ(capture.gdSampleInterval, 1e-11);
    EXPECT_DOUBLE_EQ(settings.gsApplicationSettings.SampleInterval, 1e-11);
    // The sample interval takes only values above 0.
    ui::SimulateCommit(main_, MAIN_SAMPLE_INTERVAL, 0.0);
    EXPECT_GT(capture.gdSampleInterval, 0);
}

// Enabling the preset test dims the test, interval and preset ring but reads the template; a
// template change undims the ring. A preset choice runs the preset popup headless, which ends at
// once; the ring returns to -1 and no report is written. Closing the data panel hides it, and Exit
// removes a stored DataFile2.
TEST_F(MainPanelTest, PresetControlsAndExit) {
    auto& settings = corvane::app::Settings();
    auto& windows = corvane::app::Windows();
    ui::SimulateCommit(main_, MAIN_ENABLE_PTEST);
    EXPECT_EQ(windows.iEnablePTest, 1);
    EXPECT_TRUE(Dimmed(main_, MAIN_TEST));
    EXPECT_TRUE(Dimmed(main_, MAIN_SAMPLE_INTERVAL));
    EXPECT_TRUE(Dimmed(main_, MAIN_PRESET_POPUP));
    EXPECT_FALSE(Dimmed(main_, MAIN_TECHNOLOGY));
    EXPECT_FALSE(Dimmed(main_, MAIN_LOAD_DATA));
    EXPECT_EQ(settings.setup_info.HasTransitionEye, 1);  // the template was read
    ui::SimulateEvent(main_, MAIN_TEMPLATE, ui::Event::ValueChanged);
    EXPECT_FALSE(Dimmed(main_, MAIN_PRESET_POPUP));

    // "Select Preset Test" does nothing; a preset choice returns the ring to it.
    ui::SimulateCommit(main_, MAIN_PRESET_POPUP, -1);
    EXPECT_EQ(CountPopups(kNotAvailableTitle), 0);
    // Gen4 opens the preset popup at its rate; with nobody there it ends with Exit.
    ui::SimulateCommit(main_, MAIN_PRESET_POPUP, 3);
    EXPECT_EQ(CountPopups(kNotAvailableTitle), 0);
    EXPECT_DOUBLE_EQ(PresetUnitInterval(), 62.5e-12);
    EXPECT_NE(PresetMeasuredTable(), nullptr);
    // PresetPanel gives -1 once the popup has ended, while its measured tables stay allocated
    // until PresetFreeTables.
    EXPECT_EQ(PresetPanel(), -1);
    PresetFreeTables();
    int kind = 0;
    ui::GetCtrlVal(main_, MAIN_PRESET_POPUP, kind);
    EXPECT_EQ(kind, -1);
    EXPECT_FALSE(settings.gbPresetRoad);
    EXPECT_FALSE(fs::exists(program_ / "out.txt"));

    ui::SimulateClosePanel(windows.panels.DataPanel);
    int visible = 1;
    ui::GetPanelAttribute(windows.panels.DataPanel, ui::PanelAttr::Visible, visible);
    EXPECT_EQ(visible, 0);

    // A DataFile2 value is stored just before Exit; the read afterwards must return nonzero,
    // showing that the exit removed it.
    reg::RegWriteString(kRoot, kSettingsKey, "DataFile2", "x");
    ui::SimulateCommit(main_, MAIN_EXIT);
    std::string value;
    EXPECT_NE(reg::RegReadString(kRoot, kSettingsKey, "DataFile2", value), 0);
}

}  // namespace
