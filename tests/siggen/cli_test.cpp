// The command-line tool as a user runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "support/build_info.hpp"

namespace fs = std::filesystem;

namespace {

class SiggenCli : public testing::Test {
  protected:
    void SetUp() override {
        // The directory name includes the process id, so separate test processes never write into
        // the same place. Tests within one process reuse the name, which is why TearDown removes
        // it after each test.
        dir_ = fs::temp_directory_path() / ("siggen_cli_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    // remove_all deletes everything the test wrote, so the next test in this process starts from
    // an empty directory.
    void TearDown() override { fs::remove_all(dir_); }

    // Exit status of the tool with these arguments; its output goes to out.txt.
    int run(const std::string& args) {
        // The command runs through the shell. Both stdout and stderr go to out.txt, so output()
        // can show help text and error messages alike.
        const std::string cmd =
            std::string(corvane_test::build::siggen_tool()) + " " + args + " > " + (dir_ / "out.txt").string() + " 2>&1";
        const int rc = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code. A tool killed by a signal has no
        // exit code and maps to -1, which no test accepts.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // Returns whatever the most recent run() wrote, so it must be read before the next run
    // overwrites it.
    std::string output() const {
        std::ifstream f(dir_ / "out.txt");
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // This is the prefix given to --out. The tool appends suffixes such as "_p", "_truth" and the
    // format's extension to it.
    std::string base(const char* name) const { return (dir_ / name).string(); }
    // Reads whitespace-separated numbers until the first token that does not parse. An absent file
    // gives an empty vector.
    std::vector<double> values(const char* file) const {
        std::ifstream f(dir_ / file);
        std::vector<double> v;
        for (double x; f >> x;) v.push_back(x);
        return v;
    }
    // Reads the truth file as key and value token pairs. An absent key gives an empty string:
    // EXPECT_EQ then fails, and std::stod throws.
    std::string truth_value(const char* file, const std::string& wanted) const {
        std::ifstream truth(dir_ / file);
        std::string key, value;
        while (truth >> key >> value)
            if (key == wanted) return value;
        return {};
    }
    fs::path dir_;
};

}  // namespace

// Each string is searched for verbatim, so the help must print exactly these option and
// metavariable spellings.
TEST_F(SiggenCli, HelpListsOptionsWithUnits) {
    ASSERT_EQ(run("--help"), 0);
    const std::string h = output();
    for (const char* s :
         {"--ui SECONDS", "--rj SECONDS", "--pj-freq HZ", "--swing VOLTS", "--ssc PPM",
          "--pattern NAME", "--mode nrz|lfps|pwm", "--crossings", "--format LIST"})
        EXPECT_NE(h.find(s), std::string::npos) << s;
}

// One data run asks for pair, crossings, intervals and a forwarded clock. Every resulting file
// must exist: data and clock each in differential, P and N form, plus the lists and the truth
// file.
TEST_F(SiggenCli, WritesEveryRequestedFile) {
    ASSERT_EQ(run("--ui 100p --dt 10p --bits 200 --pattern compliance --lane 2 --pair --crossings "
                  "--intervals "
                  "--clock 2 --out " +
                  base("a")),
              0)
        << output();
    for (const char* f : {"a.swf", "a_p.swf", "a_n.swf", "a_clk.swf", "a_clk_p.swf", "a_clk_n.swf",
                          "a_crossings.txt", "a_intervals.txt", "a_truth.txt"})
        EXPECT_TRUE(fs::exists(dir_ / f)) << f;
    // 2005 samples at 4 bytes each plus a 12-byte header gives 8032 bytes.
    EXPECT_EQ(fs::file_size(dir_ / "a.swf"), 12u + 4u * 2005u);  // (50 ps + 200 UI) / 10 ps samples
    // Generated on the interval the .swf header can hold.
    EXPECT_EQ(std::stod(truth_value("a_truth.txt", "sample_interval_s")),
              static_cast<double>(10e-12f));
    // The truth file echoes the --lane value.
    EXPECT_EQ(truth_value("a_truth.txt", "lane"), "2");
    // --combined adds the "_pn" file holding both legs. It is expected for tsv only, and "--format
    // swf --combined" alone is refused in BadArgumentsFailWithAMessage.
    ASSERT_EQ(
        run("--mode lfps --format tsv,swf --pair --combined --bursts 2 --dt 1n --out " + base("l")),
        0)
        << output();
    for (const char* f :
         {"l.tsv", "l_p.tsv", "l_n.tsv", "l_pn.tsv", "l.swf", "l_p.swf", "l_truth.txt"})
        EXPECT_TRUE(fs::exists(dir_ / f)) << f;
    // PWM mode with a 10-bit pattern and csv output; only the file's existence is checked.
    ASSERT_EQ(run("--mode pwm --pattern bits:10 --dt 1n --format csv --out " + base("p")), 0)
        << output();
    EXPECT_TRUE(fs::exists(dir_ / "p.csv"));
}

// The output's crossings: the injected ones where nothing reshapes the edges,
// later by the channel's delay (under a UI here) behind a pole.
TEST_F(SiggenCli, OutputCrossingsFollowTheChannel) {
    // With pole "0", output crossings must equal the injected ones within 0.1 ps. With a 4 GHz
    // pole, each must lag by more than zero and less than one 100 ps UI.
    for (const char* pole : {"0", "4G"}) {
        ASSERT_EQ(
            run(std::string("--ui 100p --dt 5p --bits 400 --pattern prbs7 --dcd 4p --crossings "
                            "--output-crossings --pole1 ") +
                pole + " --out " + base("o")),
            0)
            << output();
        const std::vector<double> injected = values("o_crossings.txt");
        const std::vector<double> out = values("o_output_crossings.txt");
        // Over 100 crossings from 400 PRBS7 bits rules out a nearly empty list. The output may
        // have fewer crossings than were injected but never more.
        ASSERT_GT(out.size(), 100u);
        ASSERT_LE(out.size(), injected.size());
        // Crossings are paired by index, so the comparison holds only while the channel drops no
        // crossing ahead of those compared.
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double delay = out[i] - injected[i];
            if (pole[0] == '0')
                EXPECT_NEAR(delay, 0.0, 1e-13) << i;
            else
                EXPECT_TRUE(delay > 0.0 && delay < 100e-12) << i << ": " << delay;
        }
    }
}

// The second run shows that --preset-field sets the preset number written to the truth file, even
// when --preset 7 is also given.
TEST_F(SiggenCli, PresetSetsTheFirAndTheAnnouncedPreset) {
    ASSERT_EQ(run("--pattern compliance --preset 7 --bits 100 --out " + base("p7")), 0) << output();
    EXPECT_EQ(truth_value("p7_truth.txt", "preset"), "7");
    EXPECT_NEAR(std::stod(truth_value("p7_truth.txt", "preshoot_db")), 3.5, 1e-9);
    EXPECT_NEAR(std::stod(truth_value("p7_truth.txt", "deemphasis_db")), -6.0, 1e-9);
    ASSERT_EQ(
        run("--pattern compliance --preset-field 3 --preset 7 --bits 100 --out " + base("p3")), 0)
        << output();
    EXPECT_EQ(truth_value("p3_truth.txt", "preset"), "3");
}

TEST_F(SiggenCli, LevelNoiseReachesTheTruth) {
    // "10m" is read with a milli suffix as 0.01 V. The negative "-1m" must be refused with exit
    // status 2 and a prefixed message.
    ASSERT_EQ(run("--bits 100 --level-noise 10m --out " + base("ln")), 0) << output();
    EXPECT_EQ(std::stod(truth_value("ln_truth.txt", "level_noise_rms_v")), 0.01);
    EXPECT_EQ(run("--bits 100 --level-noise -1m --out " + base("bad")), 2);
    EXPECT_NE(output().find("corvane-siggen: "), std::string::npos);
}

TEST_F(SiggenCli, BadArgumentsFailWithAMessage) {
    // The cases cover an unknown option, a missing value, non-numeric and trailing-garbage values,
    // out-of-range numbers, an unknown pattern, a trailing comma in --format, and an unwritable
    // output path. Each must exit with 2 and print the tool's prefix.
    for (const char* args : {"--bogus", "--ui", "--ui abc", "--ui 10x", "--bits -3",
                             "--pattern prbs8", "--format swf --combined", "--format csv,",
                             "--no-diff", "--dt 0", "--preset 11", "--out /nonexistent/dir/x"}) {
        EXPECT_EQ(run(args), 2) << args;
        EXPECT_NE(output().find("corvane-siggen: "), std::string::npos) << args;
    }
}
