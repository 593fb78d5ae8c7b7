// What a headless run says about its command line and its files: the usage
// on request, one line for an unknown switch, the paths it used, a folder
// that does not exist, a template it did not find.
#include <gtest/gtest.h>

#include "GenerateReport.hpp"
#include "cmdline.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;

class CommandMessagesTest : public ShippedRoadTest {
  protected:
    // A silent run with the report r.txt in `folder`; its rows.
    std::vector<Row> Silent(std::vector<std::string> args, const fs::path& folder) {
        std::vector<std::string> all = {"/SM", "/nf", "/o", "r.txt"};
        all.insert(all.end(), args.begin(), args.end());
        fs::remove(folder / "r.txt");
        Run(all);
        return ReportRows(folder / "r.txt");
    }
    std::string ProgramLog() const { return ReadFile(program_ / std::string(kErrorLogName)); }
};

TEST_F(CommandMessagesTest, HelpPrintsTheUsageAndRunsNothing) {
    for (const char* h : {"--help", "-h"}) {
        SCOPED_TRACE(h);
        testing::internal::CaptureStdout();
        EXPECT_EQ(Run({h}), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, UsageText("corvane"));
        EXPECT_FALSE(fs::exists(program_ / std::string(kErrorLogName)));
    }
}

TEST_F(CommandMessagesTest, UnknownSwitchIsOneLineInTheRowAndTheLog) {
    siggen::write_swf((data_ / "cap.swf").string(),
                      siggen::generate_nrz(NominalNrz(200e-12)).diff, 25e-12);
    const auto rows = Silent({"/d", data_.string(), "/x", "/t", "PCIe_5GT/TX_Jitter", "/s",
                              "cap.swf"},
                             data_);
    Rebaseline();  // the analysis library's working state after its first analysis
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["Pass / Fail"],
              "Unknown command-line option \"/x\". corvane --help lists the options.");
    EXPECT_EQ(ProgramLog().find("Usage"), std::string::npos) << ProgramLog();
}

// Relative names are taken from the program's folder: the message gives the
// path it used. A /d folder that does not exist says so.
TEST_F(CommandMessagesTest, MessagesGiveThePathsUsed) {
    const auto rows = Silent({"/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"}, program_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0]["Pass / Fail"].find("\"" + (program_ / "cap.csv").string() + "\""),
              std::string::npos)
        << rows[0]["Pass / Fail"];

    Silent({"/d", "gone", "/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"}, program_ / "gone");
    EXPECT_NE(ProgramLog().find("The folder \"gone\" given with /d does not exist (looked for \"" +
                                (program_ / "gone").string() +
                                "\"); the capture \"cap.csv\" was not read."),
              std::string::npos)
        << ProgramLog();
}

TEST_F(CommandMessagesTest, MissingTemplateSaysWhereItLooked) {
    siggen::write_swf((data_ / "cap.swf").string(),
                      siggen::generate_nrz(NominalNrz(200e-12)).diff, 25e-12);
    const auto rows =
        Silent({"/d", data_.string(), "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jiter"}, data_);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]["Pass / Fail"],
              "Error accessing template file \"templates/PCIe_5GT/TX_Jiter.dat\": no such file; "
              "looked for \"" +
                  (program_ / "templates/PCIe_5GT/TX_Jiter.dat").string() + "\".");
}

}  // namespace

