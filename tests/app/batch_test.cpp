// Batch and silent runs of the program in process: wildcards, the outputs a
// scan never reads, a run without /d or /t, bad intervals, an unwritable
// report, and the Rj and Rn prompts a run asks or skips.
#include <cmath>

#include "AnalysisDriver.hpp"
#include "Batch.hpp"
#include "GenerateReport.hpp"
#include "corvane/ui/ui.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"
#include "TestRun.hpp"
#include "ui/TestRunCallbacks.hpp"
#include "paths.hpp"
#include "ui/RjSelect.hpp"
#include "ui/jitterMain.hpp"
#include "ui/WindowState.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

// A nominal 2.5 Gb/s capture: enough unit intervals for the shipped eye template.
std::vector<float> Nominal(std::uint64_t seed, double ui = 400e-12) {
    return siggen::generate_nrz(NominalNrz(ui, seed)).diff;
}

class BatchTest : public RoadTest {
  protected:
    void SetUp() override {
        RoadTest::SetUp();
        data_ = root_ / "data";
        fs::create_directories(data_);
    }
    void Csv(const fs::path& path, std::uint64_t seed = 1) {
        siggen::write_text(path.string(), Nominal(seed), 25e-12, ',');
    }
    void Swf(const fs::path& path, std::uint64_t seed = 1) {
        siggen::write_swf(path.string(), Nominal(seed), 25e-12);
    }
    // A silent run without HTML pages; the text files' title line and interval given.
    int Silent(std::vector<std::string> args) {
        std::vector<std::string> all = {"/SM", "/nf", "/h", "1", "/si", "25"};
        all.insert(all.end(), args.begin(), args.end());
        ui::ResetRunTime();
        return Run(all);
    }
    // One shipped technology alone: what a first run selects.
    void CopyTechnology(const std::string& name) {
        fs::create_directories(program_ / "templates" / name);
        fs::copy(fs::path(CORVANE_APP_TEMPLATES) / name, program_ / "templates" / name,
                 fs::copy_options::recursive);
    }
    static std::vector<std::string> Names(const std::vector<Row>& rows) {
        std::vector<std::string> names;
        for (const Row& r : rows) names.emplace_back(NamePart(r["File Name"]));
        return names;
    }
    fs::path data_;
};

