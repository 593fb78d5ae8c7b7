/* Everything the signal primitives offer outside the library. */
#ifndef QMX_QMX_H
#define QMX_QMX_H

#include "qmx/complex.h"
#include "qmx/core.h"
#include "qmx/dispatch.h"
#include "qmx/memory.h"
#include "qmx/stats.h"
#include "qmx/vector.h"

#endif
