// Runs an operation once per allocation it makes, with that allocation
// failing, and checks that each failure is reported and leaves no block and
// no handle behind.
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <qmx/alloc_seam.hpp>

#include "frame/frame.h"

// `failure` 0 accepts any error status; `also` names further statuses a
// failure may give (a transform object that could not be made, say). The
// handles in use come back to what they were on entry. Returns the
// allocations the operation makes when none fails.
inline int ExpectAllocationFailuresReleased(const std::function<VelkStatus()>& run,
                                            VelkStatus failure = Velk_ERR_MEMORY,
                                            const std::vector<VelkStatus>& also = {}) {
    const int baseline = velk::HandlesInUse();
    for (int k = 1;; ++k) {
        qmx::AllocSeam seam(k);
        const VelkStatus st = run();
        EXPECT_EQ(seam.live(), 0) << "allocation " << k;
        EXPECT_EQ(velk::HandlesInUse(), baseline) << "allocation " << k;
        if (seam.calls() < k) {
            EXPECT_EQ(st, Velk_SUCCESS);
            return k - 1;
        }
        if (std::find(also.begin(), also.end(), st) != also.end()) continue;
        if (failure != 0) {
            EXPECT_EQ(st, failure) << "allocation " << k;
        } else {
            EXPECT_TRUE(VELK_STATUS_IS_ERROR(st)) << "allocation " << k;
        }
    }
}
