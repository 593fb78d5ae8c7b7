// Compliance-pattern check of the clock conversion, the compliance-pattern
// decode, and the refusals of the crossover exports.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "crossings_fixture.hpp"
#include "qmx/alloc_seam.hpp"
#include "velk/crossings.h"

namespace {

using crosstest::EdgesOfBits;
using crosstest::Record;
using crosstest::Wave;

// Checks three parts of the crossover exports against known input. PatternCheck turns a bit
// sequence into a record of crossings at 1 s per bit, attaches run-length definitions through
// psPatChkData, and reads the verdict that Velk_CONVERT_CROSSOVER_TO_CLOCK writes into
// ePatChkResult. Decode generates compliance-pattern captures, finds their crossovers and passes
// them to Velk_Gen3Check, then compares preset, lane and packet bytes with the generator's truth.
// BadInput feeds each export invalid arguments, a run-length sum too large to size and failing
// allocations, and checks the status, untouched outputs, and that no handle or block remains.
std::vector<uint8_t> Repeat(const std::vector<uint8_t>& period, size_t times) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), period.begin(), period.end());
    return out;
}

// One period of the generator's PRBS7 pattern. The tests take its run counts to be those of
// prbs7_def_: 64 runs over 127 bits.
std::vector<uint8_t> Prbs7() {
    siggen::PatternSpec s;
    s.kind = siggen::PatternKind::prbs7;
    return siggen::pattern_period(s);
}

class PatternCheck : public AnalysisTest {
  protected:
    // Runs the check through the clock conversion of a record of `bits`
    // (1 s per bit) with the given definitions.
    VelkPatChkResult Check(const std::vector<uint8_t>& bits, std::vector<std::vector<double>> defs,
                           uint32_t repetitions, double ratio_max = 0.15) {
        // The level before the first bit is that bit's complement, so the first bit starts with a
        // crossing. The 1.0 s per bit matches the UI of 1.0 passed to the conversion below.
        Record rec(EdgesOfBits(bits, 1.0, uint8_t(1 - bits[0])));
        std::vector<VelkPatDef> d;
        // Each definition is indexed by run length and element 0 is unused, so the count handed
        // over is size - 1, the longest run length defined. The pointers refer into defs, which
        // lives until Check returns.
        for (auto& e : defs) d.push_back({uint32_t(e.size() - 1), e.data()});
        VelkPatChkData chk{};
        chk.ulPatChkCount = repetitions;
        chk.ulPatDefCount = uint32_t(d.size());
        chk.psPatDefArray = d.data();
        chk.dPatRatioMax = ratio_max;
        // Starting at -1 means a PATCHK result shows up only if the conversion writes one.
        chk.ePatChkResult = -1;
        rec.r.psPatChkData = &chk;
        VelkCrossovers* clock = nullptr;
        VelkHandle h = 0;
        // Converts from the first to the last crossing with no caller run lengths, and the
        // attached check runs as part of this call. The clock record itself is not used.
        EXPECT_EQ(Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec.r, 0, rec.r.ulNumCrossovers - 1, 1.0,
                                                  nullptr, &clock, &h),
                  Velk_SUCCESS);
        // Only the check result is kept, so the clock record's handle is freed before returning.
        Velk_HANDLE_FREE(h);
        return chk.ePatChkResult;
    }
    // Expected runs per PRBS7 period, by length: 32 runs of one bit, halving down to one run each
    // of six and seven bits. That is 64 runs covering 32+32+24+16+10+6+7 = 127 bits.
    const std::vector<double> prbs7_def_{0, 32, 16, 8, 4, 2, 1, 1};
};

TEST_F(PatternCheck, Prbs7MatchesItsDefinition) {
    const auto bits = Repeat(Prbs7(), 10);  // 639 runs between 640 crossings
    // Nine repetitions with a ratio limit of 1e-12 leave almost no room: the counted runs must
    // agree with the definition repetition by repetition.
    EXPECT_EQ(Check(bits, {prbs7_def_}, 9, 1e-12), PATCHK_OK);
    // The check chooses: all 639 runs, counted per repetition examined.
    EXPECT_EQ(Check(bits, {prbs7_def_}, 0), PATCHK_OK);
    // More repetitions asked than the record holds: the same.
    EXPECT_EQ(Check(bits, {prbs7_def_}, 500), PATCHK_OK);
}

