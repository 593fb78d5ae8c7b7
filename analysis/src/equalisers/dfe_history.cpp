// The library's decision history.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "equalisers/dfe_core.h"

namespace velk {
namespace {

DfeHistory g_history;

}  // namespace

DfeHistory& TheDfeHistory() { return g_history; }

void DfeHistory::Init(int32_t taps_count, const float* taps) {
    std::fill(std::begin(taps_), std::end(taps_), 0.0f);
    std::fill(std::begin(window_), std::end(window_), 0.0f);
    count_ = std::clamp(taps_count, 0, int32_t{VELK_DFE_MAX_TAPS});
    if (taps != nullptr) std::copy_n(taps, count_, taps_);
    position_ = std::max(count_ - 1, 0);
    oldest_ = position_;
    Look();
}

float DfeHistory::Advance(int32_t n, float d) {
    if (n == 1) return Step(d);
    if (n > 1) {
        const float previous = Get(position_);
        // Fills beyond one window change nothing the taps can see.
        const int64_t fills = std::min<int64_t>(n - 1, kDfeHistoryWindow);
        for (int64_t i = 1; i <= fills; ++i) Set(position_ + n - i, previous);
        position_ += n;
        // What a later move back may reach: one window minus the taps' reach.
        oldest_ = std::max(oldest_, position_ - (kDfeHistoryWindow - VELK_DFE_MAX_TAPS));
    } else if (n < 0) {
        position_ = std::max(position_ + n, oldest_);
    }
    Set(position_, d);
    Look();
    return Feedback();
}

void DFEHistoryInit(int32_t taps_count, const float* taps) { g_history.Init(taps_count, taps); }

float DFEHistoryAdvance(int32_t n, float d) { return g_history.Advance(n, d); }

float DFEHistoryPredict(float a) { return g_history.Predict(a); }

int32_t DFEHistoryTapCount() { return g_history.count(); }

}  // namespace velk
