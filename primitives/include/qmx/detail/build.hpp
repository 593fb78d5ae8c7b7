// One namespace per build.
//
// A source named *.lvl.cpp is compiled once per build: the processor levels
// 0..4 (-DQMX_LEVEL=<n>, that level's instruction set) and the AVX2 build
// (-DQMX_LEVEL=4 -DQMX_AVX2), which level 4 continues in when the processor
// and the OS allow it. QMX_BUILD names the build being compiled: l0 .. l4 or
// avx2. A build's entry functions live in namespace qmx::QMX_BUILD; the
// inline functions and templates of a header that such sources compile live
// in namespace <area>::inline QMX_BUILD (qmx::dft, qmx::fft). Either way each
// build has its own symbol names, so the linker cannot serve every build
// with one build's copy (an SSE4.1 or AVX2 body in the baseline, say).
#pragma once

#ifndef QMX_LEVEL
#error "compiled once per build: -DQMX_LEVEL=<0..4>, plus -DQMX_AVX2 for the AVX2 build"
#endif

#if defined(QMX_AVX2)
#define QMX_BUILD avx2
#else
#define QMX_BUILD_CAT2(a, b) a##b
#define QMX_BUILD_CAT(a, b)  QMX_BUILD_CAT2(a, b)
#define QMX_BUILD            QMX_BUILD_CAT(l, QMX_LEVEL)
#endif

#include "qmx/core.h"
