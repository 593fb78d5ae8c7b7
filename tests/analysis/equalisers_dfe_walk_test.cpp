// DFE order 0: the walk against a plain sample-by-sample walk written from
// its rules, the equalised record it writes as it goes, the writer's sample
// bounds, and the early-crossing status.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <siggen/siggen.hpp>

#include "analysis_fixture.hpp"
#include "crossings_fixture.hpp"
#include "equalisers/dfe_core.h"
#include "velk/velk.h"

namespace {

using crosstest::Wave;

class DfeWalkTest : public AnalysisTest {};

// kUi is the unit interval for both the generator and the walk, 125 ps. kH0 and kH1 are the main
// and first post-cursor pulse heights.
constexpr double kUi = 125e-12;
constexpr double kH0 = 0.4, kH1 = 0.1;

// A crossing found behind its run's start: the second tap flips the
// threshold past a flat signal after one UI, so the crossing falls on a flat
// segment and lands before the run.
TEST_F(DfeWalkTest, EarlyCrossingGivesTheIntervalStatusAndTheLineOnlyWhenDebugging) {
    // The signal is 40 samples at +0.5, then 100 at -0.5, 1 ps apart, so it steps once, at sample
    // 40. The raw record's edges are 16 ps apart, matching the 16 ps UI passed below.
    std::vector<float> x(40, 0.5f);
    x.insert(x.end(), 100, -0.5f);
    Wave in(x, 1e-12);
    crosstest::Record raw({0.0, 16e-12, 32e-12, 48e-12});
    const float taps[2] = {0.0f, 0.9f};
    // The test works inside a fresh temporary folder, so a DFE_Error.txt written to the current
    // directory lands there. The old directory is saved first and restored before the folder is
    // removed.
    char folder[] = "/tmp/dfe_error_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    // The null debug pass runs first, so its check that no file exists cannot be masked by the
    // file the "dump" pass writes.
    for (const char* debug : {static_cast<const char*>(nullptr), "dump"}) {
        VelkCrossovers* clock = nullptr;
        VelkHandle h = 0;
        // Both passes must fail with the interval status and leave the handle at 0.
        EXPECT_EQ(velk::ApplyDFEWithClock(&in.w, &raw.r, 16e-12, 2, taps, 1, debug, &clock, &h),
                  Velk_ERR_DFE_INTERVAL);
        EXPECT_EQ(h, 0);
        // This is a relative path, so it reads from the temporary folder chosen by chdir above.
        std::FILE* f = std::fopen("DFE_Error.txt", "r");
        if (debug == nullptr) {
            EXPECT_EQ(f, nullptr);
        } else {
            ASSERT_NE(f, nullptr);
            char line[512] = {};
            ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
            // rfind with position 0 only matches at the start, so this is a prefix test on the
            // single written line.
            EXPECT_EQ(std::string(line).rfind("Tap 0.000000, WaveIdx ", 0), 0u) << line;
            EXPECT_EQ(std::fgets(line, sizeof line, f), nullptr);  // one line
            std::fclose(f);
            // Removing the file leaves the folder empty, which rmdir needs at the end.
            std::remove("DFE_Error.txt");
        }
    }
    ASSERT_EQ(chdir(previous), 0);
    rmdir(folder);
}

// The order-0 walk writes the equalised record run by run as it goes: the
// samples equal those BuildEqualisedWaveform lays from the finished clock,
// bit for bit, also when the entries run out mid-run (the open run keeps its
// provisional UIs), with an unordered sample, and with tails shorter than
// the walk's four-sample comparisons.
TEST_F(DfeWalkTest, OrderZeroWalkWritesTheEqualisedRecordAsTheClockLaysIt) {
    // The config gives 400 PRBS9 bits at 11.3 samples per UI. The fractional rate keeps UI
    // boundaries off sample instants, so entry bounds are rarely whole samples.
    siggen::NrzConfig c;
    c.bits = 400;
    c.ui_s = kUi;
    c.sample_interval_s = kUi / 11.3;
    c.pattern.kind = siggen::PatternKind::prbs9;
    c.pulse.main_v = kH0;
    c.pulse.post_v = {kH1, -0.03};
    c.noise_rms_v = 0.02;
    const siggen::Capture cap = siggen::generate_nrz(c);
    std::vector<float> with_nan = cap.diff;
    // A NaN compares unordered with every threshold, which gives the walk an unordered sample
    // mid-record.
    with_nan[with_nan.size() / 2] = std::nanf("");
    // Only six taps are set; the rest are zero, so a count of 16 reads ten zero taps.
    const float taps[16] = {0.1f, -0.03f, 0.02f, 0.01f, -0.01f, 0.005f};
    int cases = 0;
    // There are 2 records × 4 cuts × 3 tap counts × 2 confirms × 2 capacities, which is the 96
    // cases counted at the end.
    for (const std::vector<float>* x :
         {&cap.diff, static_cast<const std::vector<float>*>(&with_nan)})
        for (uint32_t cut : {0u, 1u, 2u, 3u})
            for (int32_t count : {1, 2, 16})
                for (int32_t confirm : {1, 3})
                    for (uint64_t edges : {uint64_t{40}, uint64_t{1000}}) {
                        // Dropping 0 to 3 trailing samples gives tails shorter than the walk's
                        // four-sample comparisons.
                        const std::vector<float> valid(x->begin(), x->end() - cut);
                        Wave in(valid, cap.sample_interval_s, 2, 1);
                        // Both outputs start at the same 7.0, so a sample written by only one of
                        // the two paths shows up as a mismatch.
                        std::vector<float> walked(valid.size(), 7.0f), built(valid.size(), 7.0f);
                        Wave walked_w(walked, cap.sample_interval_s),
                            built_w(built, cap.sample_interval_s);
                        VelkCrossovers* clock = nullptr;
                        VelkHandle h = 0;
                        // This form takes an edge capacity instead of a raw record, plus the
                        // output waveform the walk writes into as it goes.
                        ASSERT_EQ(velk::ApplyDFEWithClock(&in.w, edges, kUi, count, taps, confirm,
                                                          nullptr, &clock, &h, &walked_w.w),
                                  Velk_SUCCESS);
                        // This rebuilds the equalised record from the finished clock over the same
                        // input samples.
                        velk::BuildEqualisedWaveform(clock, in.w.pfData, &built_w.w);
                        if (edges == 40) {
                            // 400 bits pass more than 40 edges, so the clock fills at 41 entries
                            // (capacity plus one) and the entries run out mid-run.
                            EXPECT_EQ(clock->ulTwoPartCount, 41u);
                        }
                        // memcmp compares bits, so NaN samples match where == would fail.
                        ASSERT_EQ(std::memcmp(walked_w.store.data(), built_w.store.data(),
                                              valid.size() * sizeof(float)),
                                  0)
                            << cut << " " << count << " " << confirm << " " << edges;
                        Free(h);
                        ++cases;
                    }
    EXPECT_EQ(cases, 96);
}

// The order-0 walk written out plainly: one sample per step, the history as
// an unbounded list of decisions (absolute positions, no ring), the clock
// laid from the rules and the equalised record built afterwards by copying
// and subtracting entry by entry. The library's walk must give the same
// bits for every output.
struct PlainHistory {
    // d holds one decision per absolute UI position and never wraps. taps keeps only the first
    // count taps, clamped to 0..VELK_DFE_MAX_TAPS.
    std::vector<float> taps, d;
    int64_t position = 0, oldest = 0;

