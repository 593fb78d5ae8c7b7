/*
 * Tests the bit-pattern generator: PRBS streams are checked for period, ones count, longest runs
 * and their feedback recurrence; fixed patterns are checked bit by bit; and bad specs must throw.
 * The compliance pattern is checked end to end. A generated NRZ capture's zero crossings become
 * run lengths, and a local run-length decoder turns them back into bytes. Those bytes are compared
 * with the capture's truth payload, preset and lane.
 */
#include "helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace siggen;
using siggen_test::run_lengths;

TEST(SiggenPattern, PrbsHaveTheirPeriodBalanceAndLongestRuns) {
    struct Case {
        PatternKind kind;
        int n;
    };
    for (const Case cs : {Case{PatternKind::prbs7, 7}, Case{PatternKind::prbs9, 9},
                          Case{PatternKind::prbs15, 15}}) {
        SCOPED_TRACE(cs.n);
        PatternSpec spec;
        spec.kind = cs.kind;
        const auto p = pattern_period(spec);
        const std::size_t period = (std::size_t{1} << cs.n) - 1;
        ASSERT_EQ(p.size(), period);
        // A maximal sequence of period 2^n - 1 holds 2^(n-1) ones. For n = 7 that is 127 bits and
        // 64 ones, which is 127 / 2 + 1 in integer division.
        EXPECT_EQ(static_cast<std::size_t>(std::count(p.begin(), p.end(), 1)), period / 2 + 1);
        // Twice the period: the stream repeats and its longest runs are n ones, n - 1 zeros.
        const auto two = make_bits(spec, 2 * period);
        // make_bits must continue the stream, so its second period equals the single period from
        // pattern_period.
        EXPECT_TRUE(
            std::equal(p.begin(), p.end(), two.begin() + static_cast<std::ptrdiff_t>(period)));
        // longest[v] keeps the longest run of value v. i advances by each run length, so it always
        // sits on a run's first bit and two[i] gives that run's value.
        int longest[2] = {0, 0};
        std::size_t i = 0;
        for (int r : run_lengths(two)) {
            longest[two[i]] = std::max(longest[two[i]], r);
            i += static_cast<std::size_t>(r);
        }
        EXPECT_EQ(longest[1], cs.n);
        EXPECT_EQ(longest[0], cs.n - 1);
    }
}

TEST(SiggenPattern, PrbsFollowTheirPolynomials) {
    // x^n + x^m + 1: every bit is the sum of the bits n and m places earlier.
    struct Case {
        PatternKind kind;
        int n, m;
    };
    for (const Case cs : {Case{PatternKind::prbs7, 7, 6}, Case{PatternKind::prbs9, 9, 5},
                          Case{PatternKind::prbs15, 15, 14}, Case{PatternKind::prbs23, 23, 18},
                          Case{PatternKind::prbs31, 31, 28}}) {
        PatternSpec spec;
        spec.kind = cs.kind;
        // A kind's name must map back to the same kind through pattern_from_name.
        EXPECT_EQ(pattern_from_name(pattern_name(cs.kind)), cs.kind);
        const auto b = make_bits(spec, 200000);
        // k starts at n so that both k - n and k - m are valid indices; m is below n in every
        // case.
        for (std::size_t k = static_cast<std::size_t>(cs.n); k < b.size(); ++k)
            ASSERT_EQ(b[k],
                      b[k - static_cast<std::size_t>(cs.n)] ^ b[k - static_cast<std::size_t>(cs.m)])
                << cs.n << " at " << k;
    }
    // A name with no matching kind throws Error.
    EXPECT_THROW(pattern_from_name("prbs8"), Error);
}

TEST(SiggenPattern, FixedPatterns) {
    PatternSpec s;
    s.kind = PatternKind::clock;
    // The clock pattern starts with 1 and alternates.
    EXPECT_EQ(make_bits(s, 5), (std::vector<std::uint8_t>{1, 0, 1, 0, 1}));
    s.kind = PatternKind::cp8b10b;
    const auto cp = pattern_period(s);
    ASSERT_EQ(cp.size(), 40u);
    EXPECT_EQ(std::count(cp.begin(), cp.end(), 1), 20);  // DC balanced
    s.kind = PatternKind::eieos;
    s.eieos_run = 8;
    // An eieos_run of 8 gives alternating runs of 8 bits, so 64 bits make eight runs.
    EXPECT_EQ(run_lengths(make_bits(s, 64)), std::vector<int>(8, 8));
    s.kind = PatternKind::user;
    s.user_bits = {1, 1, 0};
    // User bits repeat to the asked length: 110 110 1 for 7 bits.
    EXPECT_EQ(make_bits(s, 7), (std::vector<std::uint8_t>{1, 1, 0, 1, 1, 0, 1}));
    s.user_bits = {2};
    // A user bit other than 0 or 1 is refused.
    EXPECT_THROW(make_bits(s, 1), Error);
    s.kind = PatternKind::compliance;
    s.preset = 16;
    EXPECT_THROW(pattern_period(s), Error);
}