TEST_F(PatternCheck, FlippedBitsGiveTheBitsTheCountsCallFor) {
    const auto period = Prbs7();
    // Position of the run of seven ones and of a run of five.
    const size_t N = period.size();
    // Finds where a run of `length` bits of `value` starts, and returns -1 if there is none. The
    // period is read cyclically, since a run may wrap from its end to its start.
    auto run_at = [&](int length, uint8_t value) -> long {
        for (size_t i = 0; i < N; ++i) {
            // Skips positions that hold the other value, and positions that continue a run begun
            // at the previous (cyclically wrapped) position.
            if (period[i] != value || period[(i + N - 1) % N] == value) continue;
            size_t n = 0;
            while (n < N && period[(i + n) % N] == value) ++n;
            if (int(n) == length) return long(i);
        }
        return -1;
    };
    // Lengthening the run of seven: a run beyond the definition (expected 0)
    // and no run of seven any more.
    auto longer = period;
    const long seven = run_at(7, 1);
    ASSERT_GE(seven, 0);
    // (seven + 7) % N is the bit just after the run, which must be 0. Setting it to 1 makes that
    // run at least eight bits long, longer than any length prbs7_def_ defines.
    longer[(seven + 7) % N] = 1;
    EXPECT_EQ(Check(Repeat(longer, 10), {prbs7_def_}, 9), PATCHK_RATIO_ZERO);
    // Splitting a run of five into 2, 1, 2: only the counts change.
    auto split = period;
    const long five = run_at(5, 1);
    ASSERT_GE(five, 0);
    // five + 2 is the middle of the run of five. Clearing it leaves ones, a single zero, then
    // ones: runs of 2, 1 and 2. These are all lengths the definition expects, only in other
    // numbers.
    split[(five + 2) % N] = 0;
    EXPECT_EQ(Check(Repeat(split, 10), {prbs7_def_}, 9), PATCHK_RATIO);
}

TEST_F(PatternCheck, SeveralDefinitions) {
    const auto bits = Repeat(Prbs7(), 10);
    const std::vector<double> zero_only{0, 32, 16, 8, 4, 2, 1};      // runs of 7 unexpected
    const std::vector<double> ratio_only{0, 32, 16, 8, 4, 2, 1, 2};  // two runs of 7 expected
    const std::vector<double> no_runs{0, 0.2, 0.4};                  // rounds to no runs at all
    // zero_only defines lengths up to six only, so PRBS7's run of seven falls where nothing is
    // expected.
    EXPECT_EQ(Check(bits, {zero_only}, 9), PATCHK_ZERO);
    EXPECT_EQ(Check(bits, {ratio_only}, 9), PATCHK_RATIO);
    // Neither definition matches, and the result carries both kinds of miss together.
    EXPECT_EQ(Check(bits, {zero_only, ratio_only}, 9), PATCHK_RATIO_ZERO);
    // One matching definition is enough, whatever its place in the list, as the next line also
    // shows.
    EXPECT_EQ(Check(bits, {zero_only, prbs7_def_}, 9), PATCHK_OK);
    EXPECT_EQ(Check(bits, {prbs7_def_, zero_only, ratio_only}, 9), PATCHK_OK);
    // A definition without runs is not counted, also not as the first.
    EXPECT_EQ(Check(bits, {no_runs}, 9), PATCHK_OK);
    // With no_runs skipped, ratio_only alone decides the result.
    EXPECT_EQ(Check(bits, {no_runs, ratio_only}, 9), PATCHK_RATIO);
    // A definition longer than the histogram is read up to 66.
    std::vector<double> wide(101, 0.0);
    std::copy(prbs7_def_.begin(), prbs7_def_.end(), wide.begin());
    EXPECT_EQ(Check(bits, {wide}, 0), PATCHK_OK);
    // Too few runs for one repetition: nothing examined, every expected
    // count missed.
    EXPECT_EQ(Check({1, 0, 1, 0, 1}, {prbs7_def_}, 0), PATCHK_RATIO);
}

