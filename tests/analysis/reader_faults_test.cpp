// Reader faults found on real captures: each refusal names the file and its
// cause, and no accepted file yields a record with a silently wrong number.
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "filewriters/reader_fixture.hpp"

namespace {

namespace fw = filewriters;

using ReaderFaultTest = ReaderTest;

// One file and the reader that refuses it.
struct Refusal {
    std::string name;
    std::function<fw::Bytes()> bytes;
    std::function<VelkStatus(const char* path, VelkWaveform**, VelkHandle*)> read;
    VelkStatus status;
    std::string cause;  // the message ends with ": " and this
};

// A single-file scope reader with throwaway interval and count.
template <VelkStatus (*Read)(const char*, double*, uint32_t*, VelkWaveform**, VelkHandle*)>
VelkStatus Scope(const char* p, VelkWaveform** w, VelkHandle* h) {
    // Scope adapts a scope reader to the one signature Refusal::read takes; its interval and count
    // outputs are dropped. A count of 0 asks for no cap, as the sequence test shows with limit 0
    // giving the full 300 samples.
    double dt = 0;
    uint32_t n = 0;
    return Read(p, &dt, &n, w, h);
}
// These three instantiations give ReadBin, ReadTrc and ReadWfm the same three-argument form as the
// lambdas in the table, so one loop can drive every reader.
constexpr auto ReadBin = Scope<Velk_Read_BIN_File>;
constexpr auto ReadTrc = Scope<Velk_Read_TRC_File>;
constexpr auto ReadWfm = Scope<Velk_Read_WFM_File>;
VelkStatus ReadText(const char* p, VelkWaveform** w, VelkHandle* h) {
    uint32_t n = 0;
    // Header count 0 skips no lines, and 1e-11 is the interval stored in the record.
    return Velk_Read_Text_File(p, 0, 1e-11, &n, w, h);
}
VelkStatus ReadSpice(const char* p, VelkWaveform** w, VelkHandle* h) {
    // The Spice reader takes the interval by pointer as an input; the zero_interval case shows 0
    // here is refused with a range error.
    const double dt = 1e-11;
    uint32_t n = 0;
    return Velk_Read_Spice_File(p, &dt, &n, w, h);
}

fw::Bytes TextBytes(const std::string& s) { return fw::Bytes(s.begin(), s.end()); }

// The grid has 50 times at 1e-11 steps and two signals held at 0.25. Two signals are needed so the
// combined reader finds a second one, and one_signal trims back to one to trigger its refusal.
fw::SpiceSpec SmallSpice(bool doubles) {
    fw::SpiceSpec s;
    s.doubles = doubles;
    for (int i = 0; i < 50; ++i) s.time.push_back(i * 1e-11);
    s.signals.assign(2, std::vector<double>(50, 0.25));
    return s;
}

TEST_F(ReaderFaultTest, RefusalsNameTheFileAndTheCause) {
    // 64 known samples are shared by reference with every capture case that captures by [&].
    const std::vector<float> v = fw::KnownWaveform(64);
    const std::vector<Refusal> cases = {
        {"digital.bin",
         [&] {
             fw::BinWaveform w;
             w.samples = v;
             w.buffer_type = 6;  // a digital buffer
             return fw::Bin({w});
         },
         ReadBin, Velk_ERR_FILE_READ,
         "unsupported record type: buffer type 6 is not a float waveform"},
        {"integer.bin",
         [&] {
             fw::BinWaveform w;
             w.samples = v;
             w.bytes_per_point = 2;
             return fw::Bin({w});
         },
         ReadBin, Velk_ERR_FILE_READ, "bytes per point 2, float samples need 4"},
        {"short.bin",
         [&] {
             fw::BinWaveform w;
             w.samples = v;
             fw::Bytes b = fw::Bin({w});
             // Cutting to 100 bytes falls short of the 164 the data header needs, and the expected
             // cause quotes both numbers.
             b.resize(100);  // inside the waveform header
             return b;
         },
         ReadBin, Velk_ERR_FILE_READ, "file holds 100 bytes, data header needs 164"},
        {"notag.bin", [] { return TextBytes("XX10 not a capture"); }, ReadBin, Velk_ERR_FILE_READ,
         "file does not begin with \"AG\""},
        {"digital.wfm",
         [&] {
             fw::WfmSpec w;
             w.format = 7;
             w.raw = {-96, 76, 12, 0};
             w.data_type = 6;
             return fw::Wfm(w);
         },
         ReadWfm, Velk_ERR_FILE_READ, "unsupported record type: data type 6 is a digital record"},
        {"version.wfm",
         [] {
             fw::Bytes b = fw::Wfm(fw::WfmSpec{});
             // Byte 9 holds the version digit the reader checks; writing 'x' there yields the
             // "version digit 'x'" cause.
             b[9] = 'x';
             return b;
         },
         ReadWfm, Velk_ERR_FILE_READ, "version digit 'x' is not 1, 2 or 3"},
        {"order.trc",
         [] {
             fw::TrcSpec t;
             t.codes = {1, 2, 3};
             t.comm_order = 0;
             return fw::Trc(t);
         },
         ReadTrc, Velk_ERR_FILE_READ, "COMM_ORDER 0 is not low byte first"},
        {"overflow.csv", [] { return TextBytes("0,0.5\n1e-11,0.25\n2e-11,1e50\n3e-11,0\n"); },
         ReadText, Velk_ERR_FILE_READ, "line 3: value out of range"},
        {"overflow_single.txt", [] { return TextBytes("0.5\n-3.5e38\n"); }, ReadText,
         Velk_ERR_FILE_READ, "line 2: value out of range"},
        {"infinity.csv", [] { return TextBytes("0,0.5\n1e-11,-inf\n"); }, ReadText,
         Velk_ERR_FILE_READ, "line 2: value not finite"},
        {"infinity.txt", [] { return TextBytes("0.5\n-nan\n+Infinity\n"); }, ReadText,
         Velk_ERR_FILE_READ, "line 3: value not finite"},
        {"infinite_time.csv", [] { return TextBytes("0,0.5\n-inf, INF\n"); }, ReadText,
         Velk_ERR_FILE_READ, "line 2: value not finite"},
        {"one_waveform.bin",
         [&] {
             fw::BinWaveform w;
             w.samples = v;
             return fw::Bin({w});
         },
         [](const char* p, VelkWaveform** w, VelkHandle* h) {
             double dt = 0;
             uint32_t n = 0;
             VelkWaveform* second = nullptr;
             VelkHandle hs = 0;
             return Velk_Read_Combined_BIN_File(p, &dt, &n, w, h, &second, &hs);
         },
         Velk_ERR_WAVEFORM_COUNT, "file header counts 1 waveform, 2 needed"},
        {"overflow.tr0",
         [] {
             fw::SpiceSpec s = SmallSpice(true);
             // Index 17 is reported as time point 18, because the message counts points from 1.
             s.signals[0][17] = 1e50;
             return fw::Spice(s);
         },
         ReadSpice, Velk_ERR_FILE_READ, "time point 18: value 1e+50 out of range"},
        {"nan.tr0",
         [] {
             fw::SpiceSpec s = SmallSpice(true);
             // A NaN at index 5 is reported as time point 6.
             s.signals[0][5] = std::numeric_limits<double>::quiet_NaN();
             return fw::Spice(s);
         },
         ReadSpice, Velk_ERR_FILE_READ, "time point 6: value not finite"},
        {"one_signal.tr0",
         [] {
             fw::SpiceSpec s = SmallSpice(false);
             // With one signal left, the combined reader asks for 2 and returns a parameter range
             // error rather than a read error.
             s.signals.resize(1);
             return fw::Spice(s);
         },
         [](const char* p, VelkWaveform** w, VelkHandle* h) {
             const double dt = 1e-11;
             uint32_t n = 0;
             VelkWaveform* second = nullptr;
             VelkHandle hs = 0;
             return Velk_Read_Combined_Spice_File(p, &dt, &n, w, h, &second, &hs);
         },
         Velk_ERR_PARAM_RANGE, "file stores 1 signal, 2 wanted"},
        {"zero_interval.tr0", [] { return fw::Spice(SmallSpice(false)); },
         [](const char* p, VelkWaveform** w, VelkHandle* h) {
             // An interval of zero is rejected before any time is used, so the same valid file
             // passes every other check.
             const double dt = 0.0;
             uint32_t n = 0;
             return Velk_Read_Spice_File(p, &dt, &n, w, h);
         },
         Velk_ERR_PARAM_RANGE, "sample interval 0 is not a positive time"},
    };
    // Each case writes its bytes, reads them, and must get its status with the handle left at 0.
    // The message for that status must hold the quoted path followed by ": ", and must end in ": "
    // plus the cause.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = File(c.name, c.bytes());
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        // ASSERT ends the whole test at the first case with a wrong status, so later cases are not
        // checked after one fails.
        ASSERT_EQ(c.read(path.c_str(), &w, &h), c.status);
        EXPECT_EQ(h, 0);
        // The message is fetched by status code, not returned by the call. After the loop, the EOF
        // message is expected to name the last file read, zero_interval.tr0, with no cause
        // attached.
        const std::string message = Velk_Status_Message(c.status);
        EXPECT_NE(message.find("\"" + path + "\": "), std::string::npos) << message;
        const std::string tail = ": " + c.cause;
        // The size check comes first because compare throws out_of_range when the message is
        // shorter than the tail and the start position underflows.
        EXPECT_TRUE(message.size() >= tail.size() &&
                    message.compare(message.size() - tail.size(), tail.size(), tail) == 0)
            << message;
    }
    // A cause belongs to its status: another code's message carries none.
    EXPECT_STREQ(Velk_Status_Message(Velk_ERR_FILE_EOF),
                 ("Unexpected end of file found reading data input file \"" +
                  Path("zero_interval.tr0") + "\"")
                     .c_str());
}

