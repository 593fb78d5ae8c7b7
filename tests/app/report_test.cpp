// The error log, the output report and the path rules they share.
#include <algorithm>
#include <regex>

#include "GenerateReport.hpp"
#include "Verdict.hpp"
#include "app_fixture.hpp"
#include "support/comma_locale.hpp"
#include "paths.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;

// The cases set the rules. Only '/' separates folders, so backslashes and drive letters stay in
// the name. The folder keeps its trailing slash. ".dat" is added only when the name part has no
// dot: "a.b/run1" gets it because the dot is in the folder. Only a leading '/' makes a path
// absolute.
TEST(Paths, Rules) {
    struct Case {
        std::string path, folder, name, withDat;
        bool absolute;
    };
    const Case cases[] = {
        {"/data/run1.csv", "/data/", "run1.csv", "/data/run1.csv", true},
        {"run1", "", "run1", "run1.dat", false},
        {"a.b/run1", "a.b/", "run1", "a.b/run1.dat", false},
        {"C:\\data\\x", "", "C:\\data\\x", "C:\\data\\x.dat", false},
        {"d:x.y", "", "d:x.y", "d:x.y", false},
        {"/", "/", "", "/.dat", true},
        {"", "", "", ".dat", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(NamePart(c.path), c.name) << c.path;
        EXPECT_EQ(WithDatExtension(c.path), c.withDat) << c.path;
        EXPECT_EQ(IsAbsolute(c.path), c.absolute) << c.path;
    }
    // FolderText adds one trailing slash where there is none and leaves an empty folder empty.
    // InFolder joins with one slash, keeps an absolute name as it is, and treats "C:out.txt" as
    // relative.
    EXPECT_EQ(FolderText("/data"), "/data/");
    EXPECT_EQ(FolderText("/data/"), "/data/");
    EXPECT_EQ(FolderText("rel"), "rel/");
    EXPECT_EQ(FolderText(""), "");
    EXPECT_EQ(InFolder("/data/", "out.txt"), "/data/out.txt");
    EXPECT_EQ(InFolder("/data", "out.txt"), "/data/out.txt");
    EXPECT_EQ(InFolder("/data/", "/abs/out.txt"), "/abs/out.txt");
    EXPECT_EQ(InFolder("", "out.txt"), "out.txt");
    EXPECT_EQ(InFolder("/data/", "C:out.txt"), "/data/C:out.txt");
}

TEST(Formatting, NumbersIgnoreTheProcessLocale) {
    // CommaLocale switches the process to a decimal-comma locale, and FormatC must still write a
    // point. The test is skipped when no such locale is installed.
    CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale";
    // %#.12lg keeps 12 significant digits with trailing zeros: 0.0 becomes "0" followed by a point
    // and eleven zeros.
    EXPECT_EQ(FormatC("%#.12lg", 0.0), "0.00000000000");
    EXPECT_EQ(FormatC("%#.12lg", 1e-12), "1.00000000000e-12");
    EXPECT_EQ(FormatC("%#.12lg", -4.5), "-4.50000000000");
    EXPECT_EQ(FormatC("%3.1f", 12.34), "12.3");
}

// Files refused for one reason give one cause, its differing figures as
// ranges; figures in names (a file, a frequency) are names, not figures.
TEST(Formatting, RefusedFilesShareTheirCause) {
    // One cause template with two figures; each case fills it with its own values per file.
    const std::string shortest = "The shortest interval is %s ps (%s UI of the template's 125 ps).";
    auto cause = [&](const char* ps, const char* ui) { return FormatC(shortest.c_str(), ps, ui); };
    const struct {
        std::vector<HeldFailure> failures;
        std::string grouped;
    } cases[] = {
        {{{cause("196", "1.57"), "/d/cap0.swf"},
          {cause("187.9", "1.5"), "/d/cap1.swf"},
          {cause("191.9", "1.54"), "/d/cap2.swf"}},
         cause("187.9 to 196", "1.5 to 1.57") +
             "\n3 files gave no results: cap0.swf, cap1.swf, cap2.swf."},
        {{{"Burst 1, from -0.5 us, lasts 1e+02 ns.", "/d/a.swf"},
          {"Burst 1, from 0.25 us, lasts 2e+02 ns.", "/d/b.swf"}},
         "Burst 1, from -0.5 to 0.25 us, lasts 1e+02 to 2e+02 ns.\n2 files gave no results: "
         "a.swf, b.swf."},
        // Names that hold digits stay apart.
        {{{"Cannot read \"/d/1.swf\".", "/d/1.swf"}, {"Cannot read \"/d/2.swf\".", "/d/2.swf"}},
         "Cannot read \"/d/1.swf\".\n1 file gave no results: 1.swf.\n\nCannot read "
         "\"/d/2.swf\".\n1 file gave no results: 2.swf."},
        {{{"No AC CM at 30KHz-500MHz on cap1.swf", ""},
          {"No AC CM at 30KHz-500MHz on cap2.swf", ""}},
         "No AC CM at 30KHz-500MHz on cap1.swf\n\nNo AC CM at 30KHz-500MHz on cap2.swf"},
        // Causes alike in their words but for one: two causes.
        {{{"Found 3 of 4 bursts.", "/d/a.swf"}, {"Found 2 of 4 edges.", "/d/b.swf"}},
         "Found 3 of 4 bursts.\n1 file gave no results: a.swf.\n\nFound 2 of 4 edges.\n1 file "
         "gave no results: b.swf."},
    };
    // Differing figures merge into "min to max" ranges, e.g. 196, 187.9 and 191.9 give "187.9 to
    // 196". A count line follows with the bare file names, "1 file" in the singular. Separate
    // causes are divided by a blank line, and failures with an empty path get no count line.
    for (const auto& c : cases) EXPECT_EQ(GroupedFailures(c.failures), c.grouped);
}

TEST(Formatting, CellsHaveNoLineBreaks) {
    // A run of \r, \n and \t becomes one space. Leading and trailing whitespace is trimmed, so
    // text that is all whitespace becomes empty.
    EXPECT_EQ(CleanCell("a\r\n\tb\nc"), "a b c");
    EXPECT_EQ(CleanCell("\n  text \r\n"), "text");
    EXPECT_EQ(CleanCell("\n\t"), "");
}

// Each test starts the program with run1.swf in program_ and the report name out.txt. Without a
// folder, rows land in program_/out.txt, next to the data file.
class ReportTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        ASSERT_EQ(StartUp(), 0);
        corvane::app::Settings().setup_info.DataFile = (program_ / "run1.swf").string();
        corvane::app::Settings().gspcOutName = "out.txt";
    }
    // Sets the fields the report variant is chosen from. The data-valid flag, the separation
    // option and setup_info's DFE order are reset first, so an earlier eye or CDR selection does
    // not carry into the next call.
    void Select(ReportVariant v) {
        auto& settings = corvane::app::Settings();
        auto& record = corvane::app::Record();
        record.giVelkDataValid = 1;
        settings.setup_info.OfferVelkSeparationOption = 1;
        settings.setup_info.DFEOrderOfOperation = 0;
        switch (v) {
            case ReportVariant::Ssc: settings.setup_info.TestType = kTestSsc; break;
            case ReportVariant::Lfps: settings.setup_info.TestType = kTestLfps; break;
            case ReportVariant::Pwm: settings.setup_info.TestType = kTestPwm; break;
            case ReportVariant::Base: settings.setup_info.TestType = kTestBase; break;
            case ReportVariant::FullVelk: settings.setup_info.TestType = kTestFull; break;
            // The CDR variant sets DFE order 2 in both setup_info and the comp parameters.
            case ReportVariant::FullVelkCdr:
                settings.setup_info.TestType = kTestFull;
                settings.setup_info.DFEOrderOfOperation = 2;
                settings.gsVelkGenCompParams.iDFEOrderOfOperation = 2;
                break;
            case ReportVariant::FullEye:
                settings.setup_info.TestType = kTestFull;
                settings.setup_info.OfferVelkSeparationOption = 0;
                record.giVelkDataValid = 0;
                break;
        }
    }
    // The report's lines as read back from program_/out.txt.
    std::vector<std::string> Rows() { return Lines(ReadFile(program_ / "out.txt")); }
};

