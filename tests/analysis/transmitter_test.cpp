// Transmitter presets and base-test measurements: generator
// captures with known levels and timing, constructed edge lists, the preset
// table's examples and bad input for both layers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <qmx/alloc_seam.hpp>
#include <siggen/siggen.hpp>

#include "alloc_failures.hpp"
#include "crossings_fixture.hpp"
#include "velk/transmitter.h"

namespace {

using crosstest::Record;
using crosstest::Wave;

constexpr double kUi = 125e-12;
// Ten samples per unit interval, 12.5 ps each.
constexpr double kDt = kUi / 10;

// Linear edges under one sample wide, placed half a sample off the sample
// grid, so every sample lies on a bit's flat level.
siggen::NrzConfig Nrz(siggen::PatternKind kind, std::size_t bits) {
    // The first edge sits at 5.5 samples and every later edge at 10 samples more. The 0.48-sample
    // ramp spans 5.26..5.74 samples, so it falls between two samples.
    siggen::NrzConfig c;
    c.ui_s = kUi;
    c.sample_interval_s = kDt;
    c.bits = bits;
    c.first_edge_s = 0.5 * kUi + 0.5 * kDt;
    c.pattern.kind = kind;
    c.edge = siggen::EdgeSpec{siggen::EdgeShape::linear, 0.6 * 0.8 * kDt};
    return c;
}

// A capture's differential record and its crossovers.
struct Captured {
    siggen::Capture cap;
    Wave wave;
    VelkCrossovers* rec = nullptr;
    velk::OwnedHandle rec_handle;
    int16_t* runs = nullptr;
    velk::OwnedHandle runs_handle;
    explicit Captured(const siggen::NrzConfig& c)
        : cap(siggen::generate_nrz(c)), wave(cap.diff, cap.sample_interval_s) {
        double smallest = 0;
        EXPECT_EQ(Velk_FIND_CROSSOVERS(&wave.w, 0, wave.last(), kUi, Velk_CROSSOVERS_ALL, &rec,
                                       rec_handle.out(), nullptr, nullptr, &smallest),
                  Velk_SUCCESS);
        EXPECT_EQ(VelkFIND_RUN_LENGTHS(rec, kUi, &runs, runs_handle.out()), Velk_SUCCESS);
    }
    // Index of the last crossover; the callers pass the inclusive range 0..last().
    uint32_t last() const { return rec->ulNumCrossovers - 1; }
};

// The context text the last call set, as the computation message shows it.
std::string Context() { return Velk_Status_Message(Velk_ERR_COMPUTATION); }

class TransmitterTest : public AnalysisTest {};

// ------------------------------------------------------------ preset table

TEST_F(TransmitterTest, DefaultTableRowByRow) {
    struct Row {
        int ps_ref;
        double ps_max, ps_min;
        int de_ref;
        double de_max, de_min;
        int sel;
    };
    const Row rows[11] = {{-1, 0, 0, 4, -4.5, -7.5, 0},    {-1, 0, 0, 4, -2.5, -4.5, 1},
                          {-1, 0, 0, 4, -2.9, -5.9, 0},    {-1, 0, 0, 4, -1.5, -3.5, 1},
                          {-1, 0, 0, -1, 0, 0, 1},         {4, 2.9, 0.9, -1, 0, 0, 1},
                          {4, 3.5, 1.5, -1, 0, 0, 1},      {2, 4.5, 2.5, 5, -4.5, -7.5, 0},
                          {3, 4.5, 2.5, 6, -2.5, -4.5, 0}, {4, 4.5, 2.5, -1, 0, 0, 1},
                          {-1, 0, 0, 4, -8.0, -11.0, 0}};
    // Every entry starts unmeasured: result code 2 and a Vb of 0.
    for (int flag : {1, 0}) {
        VelkPresetEntry* t = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(Velk_RESET_PRESETS(flag, 11, nullptr, &t, &h), Velk_SUCCESS);
        for (int i = 0; i < 11; ++i) {
            SCOPED_TRACE(i);
            const Row& r = rows[i];
            EXPECT_EQ(t[i].iResult, 2);
            EXPECT_EQ(t[i].dVb, 0.0);
            EXPECT_EQ(t[i].iPreshootRef, r.ps_ref);
            EXPECT_EQ(t[i].dPreshootMax, r.ps_max);
            EXPECT_EQ(t[i].dPreshootMin, r.ps_min);
            EXPECT_EQ(t[i].iDeemphasisRef, r.de_ref);
            EXPECT_EQ(t[i].iSelected, r.sel);
            // With flag 0, entry 10's de-emphasis limits become 1.5 and -8.0 in place of the row's
            // -8.0 and -11.0.
            const bool p10_clear = i == 10 && flag == 0;
            EXPECT_EQ(t[i].dDeemphasisMax, p10_clear ? 1.5 : r.de_max);
            EXPECT_EQ(t[i].dDeemphasisMin, p10_clear ? -8.0 : r.de_min);
        }
        EXPECT_EQ(Velk_FREE_PRESETS(t, h), Velk_SUCCESS);
    }
}

// Resetting from a caller's 3-entry source copies it byte for byte.
TEST_F(TransmitterTest, ResetFromSourceReuseAndFreeLeaveNoHandle) {
    VelkPresetEntry source[3]{};
    for (int i = 0; i < 3; ++i) {
        source[i].iResult = 2;
        source[i].dDeemphasisMax = -1.0 - i;
        source[i].iDeemphasisRef = i == 0 ? -1 : 0;
        source[i].iPreshootRef = -1;
    }
    VelkPresetEntry* t = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(Velk_RESET_PRESETS(1, 3, source, &t, &h), Velk_SUCCESS);
    EXPECT_EQ(std::memcmp(t, source, sizeof source), 0);
    // A decode block in an entry is freed when the table is reused.
    uint8_t* bytes = nullptr;
    // Attaching a 16-byte block to entry 1's decode makes two handles in use: the table's and this
    // block's.
    ASSERT_EQ(velk::AllocateArray(16, &bytes, &t[1].sPatternDecode.hPacketData), Velk_SUCCESS);
    t[1].sPatternDecode.pucPacketData = bytes;
    VelkPresetEntry* same = t;
    const VelkHandle before = h;
    // Resetting into an existing table keeps its pointer and handle. It frees the decode block, so
    // one handle is left and the entry's handle is zeroed.
    ASSERT_EQ(Velk_RESET_PRESETS(0, 11, nullptr, &same, &h), Velk_SUCCESS);
    EXPECT_EQ(same, t);
    EXPECT_EQ(h, before);
    EXPECT_EQ(velk::HandlesInUse(), 1);
    EXPECT_EQ(t[1].sPatternDecode.hPacketData, 0);
    // A count outside 0..11 changes nothing.
    const VelkPresetEntry kept = t[0];
    EXPECT_EQ(Velk_RESET_PRESETS(0, 12, nullptr, &same, &h), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_RESET_PRESETS(0, -1, nullptr, &same, &h), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(std::memcmp(&t[0], &kept, sizeof kept), 0);
    ASSERT_EQ(Velk_FREE_PRESETS(t, h), Velk_SUCCESS);

    // On every allocation failure the caller's pointer stays null, and it is non-null exactly when
    // the reset succeeds.
    ExpectAllocationFailuresReleased([] {
        VelkPresetEntry* fresh = nullptr;
        VelkHandle fh = 0;
        const VelkStatus st = Velk_RESET_PRESETS(1, 11, nullptr, &fresh, &fh);
        EXPECT_EQ(fresh == nullptr, st != Velk_SUCCESS);  // the caller's pointer is kept
        if (st == Velk_SUCCESS) Velk_FREE_PRESETS(fresh, fh);
        return st;
    });
}

TEST_F(TransmitterTest, PresetResultExamples) {
    VelkPresetEntry* t = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(Velk_RESET_PRESETS(1, 11, nullptr, &t, &h), Velk_SUCCESS);
    // Entry 7's references are 2 for preshoot and 5 for de-emphasis; entries 6 and 9 refer to
    // entry 4, which has no Vb yet.
    t[2].dVb = 1.0;
    t[5].dVb = 0.6;
    t[7].dVb = 0.5;
    t[6].dVb = 0.7;  // reference P4 has no Vb
    t[9].dVb = 0.5;
    ASSERT_EQ(Velk_CALCULATE_PRESET_RESULTS(11, t), Velk_SUCCESS);
    // Preshoot is 20·log10(Vb[2]/Vb[7]) = 20·log10(1.0/0.5) = 6.02 dB. De-emphasis is
    // 20·log10(Vb[7]/Vb[5]) = 20·log10(0.5/0.6) = -1.58 dB.
    EXPECT_NEAR(t[7].dPreshoot, 20 * std::log10(2.0), 1e-12);
    EXPECT_NEAR(t[7].dPreshoot, 6.02, 0.005);
    EXPECT_NEAR(t[7].dDeemphasis, -1.58, 0.005);
    // 6.02 dB is above the 2.5..4.5 preshoot limits, and -1.58 dB is outside -7.5..-4.5, so entry
    // 7 gets result 0.
    EXPECT_EQ(t[7].iResult, 0);
    // An entry whose reference has no Vb gets 3.
    EXPECT_EQ(t[6].iResult, 3);
    EXPECT_EQ(t[9].iResult, 3);
    EXPECT_EQ(t[0].iResult, 2);  // no Vb: untouched
    t[4].dVb = 0.8;
    ASSERT_EQ(Velk_CALCULATE_PRESET_RESULTS(11, t), Velk_SUCCESS);
    // Entry 4 has both references at -1, so once it has a Vb it gets result 1 with nothing to
    // compare.
    EXPECT_EQ(t[4].iResult, 1);  // no reference, no limits

    // A reference outside the table is refused before any entry is written.
    std::vector<VelkPresetEntry> copy(t, t + 11);
    // The copy already holds entry 3's new values, so the comparison below shows that nothing else
    // was written before the refusal.
    t[3].iDeemphasisRef = 11;
    t[3].dVb = 0.7;
    copy[3] = t[3];
    EXPECT_EQ(Velk_CALCULATE_PRESET_RESULTS(11, t), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(std::memcmp(t, copy.data(), sizeof(VelkPresetEntry) * 11), 0);
    t[3].iDeemphasisRef = 4;
    // A reference of -2 is refused; only -1 stands for no reference.
    t[3].iPreshootRef = -2;
    EXPECT_EQ(Velk_CALCULATE_PRESET_RESULTS(11, t), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_CALCULATE_PRESET_RESULTS(12, t), Velk_ERR_PARAM_RANGE);
    Velk_FREE_PRESETS(t, h);
}

// Each preset's compliance pattern, with that preset's transmit equalisation, must give a Vb equal
// to the generator's level difference within 1 µV, and must decode as that preset.
TEST_F(TransmitterTest, PresetsFromGeneratedCompliancePatterns) {
    VelkPresetEntry* t = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(Velk_RESET_PRESETS(1, 11, nullptr, &t, &h), Velk_SUCCESS);
    double level[11];
    for (int p = 0; p < 11; ++p) {
        SCOPED_TRACE(p);
        siggen::NrzConfig c = Nrz(siggen::PatternKind::compliance, 4 * 780);
        c.pattern.preset = p;
        c.eq = siggen::tx_eq_from_preset(p);
        const siggen::Capture cap = siggen::generate_nrz(c);
        Wave w(cap.diff, kDt);
        VelkWaveform* wp = &w.w;
        t[p].sPatternDecode.ucDecodeEnable = 1;
        t[p].sPatternDecode.ucPacketCount = 4;
        ASSERT_EQ(Velk_CALCULATE_Vb(&wp, p, kUi, 64, 75, 57, 62, t), Velk_SUCCESS);
        level[p] = cap.truth.level_high_v - cap.truth.level_low_v;
        EXPECT_NEAR(t[p].dVb, level[p], 1e-6);
        EXPECT_EQ(t[p].sPatternDecode.ucPreset, p);
    }
    // The computed dB values must match the ratios of the generated levels, and every preset must
    // pass.
    ASSERT_EQ(Velk_CALCULATE_PRESET_RESULTS(11, t), Velk_SUCCESS);
    for (int p = 0; p < 11; ++p) {
        SCOPED_TRACE(p);
        if (t[p].iPreshootRef >= 0) {
            EXPECT_NEAR(t[p].dPreshoot, 20 * std::log10(level[t[p].iPreshootRef] / level[p]), 0.01);
        }
        if (t[p].iDeemphasisRef >= 0) {
            EXPECT_NEAR(t[p].dDeemphasis, 20 * std::log10(level[p] / level[t[p].iDeemphasisRef]),
                        0.01);
        }
        EXPECT_EQ(t[p].iResult, 1);
    }
    Velk_FREE_PRESETS(t, h);
}

// PRBS7 has no run anywhere near 64 UI, so Vb finds no target run.
TEST_F(TransmitterTest, VbWithoutTargetRunsAndAllocationFailures) {
    VelkPresetEntry* t = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(Velk_RESET_PRESETS(1, 11, nullptr, &t, &h), Velk_SUCCESS);
    const siggen::Capture cap = siggen::generate_nrz(Nrz(siggen::PatternKind::prbs7, 2000));
    Wave w(cap.diff, kDt);
    VelkWaveform* wp = &w.w;
    EXPECT_EQ(Velk_CALCULATE_Vb(&wp, 3, kUi, 64, 75, 57, 62, t), Velk_ERR_PATTERN);
    EXPECT_NE(Context().find("Error computing Vb."), std::string::npos);
    // The crossovers found inside the call are released on the failure path, so only the preset
    // table's handle remains.
    EXPECT_EQ(velk::HandlesInUse(), 1);  // the table only: crossovers released

    struct Bad {
        int preset;
        double ui;
        int target, ws, we;
    };
    // Preset 11, preset -1, a zero unit interval, a window of 62..57, and a target of 60 with the
    // window still 57..62: each one is invalid.
    for (const Bad b : {Bad{11, kUi, 64, 57, 62}, Bad{-1, kUi, 64, 57, 62}, Bad{3, 0, 64, 57, 62},
                        Bad{3, kUi, 64, 62, 57}, Bad{3, kUi, 60, 57, 62}}) {
        EXPECT_EQ(Velk_CALCULATE_Vb(&wp, b.preset, b.ui, b.target, 75, b.ws, b.we, t),
                  Velk_ERR_PARAM_INVALID);
    }
    EXPECT_EQ(Velk_CALCULATE_Vb(nullptr, 3, kUi, 64, 75, 57, 62, t), Velk_ERR_PARAM_INVALID);

    siggen::NrzConfig c = Nrz(siggen::PatternKind::compliance, 2 * 780);
    c.eq = siggen::tx_eq_from_preset(5);
    const siggen::Capture comp = siggen::generate_nrz(c);
    Wave cw(comp.diff, kDt);
    wp = &cw.w;
    t[5].sPatternDecode.ucPacketCount = 2;
    // Each failing allocation must give a memory error, with at most the table and one decode
    // block left in use. The loop ends with success once the call makes fewer than k allocations.
    for (int k = 1;; ++k) {
        qmx::AllocSeam seam(k);
        const VelkStatus st = Velk_CALCULATE_Vb(&wp, 5, kUi, 64, 75, 57, 62, t);
        EXPECT_LE(velk::HandlesInUse(), 2);  // the table and at most the entry's decode block
        if (seam.calls() < k) {
            EXPECT_EQ(st, Velk_SUCCESS);
            break;
        }
        EXPECT_EQ(st, Velk_ERR_MEMORY);
    }
    Velk_FREE_PRESETS(t, h);
}

// ------------------------------------------------------- repeat length

std::vector<uint16_t> RunsOfBits(const std::vector<uint8_t>& bits) {
    std::vector<uint16_t> r;
    uint16_t n = 1;
    for (size_t i = 1; i < bits.size(); ++i) {
        if (bits[i] == bits[i - 1]) {
            ++n;
        } else {
            r.push_back(n);
            n = 1;
        }
    }
    return r;  // the last, possibly cut, run is left out
}

TEST_F(TransmitterTest, RepeatPatternLength) {
    VelkBaseCompData base{};
    auto find = [&](const std::vector<uint16_t>& r) {
        return VelkFIND_REPEAT_PATTERN_LENGTH(reinterpret_cast<const int16_t*>(r.data()),
                                              uint32_t(r.size()), &base);
    };
    // A clock's runs of 1 repeat with two runs, one high and one low: 2 UI, and 100 runs give 50
    // repeats.
    ASSERT_EQ(find(std::vector<uint16_t>(100, 1)), Velk_SUCCESS);  // clock
    EXPECT_EQ(base.ulPatternLengthRuns, 2u);
    EXPECT_EQ(base.ulPatternLengthUI, 2u);
    EXPECT_EQ(base.ulPatternRepeats, 50u);
    // Thirty runs of 3 form a 6-UI pattern of two runs, repeated 30/2 = 15 times.
    ASSERT_EQ(find(std::vector<uint16_t>(30, 3)), Velk_SUCCESS);  // all equal
    EXPECT_EQ(base.ulPatternLengthUI, 6u);
    EXPECT_EQ(base.ulPatternRepeats, 15u);

    // PRBS7: 64 runs and 127 UI a period; the odd UI count doubles it.
    siggen::PatternSpec spec;
    spec.kind = siggen::PatternKind::prbs7;
    const auto prbs = RunsOfBits(siggen::make_bits(spec, 127 * 20 + 1));
    ASSERT_GE(prbs.size(), 64u * 19);
    ASSERT_EQ(find(prbs), Velk_SUCCESS);
    EXPECT_EQ(base.ulPatternLengthUI, 254u);
    EXPECT_EQ(base.ulPatternLengthRuns, 128u);
    // Repeats count doubled periods; for example, 1279 runs give 1279/64 = 19, then 19/2 = 9.
    EXPECT_EQ(base.ulPatternRepeats, uint32_t(prbs.size() / 64) / 2);

    // The longest run once, near the end: its candidate is beyond the bound.
    std::vector<uint16_t> once(40, 1);
    once[36] = 5;
    // The upper layer reports a computation error with its own context text. The lower layer
    // returns 0 with zero repeats.
    EXPECT_EQ(find(once), Velk_ERR_COMPUTATION);
    EXPECT_NE(Context().find("No repeating pattern found."), std::string::npos);
    uint32_t rep = 9, ui = 9, runs = 9;
    EXPECT_EQ(FindRepeatPatternLength(once.data(), 40, &rep, &ui, &runs), 0);
    EXPECT_EQ(rep, 0u);
    // A zero-length run makes the lower layer fail with 1, which the upper layer reports under a
    // different context text.
    std::vector<uint16_t> zero{1, 2, 0, 1, 2, 0};
    EXPECT_EQ(FindRepeatPatternLength(zero.data(), 6, &rep, &ui, &runs), 1);
    EXPECT_EQ(find(zero), Velk_ERR_COMPUTATION);
    EXPECT_NE(Context().find("Error finding pattern repeat length."), std::string::npos);
    // Two runs are too few, and a null run list is invalid.
    EXPECT_EQ(find({1, 1}), Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkFIND_REPEAT_PATTERN_LENGTH(nullptr, 5, &base), Velk_ERR_PARAM_INVALID);
}

// --------------------------------------------------------- F/2 and DDj

TEST_F(TransmitterTest, FOver2OfADcdClockAndItsRemoval) {
    // A clock with 3 ps of duty-cycle distortion, made from planned edge times with no samples.
    // Every run is 1 UI.
    siggen::NrzConfig c = Nrz(siggen::PatternKind::clock, 400);
    c.jitter.dcd_s = 3e-12;
    const siggen::Truth truth = siggen::plan_nrz(c);
    Record rec(truth.edge_times_s);
    const uint32_t last = uint32_t(rec.times.size() - 1);
    std::vector<int16_t> runs(last, 1);
    float f2 = 0;
    ASSERT_EQ(VelkF_OVER2_Dj(&rec.r, 0, last, runs.data(), &f2), Velk_SUCCESS);
    // Half of each UI pair is 3 ps long and the other half 3 ps short, so F/2 reads 6 ps. Only its
    // magnitude is checked, because the sign depends on which parity comes first.
    EXPECT_NEAR(std::fabs(f2), 2 * 3e-12, 1e-15);
    // Taking the measured F/2 out of the crossover times in place must leave nothing to measure.
    // This time the run list is left null.
    ASSERT_EQ(Modify_Dj_FOver2_Inplace_OnlyCrsOvrs(rec.times.data(), nullptr, 0, last + 1, 1, f2),
              0);
    ASSERT_EQ(VelkF_OVER2_Dj(&rec.r, 0, last, nullptr, &f2), Velk_SUCCESS);
    EXPECT_NEAR(f2, 0.0, 1e-15);

    // Per-UI front times: alternately + and - F/2 / 4, adding at even positions.
    std::vector<double> ui_times{0, 1, 2, 3};
    // A quarter of 0.4 is 0.1: time 0 moves up to 0.1 and time 1 moves down to 0.9.
    ASSERT_EQ(Modify_Dj_FOver2_Inplace_AllUIFrontTimes(ui_times.data(), 4, 0.4f), 0);
    EXPECT_NEAR(ui_times[0], 0.1, 1e-8);
    EXPECT_NEAR(ui_times[1], 0.9, 1e-8);
    // A single time is refused with 1. An F/2 of 0 returns 0 and leaves the times as they are.
    EXPECT_EQ(Modify_Dj_FOver2_Inplace_AllUIFrontTimes(ui_times.data(), 1, 0.4f), 1);
    EXPECT_EQ(Modify_Dj_FOver2_Inplace_AllUIFrontTimes(ui_times.data(), 4, 0.0f), 0);
    EXPECT_NEAR(ui_times[0], 0.1, 1e-8);
    // The range 0..1 is too short, and last + 1 runs past the record; both are invalid.
    EXPECT_EQ(VelkF_OVER2_Dj(&rec.r, 0, 1, nullptr, &f2), Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkF_OVER2_Dj(&rec.r, 0, last + 1, nullptr, &f2), Velk_ERR_PARAM_INVALID);
    // No pair of 1-UI intervals: nothing to measure.
    std::vector<int16_t> twos(last, 2);
    // With no pair of 1-UI intervals, the measurement fails as a computation error, not a
    // parameter error.
    EXPECT_EQ(VelkF_OVER2_Dj(&rec.r, 0, last, twos.data(), &f2), Velk_ERR_COMPUTATION);
}

// The compliance pattern puts 1-UI pulses of both polarities on both UI
// parities: duty-cycle distortion (a polarity's pulses longer) is told apart
// from F/2 jitter (a parity's UIs longer), alone or together.
TEST_F(TransmitterTest, FOver2ApartFromDutyCycleDistortion) {
    struct Case {
        double dcd, f2;
    };
    for (const Case k : {Case{0, 0}, Case{10e-12, 0}, Case{30e-12, 0}, Case{0, 4e-12},
                         Case{30e-12, 4e-12}, Case{20e-12, -6e-12}}) {
        SCOPED_TRACE(testing::Message() << "dcd " << k.dcd << " f2 " << k.f2);
        siggen::NrzConfig c = Nrz(siggen::PatternKind::compliance, 4 * 780);
        c.jitter.dcd_s = k.dcd;
        const siggen::Truth truth = siggen::plan_nrz(c);
        std::vector<double> t = truth.edge_times_s;
        const uint32_t u0 = truth.edge_ui[0];
        // Edges an odd number of UI after the first move by +F/2/4 and the others by −F/2/4. UIs
        // that start on one parity are then F/2/2 longer and those on the other F/2/2 shorter: a
        // difference of F/2. For example, 4 ps gives ±1 ps.
        for (size_t i = 0; i < t.size(); ++i)
            t[i] += ((truth.edge_ui[i] - u0) % 2 ? 0.25 : -0.25) * k.f2;
        // Each run is the UI distance between consecutive edges.
        std::vector<int16_t> runs(t.size() - 1);
        for (size_t i = 0; i + 1 < t.size(); ++i)
            runs[i] = int16_t(truth.edge_ui[i + 1] - truth.edge_ui[i]);
        Record rec(t);
        // Starts at 1, so the {0, 0} case shows that the result really is written as 0.
        float f2 = 1;
        ASSERT_EQ(VelkF_OVER2_Dj(&rec.r, 0, uint32_t(t.size() - 1), runs.data(), &f2),
                  Velk_SUCCESS);
        EXPECT_NEAR(f2, k.f2, 1e-15);
    }
}

// Edges of `patterns` repeats of a run pattern with a fixed offset per
// pattern position.
struct PatternEdges {
    std::vector<uint16_t> runs;
    std::vector<double> t;
    PatternEdges(const std::vector<uint16_t>& pattern, const std::vector<double>& offsets,
                 int patterns, double ui) {
        double u = 0;
        for (int p = 0; p < patterns; ++p)
            for (size_t k = 0; k < pattern.size(); ++k) {
                t.push_back(u * ui + offsets[k]);
                runs.push_back(pattern[k]);
                u += pattern[k];
            }
        t.push_back(u * ui + offsets[0]);
    }
};

TEST_F(TransmitterTest, PatternDDjMeasureAndRemoval) {
    // 1-UI pairs start at both UI parities, so F/2 can be measured.
    const std::vector<uint16_t> pattern{1, 1, 1, 3, 1, 2, 1, 2};
    const std::vector<double> o{0, 3e-12, -2e-12, 5e-12, 1e-12, -4e-12, 2e-12, 0};
    // The offsets run from -4 ps to 5 ps, giving 9 ps.
    const double truth_pp = 9e-12;  // max - min of the offsets
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        PatternEdges e(pattern, o, 200, 100e-12);
        const uint32_t n = uint32_t(e.t.size());
        // Mode 0: the least-squares UI moves with the offsets by about
        // pattern UI x amplitude / record UI^2 per UI; the local windows of
        // 16 runs hold whole patterns.
        const double tol = mode == 0 ? 1e-14 : 1e-15;
        int32_t repeats = 0;
        float pp = 0;
        std::vector<double> corr(8);
        ASSERT_EQ(Meas_Tx_PattDDj_Unfiltered(e.t.data(), e.runs.data(), 0, n, 1, 8, mode, 8,
                                             &repeats, nullptr, nullptr, nullptr, &pp, corr.data()),
                  0);
        // 200 repeats of an 8-run, 12-UI pattern; the corrections' own max − min must equal the
        // offsets' spread.
        EXPECT_EQ(repeats, 200);
        EXPECT_NEAR(pp, truth_pp, tol);
        const auto [lo, hi] = std::minmax_element(corr.begin(), corr.end());
        EXPECT_NEAR(*hi - *lo, truth_pp, tol);
        // Subtracting the 8 per-position corrections in place leaves no pattern-dependent spread
        // when measured again.
        ASSERT_EQ(Modify_PattDDj_Inplace(e.t.data(), e.runs.data(), 0, n, 8, corr.data()), 0);
        ASSERT_EQ(Meas_Tx_PattDDj_Unfiltered(e.t.data(), e.runs.data(), 0, n, 1, 8, mode, 8,
                                             &repeats, nullptr, nullptr, nullptr, &pp, nullptr),
                  0);
        EXPECT_NEAR(pp, 0.0, tol);
    }
    // Through the upper layer (F/2 removed first), result into the DDj area.
    PatternEdges e(pattern, o, 200, 100e-12);
    Record rec(e.t);
    std::vector<int16_t> runs(e.runs.begin(), e.runs.end());
    VelkDDjResult ddj{};
    VelkBaseCompData base{};
    base.psDDjResult = &ddj;
    base.ulPatternLengthRuns = 8;
    const uint32_t last = uint32_t(rec.times.size() - 1);
    // The upper layer writes its F/2 into the base data and its DDj into the attached result. It
    // changes the record's times in place.
    ASSERT_EQ(VelkREMOVE_REPEAT_PATTERN_DDj(&rec.r, 0, last, runs.data(), 1, 8, &base),
              Velk_SUCCESS);
    EXPECT_NE(base.fF2Jitter, 0.0f);
    EXPECT_EQ(ddj.iPatternRepeats, 200);
    EXPECT_GT(ddj.fDDjPeakPeak, 0.0f);
    float pp = 1;
    int32_t repeats = 0;
    const auto* r16 = reinterpret_cast<const uint16_t*>(runs.data());
    // Measuring the times the upper layer left behind gives zero spread, so both the F/2 and the
    // pattern offsets were removed.
    ASSERT_EQ(Meas_Tx_PattDDj_Unfiltered(rec.times.data(), r16, 0, last + 1, 1, 8, 1, 8, &repeats,
                                         nullptr, nullptr, nullptr, &pp, nullptr),
              0);
    EXPECT_NEAR(pp, 0.0, 1e-15);

    // Checks: window below 1, odd or missing pattern, too few runs, no area.
    base.fF2Jitter = 0;
    // A window of 0 is out of range for the upper layer; the lower layer returns 1 for it.
    EXPECT_EQ(VelkREMOVE_REPEAT_PATTERN_DDj(&rec.r, 0, last, runs.data(), 1, 0, &base),
              Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Meas_Tx_PattDDj_Unfiltered(rec.times.data(), r16, 0, last + 1, 1, 8, 1, 0, nullptr,
                                         nullptr, nullptr, nullptr, &pp, nullptr),
              1);
    // An odd pattern length of 7 runs is refused.
    base.ulPatternLengthRuns = 7;
    EXPECT_EQ(VelkREMOVE_REPEAT_PATTERN_DDj(&rec.r, 0, last, runs.data(), 0, 8, &base),
              Velk_ERR_PARAM_RANGE);
    base.ulPatternLengthRuns = 8;
    // Crossovers 0..5 hold too few runs for an 8-run pattern; last + 1 runs past the record.
    EXPECT_EQ(VelkREMOVE_REPEAT_PATTERN_DDj(&rec.r, 0, 5, runs.data(), 0, 8, &base),
              Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(VelkREMOVE_REPEAT_PATTERN_DDj(&rec.r, 0, last + 1, runs.data(), 0, 8, &base),
              Velk_ERR_PARAM_INVALID);
    base.psDDjResult = nullptr;
    EXPECT_EQ(VelkREMOVE_REPEAT_PATTERN_DDj(&rec.r, 0, last, runs.data(), 0, 8, &base),
              Velk_ERR_PARAM_INVALID);
    base.psDDjResult = &ddj;

    // Removal changes the times in place, so each attempt builds a fresh 20-repeat record and
    // clears the F/2 first.
    EXPECT_EQ(ExpectAllocationFailuresReleased([&] {
                  PatternEdges fresh(pattern, o, 20, 100e-12);
                  Record r2(fresh.t);
                  base.fF2Jitter = 0;
                  return VelkREMOVE_REPEAT_PATTERN_DDj(&r2.r, 0, uint32_t(r2.times.size() - 1),
                                                       runs.data(), 0, 8, &base);
              }),
              1);

    // The high-pass variant is refused with 1, and its output is written as 0 rather than left at
    // 5.
    float v = 5;
    EXPECT_EQ(
        Meas_Tx_PattDDj_FilterWithHighPass(rec.times.data(), r16, last + 1, 8, 1e-10, 1e6f, &v), 1);
    EXPECT_EQ(v, 0.0f);
}

// --------------------------------------------------------- voltage levels

TEST_F(TransmitterTest, EieosLevelsAreExact) {
    struct Case {
        int run, ws, we;
    };
    // Each EIEOS run length with its own window, in UI of the run: 3..7 of 8, 6..14 of 16, and
    // 12..28 of 32.
    for (const Case k : {Case{8, 3, 7}, Case{16, 6, 14}, Case{32, 12, 28}}) {
        SCOPED_TRACE(k.run);
        siggen::NrzConfig c = Nrz(siggen::PatternKind::eieos, 40 * 128);
        c.pattern.eieos_run = k.run;
        // −3.5 dB de-emphasis. The averaged levels must match the generator's steady levels within
        // 1 µV, over at least 35 blocks of the 40 × 128 bits.
        c.eq = siggen::tx_eq_from_db(0.0, -3.5);
        Captured x(c);
        float hi = 0, lo = 0;
        int32_t blocks = 0;
        ASSERT_EQ(VelkCOMPUTE_EIEOS_AVERAGE_VOLTAGE(&x.wave.w, x.rec, 0, x.last(), k.run, x.runs,
                                                    kUi, k.ws, k.we, &hi, &lo, &blocks),
                  Velk_SUCCESS);
        EXPECT_NEAR(hi, x.cap.truth.level_high_v, 1e-6);
        EXPECT_NEAR(lo, x.cap.truth.level_low_v, 1e-6);
        EXPECT_GE(blocks, 35);
    }
    // No EIEOS block in a clock pattern; settings outside the three lengths.
    Captured clock(Nrz(siggen::PatternKind::clock, 400));
    float hi = 7, lo = 7;
    int32_t blocks = 7;
    // A clock has no EIEOS block: a pattern error, with the block count zeroed from 7.
    EXPECT_EQ(VelkCOMPUTE_EIEOS_AVERAGE_VOLTAGE(&clock.wave.w, clock.rec, 0, clock.last(), 8,
                                                clock.runs, kUi, 3, 7, &hi, &lo, &blocks),
              Velk_ERR_PATTERN);
    EXPECT_EQ(blocks, 0);
    // A run of 12 is not one of the three lengths, a null run list is invalid, and last + 1 runs
    // past the record.
    EXPECT_EQ(VelkCOMPUTE_EIEOS_AVERAGE_VOLTAGE(&clock.wave.w, clock.rec, 0, clock.last(), 12,
                                                clock.runs, kUi, 3, 7, &hi, &lo, &blocks),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkCOMPUTE_EIEOS_AVERAGE_VOLTAGE(&clock.wave.w, clock.rec, 0, clock.last(), 8,
                                                nullptr, kUi, 3, 7, &hi, &lo, &blocks),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkCOMPUTE_EIEOS_AVERAGE_VOLTAGE(&clock.wave.w, clock.rec, 0, clock.last() + 1, 8,
                                                clock.runs, kUi, 3, 7, &hi, &lo, &blocks),
              Velk_ERR_PARAM_INVALID);
}

TEST_F(TransmitterTest, EieosWindowDefaultOfTheEightUiRun) {
    // Runs of 8 UI, 4 samples a UI; sample i of a run holds sign x (1 + i).
    const double ui = 1e-10, dt = ui / 4;
    std::vector<float> s;
    std::vector<double> edges;
    for (int r = 0; r < 40; ++r) {
        edges.push_back((32.0 * r + 0.5) * dt);
        for (int i = 0; i < 32; ++i) s.push_back(float((r % 2 ? -1 : 1) * (1 + i)));
    }
    // Each edge at 32r + 0.5 samples then falls between the run's first sample and the one before
    // it.
    s.insert(s.begin(), 1.0f);  // run r occupies samples 32r + 1 .. 32r + 32
    edges.push_back((32.0 * 40 + 0.5) * dt);
    // Window 3..7 is taken as 5..7: from 4/8 to 7/8 of each run.
    auto expected = [&](int ws, int we) {
        double sum = 0;
        int n = 0;
        for (int r = 0; r < 40; r += 2) {  // high runs
            // For a window starting at 5: a = trunc(32r + 0.5 + 16) = 32r + 16 and b = trunc(32r +
            // 0.5 + 28) = 32r + 28. That averages values 16..28, giving 22. A window starting at 3
            // starts at value 8 and gives 18.
            const int a = int(std::trunc((edges[r] + ui * 8 * (ws - 1) / 8) / dt));
            const int b = int(std::trunc((edges[r] + ui * 8 * we / 8) / dt));
            for (int i = a; i <= b; ++i, ++n) sum += s[i];
        }
        return sum / n;
    };
    float lo = 0, hi = 0;
    int32_t blocks = 0;
    ASSERT_EQ(Meas_VTxDiffPkPk_EIEOS(s.data(), uint32_t(s.size()), 0, dt, edges.data(), 0, 40, ui,
                                     0.99f, 0.2f, 3, 7, 8, &lo, &hi, &blocks),
              0);
    EXPECT_EQ(blocks, 2);
    EXPECT_NEAR(hi, expected(5, 7), 1e-5);
    // The two windows differ by 4, so the result shows which start was used.
    EXPECT_GT(std::fabs(expected(5, 7) - expected(3, 7)), 1.0);
    // A record cut inside the last block's windows: that block is not counted.
    ASSERT_EQ(Meas_VTxDiffPkPk_EIEOS(s.data(), 32 * 31, 0, dt, edges.data(), 0, 40, ui, 0.99f, 0.2f,
                                     3, 7, 8, &lo, &hi, &blocks),
              0);
    EXPECT_EQ(blocks, 1);
    // A run setting of 12 is refused with 1.
    EXPECT_EQ(Meas_VTxDiffPkPk_EIEOS(s.data(), uint32_t(s.size()), 0, dt, edges.data(), 0, 40, ui,
                                     0.99f, 0.2f, 3, 7, 12, &lo, &hi, &blocks),
              1);
}

TEST_F(TransmitterTest, Ps21RatioAndTwoPassLevel) {
    // Two 64-UI runs and 64 toggles, de-emphasised: toggles reach the full
    // swing, long runs the steady level.
    siggen::NrzConfig c = Nrz(siggen::PatternKind::user, 192 * 12);
    c.pattern.user_bits.assign(64, 1);
    c.pattern.user_bits.insert(c.pattern.user_bits.end(), 64, 0);
    for (int i = 0; i < 64; ++i) c.pattern.user_bits.push_back(i % 2 == 0);
    c.eq = siggen::tx_eq_from_db(0.0, -6.0);
    Captured x(c);
    const auto& t = x.cap.truth;
    float db = 0;
    int32_t count = 0;
    ASSERT_EQ(VelkCOMPUTE_PS21_AVERAGE_VOLTAGE(&x.wave.w, x.rec, 0, x.last(), x.runs, kUi, 64, 65,
                                               55, 57, 62, 49, 54, &db, &count),
              Velk_SUCCESS);
    EXPECT_GE(count, 9);
    // The ratio of the toggles' peak swing to the long runs' steady swing, in dB.
    EXPECT_NEAR(db,
                20 * std::log10((t.peak_high_v - t.peak_low_v) / (t.level_high_v - t.level_low_v)),
                0.01);
    float level = 0;
    ASSERT_EQ(VelkCOMPUTE_PS21_AVERAGE_VOLTAGE_2Pass(&x.wave.w, x.rec, 0, x.last(), kUi, 64, 65, 57,
                                                     62, &level, &count),
              Velk_SUCCESS);
    // The upper-layer two-pass level comes out 1000 times the waveform's units; the lower layer
    // below reports it unscaled.
    EXPECT_NEAR(level, 1000 * t.level_high_v, 1e-3);
    EXPECT_GE(count, 20);

    // Patterns and runs whose windows reach past a record cut in half are
    // not counted; the others give the same figures.
    const auto* edges = x.rec->pdCrossoverTimes;
    const uint32_t half = uint32_t(x.cap.diff.size() / 2);
    float ratio = 0, full_ratio = 0, stats[20];
    int32_t full = 0, part = 0;
    ASSERT_EQ(
        Meas_VTxDiff_PS21_wMinMax(x.cap.diff.data(), uint32_t(x.cap.diff.size()), 0, kDt, edges, 0,
                                  x.last(), kUi, 0.99f, 0.2f, 64, 55, &full_ratio, stats, &full),
        0);
    // Half the samples but the full crossover list. Fewer patterns are counted, yet the ratio is
    // unchanged because every pattern is identical.
    ASSERT_EQ(Meas_VTxDiff_PS21_wMinMax(x.cap.diff.data(), half, 0, kDt, edges, 0, x.last(), kUi,
                                        0.99f, 0.2f, 64, 55, &ratio, nullptr, &part),
              0);
    EXPECT_GT(part, 0);
    EXPECT_LT(part, full);
    EXPECT_NEAR(ratio, full_ratio, 1e-6);
    // Statistics: toggle peaks at the full swing, long runs at the steady level.
    EXPECT_NEAR(stats[0], t.peak_low_v, 1e-6);     // low toggle peaks' minimum
    EXPECT_NEAR(stats[14], t.peak_high_v, 1e-6);   // high toggle peaks' maximum
    EXPECT_NEAR(stats[17], t.level_high_v, 1e-6);  // high long runs' mean level
    ASSERT_EQ(Meas_VTxDiff_PS21_wMinMax_2pass(x.cap.diff.data(), half, kDt, edges, 0, x.last(), kUi,
                                              64, 57, 62, &level, &part),
              0);
    EXPECT_GT(part, 0);
    EXPECT_LT(part, count);
    EXPECT_NEAR(level, t.level_high_v, 1e-6);
    // A sample interval of 0.3 UI and a window of 63..62 are each refused with 1.
    EXPECT_EQ(Meas_VTxDiff_PS21_wMinMax(x.cap.diff.data(), half, 0, 0.3 * kUi, edges, 0, x.last(),
                                        kUi, 0.99f, 0.2f, 64, 55, &ratio, nullptr, &part),
              1);  // sample interval above 0.21 UI
    EXPECT_EQ(Meas_VTxDiff_PS21_wMinMax_2pass(x.cap.diff.data(), half, kDt, edges, 0, x.last(), kUi,
                                              64, 63, 62, &level, &part),
              1);  // window start above its end

    // Checks of the PS21 settings.
    struct Bad {
        int run, max, toggles, ws, we, cs, ce;
    };
    // Each row changes one PS21 setting from the good 64, 65, 55, 57..62, 49..54: longest 63,
    // toggles 31, window 62..57, window end 65, and compare windows ending at 53 or 56.
    for (const Bad b : {Bad{64, 63, 55, 57, 62, 49, 54}, Bad{64, 65, 31, 57, 62, 49, 54},
                        Bad{64, 65, 55, 62, 57, 49, 54}, Bad{64, 65, 55, 57, 65, 49, 54},
                        Bad{64, 65, 55, 57, 62, 49, 53}, Bad{64, 65, 55, 57, 62, 49, 56}}) {
        EXPECT_EQ(
            VelkCOMPUTE_PS21_AVERAGE_VOLTAGE(&x.wave.w, x.rec, 0, x.last(), x.runs, kUi, b.run,
                                             b.max, b.toggles, b.ws, b.we, b.cs, b.ce, &db, &count),
            Velk_ERR_PARAM_INVALID);
    }
    // A toggle-only capture has no PS21 pattern; its two-pass level is the toggle peak.
    Captured clock(Nrz(siggen::PatternKind::clock, 400));
    // A clock has no 64-UI runs. The two-pass level still succeeds, reading the toggle peak in the
    // same ×1000 scale.
    EXPECT_EQ(
        VelkCOMPUTE_PS21_AVERAGE_VOLTAGE(&clock.wave.w, clock.rec, 0, clock.last(), clock.runs, kUi,
                                         64, 65, 55, 57, 62, 49, 54, &db, &count),
        Velk_ERR_PATTERN);
    ASSERT_EQ(VelkCOMPUTE_PS21_AVERAGE_VOLTAGE_2Pass(&clock.wave.w, clock.rec, 0, clock.last(), kUi,
                                                     64, 65, 57, 62, &level, &count),
              Velk_SUCCESS);
    EXPECT_NEAR(level, 400.0f, 1e-3);
}

// Runs of 64 UI, 4 samples a UI: high at h1, low at -1, high at h2, low at -1.
struct TargetRuns {
    double ui = 1e-10, dt = 2.5e-11;
    std::vector<float> s;
    std::vector<double> edges;
    explicit TargetRuns(float h1, float h2) {
        const float levels[4] = {h1, -1.0f, h2, -1.0f};
        s.push_back(levels[0]);
        for (int r = 0; r < 4; ++r) {
            edges.push_back((256.0 * r + 0.5) * dt);
            s.insert(s.end(), 256, levels[r]);
        }
        edges.push_back((256.0 * 4 + 0.5) * dt);
        s.insert(s.end(), 8, 1.0f);
    }
    // Target 64, longest 65 and window 57..62 are fixed; only the margin and the number of samples
    // read change.
    int32_t Run(double margin, uint32_t count, int32_t* pass, float* hi, float* lo, int32_t* hn,
                int32_t* ln) const {
        return FindTargetRunLen_Then_AverageAmplitudes_wPassFail(
            s.data(), count, 0, dt, edges.data(), 0, 4, ui, 0.99f, 0.02f, 64, 65, 57, 62, margin,
            pass, lo, hi, ln, hn);
    }
};

TEST_F(TransmitterTest, TargetRunSignificanceFlipsAtTwiceTheSpread) {
    const TargetRuns x(1.0f, 1.2f);
    // High runs: 24 samples at 1.0 and 24 at 1.2: std 0.1; the lows have none.
    const double spread = 1.95 * (double(1.2f) - 1.0) / 2 / std::sqrt(48.0);
    // The swing is 1.1 − (−1) = 2.1, so the flip is 2 × 0.0281 / 2.1 ≈ 0.0268. A margin just above
    // it passes and one just below fails.
    const double flip = 2 * spread / ((double(1.2f) + 1.0) / 2 + 1.0);
    int32_t pass = -1, hn = 0, ln = 0;
    float hi = 0, lo = 0;
    ASSERT_EQ(x.Run(flip * 1.001, uint32_t(x.s.size()), &pass, &hi, &lo, &hn, &ln), 0);
    EXPECT_EQ(pass, 1);
    EXPECT_EQ(hn, 2);
    EXPECT_EQ(ln, 2);
    EXPECT_NEAR(hi, 1.1, 1e-6);
    EXPECT_FLOAT_EQ(lo, -1.0f);
    ASSERT_EQ(x.Run(flip * 0.999, uint32_t(x.s.size()), &pass, &hi, &lo, &hn, &ln), 0);
    EXPECT_EQ(pass, 0);
    // The last low run's window would leave a record cut inside it: not counted.
    ASSERT_EQ(x.Run(0.5, 256 * 3 + 200, &pass, &hi, &lo, &hn, &ln), 0);
    EXPECT_EQ(hn, 2);
    EXPECT_EQ(ln, 1);
    // Bad input gives 1 with zeroed outputs.
    EXPECT_EQ(FindTargetRunLen_Then_AverageAmplitudes_wPassFail(
                  nullptr, 10, 0, x.dt, x.edges.data(), 0, 4, x.ui, 0.99f, 0.02f, 64, 65, 57, 62,
                  0.5, &pass, &lo, &hi, &ln, &hn),
              1);
    EXPECT_EQ(hn, 0);
    EXPECT_EQ(FindTargetRunLen_Then_AverageAmplitudes(x.s.data(), uint32_t(x.s.size()), 0, 0.5e-10,
                                                      x.edges.data(), 0, 4, x.ui, 0.99f, 0.02f, 64,
                                                      57, 62, &lo, &hi, &ln, &hn),
              1);  // sample interval above 0.32 UI
}

TEST_F(TransmitterTest, TargetRunUpperLayer) {
    const TargetRuns x(1.0f, 1.0f);
    Wave w(x.s, x.dt);
    Record rec(x.edges);
    float hi = 0, lo = 0;
    int32_t hn = 0, ln = 0;
    // Both high runs are at 1.0, so the averages are exact.
    ASSERT_EQ(VelkCOMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE(&w.w, &rec.r, 0, 4, x.ui, 64, 65, 57, 62,
                                                           0.02, &hi, &lo, &hn, &ln),
              Velk_SUCCESS);
    EXPECT_EQ(hi, 1.0f);
    EXPECT_EQ(lo, -1.0f);
    // Levels whose spread is not small against the margin: written, and
    // reported as not significant.
    const TargetRuns spread(1.0f, 1.2f);
    Wave sw(spread.s, spread.dt);
    // The 1.0/1.2 highs spread too far for a 0.02 margin. The averages are still written, and the
    // status reports them as not significant.
    EXPECT_EQ(VelkCOMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE(&sw.w, &rec.r, 0, 4, x.ui, 64, 65, 57,
                                                           62, 0.02, &hi, &lo, &hn, &ln),
              Velk_ERR_NOT_ENOUGH_UI);
    EXPECT_NEAR(hi, 1.1, 1e-6);
    EXPECT_EQ(hn, 2);
    // Spread 0: significant for every margin. A target with no run: pattern error.
    EXPECT_EQ(VelkCOMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE(&w.w, &rec.r, 0, 4, x.ui, 32, 33, 25, 30,
                                                           0.02, &hi, &lo, &hn, &ln),
              Velk_ERR_PATTERN);
    EXPECT_NE(Context().find("Error computing run length average voltage."), std::string::npos);
    struct Bad {
        uint32_t first, last;
        double ui;
        int target, longest, ws, we;
        double margin;
    };
    // Each row breaks one setting: last past the 4 edges, first equal to last, a 1e-11 s UI below
    // the 2.5e-11 s sample interval, longest below target, window starting at 1, window end 65,
    // margin 2.0 or 0, and a 5e-12 s UI.
    for (const Bad b :
         {Bad{0, 5, x.ui, 64, 65, 57, 62, 0.02}, Bad{4, 4, x.ui, 64, 65, 57, 62, 0.02},
          Bad{0, 4, 1e-11, 64, 65, 57, 62, 0.02}, Bad{0, 4, x.ui, 64, 63, 57, 62, 0.02},
          Bad{0, 4, x.ui, 64, 65, 1, 62, 0.02}, Bad{0, 4, x.ui, 64, 65, 57, 65, 0.02},
          Bad{0, 4, x.ui, 64, 65, 57, 62, 2.0}, Bad{0, 4, x.ui, 64, 65, 57, 62, 0.0},
          Bad{0, 4, 0.05e-10, 64, 65, 57, 62, 0.02}}) {
        EXPECT_EQ(VelkCOMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE(&w.w, &rec.r, b.first, b.last, b.ui,
                                                               b.target, b.longest, b.ws, b.we,
                                                               b.margin, &hi, &lo, &hn, &ln),
                  Velk_ERR_PARAM_INVALID);
    }
    EXPECT_EQ(VelkCOMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE(nullptr, &rec.r, 0, 4, x.ui, 64, 65, 57,
                                                           62, 0.02, &hi, &lo, &hn, &ln),
              Velk_ERR_PARAM_INVALID);
}

}  // namespace
