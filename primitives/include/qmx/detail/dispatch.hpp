// Dispatch: one entry per primitive, one constant table of its six builds.
//
// Each primitive is listed once, as data, in an "<area>.entries" file:
//   QMX_ENTRY(qmx_status, qmx_add_f32, (const float* a, const float* b, float* d, int n), (a, b, d, n))
// Its builds are the functions of that name in qmx::l0 .. qmx::l4 and
// qmx::avx2, defined in the area's *.lvl.cpp (see build.hpp). Expanding the
// list with
//   QMX_DECLARE_BUILDS  declares the six builds (tests call one by name),
//   QMX_DEFINE_ENTRY    defines the extern "C" entry: a constant table of the
//                       six builds, indexed by current_build(), and one
//                       indirect call with the caller's arguments untouched.
// QMX_LEVEL_TABLE(name) gives the five level builds as a std::array and
// QMX_BUILD_TABLE(name) all six; the AVX2 one may be called only where
// avx2_supported() holds.
#pragma once

#include <array>

#include "qmx/core.h"
#include "qmx/detail/cpu_select.hpp"

#define QMX_DECLARE_BUILDS(ret, name, params, args) \
    namespace qmx {                                 \
    namespace l0 {                                  \
    ret name params;                                \
    }                                               \
    namespace l1 {                                  \
    ret name params;                                \
    }                                               \
    namespace l2 {                                  \
    ret name params;                                \
    }                                               \
    namespace l3 {                                  \
    ret name params;                                \
    }                                               \
    namespace l4 {                                  \
    ret name params;                                \
    }                                               \
    namespace avx2 {                                \
    ret name params;                                \
    }                                               \
    }

#define QMX_DEFINE_ENTRY(ret, name, params, args)                     \
    QMX_DECLARE_BUILDS(ret, name, params, args)                       \
    extern "C" QMX_API ret name params {                              \
        static constexpr ret(*const table[qmx::kBuildCount])          \
            params = {qmx::l0::name, qmx::l1::name, qmx::l2::name,    \
                      qmx::l3::name, qmx::l4::name, qmx::avx2::name}; \
        return table[qmx::current_build()] args;                      \
    }

#define QMX_LEVEL_TABLE(name) \
    (std::array{qmx::l0::name, qmx::l1::name, qmx::l2::name, qmx::l3::name, qmx::l4::name})
#define QMX_BUILD_TABLE(name)                                                              \
    (std::array{qmx::l0::name, qmx::l1::name, qmx::l2::name, qmx::l3::name, qmx::l4::name, \
                qmx::avx2::name})

namespace qmx {
inline constexpr int kLevelCount = 5;
inline constexpr int kAvx2Build = 5;  // index of the AVX2 build in an entry's table
inline constexpr int kBuildCount = 6;

// The build every entry continues in: the processor level's, except that
// level 4 continues in the AVX2 build when that is enabled.
inline int current_build() {
    return qmx_dispatch_level == 4 && avx2_enabled ? kAvx2Build : qmx_dispatch_level;
}

// Test seam: route every entry to one level (clamped to 0..4).
void force_level(int level);
}  // namespace qmx
