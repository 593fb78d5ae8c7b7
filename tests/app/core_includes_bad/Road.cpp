// A core file that reaches into a view, spelt so that only the preprocessor
// sees it: the include check must name it.
#define RESULTS_VIEW "views/results.hpp"
#include RESULTS_VIEW
