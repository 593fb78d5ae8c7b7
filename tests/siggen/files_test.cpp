/*
 * Exercises the file writers: the binary .swf layout, text captures that read back bit-exact even
 * under a decimal-comma locale, crossing and interval lists, the key-value truth file, and the
 * Error thrown for bad output. Each test writes into its own temporary directory. It then reads
 * the bytes back with slurp and the small parsers defined here. small_capture supplies a 64-bit
 * NRZ capture with 1 ps random jitter, a differential output and a P/N pair around a 0.3 V common
 * mode.
 */
#include "helpers.hpp"
#include "support/comma_locale.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

using namespace siggen;
namespace fs = std::filesystem;

namespace {

class SiggenFiles : public testing::Test {
  protected:
    void SetUp() override {
        // The name joins the test name and process id, so no two tests share a directory.
        dir_ = fs::temp_directory_path() /
               ("siggen_" +
                std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Decodes a little-endian 32-bit word: byte off+3 is shifted in first and ends up most
// significant. Callers check the buffer size before reading.
std::uint32_t u32_at(const std::string& b, std::size_t off) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[off + static_cast<std::size_t>(i)]);
    return v;
}

// The text reader's rule: from the first of "+-.0123456789", one or two
// numbers; the last one read is the sample.
std::vector<float> read_text_values(const std::string& text) {
    std::vector<float> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Lines with no digit, sign or point, such as the header, are skipped.
        const auto start = line.find_first_of("+-.0123456789");
        if (start == std::string::npos) continue;
        const char* p = line.data() + start;
        const char* end = line.data() + line.size();
        double first = 0.0, second = 0.0;
        auto r = std::from_chars(p, end, first);
        EXPECT_EQ(r.ec, std::errc());
        // A line holding one number is the sample itself. Otherwise the sample is the number after
        // the separator: for "1e-10,0.5", first is 1e-10 and the sample is 0.5.
        if (r.ptr == end) {
            out.push_back(static_cast<float>(first));
            continue;
        }
        // r.ptr + 1 skips exactly one separator character, either comma or tab.
        r = std::from_chars(r.ptr + 1, end, second);
        EXPECT_EQ(r.ec, std::errc());
        out.push_back(static_cast<float>(second));
    }
    return out;
}

// ui_s is left at its default, which the truth test reads back as 1e-10.
Capture small_capture() {
    NrzConfig c;
    c.bits = 64;
    c.jitter.rj_rms_s = 1e-12;
    c.outputs = {true, true, false};
    c.pair.cm_dc_v = 0.3;
    return generate_nrz(c);
}

}  // namespace

// The layout is a zero word, the sample count, the interval as a float, then each sample as raw
// float bits. An empty vector still writes the 12-byte header.
TEST_F(SiggenFiles, SwfHasTheSimpleWaveformLayout) {
    const std::vector<float> v = {0.5f, -0.25f, 1e-3f};
    write_swf(path("w.swf"), v, 25e-12);
    const std::string b = slurp(path("w.swf"));
    ASSERT_EQ(b.size(), 12u + 4 * 3);
    EXPECT_EQ(u32_at(b, 0), 0u);
    EXPECT_EQ(u32_at(b, 4), 3u);
    // The interval is stored as a float, so it equals 25e-12f rather than the double 25e-12.
    EXPECT_EQ(std::bit_cast<float>(u32_at(b, 8)), 25e-12f);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::bit_cast<float>(u32_at(b, 12 + 4 * i)), v[i]);
    write_swf(path("empty.swf"), {}, 1e-12);
    EXPECT_EQ(slurp(path("empty.swf")).size(), 12u);
}

TEST_F(SiggenFiles, TextCapturesReadBackExactlyInAnyLocale) {
    const Capture cap = small_capture();
    // A decimal-comma locale must not leak into the files.
    corvane_test::CommaLocale comma;
    // Writing happens while the comma locale is active. Exact equality afterwards shows no ','
    // decimal separator reached the files.
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma could be made";
    write_text(path("w.csv"), cap.diff, cap.sample_interval_s, ',');
    write_text(path("w.tsv"), cap.diff, cap.sample_interval_s, '\t');
    write_text_pair(path("pn.csv"), cap.pos, cap.neg, cap.sample_interval_s, ',');
    // The locale is restored before reading back and comparing.
    comma.restore();
    EXPECT_EQ(read_text_values(slurp(path("w.csv"))), cap.diff);
    EXPECT_EQ(read_text_values(slurp(path("w.tsv"))), cap.diff);
    const std::string pn = slurp(path("pn.csv"));
    EXPECT_EQ(pn.substr(0, pn.find('\n')), "Time (s),P (V),N (V)");
    std::istringstream in(pn);
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    // The first sample has P 0.5 and N about 0.1. Their mean is the 0.3 V common mode, and their
    // difference is the 0.4 V high level.
    EXPECT_EQ(line, "0,0.5,0.099999994");  // floats in their shortest exact form
}

TEST_F(SiggenFiles, CrossingAndIntervalListsRoundTrip) {
    const Capture cap = small_capture();
    const auto& e = cap.truth.edge_times_s;
    write_values(path("x.txt"), e);
    // intervals returns the gaps between consecutive edges, one fewer than the edges. A single
    // value gives an empty list.
    const auto iv = intervals(e);
    ASSERT_EQ(iv.size(), e.size() - 1);
    std::istringstream in(slurp(path("x.txt")));
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) {
        double v = 0.0;
        // Exact equality on each line shows doubles are written with enough digits to round-trip.
        std::from_chars(line.data(), line.data() + line.size(), v);
        ASSERT_EQ(v, e[n++]);
    }
    EXPECT_EQ(n, e.size());
    EXPECT_TRUE(intervals(std::vector<double>{1.0}).empty());
}

TEST_F(SiggenFiles, TruthFileListsTheInjectedFigures) {
    Capture cap = small_capture();
    write_truth(path("t.txt"), cap.truth);
    std::map<std::string, std::string> kv;
    std::istringstream in(slurp(path("t.txt")));
    std::string key, value;
    while (in >> key >> value) kv[key] = value;
    EXPECT_EQ(kv["kind"], "nrz");
    // Figures appear in shortest form, such as "1e-12", not padded with digits.
    EXPECT_EQ(kv["rj_rms_s"], "1e-12");
    EXPECT_EQ(kv["ui_s"], "1e-10");
    EXPECT_EQ(kv["samples"], std::to_string(cap.diff.size()));
    EXPECT_EQ(kv["edges"], std::to_string(cap.truth.edge_times_s.size()));
    EXPECT_EQ(kv["cm_dc_v"], "0.3");
}

TEST_F(SiggenFiles, BadOutputsThrow) {
    const std::vector<float> v = {1.0f};
    const std::vector<float> two = {1.0f, 2.0f};
    // P and N of different lengths throw, as does a file in a directory that does not exist.
    EXPECT_THROW(write_text_pair(path("pn.csv"), v, two, 1e-12, ','), Error);
    EXPECT_THROW(write_swf(path("missing/dir/w.swf"), v, 1e-12), Error);
    EXPECT_THROW(write_text(path("missing/dir/w.csv"), v, 1e-12, ','), Error);
}