TEST_F(BatchTest, WildcardsAndTheOutputsTheyNeverRead) {
    CopyShippedTemplates();
    for (const char* name : {"b.csv", "a.csv", "c.csv", "x.txt"}) Csv(data_ / name);
    WriteFile(data_ / "bad.csv", "not\na capture\n");
    // The report of this run (a .csv name on purpose), an earlier log and
    // pages and images in any case: none of them is data.
    const std::string old =
        ReportHeader(ReportVariant::FullEye) + ReportErrorRow(ReportVariant::FullEye, "an old row");
    WriteFile(data_ / "out.csv", old);
    WriteFile(data_ / "Corvane_ErrorLog.txt", "an old log line\n");
    WriteFile(data_ / "old.HTML", "<p>");
    WriteFile(data_ / "oldEye.png", "png");
    const std::string log = ReadFile(data_ / "Corvane_ErrorLog.txt");
    ASSERT_EQ(
        Silent({"/d", data_.string(), "/o", "out.csv", "/s", "*.csv", "/t", "PCIe_2.5GT/TX_Eye"}),
        0);
    auto rows = ReportRows(data_ / "out.csv");
    EXPECT_TRUE(ReadFile(data_ / "out.csv").starts_with(old));
    ASSERT_EQ(rows.size(), 5u);
    rows.erase(rows.begin());  // the old row
    ASSERT_EQ(Names(rows), (std::vector<std::string>{"a.csv", "b.csv", "bad.csv", "c.csv"}))
        << ReadFile(data_ / "out.csv");
    EXPECT_EQ(rows[0]["Pass / Fail"], "Pass");
    EXPECT_EQ(rows[1]["Pass / Fail"], "Pass");
    // The reader's own message, and a good file after the bad one gets its data row.
    EXPECT_NE(rows[2]["Pass / Fail"].find("bad.csv"), std::string::npos) << rows[2]["Pass / Fail"];
    EXPECT_EQ(rows[3]["Pass / Fail"], "Pass");
    EXPECT_FALSE(HasSettings());  // /t: nothing is saved

    // "*" takes every file but the outputs; ".csv" is "*.csv".
    const fs::path all = root_ / "all";
    fs::create_directories(all);
    Csv(all / "a.csv");
    Csv(all / "x.txt");
    WriteFile(all / "Corvane_ErrorLog.txt", "");
    WriteFile(all / "r.txt", "");
    WriteFile(all / "page.html", "");
    ASSERT_EQ(Silent({"/d", all.string(), "/o", "r.txt", "/s", "*", "/t", "PCIe_2.5GT/TX_Eye"}), 0);
    rows = ReportRows(all / "r.txt");
    ASSERT_EQ(Names(rows), (std::vector<std::string>{"a.csv", "x.txt"}));
    EXPECT_EQ(rows[1]["Pass / Fail"], "Pass");
    fs::remove(all / "r.txt");
    ASSERT_EQ(Silent({"/d", all.string(), "/o", "r.txt", "/s", ".csv", "/t", "PCIe_2.5GT/TX_Eye"}),
              0);
    EXPECT_EQ(Names(ReportRows(all / "r.txt")), std::vector<std::string>{"a.csv"});

    // No match: one row naming the pattern, and nothing in the log.
    const std::string allLog = ReadFile(all / "Corvane_ErrorLog.txt");
    fs::remove(all / "r.txt");
    // A pattern that matches no file is refused as a missing file is (exit 3).
    ASSERT_EQ(Silent({"/d", all.string(), "/o", "r.txt", "/s", "*.wfm", "/t", "PCIe_2.5GT/TX_Eye"}),
              3);
    rows = ReportRows(all / "r.txt");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["Pass / Fail"],
              "Error accessing files \"" + InFolder(all.string() + "/", "*.wfm") + "\".");
    EXPECT_EQ(ReadFile(all / "Corvane_ErrorLog.txt"), allLog);

    // A single-ended pair takes no wildcard: "*.csv" is a file name.
    fs::remove(all / "r.txt");
    ASSERT_EQ(Silent({"/d", all.string(), "/o", "r.txt", "/p", "*.csv", "/n", "a.csv", "/t",
                      "PCIe_2.5GT/TX_Eye"}),
              0);
    rows = ReportRows(all / "r.txt");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0]["Pass / Fail"].find("*.csv"), std::string::npos) << rows[0]["Pass / Fail"];
    (void)log;
}

// Files an earlier run wrote under other names are known by their first line:
// "*" passes over them with a log line instead of giving each an error row.
TEST_F(BatchTest, WildcardPassesOverEarlierOutputsByTheirFirstLine) {
    CopyShippedTemplates();
    Csv(data_ / "a.csv");
    WriteFile(data_ / "earlier_report.txt",
              ReportHeader(ReportVariant::FullEye) + ReportErrorRow(ReportVariant::FullEye, "old"));
    WriteFile(data_ / "earlier_presets.txt",
              "File Name\tPreset\tPass / Fail\tVb (mV)\tPreshoot (dB)\tDe-emphasis (dB)\tCP "
              "Preset\tCP Lane\tCorvane Version\tTemplate\tDate\tTime\n");
    WriteFile(data_ / "earlier_log.txt",
              "FileName\tTechnologyFolder\tTemplateName\tErrorMessageTitle\tErrorMessage\tDate\t"
              "Time\n");
    ASSERT_EQ(Silent({"/d", data_.string(), "/o", "r.txt", "/s", "*", "/t", "PCIe_2.5GT/TX_Eye"}),
              0);
    const auto rows = ReportRows(data_ / "r.txt");
    ASSERT_EQ(Names(rows), std::vector<std::string>{"a.csv"});
    EXPECT_EQ(rows[0]["Pass / Fail"], "Pass");
    const std::string log = ReadFile(data_ / "Corvane_ErrorLog.txt");
    for (const char* what :
         {"earlier_report.txt\" is a report", "earlier_presets.txt\" is a preset",
          "earlier_log.txt\" is an error log"})
        EXPECT_NE(log.find(what), std::string::npos) << log;
}

