// Small helpers shared by the eye-library tests.
#pragma once

#include <gtest/gtest.h>

#include <brellix/brellix.h>

#include <vector>

namespace eyetest {

inline BrellixWaveform wave_of(std::vector<float>& y, double dt = 1e-12) {
    return BrellixWaveform{uint32_t(y.size()), dt, y.data()};
}

// Number of handles in use, found by filling the table and releasing again.
inline int handles_in_use() {
    std::vector<BrellixHandle> taken;
    for (;;) {
        double* x;
        BrellixHandle h = 0;
        if (Brellix_CREATE_X_DATA(1, 1.0, &x, &h) != Brellix_SUCCESS) break;
        taken.push_back(h);
    }
    for (BrellixHandle h : taken) Brellix_HANDLE_FREE(h);
    return BRELLIX_HANDLE_COUNT - int(taken.size());
}

// Every test starts and ends with an empty handle table.
struct EyeLib : ::testing::Test {
    void SetUp() override { Brellix_HANDLES_FREE(); }
    void TearDown() override {
        EXPECT_EQ(handles_in_use(), 0);
        Brellix_HANDLES_FREE();
    }
};

}  // namespace eyetest
