// The steps of one clock-recovery block: sign-sign tap and Vref adaptation,
// the phase detectors and the eye margins.
#include <algorithm>
#include <cmath>

#include "equalisers/cdr_adapt.h"

namespace velk {
namespace {

float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

// sign(v) x floor(|v| 2^bits) / 2^bits.
float Quantise(float v, int32_t bits) {
    const float scale = std::ldexp(1.0f, bits);
    return Sign(v) * (std::floor(std::fabs(v) * scale) / scale);
}

// The signed phase rounded to whole columns at the detector's precision.
int32_t QuantisePhase(float phase, int32_t bits) {
    const float scale = std::ldexp(1.0f, bits);
    return static_cast<int32_t>(std::floor(std::floor(phase * scale) / scale + 0.5f));
}

// Wraps by 100 columns so the position stays in 1..100.
int32_t WrapPosition(CDRPhaseState* ph, int32_t m) {
    if (m > ph->columns) {
        m -= ph->columns;
        ph->phase -= static_cast<float>(ph->columns);
    } else if (m <= 0) {
        m += ph->columns;
        ph->phase += static_cast<float>(ph->columns);
    }
    ph->position = m;
    ph->quantised = static_cast<float>(m);
    return m;
}

float StepGain(int32_t precision, int32_t bits) {
    return 100.0f / std::ldexp(1.0f, bits + precision);
}

}  // namespace

VelkStatus AdaptDFEBlock(int32_t block_index, CDRBlock* block, const float* s, DFEAdaptState* st,
                         const DFEAdaptSettings& cfg) {
    const int32_t t = std::clamp(cfg.taps_count, 1, int32_t{VELK_DFE_MAX_TAPS});
    if (block_index == 0) {
        *st = DFEAdaptState{};
        for (int32_t i = 0; i < t; ++i) st->accumulators[i] = st->taps[i] = cfg.start_taps[i];
        st->vref_accumulator = st->vref = cfg.start_vref;
        st->tap_step = std::ldexp(1.0f, -(cfg.dfe_precision_bits + cfg.dfe_proportional_bits));
        st->vref_step = std::ldexp(1.0f, -(cfg.vref_precision_bits + cfg.vref_proportional_bits));
        st->dfe_precision = cfg.dfe_precision_bits;
        st->vref_precision = cfg.vref_precision_bits;
    }
    float tap_votes[VELK_DFE_MAX_TAPS] = {};
    float vref_votes = 0.0f;
    for (int u = 0; u < kCdrBlockUis; ++u) {
        float f = 0.0f;
        for (int32_t i = 0; i < t; ++i) f += st->taps[i] * st->history[i];
        const float d = s[u] - f;
        st->decisions[u] = d;
        const float* src = block->run + 99 + kCdrColumns * u;
        float* row = block->rows[u];
        for (int j = 0; j < kCdrColumns; ++j) row[j] = src[j] - f;
        const float dec = Sign(d);
        const float err = Sign(dec * st->vref - d);
        vref_votes += -(err * dec);
        for (int32_t i = 0; i < t; ++i) tap_votes[i] += st->history[i] * err;
        for (int32_t i = t - 1; i >= 1; --i) st->history[i] = st->history[i - 1];
        st->history[0] = dec;
        st->ui_index = (st->ui_index + 1) % kCdrBlockUis;
    }
    for (int32_t i = 0; i < t; ++i) {
        st->accumulators[i] -= Sign(tap_votes[i]) * st->tap_step;
        float v = Quantise(st->accumulators[i], st->dfe_precision);
        if (cfg.clamp != 0) {
            if (v > cfg.tap_max[i]) v = cfg.tap_max[i];
            if (v < cfg.tap_min[i]) v = cfg.tap_min[i];
        }
        st->taps[i] = v;
    }
    st->vref_accumulator += Sign(vref_votes) * st->vref_step;
    st->vref = std::max(0.0f, Quantise(st->vref_accumulator, st->vref_precision));
    return Velk_SUCCESS;
}

int32_t FindWidestEyeColumn(const CDRBlock& block) {
    // A block whose bits are all decided alike (a long run of the pattern)
    // has no crossing to time: every column opens about as wide, and the
    // first of near-equal openings would kick the phase half a UI one way,
    // block after block, until the loop slips a bit. Such a block leaves
    // the position where it is (the integral path keeps its rate).
    bool one = false, zero = false;
    for (int u = 0; u < kCdrBlockUis; ++u) {
        const float d = block.rows[u][kCdrSampleColumn];
        one |= d > 0.0f;
        zero |= d < 0.0f;
    }
    if (!one || !zero) return 50;  // the column that moves nothing
    float opening[kCdrColumns];
    int32_t best = 0;
    for (int j = 0; j < kCdrColumns; ++j) {
        float hi = 0.0f, lo = 0.0f;
        for (int u = 0; u < kCdrBlockUis; ++u) {
            const float v = block.rows[u][j];
            if (v > 0.0f && (hi == 0.0f || v < hi)) hi = v;
            if (v < 0.0f && (lo == 0.0f || v > lo)) lo = v;
        }
        opening[j] = hi - lo;
        if (opening[j] > opening[best]) best = j;
    }
    // Straight-ramp edges leave a flat top: tens of columns open alike but
    // for the upsampler's ripple of a few tenths of a percent, and the
    // widest of them hops from one end to the other block by block (the
    // loop hunted by about 40 columns, and under SSCMode those hops became
    // changes of the clock's period). The middle of the columns around the
    // widest that open within kFlatTop of it is the eye's centre; on a
    // rounded top they are a few columns either side of the widest. The row
    // is one UI, so the run wraps from its last column to its first.
    constexpr float kFlatTop = 0.02f;
    const float least = opening[best] * (1.0f - kFlatTop);
    int32_t left = 0, right = 0;
    while (left < kCdrColumns - 1 &&
           opening[(best - left - 1 + kCdrColumns) % kCdrColumns] >= least)
        ++left;
    while (right < kCdrColumns - 1 - left && opening[(best + right + 1) % kCdrColumns] >= least)
        ++right;
    // A row open alike everywhere has no centre to move to.
    if (left + right + 1 == kCdrColumns) return 50;
    const int32_t middle = best + (right - left) / 2;
    return (middle + kCdrColumns) % kCdrColumns + 1;
}

int32_t StepPhaseProportional(int32_t column, CDRPhaseState* ph, int32_t b) {
    if (b == 0) {
        ph->gain = StepGain(ph->precision_bits, ph->proportional_bits);
        ph->phase = static_cast<float>(ph->position);
    }
    const float gain =
        ph->gain_reduction != 0 && b == ph->gain_reduction ? ph->gain / 10.0f : ph->gain;
    ph->phase += static_cast<float>(column - 50) * gain;
    return WrapPosition(ph, QuantisePhase(ph->phase, ph->precision_bits));
}

int32_t StepPhaseProportionalIntegral(int32_t column, CDRPhaseState* ph, int32_t b) {
    if (b == 0) {
        ph->kp = StepGain(ph->precision_bits, ph->proportional_bits);
        ph->ki = StepGain(ph->precision_bits, ph->integral_bits);
        ph->integrator = ph->start_integrator;
        ph->phase = static_cast<float>(ph->position);
    }
    const bool reduce = ph->gain_reduction != 0 && b == ph->gain_reduction;
    const float kp = reduce ? ph->kp / 10.0f : ph->kp, ki = reduce ? ph->ki / 10.0f : ph->ki;
    const float e = static_cast<float>(column - 50);
    ph->integrator += e * ki;
    ph->phase += ph->integrator + e * kp;
    const int32_t m = QuantisePhase(ph->phase, ph->precision_bits);
    ph->position = m;
    ph->quantised = static_cast<float>(m);
    return m;
}

int32_t StepPhaseFromTransitions(const DFEAdaptState& st, CDRPhaseState* ph, int32_t b) {
    if (b == 0) {
        ph->gain = StepGain(ph->precision_bits, ph->proportional_bits);
        ph->phase = static_cast<float>(ph->position);
    }
    const float gain = ph->gain_reduction != 0 && b > ph->gain_reduction ? 0.01f : ph->gain;
    const float vref = st.vref;
    float votes = 0.0f;
    for (int k = 0; k + 1 < kCdrBlockUis; ++k) {
        const float x = st.decisions[k], y = st.decisions[k + 1];
        if ((y > 0.0f) == (x > 0.0f)) continue;
        if (y > 0.0f) {
            const float s = Sign(y - vref);
            if (s == Sign(x + vref)) votes += -s;
        } else {
            const float s = Sign(x - vref);
            if (s == Sign(y + vref)) votes += s;
        }
    }
    ph->phase += Sign(votes) * gain;
    return WrapPosition(ph, QuantisePhase(ph->phase, ph->precision_bits));
}

void ComputeEyeMargins(const CDRBlock& block, float* left, float* right, float* top,
                       float* bottom) {
    bool one[kCdrBlockUis];
    bool any_one = false, any_zero = false;
    for (int u = 0; u < kCdrBlockUis; ++u) {
        one[u] = block.rows[u][50] >= 0.0f;
        (one[u] ? any_one : any_zero) = true;
    }
    float high[kCdrColumns], low[kCdrColumns];
    int last_closed_left = -1, first_closed_right = -1;
    for (int j = 0; j < kCdrColumns; ++j) {
        float h = kMarginUnset, l = -kMarginUnset;
        for (int u = 0; u < kCdrBlockUis; ++u) {
            const float v = block.rows[u][j];
            if (one[u])
                h = std::min(h, v);
            else
                l = std::max(l, v);
        }
        high[j] = h;
        low[j] = l;
        const bool closed = (any_one && h < 0.0f) || (any_zero && l > 0.0f);
        if (closed && j <= 49) last_closed_left = j;
        if (closed && j >= 50 && first_closed_right < 0) first_closed_right = j;
    }
    const float l_margin = last_closed_left < 0 ? 50.0f : static_cast<float>(49 - last_closed_left);
    const float r_margin =
        first_closed_right < 0 ? 50.0f : static_cast<float>(first_closed_right - 49);
    *left = std::min(*left, l_margin);
    *right = std::min(*right, r_margin);
    if (any_one) *top = std::min(*top, std::max(0.0f, high[49]));
    if (any_zero) *bottom = std::min(*bottom, std::max(0.0f, -low[49]));
}

double FinalSampleLocation(const float* trace, uint32_t blocks, uint32_t n) {
    if (blocks == 0) return 0.0;
    n = std::clamp<uint32_t>(n, 1, blocks);
    const uint32_t first = blocks - n;
    double sum = 0.0;
    bool jump = false;
    for (uint32_t i = first; i < blocks; ++i) {
        sum += trace[i];
        if (i > first && std::fabs(trace[i] - trace[i - 1]) > 50.0f) jump = true;
    }
    double location = jump ? trace[blocks - 1] : sum / n;
    if (location == 1.0) location = 101.0;
    return location;
}

bool ToIntegerRatePair(double a, double b, int64_t* ia, int64_t* ib) {
    if (!(a > 0.0 && b > 0.0) || !std::isfinite(a) || !std::isfinite(b)) return false;
    auto scaled = [](double x, int s) {
        const double c = std::ceil(std::log10(x));
        return std::pow(10.0, c + s) * std::pow(10.0, std::log10(x) - c) + 0.5;
    };
    for (int s = 20; s > -330; --s) {
        const double sa = scaled(a, s), sb = scaled(b, s);
        if (sa <= 2147483647.0 && sb <= 2147483647.0) {
            *ia = static_cast<int64_t>(sa);
            *ib = static_cast<int64_t>(sb);
            return *ia > 0 && *ib > 0;
        }
    }
    return false;
}

}  // namespace velk
