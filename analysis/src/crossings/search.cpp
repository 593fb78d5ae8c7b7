// Crossover search: zero crossings with a hysteresis band and confirming
// samples, interpolated between two samples, with interval limits and edge
// selection; and the record layout it shares with the clock conversion.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "crossings/record.h"
#include "frame/frame.h"

namespace velk {

namespace {

constexpr uint64_t kHeaderBytes = (sizeof(VelkCrossovers) + 7) / 8 * 8;
constexpr uint64_t RoundUp8(uint64_t n) { return (n + 7) / 8 * 8; }

}  // namespace

uint64_t MaxCrossoverCapacity(bool two_part) {
    const uint64_t per = sizeof(double) + 1 + (two_part ? sizeof(VelkTwoPartCrossover) : 0);
    return (uint64_t{INT32_MAX} - kHeaderBytes - 8) / per;
}

VelkStatus AllocateCrossovers(uint64_t capacity, uint64_t two_part, VelkCrossovers** record,
                              VelkHandle* handle, bool clear_two_part) {
    if (capacity > UINT32_MAX || two_part > UINT32_MAX) return Velk_ERR_MEMORY;
    // Flags before times: a search fills both from their starts and most
    // stop well short of the capacity, so the pages it touches end at the
    // filled times rather than at flags above an empty stretch of times.
    const uint64_t times_at = kHeaderBytes + RoundUp8(capacity);
    const uint64_t two_part_at = times_at + capacity * sizeof(double);
    const uint64_t total = two_part_at + two_part * sizeof(VelkTwoPartCrossover);
    if (total > uint64_t{INT32_MAX}) return Velk_ERR_MEMORY;
    void* block = nullptr;
    const VelkHandle h = AllocateBlock(0, total, 1, &block);
    if (h == 0) return Velk_ERR_MEMORY;
    auto* bytes = static_cast<unsigned char*>(block);
    auto* r = static_cast<VelkCrossovers*>(block);
    std::memset(r, 0, sizeof *r);
    r->pucEdgeFlags = bytes + kHeaderBytes;
    r->pdCrossoverTimes = reinterpret_cast<double*>(bytes + times_at);
    if (two_part > 0) {
        r->psTwoPartData = reinterpret_cast<VelkTwoPartCrossover*>(bytes + two_part_at);
        r->ulTwoPartCount = static_cast<uint32_t>(two_part);
        if (clear_two_part)
            std::memset(r->psTwoPartData, 0, two_part * sizeof(VelkTwoPartCrossover));
    }
    *record = r;
    *handle = h;
    return Velk_SUCCESS;
}

}  // namespace velk

