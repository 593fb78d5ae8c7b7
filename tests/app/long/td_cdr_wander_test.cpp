// The time-domain-CDR road follows slow phase wander as its jitter filter
// does (see td_cdr_wander.hpp): spreads of 500 to 5000 ppm at 30 to 33 kHz
// over 30,000 to 200,000 UI, periodic jitter at 1 to 5 MHz, several seeds.
#include "td_cdr_wander.hpp"

namespace {

using namespace corvane_test;

TEST_F(TdCdrWanderTest, EyeFollowsEveryLegalSpreadAndSlowPeriodicJitter) {
    const Wander cases[] = {
        {"500 ppm, 30,001 UI", 30001, 1, 500.0, 30e3},
        {"2000 ppm, 77,777 UI", 77777, 3, 2000.0, 33e3},
        {"5000 ppm, 200,000 UI", 200000, 7, 5000.0, 31.5e3},
        {"5000 ppm at 30 kHz, 60,000 UI", 60000, 11, 5000.0, 30e3},
        {"60 ps at 1 MHz, 90,000 UI", 90000, 4, 0.0, 0.0, 60e-12, 1e6},
        {"40 ps at 5 MHz, 50,000 UI", 50000, 9, 0.0, 0.0, 40e-12, 5e6},
        {"spread and 85 ps at 3 MHz, 123,457 UI", 123457, 5, 5000.0, 31.5e3, 85e-12, 3e6},
    };
    for (const Wander& w : cases) ExpectFollowed(w);
}

}  // namespace
