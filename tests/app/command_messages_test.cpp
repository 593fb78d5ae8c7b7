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