TEST_F(ReportTest, EveryVariantHasMatchingCells) {
    // Column counts per variant. In every variant the header, data row and error row have that
    // count, with the version four cells from the end and the time last.
    const std::pair<ReportVariant, std::size_t> variants[] = {
        {ReportVariant::Ssc, 12},      {ReportVariant::Lfps, 19},
        {ReportVariant::Pwm, 20},      {ReportVariant::Base, 22},
        {ReportVariant::FullVelk, 43}, {ReportVariant::FullVelkCdr, 54},
        {ReportVariant::FullEye, 35},
    };
    for (const auto& [v, columns] : variants) {
        Select(v);
        EXPECT_EQ(CurrentReportVariant(), v);
        const auto header = Cells(Lines(ReportHeader(v))[0]);
        EXPECT_EQ(header.size(), columns);
        EXPECT_EQ(header[0], "File Name");
        EXPECT_EQ(header[1], "Pass / Fail");
        EXPECT_EQ(header[columns - 4], "Corvane Version");
        EXPECT_EQ(header[columns - 1], "Time");
        const auto data = Cells(Lines(ReportDataRow(v))[0]);
        EXPECT_EQ(data.size(), columns);
        EXPECT_EQ(data[columns - 4], "4.0.51");
        // The error row puts the message, without its trailing newline, in the Pass / Fail cell
        // and leaves the next cell empty.
        const auto error = Cells(Lines(ReportErrorRow(v, "It failed.\n"))[0]);
        EXPECT_EQ(error.size(), columns);
        EXPECT_EQ(error[1], "It failed.");
        EXPECT_EQ(error[2], "");
    }
    Select(ReportVariant::FullVelkCdr);
    const auto header = Cells(Lines(ReportHeader(ReportVariant::FullVelkCdr))[0]);
    EXPECT_EQ(header[7], "Min Eye Width");
    EXPECT_EQ(header[8], "Sample Location");
    Select(ReportVariant::Base);
    // AC CM titles come from the filter frequencies: 4e9 gives "4GHz", and 30000 and 5e8 give
    // "30kHz - 500MHz".
    corvane::app::Settings().setup_info.ACCommonModeLPFilterFreq = 4e9;
    corvane::app::Settings().setup_info.ACCommonModeBPFilterLowFreq = 30000;
    corvane::app::Settings().setup_info.ACCommonModeBPFilterHighFreq = 5e8;
    const auto base = Cells(Lines(ReportHeader(ReportVariant::Base))[0]);
    EXPECT_EQ(base[5], "AC CM 4GHz Vpp");
    EXPECT_EQ(base[6], "AC CM 30kHz - 500MHz Vpp");
}

