#include "kernel_macros.hpp"
#include "vector.kernels"
