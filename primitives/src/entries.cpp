// The extern "C" dispatch entries of primitives/, one per line of the entry
// lists.
#include "qmx/complex.h"
#include "qmx/detail/dispatch.hpp"
#include "qmx/matrix.h"
#include "qmx/memory.h"
#include "qmx/resample.h"
#include "qmx/special.h"
#include "qmx/stats.h"
#include "qmx/vector.h"

#define QMX_ENTRY QMX_DEFINE_ENTRY
#include "complex.entries"
#include "matrix.entries"
#include "memory.entries"
#include "resample.entries"
#include "special.entries"
#include "stats.entries"
#include "vector.entries"
#undef QMX_ENTRY