namespace {

// A silent line the run cannot carry out as written exits with status 3 and
// says why on stderr (once status 0 and nothing on stderr): an unknown
// switch, a value switch at the end of the line (once ignored without a
// word), a template or a capture that is not there (a folder is none). A
// line it can carry out exits 0 with stderr empty.
TEST_F(CommandMessagesTest, SilentLineThatCannotBeCarriedOutExitsThreeNamingWhy) {
    siggen::write_swf((data_ / "cap.swf").string(), siggen::generate_nrz(NominalNrz(200e-12)).diff,
                      25e-12);
    fs::copy_file(data_ / "cap.swf", data_ / "cap2.swf");
    fs::create_directories(data_ / "sub");
    const std::string d = data_.string();
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* said;  // on stderr; empty: stderr is empty
    } const cases[] = {
        {{"/d", d, "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jitter"}, 0, ""},
        {{"/d", d, "/x", "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jitter"},
         3,
         "Unknown command-line option \"/x\""},
        {{"/d", d, "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jitter", "/t"},
         3,
         "/t takes a value, and it is the last argument: /t is ignored."},
        {{"/d", d, "/t", "PCIe_5GT/TX_Jitter", "/s", "cap.swf", "/Rj"},
         3,
         "/Rj takes a value, and it is the last argument: /Rj is ignored."},
        {{"/d", d, "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jiter"},
         3,
         "Error accessing template file \"templates/PCIe_5GT/TX_Jiter.dat\""},
        {{"/d", d, "/s", "gone.swf", "/t", "PCIe_5GT/TX_Jitter"}, 3, "gone.swf"},
        // A folder named as the capture, a forwarded clock that is not there:
        // once exit 0.
        {{"/d", d, "/s", "sub", "/t", "PCIe_5GT/TX_Jitter"}, 3, "not a regular file"},
        {{"/d", d, "/s", "cap.swf", "/cs", "noclock.swf", "/t", "PCIe_5GT/TX_Jitter"},
         3,
         "noclock.swf\": cannot be opened"},
        // Two values for one setting: one was dropped without a word.
        {{"/d", d, "/s", "cap.swf", "/s", "cap2.swf", "/t", "PCIe_5GT/TX_Jitter"},
         3,
         "/s is given twice (\"cap.swf\", then \"cap2.swf\"): one run takes one; \"cap2.swf\" "
         "is used."},
        {{"/d", d, "/s", "cap.swf", "/t", "PCIe_2.5GT/TX_Eye", "/t", "PCIe_5GT/TX_Jitter"},
         3,
         "/t is given twice (\"PCIe_2.5GT/TX_Eye\", then \"PCIe_5GT/TX_Jitter\")"},
        {{"/d", d, "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jitter", "/o", "r2.txt"},
         3,
         "/o is given twice (\"r.txt\", then \"r2.txt\")"},
        // A number given again overrides (logged): a line of defaults and changes.
        {{"/d", d, "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jitter", "/si", "25", "/si", "10"}, 0, ""},
        {{"/d", d, "/s", "", "/t", "PCIe_5GT/TX_Jitter"},
         3,
         "/s is given an empty value: /s is ignored."},
        {{"/d", d, "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jitter", "/o", ""},
         3,
         "/o is given an empty value: /o is ignored."},
        // Half a pair: once an "Unspecified File" row, or no run, exit 0.
        {{"/d", d, "/p", "cap.swf", "/t", "PCIe_5GT/TX_Jitter"},
         3,
         "/p names one leg of the data pair, and no /n names the other"},
        {{"/d", d, "/n", "cap.swf", "/t", "PCIe_5GT/TX_Jitter"},
         3,
         "/n names one leg of the data pair, and no /p names the other"},
        {{"/d", d, "/p", "cap.swf", "/n", "cap2.swf", "/cp", "cap.swf", "/t",
          "PCIe_5GT/TX_Jitter"},
         3,
         "/cp names one leg of the clock pair, and no /cn names the other"},
        {{"/d", d, "/s", "cap.swf", "/cp", "cap.swf", "/cn", "cap2.swf", "/t",
          "PCIe_5GT/TX_Jitter"},
         3,
         "/s names one data file, and a clock given with /cp or /cn reads the data as a pair"},
        // The same value twice is one value.
        {{"/d", d, "/s", "cap.swf", "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jitter", "/si", "25",
          "/si", "25.0"},
         0,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> all = {"/SM", "/nf", "/o", "r.txt"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        corvane::ui::ResetRunTime();
        testing::internal::CaptureStderr();
        const int code = Run(all);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code);
        if (*c.said)
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
    }
    Rebaseline();
}

// A /d folder that does not exist stops the run before anything is read,
// even when the capture and the report are named by absolute paths (once a
// row said the capture was not read, and a second row judged it).
TEST_F(CommandMessagesTest, MissingFolderStopsTheRunBeforeReading) {
    siggen::write_swf((data_ / "cap.swf").string(), siggen::generate_nrz(NominalNrz(200e-12)).diff,
                      25e-12);
    const fs::path report = data_ / "r.txt";
    corvane::ui::ResetRunTime();
    testing::internal::CaptureStderr();
    const int code =
        Run({"/SM", "/nf", "/d", (root_ / "gone").string(), "/s", (data_ / "cap.swf").string(),
             "/t", "PCIe_5GT/TX_Jitter", "/o", report.string()});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 3);
    EXPECT_NE(err.find("given with /d does not exist"), std::string::npos) << err;
    for (const Row& row : ReportRows(report))
        EXPECT_TRUE(row["Pass / Fail"] != "Pass" && row["Pass / Fail"] != "Fail")
            << row["Pass / Fail"];
}