class Decode : public AnalysisTest {
  protected:
    // Generates a compliance-pattern NRZ capture of `bits` bits with the given preset and lane.
    // invert negates every differential sample, turning the pattern's polarity over.
    static siggen::Capture Compliance(int preset, int lane, size_t bits, bool invert = false) {
        auto cfg = crosstest::Ramp(100e-12, 5e-12, bits, siggen::PatternKind::compliance);
        cfg.pattern.preset = preset;
        cfg.pattern.lane = lane;
        cfg.pattern.data_blocks = 4;
        siggen::Capture cap = siggen::generate_nrz(cfg);
        if (invert)
            for (float& v : cap.diff) v = -v;
        return cap;
    }
    // One decode: its status, the filled decode struct, and the generator-truth index of the bit
    // at which the last found crossing lies.
    struct Result {
        VelkStatus status;
        VelkPatternDecode d;
        uint32_t last_edge_bit = 0;
    };
    Result Run(const siggen::Capture& cap, uint8_t packets) {
        Wave w(cap.diff, cap.sample_interval_s);
        VelkCrossovers* rec = nullptr;
        VelkHandle h = 0;
        double min_interval = 0;
        // Searches the whole capture with a 100 ps UI, the same value the decode below is given.
        EXPECT_EQ(Velk_FIND_CROSSOVERS(&w.w, 0, w.last(), 100e-12, Velk_CROSSOVERS_ALL, &rec, &h,
                                       nullptr, nullptr, &min_interval),
                  Velk_SUCCESS);
        Result r{};
        r.d.ucDecodeEnable = 1;
        r.d.ucPacketCount = packets;
        // Placeholder pointer and handle. A decode that makes no packet data must leave them as
        // they are, which NoPacketsAskedStillDecodesPresetAndLane checks.
        r.d.pucPacketData = reinterpret_cast<uint8_t*>(0x10);
        r.d.hPacketData = -3;
        r.status = Velk_Gen3Check(rec, 100e-12, &r.d);
        // The bit at which the last crossing lies.
        const double last = rec->pdCrossoverTimes[rec->ulNumCrossovers - 1];
        // Matches the last crossing to a truth edge within 10 ps, a tenth of the UI, to learn its
        // bit index. If several edges match, the last one wins.
        for (size_t i = 0; i < cap.truth.edge_times_s.size(); ++i)
            if (std::fabs(cap.truth.edge_times_s[i] - last) < 10e-12)
                r.last_edge_bit = cap.truth.edge_ui[i];
        Velk_HANDLE_FREE(h);
        return r;
    }
};

TEST_F(Decode, CompliancePatternGivesPresetLaneAndPackets) {
    // Both polarities must decode to the same preset, lane and bytes.
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        // 780 bits are six blocks of 130, so 780 * 3 + 100 = 2440 bits hold far more than the 10 *
        // 130 = 1300 bits of the ten packets asked.
        const siggen::Capture cap = Compliance(7, 5, 780 * 3 + 100, invert);
        const Result r = Run(cap, 10);
        ASSERT_EQ(r.status, Velk_SUCCESS);
        EXPECT_EQ(r.d.ucPreset, 7);
        EXPECT_EQ(r.d.ucLane, 5);
        ASSERT_EQ(r.d.ucPacketCount, 10);
        const auto& payload = cap.truth.payload;
        ASSERT_EQ(payload.size(), 96u);
        // Each 130-bit block carries 16 bytes, and the payload repeats after 96 bytes (six
        // blocks). Ten packets are 160 bytes, so byte i is compared with payload[i % 96].
        for (size_t i = 0; i < 160; ++i) ASSERT_EQ(r.d.pucPacketData[i], payload[i % 96]) << i;
        Free(r.d.hPacketData);
    }
}