TEST_F(BatchTest, WildcardWithoutTemplateUsesTheTechnologyAndSavesNothing) {
    // The only technology and template: what the first run selects.
    CopyTechnology("PCIe_2.5GT");
    Swf(data_ / "a.swf");
    Swf(data_ / "b.swf", 2);
    ASSERT_EQ(Silent({"/d", data_.string(), "/o", "r.txt", "/s", "*.swf"}), 0);
    const auto rows = ReportRows(data_ / "r.txt");
    ASSERT_EQ(Names(rows), (std::vector<std::string>{"a.swf", "b.swf"}));
    for (const Row& r : rows) EXPECT_EQ(r["Pass / Fail"], "Pass");
    EXPECT_FALSE(HasSettings());
    // One named file without /t is not unattended: its settings are saved.
    ASSERT_EQ(Silent({"/d", data_.string(), "/o", "r.txt", "/s", "a.swf"}), 0);
    EXPECT_TRUE(HasSettings());
    const auto again = ReportRows(data_ / "r.txt");
    ASSERT_EQ(Names(again), (std::vector<std::string>{"a.swf", "b.swf", "a.swf"}));
    EXPECT_EQ(again[2]["Pass / Fail"], "Pass");
}

TEST_F(BatchTest, WithoutFolderEveryOutputLandsBesideTheData) {
    CopyShippedTemplates();
    Swf(data_ / "cap.swf");
    ui::ResetRunTime();
    // No /nf: the page and images too. The current folder is the program's.
    ASSERT_EQ(Run({"/SM", "/s", (data_ / "cap.swf").string(), "/t", "PCIe_2.5GT/TX_Eye"}), 0);
    for (const char* f : {"corvane_out.txt", "cap.html", "capEye.png", "capTransitionEye.png"})
        EXPECT_TRUE(fs::exists(data_ / f)) << f;
    EXPECT_FALSE(fs::exists(program_ / "corvane_out.txt"));
    EXPECT_FALSE(fs::exists(program_ / "cap.html"));
    const auto rows = ReportRows(data_ / "corvane_out.txt");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["Pass / Fail"], "Pass");
    // A file that is not there: its row, beside where it was looked for (exit 3).
    ASSERT_EQ(Silent({"/s", (data_ / "gone.swf").string(), "/t", "PCIe_2.5GT/TX_Eye"}), 3);
    const auto both = ReportRows(data_ / "corvane_out.txt");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[1]["Pass / Fail"].find("gone.swf"), std::string::npos) << both[1]["Pass / Fail"];
}

TEST_F(BatchTest, BadIntervalsNeverHang) {
    CopyShippedTemplates();
    Csv(data_ / "cap.csv");
    siggen::write_values((data_ / "cross.txt").string(), std::vector<double>{1e-9, 2e-9, 3e-9});
    for (const char* si : {"0", "-25", "nan", "inf", "1e-300", "1e300"}) {
        SCOPED_TRACE(si);
        fs::remove(data_ / "r.txt");
        ui::ResetRunTime();
        // One row: a verdict at the guarded interval, or the failure; an
        // interval the command line refuses has its row first, and the
        // line exits 3 (the rest of the line runs).
        const std::string_view v = si;
        const bool refused = v == "0" || v == "-25" || v == "nan" || v == "inf";
        ASSERT_EQ(Run({"/SM", "/nf", "/h", "1", "/si", si, "/d", data_.string(), "/o", "r.txt",
                       "/s", "cap.csv", "/t", "PCIe_2.5GT/TX_Eye"}),
                  refused ? 3 : 0);
        const auto expectRows = [&] {
            const auto rows = ReportRows(data_ / "r.txt");
            ASSERT_EQ(rows.size(), refused ? 2u : 1u);
            if (refused) {
                EXPECT_EQ(rows[0]["Pass / Fail"],
                          "Invalid value \"" + std::string(si) + "\" for /si.");
            }
        };
        expectRows();
        fs::remove(data_ / "r.txt");
        ui::ResetRunTime();
        ASSERT_EQ(Run({"/SM", "/nf", "/h", "0", "/si", si, "/d", data_.string(), "/o", "r.txt",
                       "/c", "cross.txt", "/t", "PCIe_2.5GT/TX_Eye"}),
                  refused ? 3 : 0);
        expectRows();
    }
}

