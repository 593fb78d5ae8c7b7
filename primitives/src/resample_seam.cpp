/*
 * Defines the mutable global resample_bank_phase_limit with external linkage, starting at 4096.
 */
#include "resample.hpp"

namespace qmx {
std::int64_t resample_bank_phase_limit = 4096;
}
