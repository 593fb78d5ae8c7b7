// Whole silent runs of lines that once did something else than they say: a
// relative /d, a line without a capture, a pattern of names, a pipe named as
// a file, /o naming the settings file, a template that does not run, /C
// beyond the template's filters.
#include <sys/stat.h>

#include "GenerateReport.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"

namespace {

using namespace corvane_test;

class CommandLineRunsTest : public ShippedRoadTest {
  protected:
    // A silent run from `caller` (the current folder the program is started
    // in): its exit status and stderr.
    int Silent(std::vector<std::string> args, std::string* err, const fs::path& caller = {}) {
        args.insert(args.begin(), {"/SM", "/nf"});
        fs::current_path(caller.empty() ? root_ : caller);
        corvane::ui::ResetRunTime();
        testing::internal::CaptureStderr();
        const int code = Run(args);
        *err = testing::internal::GetCapturedStderr();
        Rebaseline();
        return code;
    }
    static int Judged(const fs::path& report) {
        int n = 0;
        for (const Row& r : ReportRows(report))
            n += r["Pass / Fail"] == "Pass" || r["Pass / Fail"] == "Fail";
        return n;
    }
    void Capture(const fs::path& file, std::uint64_t seed = 1) {
        siggen::NrzConfig c = NominalNrz(200e-12, seed);
        c.bits = 2000;
        fs::create_directories(file.parent_path());
        siggen::write_swf(file.string(), siggen::generate_nrz(c).diff, 25e-12);
    }
};

// A relative /d is the program folder's, where the run reads and writes:
// looked for there too (once it was looked for in the caller's folder, so
// --help's example failed from anywhere else, and a folder the caller had
// passed the check and was then not the one used).
TEST_F(CommandLineRunsTest, RelativeFolderIsLookedForWhereItIsUsed) {
    Capture(program_ / "captures/cap.swf");
    const std::vector<std::string> line = {"/d", "captures",           "/s", "cap.swf",
                                           "/t", "PCIe_5GT/TX_Jitter", "/o", "r.txt"};
    std::string err;
    EXPECT_EQ(Silent(line, &err, data_), 0) << err;
    EXPECT_EQ(Judged(program_ / "captures/r.txt"), 1);

    // The caller's folder of that name is not the one the names are taken in.
    fs::create_directories(data_ / "elsewhere");
    Capture(data_ / "elsewhere/cap.swf");
    std::vector<std::string> other = line;
    other[1] = "elsewhere";
    EXPECT_EQ(Silent(other, &err, data_), 3);
    EXPECT_NE(err.find("The folder \"elsewhere\" given with /d does not exist (looked for \"" +
                       (program_ / "elsewhere").string() + "\")"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(data_ / "elsewhere/r.txt"));
}

// A silent line that names no capture says so and exits 3 (once it did
// nothing, exit 0, no word).
TEST_F(CommandLineRunsTest, SilentLineWithoutACaptureIsRefused) {
    std::string err;
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"/d", data_.string(), "/t", "PCIe_5GT/TX_Jitter", "/o", "r.txt"},
          {"/d", data_.string(), "/s", "/t", "PCIe_5GT/TX_Jitter"}}) {
        EXPECT_EQ(Silent(line, &err), 3);
        EXPECT_NE(err.find("No capture is named"), std::string::npos) << err;
    }
}