TEST_F(ReportTest, HeaderOnlyIntoAnEmptyFile) {
    Select(ReportVariant::Ssc);
    corvane::app::Record().giSSCVerdict = 1;
    corvane::app::Record().sLfResults.iOverallResult = 0;  // the SSC row reads its own verdict
    // The file does not exist yet, so the first call writes the SSC header and its row.
    generate_output_report("", "out.txt", "");
    // BeginReportEvent comes before each further report, so each call is its own event and writes
    // its own row.
    BeginReportEvent();
    Select(ReportVariant::Lfps);
    generate_output_report("", "out.txt", "");
    BeginReportEvent();
    generate_output_report("", "out.txt", "");
    // Five rows: the SSC header and row, then the LFPS header and two LFPS rows.
    const auto rows = Rows();
    // Each type's rows under its own titles: the second's written before its
    // first row only.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(Cells(rows[0]).size(), 12u);
    EXPECT_EQ(Cells(rows[1])[1], "Pass");
    EXPECT_EQ(rows[2], Lines(ReportHeader(ReportVariant::Lfps))[0]);
    EXPECT_EQ(Cells(rows[3])[1], "Fail");
    EXPECT_EQ(Cells(rows[3]).size(), 19u);
    EXPECT_EQ(Cells(rows[4])[1], "Fail");
    EXPECT_EQ(Cells(rows[4]).size(), 19u);
}

