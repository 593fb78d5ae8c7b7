// Handles of the analysis library in use, seen from outside: the table has
// VELK_HANDLE_COUNT slots, so whatever a probe cannot take is held.
#pragma once

#include <vector>

#include "velk/velk.h"

namespace corvane_test {

inline int VelkHandlesInUse() {
    std::vector<VelkHandle> probes;
    for (;;) {
        void* block = nullptr;
        const VelkHandle h = Velk_Handle_and_Memory_Allocate(1, &block);
        if (h == 0) break;
        probes.push_back(h);
    }
    for (VelkHandle h : probes) Velk_HANDLE_FREE(h);
    return VELK_HANDLE_COUNT - int(probes.size());
}

}  // namespace corvane_test