// Any '*' or '?' in the capture's name is a pattern of names in its folder
// (once only a leading '*' was: "lane*.swf" tested nothing, exit 0); a pattern
// that matches nothing exits 3, as a missing file does.
TEST_F(CommandLineRunsTest, APatternOfNamesTestsEachFileItMatches) {
    Capture(data_ / "lane0.swf", 1);
    Capture(data_ / "lane1.swf", 2);
    Capture(data_ / "other.swf", 3);
    Capture(data_ / "sub/lane7.swf", 4);
    const struct {
        std::string pattern;
        int code, judged;
    } cases[] = {
        {"lane*.swf", 0, 2},     {"lane?.swf", 0, 2}, {"*ane1.swf", 0, 1},
        {"sub/lane*.swf", 0, 1}, {"*.swf", 0, 3},     {"gone*.swf", 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        fs::remove(data_ / "r.txt");
        std::string err;
        EXPECT_EQ(Silent({"/d", data_.string(), "/s", c.pattern, "/t", "PCIe_5GT/TX_Jitter", "/o",
                          "r.txt"},
                         &err),
                  c.code)
            << err;
        EXPECT_EQ(Judged(data_ / "r.txt"), c.judged);
    }
}

// A pipe named as the capture or the report is refused before it is opened
// (once the run waited on it for good).
TEST_F(CommandLineRunsTest, APipeIsNoCaptureNorReport) {
    Capture(data_ / "cap.swf");
    ASSERT_EQ(::mkfifo((data_ / "pipe").c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"/s", "pipe", "/o", "r.txt"}, "is no regular file"},
        {{"/p", "cap.swf", "/n", "pipe", "/o", "r.txt"}, "is no regular file"},
        {{"/s", "cap.swf", "/o", "pipe"}, "given with /o is no regular file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"/d", data_.string(), "/t", "PCIe_5GT/TX_Jitter"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string err;
        EXPECT_EQ(Silent(args, &err), 3);
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        EXPECT_NE(err.find("pipe"), std::string::npos) << err;
    }
}

// /o naming the settings file, there or not, is refused: the file is neither
// made a report nor its row lost to the settings save.
TEST_F(CommandLineRunsTest, ReportNamingTheSettingsFileIsRefused) {
    Capture(data_ / "cap.swf");
    const fs::path settings = config_ / "corvane/settings.ini";
    for (bool template_named : {true, false}) {
        SCOPED_TRACE(template_named);
        // The settings folder is there; the file not yet.
        fs::create_directories(settings.parent_path());
        fs::remove(settings);
        std::vector<std::string> args = {"/d",      data_.string(), "/s",
                                         "cap.swf", "/o",           settings.string()};
        if (template_named) args.insert(args.end(), {"/t", "PCIe_5GT/TX_Jitter"});
        std::string err;
        EXPECT_EQ(Silent(args, &err), 2);
        EXPECT_NE(err.find("is the settings file"), std::string::npos) << err;
        EXPECT_TRUE(ReportRows(settings).empty());
    }
}

// A template that does not run refuses the line under /SM with exit 3, for a
// value it refuses as for a file that is no template (once 0 and 3).
TEST_F(CommandLineRunsTest, ATemplateThatDoesNotRunExits3) {
    Capture(data_ / "cap.swf");
    const std::string shipped = ReadFile(program_ / "templates/PCIe_5GT/TX_Jitter.dat");
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string t = shipped;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    AddTemplate("Test", "q.dat", with("TargetQValue = -7.03", "TargetQValue = -703"));
    AddTemplate("Test", "value.dat",
                with("TargetUnitInterval = 2e-10", "TargetUnitInterval = 2e-10x"));
    AddTemplate("Test", "none.dat", "0 1\n1 2\n");
    for (const char* t : {"Test/q", "Test/value", "Test/none"}) {
        SCOPED_TRACE(t);
        fs::remove(data_ / "r.txt");
        std::string err;
        EXPECT_EQ(Silent({"/d", data_.string(), "/s", "cap.swf", "/t", t, "/o", "r.txt"}, &err), 3);
        EXPECT_EQ(Judged(data_ / "r.txt"), 0);
    }
}

// /C beyond the template's CTLE filters is refused naming /C and the count
// (once filter 1's figures were reported as "CTLE Index 99"); /C -1 is an
// invalid value (once taken as the search without a word).
TEST_F(CommandLineRunsTest, CtleIndexBeyondTheTemplatesFilters) {
    Capture(data_ / "cap.swf");
    const struct {
        std::string index, said;
    } cases[] = {
        {"99", "/C 99 names no CTLE filter of the template, which has 7 (/C 1 to 7"},
        {"8", "/C 8 names no CTLE filter"},
        {"-1", "Invalid value \"-1\" for /C."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        fs::remove(data_ / "r.txt");
        std::string err;
        EXPECT_EQ(Silent({"/d", data_.string(), "/s", "cap.swf", "/t", "PCIe_8GT/TX_CTLE_DFE", "/o",
                          "r.txt", "/C", c.index},
                         &err),
                  3);
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
        if (c.index != "-1") {
            const auto rows = ReportRows(data_ / "r.txt");
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_NE(rows[0]["Pass / Fail"].find(c.said), std::string::npos);
        }
    }
}

// A long capture far slower than the template is refused by its rate on every
// road, naming its shortest interval and the template's UI (the general
// compliance road once sized its crossings by the template's UI before
// looking and said "Memory allocation failed").
TEST_F(CommandLineRunsTest, LongSlowCaptureIsRefusedByItsRate) {
    const struct {
        double ui, dt;
        std::size_t bits;
    } captures[] = {{1e-6, 100e-9, 100000}, {10e-6, 1e-6, 20000}};
    const struct {
        const char* templ;
        const char* ui;
    } roads[] = {{"PCIe_5GT/TX_Jitter", "template's 200 ps"},
                 {"PCIe_8GT/Base", "template's 125 ps"},
                 {"PCIe_2.5GT/TX_Eye", "template's 400 ps"}};
    for (const auto& c : captures) {
        siggen::NrzConfig n = NominalNrz(c.ui);
        n.sample_interval_s = c.dt;
        n.bits = c.bits;
        const siggen::Capture cap = siggen::generate_nrz(n);
        siggen::write_swf((data_ / "slow.swf").string(), cap.diff, cap.sample_interval_s);
        for (const auto& r : roads) {
            SCOPED_TRACE(testing::Message() << c.ui << " s UI, " << r.templ);
            fs::remove(data_ / "r.txt");
            std::string err;
            EXPECT_EQ(Silent({"/d", data_.string(), "/s", "slow.swf", "/t", r.templ, "/o", "r.txt"},
                             &err),
                      0)
                << err;
            const auto rows = ReportRows(data_ / "r.txt");
            ASSERT_EQ(rows.size(), 1u);
            const std::string& said = rows[0]["Pass / Fail"];
            EXPECT_NE(said.find("not at the template's rate"), std::string::npos) << said;
            EXPECT_NE(said.find(r.ui), std::string::npos) << said;
            // One capture UI, each crossing placed within the sample interval it lies in.
            const std::string lead = "hortest interval between crossings is ";
            const auto at = said.find(lead);
            ASSERT_NE(at, std::string::npos) << said;
            const double shortest = std::stod(said.substr(at + lead.size())) * 1e-12;
            EXPECT_GT(shortest, c.ui - 2 * c.dt) << said;
            EXPECT_LT(shortest, c.ui + 2 * c.dt) << said;
        }
    }
}

// Rows go under their own road's column titles: a run refused before its
// template was read (a missing /d, a missing template) wrote titles of a road
// it never ran, and a later run's rows were appended under them.
TEST_F(CommandLineRunsTest, RowsFollowTheirOwnRoadsTitles) {
    Capture(data_ / "cap.swf");
    const std::string d = data_.string();
    const std::vector<std::string> good = {"/d", d, "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jitter"};
    std::string err;
    const auto run = [&](std::vector<std::string> line, const char* report) {
        line.insert(line.end(), {"/o", (data_ / report).string()});
        return Silent(line, &err);
    };
    ASSERT_EQ(run(good, "fresh.txt"), 0) << err;
    const std::string titles = Lines(ReadFile(data_ / "fresh.txt"))[0];
    const struct {
        std::vector<std::string> line;
        const char* said;
    } refused[] = {
        {{"/d", d, "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jiter"}, "no such file"},
        {{"/d", (data_ / "gone").string(), "/s", "cap.swf", "/t", "PCIe_5GT/TX_Jitter"},
         "given with /d does not exist"},
    };
    for (const auto& first : refused) {
        SCOPED_TRACE(first.said);
        fs::remove(data_ / "r.txt");
        EXPECT_EQ(run(first.line, "r.txt"), 3);
        for (int k = 0; k < 2; ++k) EXPECT_EQ(run(good, "r.txt"), 0) << err;
        const auto lines = Lines(ReadFile(data_ / "r.txt"));
        // The refused row under the titles it was written with, then the
        // run's own titles once, over both of its rows.
        ASSERT_EQ(lines.size(), 5u) << ReadFile(data_ / "r.txt");
        EXPECT_EQ(Cells(lines[1]).size(), Cells(lines[0]).size());
        EXPECT_NE(lines[1].find(first.said), std::string::npos) << lines[1];
        EXPECT_EQ(lines[2], titles);
        const auto rows = ReportRows(data_ / "r.txt");
        ASSERT_EQ(rows.size(), 3u);
        for (std::size_t k : {1u, 2u}) {
            EXPECT_EQ(rows[k]["Pass / Fail"], "Pass");
            EXPECT_EQ(rows[k]["Template"], "PCIe_5GT \\ TX_Jitter.dat");
        }
    }
}

}  // namespace
