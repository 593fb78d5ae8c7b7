// The run's other outputs, the Q-space data (/QS) and the debug waveforms
// (/ow): never written over a file the run reads or writes, refused before
// anything is written; a name an earlier run saved is not written by a run
// from the command line; relative names land in the /d folder.
#include <map>

#include "GenerateReport.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"

namespace {

using namespace corvane_test;

class OutputNamesTest : public ShippedRoadTest {
  protected:
    void SetUp() override {
        ShippedRoadTest::SetUp();
        // The shipped 5 GT/s template with its Q-space display on: a run saves its data.
        WriteFile(program_ / "templates/Test/QS.dat",
                  ReadFile(program_ / "templates/PCIe_5GT/TX_Jitter.dat") +
                      "\n[common]\nPlotQSpace = 1\n");
        siggen::NrzConfig c = NominalNrz(200e-12);
        c.bits = 2000;
        Differential(data_, c);
        WriteFile(data_ / "cap_truth.txt", "rj_rms_s 1e-12\n");
        WriteFile(config_ / "corvane/settings.ini",
                  "; Corvane settings, written by the program\n[Software\\Orvek\\Corvane]\n"
                  "HeaderLinesToSkip = u 40\n");
    }
    // Every file below the data, program and settings folders, by content.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> out;
        for (const fs::path& top : {data_, program_, config_})
            for (const auto& e : fs::recursive_directory_iterator(top))
                if (e.is_regular_file()) out[e.path().string()] = ReadFile(e.path());
        return out;
    }
    // A silent run on cap.swf; its exit status and stderr.
    int Silent(std::vector<std::string> more, std::string* err, const char* templ = "Test/QS") {
        std::vector<std::string> args = {"/SM", "/nf",     "/d", data_.string(),
                                         "/s",  "cap.swf", "/o", "r.txt"};
        if (*templ) args.insert(args.end(), {"/t", templ});
        args.insert(args.end(), more.begin(), more.end());
        corvane::ui::ResetRunTime();
        testing::internal::CaptureStderr();
        const int code = Run(args);
        *err = testing::internal::GetCapturedStderr();
        Rebaseline();
        return code;
    }
    std::string Log() const { return ReadFile(data_ / std::string(corvane::app::kErrorLogName)); }
};

// /QS and /ow naming a file the run reads or writes: refused before anything
// is tested or written, naming the switch and the file; exit 3; no file
// changes (once /QS appended 736 bytes to each, exit 0, no word).
TEST_F(OutputNamesTest, AnOutputNamingAFileTheRunReadsOrWritesIsRefused) {
    // An earlier report, the page of the capture and a log beside it.
    std::string err;
    ASSERT_EQ(Silent({}, &err), 0) << err;
    const std::string settings = (config_ / "corvane/settings.ini").string();
    const std::string rj = (config_ / "corvane/.CorvaneRjRMS").string();
    const struct {
        std::vector<std::string> args;
        std::string sw, named;
    } cases[] = {
        {{"/QS", "cap.swf"}, "/QS", "cap.swf"},
        {{"/QS", (data_ / "cap.swf").string()}, "/QS", "cap.swf"},
        {{"/QS", data_.string() + "/./cap.swf"}, "/QS", "cap.swf"},
        {{"/QS", (program_ / "templates/Test/QS.dat").string()}, "/QS", "QS.dat"},
        {{"/QS", "r.txt"}, "/QS", "r.txt"},
        {{"/QS", settings}, "/QS", "settings.ini"},
        {{"/QS", rj}, "/QS", ".CorvaneRjRMS"},
        {{"/QS", "cap_truth.txt"}, "/QS", "cap_truth.txt"},
        {{"/QS", "Corvane_ErrorLog.txt"}, "/QS", "Corvane_ErrorLog.txt"},
        {{"/QS", "cap.html"}, "/QS", "cap.html"},
        {{"/QS", "gone/q.txt"}, "/QS", "gone"},
        {{"/QS", "q_CTLE.swf", "/ow", "q"}, "/QS", "q_CTLE.swf"},
        {{"/ow", "cap"}, "/ow", "cap_"},
        {{"/ow", "lane0"}, "/ow", "lane0_CTLE.swf"},
        {{"/ow", "r.txt/x"}, "/ow", "r.txt"},
    };
    fs::copy_file(data_ / "cap.swf", data_ / "lane0_CTLE.swf");
    WriteFile(data_ / "cap_Diff.swf", "x");
    const std::string log = (data_ / std::string(corvane::app::kErrorLogName)).string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const auto before = Files();
        EXPECT_EQ(Silent(c.args, &err), 3);
        EXPECT_NE(err.find(c.sw + " \""), std::string::npos) << err;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        auto after = Files();
        // The refusal's own log line is the only change.
        EXPECT_NE(after[log].find("nothing was tested or written"), std::string::npos);
        after[log] = before.at(log);
        for (const auto& [path, text] : after)
            EXPECT_TRUE(before.contains(path) && before.at(path) == text) << path;
    }
}

