// The process's peak resident set size, for a benchmark's memory figure, and
// the peak over one stretch of work (the kernel's high-water mark restarted).
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace bench {

inline double PeakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// A "Vm...:" line of /proc/self/status in MB; negative when unreadable.
inline double StatusFieldMb(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1.0;
    char line[256];
    double mb = -1.0;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            long kb = 0;
            if (std::sscanf(line + n + 1, "%ld", &kb) == 1) mb = double(kb) / 1024.0;
            break;
        }
    std::fclose(f);
    return mb;
}

// Restarts the high-water mark (VmHWM) at the current RSS; false where the
// kernel does not allow it, and the mark then stays the process's peak.
inline bool RestartPeakRss() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool wrote = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && wrote;
}

}  // namespace bench
