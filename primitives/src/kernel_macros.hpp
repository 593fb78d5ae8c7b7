// Kernel lists ("<area>.kernels") hold the loops whose code differs between
// builds:  QMX_KERNEL(ret, name, params, args, body)
// Included by a level build it defines qmx::<level>::kern::name; at level 4
// that kernel continues in the AVX2 build when the processor and the OS
// allow it. Included by the AVX2 build it defines qmx::avx2::name.
#pragma once

#include "qmx/detail/cpu_select.hpp"
#include "qmx/core.h"
#include "loops.hpp"

#if defined(QMX_LEVEL)
#include "qmx/detail/level.hpp"
#if QMX_LEVEL == 4
#define QMX_KERNEL(ret, name, params, args, body)               \
    namespace qmx::avx2 {                                       \
    ret name params;                                            \
    }                                                           \
    namespace qmx::QMX_LVL::kern {                              \
    [[maybe_unused]] static ret name params {                   \
        if (::qmx::avx2_enabled) return ::qmx::avx2::name args; \
        return body;                                            \
    }                                                           \
    }
#else
#define QMX_KERNEL(ret, name, params, args, body)            \
    namespace qmx::QMX_LVL::kern {                           \
    [[maybe_unused]] static ret name params { return body; } \
    }
#endif
// Reductions keep two lanes in the baseline build and eight elsewhere.
#define QMX_SUM_LANES (QMX_LEVEL == 0 ? 2 : 8)
#else
#define QMX_KERNEL(ret, name, params, args, body) \
    namespace qmx::avx2 {                         \
    ret name params { return body; }              \
    }
#define QMX_SUM_LANES 8
#endif

// An entry whose only work after the checks is its kernel.
#define QMX_KERNEL_ENTRY(entry, kernel, params, ptrs, args) \
    qmx_status entry params {                               \
        if (auto st = check_args ptrs) return st;           \
        kern::kernel args;                                  \
        return qmxStsNoErr;                                 \
    }