// The Q-space data go where /QS names them, in the /d folder when the name is
// relative (once the program's folder), appended to a Q-space file an earlier
// run wrote; the log names the file.
TEST_F(OutputNamesTest, QSpaceDataLandInTheDataFolderAndAppend) {
    std::string err;
    ASSERT_EQ(Silent({"/QS", "q.txt"}, &err), 0) << err;
    EXPECT_FALSE(fs::exists(program_ / "q.txt"));
    const std::string first = ReadFile(data_ / "q.txt");
    ASSERT_TRUE(first.starts_with("Jitter\nLeft Slope\t")) << first.substr(0, 40);
    EXPECT_NE(
        Log().find("Q-space data of this run are appended to \"" + (data_ / "q.txt").string()),
        std::string::npos)
        << Log();
    ASSERT_EQ(Silent({"/QS", "q.txt"}, &err), 0) << err;
    EXPECT_EQ(ReadFile(data_ / "q.txt"), first + first);
    ASSERT_EQ(ReportRows(data_ / "r.txt").size(), 2u);
}

// /QS and /ow are this run's: not saved with the settings (a run without /t
// saves them), and the names an earlier run saved are not written by a run
// from the command line that does not name them; the log says so (once a run
// on another capture replaced lane0_CTLE.swf).
TEST_F(OutputNamesTest, SavedOutputNamesAreNotWrittenByLaterRuns) {
    std::string err;
    // Without /t the settings are saved.
    Silent({"/QS", "q.txt", "/ow", "lane0"}, &err, "");
    EXPECT_EQ(Settings().find("q.txt"), std::string::npos) << Settings();
    EXPECT_EQ(Settings().find("lane0"), std::string::npos) << Settings();
    // Settings an earlier version saved, with the names on.
    WriteFile(config_ / "corvane/settings.ini",
              "[Software\\Orvek\\Corvane]\nQSpaceSaveFilename = s \"" +
                  (data_ / "saved.txt").string() +
                  "\"\nQSpaceSaveState = u 1\n"
                  "DebugWaveSavePathname = s \"" +
                  (data_ / "lane0").string() + "\"\nDebugWaveSaveState = u 1\n");
    fs::copy_file(data_ / "cap.swf", data_ / "lane0_CTLE.swf");
    WriteFile(data_ / "saved.txt", "");
    const auto before = Files();
    ASSERT_EQ(Silent({}, &err), 0) << err;
    EXPECT_EQ(ReadFile(data_ / "saved.txt"), "");
    EXPECT_EQ(ReadFile(data_ / "lane0_CTLE.swf"), before.at((data_ / "lane0_CTLE.swf").string()));
    EXPECT_NE(Log().find("The saved settings save Q-space data to \"" +
                         (data_ / "saved.txt").string() + "\""),
              std::string::npos)
        << Log();
    EXPECT_NE(Log().find("The saved settings save debug waveforms as"), std::string::npos);
    // The line that names one writes there.
    ASSERT_EQ(Silent({"/QS", "saved.txt"}, &err), 0) << err;
    EXPECT_TRUE(ReadFile(data_ / "saved.txt").starts_with("Jitter\n"));
}

}  // namespace