// Crossover and interval lists: the program builds a record from the edge
// times alone, so the recovered UI is the generator's, whichever list names them.
TEST_F(BatchTest, CrossoverAndIntervalListsGiveTheirRows) {
    CopyShippedTemplates();
    siggen::NrzConfig c;
    c.ui_s = 400e-12;
    c.sample_interval_s = 25e-12;
    c.bits = 4000;
    c.jitter.rj_rms_s = 1e-12;
    const std::vector<double> edges = siggen::generate_nrz(c).truth.edge_times_s;
    std::vector<double> intervals(edges.size() - 1);
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) intervals[i] = edges[i + 1] - edges[i];
    siggen::write_values((data_ / "cross.txt").string(), edges);
    siggen::write_values((data_ / "intervals.txt").string(), intervals);
    WriteFile(data_ / "bad.txt", "not\na list\n");
    const auto run = [&](const char* list, const char* file) {
        fs::remove(data_ / "r.txt");
        ui::ResetRunTime();
        EXPECT_EQ(Run({"/SM", "/nf", "/h", "0", "/si", "10", "/d", data_.string(), "/o", "r.txt",
                       list, file, "/t", "PCIe_2.5GT/TX_Eye"}),
                  0);
        return ReportRows(data_ / "r.txt");
    };
    for (const char* list : {"/c", "/i"}) {
        SCOPED_TRACE(list);
        const auto rows = run(list, list[1] == 'c' ? "cross.txt" : "intervals.txt");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["Pass / Fail"], "Pass");
        // The lists carry the edges to 12 digits: the mean UI to well within 0.01 %.
        EXPECT_NEAR(rows[0].Num("Mean Recovered UI"), 400.0, 0.04);
        // A file that is no list: its row carries the reader's message.
        const auto bad = run(list, "bad.txt");
        ASSERT_EQ(bad.size(), 1u);
        const std::string& why = bad[0]["Pass / Fail"];
        EXPECT_NE(why.find("bad.txt\", no data read."), std::string::npos) << why;
    }
}

TEST_F(BatchTest, UnwritableReportExitsTwoAndLosesNothingElse) {
    CopyShippedTemplates();
    Swf(data_ / "a.swf");
    Swf(data_ / "b.swf", 2);
    fs::create_directories(data_ / "out");
    // The report's folder is there when the run starts and gone before the
    // second capture: the report becomes unwritable only during the run.
    SetBatchFileHookForTest([&](const std::string& file) {
        if (file == "b.swf") fs::remove_all(data_ / "out");
    });
    ::testing::internal::CaptureStderr();
    ui::ResetRunTime();
    const int code = Run({"/SM", "/d", data_.string(), "/o", "out/r.txt", "/s", "*.swf", "/t",
                          "PCIe_2.5GT/TX_Eye"});
    SetBatchFileHookForTest(nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 2);
    EXPECT_NE(err.find("Can't open output file \"" + (data_ / "out/r.txt").string() +
                       "\" for append."),
              std::string::npos)
        << err;
    // Both files were still tested: their pages are there.
    EXPECT_TRUE(fs::exists(data_ / "a.html"));
    EXPECT_TRUE(fs::exists(data_ / "b.html"));
}

