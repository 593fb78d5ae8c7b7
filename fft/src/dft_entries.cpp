// The public DFT entries: one indirect call into the chosen level's build.
#include "qmx/detail/dispatch.hpp"
#include "qmx/dft.h"

#define QMX_ENTRY QMX_DEFINE_ENTRY
#include "dft.entries"
