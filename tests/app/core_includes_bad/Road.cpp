// A core file that reaches into a view: the include check must name it.
#include "views/results.hpp"
