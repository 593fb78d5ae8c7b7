// Dispatch frame: one public entry per primitive, five builds behind it.
//
// Each primitive is listed once, as data, in an "<area>.entries" file:
//   QMX_ENTRY(qmx_status, qmx_add_f32, (const float* a, const float* b, float* d, int n), (a, b, d, n))
// The level builds live in *.lvl.cpp files, compiled once per level, inside
// namespace qmx::QMX_LVL (see level.hpp). Expanding the list with
//   QMX_DECLARE_LEVELS  declares the five builds (tests call a level by name),
//   QMX_DEFINE_ENTRY    defines the extern "C" entry: one load of the level and
//                       one indirect call with the caller's arguments untouched,
//   QMX_LEVEL_TABLE     gives the five builds as a std::array for cross-level tests.
#pragma once

#include <array>

#include "qmx/core.h"

#define QMX_DECLARE_LEVELS(ret, name, params, args) \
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
    }

#define QMX_DEFINE_ENTRY(ret, name, params, args)                                                 \
    QMX_DECLARE_LEVELS(ret, name, params, args)                                                   \
    extern "C" QMX_API ret name params {                                                          \
        static constexpr ret(*const table[5])                                                     \
            params = {qmx::l0::name, qmx::l1::name, qmx::l2::name, qmx::l3::name, qmx::l4::name}; \
        return table[qmx_dispatch_level] args;                                                    \
    }

#define QMX_LEVEL_TABLE(name) \
    (std::array{qmx::l0::name, qmx::l1::name, qmx::l2::name, qmx::l3::name, qmx::l4::name})

namespace qmx {
inline constexpr int kLevelCount = 5;

// Test seam: route every entry to one level (clamped to 0..4).
void force_level(int level);
}  // namespace qmx
