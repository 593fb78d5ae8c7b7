// Oscilloscope BIN, TRC and WFM readers: round trips through the test
// writers in every version, byte order and sample format, the examples of the
// formats' descriptions, and a malformed-input table per format.
#include <cmath>

#include "filewriters/reader_fixture.hpp"

namespace fw = filewriters;

namespace {

// Reads oscilloscope BIN, TRC and WFM files that the filewriters test writers build byte by byte,
// and checks the samples, sample interval and point count that come back. ReadSingle calls any
// single-waveform reader through SingleReader with its outputs preset: dt at -1, and max_points
// carrying the limit in. ExpectTable runs a per-format list of malformed files, requiring the
// stated status, untouched outputs and no handle left. The paired and combined readers are checked
// for cutting to the shorter or common valid range, and for the difference and common-mode mean.
// Velk_CONVERT_SINGLE_TO_DIFF is checked on legs with different invalid counts.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using SingleReader = VelkStatus (*)(const char*, double*, uint32_t*, VelkWaveform**, VelkHandle*);

// Keeps at most the first n bytes. An n past the end leaves the bytes whole.
fw::Bytes Cut(fw::Bytes b, size_t n) {
    b.resize(std::min(n, b.size()));
    return b;
}

}  // namespace

class ScopeReaderTest : public ReaderTest {
  protected:
    // Outputs of one read, preset so that a write by the reader shows: dt at -1, waveform and
    // handle null. max_points carries the limit in and the count out.
    struct Read {
        VelkStatus status;
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        double dt = -1;
        uint32_t max_points = 0;
    };
    Read ReadSingle(SingleReader read, const std::string& path, uint32_t limit = 0) {
        Read r{};
        // The limit goes in through max_points. 0 reads every point, as BinSingleAndLimit shows.
        r.max_points = limit;
        r.status = read(path.c_str(), &r.dt, &r.max_points, &r.w, &r.h);
        return r;
    }
    // Every case of a malformed table: a defined status naming the file, no
    // outputs written, nothing left allocated.
    void ExpectTable(SingleReader read, const std::string& ext,
                     const std::vector<std::tuple<std::string, fw::Bytes, VelkStatus>>& cases) {
        for (const auto& [name, bytes, status] : cases) {
            SCOPED_TRACE(name);
            const std::string p = File(name + ext, bytes);
            Read r = ReadSingle(read, p, 0);
            ExpectFailureNaming(r.status, status, p);
            // Cases expected to read still hand out a handle, which is freed here.
            if (r.status == Velk_SUCCESS) {
                Free(r.h);
                continue;
            }
            EXPECT_EQ(r.h, 0);
            // On failure, the preset dt and max_points must be untouched.
            EXPECT_EQ(r.dt, -1);
            EXPECT_EQ(r.max_points, 0u);
            EXPECT_EQ(velk::HandlesInUse(), 0);
        }
        // A missing file and the test directory itself both count as unreadable.
        for (const std::string& p : {Path("missing" + ext), dir_.string()})
            ExpectFailureNaming(ReadSingle(read, p).status, Velk_ERR_FILE_READ, p);
    }
};

// ------------------------------------------------------------------- BIN

TEST_F(ScopeReaderTest, BinSingleAndLimit) {
    const auto v = fw::KnownWaveform(1000);
    // The file holds two waveforms. The single reader takes only the first, with its 25 ps
    // interval.
    const std::string p = File("a.bin", fw::Bin({{v, 2.5e-11}, {fw::KnownWaveform(10), 1e-9}}));
    for (uint32_t limit : {0u, 300u, 1000u, 5000u}) {
        Read r = ReadSingle(Velk_Read_BIN_File, p, limit);
        ASSERT_EQ(r.status, Velk_SUCCESS);
        // A limit of 0, or one above the 1000 stored points, reads all 1000. Limits of 300 and
        // 1000 read exactly that many.
        const uint32_t n = limit == 0 || limit > 1000 ? 1000 : limit;
        EXPECT_EQ(r.max_points, n);
        EXPECT_EQ(r.dt, 2.5e-11);
        ExpectSamples(r.w, std::span(v).first(n));
        Free(r.h);
    }
}