// A report (/o) that is a folder, or in a folder that is not there (or is a
// file), is refused before anything is read: exit 3, /o and the place named
// on stderr, no page, image or report written.
TEST_F(BatchTest, ReportInAMissingFolderIsRefusedBeforeAnything) {
    CopyShippedTemplates();
    Swf(data_ / "cap.swf");
    Swf(data_ / "b.swf", 2);
    Csv(data_ / "cap.csv");
    fs::create_directories(data_ / "sub");
    WriteFile(data_ / "afile", "x\n");
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"/s", "cap.swf", "/o", "nodir/r.txt"}, "\"" + (data_ / "nodir").string() + "\", which does not exist"},
        {{"/s", "cap.swf", "/o", "a/b/r.csv"}, "\"" + (data_ / "a/b").string() + "\", which does not exist"},
        {{"/s", "cap.swf", "/o", "sub"}, "\"" + (data_ / "sub").string() + "\" given with /o is a folder"},
        {{"/s", "cap.swf", "/o", "sub/"}, "given with /o is a folder"},
        {{"/s", "cap.swf", "/o", "afile/r.txt"}, "which is a file, not a folder"},
        {{"/s", "*.swf", "/o", "nodir/r.txt"}, "which does not exist"},
        {{"/s", "cap.csv", "/si", "25", "/o", (data_ / "gone/r.txt").string()}, "which does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " /o " + c.args.back());
        std::vector<std::string> args = {"/SM", "/f", "/d", data_.string(), "/t", "PCIe_2.5GT/TX_Eye"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ::testing::internal::CaptureStderr();
        ui::ResetRunTime();
        const int code = Run(args);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 3);
        EXPECT_NE(err.find("given with /o"), std::string::npos) << err;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_EQ(err.find("Can't open output file"), std::string::npos) << err;
        for (const auto& e : fs::directory_iterator(data_)) {
            const std::string ext = e.path().extension().string();
            EXPECT_TRUE(ext != ".html" && ext != ".png") << e.path();
        }
        EXPECT_FALSE(fs::exists(data_ / "nodir"));
        EXPECT_TRUE(fs::is_empty(data_ / "sub"));
    }
}

// Runs that leave the analysis library's working state released, as the
// tests after them expect.
class BatchOutputTest : public BatchTest {
  protected:
    void TearDown() override {
        ReleaseLibraryBlocks();
        BatchTest::TearDown();
    }
};

// A report name that is the capture, an existing file that is no report of
// this program, or a name of the run's own page, images or log, is refused
// before anything is written: exit 2, a line on
// stderr, and every byte of the file as it was (it once took the rows).
TEST_F(BatchOutputTest, ReportNamingACaptureOrAnotherFileIsRefused) {
    CopyShippedTemplates();
    Csv(data_ / "cap.csv");
    Swf(data_ / "cap.swf");
    WriteFile(data_ / "notes.txt", "my notes\n");
    const std::map<std::string, std::string> before = {
        {"cap.csv", ReadFile(data_ / "cap.csv")},
        {"cap.swf", ReadFile(data_ / "cap.swf")},
        {"notes.txt", ReadFile(data_ / "notes.txt")}};
    const struct {
        std::vector<std::string> args;
        const char* report;
        const char* why;
    } cases[] = {
        {{"/s", "cap.swf", "/o", "cap.swf"}, "cap.swf", "is the capture"},
        {{"/s", "cap.csv", "/o", "cap.csv"}, "cap.csv", "is the capture"},
        {{"/s", "cap.swf", "/o", (data_ / "cap.swf").string()}, "cap.swf", "is the capture"},
        {{"/s", "*", "/o", "cap.csv"}, "cap.csv", "is not a report of this program"},
        {{"/s", "*.swf", "/o", "cap.csv"}, "cap.csv", "is not a report of this program"},
        {{"/s", "cap.swf", "/o", "notes.txt"}, "notes.txt", "is not a report of this program"},
        // The run's own page, image or log, before they exist: written over, the rows lost.
        {{"/s", "cap.swf", "/o", "cap.html"}, "cap.html", "like this program's results pages"},
        {{"/s", "cap.swf", "/o", "capEye.png"}, "capEye.png", "like this program's eye images"},
        {{"/s", "cap.swf", "/o", "Corvane_ErrorLog.txt"}, "Corvane_ErrorLog.txt",
         "is the error log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " /o " + c.args[3]);
        std::vector<std::string> args = {"/d", data_.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"/t", "PCIe_5GT/TX_Jitter"});
        ::testing::internal::CaptureStderr();
        const int code = Silent(args);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 2);
        EXPECT_NE(err.find("The report \"" + (data_ / c.report).string() + "\""), std::string::npos)
            << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
        EXPECT_NE(err.find("nothing was tested"), std::string::npos) << err;
        for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFile(data_ / name), bytes) << name;
        EXPECT_FALSE(fs::exists(data_ / "cap.html"));
    }
    // This program's own report, and an empty file, take the rows.
    WriteFile(data_ / "empty.txt", "");
    for (int i = 1; i <= 2; ++i) {
        ASSERT_EQ(Silent({"/d", data_.string(), "/s", "cap.swf", "/o", "empty.txt", "/t",
                          "PCIe_5GT/TX_Jitter"}),
                  0);
        if (i == 1) Rebaseline();  // the library's working state after its first analysis
    }
    EXPECT_EQ(ReportRows(data_ / "empty.txt").size(), 2u);
}