    // position starts at taps.size()-1, so Feedback can read d[position - i] for every tap against
    // zero decisions. For example, count 5 gives position 4 and five zeros; count 0 gives position
    // 0 and one zero.
    PlainHistory(int32_t count, const float* t) {
        taps.assign(t, t + std::clamp(count, 0, int32_t{VELK_DFE_MAX_TAPS}));
        position = std::max<int64_t>(int64_t(taps.size()) - 1, 0);
        oldest = position;
        d.assign(size_t(position) + 1, 0.0f);
    }
    // Each tap i weights the decision i positions back, so taps[0] weights the newest.
    float Feedback() const {
        float f = 0.0f;
        for (size_t i = 0; i < taps.size(); ++i) f += taps[i] * d[size_t(position) - i];
        return f;
    }
    // A forward step of n fills the skipped positions with the previous decision, then stores v.
    // For example, with position 4 and d[4]=1, Advance(3,-1) sets d[5]=d[6]=1 and d[7]=-1. A
    // negative n steps back, but never before oldest; n of 0 only rewrites the current decision.
    float Advance(int32_t n, float v) {
        if (n >= 1) {
            const float previous = d[size_t(position)];
            if (d.size() < size_t(position + n + 1)) d.resize(size_t(position + n + 1));
            for (int64_t p = position + 1; p < position + n; ++p) d[size_t(p)] = previous;
            position += n;
            // oldest trails position by kDfeHistoryWindow - VELK_DFE_MAX_TAPS, which bounds how
            // far a later rewind may go.
            oldest = std::max(oldest, position - (velk::kDfeHistoryWindow - VELK_DFE_MAX_TAPS));
        } else if (n < 0) {
            position = std::max(position + n, oldest);
        }
        d[size_t(position)] = v;
        return Feedback();
    }
    // This is the feedback the next UI would get if its decision were a. taps[0] takes a, and tap
    // i reads d[position + 1 - i]. The history is left unchanged.
    float Predict(float a) const {
        if (taps.empty()) return 0.0f;
        float f = taps[0] * a;
        for (size_t i = 1; i < taps.size(); ++i) f += taps[i] * d[size_t(position) + 1 - i];
        return f;
    }
};

struct PlainClock {
    VelkStatus status = Velk_SUCCESS;
    std::vector<VelkTwoPartCrossover> entries;
    std::vector<float> equalised;
};

// Equal values give 0, and so does a NaN on either side, because both comparisons are false.
int PlainSign(float a, float b) {
    if (a > b) return 1;
    if (a < b) return -1;
    return 0;
}

// The walk yields at most raw_edges+1 entries and returns early with only a status when a run has
// no positive span. A confirm below 1 acts as 1.
PlainClock PlainOrderZero(const std::vector<float>& x, double dt, double ui, int32_t count,
                          const float* taps, int32_t confirm, uint64_t raw_edges) {
    PlainClock out;
    std::vector<VelkTwoPartCrossover>& e = out.entries;
    const size_t capacity = size_t(raw_edges + 1);
    const size_t n = x.size();
    const size_t need = size_t(std::max(confirm, 1));
    PlainHistory h(count, taps);
    // Exact leading zeros are skipped. The first other sample sets the starting decision by its
    // sign against 0. A NaN first sample is not zero and so gives decision 0.
    size_t k = 0;
    while (k < n && x[k] == 0.0f) ++k;
    int d = 0;
    float fb = 0.0f;
    if (k < n) {
        d = PlainSign(x[k], 0.0f);
        fb = h.Advance(1, float(d));
    }
    // started turns true at the first crossing. open_laid records whether the current run's
    // entries already have their times.
    bool started = false, open_laid = false;
    double run_start = 0.0, next_edge = 0.0;
    size_t run_entry = 0, emitted = 0;
    // emit appends one provisional UI of the current run, storing the feedback in force at its
    // start before pushing the decision. It returns false once the capacity is reached.
    const auto emit = [&] {
        if (e.size() >= capacity) return false;
        VelkTwoPartCrossover u{};
        u.fDFEFeedback = fb;
        e.push_back(u);
        ++emitted;
        fb = h.Advance(1, float(d));
        next_edge += ui;
        return true;
    };
    // start_run opens a run at crossing time t. Its first entry takes the feedback from before the
    // new decision enters the history, and the next provisional edge falls one UI later.
    const auto start_run = [&](double t, int decision) {
        if (e.size() >= capacity) return false;
        VelkTwoPartCrossover u{};
        u.fDFEFeedback = fb;
        e.push_back(u);
        run_entry = e.size() - 1;
        run_start = t;
        emitted = 1;
        d = decision;
        fb = h.Advance(1, float(d));
        next_edge = t + ui;
        open_laid = false;
        return true;
    };
    // The loop needs x[k+1], so it ends one sample before the end.
    while (k + 1 < n) {
        // Once started, one UI is emitted for each provisional edge the sample time k*dt has
        // passed. Hitting the capacity ends the whole walk.
        if (started && [&] {
                while (double(k) * dt > next_edge)
                    if (!emit()) return true;
                return false;
            }())
            break;
        const int s = PlainSign(x[k + 1], fb);
        if (s == d) {
            ++k;
            continue;
        }
        // A tie or a NaN against the threshold counts as a change to -d.
        const int next_d = s != 0 ? s : -d;
        const float next_fb = h.Predict(float(next_d));
        size_t j = k + 1;
        while (j < n && j < k + 1 + need && PlainSign(x[j], fb) != d) ++j;
        bool crossing = false;
        if (j == k + 1 + need) {
            while (j < n && PlainSign(x[j], fb) != d && PlainSign(x[j], next_fb) != next_d) ++j;
            crossing = j < n && PlainSign(x[j], next_fb) == next_d;
        }
        if (crossing) {
            // The crossing time is interpolated linearly where the segment k..k+1 meets fb. For
            // example, with x[k]=0.3, x[k+1]=-0.1 and fb=0.1, the fraction is 0.5, so t=(k+0.5)dt.
            const double t = (double(k) + (double(fb) - x[k]) / (double(x[k + 1]) - x[k])) * dt;
            if (!started) {
                if (!start_run(t, next_d)) break;
                started = true;
            } else {
                const double span = t - run_start;
                // This also rejects a NaN span, and the walk stops with the interval status and no
                // usable entries.
                if (!(span > 0.0)) {
                    out.status = Velk_ERR_DFE_INTERVAL;
                    return out;
                }
                // The run length in UIs is rounded half up, with a minimum of 1. For example, 2.6
                // UI gives 3 and 0.3 UI gives 1.
                const auto run = size_t(std::max(1.0, std::trunc(span / ui + 0.5)));
                bool full = false;
                while (emitted < run && !full) full = !emit();
                if (full) break;
                // Provisional emission can pass the rounded length. The extra entries are dropped,
                // and the history is rewound by the same count with the current decision
                // rewritten.
                if (emitted > run) {
                    const size_t excess = emitted - run;
                    fb = h.Advance(-int32_t(excess), float(d));
                    e.resize(e.size() - excess);
                    emitted = run;
                }
                // The span is split evenly, but the last UI ends exactly at t, so the next run
                // starts on the same bits. iDFERunUIsLeft counts down from run to 1.
                const double width = span / double(run);
                for (size_t r = 0; r < run; ++r) {
                    VelkTwoPartCrossover& u = e[run_entry + r];
                    u.dFirstPartTime = run_start + width * double(r);
                    u.dSecondPartTime = r + 1 == run ? t : run_start + width * double(r + 1);
                    u.cDFEDecision = int8_t(d);
                    u.iDFERunUIsLeft = int32_t(run - r);
                }
                open_laid = true;
                if (!start_run(t, next_d)) break;
            }
        }
        // The walk resumes at j, since the samples in between were already scanned by the
        // confirmation.
        k = j;
    }
    if (!e.empty() && !open_laid) {
        // The open run: its first UI from its crossing, the rest one UI apart.
        e[run_entry].dFirstPartTime = run_start;
        e[run_entry].dSecondPartTime = run_start + ui;
        e[run_entry].cDFEDecision = int8_t(d);
        double edge = run_start + ui;
        for (size_t r = run_entry + 1; r < e.size(); ++r) {
            e[r].dFirstPartTime = edge;
            e[r].dSecondPartTime = edge + ui;
            e[r].cDFEDecision = int8_t(d);
            edge += ui;
        }
        for (size_t r = run_entry; r < e.size(); ++r) e[r].iDFERunUIsLeft = int32_t(e.size() - r);
    }
    // The equalised record copies x, then subtracts each entry's feedback from samples
    // ceil(first/dt) through floor(second/dt), clipped to n-1. A sample lying exactly on a shared
    // boundary falls in both adjacent ranges.
    out.equalised = x;
    for (const VelkTwoPartCrossover& u : e) {
        const double s = std::ceil(u.dFirstPartTime / dt);
        const double f = std::min(std::floor(u.dSecondPartTime / dt), double(n) - 1.0);
        // Entries with no sample inside them, or wholly before sample 0, are skipped; a negative
        // start is clipped to 0.
        if (!(s <= f) || f < 0.0) continue;
        for (auto q = size_t(std::max(s, 0.0)); q <= size_t(f); ++q)
            out.equalised[q] -= u.fDFEFeedback;
    }
    return out;
}

// Bitwise equality lets NaN match NaN and tells -0 from +0.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Records for the comparison: generator captures with a pulse response and
// noise at several sample rates, short glitches that make short runs and
// unconfirmed changes, leading zeros, unordered samples and tiny records.
std::vector<std::pair<std::string, std::vector<float>>> WalkRecords() {
    std::vector<std::pair<std::string, std::vector<float>>> records;
    const auto capture = [](std::size_t bits, double per_ui, std::vector<double> post, double noise,
                            std::uint64_t seed) {
        siggen::NrzConfig c;
        c.bits = bits;
        c.ui_s = kUi;
        c.sample_interval_s = kUi / per_ui;
        c.pattern.kind = siggen::PatternKind::prbs9;
        c.pulse.main_v = kH0;
        c.pulse.post_v = std::move(post);
        c.noise_rms_v = noise;
        c.seed = seed;
        return siggen::generate_nrz(c).diff;
    };
    // There are fourteen records, the count the comparison test multiplies by.
    records.emplace_back("clean16", capture(300, 16.0, {kH1}, 0.0, 1));
    records.emplace_back("noisy11.3", capture(300, 11.3, {kH1, -0.03, 0.02}, 0.03, 2));
    records.emplace_back("noisy4.7", capture(300, 4.7, {0.12, 0.05, -0.04, 0.02}, 0.05, 3));
    records.emplace_back("long16", capture(3000, 16.0, {kH1, 0.02}, 0.01, 4));
    std::vector<float> glitches = capture(300, 16.0, {kH1}, 0.01, 5);
    // Starting at sample 37 and then every 97 samples, one sample is flipped. When the index is
    // divisible by 3, a second sample is flipped too, and when it is divisible by 5, a third is
    // zeroed. For example, 37 flips one sample and 231 flips two.
    for (size_t i = 37; i + 3 < glitches.size(); i += 97) {
        glitches[i] = -glitches[i];  // one sample across
        if (i % 3 == 0) glitches[i + 1] = -glitches[i + 1];
        if (i % 5 == 0) glitches[i + 2] = 0.0f;
    }
    records.emplace_back("glitches", glitches);
    std::vector<float> zeros(37, 0.0f);
    const std::vector<float> body = capture(200, 16.0, {kH1}, 0.02, 6);
    zeros.insert(zeros.end(), body.begin(), body.end());
    records.emplace_back("leading zeros", zeros);
    std::vector<float> unordered = body;
    unordered[501] = std::nanf("");
    unordered[1733] = std::nanf("");
    records.emplace_back("unordered", unordered);
    std::vector<float> nan_first = body;
    nan_first[0] = std::nanf("");
    records.emplace_back("unordered first", nan_first);
    std::vector<float> fast(400);  // runs of one or two samples
    // i*7%5 cycles 0,2,4,1,3, so only i%5 of 0 or 3 is high. The result is +,-,-,+,- repeated:
    // runs of one or two samples.
    for (size_t i = 0; i < fast.size(); ++i) fast[i] = (i * 7 % 5 < 2) ? 0.3f : -0.3f;
    records.emplace_back("fast", fast);
    records.emplace_back("all zero", std::vector<float>(50, 0.0f));
    records.emplace_back("empty", std::vector<float>{});
    records.emplace_back("one", std::vector<float>{0.2f});
    records.emplace_back("two", std::vector<float>{0.2f, -0.2f});
    records.emplace_back("three", std::vector<float>{-0.2f, 0.3f, 0.4f});
    return records;
}

TEST_F(DfeWalkTest, OrderZeroWalkEqualsThePlainSampleBySampleWalk) {
    const float taps[16] = {0.1f,   -0.03f, 0.02f,   0.01f,  -0.01f, 0.005f,   0.004f,  -0.003f,
                            0.002f, 0.002f, -0.001f, 0.001f, 0.001f, -0.0005f, 0.0005f, 0.0003f};
    // Large taps move the threshold far enough to give early crossings and interval errors.
    const float big[16] = {0.35f, 0.3f, -0.25f, 0.2f};  // early crossings, interval errors
    const float none[16] = {};
    struct TapSet {
        const float* taps;
        int32_t count;
    };
    // Count 0 leaves no feedback. Count 20 is beyond the 16-entry arrays, and the plain walk
    // clamps it at VELK_DFE_MAX_TAPS.
    const TapSet sets[] = {{none, 0},  {taps, 1}, {taps, 2}, {taps, 5},
                           {taps, 16}, {big, 4},  {taps, 20}};
    int cases = 0, failures = 0, filled = 0;
    // per_ui only changes dt; the records keep the samples they were generated with. Confirm 0
    // checks the rule that it acts as 1.
    for (const auto& [name, x] : WalkRecords())
        for (const double per_ui : {16.0, 11.3})
            for (const TapSet& set : sets)
                for (const int32_t confirm : {0, 1, 2, 3})
                    for (const uint64_t raw_edges : {uint64_t{7}, uint64_t{100000}}) {
                        const double dt = kUi / per_ui;
                        const std::string what = name + " " + std::to_string(per_ui) + " taps " +
                                                 std::to_string(set.count) + " confirm " +
                                                 std::to_string(confirm) + " edges " +
                                                 std::to_string(raw_edges);
                        const PlainClock want =
                            PlainOrderZero(x, dt, kUi, set.count, set.taps, confirm, raw_edges);
                        std::vector<float> input = x;
                        Wave in(input, dt, 1, 2);
                        // The output starts at 9.0, so every sample the walk leaves unwritten
                        // fails the bit comparison against the copied input.
                        std::vector<float> equalised(x.size(), 9.0f);
                        Wave out(equalised, dt);
                        VelkCrossovers* clock = nullptr;
                        VelkHandle h = 0;
                        const VelkStatus st =
                            velk::ApplyDFEWithClock(&in.w, raw_edges, kUi, set.count, set.taps,
                                                    confirm, nullptr, &clock, &h, &out.w);
                        ++cases;
                        ASSERT_EQ(st, want.status) << what;
                        if (st != Velk_SUCCESS) {
                            EXPECT_EQ(h, 0) << what;
                            ++failures;
                            continue;
                        }
                        const size_t used = want.entries.size();
                        // This counts the cases where the clock used all raw_edges+1 entries, so
                        // the capacity path is shown to be reached.
                        filled += used == raw_edges + 1;
                        ASSERT_EQ(clock->ulTwoPartCount, used) << what;
                        // The crossover times are each entry's start plus the last entry's end, so
                        // there is one more than the entries, or none when there are no entries.
                        ASSERT_EQ(clock->ulNumCrossovers, used > 0 ? used + 1 : 0) << what;
                        for (size_t i = 0; i < used; ++i) {
                            const VelkTwoPartCrossover& a = clock->psTwoPartData[i];
                            const VelkTwoPartCrossover& b = want.entries[i];
                            ASSERT_TRUE(SameBits(a.dFirstPartTime, b.dFirstPartTime) &&
                                        SameBits(a.dSecondPartTime, b.dSecondPartTime) &&
                                        SameBits(a.fDFEFeedback, b.fDFEFeedback) &&
                                        a.cDFEDecision == b.cDFEDecision &&
                                        a.iDFERunUIsLeft == b.iDFERunUIsLeft)
                                << what << " entry " << i;
                            ASSERT_TRUE(SameBits(clock->pdCrossoverTimes[i], b.dFirstPartTime))
                                << what << " edge " << i;
                        }
                        // Every edge flag must be 0.
                        for (size_t i = 0; i < clock->ulNumCrossovers; ++i)
                            ASSERT_EQ(clock->pucEdgeFlags[i], 0) << what << " flag " << i;
                        if (used > 0) {
                            ASSERT_TRUE(SameBits(clock->pdCrossoverTimes[used],
                                                 want.entries.back().dSecondPartTime))
                                << what;
                        }
                        // The input record is checked too, so writing the equalised record must
                        // leave the input unchanged.
                        for (size_t i = 0; i < x.size(); ++i)
                            ASSERT_TRUE(SameBits(out.store[i], want.equalised[i]) &&
                                        SameBits(in.w.pfData[i], input[i]))
                                << what << " sample " << i;  // the input is untouched
                        Free(h);
                    }
    EXPECT_EQ(cases, 14 * 2 * 7 * 4 * 2);
    // The table reaches the interval error and the full clock.
    EXPECT_GT(failures, 0);
    EXPECT_GT(filled, 0);
}

// The writer's sample bounds are ceil(start / dt) and floor(end / dt) exactly,
// also where a boundary lies on or within a few ulps of a sample: entries of
// sample-multiple times and their neighbours at sample intervals whose
// reciprocals are inexact.
TEST(DfeLevels, WriterBoundsAtAndNearSamples) {
    const size_t n = 3000;
    std::vector<float> x(n);
    // The values (k*37%101 - 50)/100 vary from sample to sample within [-0.5, 0.5], so every
    // subtraction is visible.
    for (size_t k = 0; k < n; ++k) x[k] = float(int(k * 37 % 101) - 50) * 1e-2f;
    // 1/3 and the UI divided by 11.3 have inexact reciprocals, so multiplying by 1/dt instead of
    // dividing could shift a bound.
    for (const double dt : {0.1, 1.0 / 3.0, 125e-12 / 16.0, 125e-12 / 11.3, 7e-3}) {
        crosstest::Record clock({0.0});
        // The first entry starts 0.3 of a sample in, so ceil puts its first sample at 1. Sample 0
        // then only matches x[0] if the builder copies the input into the target.
        double t = 0.3 * dt;
        for (size_t m = 1; t < double(n) * dt; ++m) {
            // The end sits on sample 3m, then m%5 moves it one ulp below, one ulp above, a
            // relative 1e-15 off, or half a sample past. For example, m=1 ends just under sample
            // 3, so floor gives 2.
            double end = double(m * 3) * dt;  // on a sample
            switch (m % 5) {
                case 1: end = std::nextafter(end, 0.0); break;
                case 2: end = std::nextafter(end, 1e300); break;
                case 3: end = double(m * 3) * (1.0 + 1e-15) * dt; break;
                case 4: end = (double(m * 3) + 0.5) * dt; break;
                default: break;
            }
            // Non-increasing ends are skipped, so entries stay ordered and each starts where the
            // last ended.
            if (!(end > t)) continue;
            VelkTwoPartCrossover e{};
            e.dFirstPartTime = t;
            e.dSecondPartTime = end;
            // (m%7 - 3)*0.125 ranges from -0.375 to 0.375, and each value is exact in a float.
            e.fDFEFeedback = float(int(m % 7) - 3) * 0.125f;
            clock.two_part.push_back(e);
            t = end;
        }
        clock.set_two_part(clock.two_part);
        std::vector<float> want = x;
        for (const VelkTwoPartCrossover& e : clock.two_part) {
            // The expected record uses the same ceil and floor rule in double, clipped to the last
            // sample, and the builder must match it bit for bit.
            const double s = std::ceil(e.dFirstPartTime / dt);
            const double f = std::min(std::floor(e.dSecondPartTime / dt), double(n - 1));
            for (double k = std::max(s, 0.0); k <= f; k += 1.0) want[size_t(k)] -= e.fDFEFeedback;
        }
        Wave target(std::vector<float>(n, 9.0f), dt);
        velk::BuildEqualisedWaveform(&clock.r, x.data(), &target.w);
        for (size_t k = 0; k < n; ++k) ASSERT_EQ(target.w.pfData[k], want[k]) << dt << " " << k;
    }
}

}  // namespace
