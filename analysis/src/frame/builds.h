// The analysis library's own kernels under the primitives' dispatch.
//
// A kernel is written once, as an always-inline body, and built once per build
// of qmx/detail/dispatch.hpp (levels 0..4 and the AVX2 build), each with that
// build's instruction set as a function attribute, so that no source is
// compiled twice. A family expands VELK_EACH_BUILD(X) into its builds (X is
// called with the build's name and its attribute; VELK_EACH_LEVEL for the
// levels alone, where the AVX2 build has a body of its own) and into a constant table
// of them, indexed like every entry's by qmx::current_build(); tests choose a
// build with qmx::force_level and qmx::force_avx2. No build contracts into FMA
// (-ffp-contract=off), so they give the same bits.
#pragma once

#include "qmx/detail/dispatch.hpp"

// Levels 0 and 1 are the library's own x86-64 baseline (SSE2).
#define VELK_EACH_LEVEL(X)          \
    X(l0, )                         \
    X(l1, )                         \
    X(l2, [[gnu::target("sse3")]])  \
    X(l3, [[gnu::target("ssse3")]]) \
    X(l4, [[gnu::target("sse4.1")]])
#define VELK_EACH_BUILD(X) VELK_EACH_LEVEL(X) X(avx2, [[gnu::target("avx2")]])

namespace velk {

// The current build's entry of a family's table.
template <class Kernels>
const Kernels& CurrentBuild(const Kernels (&table)[qmx::kBuildCount]) {
    return table[qmx::current_build()];
}

}  // namespace velk
