/*
 * Defines the extern "C" dispatch entry for each line of resample.entries.
 */
#include "qmx/detail/dispatch.hpp"
#include "qmx/resample.h"

#define QMX_ENTRY QMX_DEFINE_ENTRY
#include "resample.entries"
#undef QMX_ENTRY
