// The public DFT entries: one indirect call into the chosen level's build.
#include "dispatch.hpp"
#include "qmx/dft.h"

#define QMX_ENTRY QMX_DEFINE_ENTRY
#include "dft.entries"
