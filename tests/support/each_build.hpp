// Runs a test body once in every build of the primitives' dispatch that the
// processor can run (levels 0..4, then AVX2 where it has it), so that kernels
// chosen by qmx::current_build() are each checked on the same inputs; the
// selection is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qmx/detail/dispatch.hpp"

namespace corvane_test {

template <class Body>
void ForEachBuild(Body body) {
    const int level = qmx_dispatch_level;
    const bool avx2 = qmx::force_avx2(false);
    for (int build = 0; build < qmx::kBuildCount; ++build) {
        const bool wide = build == qmx::kAvx2Build;
        if (wide && !qmx::avx2_supported()) continue;
        qmx::force_level(wide ? 4 : build);
        qmx::force_avx2(wide);
        SCOPED_TRACE(wide ? std::string("AVX2 build") : "level " + std::to_string(build));
        body();
    }
    qmx::force_level(level);
    qmx::force_avx2(avx2);
}

}  // namespace corvane_test
