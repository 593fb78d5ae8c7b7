// The extern "C" dispatch entries of fft/, one per line of the entry lists.
#include "qmx/convolve.h"
#include "qmx/detail/dispatch.hpp"
#include "qmx/dft.h"
#include "qmx/fft.h"

#define QMX_ENTRY QMX_DEFINE_ENTRY
#include "convolve.entries"
#include "dft.entries"
#include "fft.entries"
#undef QMX_ENTRY
