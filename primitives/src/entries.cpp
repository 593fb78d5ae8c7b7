// The extern "C" dispatch entries, one per line of the entry lists.
#include "qmx/detail/dispatch.hpp"
#include "qmx/complex.h"
#include "qmx/memory.h"
#include "qmx/stats.h"
#include "qmx/vector.h"

#define QMX_ENTRY QMX_DEFINE_ENTRY
#include "memory.entries"
#include "vector.entries"
#include "stats.entries"
#include "complex.entries"
#undef QMX_ENTRY