// Without /t the template the saved settings selected is used: the log
// names it, and so does stderr under /SM.
TEST_F(CommandMessagesTest, RunWithoutTemplateNamesTheOneUsed) {
    siggen::write_swf((data_ / "cap.swf").string(), siggen::generate_nrz(NominalNrz(200e-12)).diff,
                      25e-12);
    corvane::ui::ResetRunTime();
    testing::internal::CaptureStderr();
    Silent({"/d", data_.string(), "/s", "cap.swf"}, data_);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string said =
        "No template is named with /t: the template the saved settings "
        "selected, \"";
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_NE(ProgramLog().find(said), std::string::npos) << ProgramLog();
    Rebaseline();
}

}  // namespace

namespace {

// A forwarded clock that the template's road does not use is named in the
// log (once ignored without a word on the eye library's road).
TEST_F(CommandMessagesTest, ForwardedClockTheRoadDoesNotUseIsNamed) {
    siggen::NrzConfig n = NominalNrz(400e-12);
    n.bits = 8000;
    siggen::write_swf((data_ / "cap.swf").string(), siggen::generate_nrz(n).diff, 25e-12);
    siggen::write_swf((data_ / "clk.swf").string(), siggen::generate_nrz(n).diff, 25e-12);
    Silent({"/d", data_.string(), "/s", "cap.swf", "/cs", "clk.swf", "/t", "PCIe_2.5GT/TX_Eye"},
           data_);
    const std::string log = ReadFile(data_ / std::string(kErrorLogName));
    EXPECT_NE(log.find("The forwarded clock \"" + (data_ / "clk.swf").string() +
                       "\" is not used: the eye library's full test"),
              std::string::npos)
        << log;
    Rebaseline();
}

}  // namespace

namespace {

// /t naming a file that is no template (the capture itself, a text file of
// no keys, keys under no section) is refused naming it, exit 3, nothing judged: once
// it was read as a template of no keys, every byte line logged as a key not
// read, and the capture refused against defaults it never named.
TEST_F(CommandMessagesTest, FileThatIsNoTemplateIsRefusedNamingIt) {
    siggen::write_swf((data_ / "cap.swf").string(), siggen::generate_nrz(NominalNrz(200e-12)).diff,
                      25e-12);
    WriteFile(data_ / "notes.txt", "kind nrz\nui_s 2e-10\n");
    WriteFile(data_ / "loose.dat", "VelkMaxTj = 5e-11\n");
    const struct {
        const char* name;
        const char* why;
    } cases[] = {{"cap.swf", "byte 0 is 0x00, which no text holds."},
                 {"notes.txt", "it holds no \"Key = value\" line under a [section] header."},
                 {"loose.dat", "it holds no \"Key = value\" line under a [section] header."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tpl = (data_ / c.name).string();
        corvane::ui::ResetRunTime();
        testing::internal::CaptureStderr();
        fs::remove(data_ / "r.txt");
        const int code = Run({"/SM", "/nf", "/o", "r.txt", "/d", data_.string(), "/s", "cap.swf",
                              "/t", tpl});
        const std::string err = testing::internal::GetCapturedStderr();
        const auto rows = ReportRows(data_ / "r.txt");
        const std::string said = "Template file \"" + tpl + "\" is not a template: " + c.why;
        EXPECT_EQ(code, 3);
        EXPECT_NE(err.find(said), std::string::npos) << err;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["Pass / Fail"], said);
        const std::string log = ReadFile(data_ / std::string(kErrorLogName));
        EXPECT_EQ(log.find("is not read by this template's test"), std::string::npos) << log;
        fs::remove(data_ / std::string(kErrorLogName));
    }
}

}  // namespace
