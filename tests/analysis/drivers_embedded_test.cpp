// The general driver on the embedded road: a Touchstone channel written at
// run time, the far-end figures against the generator's own channel, an
// identity channel, and the failures of the read and of the embedding.
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers_fixture.hpp"
#include "filewriters/filewriters.hpp"
#include "filewriters/touchstone.hpp"
#include "velk/sparam.h"

namespace {

namespace fw = filewriters;

class EmbeddedDriver : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("corvane_embedded_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        DriverTest::TearDown();
    }

    // A through channel h(f) on S12 and S34, written on a uniform grid up to
    // the capture's Nyquist frequency (no rate change) and read back. The
    // transform is circular: `trim` cuts the ends where the record's other
    // end leaks in through the channel's memory.
    template <class Response>
    VelkStatus LoadChannel(const std::string& name, Response h, VelkSparamData** sp,
                           double trim = 0.0) {
        std::vector<fw::TouchstonePoint> points;
        const double top = 0.5 / kDt;
        for (int k = 1; k <= 800; ++k) {
            fw::TouchstonePoint p;
            p.f_hz = top * k / 800.0;
            p.s[1] = p.s[11] = h(p.f_hz);
            points.push_back(p);
        }
        const std::string path = (dir_ / name).string();
        EXPECT_TRUE(fw::WriteFile(path, fw::Touchstone(points)));
        const VelkStatus st = Velk_Read_S4P_File(path.c_str(), sp);
        if (st == Velk_SUCCESS) {
            (*sp)->dFLowPass = 0.0;
            (*sp)->dPercentToTrim = trim;
            (*sp)->iFlags = 0;
        }
        return st;
    }

    // Where the embedding's transform window lies in the capture: its first
    // sample and its count, from the embedding of the driver's own split.
    static void EmbeddedWindow(const std::vector<float>& diff, const VelkSparamData* sp,
                               uint32_t* first, uint32_t* count) {
        std::vector<float> p(diff), n(diff);
        for (float& v : p) v *= 0.5f;
        for (float& v : n) v *= -0.5f;
        DriverWave pw(p, kDt), nw(n, kDt);
        VelkWaveform* out = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(VelkAPPLY_SPARAM_TO_WAVEFORM(&pw.record, &nw.record, sp, &out, &h), Velk_SUCCESS);
        *first = out->ulLeadingInvalid;
        *count = out->ulNumSamples;
        Velk_HANDLE_FREE(h);
    }

    VelkCompData Run(const std::vector<float>& x, VelkSparamData* sp) {
        DriverWave w(x, kDt);
        params.psSparamData = sp;
        const VelkStatus st = General(&w.record);
        EXPECT_EQ(st, Velk_SUCCESS) << Velk_Status_Message(st);
        params.psSparamData = nullptr;
        return results;
    }

    std::filesystem::path dir_;
};

siggen::NrzConfig WithChannel(siggen::NrzConfig c) {
    c.channel_pole1_hz = 4e9;
    c.channel_pole2_hz = 12e9;
    return c;
}

float EyeHeight(const VelkCompData& r) { return r.fEyeHeightTop + r.fEyeHeightBottom; }

// The capture embedded through the generator's channel, written as a
// Touchstone file, gives the figures of the generator's own far-end capture
// over the same samples (16 UI cut at each end, where the channel's memory of
// some 40 ps has long died out): the embedding reproduces that capture within 1e-3
// of the swing, which moves a crossing by at most 1e-3 x swing / slope.
TEST_F(EmbeddedDriver, FarEndFiguresAreThoseOfTheGeneratorsChannel) {
    const siggen::NrzConfig near_cfg = Nrz(8000);
    const siggen::NrzConfig far_cfg = WithChannel(near_cfg);
    const siggen::Capture near_end = siggen::generate_nrz(near_cfg);
    const siggen::Capture far_end = siggen::generate_nrz(far_cfg);
    VelkSparamData* sp = nullptr;
    ASSERT_EQ(LoadChannel(
                  "channel.s4p", [&](double f) { return siggen::channel_response(far_cfg, f); },
                  &sp, 0.002),
              Velk_SUCCESS);
    uint32_t first = 0, count = 0;
    EmbeddedWindow(near_end.diff, sp, &first, &count);
    ASSERT_GT(count, near_end.diff.size() * 9 / 10);

    const VelkCompData embedded = Run(near_end.diff, sp);
    const std::vector<float> far_slice(far_end.diff.begin() + first,
                                       far_end.diff.begin() + first + count);
    const VelkCompData far = Run(far_slice, nullptr);
    const VelkCompData near = Run(near_end.diff, nullptr);

    // Delay: the first crossing is the generator's far-end crossing, which
    // lies a channel delay after the transmitter's.
    const double t0 = double(first) * kDt;
    size_t e = 0;
    while (far_end.truth.edge_crossing_s[e] < t0) ++e;
    const double slope = 0.8 / 60e-12;  // swing over the far end's slower edge
    const double timing = 1e-3 * 0.8 / slope;
    EXPECT_NEAR(embedded.dFirstCrossoverTime, far_end.truth.edge_crossing_s[e] - t0, timing);
    EXPECT_GT(far_end.truth.edge_crossing_s[e] - near_end.truth.edge_crossing_s[e], 0.3 * kUi);

    EXPECT_NEAR(embedded.dMeanUI, kUi, 1e-6 * kUi);
    EXPECT_NEAR(embedded.dMeanUI, far.dMeanUI, 2 * timing / (count * kDt / kUi));
    EXPECT_NEAR(embedded.dTjAtBER, far.dTjAtBER, 2 * timing);
    EXPECT_NEAR(embedded.dDjDeltaDelta, far.dDjDeltaDelta, 2 * timing);
    // The channel's ISI closes the eye; the embedded eye closes as much.
    EXPECT_NEAR(EyeHeight(embedded), EyeHeight(far), 2e-3 * 0.8);
    EXPECT_NEAR(EyeHeight(near), near_end.truth.eye_height_v, 1e-5);
    EXPECT_LT(EyeHeight(far), 0.9 * EyeHeight(near));
    EXPECT_GT(embedded.dTjAtBER, near.dTjAtBER + 0.01 * kUi);
    EXPECT_EQ(embedded.iCTLEIndex, -1);
}