// The packet count falls to the whole packets decoded: packet k is complete
// once 130 k bits follow the first long run's start (bit 2).
TEST_F(Decode, PacketCountClippedToWholePackets) {
    // 780 + 2 * 130 + 47 = 1087 bits, which is eight whole blocks plus 47 bits, so the capture
    // ends partway into a block. Asking for 255 packets lets the decode clip the count itself.
    const siggen::Capture cap = Compliance(3, 12, 780 + 2 * 130 + 47);
    const Result r = Run(cap, 255);
    ASSERT_EQ(r.status, Velk_SUCCESS);
    EXPECT_EQ(r.d.ucPreset, 3);
    EXPECT_EQ(r.d.ucLane, 12);
    // The expected count follows from the bit at which the last found crossing lies, not from the
    // capture length, since the decode sees only the crossings.
    const uint32_t packets = (r.last_edge_bit - 2 + 2) / 130;
    // More than six packets, so the byte comparison below runs past one 96-byte payload period.
    ASSERT_GT(packets, 6u);
    ASSERT_EQ(r.d.ucPacketCount, packets);
    for (size_t i = 0; i < packets * 16; ++i)
        ASSERT_EQ(r.d.pucPacketData[i], cap.truth.payload[i % 96]) << i;
    Free(r.d.hPacketData);
}

TEST_F(Decode, NoPacketsAskedStillDecodesPresetAndLane) {
    // 780 bits hold six blocks. With zero packets asked, the packet fields must keep their
    // placeholder values.
    const Result r = Run(Compliance(9, 1, 780), 0);
    ASSERT_EQ(r.status, Velk_SUCCESS);
    EXPECT_EQ(r.d.ucPreset, 9);
    EXPECT_EQ(r.d.ucLane, 1);
    EXPECT_EQ(r.d.ucPacketCount, 0);
    EXPECT_EQ(r.d.pucPacketData, reinterpret_cast<uint8_t*>(0x10));
    EXPECT_EQ(r.d.hPacketData, -3);
}

TEST_F(Decode, NoPatternStart) {
    // PRBS7 runs are at most seven bits long, so the long runs that open a compliance pattern
    // never appear.
    Record rec(EdgesOfBits(Repeat(Prbs7(), 4), 1.0, 0));
    // Fields in order: enable, preset, lane, packet count, data pointer, handle. Six packets are
    // asked.
    VelkPatternDecode d{1, 0, 0, 6, nullptr, 0};
    ASSERT_EQ(Velk_Gen3Check(&rec.r, 1.0, &d), Velk_SUCCESS);
    // 0xFF in preset and lane marks that no pattern start was found. No packet block is made
    // either.
    EXPECT_EQ(d.ucPreset, 0xFF);
    EXPECT_EQ(d.ucLane, 0xFF);
    EXPECT_EQ(d.ucPacketCount, 0);
    EXPECT_EQ(d.pucPacketData, nullptr);
    EXPECT_EQ(d.hPacketData, 0);
}

// A hand-made block: the nibble check turns 0x3C into 3 and leaves 0x35.
TEST_F(Decode, NibbleComplementCheck) {
    // A leading 0, then 64 ones and 64 zeros for the long runs, then the bits 1 and 0 followed by
    // sixteen bytes, making one 130-bit block.
    std::vector<uint8_t> bits{0};
    bits.insert(bits.end(), 64, 1);
    bits.insert(bits.end(), 64, 0);
    bits.push_back(1);
    bits.push_back(0);
    for (int byte = 0; byte < 16; ++byte) {
        // Byte 7 becomes the preset and byte 8 the lane. 0x3C's low nibble C is the complement of
        // its high nibble 3, so it decodes as 3. 0x35's low nibble 5 is not the complement of 3,
        // so it stays 0x35.
        const int value = byte == 7 ? 0x35 : byte == 8 ? 0x3C : 0xA5;
        // Bits go in least significant first.
        for (int b = 0; b < 8; ++b) bits.push_back(uint8_t((value >> b) & 1));
    }
    // A last bit opposite the final data bit closes the block with a crossing.
    bits.push_back(uint8_t(1 - bits.back()));
    Record rec(EdgesOfBits(bits, 1.0, 1));
    VelkPatternDecode d{1, 0, 0, 2, nullptr, 0};
    ASSERT_EQ(Velk_Gen3Check(&rec.r, 1.0, &d), Velk_SUCCESS);
    EXPECT_EQ(d.ucPreset, 0x35);
    EXPECT_EQ(d.ucLane, 3);
    ASSERT_EQ(d.ucPacketCount, 2);
    // Packet 0 is the long-run block itself: its 64 ones read as bytes 0 to 7 of 0xFF, and its 64
    // zeros as bytes 8 to 15 of 0x00. Packet 1 starts at byte 16 with 0xA5.
    EXPECT_EQ(d.pucPacketData[0], 0xFF);
    EXPECT_EQ(d.pucPacketData[8], 0x00);
    EXPECT_EQ(d.pucPacketData[16], 0xA5);
    Free(d.hPacketData);
}

