// Floating-point mode guard for the routines whose results must not depend on
// the caller's rounding mode. On x86-64 double arithmetic runs in SSE, so only
// MXCSR matters: rounding control, flush-to-zero, denormals-are-zero and the
// exception masks. The guard switches them to round-to-nearest, no flushing,
// all exceptions masked, and on exit restores only those control bits: the
// exception flags raised in between (the math-error hook's) stay visible.
//
// Compilers do not order arithmetic against the mode switch, so the guarded
// work belongs in a separate, non-inlined function called inside the scope.
//
// Internal linkage: each level build keeps its own copy, compiled with its
// own instruction set, instead of the linker picking one for all.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#else
#include <cfenv>
#endif

namespace qmx {
namespace {

class FpModeGuard {
  public:
#if defined(__x86_64__) || defined(__i386__)
    FpModeGuard() : saved_(_mm_getcsr()) {
        if ((saved_ & kControl) != kWanted) _mm_setcsr((saved_ & ~kControl) | kWanted);
    }
    ~FpModeGuard() {
        if ((saved_ & kControl) != kWanted)
            _mm_setcsr((_mm_getcsr() & ~kControl) | (saved_ & kControl));
    }

  private:
    // DAZ (bit 6), the six masks (7-12), rounding control (13-14), FTZ (15).
    static constexpr unsigned kControl = 0xFFC0u;
    static constexpr unsigned kWanted = 0x1F80u;  // all masked, nearest, no FTZ/DAZ
    unsigned saved_;
#else
    FpModeGuard() : saved_(std::fegetround()) {
        if (saved_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~FpModeGuard() {
        if (saved_ != FE_TONEAREST) std::fesetround(saved_);
    }

  private:
    int saved_;
#endif

  public:
    FpModeGuard(const FpModeGuard&) = delete;
    FpModeGuard& operator=(const FpModeGuard&) = delete;
};

}  // namespace
}  // namespace qmx
