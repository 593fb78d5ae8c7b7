/*
 * Defines the extern "C" dispatch entry for each line of matrix.entries.
 */
#include "qmx/detail/dispatch.hpp"
#include "qmx/matrix.h"

#define QMX_ENTRY QMX_DEFINE_ENTRY
#include "matrix.entries"
#undef QMX_ENTRY
