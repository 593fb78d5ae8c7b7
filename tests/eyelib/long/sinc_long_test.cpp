// The fast sinc evaluation's accuracy bar at record lengths to a million.
#include "../sinc_accuracy.hpp"

namespace {

TEST(SincLong, FastSumIsAsAccurateAsTheFullSumInDouble) {
    eyetest::check_sinc_accuracy(100000, 2, 60);
    eyetest::check_sinc_accuracy(1000000, 2, 25);
    eyetest::check_sinc_accuracy(1000000, 4, 10);
}

}  // namespace