// "nan" in any of the forms the C library reads is a NaN sample; a line
// whose first number is not finite still gives its second.
TEST_F(ReaderFaultTest, TextNaNIsReadAsNaN) {
    // With a time column and without; a non-finite time is refused instead.
    struct Case {
        const char* text;
        // Each flag says whether sample i must be NaN. Samples that are not NaN are ordinary
        // numbers and are not checked further.
        std::vector<bool> nan;  // per sample; a number otherwise 0.25 or 0.5
    } cases[] = {
        {"0,nan\n1e-11,-nan\n2e-11, NaN(1)\n3e-11,0.25\n", {true, true, true, false}},
        {"+nan\n-nan\n0.5\n", {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string p = File("nan.csv", std::string(c.text));
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        uint32_t n = 0;
        // On failure the FILE_READ message is streamed out, since it carries the refused line and
        // cause.
        ASSERT_EQ(Velk_Read_Text_File(p.c_str(), 0, 1e-11, &n, &w, &h), Velk_SUCCESS)
            << Velk_Status_Message(Velk_ERR_FILE_READ);
        // n comes back as the number of samples read: one per data line, here 4 and then 3.
        ASSERT_EQ(n, c.nan.size());
        for (std::size_t i = 0; i < c.nan.size(); ++i)
            EXPECT_EQ(std::isnan(w->pfData[i]), c.nan[i]) << i;
        Free(h);
    }
    for (const char* text : {"0,1\n-inf,0.25\n", "0,1\n-NAN 0.5\n"}) {
        const std::string p = File("nan.csv", std::string(text));
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        uint32_t n = 0;
        EXPECT_EQ(Velk_Read_Text_File(p.c_str(), 0, 1e-11, &n, &w, &h), Velk_ERR_FILE_READ);
        EXPECT_NE(
            std::string(Velk_Status_Message(Velk_ERR_FILE_READ)).find("line 2: time not finite"),
            std::string::npos)
            << Velk_Status_Message(Velk_ERR_FILE_READ);
    }
}

TEST_F(ReaderFaultTest, TextUnderflowBecomesTheNearestFloat) {
    // The values cover several underflow cases. -1e-50 is below the float range and gives -0.
    // 1e-40 becomes a float subnormal. 2.5e-45 is near the smallest subnormal. 1e-400 underflows
    // even a double and gives +0. The long tiny negative gives -0. The final 0.5 is a plain
    // control value.
    const std::string p = File("tiny.csv", std::string("0,-1e-50\n1,1e-40\n2,2.5e-45\n3,1e-400\n"
                                                       "4,-0.0000000000000000000000000000000000"
                                                       "000000000000001\n5,0.5\n"));
    VelkWaveform* w = nullptr;
    VelkHandle h = 0;
    uint32_t n = 0;
    ASSERT_EQ(Velk_Read_Text_File(p.c_str(), 0, 1e-11, &n, &w, &h), Velk_SUCCESS);
    ASSERT_EQ(n, 6u);
    const float* s = w->pfData;
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_TRUE(std::signbit(s[0]));
    EXPECT_EQ(s[1], static_cast<float>(1e-40));  // subnormal, nearest
    EXPECT_GT(s[1], 0.0f);
    // denorm_min is about 1.4e-45, so 2.5e-45 is about 1.78 units and rounds to 2.
    EXPECT_EQ(s[2], std::numeric_limits<float>::denorm_min() * 2);  // 2.5e-45 rounds to 2 ulp
    EXPECT_EQ(s[3], 0.0f);
    EXPECT_FALSE(std::signbit(s[3]));
    EXPECT_EQ(s[4], 0.0f);
    EXPECT_TRUE(std::signbit(s[4]));
    EXPECT_EQ(s[5], 0.5f);
    Free(h);
}

TEST_F(ReaderFaultTest, SpiceGridIncludesTheLastTimeWithinRounding) {
    // 10 ms at 10 us: 0.01 / 1e-5 evaluates just below 1000.
    fw::SpiceSpec s;
    s.doubles = true;
    // These are 101 times from 0 to 0.01 in steps of 1e-4.
    for (int i = 0; i <= 100; ++i) s.time.push_back(i * 1e-4);
    // The last time is set to exactly 0.01, because 100 * 1e-4 need not equal 0.01 in double
    // arithmetic.
    s.time.back() = 0.01;
    s.signals.assign(1, std::vector<double>(s.time.size()));
    // Each value is its time times 100, so the last simulated value is 1.0.
    for (size_t i = 0; i < s.time.size(); ++i) s.signals[0][i] = s.time[i] * 100.0;
    // This guards the premise. The quotient is just under 1000, so a sample count taken by
    // truncating it would stop one point short of the 1001 expected.
    ASSERT_LT(0.01 / 1e-5, 1000.0);
    const std::string p = File("grid.tr0", fw::Spice(s));
    const double dt = 1e-5;
    uint32_t n = 0;
    VelkWaveform* w = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(Velk_Read_Spice_File(p.c_str(), &dt, &n, &w, &h), Velk_SUCCESS);
    // 1001 points cover indices 0 through 1000 at 1e-5, with 0.01 included.
    EXPECT_EQ(n, 1001u);
    ASSERT_EQ(w->ulNumSamples, 1001u);
    EXPECT_NEAR(w->pfData[1000], 1.0f, 1e-6f);  // the last simulated value
    Free(h);
}

TEST_F(ReaderFaultTest, TrcSequenceCaptureGivesItsFirstSegment) {
    fw::TrcSpec t;
    std::vector<int16_t> first(300), second(300);
    for (int i = 0; i < 300; ++i) {
        // The two segments differ, a sine of amplitude 1000 and a ramp from -2000, so reading any
        // of the second segment fails the value check.
        first[i] = int16_t(1000 * std::sin(0.1 * i));
        second[i] = int16_t(-2000 + i);
    }
    t.codes = first;
    t.codes.insert(t.codes.end(), second.begin(), second.end());
    t.segments = 2;
    t.trigger_bytes = 2 * 16;
    const std::string p = File("sequence.trc", fw::Trc(t));
    // A limit of 0 means no cap and 1000 is beyond the segment, so both give the full 300 samples.
    // A limit of 100 cuts the read to 100.
    for (uint32_t limit : {0u, 100u, 1000u}) {
        SCOPED_TRACE(limit);
        double dt = 0;
        uint32_t n = limit;
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        // n is both the input cap and the output count.
        ASSERT_EQ(Velk_Read_TRC_File(p.c_str(), &dt, &n, &w, &h), Velk_SUCCESS);
        const uint32_t expected = limit == 100 ? 100 : 300;
        EXPECT_EQ(n, expected);
        ASSERT_EQ(w->ulNumSamples, expected);
        // The expected sample is gain times code minus offset, computed in double and then
        // narrowed to float. Samples are taken from the first segment only.
        for (uint32_t i = 0; i < expected; ++i)
            ASSERT_EQ(w->pfData[i], float(double(t.gain) * first[i] - double(t.offset))) << i;
        Free(h);
    }
}

}  // namespace
