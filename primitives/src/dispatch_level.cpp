#include <algorithm>

#include "qmx/detail/dispatch.hpp"

// 0 until the load notification selects a level, so early calls reach the
// baseline build.
extern "C" {
int32_t qmx_dispatch_level = 0;
}

namespace qmx {
void force_level(int level) { qmx_dispatch_level = std::clamp(level, 0, kLevelCount - 1); }
}  // namespace qmx
