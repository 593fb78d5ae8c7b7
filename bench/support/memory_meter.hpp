// The analysis library's live and peak block bytes, counted through the
// allocator hooks, beside the process's peak RSS.
#pragma once

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "qmx/memory.h"
#include "support/peak_rss.hpp"

namespace bench {

struct BlockMeter {
    static inline std::size_t live = 0, peak = 0;
    static void* allocate(std::size_t n) {
        void* p = std::malloc(n);
        if (p != nullptr) live += malloc_usable_size(p), peak = std::max(peak, live);
        return p;
    }
    static void release(void* p) {
        if (p != nullptr) live -= malloc_usable_size(p);
        std::free(p);
    }
    // Routes every library block through the meter; call before the first block.
    static void install() {
        qmx_alloc_hooks.allocate = &allocate;
        qmx_alloc_hooks.release = &release;
    }
    static void reset_peak() { peak = live; }
};

// Times `body` (which returns false on a failed library call) and reports the
// library's peak block bytes of one call beside the process's peak RSS and,
// where the kernel can restart its high-water mark, the RSS growth of one
// call (its peak above the RSS before it; the restart is not timed).
template <class Body>
void Measure(benchmark::State& state, Body body) {
    std::size_t peak = 0;
    double growth = -1.0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool restarted = RestartPeakRss();
        const double before = StatusFieldMb("VmRSS");
        state.ResumeTiming();
        BlockMeter::reset_peak();
        const std::size_t base = BlockMeter::live;
        if (!body()) {
            state.SkipWithError("library call failed");
            break;
        }
        peak = std::max(peak, BlockMeter::peak - base);
        state.PauseTiming();
        const double hwm = StatusFieldMb("VmHWM");
        if (restarted && before >= 0.0 && hwm >= 0.0) growth = std::max(growth, hwm - before);
        state.ResumeTiming();
    }
    state.counters["blocks_MB"] = double(peak) / 1e6;
    state.counters["peak_rss_MB"] = PeakRssMb();
    if (growth >= 0.0) state.counters["rss_growth_MB"] = growth;
}

}  // namespace bench