// A clock pattern has no two equal bits in a row: the transmitter eye
// template's non-transition eye is empty, and the row says so rather than
// giving that eye's starting values (margins of 1,000,000) as figures.
TEST_F(BatchOutputTest, ClockPatternHasNoNonTransitionEye) {
    CopyShippedTemplates();
    siggen::NrzConfig c = NominalNrz(400e-12);
    c.bits = 3800;
    c.pattern.kind = siggen::PatternKind::clock;
    siggen::write_swf((data_ / "clock.swf").string(), siggen::generate_nrz(c).diff, 25e-12);
    siggen::write_swf((data_ / "prbs.swf").string(), Nominal(1), 25e-12);
    ASSERT_EQ(
        Silent({"/d", data_.string(), "/o", "r.txt", "/s", "*.swf", "/t", "PCIe_2.5GT/TX_Eye"}), 0);
    Rebaseline();  // the library's working state after its analyses
    const auto rows = ReportRows(data_ / "r.txt");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0]["Pass / Fail"].find("The capture holds no non-transition bits"),
              std::string::npos)
        << rows[0]["Pass / Fail"];
    EXPECT_EQ(ReadFile(data_ / "r.txt").find("1000000"), std::string::npos);
    EXPECT_EQ(rows[1]["Pass / Fail"], "Pass");
}

// ---- interactive ------------------------------------------------------------------

// The main panel driven as a person would: browse, Load Data, Test, View Results.
class InteractiveTest : public BatchTest {
  protected:
    void SetUp() override {
        BatchTest::SetUp();
        CopyTechnology("PCIe_2.5GT");
        Swf(data_ / "cap.swf");
        ASSERT_EQ(StartUp(), 0);
        main_ = corvane::app::Windows().panels.MainPanel;
    }
    void TearDown() override {
        ReleaseLibraryBlocks();
        BatchTest::TearDown();
    }
    void LoadAndTest() {
        using namespace ui_main;
        ui::SimulateCommit(main_, MAIN_UI_MAIN_DATA_TYPE, 2);
        ui::ScriptFileSelect((data_ / "cap.swf").string());
        ui::SimulateCommit(main_, MAIN_BROWSE_DATA);
        ASSERT_EQ(corvane::app::Settings().setup_info.DataFile, (data_ / "cap.swf").string());
        ui::SimulateCommit(main_, MAIN_LOAD_DATA);
        ASSERT_FALSE(Dimmed(MAIN_TEST)) << corvane::app::Record().VelkStatusMsgReturnBuffer;
        ui::SimulateCommit(main_, MAIN_TEST);
    }
    bool Dimmed(int control) const {
        int dimmed = 0;
        ui::GetCtrlAttribute(main_, control, ui::Attr::Dimmed, dimmed);
        return dimmed != 0;
    }
    static bool Visible(int panel) {
        int visible = 0;
        ui::GetPanelAttribute(panel, ui::PanelAttr::Visible, visible);
        return visible != 0;
    }
    int main_ = 0;
};

TEST_F(InteractiveTest, LoadTestAndViewResults) {
    using namespace ui_main;
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    LoadAndTest();
    EXPECT_EQ(Cells(ReportDataRow(CurrentReportVariant()))[1], "Pass")
        << record.VelkStatusMsgReturnBuffer;
    const int results = windows.panels.FullTestResultsPanel;
    ASSERT_EQ(windows.giShownResultsPanel, results);
    EXPECT_TRUE(Visible(results));
    ui::HidePanel(results);
    EXPECT_FALSE(Dimmed(MAIN_CMD_VIEW_RESULTS));
    ui::SimulateCommit(main_, MAIN_CMD_VIEW_RESULTS);
    EXPECT_TRUE(Visible(results));
    // The eye views have their traces.
    EXPECT_FALSE(Dimmed(MAIN_CMD_VIEW_NTRANS_EYE));
    ui::SimulateCommit(main_, MAIN_CMD_VIEW_NTRANS_EYE);
    EXPECT_TRUE(Visible(windows.panels.EyePanel));
}