TEST_F(ReportTest, EqualiserAndPatternCells) {
    Select(ReportVariant::FullVelk);
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    auto cells = [&] { return Cells(Lines(ReportDataRow(ReportVariant::FullVelk))[0]); };
    const auto header = Cells(Lines(ReportHeader(ReportVariant::FullVelk))[0]);
    auto at = [&](const char* name) {
        return std::size_t(std::find(header.begin(), header.end(), name) - header.begin());
    };
    // A 0xFF preset and lane, CTLE index -1, and DFE marked applied with no filter parameters: the
    // index, both taps and the extrapolated eye height read "no", and the DC gain reads 0.
    record.gsVelkCompData.sPatternDecode.ucPreset = 0xFF;
    record.gsVelkCompData.sPatternDecode.ucLane = 0xFF;
    record.gsVelkCompData.iCTLEIndex = -1;
    record.gsVelkCompData.iDFEApplied = 1;  // but no DFE record
    auto c = cells();
    EXPECT_EQ(c[at("CP Preset")], "0xFF");
    EXPECT_EQ(c[at("CP Lane")], "0xFF");
    EXPECT_EQ(c[at("CTLE Index")], "no");
    EXPECT_EQ(c[at("CTLE DC Gain")], "0.00000000000");
    EXPECT_EQ(c[at("DFE Tap1")], "no");
    EXPECT_EQ(c[at("DFE Tap2")], "no");
    EXPECT_EQ(c[at("Extrapolated Eye Height")], "no");

    VelkDFEFilterParams dfe{};
    dfe.afTapMax[0] = 0.03f;
    dfe.afDFETapValues[0] = 0.0123f;
    dfe.afDFETapValues[1] = 0.02f;  // tap 2 has no range: not used
    VelkCTLEFilterParams ctle{};
    ctle.fAdc = 0.5f;
    settings.gsVelkGenCompParams.psDFEFilterParams = &dfe;
    settings.gsVelkGenCompParams.psCTLEFilterParams = &ctle;
    record.gsVelkCompData.sPatternDecode.ucPreset = 10;
    record.gsVelkCompData.sPatternDecode.ucLane = 8;
    record.gsVelkCompData.iCTLEIndex = 0;
    c = cells();
    // A preset of 10 is printed in decimal; the lane is printed in two-digit hex, so 8 becomes
    // "0x08".
    EXPECT_EQ(c[at("CP Preset")], "10");
    EXPECT_EQ(c[at("CP Lane")], "0x08");
    // CTLE index 0 reads "unused", while 4 reads "4".
    EXPECT_EQ(c[at("CTLE Index")], "unused");
    EXPECT_EQ(c[at("CTLE DC Gain")], "0.500000000000");
    // Tap 1's 0.0123 is printed as 12.3, i.e. 0.0123 * 1000 with one decimal.
    EXPECT_EQ(c[at("DFE Tap1")], "12.3");
    EXPECT_EQ(c[at("DFE Tap2")], "no");
    record.gsVelkCompData.iCTLEIndex = 4;
    record.gsVelkCompData.iDFEApplied = 0;
    c = cells();
    EXPECT_EQ(c[at("CTLE Index")], "4");
    EXPECT_EQ(c[at("DFE Tap1")], "no");
    // The pointers are cleared so that the shared settings keep no address of this test's locals.
    settings.gsVelkGenCompParams.psDFEFilterParams = nullptr;
    settings.gsVelkGenCompParams.psCTLEFilterParams = nullptr;
}

