// The accuracy table's bar: every recovered figure within 5 SE of the model.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "accuracy.hpp"

namespace accuracy_check {

// Stops at once if the row carries a status, because a refused row holds NaN figures; otherwise it
// checks RJ, DJ and TJ in turn, each by both its capture and its exact z score.
inline void WithinFiveSe(const accuracy::Row& r) {
    ASSERT_TRUE(r.status.empty()) << r.name << ": " << r.status;
    for (auto [name, f] : {std::pair{"RJ", &r.rj}, {"DJ", &r.dj}, {"TJ", &r.tj}}) {
        // ASSERT returns from the whole function, so a zero or negative SE also skips the figures
        // after this one.
        ASSERT_GT(f->se, 0.0) << r.name << " " << name;
        EXPECT_LE(std::fabs(f->z_capture()), 5.0)
            << r.name << " " << name << ": capture " << f->capture << ", expected " << f->expected
            << ", SE " << f->se;
        EXPECT_LE(std::fabs(f->z_exact()), 5.0) << r.name << " " << name << ": exact " << f->exact
                                                << ", expected " << f->expected << ", SE " << f->se;
    }
}

}  // namespace accuracy_check