namespace {

// Passes over blocks of 8 segments in which no segment is a candidate (the
// same tests as the scan, four lanes at a time); returns the first k whose
// block may hold one. The scan spends its time here, so it runs at memory
// speed between crossings.
using Lanes = float __attribute__((vector_size(16)));
using Words = long long __attribute__((vector_size(16)));

Lanes Load(const float* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t SkipQuiet(const float* v, uint64_t k, uint64_t end, float h) {
    const Lanes hi = {h, h, h, h};
    const Lanes lo = -hi;
    while (k + 8 <= end) {
        const Lanes a0 = Load(v + k), a1 = Load(v + k + 4);
        const Lanes b0 = Load(v + k + 1), b1 = Load(v + k + 5);
        const auto c0 = ((a0 <= hi) & (b0 > hi)) | ((a0 >= lo) & (b0 < lo));
        const auto c1 = ((a1 <= hi) & (b1 > hi)) | ((a1 >= lo) & (b1 < lo));
        const Words any = reinterpret_cast<Words>(c0 | c1);
        if ((any[0] | any[1]) != 0) break;
        k += 8;
    }
    return k;
}

VelkStatus FindCrossovers(const VelkWaveform* w, float h, uint32_t confirm,
                          const VelkCrossoverLimits* limits, uint32_t start, uint32_t end,
                          double ui, VelkCrossoverType types, VelkCrossovers** out,
                          VelkHandle* out_handle, double** slopes_out, VelkHandle* slopes_handle,
                          double* min_out, bool samples_checked = false) {
    if (w == nullptr || out == nullptr || out_handle == nullptr || min_out == nullptr ||
        (slopes_out != nullptr && slopes_handle == nullptr))
        return Velk_ERR_PARAM_INVALID;
    const double dt = w->dSampleInterval;
    if (velk::SearchShapeRefused(w->ulNumSamples, dt, start, end)) return Velk_ERR_PARAM_RANGE;
    if (w->pfData == nullptr) return Velk_ERR_PARAM_INVALID;
    if (!samples_checked)
        if (const VelkStatus bad = velk::RefuseNonFiniteSamples(w); bad != Velk_SUCCESS) return bad;
    velk::CrossingScan scan;
    const VelkStatus st = scan.Begin(w->ulNumSamples, dt, h, confirm, limits, start, end, ui, types,
                                     slopes_out != nullptr);
    if (st != Velk_SUCCESS) return st;
    scan.Scan(w->pfData, 0, w->ulNumSamples);
    return scan.Finish(out, out_handle, slopes_out, slopes_handle, min_out);
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_FIND_CROSSOVERS_FILT(const VelkWaveform* waveform, float hysteresis,
                                              uint32_t confirm, const VelkCrossoverLimits* limits,
                                              uint32_t start, uint32_t end, double unit_interval,
                                              VelkCrossoverType types, VelkCrossovers** record,
                                              VelkHandle* handle, double** slopes,
                                              VelkHandle* slopes_handle, double* min_interval) {
    const velk::ExportCall export_call;
    return FindCrossovers(waveform, hysteresis, confirm, limits, start, end, unit_interval, types,
                          record, handle, slopes, slopes_handle, min_interval);
}

VELK_API VelkStatus Velk_FIND_CROSSOVERS(const VelkWaveform* waveform, uint32_t start, uint32_t end,
                                         double unit_interval, VelkCrossoverType types,
                                         VelkCrossovers** record, VelkHandle* handle,
                                         double** slopes, VelkHandle* slopes_handle,
                                         double* min_interval) {
    const velk::ExportCall export_call;
    return FindCrossovers(waveform, 0.001f, 3, nullptr, start, end, unit_interval, types, record,
                          handle, slopes, slopes_handle, min_interval);
}

VELK_API VelkStatus Velk_FIND_CROSSOVERS_EX(const VelkWaveform* waveform, float hysteresis,
                                            uint32_t confirm, uint32_t start, uint32_t end,
                                            double unit_interval, VelkCrossoverType types,
                                            VelkCrossovers** record, VelkHandle* handle,
                                            double** slopes, VelkHandle* slopes_handle,
                                            double* min_interval) {
    const velk::ExportCall export_call;
    return FindCrossovers(waveform, hysteresis, confirm, nullptr, start, end, unit_interval, types,
                          record, handle, slopes, slopes_handle, min_interval);
}

}  // extern "C"

namespace velk {

VelkStatus SearchCrossings(const VelkWaveform* w, float hysteresis, uint32_t confirm, uint32_t last,
                           double ui, VelkCrossoverType type, VelkCrossovers** record,
                           OwnedHandle* handle, double* min_interval, bool samples_checked) {
    double smallest = 0.0;
    const VelkStatus st =
        FindCrossovers(w, hysteresis, confirm, nullptr, 0, last, ui, type, record, handle->out(),
                       nullptr, nullptr, &smallest, samples_checked);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    if (min_interval != nullptr) *min_interval = smallest;
    return Velk_SUCCESS;
}

VelkStatus CrossingScan::Begin(uint32_t samples, double dt, float hysteresis, uint32_t confirm,
                               const VelkCrossoverLimits* limits, uint32_t start, uint32_t end,
                               double ui, VelkCrossoverType types, bool slopes) {
    // Unchecked, a UI of 0 or NaN would size the record from a division by
    // zero or an undefined conversion.
    if (!(ui > 0.0) || !std::isfinite(ui)) return Velk_ERR_PARAM_RANGE;

    // Only the lowest two bits (edge selection) and bit 16 (two-part area)
    // count; ALL and RISE_FALL differ only in the doubled capacity.
    const bool two_part = (types & 16) != 0;
    wanted_ = types & 3;
    double cap = std::trunc(double(RangeLength(start, end)) * dt / ui * 1.25);
    if (wanted_ != 3) cap *= 2.0;
    // Crossings lie at least max(1, confirm) samples apart, so the window
    // holds no more than this whatever the UI: a capture far slower than the
    // UI is sized by its samples and refused later by its rate, not here.
    // One entry over, so a window that holds the most never reads as full.
    const uint64_t most = RangeLength(start, end) / std::max<uint32_t>(confirm, 1) + 2;
    cap = std::min(cap, double(most));
    if (!(cap <= double(MaxCrossoverCapacity(two_part)))) return Velk_ERR_MEMORY;
    // A window under 0.8 UI would give no room at all; one entry keeps the
    // full-buffer rule meaningful.
    capacity_ = std::max<uint64_t>(1, static_cast<uint64_t>(cap));
    VelkStatus st =
        AllocateCrossovers(capacity_, two_part ? capacity_ : 0, &rec_, rec_handle_.out());
    if (st != Velk_SUCCESS) return st;
    if (slopes) {
        st = AllocateArray(capacity_, &slopes_, slopes_handle_.out());
        if (st != Velk_SUCCESS) return st;
    }
    constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();
    short_ = {0.0, kUnlimited};
    long_ = {double(end - start) * dt, kUnlimited};
    if (limits != nullptr) {
        if (limits->dMinWidth > 0.0) short_ = {limits->dMinWidth, limits->ulMinLimit};
        if (limits->dMaxWidth > 0.0) long_ = {limits->dMaxWidth, limits->ulMaxLimit};
    }
    h_ = hysteresis;
    confirm_ = confirm;
    end_ = end;
    last_ = uint64_t{samples} - 1;
    dt_ = dt;
    long_run_ = 1.5 * ui;
    k_ = start;
    return Velk_SUCCESS;
}

void CrossingScan::Scan(const float* v, uint64_t base, uint64_t avail) {
    if (st_ != Velk_SUCCESS) return;
    // Positions whose reads (the next sample, and up to confirm past it) lie
    // below avail; the skip reads 8 past its position. The record's last
    // piece scans to the window's end.
    const bool whole = avail > last_;
    const uint64_t reach = std::max<uint64_t>(confirm_, 1);
    const uint64_t k_end =
        whole ? end_ : std::min<uint64_t>(end_, avail > reach ? avail - reach : 0);
    if (k_ >= k_end) return;
    const uint64_t skip_end = whole ? end_ : std::min<uint64_t>(end_, avail - 1);
    const float h = h_;
    const uint64_t confirm = confirm_, end = end_, last = last_, capacity = capacity_;
    const double dt = dt_, long_run = long_run_;
    double* times = rec_->pdCrossoverTimes;
    uint8_t* flags = rec_->pucEdgeFlags;
    double* slopes = slopes_;
    double smallest = smallest_;
    uint64_t count = count_;
    Limit short_limit = short_, long_limit = long_;
    uint64_t k = k_;
    for (; k < k_end; ++k) {
        k = base + SkipQuiet(v, k - base, skip_end - base, h);
        if (k >= k_end) break;
        const float a = v[k - base];
        const float b = v[k + 1 - base];
        bool rising;
        if (a <= h && b > h)
            rising = true;
        else if (a >= -h && b < -h)
            rising = false;
        else
            continue;
        // Confirming samples may reach one past the window; past the record
        // a sample counts as not beyond the threshold.
        const uint64_t stop = std::min<uint64_t>(k + confirm, end + 1);
        bool confirmed = true;
        for (uint64_t j = k + 2; j <= stop; ++j) {
            if (j > last || !(rising ? v[j - base] > h : v[j - base] < -h)) {
                confirmed = false;
                break;
            }
        }
        if (!confirmed) continue;

        // Zero of the line through the two samples (level 0, not the band's
        // edge, so the crossing may lie just before k).
        const double t = (double(k) - double(a) / (double(b) - double(a))) * dt;
        uint8_t flag = rising ? VELK_EDGE_RISING : VELK_EDGE_FALLING;
        if (count > 0) {
            const double d = t - times[count - 1];
            if (d >= long_run) flag |= VELK_EDGE_LONG_RUN;
            smallest = std::min(smallest, d);
            if ((d < short_limit.width && ++short_limit.seen > short_limit.tolerated) ||
                (d > long_limit.width && ++long_limit.seen > long_limit.tolerated)) {
                st_ = Velk_ERR_INTERVAL;
                break;
            }
        }
        if (slopes != nullptr) slopes[count] = double(b - a) / dt;
        flags[count] = flag;
        times[count] = t;
        if (++count == capacity) {
            st_ = Velk_WARN_CROSSOVER_MEMORY;
            break;
        }
    }
    k_ = k;
    count_ = count;
    smallest_ = smallest;
    short_ = short_limit;
    long_ = long_limit;
}

VelkStatus CrossingScan::Finish(VelkCrossovers** out, VelkHandle* out_handle, double** slopes_out,
                                VelkHandle* slopes_handle, double* min_out) {
    if (VELK_STATUS_IS_ERROR(st_)) return st_;
    double* times = rec_->pdCrossoverTimes;
    uint8_t* flags = rec_->pucEdgeFlags;
    uint64_t count = count_;
    // Edge selection by the stored direction: after a glitch (two crossings
    // of one direction in a row) it stays right where an every-other rule
    // would keep the wrong half for the rest of the record.
    if (wanted_ == 1 || wanted_ == 2) {
        uint64_t kept = 0;
        for (uint64_t i = 0; i < count; ++i) {
            if ((flags[i] & 3) != wanted_) continue;
            times[kept] = times[i];
            flags[kept] = flags[i];
            if (slopes_ != nullptr) slopes_[kept] = slopes_[i];
            ++kept;
        }
        count = kept;
    }

    rec_->ulNumCrossovers = static_cast<uint32_t>(count);
    *out = rec_;
    *out_handle = rec_handle_.release();
    if (slopes_out != nullptr) {
        *slopes_out = slopes_;
        *slopes_handle = slopes_handle_.release();
    }
    *min_out = smallest_;
    return st_;
}

}  // namespace velk