namespace {

// Decoder of the compliance pattern from run lengths: the stream opens at two
// successive runs of at least 64, the first counted as 64 ones; bytes are
// gathered least significant bit first and 2 sync bits are dropped after
// every 16 bytes.
struct Decoded {
    // 0xFF stays when fewer than 25 bytes are decoded.
    int preset = 0xFF;
    int lane = 0xFF;
    std::vector<std::uint8_t> bytes;
};

// When a byte's high and low nibbles sum to 15, the byte yields its high nibble: 0x78 gives 7 and
// 0x3C gives 3. Any other byte comes back whole, which makes the test's comparison fail.
int checked(std::uint8_t x) { return ((x >> 4) + (x & 0x0F)) == 15 ? x >> 4 : x; }

Decoded decode(const std::vector<int>& r, std::size_t want_bytes) {
    Decoded d;
    // e ends on the first of two successive runs of at least 64. When there is no such pair, the
    // decoder returns the defaults.
    std::size_t e = 0;
    while (e + 1 < r.size() && !(r[e] >= 64 && r[e + 1] >= 64)) ++e;
    if (e + 1 >= r.size()) return d;
    std::vector<int> bits;
    int value = 1;
    // value flips after each run, so the runs from e on alternate ones and zeros, starting with
    // ones.
    for (std::size_t i = e; i < r.size(); ++i, value ^= 1)
        for (int k = 0; k < (i == e ? std::min(r[i], 64) : r[i]); ++k) bits.push_back(value);
    std::size_t pos = 0;
    while (d.bytes.size() < want_bytes && pos + 8 <= bits.size()) {
        std::uint8_t byte = 0;
        for (int b = 0; b < 8; ++b) byte = static_cast<std::uint8_t>(byte | (bits[pos++] << b));
        d.bytes.push_back(byte);
        // The count is checked after each push, so the 2 skipped bits follow bytes 16, 32 and so
        // on.
        if (d.bytes.size() % 16 == 0) pos += 2;
    }
    // Bytes 23 and 24 hold the preset and the lane, so at least 25 bytes are needed.
    if (d.bytes.size() > 24) {
        d.preset = checked(d.bytes[23]);
        d.lane = checked(d.bytes[24]);
    }
    return d;
}

}  // namespace

TEST(SiggenPattern, CompliancePatternDecodesToItsPresetLaneAndPackets) {
    NrzConfig c;
    c.ui_s = 125e-12;
    c.sample_interval_s = 12.5e-12;
    c.pattern.kind = PatternKind::compliance;
    c.pattern.preset = 7;
    c.pattern.lane = 3;
    c.pattern.data_blocks = 3;
    c.bits = 3 * 130 * 5 + 200;
    c.jitter.rj_rms_s = 2e-12;
    const Capture cap = generate_nrz(c);
    EXPECT_EQ(cap.truth.preset, 7);
    EXPECT_EQ(cap.truth.lane, 3);
    // Five packets of 16 bytes give 80 payload bytes.
    ASSERT_EQ(cap.truth.payload.size(), 16u * 5);
    EXPECT_EQ(cap.truth.payload[16 + kPresetByte], 0x78);
    EXPECT_EQ(cap.truth.payload[16 + kLaneByte], 0x3C);

    const auto xs = siggen_test::zero_crossings(cap.diff, cap.sample_interval_s);
    std::vector<int> runs;
    // Each gap between crossings becomes a run length in UI, rounded to nearest and at least 1.
    // For example, 250 ps at a 125 ps UI gives 2.
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
        runs.push_back(std::max(1, static_cast<int>((xs[i + 1].t - xs[i].t) / c.ui_s + 0.5)));
    // Asking for twice the payload needs the stream to repeat, so decoded byte i is compared with
    // payload byte i mod 80.
    const Decoded d = decode(runs, 2 * cap.truth.payload.size());
    EXPECT_EQ(d.preset, 7);
    EXPECT_EQ(d.lane, 3);
    ASSERT_EQ(d.bytes.size(), 2 * cap.truth.payload.size());
    for (std::size_t i = 0; i < d.bytes.size(); ++i)
        ASSERT_EQ(d.bytes[i], cap.truth.payload[i % cap.truth.payload.size()]) << "byte " << i;
}
