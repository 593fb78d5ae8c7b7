// The extern "C" dispatch entries, one per line of the entry lists.
#include "dispatch.hpp"
#include "qmx/memory.h"
#include "qmx/vector.h"

#define QMX_ENTRY QMX_DEFINE_ENTRY
#include "memory.entries"
#include "vector.entries"
#undef QMX_ENTRY
