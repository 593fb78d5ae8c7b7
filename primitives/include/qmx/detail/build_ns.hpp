// Inline namespace for shared headers whose inline functions and templates
// the level builds compile: each build gets its own symbol names, so the
// linker cannot keep one level's body (SSE4.1, say) for every level.
// Wrap such a header's code in `namespace x::inline QMX_BUILD_NS { ... }`.
#pragma once

#ifdef QMX_LEVEL
#define QMX_BUILD_NS_CAT2(a, b) a##b
#define QMX_BUILD_NS_CAT(a, b)  QMX_BUILD_NS_CAT2(a, b)
#define QMX_BUILD_NS            QMX_BUILD_NS_CAT(build_l, QMX_LEVEL)
#else
#define QMX_BUILD_NS build_common
#endif
