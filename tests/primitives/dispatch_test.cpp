#include <gtest/gtest.h>

#include "dispatch.hpp"

TEST(Dispatch, ForcedLevelIsClamped) {
    qmx::force_level(9);
    EXPECT_EQ(qmx_dispatch_level, 4);
    qmx::force_level(-3);
    EXPECT_EQ(qmx_dispatch_level, 0);
}
