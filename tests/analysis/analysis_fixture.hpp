// Shared fixture: every analysis test starts with an empty handle table and
// checks that it leaves no handle behind except those it released itself.
#pragma once

#include <gtest/gtest.h>

#include "frame/frame.h"

class AnalysisTest : public ::testing::Test {
  protected:
    void SetUp() override { Velk_Handle_Free_All(); }
    void TearDown() override {
        EXPECT_EQ(velk::HandlesInUse(), 0) << "handles left in use";
        Velk_Handle_Free_All();
    }
    // Releases a handle the test received and checks it was a live one.
    static void Free(VelkHandle h) {
        ASSERT_NE(h, 0);
        ASSERT_EQ(Velk_HANDLE_FREE(h), Velk_SUCCESS);
    }
};
