// The library's decision history: the taps and a window of recent decisions.
// The window is kept as a ring, which gives the same sums as moving its last
// entries to the start when it fills and restoring them on a move back.
#include <algorithm>
#include <iterator>
#include <cstdint>

#include "equalisers/dfe_core.h"

namespace velk {
namespace {

// The ring holds a power of two entries, at least the window: every entry a
// move back or the taps can reach is still in it, and positions map to slots
// with a mask.
constexpr int64_t kRing = 2048;
static_assert(kRing >= kDfeHistoryWindow && (kRing & (kRing - 1)) == 0);

struct History {
    float taps[VELK_DFE_MAX_TAPS] = {};
    int32_t count = 0;
    // Each entry is stored twice, one ring apart, so the taps' reach reads
    // as one contiguous run ending at the current entry.
    float window[2 * kRing] = {};
    int64_t position = 0;  // absolute; the entry lives at position mod kRing
    int64_t oldest = 0;    // the earliest position a move back may reach

    float get(int64_t p) const { return window[p & (kRing - 1)]; }
    void set(int64_t p, float v) {
        const int64_t i = p & (kRing - 1);
        window[i] = v;
        window[i + kRing] = v;
    }
    // Entry position - i at newest()[-i], for i below the ring.
    const float* newest() const { return window + (position & (kRing - 1)) + kRing; }
    float feedback() const {
        const float* w = newest();
        float f = 0.0f;
        for (int32_t i = 0; i < count; ++i) f += taps[i] * w[-i];
        return f;
    }
};

History g_history;

}  // namespace

void DFEHistoryInit(int32_t taps_count, const float* taps) {
    History& h = g_history;
    std::fill(std::begin(h.taps), std::end(h.taps), 0.0f);
    std::fill(std::begin(h.window), std::end(h.window), 0.0f);
    h.count = std::clamp(taps_count, 0, int32_t{VELK_DFE_MAX_TAPS});
    if (taps != nullptr) std::copy_n(taps, h.count, h.taps);
    h.position = std::max(h.count - 1, 0);
    h.oldest = h.position;
}

float DFEHistoryAdvance(int32_t n, float d) {
    History& h = g_history;
    if (n >= 1) {
        const float previous = h.get(h.position);
        // Fills beyond one window change nothing the taps can see.
        const int64_t fills = std::min<int64_t>(n - 1, kDfeHistoryWindow);
        for (int64_t i = 1; i <= fills; ++i) h.set(h.position + n - i, previous);
        h.position += n;
        // What a later move back may reach: one window minus the taps' reach.
        h.oldest = std::max(h.oldest, h.position - (kDfeHistoryWindow - VELK_DFE_MAX_TAPS));
    } else if (n < 0) {
        h.position = std::max(h.position + n, h.oldest);
    }
    h.set(h.position, d);
    return h.feedback();
}

float DFEHistoryPredict(float a) {
    History& h = g_history;
    if (h.count == 0) return 0.0f;
    const float* w = h.newest();
    float f = h.taps[0] * a;
    for (int32_t i = 1; i < h.count; ++i) f += h.taps[i] * w[1 - i];
    return f;
}

int32_t DFEHistoryTapCount() { return g_history.count; }

}  // namespace velk
