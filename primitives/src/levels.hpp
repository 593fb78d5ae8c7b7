// Declares the six builds of every entry of these lists, so tests and
// benchmarks can call a build by name (QMX_LEVEL_TABLE, QMX_BUILD_TABLE).
#pragma once

#include "qmx/detail/dispatch.hpp"
#include "qmx/complex.h"
#include "qmx/memory.h"
#include "qmx/dispatch.h"
#include "qmx/stats.h"
#include "qmx/vector.h"

#define QMX_ENTRY QMX_DECLARE_BUILDS
#include "memory.entries"
#include "vector.entries"
#include "stats.entries"
#include "complex.entries"
#undef QMX_ENTRY
