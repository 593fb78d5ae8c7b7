// The low-frequency records: every field in its order with its width.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "velk/velk.h"

namespace {

// FIELD fails the build unless the member has exactly the named type, array extent included, and
// records the member's offset in the caller's local `offsets` vector. The assert's message is the
// field's name.
#define FIELD(rec, f, type)                                    \
    static_assert(std::is_same_v<decltype(rec::f), type>, #f); \
    offsets.push_back(offsetof(rec, f))

// Returns true only when each offset is strictly greater than the one before it, so the fields
// follow their listed order with none sharing an offset. An empty or one-element vector passes.
bool ascending(const std::vector<std::size_t>& v) {
    for (std::size_t i = 1; i < v.size(); ++i)
        if (v[i] <= v[i - 1]) return false;
    return true;
}

TEST(LowFrequencyRecords, FieldOrderAndWidths) {
    std::vector<std::size_t> offsets;
    // The listed order must match the declaration order, or the ascending check fails even when
    // every type is right.
    FIELD(LfData, iMode, int32_t);
    FIELD(LfData, iBurstsRequested, int32_t);
    FIELD(LfData, iBurstsFound, int32_t);
    FIELD(LfData, iPolarity, int32_t);
    FIELD(LfData, iPolaritySampleOffset, int32_t);
    FIELD(LfData, iEdgeSearchSamples, int32_t);
    FIELD(LfData, iUseTransmitRatio, int32_t);
    FIELD(LfData, iMinBits, int32_t);
    FIELD(LfData, iMaxBitsAveraged, int32_t);
    FIELD(LfData, iBoundsType, int32_t);
    FIELD(LfData, iConfirmSamples, int32_t);
    FIELD(LfData, aiBurstBounds, int32_t[10]);
    FIELD(LfData, fThreshold, float);
    FIELD(LfData, fTrimStart, float);
    FIELD(LfData, fTrimEnd, float);
    FIELD(LfData, fLowFraction, float);
    FIELD(LfData, fHighFraction, float);
    FIELD(LfData, dAveragePeriod, double);
    FIELD(LfData, dIdleTime, double);
    FIELD(LfData, dUnitInterval, double);
    FIELD(LfData, dSpare1, double);
    FIELD(LfData, dSpare2, double);
    EXPECT_TRUE(ascending(offsets));

    // Without this clear, the LfResults offsets, which start again at zero, would follow LfData's
    // and fail the order check.
    offsets.clear();
    FIELD(LfResults, iOverallResult, int32_t);
    FIELD(LfResults, dRiseTime, double);
    FIELD(LfResults, dFallTime, double);
    FIELD(LfResults, dPeriodMin, double);
    FIELD(LfResults, dPeriodMax, double);
    FIELD(LfResults, dVppMin, double);
    FIELD(LfResults, dVppMax, double);
    FIELD(LfResults, dAmplitudeMin, double);
    FIELD(LfResults, dAmplitudeMax, double);
    FIELD(LfResults, dBurstTimeMin, double);
    FIELD(LfResults, dBurstTimeMax, double);
    FIELD(LfResults, dRepeatTimeMin, double);
    FIELD(LfResults, dRepeatTimeMax, double);
    FIELD(LfResults, dDutyCycleMin, double);
    FIELD(LfResults, dDutyCycleMax, double);
    FIELD(LfResults, dCommonModePkPk, double);
    FIELD(LfResults, dBitDurationTolMin, double);
    FIELD(LfResults, dBitDurationTolMax, double);
    FIELD(LfResults, dTransmitRatioMin, double);
    FIELD(LfResults, dTransmitRatioMax, double);
    FIELD(LfResults, dMinorDurationMin, double);
    FIELD(LfResults, dMinorDurationMax, double);
    FIELD(LfResults, dDiffDCMin, double);
    FIELD(LfResults, dDiffDCMax, double);
    FIELD(LfResults, dPrepareTimeMin, double);
    FIELD(LfResults, dPrepareTimeMax, double);
    EXPECT_TRUE(ascending(offsets));
    // 208 bytes: iOverallResult takes 8 (4 bytes plus 4 of padding), so the first double starts at
    // offset 8, and 25 doubles add 200, with nothing after the last.
    EXPECT_EQ(sizeof(LfResults), 8u + 25u * 8u);
}

}  // namespace