TEST_F(ScopeReaderTest, BinCombinedReaders) {
    const auto a = fw::KnownWaveform(800, 0.0), b = fw::KnownWaveform(700, 1.0);
    const std::string three = File("three.bin", fw::Bin({{a, 1e-11}, {b, 1e-11}, {a, 1e-11}}));
    const std::string mixed = File("mixed.bin", fw::Bin({{a, 1e-11}, {b, 2e-11}}));
    const std::string one = File("one.bin", fw::Bin({{a, 1e-11}}));

    VelkWaveform *w1 = nullptr, *w2 = nullptr;
    VelkHandle h1 = 0, h2 = 0, cmh = 0;
    double dt = 0;
    uint32_t count = 0;
    // The two waveforms differ in interval here. dt and count come from the first (800 points),
    // while w2 keeps its own 20 ps.
    ASSERT_EQ(Velk_Read_Combined_BIN_File(mixed.c_str(), &dt, &count, &w1, &h1, &w2, &h2),
              Velk_SUCCESS);
    EXPECT_EQ(count, 800u);
    EXPECT_EQ(dt, 1e-11);
    ExpectSamples(w1, a);
    ExpectSamples(w2, b);
    EXPECT_EQ(w2->dSampleInterval, 2e-11);
    Free(h1);
    Free(h2);

    float* cm = nullptr;
    uint32_t max_points = 0;
    // Pairs the first two of three waveforms and cuts both to the shorter, 700 points. cm is their
    // mean, sample by sample.
    ASSERT_EQ(Velk_Read_Single_Ended_Combined_BIN_Two_Waveforms(three.c_str(), &dt, &max_points,
                                                                &w1, &h1, &w2, &h2, &cm, &cmh),
              Velk_SUCCESS);
    EXPECT_EQ(max_points, 700u);
    ExpectSamples(w1, std::span(a).first(700));
    ExpectSamples(w2, b);
    for (size_t i = 0; i < 700; ++i) ASSERT_FLOAT_EQ(cm[i], (a[i] + b[i]) / 2);
    Free(h1);
    Free(h2);
    Free(cmh);

    max_points = 0;
    // Returns w1 as the first waveform minus the second, again over 700 points, with their mean as
    // common mode.
    ASSERT_EQ(Velk_Read_Single_Ended_Combined_BIN_File(three.c_str(), &dt, &max_points, &w1, &h1,
                                                       &cm, &cmh),
              Velk_SUCCESS);
    for (size_t i = 0; i < 700; ++i) {
        ASSERT_FLOAT_EQ(w1->pfData[i], a[i] - b[i]);
        ASSERT_NEAR(cm[i], (a[i] + b[i]) / 2, 1e-6);
    }
    Free(h1);
    Free(cmh);

    // Pairing waveforms of different intervals is refused.
    EXPECT_EQ(Velk_Read_Single_Ended_Combined_BIN_Two_Waveforms(mixed.c_str(), &dt, &max_points,
                                                                &w1, &h1, &w2, &h2, &cm, &cmh),
              Velk_ERR_SAMPLE_INTERVAL);
    // A file of one waveform has nothing to pair with.
    for (const auto& path : {one}) {
        ExpectFailureNaming(
            Velk_Read_Combined_BIN_File(path.c_str(), &dt, &count, &w1, &h1, &w2, &h2),
            Velk_ERR_WAVEFORM_COUNT, path);
        ExpectFailureNaming(Velk_Read_Single_Ended_Combined_BIN_File(path.c_str(), &dt, &max_points,
                                                                     &w1, &h1, &cm, &cmh),
                            Velk_ERR_WAVEFORM_COUNT, path);
    }
    // The combined TRC and WFM readers refuse this file as not implemented.
    EXPECT_EQ(Velk_Read_Combined_TRC_File(three.c_str(), &dt, &count, &w1, &h1, &w2, &h2),
              Velk_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(Velk_Read_Combined_WFM_File(three.c_str(), &dt, &count, &w1, &h1, &w2, &h2),
              Velk_ERR_NOT_IMPLEMENTED);
}

TEST_F(ScopeReaderTest, BinMalformedTable) {
    const auto v = fw::KnownWaveform(50);
    const fw::Bytes good = fw::Bin({{v, 1e-11}});
    // Builds a one-waveform BIN after `change` sets one writer field, so each case differs from
    // the good file in that field only.
    auto with = [&](auto change) {
        fw::BinWaveform w{v, 1e-11};
        change(w);
        return fw::Bin({w});
    };
    std::vector<std::tuple<std::string, fw::Bytes, VelkStatus>> cases = {
        {"empty", {}, Velk_ERR_FILE_READ},
        {"not_ag",
         [&] {
             auto b = good;
             // Changes byte 1 of the file's opening mark.
             b[1] = 'X';
             return b;
         }(),
         Velk_ERR_FILE_READ},
        {"integer_data", with([](auto& w) { w.bytes_per_point = 2; }), Velk_ERR_FILE_READ},
        {"buffer_type_4", with([](auto& w) { w.buffer_type = 4; }), Velk_ERR_FILE_READ},
        {"small_header", with([](auto& w) { w.header_size = 36; }), Velk_ERR_FILE_READ},
        {"small_data_header", with([](auto& w) { w.data_header_size = 8; }), Velk_ERR_FILE_READ},
        {"negative_points", with([](auto& w) { w.points = -1; }), Velk_ERR_FILE_READ},
        {"negative_buffer", with([](auto& w) { w.buffer_size = -4; }), Velk_ERR_FILE_READ},
        {"points_beyond_buffer", with([](auto& w) { w.points = 51; }), Velk_ERR_FILE_READ},
        {"buffer_beyond_points", with([](auto& w) { w.points = 49; }), Velk_ERR_FILE_READ},
        {"huge_points", with([](auto& w) {
             // 536870911 points of 4 bytes make 2147483644 = INT32_MAX - 3 bytes. Points and
             // buffer size therefore agree, and only the file's real length limits the read.
             w.points = INT32_MAX / 4;
             w.buffer_size = INT32_MAX - 3;
         }),
         Velk_SUCCESS},  // cut to the 50 stored samples
        {"zero_points", with([](auto& w) { w.samples.clear(); }), Velk_ERR_FILE_READ},
        {"zero_dt", with([](auto& w) { w.dt = 0; }), Velk_ERR_SAMPLE_INTERVAL},
        {"nan_dt", with([](auto& w) { w.dt = kNaN; }), Velk_ERR_SAMPLE_INTERVAL},
        {"negative_dt", with([](auto& w) { w.dt = -1e-11; }), Velk_ERR_SAMPLE_INTERVAL},
        {"inf_dt", with([](auto& w) { w.dt = INFINITY; }), Velk_ERR_SAMPLE_INTERVAL},
    };
    // Cut inside every header field and in the samples.
    for (size_t n : {2, 8, 11, 12, 15, 27, 44, 51, 152, 155, 158, 163, 164, 200})
        cases.emplace_back("cut_" + std::to_string(n), Cut(good, n),
                           n >= 168 ? Velk_SUCCESS : Velk_ERR_FILE_READ);
    // Among the cut cases, only 200 reaches the 168 bytes from which a cut file reads; 164 and
    // every shorter cut fail.
    ExpectTable(Velk_Read_BIN_File, ".bin", cases);
}

// ------------------------------------------------------------------- TRC

TEST_F(ScopeReaderTest, TrcCodesPrefixesAndSkippedArrays) {
    // The extreme 16-bit codes, plus zero and ±1.
    std::vector<int16_t> codes = {-32768, 32767, 0, 1, -1, 1000};
    for (bool words : {true, false}) {
        for (int prefix : {-1, 0, 9}) {
            for (uint32_t trig : {0u, 16u}) {
                fw::TrcSpec s;
                s.codes = codes;
                if (!words)
                    for (auto& c : s.codes) c = int16_t(c % 128);
                s.words = words;
                s.offset = 0.1f;
                s.prefix = prefix;
                s.user_text = trig ? "user text" : "";
                // When set, user text and trigger and RIS arrays of 16 and 8 bytes sit in the
                // file, and the reader must skip them.
                s.trigger_bytes = trig;
                s.ris_bytes = trig / 2;
                const std::string p = File("a.trc", fw::Trc(s));
                Read r = ReadSingle(Velk_Read_TRC_File, p);
                ASSERT_EQ(r.status, Velk_SUCCESS) << words << prefix << trig;
                EXPECT_EQ(r.max_points, codes.size());
                // dt is written as a float, so the exact expectation is 1e-11 rounded to float.
                EXPECT_EQ(r.dt, double(1e-11f));
                for (size_t i = 0; i < codes.size(); ++i)
                    EXPECT_EQ(r.w->pfData[i], float(double(1e-4f) * s.codes[i] - double(0.1f)));
                Free(r.h);
            }
        }
    }
    fw::TrcSpec s;
    s.codes = {-32768, 32767};
    s.offset = 0.1f;
    Read r = ReadSingle(Velk_Read_TRC_File, File("x.trc", fw::Trc(s)));
    ASSERT_EQ(r.status, Velk_SUCCESS);
    // -32768 * 1e-4 - 0.1 = -3.3768, and 32767 * 1e-4 - 0.1 = 3.1767.
    EXPECT_NEAR(r.w->pfData[0], -3.3768, 1e-5);
    EXPECT_NEAR(r.w->pfData[1], 3.1767, 1e-5);
    Free(r.h);
}

TEST_F(ScopeReaderTest, TrcPairsCutToTheShorter) {
    fw::TrcSpec a, b;
    for (int i = 0; i < 10000; ++i) a.codes.push_back(int16_t(i * 7 - 30000));
    // N is the last 9990 codes of P in reverse order, so the pair differs in length by ten.
    b.codes.assign(a.codes.rbegin(), a.codes.rbegin() + 9990);
    const std::string pp = File("p.trc", fw::Trc(a)), np = File("n.trc", fw::Trc(b));
    VelkWaveform *pw = nullptr, *nw = nullptr;
    VelkHandle ph = 0, nh = 0;
    double dt = 0;
    uint32_t max_points = 0;
    // Both legs are cut to the shorter, 9990 points.
    ASSERT_EQ(Velk_Read_Single_Ended_TRC_Two_Waveforms(pp.c_str(), np.c_str(), &dt, &max_points,
                                                       &pw, &ph, &nw, &nh, nullptr, nullptr),
              Velk_SUCCESS);
    EXPECT_EQ(max_points, 9990u);
    EXPECT_EQ(pw->ulNumSamples, 9990u);
    EXPECT_EQ(nw->ulNumSamples, 9990u);
    Free(ph);
    Free(nh);
    float* cm = nullptr;
    VelkHandle cmh = 0;
    max_points = 0;
    ASSERT_EQ(Velk_Read_Single_Ended_TRC_Files(pp.c_str(), np.c_str(), &dt, &max_points, &pw, &ph,
                                               &cm, &cmh),
              Velk_SUCCESS);
    // The differential sample is the code difference times 1e-4. Both specs carry the same offset,
    // so it cancels.
    EXPECT_NEAR(pw->pfData[5], 1e-4 * (a.codes[5] - b.codes[5]), 1e-6);
    Free(ph);
    Free(cmh);
}

TEST_F(ScopeReaderTest, TrcMalformedTable) {
    fw::TrcSpec base;
    base.codes = {1, 2, 3, 4};
    const fw::Bytes good = fw::Trc(base);
    auto with = [&](auto change) {
        fw::TrcSpec s = base;
        change(s);
        return fw::Trc(s);
    };
    std::vector<std::tuple<std::string, fw::Bytes, VelkStatus>> cases = {
        {"empty", {}, Velk_ERR_FILE_READ},
        {"no_wavedesc",
         [&] {
             auto b = good;
             // Changes the first byte, so the descriptor's marker no longer reads as written.
             b[0] = 'X';
             return b;
         }(),
         Velk_ERR_FILE_READ},
        {"comm_order_0", with([](auto& s) { s.comm_order = 0; }), Velk_ERR_FILE_READ},
        {"comm_type_2", with([](auto& s) { s.comm_type_override = 2; }), Velk_ERR_FILE_READ},
        {"short_descriptor", with([](auto& s) { s.descriptor = 100; }), Velk_ERR_FILE_READ},
        {"huge_descriptor", with([](auto& s) { s.descriptor = 70000; }), Velk_ERR_FILE_READ},
        {"data_beyond_file", with([](auto& s) { s.data_length = 10; }), Velk_ERR_FILE_READ},
        {"negative_data", with([](auto& s) { s.data_length = -2; }), Velk_ERR_FILE_READ},
        {"huge_data", with([](auto& s) { s.data_length = INT32_MAX; }), Velk_ERR_FILE_READ},
        {"no_data", with([](auto& s) { s.codes.clear(); }), Velk_ERR_FILE_READ},
        {"prefix_3", with([](auto& s) { s.prefix = 3; }), Velk_SUCCESS},
        {"zero_dt", with([](auto& s) { s.dt = 0; }), Velk_ERR_SAMPLE_INTERVAL},
        {"nan_dt", with([](auto& s) { s.dt = NAN; }), Velk_ERR_SAMPLE_INTERVAL},
    };
    // Cuts fall throughout the header, the descriptor and the data, and every one must fail.
    for (size_t n : {4, 20, 33, 35, 39, 43, 62, 158, 162, 178, 345, 347, 353})
        cases.emplace_back("cut_" + std::to_string(n), Cut(good, n), Velk_ERR_FILE_READ);
    // A prefix whose digit count does not match shifts the descriptor away.
    cases.emplace_back(
        "wrong_prefix",
        [&] {
            auto b = with([](auto& s) { s.prefix = 2; });
            b[1] = '5';
            return b;
        }(),
        Velk_ERR_FILE_READ);
    ExpectTable(Velk_Read_TRC_File, ".trc", cases);
}

// ------------------------------------------------------------------- WFM

TEST_F(ScopeReaderTest, WfmEveryVersionOrderAndFormat) {
    const auto v = fw::KnownWaveform(500);
    // A sample format id, with the scale and offset the writer stores alongside it.
    struct Format {
        int32_t id;
        double scale, offset;
    } formats[] = {{0, 2e-5, 0.01}, {1, 1e-9, -0.02}, {2, 1e-9, -2.0}, {4, 1.0, 0.0},
                   {5, 1.0, 0.0},   {6, 4e-3, -0.5},  {7, 4e-3, 0.03}};
    // Versions 1 to 3, both byte orders, and every format listed.
    for (int version : {1, 2, 3}) {
        for (bool big : {false, true}) {
            for (const auto& f : formats) {
                fw::WfmSpec s;
                s.version = version;
                s.big = big;
                s.format = f.id;
                s.scale = f.scale;
                s.offset = f.offset;
                s.dt = 3.2e-11;
                // Integer formats store round((x - offset) / scale), so the value read back is off
                // by at most half a scale step.
                for (float x : v) s.raw.push_back(std::nearbyint((x - f.offset) / f.scale));
                // Formats 4 and 5 store the samples as they are and must read back exactly.
                if (f.id == 4 || f.id == 5) s.raw.assign(v.begin(), v.end());
                const std::string p = File("a.wfm", fw::Wfm(s));
                Read r = ReadSingle(Velk_Read_WFM_File, p);
                SCOPED_TRACE(testing::Message() << version << big << f.id);
                ASSERT_EQ(r.status, Velk_SUCCESS);
                EXPECT_EQ(r.dt, 3.2e-11);
                EXPECT_EQ(r.max_points, 500u);
                ExpectSamples(r.w, v, f.id == 4 || f.id == 5 ? 0.0 : f.scale / 2 + 1e-6);
                Free(r.h);
            }
        }
    }
}

TEST_F(ScopeReaderTest, WfmInvalidSamples) {
    std::vector<double> raw(1000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = 0.001 * double(i);
    // Stored samples 0 to 99 and 950 to 999 are NaN, and so is the single sample 500.
    for (size_t i = 0; i < 100; ++i) raw[i] = kNaN;
    for (size_t i = 950; i < 1000; ++i) raw[i] = kNaN;
    raw[500] = kNaN;
    for (int format : {4, 5}) {
        for (bool big : {false, true}) {
            fw::WfmSpec s;
            s.format = format;
            s.big = big;
            s.raw = raw;
            Read r = ReadSingle(Velk_Read_WFM_File, File("n.wfm", fw::Wfm(s)));
            ASSERT_EQ(r.status, Velk_SUCCESS);
            // The NaN runs at both ends count as invalid and pfData starts at stored sample 100.
            // That leaves 1000 - 100 - 50 = 850 valid samples, while max_points still reports all
            // 1000.
            EXPECT_EQ(r.w->ulLeadingInvalid, 100u);
            EXPECT_EQ(r.w->ulTrailingInvalid, 50u);
            EXPECT_EQ(r.w->ulNumSamples, 850u);
            EXPECT_EQ(r.max_points, 1000u);
            // pfData[i] is stored sample i + 100. Index 400 is therefore the NaN at 500, which
            // holds stored 499's 0.499, and index 849 is stored 949.
            EXPECT_EQ(r.w->pfData[0], float(0.1));
            // The invalid middle sample holds its predecessor: no false edge.
            EXPECT_EQ(r.w->pfData[400], float(0.499));
            EXPECT_EQ(r.w->pfData[849], float(0.949));
            Free(r.h);
        }
    }
    fw::WfmSpec all;
    all.raw.assign(10, kNaN);
    const std::string p = File("all.wfm", fw::Wfm(all));
    // A file holding only NaN has no valid sample and is refused.
    ExpectFailureNaming(ReadSingle(Velk_Read_WFM_File, p).status, Velk_ERR_FILE_READ, p);
}

TEST_F(ScopeReaderTest, WfmPairsAlignOnTheCommonValidWindow) {
    // P valid over stored samples [3, 20), N over [5, 18): one sample clock.
    std::vector<double> p(20), n(20);
    for (size_t i = 0; i < 20; ++i) {
        p[i] = i < 3 ? kNaN : double(i);
        n[i] = i < 5 || i >= 18 ? kNaN : -double(i);
    }
    fw::WfmSpec ps, ns;
    ps.raw = p;
    ns.raw = n;
    const std::string pp = File("p.wfm", fw::Wfm(ps)), np = File("n.wfm", fw::Wfm(ns));
    VelkWaveform *pw = nullptr, *nw = nullptr;
    VelkHandle ph = 0, nh = 0, cmh = 0;
    float* cm = nullptr;
    double dt = 0;
    uint32_t max_points = 0;
    ASSERT_EQ(Velk_Read_Single_Ended_WFM_Two_Waveforms(pp.c_str(), np.c_str(), &dt, &max_points,
                                                       &pw, &ph, &nw, &nh, &cm, &cmh),
              Velk_SUCCESS);
    // The common window [5, 18) gives 13 samples starting at stored 5. P's value there is 5 and
    // N's is -5, so each common-mode mean is 0.
    EXPECT_EQ(max_points, 13u);
    EXPECT_EQ(pw->ulNumSamples, 13u);
    EXPECT_EQ(pw->pfData[0], 5.0f);
    EXPECT_EQ(nw->pfData[0], -5.0f);
    for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(cm[i], 0.0f);
    Free(ph);
    Free(nh);
    Free(cmh);

    max_points = 0;
    ASSERT_EQ(Velk_Read_Single_Ended_WFM_Files(pp.c_str(), np.c_str(), &dt, &max_points, &pw, &ph,
                                               nullptr, nullptr),
              Velk_SUCCESS);
    // The differential reader gives P - N = i - (-i) = 2i at stored sample i = index + 5.
    for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(pw->pfData[i], 2.0f * float(i + 5));
    Free(ph);
}

TEST_F(ScopeReaderTest, WfmMalformedTable) {
    fw::WfmSpec base;
    base.raw = {0.1, 0.2, 0.3};
    const fw::Bytes good = fw::Wfm(base);
    auto with = [&](auto change) {
        fw::WfmSpec s = base;
        change(s);
        return fw::Wfm(s);
    };
    std::vector<std::tuple<std::string, fw::Bytes, VelkStatus>> cases = {
        {"empty", {}, Velk_ERR_FILE_READ},
        {"version_4",
         [&] {
             auto b = good;
             // Sets byte 9 to '4', making the version_4 case.
             b[9] = '4';
             return b;
         }(),
         Velk_ERR_FILE_READ},
        {"bad_mark",
         [&] {
             auto b = good;
             b[0] = 0x12;
             return b;
         }(),
         Velk_ERR_FILE_READ},
        {"format_3", with([](auto& s) { s.format = 3; }), Velk_ERR_FILE_READ},
        {"format_9", with([](auto& s) { s.format = 9; }), Velk_ERR_FILE_READ},
        {"bpp_mismatch", with([](auto& s) { s.bytes_per_point = 2; }), Velk_ERR_FILE_READ},
        {"bpp_zero", with([](auto& s) { s.bytes_per_point = 0; }), Velk_ERR_FILE_READ},
        {"end_before_start", with([](auto& s) { s.end = 8; }), Velk_ERR_FILE_READ},
        {"huge_end", with([](auto& s) { s.end = 0xFFFFFFF0u; }), Velk_SUCCESS},
        {"curve_beyond_file",
         [&] {
             auto b = good;
             // Sets the 32-bit field at byte 16 to 0x7FFFFFFF, so the curve would reach past the
             // end of the file.
             fw::Put(b, 16, uint32_t(0x7FFFFFFF));
             return b;
         }(),
         Velk_ERR_FILE_READ},
        {"no_samples", with([](auto& s) { s.raw.clear(); }), Velk_ERR_FILE_READ},
        {"zero_dt", with([](auto& s) { s.dt = 0; }), Velk_ERR_SAMPLE_INTERVAL},
        {"inf_dt", with([](auto& s) { s.dt = -INFINITY; }), Velk_ERR_SAMPLE_INTERVAL},
    };
    // Only the cut at 923 bytes, past 916, still reads.
    for (size_t n : {1, 9, 10, 400, 837, 916, 923})
        cases.emplace_back("cut_" + std::to_string(n), Cut(good, n),
                           n > 916 ? Velk_SUCCESS : Velk_ERR_FILE_READ);
    ExpectTable(Velk_Read_WFM_File, ".wfm", cases);
}

TEST_F(ScopeReaderTest, SingleToDiffAlignsLegsWithDifferentLeadingInvalidCounts) {
    // Stored P = 0..9 with 2 leading and 1 trailing invalid, stored N = -(0..9)
    // with 4 leading: the common valid stored window is [4, 9).
    std::vector<float> stored(10);
    for (int i = 0; i < 10; ++i) stored[i] = float(i);
    VelkWaveform *p = nullptr, *n = nullptr, *d = nullptr;
    VelkHandle ph = 0, nh = 0, dh = 0;
    // Both legs start with all ten stored samples valid; lead then narrows them by hand.
    ASSERT_EQ(Velk_Get_Waveform(10, stored.data(), 1e-11, &p, &ph), Velk_SUCCESS);
    for (float& v : stored) v = -v;
    ASSERT_EQ(Velk_Get_Waveform(10, stored.data(), 1e-11, &n, &nh), Velk_SUCCESS);
    // Sets the leading and trailing invalid counts and moves pfData by the change in the leading
    // count. pfData thus stays on stored sample l, and ulNumSamples is what remains of the ten.
    auto lead = [](VelkWaveform* w, uint32_t l, uint32_t t) {
        w->pfData += int(l) - int(w->ulLeadingInvalid);
        w->ulLeadingInvalid = l;
        w->ulTrailingInvalid = t;
        w->ulNumSamples = 10 - l - t;
    };
    // P is valid over stored [2, 9) and N over [4, 10), so the common window is [4, 9): five
    // samples.
    lead(p, 2, 1);
    lead(n, 4, 0);
    ASSERT_EQ(Velk_CONVERT_SINGLE_TO_DIFF(p, n, &d, &dh), Velk_SUCCESS);
    ASSERT_EQ(d->ulNumSamples, 5u);
    // P - N at stored sample i + 4 is (i + 4) - (-(i + 4)) = 2(i + 4).
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(d->pfData[i], 2.0f * float(i + 4));
    Free(dh);
    lead(n, 9, 0);  // N valid from stored 9 on, P only up to 8: nothing in common
    EXPECT_EQ(Velk_CONVERT_SINGLE_TO_DIFF(p, n, &d, &dh), Velk_ERR_PARAM_RANGE);
    Free(ph);
    Free(nh);
}
