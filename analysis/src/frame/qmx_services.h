// The signal primitives and transforms the analysis library calls.
#pragma once

#include "qmx/complex.h"
#include "qmx/core.h"
#include "qmx/dft.h"
#include "qmx/dispatch.h"
#include "qmx/memory.h"
#include "qmx/special.h"
#include "qmx/stats.h"
#include "qmx/vector.h"
