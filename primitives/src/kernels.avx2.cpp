// The AVX2 build of every kernel list; reached from level 4 only.
#include "kernel_macros.hpp"
#include "vector.kernels"
#include "stats.kernels"
#include "complex.kernels"