// An identity channel: the driver's result is that of P - N over the
// transform's window, to float rounding.
TEST_F(EmbeddedDriver, IdentityChannelChangesNoResult) {
    const siggen::Capture cap = siggen::generate_nrz(Nrz(6000));
    VelkSparamData* sp = nullptr;
    ASSERT_EQ(LoadChannel(
                  "identity.s4p", [](double) { return std::complex<double>(1.0); }, &sp),
              Velk_SUCCESS);
    uint32_t first = 0, count = 0;
    EmbeddedWindow(cap.diff, sp, &first, &count);
    const VelkCompData embedded = Run(cap.diff, sp);
    const VelkCompData plain = Run(
        std::vector<float>(cap.diff.begin() + first, cap.diff.begin() + first + count), nullptr);
    const double rounding = 1e-6 * kUi;  // float samples: relative 1e-6 of a crossing slope
    EXPECT_NEAR(embedded.dFirstCrossoverTime, plain.dFirstCrossoverTime, rounding);
    EXPECT_NEAR(embedded.dMeanUI, plain.dMeanUI, 1e-9 * kUi);
    EXPECT_NEAR(embedded.dTjAtBER, plain.dTjAtBER, rounding);
    EXPECT_NEAR(embedded.dRjRMS, plain.dRjRMS, rounding);
    EXPECT_NEAR(EyeHeight(embedded), EyeHeight(plain), 1e-5);
    EXPECT_EQ(embedded.iLastEdge, plain.iLastEdge);
}

// A failed read leaves the channel record as it was, so the next run gives
// the figures of the channel read before; failures of the embedding inside
// the driver give their statuses and leave no handle.
TEST_F(EmbeddedDriver, FailuresKeepTheChannelAndLeaveNoHandle) {
    const siggen::NrzConfig cfg = Nrz(3000);
    const siggen::Capture cap = siggen::generate_nrz(cfg);
    VelkSparamData* sp = nullptr;
    ASSERT_EQ(LoadChannel(
                  "channel.s4p",
                  [&](double f) { return siggen::channel_response(WithChannel(cfg), f); }, &sp),
              Velk_SUCCESS);
    const VelkCompData before = Run(cap.diff, sp);
    const VelkSparamData record = *sp;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sp->pspSArray);
    const std::vector<unsigned char> table(bytes, bytes + sp->ulSArrayLength * sizeof(VelkSMatrix));

    const std::string bad = (dir_ / "bad.s4p").string();
    ASSERT_TRUE(fw::WriteFile(bad, "# GHz S MA R 50\n1 nan 0\n"));
    const struct {
        std::string path;
        VelkStatus status;
    } reads[] = {
        {(dir_ / "missing.s4p").string(), Velk_ERR_FILE_READ},
        {bad, Velk_ERR_FILE_READ},
    };
    for (const auto& r : reads) {
        VelkSparamData* out = nullptr;
        const int handles = velk::HandlesInUse();
        EXPECT_EQ(Velk_Read_S4P_File(r.path.c_str(), &out), r.status) << r.path;
        EXPECT_EQ(out, nullptr);
        EXPECT_NE(std::string(Velk_Status_Message(r.status)).find(r.path), std::string::npos)
            << Velk_Status_Message(r.status);
        EXPECT_EQ(velk::HandlesInUse(), handles);
        ASSERT_EQ(std::memcmp(&record, sp, sizeof record), 0);
        ASSERT_EQ(std::memcmp(table.data(), sp->pspSArray, table.size()), 0);
        const VelkCompData again = Run(cap.diff, sp);
        EXPECT_EQ(again.dTjAtBER, before.dTjAtBER);
        EXPECT_EQ(EyeHeight(again), EyeHeight(before));
        EXPECT_EQ(again.dFirstCrossoverTime, before.dFirstCrossoverTime);
        Velk_HANDLE_FREE(eye_handle);
        eye_handle = 0;
    }

    // The embedding refuses inside the driver: the run ends with its status,
    // the caller's legs are untouched and no handle is left.
    siggen::NrzConfig pair_cfg = cfg;
    pair_cfg.outputs.pair = true;
    const siggen::Capture pair = siggen::generate_nrz(pair_cfg);
    DriverWave p(pair.pos, kDt), n(pair.neg, kDt), slow(pair.neg, 2 * kDt);
    params.psSparamData = sp;
    EXPECT_EQ(General(&p.record, nullptr, &slow.record), Velk_ERR_SAMPLE_INTERVAL);
    EXPECT_EQ(p.record.ulNumSamples, pair.pos.size());
    EXPECT_EQ(p.record.pfData, p.samples.data());
    sp->dPercentToTrim = 0.5;
    EXPECT_EQ(General(&p.record, nullptr, &n.record), Velk_ERR_PARAM_RANGE);
    sp->dPercentToTrim = NAN;
    EXPECT_EQ(General(&p.record), Velk_ERR_PARAM_RANGE);
    sp->dPercentToTrim = 0.0;
    EXPECT_EQ(eye_handle, 0);
    ResetCompData(nullptr);
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

}  // namespace