// Every refusal: its status, no output written, no block left.
class BadInput : public AnalysisTest {};

TEST_F(BadInput, CrossoverExportsRefuse) {
    // Twelve samples 1 s apart, switching between -1 and 1 every three samples. The crossings fall
    // halfway between samples 2 and 3, 5 and 6, and 8 and 9: at 2.5, 5.5 and 8.5.
    Wave good({-1, -1, -1, 1, 1, 1, -1, -1, -1, 1, 1, 1}, 1.0);
    Record rec({1.0, 2.0, 4.0});
    Record single({1.0});
    // Caller run lengths for the clock conversion: one list holding a zero, the other a negative
    // entry.
    const int16_t zero_runs[2] = {1, 0};
    const int16_t negative_runs[2] = {-3, 1};
    const double intervals[3] = {1.0, 2.0, 3.0};
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();

    // Placeholder values for every output. Each refusal below must leave all of them as set here,
    // and runs must stay null.
    VelkCrossovers* out = reinterpret_cast<VelkCrossovers*>(0x1);
    VelkHandle h = -5, sh = -6;
    double* slopes = reinterpret_cast<double*>(0x2);
    double min_interval = -1;
    int16_t* runs = nullptr;
    uint32_t count = 77;
    double* values = reinterpret_cast<double*>(0x3);
    VelkPatternDecode decode{1, 0x11, 0x22, 4, reinterpret_cast<uint8_t*>(0x4), -9};

    // Searches through the filtered export over samples start..end with UI ui, asking for slopes
    // and their handle as well.
    auto search = [&](const VelkWaveform* w, uint32_t start, uint32_t end, double ui) {
        return Velk_FIND_CROSSOVERS_FILT(w, 0.001f, 1, nullptr, start, end, ui, Velk_CROSSOVERS_ALL,
                                         &out, &h, &slopes, &sh, &min_interval);
    };
    // Returns a copy of the good waveform with one field changed by `change`.
    auto with = [&](auto change) {
        VelkWaveform w = good.w;
        change(w);
        return w;
    };
    struct Case {
        std::string what;
        std::function<VelkStatus()> call;
        VelkStatus status;
    };
    const std::vector<Case> cases = {
        {"search: null waveform", [&] { return search(nullptr, 0, 11, 4.0); },
         Velk_ERR_PARAM_INVALID},
        {"search: null record out",
         [&] {
             return Velk_FIND_CROSSOVERS(&good.w, 0, 11, 4.0, 0, nullptr, &h, nullptr, nullptr,
                                         &min_interval);
         },
         Velk_ERR_PARAM_INVALID},
        {"search: null handle out",
         [&] {
             return Velk_FIND_CROSSOVERS(&good.w, 0, 11, 4.0, 0, &out, nullptr, nullptr, nullptr,
                                         &min_interval);
         },
         Velk_ERR_PARAM_INVALID},
        {"search: null minimum out",
         [&] {
             // The extended search, given no place for the minimum interval.
             return Velk_FIND_CROSSOVERS_EX(&good.w, 0.001f, 3, 0, 11, 4.0, 0, &out, &h, nullptr,
                                            nullptr, nullptr);
         },
         Velk_ERR_PARAM_INVALID},
        {"search: slopes without their handle",
         [&] {
             // Slopes asked for, with no handle to own them.
             return Velk_FIND_CROSSOVERS(&good.w, 0, 11, 4.0, 0, &out, &h, &slopes, nullptr,
                                         &min_interval);
         },
         Velk_ERR_PARAM_INVALID},
        {"search: null samples",
         [&] {
             const VelkWaveform w = with([](VelkWaveform& x) { x.pfData = nullptr; });
             return search(&w, 0, 11, 4.0);
         },
         Velk_ERR_PARAM_INVALID},
        {"search: no samples",
         [&] {
             const VelkWaveform w = with([](VelkWaveform& x) { x.ulNumSamples = 0; });
             // With no samples, the window 0..0 is also empty.
             return search(&w, 0, 0, 4.0);
         },
         Velk_ERR_PARAM_RANGE},
        {"search: sample interval 0",
         [&] {
             const VelkWaveform w = with([](VelkWaveform& x) { x.dSampleInterval = 0; });
             return search(&w, 0, 11, 4.0);
         },
         Velk_ERR_PARAM_RANGE},
        {"search: sample interval NaN",
         [&] {
             const VelkWaveform w = with([&](VelkWaveform& x) { x.dSampleInterval = kNaN; });
             return search(&w, 0, 11, 4.0);
         },
         Velk_ERR_PARAM_RANGE},
        {"search: end past the record", [&] { return search(&good.w, 0, 12, 4.0); },
         Velk_ERR_PARAM_RANGE},
        {"search: start at end", [&] { return search(&good.w, 5, 5, 4.0); }, Velk_ERR_PARAM_RANGE},
        {"search: start after end", [&] { return search(&good.w, 6, 5, 4.0); },
         Velk_ERR_PARAM_RANGE},
        {"search: UI 0", [&] { return search(&good.w, 0, 11, 0.0); }, Velk_ERR_PARAM_RANGE},
        {"search: UI negative", [&] { return search(&good.w, 0, 11, -4.0); }, Velk_ERR_PARAM_RANGE},
        {"search: UI NaN", [&] { return search(&good.w, 0, 11, kNaN); }, Velk_ERR_PARAM_RANGE},
        {"search: UI infinite", [&] { return search(&good.w, 0, 11, kInf); }, Velk_ERR_PARAM_RANGE},
        {"runs: null record", [&] { return VelkFIND_RUN_LENGTHS(nullptr, 1.0, &runs, &h); },
         Velk_ERR_PARAM_INVALID},
        {"runs: null handle", [&] { return VelkFIND_RUN_LENGTHS(&rec.r, 1.0, &runs, nullptr); },
         Velk_ERR_PARAM_INVALID},
        {"runs: null array pointer", [&] { return VelkFIND_RUN_LENGTHS(&rec.r, 1.0, nullptr, &h); },
         Velk_ERR_PARAM_INVALID},
        {"runs: UI 0", [&] { return VelkFIND_RUN_LENGTHS(&rec.r, 0.0, &runs, &h); },
         Velk_ERR_PARAM_INVALID},
        {"runs: UI NaN", [&] { return VelkFIND_RUN_LENGTHS(&rec.r, kNaN, &runs, &h); },
         Velk_ERR_PARAM_INVALID},
        {"runs: one crossover, allocating",
         [&] { return VelkFIND_RUN_LENGTHS(&single.r, 1.0, &runs, &h); }, Velk_ERR_NOT_ENOUGH_UI},
        {"clock: null record",
         [&] { return Velk_CONVERT_CROSSOVER_TO_CLOCK(nullptr, 0, 2, 1.0, nullptr, &out, &h); },
         Velk_ERR_PARAM_INVALID},
        {"clock: null out",
         [&] { return Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec.r, 0, 2, 1.0, nullptr, nullptr, &h); },
         Velk_ERR_PARAM_INVALID},
        {"clock: one crossover",
         [&] { return Velk_CONVERT_CROSSOVER_TO_CLOCK(&single.r, 0, 0, 1.0, nullptr, &out, &h); },
         Velk_ERR_PARAM_RANGE},
        {"clock: end past the record",
         [&] { return Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec.r, 0, 3, 1.0, nullptr, &out, &h); },
         Velk_ERR_PARAM_RANGE},
        {"clock: start at end",
         [&] { return Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec.r, 2, 2, 1.0, nullptr, &out, &h); },
         Velk_ERR_PARAM_RANGE},
        {"clock: a run length of 0",
         [&] { return Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec.r, 0, 2, 1.0, zero_runs, &out, &h); },
         Velk_ERR_PARAM_RANGE},
        {"clock: a negative run length",
         [&] {
             return Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec.r, 0, 2, 1.0, negative_runs, &out, &h);
         },
         Velk_ERR_PARAM_RANGE},
        {"clock: run lengths with UI 0",
         [&] { return Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec.r, 0, 2, 0.0, nullptr, &out, &h); },
         Velk_ERR_PARAM_INVALID},
        {"decode: null record", [&] { return Velk_Gen3Check(nullptr, 1.0, &decode); },
         Velk_ERR_PARAM_INVALID},
        {"decode: null decode", [&] { return Velk_Gen3Check(&rec.r, 1.0, nullptr); },
         Velk_ERR_PARAM_INVALID},
        {"decode: UI 0", [&] { return Velk_Gen3Check(&rec.r, 0.0, &decode); },
         Velk_ERR_PARAM_INVALID},
        {"decode: one crossover", [&] { return Velk_Gen3Check(&single.r, 1.0, &decode); },
         Velk_ERR_NOT_ENOUGH_UI},
        {"intervals: null record",
         [&] { return Velk_CONVERT_CROSSOVER_TO_INTERVAL(nullptr, 0, 2, &count, &values, &h); },
         Velk_ERR_PARAM_INVALID},
        {"intervals: null count",
         [&] { return Velk_CONVERT_CROSSOVER_TO_INTERVAL(&rec.r, 0, 2, nullptr, &values, &h); },
         Velk_ERR_PARAM_INVALID},
        {"intervals: one crossover",
         [&] { return Velk_CONVERT_CROSSOVER_TO_INTERVAL(&single.r, 0, 0, &count, &values, &h); },
         Velk_ERR_PARAM_RANGE},
        {"intervals: end past the record",
         [&] { return Velk_CONVERT_CROSSOVER_TO_INTERVAL(&rec.r, 0, 3, &count, &values, &h); },
         Velk_ERR_PARAM_RANGE},
        {"intervals: start after end",
         [&] { return Velk_CONVERT_CROSSOVER_TO_INTERVAL(&rec.r, 2, 1, &count, &values, &h); },
         Velk_ERR_PARAM_RANGE},
        {"errors: null intervals",
         [&] { return Velk_FIND_INTERVAL_ERROR(nullptr, 3, 0, 2, 1.0, &count, &values, &h); },
         Velk_ERR_PARAM_INVALID},
        {"errors: null out",
         [&] { return Velk_FIND_INTERVAL_ERROR(intervals, 3, 0, 2, 1.0, &count, nullptr, &h); },
         Velk_ERR_PARAM_INVALID},
        {"errors: count 1",
         [&] { return Velk_FIND_INTERVAL_ERROR(intervals, 1, 0, 0, 1.0, &count, &values, &h); },
         Velk_ERR_PARAM_RANGE},
        {"errors: end past count",
         [&] { return Velk_FIND_INTERVAL_ERROR(intervals, 3, 0, 3, 1.0, &count, &values, &h); },
         Velk_ERR_PARAM_RANGE},
        {"errors: start at end",
         [&] { return Velk_FIND_INTERVAL_ERROR(intervals, 3, 2, 2, 1.0, &count, &values, &h); },
         Velk_ERR_PARAM_RANGE},
    };
    // Every case runs against the same placeholder outputs, so a write by any case would also show
    // up in the checks of the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.status);
        // No handle may stay allocated after a refusal.
        EXPECT_EQ(velk::HandlesInUse(), 0);
        EXPECT_EQ(out, reinterpret_cast<VelkCrossovers*>(0x1));
        EXPECT_EQ(h, -5);
        EXPECT_EQ(sh, -6);
        EXPECT_EQ(slopes, reinterpret_cast<double*>(0x2));
        EXPECT_EQ(min_interval, -1);
        EXPECT_EQ(runs, nullptr);
        EXPECT_EQ(count, 77u);
        EXPECT_EQ(values, reinterpret_cast<double*>(0x3));
        EXPECT_EQ(decode.ucPreset, 0x11);
        EXPECT_EQ(decode.ucLane, 0x22);
        EXPECT_EQ(decode.ucPacketCount, 4);
        EXPECT_EQ(decode.hPacketData, -9);
    }
    // A UI far below the samples' spacing sizes the record by the window's
    // samples, which hold at most one crossing each (once a block beyond the
    // table's size, refused as Velk_ERR_MEMORY before a sample was read).
    ASSERT_EQ(search(&good.w, 0, 11, 1e-300), Velk_SUCCESS);
    ASSERT_EQ(out->ulNumCrossovers, 3u);
    EXPECT_DOUBLE_EQ(out->pdCrossoverTimes[0], 2.5);
    EXPECT_DOUBLE_EQ(out->pdCrossoverTimes[2], 8.5);
    // The successful search handed out both the record and the slope block, so both handles are
    // freed.
    Velk_HANDLE_FREE(h);
    Velk_HANDLE_FREE(sh);
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

