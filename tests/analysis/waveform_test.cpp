// Waveform records: build, differential, split, time axis, UI estimate.
#include <cmath>
#include <vector>

#include "analysis_fixture.hpp"
#include "qmx/alloc_seam.hpp"

namespace {

using Waveforms = AnalysisTest;

// Copies only the valid window, ulNumSamples floats from pfData, so any leading or trailing
// invalid samples are left out.
std::vector<float> Samples(const VelkWaveform* w) {
    return std::vector<float>(w->pfData, w->pfData + w->ulNumSamples);
}

// Steps back ulLeadingInvalid floats from pfData to the start of storage and copies leading, valid
// and trailing samples together. For SplitInput that is 3 + 10 + 2 = 15 floats, the whole buffer.
std::vector<float> Stored(const VelkWaveform* w) {
    const float* s = w->pfData - w->ulLeadingInvalid;
    return std::vector<float>(s, s + w->ulNumSamples + w->ulLeadingInvalid + w->ulTrailingInvalid);
}

// Three calls: a source array is copied sample for sample, a null source with a count gives that
// many zeros, and a count of zero still succeeds with an empty record. Each handle is freed before
// the next call reuses w and h.
TEST_F(Waveforms, GetWaveformCopiesOrZeroes) {
    const float src[] = {1.5f, -2.0f, 3.25f};
    VelkWaveform* w = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(Velk_Get_Waveform(3, src, 2e-12, &w, &h), Velk_SUCCESS);
    EXPECT_EQ(Samples(w), std::vector<float>(src, src + 3));
    EXPECT_EQ(w->dSampleInterval, 2e-12);
    EXPECT_EQ(w->ulLeadingInvalid, 0u);
    EXPECT_EQ(w->ulTrailingInvalid, 0u);
    // The test requires the sample buffer to start on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w->pfData) % 16, 0u);
    Free(h);

    ASSERT_EQ(Velk_Get_Waveform(4, nullptr, 1e-12, &w, &h), Velk_SUCCESS);
    EXPECT_EQ(Samples(w), std::vector<float>(4, 0.0f));
    Free(h);

    // A zero-sample record still returns a handle, and the handle must be freed like any other.
    ASSERT_EQ(Velk_Get_Waveform(0, nullptr, 1e-12, &w, &h), Velk_SUCCESS);
    EXPECT_EQ(w->ulNumSamples, 0u);
    Free(h);
}

// Both oversize counts must give the memory status. INT32_MAX / 4 floats is 536870911 × 4 =
// 2147483644 bytes, just under 2^31.
TEST_F(Waveforms, OversizeAndFailedAllocationsGiveMemoryStatus) {
    VelkWaveform* w = nullptr;
    VelkHandle h = 0;
    EXPECT_EQ(Velk_Get_Waveform(UINT32_MAX, nullptr, 1e-12, &w, &h), Velk_ERR_MEMORY);
    EXPECT_EQ(Velk_Get_Waveform(INT32_MAX / 4, nullptr, 1e-12, &w, &h), Velk_ERR_MEMORY);
    // While the seam exists, an 8-sample request is expected to fail. live() of 0 afterwards
    // checks that nothing allocated during the failed call is left behind.
    qmx::AllocSeam seam(1);
    EXPECT_EQ(Velk_Get_Waveform(8, nullptr, 1e-12, &w, &h), Velk_ERR_MEMORY);
    EXPECT_EQ(seam.live(), 0);
}

// The result covers only min(1000, 998) = 998 samples, each p[i] - n[i]. For example, i = 10 gives
// 10 - 5 = 5.
TEST_F(Waveforms, DifferentialOverTheShorterRecord) {
    std::vector<float> p(1000), n(998);
    for (size_t i = 0; i < p.size(); ++i) p[i] = float(i);
    for (size_t i = 0; i < n.size(); ++i) n[i] = 0.5f * float(i);
    VelkWaveform *wp, *wn, *d;
    VelkHandle hp, hn, hd;
    ASSERT_EQ(Velk_Get_Waveform(1000, p.data(), 1e-12, &wp, &hp), Velk_SUCCESS);
    ASSERT_EQ(Velk_Get_Waveform(998, n.data(), 1e-12, &wn, &hn), Velk_SUCCESS);
    ASSERT_EQ(Velk_CONVERT_SINGLE_TO_DIFF(wp, wn, &d, &hd), Velk_SUCCESS);
    ASSERT_EQ(d->ulNumSamples, 998u);
    for (uint32_t i = 0; i < 998; ++i) ASSERT_EQ(d->pfData[i], p[i] - n[i]);
    Free(hd);

    // Refusals, before anything is allocated.
    VelkWaveform empty{};
    // nextafter moves the interval by one step of a double, so this checks that the two intervals
    // must match exactly and that no tolerance is applied.
    VelkWaveform other_interval = *wn;
    other_interval.dSampleInterval = std::nextafter(1e-12, 1.0);
    VelkWaveform zero_interval = *wp;
    zero_interval.dSampleInterval = 0.0;
    EXPECT_EQ(Velk_CONVERT_SINGLE_TO_DIFF(nullptr, wn, &d, &hd), Velk_ERR_PARAM_INVALID);
    // A value-initialised record has no samples and no data, and it is refused as invalid rather
    // than out of range.
    EXPECT_EQ(Velk_CONVERT_SINGLE_TO_DIFF(wp, &empty, &d, &hd), Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(Velk_CONVERT_SINGLE_TO_DIFF(wp, &other_interval, &d, &hd), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_CONVERT_SINGLE_TO_DIFF(&zero_interval, wn, &d, &hd), Velk_ERR_PARAM_RANGE);
    // Only hp and hn should still be live: hd from the successful call was freed, and none of the
    // refused calls may have taken a handle.
    EXPECT_EQ(velk::HandlesInUse(), 2);
    Free(hp);
    Free(hn);
}

// A differential record with 3 leading and 2 trailing invalid samples.
struct SplitInput {
    VelkWaveform* d = nullptr;
    VelkHandle h = 0;
    std::vector<float> stored;
    // Builds 15 stored samples, then moves pfData forward by 3 and sets the counts so that 3
    // leading + 10 valid + 2 trailing exactly fill the buffer that was allocated.
    SplitInput() {
        // The values run -6.5, -5.5, …, 7.5. Their halves (-3.25 …) are exact in float, so the
        // EXPECT_EQ comparisons below need no tolerance.
        for (int i = 0; i < 15; ++i) stored.push_back(float(i) - 6.5f);
        EXPECT_EQ(Velk_Get_Waveform(15, stored.data(), 4e-12, &d, &h), Velk_SUCCESS);
        d->pfData += 3;
        d->ulNumSamples = 10;
        d->ulLeadingInvalid = 3;
        d->ulTrailingInvalid = 2;
    }
};

// Both outputs must copy the input's layout and interval. Over the whole stored range, including
// the invalid samples, pos must be v × 0.5 and neg must be its negation. For example, stored[0] =
// -6.5 gives -3.25 and 3.25.
void ExpectHalves(const SplitInput& in, const VelkWaveform* pos, const VelkWaveform* neg) {
    for (const VelkWaveform* w : {pos, neg}) {
        EXPECT_EQ(w->ulNumSamples, 10u);
        EXPECT_EQ(w->ulLeadingInvalid, 3u);
        EXPECT_EQ(w->ulTrailingInvalid, 2u);
        EXPECT_EQ(w->dSampleInterval, 4e-12);
    }
    std::vector<float> half, negated;
    for (float v : in.stored) {
        half.push_back(v * 0.5f);
        negated.push_back(-(v * 0.5f));
    }
    EXPECT_EQ(Stored(pos), half);
    EXPECT_EQ(Stored(neg), negated);
    EXPECT_EQ(Stored(in.d), in.stored) << "the differential input is unchanged";
}

TEST_F(Waveforms, SplitIntoNewRecords) {
    SplitInput in;
    VelkWaveform *pos = nullptr, *neg = nullptr;
    VelkHandle hp = 0, hn = 0;
    ASSERT_EQ(VelkCONVERT_WFM_TO_SINGLE_ENDED(in.d, &pos, &hp, &neg, &hn), Velk_SUCCESS);
    ExpectHalves(in, pos, neg);

    // Again into the same records: reused in place, nothing allocated.
    const VelkHandle hp0 = hp, hn0 = hn;
    const int used = velk::HandlesInUse();
    ASSERT_EQ(VelkCONVERT_WFM_TO_SINGLE_ENDED(in.d, &pos, &hp, &neg, &hn), Velk_SUCCESS);
    EXPECT_EQ(hp, hp0);
    EXPECT_EQ(hn, hn0);
    EXPECT_EQ(velk::HandlesInUse(), used);
    ExpectHalves(in, pos, neg);
    Free(hp);
    Free(hn);
    Free(in.h);
}

// Four-sample outputs cannot hold the 15 stored samples, so new ones are made. The count of 3 is
// in.h plus the two replacements, which shows that both small records were released.
TEST_F(Waveforms, SplitReplacesTooSmallOutputs) {
    SplitInput in;
    VelkWaveform *pos, *neg;
    VelkHandle hp, hn;
    ASSERT_EQ(Velk_Get_Waveform(4, nullptr, 1e-12, &pos, &hp), Velk_SUCCESS);
    ASSERT_EQ(Velk_Get_Waveform(4, nullptr, 1e-12, &neg, &hn), Velk_SUCCESS);
    ASSERT_EQ(VelkCONVERT_WFM_TO_SINGLE_ENDED(in.d, &pos, &hp, &neg, &hn), Velk_SUCCESS);
    ExpectHalves(in, pos, neg);
    EXPECT_EQ(velk::HandlesInUse(), 3) << "the small records were released";
    Free(hp);
    Free(hn);
    Free(in.h);
}

TEST_F(Waveforms, SplitNeverWritesIntoItsInput) {
    // The caller passes the input's own record as either output.
    for (int which = 0; which < 3; ++which) {
        SplitInput in;
        VelkWaveform* d = in.d;
        VelkWaveform *pos = nullptr, *neg = nullptr;
        VelkHandle hp = 0, hn = 0;
        if (which != 1) pos = d, hp = in.h;
        if (which != 0) neg = d, hn = in.h;
        ASSERT_EQ(VelkCONVERT_WFM_TO_SINGLE_ENDED(d, &pos, &hp, &neg, &hn), Velk_SUCCESS) << which;
        // Even when given the input's own record, each output must come back as a different
        // record.
        EXPECT_NE(pos, d);
        EXPECT_NE(neg, d);
        ExpectHalves(in, pos, neg);
        // Freeing hp, hn and in.h one after another relies on the three handles being distinct.
        Free(hp);
        Free(hn);
        Free(in.h);
    }
}

// A copy of the input's header with the input's handle is still the input:
// its samples are neither halved nor released.
TEST_F(Waveforms, SplitRecognisesTheInputBehindACopiedHeader) {
    SplitInput in;
    VelkWaveform copy = *in.d;
    VelkWaveform* pos = &copy;
    VelkWaveform* neg = nullptr;
    // pos points at a copy, but hp carries the input's handle. The split must not halve or free
    // the input and must hand back a new handle in hp.
    VelkHandle hp = in.h, hn = 0;
    ASSERT_EQ(VelkCONVERT_WFM_TO_SINGLE_ENDED(in.d, &pos, &hp, &neg, &hn), Velk_SUCCESS);
    EXPECT_NE(hp, in.h);
    ExpectHalves(in, pos, neg);
    Free(hp);
    Free(hn);
    Free(in.h);
}

// One record too small for the split, given as both outputs: replaced once,
// released once.
TEST_F(Waveforms, SplitReplacesOneSmallRecordGivenAsBothOutputs) {
    // A 2-sample record passed as both outputs must give two distinct new handles. A total of 3
    // live handles means the small record was released only once.
    SplitInput in;
    VelkWaveform* small = nullptr;
    VelkHandle hs = 0;
    ASSERT_EQ(Velk_Get_Waveform(2, nullptr, 1e-12, &small, &hs), Velk_SUCCESS);
    VelkWaveform *pos = small, *neg = small;
    VelkHandle hp = hs, hn = hs;
    ASSERT_EQ(VelkCONVERT_WFM_TO_SINGLE_ENDED(in.d, &pos, &hp, &neg, &hn), Velk_SUCCESS);
    ExpectHalves(in, pos, neg);
    EXPECT_NE(hp, hn);
    EXPECT_EQ(velk::HandlesInUse(), 3);
    Free(hp);
    Free(hn);
    Free(in.h);
}

TEST_F(Waveforms, SplitHalvesTheSourceOfTheInnerForm) {
    SplitInput in;
    VelkWaveform* out = nullptr;
    VelkHandle ho = 0;
    // The _I form halves the input's own stored samples in place and puts the negated halves in
    // out. The -3 offset reaches the three leading invalid samples, so all 15 are checked.
    ASSERT_EQ(VelkCONVERT_WFM_TO_SINGLE_ENDED_I(in.d, &out, &ho), Velk_SUCCESS);
    for (size_t i = 0; i < in.stored.size(); ++i) {
        EXPECT_EQ((in.d->pfData - 3)[i], in.stored[i] * 0.5f);
        EXPECT_EQ((out->pfData - 3)[i], -(in.stored[i] * 0.5f));
    }
    // Output given as the source itself: a new record, the source kept.
    VelkWaveform* same = in.d;
    VelkHandle hsame = in.h;
    // Passing the source as the output yields a new handle, and in.h stays live for the Free
    // below.
    ASSERT_EQ(VelkCONVERT_WFM_TO_SINGLE_ENDED_I(in.d, &same, &hsame), Velk_SUCCESS);
    EXPECT_NE(hsame, in.h);
    Free(hsame);
    Free(ho);
    Free(in.h);
}

// A null input and a value-initialised record are both refused as invalid, in the two-output form
// and in the _I form.
TEST_F(Waveforms, SplitRefusesEmptyInput) {
    VelkWaveform empty{};
    VelkWaveform *pos = nullptr, *neg = nullptr;
    VelkHandle hp = 0, hn = 0;
    EXPECT_EQ(VelkCONVERT_WFM_TO_SINGLE_ENDED(nullptr, &pos, &hp, &neg, &hn),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkCONVERT_WFM_TO_SINGLE_ENDED(&empty, &pos, &hp, &neg, &hn),
              Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(VelkCONVERT_WFM_TO_SINGLE_ENDED_I(&empty, &neg, &hn), Velk_ERR_PARAM_INVALID);
}

// The interval goes through float before the axis is built: step = double(0.1f), so t[3] is 3 ×
// 0.100000001490116… and not 0.3.
TEST_F(Waveforms, TimeAxisUsesTheSinglePrecisionInterval) {
    double* t = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(Velk_CREATE_TIME_DATA(5, 0.1, &t, &h), Velk_SUCCESS);
    const double step = double(0.1f);
    EXPECT_EQ(step, 0.100000001490116119384765625);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i], step * i);
    Free(h);
    // A zero count is out of range, while UINT32_MAX samples is a memory failure.
    EXPECT_EQ(Velk_CREATE_TIME_DATA(0, 0.1, &t, &h), Velk_ERR_PARAM_RANGE);
    EXPECT_EQ(Velk_CREATE_TIME_DATA(UINT32_MAX, 0.1, &t, &h), Velk_ERR_MEMORY);
}

TEST_F(Waveforms, EstimateNumberOfUI) {
    VelkWaveform* w;
    VelkHandle h;
    ASSERT_EQ(Velk_Get_Waveform(1000, nullptr, 1e-12, &w, &h), Velk_SUCCESS);
    uint32_t ui = 0;
    // The span counts end - start + 1 samples: 1000 × 1 ps / 10 ps = 100 UI. For 0..14 it is 15 ps
    // / 10 ps = 1.5, which rounds to 2.
    ASSERT_EQ(Velk_ESTIMATE_NUMBER_UI(w, 0, 999, 10e-12, &ui), Velk_SUCCESS);
    EXPECT_EQ(ui, 100u);
    ASSERT_EQ(Velk_ESTIMATE_NUMBER_UI(w, 0, 14, 10e-12, &ui), Velk_SUCCESS);
    EXPECT_EQ(ui, 2u) << "1.5 rounds up";
    struct Case {
        uint32_t start, end;
        double ui;
        VelkStatus status;
    };
    // Each case must be out of range: end 1000 is past the last index 999, start is equal to or
    // after end, or the UI is zero or negative. A 1e-30 s UI over 1000 ps would be 1e21 UI, more
    // than a uint32_t holds.
    for (const Case& c :
         {Case{0, 1000, 1e-11, Velk_ERR_PARAM_RANGE}, Case{5, 5, 1e-11, Velk_ERR_PARAM_RANGE},
          Case{6, 5, 1e-11, Velk_ERR_PARAM_RANGE}, Case{0, 999, 0.0, Velk_ERR_PARAM_RANGE},
          Case{0, 999, -1e-11, Velk_ERR_PARAM_RANGE}, Case{0, 999, 1e-30, Velk_ERR_PARAM_RANGE}})
        EXPECT_EQ(Velk_ESTIMATE_NUMBER_UI(w, c.start, c.end, c.ui, &ui), c.status)
            << c.start << " " << c.end;
    EXPECT_EQ(Velk_ESTIMATE_NUMBER_UI(nullptr, 0, 9, 1e-11, &ui), Velk_ERR_PARAM_INVALID);
    Free(h);
}

}  // namespace