// The window's runs write the saved debug saves, never over a file the run
// reads: the Test button refuses, saying why, and the capture keeps its bytes.
TEST_F(InteractiveTest, SavedQSpaceFileNamingTheCaptureIsRefused) {
    auto& settings = corvane::app::Settings();
    settings.gsApplicationSettings.SaveFlags |= kSaveQSpace;
    settings.gsApplicationSettings.PlotQSpace = 1;
    settings.gsacQSpaceFileName = (data_ / "cap.swf").string();
    const std::string before = ReadFile(data_ / "cap.swf");
    LoadAndTest();
    EXPECT_EQ(ReadFile(data_ / "cap.swf"), before);
    int said = 0;
    for (const auto& p : ui::PopupLog())
        said += p.title == "Corvane Output Files" &&
                p.text.find("The saved Q-space data file \"" + (data_ / "cap.swf").string() +
                            "\" is the capture this run reads") != std::string::npos;
    EXPECT_EQ(said, 1);
}

TEST_F(InteractiveTest, TestWithoutDataLogsIt) {
    test_callback(main_, ui_main::MAIN_TEST, ui::Event::Commit, nullptr, 0, 0);
    EXPECT_NE(ReadFile(program_ / kErrorLogName).find("No data file loaded."), std::string::npos)
        << ReadFile(program_ / kErrorLogName);
    EXPECT_LE(corvane::app::Windows().giShownResultsPanel, 0);
}

TEST_F(InteractiveTest, AfterASilentTestViewResultsShowsNothing) {
    auto& record = corvane::app::Record();
    auto& windows = corvane::app::Windows();
    corvane::app::Settings().iHidePanelHandle = 0;  // what /SM leaves
    LoadAndTest();
    EXPECT_EQ(Cells(ReportDataRow(CurrentReportVariant()))[1], "Pass")
        << record.VelkStatusMsgReturnBuffer;
    EXPECT_LE(windows.giShownResultsPanel, 0);
    view_results(main_, ui_main::MAIN_CMD_VIEW_RESULTS, ui::Event::Commit, nullptr, 0, 0);
    for (int p : {windows.panels.FullTestResultsPanel, windows.panels.BaseTestResultsPanel,
                  windows.panels.LowFrequencyResultsPanel, windows.panels.SSCProfileResultsPanel})
        EXPECT_FALSE(Visible(p));
}

// ---- Rj and Rn prompts -------------------------------------------------------------

class PromptTest : public BatchTest {
  protected:
    void SetUp() override {
        BatchTest::SetUp();
        // An analysis-library template that asks for both values.
        std::string text = ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_5GT/TX_Jitter.dat");
        text.replace(text.find("[VelkSeparation]\n"), 17,
                     "[VelkSeparation]\nGetRjSelection = 1\nRjRMSInput = " + rjTemplate_ +
                         "\nDoEHEx = 1\nEHExRnMethod = 2\nRnRMSInput = 4\n");
        AddTemplate("PCIe_5GT", "Ask.dat", text);
        siggen::write_swf((data_ / "cap.swf").string(), Nominal(3, 200e-12), 25e-12);
    }
    // A silent run with these answers waiting for its prompts.
    int Test(std::vector<std::string> args, std::vector<ui::ScriptStep> answers = {}) {
        std::vector<std::string> all = {"/SM", "/nf", "/d", data_.string(), "/o", "r.txt"};
        all.insert(all.end(), args.begin(), args.end());
        ui::ResetRunTime();
        for (const auto& a : answers) ui::ScriptInput(a);
        return Run(all);
    }
    std::string rjTemplate_ = "0";
};

