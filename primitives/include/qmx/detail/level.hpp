// Included first by every *.lvl.cpp: names the namespace of this build.
#pragma once

#ifndef QMX_LEVEL
#error "level sources are compiled once per level with -DQMX_LEVEL=<0..4>"
#endif

#define QMX_LVL_CAT2(a, b) a##b
#define QMX_LVL_CAT(a, b)  QMX_LVL_CAT2(a, b)
#define QMX_LVL            QMX_LVL_CAT(l, QMX_LEVEL)

#include "qmx/core.h"