// The time-domain-CDR row's eye heights come from the range-max composite
// and from the extrapolated eye height; a template that runs neither (the
// centre-min margins, no extrapolation) measured none of them, and its row
// says so instead of a 0 that reads as a closed eye.
TEST_F(ReportTest, EyeHeightsNotMeasuredSaySo) {
    Select(ReportVariant::FullVelkCdr);
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    const auto header = Cells(Lines(ReportHeader(ReportVariant::FullVelkCdr))[0]);
    const char* names[] = {"Eye Height Top", "Eye Height Bottom", "Eye Height Top (BER)",
                           "Eye Height Bottom (BER)"};
    auto cell = [&](const char* name) {
        const auto c = Cells(Lines(ReportDataRow(ReportVariant::FullVelkCdr))[0]);
        return c[std::size_t(std::find(header.begin(), header.end(), name) - header.begin())];
    };
    settings.gsVelkGenCompParams.eVoltageMarginType = Velk_CENTER_MIN;
    settings.gsVelkGenCompParams.psEHExParams = nullptr;
    // Centre-min margins with no extrapolation parameters: all four eye-height cells read "not
    // measured".
    for (const char* name : names) EXPECT_EQ(cell(name), "not measured") << name;

    VelkEHExParams ex{};
    settings.gsVelkGenCompParams.eVoltageMarginType = Velk_RANGE_MAX;
    // With range-max margins and extrapolation parameters present, judge_full_test lets the
    // measured heights through; 0.25 prints as "0.250000000000", 12 significant digits.
    settings.gsVelkGenCompParams.psEHExParams = &ex;
    record.gsVelkCompData.fEyeHeightTop = 0.25f;
    record.gsVelkCompData.fEyeHeightBottomBER = 0.125f;
    record.gsVelkCompData.sEHExResults.sLogicHigh.dMeanLevel =
        0.4;  // levels the fits could tell apart
    record.gsVelkCompData.sEHExResults.sLogicLow.dMeanLevel = -0.4;
    judge_full_test();
    EXPECT_EQ(cell("Eye Height Top"), "0.250000000000");
    EXPECT_EQ(cell("Eye Height Bottom (BER)"), "0.125000000000");
    // The pointer to the local ex is cleared before the test returns.
    settings.gsVelkGenCompParams.psEHExParams = nullptr;
}

TEST_F(ReportTest, EyeLibraryJitterUsesTheAnalysedInterval) {
    Select(ReportVariant::FullEye);
    auto& settings = corvane::app::Settings();
    auto& capture = corvane::app::Capture();
    auto& record = corvane::app::Record();
    capture.gdSampleInterval = 25e-12;
    // Jitter figures are counted in samples of the analysed interval, 12.5 ps, not the 25 ps
    // capture interval.
    record.gdAnalysedSampleInterval = 12.5e-12;  // interpolated once
    settings.setup_info.TargetUnitInterval = 100e-12;
    record.calc_data.sEyeResults.dMaxPeakPeak = 2;
    record.calc_data.sEyeResults.dRmsJitter = 0.5;
    record.giVelkDataValid = 0;  // the eye library's road, judged
    judge_full_test();
    const auto c = Cells(Lines(ReportDataRow(ReportVariant::FullEye))[0]);
    // Peak-to-peak: 2 * 12.5 = 25 ps. Eye width: 100 - 25 = 75 ps. RMS per edge: 0.5 * 12.5 = 6.25
    // ps, in cell 28.
    EXPECT_EQ(c[2], "25.0000000000");       // Max Peak-to-Peak Jitter, ps
    EXPECT_EQ(c[14], "75.0000000000");      // Min Eye Width
    EXPECT_EQ(c[2 + 26], "6.25000000000");  // RMS Jitter Per Edge
    // Jitter wider than the UI closes the eye: 0 wide, as judged and as the
    // other road's row says (once -25 ps).
    record.calc_data.sEyeResults.dMaxPeakPeak = 10;
    // 10 * 12.5 = 125 ps, more than the 100 ps UI, so the width would be -25 ps and is shown as 0.
    judge_full_test();
    EXPECT_EQ(Cells(Lines(ReportDataRow(ReportVariant::FullEye))[0])[14], "0.00000000000");
}