TEST_F(PromptTest, ProposalOrderComputeAndNoPromptInABatch) {
    using namespace ui_rjselect;
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto& si = settings.setup_info;
    const ui::ScriptStep ok{.control = RJ_RN_OK};
    auto typed = [](double v) { return ui::ScriptStep{.control = RJ_RN_VALUE, .value = v}; };
    const ui::ScriptStep set{.control = RJ_RN_SEL_SET, .value = 1};
    // Rj first, then Rn, each with the value typed at it. With nothing to
    // propose the Rj prompt proposes computing it: a value is set there.
    ASSERT_EQ(Test({"/s", "cap.swf"}, {set, typed(5.0), ok, typed(7.0), ok}), 0);
    EXPECT_NEAR(si.RjRMSInput, 5e-12, 1e-18);
    EXPECT_NEAR(si.RnRMSInput, 7e-6, 1e-12);
    // A successful full test remembers what it measured.
    auto rows = ReportRows(data_ / "r.txt");
    ASSERT_EQ(rows.size(), 1u);
    // The typed 5 ps of Rj is used: Tj = Dj + 2 x 7.03 x 5 ps, above the 50 ps limit.
    EXPECT_NEAR(rows[0].Num("Tj@E-12") - rows[0].Num("Dj_dd"), 2 * 7.03 * 5, 1e-6);
    EXPECT_EQ(rows[0]["Pass / Fail"], "Fail");
    EXPECT_EQ(ReadRememberedRjRn().rj, record.gsVelkCompData.dRjRMS);
    Rebaseline();

    // Nobody answers: each prompt ends with its proposal. Rj: the remembered
    // value (the template's is 0) when it is this capture's; Rn: the
    // template's 4 mV before the remembered.
    const std::string here = ReadRememberedRjRn().capture;
    EXPECT_NE(here.find((data_ / "cap.swf").string()), std::string::npos) << here;
    ASSERT_TRUE(WriteRememberedRjRn({2e-12, 3e-3, here}));
    ASSERT_EQ(Test({"/s", "cap.swf"}), 0);
    EXPECT_NEAR(si.RjRMSInput, 2e-12, 1e-18);
    EXPECT_NEAR(si.RnRMSInput, 4e-3, 1e-12);
    // Another capture's (or an unnamed one's) is not proposed to nobody: measured.
    for (const std::string& other : {std::string(), std::string("/elsewhere/x.swf\t1\t1.0")}) {
        ASSERT_TRUE(WriteRememberedRjRn({2e-12, 3e-3, other}));
        ASSERT_EQ(Test({"/s", "cap.swf"}), 0);
        EXPECT_EQ(si.RjRMSInput, 0.0);
        EXPECT_NEAR(si.RnRMSInput, 4e-3, 1e-12);
    }

    // "Compute" stores 0.
    ASSERT_EQ(Test({"/s", "cap.swf"}, {{.control = RJ_RN_SEL_COMPUTE, .value = 1}, ok, ok}), 0);
    EXPECT_EQ(si.RjRMSInput, 0.0);
    EXPECT_NEAR(si.RnRMSInput, 4e-3, 1e-12);

    // /Rj on the command line: no Rj prompt, so the first answer is Rn's.
    ASSERT_EQ(Test({"/Rj", "6", "/s", "cap.swf"}, {typed(9.0), ok}), 0);
    EXPECT_NEAR(si.RjRMSInput, 6e-12, 1e-18);
    EXPECT_NEAR(si.RnRMSInput, 9e-6, 1e-12);

    // A batch (/t) asks nothing: the answers stay unread and the proposals
    // stand, a remembered one only when it is this capture's.
    for (const bool ours : {false, true}) {
        ASSERT_TRUE(WriteRememberedRjRn({2e-12, 3e-3, ours ? here : std::string()}));
        ASSERT_EQ(Test({"/s", "cap.swf", "/t", (program_ / "templates/PCIe_5GT/Ask.dat").string()},
                       {typed(8.0), ok}),
                  0);
        EXPECT_EQ(si.RjRMSInput, ours ? 2e-12 : 0.0);
        EXPECT_NEAR(si.RnRMSInput, 4e-3, 1e-12);
    }

    // A failed test leaves the remembered values alone.
    ASSERT_TRUE(WriteRememberedRjRn({2e-12, 3e-3}));
    WriteFile(data_ / "bad.swf", "garbage");
    ASSERT_EQ(Test({"/s", "bad.swf"}), 0);
    EXPECT_EQ(ReadRememberedRjRn().rj, 2e-12);
    EXPECT_EQ(ReadRememberedRjRn().rn, 3e-3);
}

}  // namespace
