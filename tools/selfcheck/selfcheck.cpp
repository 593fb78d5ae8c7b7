// Demonstration until the program exists: a short self-check of what is built.
#include <cstdio>

#include "qmx/core.h"

int main() {
    std::printf("corvane self-check\n");
    std::printf("  processor level: %d\n", static_cast<int>(qmx_dispatch_level));
    return 0;
}