TEST_F(ReportTest, PresetRoadWritesNoRows) {
    auto& settings = corvane::app::Settings();
    // On the preset road a failure reaches the error log but writes no report file.
    settings.gbPresetRoad = true;
    BeginReportEvent();
    ReportFailure("Preset", "Cannot read preset file.", 0);
    EXPECT_FALSE(fs::exists(program_ / "out.txt"));
    EXPECT_NE(ReadFile(program_ / kErrorLogName).find("Cannot read preset file."),
              std::string::npos);
    // A preset template used by a test reports its failures.
    settings.gbPresetRoad = false;
    // Off the preset road, a preset test type writes a header and one row.
    settings.setup_info.TestType = kTestPreset;
    BeginReportEvent();
    ReportFailure("Run", "No data file loaded.", 0);
    ASSERT_EQ(Rows().size(), 2u);
}

TEST_F(ReportTest, OneRowPerFailureEvenWithAnUnwritableLog) {
    auto& settings = corvane::app::Settings();
    auto& record = corvane::app::Record();
    Select(ReportVariant::FullVelk);
    // The data file's folder does not exist, so the error log, kept beside the data, cannot be
    // opened. Rows still go to program_/rows through gsFolderText.
    settings.setup_info.DataFile = "/nonexistent_corvane_folder/run1.swf";
    settings.gsFolderText = (program_ / "rows").string() + "/";
    fs::create_directories(program_ / "rows");
    testing::internal::CaptureStderr();
    BeginReportEvent();
    record.MessageTitle = "Load";
    // Both calls return 1 even though the log is unwritable.
    EXPECT_EQ(generate_error_report(nullptr, "Load", "Specific cause.", 0), 1);
    EXPECT_EQ(generate_output_report(settings.gsFolderText, "out.txt", "Error reading data file."),
              1);
    // One row per event: the specific cause from the error report stands, and neither the later
    // generic message nor the empty data row adds a row.
    generate_output_report(settings.gsFolderText, "out.txt", "");  // its data row is dropped too
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Can't open output file \"/nonexistent_corvane_folder/Corvane_ErrorLog.txt\""
                       " for append.\n"),
              std::string::npos);
    auto rows = Lines(ReadFile(program_ / "rows" / "out.txt"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Cells(rows[1])[1], "Specific cause.");
    // The next event writes again; a stale message does not make a good file an error.
    BeginReportEvent();
    // A new event clears the status buffer, so passing it on writes a normal row that reads Fail.
    EXPECT_TRUE(record.VelkStatusMsgReturnBuffer.empty());
    generate_output_report(settings.gsFolderText, "out.txt", record.VelkStatusMsgReturnBuffer);
    rows = Lines(ReadFile(program_ / "rows" / "out.txt"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Cells(rows[2])[1], "Fail");
}

TEST_F(ReportTest, RowsLandTogetherAndLogStaysWithTheData) {
    auto& settings = corvane::app::Settings();
    fs::create_directories(program_ / "data");
    fs::create_directories(program_ / "out");
    settings.setup_info.DataFile = (program_ / "data" / "run1.swf").string();
    // Without /d, rows go next to the data file.
    BeginReportEvent();
    // No folder is set yet, so the row goes to program_/data/out.txt, beside the data file.
    ReportFailure("Load", "First.", 0);
    const auto second = [](const fs::path& p, std::size_t line) {
        const auto lines = Lines(ReadFile(p));
        return line < lines.size() ? Cells(lines[line]) : std::vector<std::string>{};
    };
    EXPECT_EQ(Lines(ReadFile(program_ / "data" / "out.txt")).size(), 2u);
    EXPECT_EQ(second(program_ / "data" / "out.txt", 1).at(1), "First.");
    // With /d, every row goes there; the log stays next to the data file.
    settings.gsFolderText = (program_ / "out").string() + "/";
    // The folder is set, so both this failure's row and the later empty-folder call land in
    // program_/out.
    BeginReportEvent();
    ReportFailure("Load", "Second.", 0);
    BeginReportEvent();
    generate_output_report("", "out.txt", "");
    EXPECT_EQ(Lines(ReadFile(program_ / "data" / "out.txt")).size(), 2u);
    EXPECT_EQ(Lines(ReadFile(program_ / "out" / "out.txt")).size(), 3u);
    EXPECT_EQ(second(program_ / "out" / "out.txt", 1).at(1), "Second.");
    // The first cell of a data row is the full data file path.
    EXPECT_EQ(second(program_ / "out" / "out.txt", 2).at(0), settings.setup_info.DataFile);
    // The log beside the data holds a header and both failures, each message in its fifth cell.
    EXPECT_EQ(Lines(ReadFile(program_ / "data" / kErrorLogName)).size(), 3u);
    EXPECT_EQ(second(program_ / "data" / kErrorLogName, 1).at(4), "First.");
    EXPECT_EQ(second(program_ / "data" / kErrorLogName, 2).at(4), "Second.");
    // An absolute report name is used as it is.
    BeginReportEvent();
    // The absolute report name overrides the folder.
    generate_output_report(settings.gsFolderText, (program_ / "abs.txt").string(), "Third.");
    EXPECT_TRUE(fs::exists(program_ / "abs.txt"));
}

TEST_F(ReportTest, LineBreaksBecomeSpacesButPopupsKeepThem) {
    auto& record = corvane::app::Record();
    BeginReportEvent();
    // The title's tab and the message's line breaks become spaces in the log and the report row,
    // while the popup and the status buffer keep the raw text.
    ReportFailure("Title\tX", "Line one.\r\nLine two.\n", 0);
    const auto log = Lines(ReadFile(program_ / kErrorLogName));
    ASSERT_EQ(log.size(), 2u);
    const auto cells = Cells(log[1]);
    // Seven log cells, with the title in cell 3 and the message in cell 4.
    ASSERT_EQ(cells.size(), 7u);
    EXPECT_EQ(cells[3], "Title X");
    EXPECT_EQ(cells[4], "Line one. Line two.");
    EXPECT_EQ(Cells(Rows()[1])[1], "Line one. Line two.");
    ASSERT_FALSE(corvane::ui::PopupLog().empty());
    EXPECT_EQ(corvane::ui::PopupLog().back().text, "Line one.\r\nLine two.\n");
    EXPECT_EQ(record.VelkStatusMsgReturnBuffer, "Line one.\r\nLine two.\n");
}

TEST_F(ReportTest, DateAndTimeCells) {
    // TZ is set to UTC for the check, then restored or unset and re-read with tzset, so later
    // tests see the original zone.
    const char* tz = std::getenv("TZ");
    const std::string saved = tz ? tz : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    BeginReportEvent();
    generate_output_report("", "out.txt", "");
    const auto cells = Cells(Rows()[1]);
    // The date, as two-digit fields joined by slashes, is second to last; the time is last.
    EXPECT_TRUE(std::regex_match(cells[cells.size() - 2], std::regex(R"(\d\d/\d\d/\d\d)")));
    EXPECT_TRUE(std::regex_match(cells.back(), std::regex(R"(\d\d:\d\d:\d\d)")));
    if (tz)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(ReportTest, InteractiveUseWithoutOutputNameWritesOnlyTheLog) {
    // With no output name, a failure writes only the error log.
    corvane::app::Settings().gspcOutName.clear();
    BeginReportEvent();
    ReportFailure("Load", "Cause.", 0);
    EXPECT_TRUE(fs::exists(program_ / kErrorLogName));
    EXPECT_FALSE(fs::exists(program_ / "out.txt"));
}

}  // namespace
