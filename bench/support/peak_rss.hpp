// The process's peak resident set size, for a benchmark's memory figure.
#pragma once

#include <sys/resource.h>

namespace bench {

inline double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

}  // namespace bench
