// The time-domain-CDR road follows slow phase wander as its jitter filter
// does (see td_cdr_wander.hpp); the sweep over depths, lengths, rates and
// seeds is in long/td_cdr_wander_test.cpp.
#include "td_cdr_wander.hpp"

namespace {

using namespace corvane_test;

TEST_F(TdCdrWanderTest, EyeFollowsALegalSpreadAndSlowPeriodicJitter) {
    const Wander cases[] = {
        {"5000 ppm spread at 31.5 kHz, 123,457 UI", 123457, 5, 5000.0},
        {"85 ps at 3 MHz, 40,000 UI", 40000, 2, 0.0, 0.0, 85e-12, 3e6},
    };
    for (const Wander& w : cases) ExpectFollowed(w);
}

}  // namespace