// Caller run lengths whose sum passes 2^32 edges: refused before any block
// is sized from a wrapped sum.
TEST_F(BadInput, ClockOfHugeRunSumIsRefused) {
    // 140000 runs of 32767 UI sum to 4,587,380,000 edges. That is above 2^32 = 4,294,967,296, and
    // a 32-bit sum would wrap to 292,412,704.
    const uint32_t n = 140000;
    std::vector<double> times(n + 1);
    // Crossings 32767 s apart, so each interval agrees with its run length at a UI of 1.0.
    for (uint32_t i = 0; i <= n; ++i) times[i] = double(i) * 32767.0;
    Record rec(times);
    const std::vector<int16_t> runs(n, 32767);
    VelkCrossovers* clock = reinterpret_cast<VelkCrossovers*>(0x1);
    VelkHandle h = -2;
    // Refused as a memory error, with both outputs left as set.
    EXPECT_EQ(Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec.r, 0, n, 1.0, runs.data(), &clock, &h),
              Velk_ERR_MEMORY);
    EXPECT_EQ(h, -2);
    EXPECT_EQ(clock, reinterpret_cast<VelkCrossovers*>(0x1));
}

// Every allocation of every export failing in turn: Velk_ERR_MEMORY, no
// block left behind, nothing written.
TEST_F(BadInput, AllocationFailuresLeaveNothing) {
    Wave w({-1, -1, -1, 1, 1, 1, -1, -1, -1, 1, 1, 1}, 1.0);
    Record rec({1.0, 2.0, 4.0, 4.5});
    rec.set_two_part({{1.0, 2.0, 0, 0, 0}, {2.0, 3.0, 0, 0, 0}});
    // Each call frees every handle it got, so nothing should stay allocated after it, even on
    // success.
    std::vector<std::function<VelkStatus()>> calls = {
        [&] {
            VelkCrossovers* r = nullptr;
            VelkHandle h = 0, sh = 0;
            double* s = nullptr;
            double m = 0;
            const VelkStatus st =
                Velk_FIND_CROSSOVERS_FILT(&w.w, 0.001f, 1, nullptr, 0, 11, 3.0,
                                          Velk_CROSSOVER_2PART_RISING, &r, &h, &s, &sh, &m);
            Velk_HANDLE_FREE(h);
            Velk_HANDLE_FREE(sh);
            return st;
        },
        [&] {
            VelkCrossovers* c = nullptr;
            VelkHandle h = 0;
            const VelkStatus st =
                Velk_CONVERT_CROSSOVER_TO_CLOCK(&rec.r, 0, 3, 1.0, nullptr, &c, &h);
            Velk_HANDLE_FREE(h);
            return st;
        },
        [&] {
            uint32_t n = 0;
            double* v = nullptr;
            VelkHandle h = 0;
            const VelkStatus st = Velk_CONVERT_CROSSOVER_TO_INTERVAL(&rec.r, 0, 3, &n, &v, &h);
            Velk_HANDLE_FREE(h);
            return st;
        },
        [&] {
            VelkPatternDecode d{1, 0, 0, 4, nullptr, 0};
            const VelkStatus st = Velk_Gen3Check(&rec.r, 1.0, &d);
            Velk_HANDLE_FREE(d.hPacketData);
            return st;
        },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // Makes allocation k fail, for k = 1, 2 and so on, until a run makes fewer than k
        // allocations. At that point no failure was injected, and the call must succeed.
        for (int k = 1;; ++k) {
            qmx::AllocSeam seam(k);
            const VelkStatus st = calls[i]();
            // Whether the call failed or not, it must leave no allocated block and no handle
            // behind.
            EXPECT_EQ(seam.live(), 0);
            EXPECT_EQ(velk::HandlesInUse(), 0);
            if (seam.calls() < k) {
                EXPECT_EQ(st, Velk_SUCCESS);
                break;
            }
            // Every run that reached its failing allocation must report Velk_ERR_MEMORY.
            EXPECT_EQ(st, Velk_ERR_MEMORY);
        }
    }
}

}  // namespace
