// The library's decision history (see DfeHistory).
#include <algorithm>
#include <iterator>
#include <cstdint>

#include "equalisers/dfe_core.h"

namespace velk {
DfeHistory g_dfe_history;

void DFEHistoryInit(int32_t taps_count, const float* taps) {
    DfeHistory& h = g_dfe_history;
    std::fill(std::begin(h.taps), std::end(h.taps), 0.0f);
    std::fill(std::begin(h.window), std::end(h.window), 0.0f);
    h.count = std::clamp(taps_count, 0, int32_t{VELK_DFE_MAX_TAPS});
    if (taps != nullptr) std::copy_n(taps, h.count, h.taps);
    h.position = std::max(h.count - 1, 0);
    h.oldest = h.position;
}

float DFEHistoryAdvance(int32_t n, float d) {
    DfeHistory& h = g_dfe_history;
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
    DfeHistory& h = g_dfe_history;
    if (h.count == 0) return 0.0f;
    const float* w = h.newest();
    float f = h.taps[0] * a;
    for (int32_t i = 1; i < h.count; ++i) f += h.taps[i] * w[1 - i];
    return f;
}

int32_t DFEHistoryTapCount() { return g_dfe_history.count; }

}  // namespace velk
