// Test seam: replaces the allocation hooks for the lifetime of the object.
// Counts allocate and release calls, so a test sees leaked blocks, and makes
// the k-th allocate call (1-based) fail to test every failure path:
//
//   for (int k = 1;; ++k) {
//       qmx::AllocSeam seam(k);
//       auto st = operation_under_test();
//       EXPECT_EQ(seam.live(), 0);
//       if (seam.calls() < k) break;   // no allocation failed: all paths seen
//   }
//
// Not thread-safe: one seam at a time, on the test's own thread.
#pragma once

#include <cstdlib>

#include "qmx/memory.h"

namespace qmx {

class AllocSeam {
  public:
    explicit AllocSeam(int fail_at = 0) : saved_(qmx_alloc_hooks) {
        state() = State{fail_at, 0, 0, 0};
        qmx_alloc_hooks.allocate = &allocate;
        qmx_alloc_hooks.release = &release;
    }
    ~AllocSeam() { qmx_alloc_hooks = saved_; }
    AllocSeam(const AllocSeam&) = delete;
    AllocSeam& operator=(const AllocSeam&) = delete;

    // Blocks allocated and not yet released.
    int live() const { return state().live; }
    // Allocate calls so far, the failed one included.
    int calls() const { return state().calls; }
    // Size of the latest allocate request, in bytes.
    size_t last_size() const { return state().last_size; }
    // 0: never fail.
    void fail_at(int k) { state().fail_at = k; }

  private:
    struct State {
        int fail_at, calls, live;
        size_t last_size;
    };
    static State& state() {
        static State s{};
        return s;
    }
    static void* allocate(size_t size) {
        State& s = state();
        s.last_size = size;
        if (++s.calls == s.fail_at) return nullptr;
        void* p = std::malloc(size);
        if (p) ++s.live;
        return p;
    }
    static void release(void* p) {
        if (p) --state().live;
        std::free(p);
    }
    qmx_alloc_hooks_t saved_;
};

}  // namespace qmx
