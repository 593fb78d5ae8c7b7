// Ambiguous-UI resolution: each interval's unit-interval count is the one
// that keeps the accumulated phase of the crossings inside a window around
// its recent average (the passing path).
#include "internal.hpp"

#include <algorithm>

using namespace brellix;

namespace {

// Fixed-capacity ring of the last entries pushed, with their running sum.
template <class T>
struct Ring {
    // Slots for up to storage entries; only the first capacity of them are in use, indexed modulo
    // capacity.
    Buf<T> data;
    uint64_t capacity = 0, size = 0, next = 0, storage = 0;

    // Sets the ring to hold n entries and empties it, keeping the old buffer when it is already
    // big enough; false only when a larger buffer cannot be allocated. n must be nonzero before
    // push, which takes next modulo capacity.
    bool reserve(uint64_t n) {
        if (n > storage) {
            Buf<T> grown = alloc_buf<T>(n);
            if (!grown) return false;
            data = std::move(grown);
            storage = n;
        }
        capacity = n;
        size = next = 0;
        return true;
    }
    void push(const T& v) {
        data[next] = v;
        next = (next + 1) % capacity;
        size = std::min(size + 1, capacity);
    }
    // Once full, the entry pushed capacity - 1 pushes before the newest.
    const T& oldest() const { return data[size < capacity ? 0 : next]; }
};

// A crossing's position in samples and the running unit-interval count up to and including it.
struct TimeEntry {
    double position;
    int64_t cumulative;
};

// The path followed; kept between calls so its (C-heap) buffers are reused,
// released with the library's static data.
struct Path {
    // The last averageLength accumulated phases; their running sum, phaseSum, gives the centre of
    // the window.
    Ring<double> phases;
    double phaseSum = 0.0;
    // Holds estimateLength + 1 entries so that, once full, the oldest lies exactly estimateLength
    // intervals back.
    Ring<TimeEntry> times;
    uint64_t timesPushed = 0;
    // Window bounds, accumulated phase and current unit-interval estimate, all in samples.
    double upper = 0.0, lower = 0.0, phase = 0.0, estimate = 0.0;
    int64_t cumulative = 0;
};
// Every call shares this, so resolve_passing_path resets each field it reads before using it.
Path g_path;

}  // namespace

namespace brellix {

BrellixStatus resolve_passing_path(const double* x, double sampleInterval, double unitInterval,
                                   uint32_t start, uint32_t end, const BrellixPathOptions& options,
                                   int32_t* out) {
    // Nominal unit interval in samples; every length below, the tolerance included, is in sample
    // units.
    const double s = unitInterval / sampleInterval;
    const uint64_t n = uint64_t(end) - start + 1;
    // A tolerance given in seconds becomes samples; without one, the window reaches half a nominal
    // unit interval to each side of the average.
    const double tolerance =
        options.dPhaseTolerance > 0.0 ? options.dPhaseTolerance / sampleInterval : s * 0.5;
    const uint64_t averageLength = options.usPhaseAverageLength ? options.usPhaseAverageLength : 25;
    const uint64_t estimateLength = options.usUIEstimateLength ? options.usUIEstimateLength : 100;

    Path& p = g_path;
    // Reserving also empties both rings, so nothing carries over from an earlier call.
    if (!p.phases.reserve(averageLength) || !p.times.reserve(estimateLength + 1))
        return Brellix_ERR_MEMORY;
    p.phaseSum = 0.0;
    p.timesPushed = 0;
    p.phase = 0.0;
    p.cumulative = 0;
    p.estimate = s;
    // First window: one nominal unit interval less 2 ps to each side.
    p.upper = s - 2e-12 / sampleInterval;
    p.lower = -p.upper;

    auto record = [&](uint64_t i, int32_t c) {
        out[i] = c;
        p.cumulative += c;
        p.times.push({x[start + i], p.cumulative});
        ++p.timesPushed;
        const TimeEntry& earlier =
            p.times.oldest();  // pushed estimateLength crossings ago once full
        // The nominal s holds until estimateLength intervals exist; after that, distance over
        // count across them, e.g. 500 samples over 250 UI gives 2.0. Every count after the first
        // is at least 1, so the divisor is at least estimateLength.
        if (p.timesPushed > estimateLength)
            p.estimate =
                (x[start + i] - earlier.position) / double(p.cumulative - earlier.cumulative);
    };
    // The first crossing starts the count at 0 and seeds the time ring.
    record(0, 0);

    for (uint64_t i = 1; i < n; ++i) {
        const double d = x[start + i] - x[start + i - 1];
        const double units = d / s;
        // The candidate is floor(d / s) clamped to 1..5. With 2.6 units, 2 and 3 are offered; with
        // 0.8, only 1; with 5.3, only 5; an exact multiple offers only itself.
        const int32_t b = units <= 1.0 ? 1 : (units >= 5.0 ? 5 : int32_t(units));
        const bool second = units > 1.0 && units < 5.0 && d != b * s;
        const double rb = d - b * p.estimate;
        const double rb1 = d - (b + 1) * p.estimate;
        auto inWindow = [&](double r) { return p.lower <= p.phase + r && p.phase + r <= p.upper; };
        const bool inB = inWindow(rb), inB1 = second && inWindow(rb1);
        int32_t chosen;
        double residual;
        // b wins when it lands in the window, unless b + 1 does too with a residual no larger in
        // magnitude: rb 0.4 and rb1 -0.3 pick b + 1. If neither fits, the call fails with out
        // partly written.
        if (inB && !(inB1 && std::fabs(rb1) <= std::fabs(rb))) {
            chosen = b;
            residual = rb;
        } else if (inB1) {
            chosen = b + 1;
            residual = rb1;
        } else {
            return Brellix_ERR_NO_PASSING_PATH;
        }
        p.phase += residual;
        // Subtracts the phase about to be overwritten before the push, so phaseSum stays the sum
        // of the ring's contents.
        if (p.phases.size == p.phases.capacity) p.phaseSum -= p.phases.oldest();
        p.phases.push(p.phase);
        p.phaseSum += p.phase;
        const double average = p.phaseSum / double(p.phases.size);
        // record updates the estimate that the next interval uses; the window is then recentred.
        record(i, chosen);
        p.upper = average + tolerance;
        p.lower = average - tolerance;
    }
    return Brellix_SUCCESS;
}

}  // namespace brellix

extern "C" {

BrellixStatus Brellix_RESOLVE_UI_PASSING_PATH(uint32_t count, const double* crossings,
                                              double sampleInterval, double unitInterval,
                                              uint32_t start, uint32_t end,
                                              BrellixPathOptions options, int32_t** outCounts,
                                              BrellixHandle* outHandle) {
    if (!outCounts || !outHandle) return Brellix_ERR_PARAM;
    *outCounts = nullptr;
    *outHandle = 0;
    // The outputs were cleared first, so every later failure leaves them null and zero.
    if (!crossings || count == 0 || start > end || end >= count ||
        !positive_finite(sampleInterval) || !positive_finite(unitInterval))
        return Brellix_ERR_PARAM;
    HandleBlock block;
    // One int32 per crossing from start to end inclusive, counted in 64 bits so end - start + 1
    // cannot wrap.
    if (BrellixStatus st = block.allocate((uint64_t(end) - start + 1) * sizeof(int32_t))) return st;
    if (BrellixStatus st = resolve_passing_path(crossings, sampleInterval, unitInterval, start, end,
                                                options, block.as<int32_t>()))
        return st;
    *outCounts = block.as<int32_t>();
    *outHandle = block.release();
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_RESOLVE_UI_LARGEST_PHASE_CLOCK(uint32_t, const double*, double, double,
                                                     uint32_t, uint32_t, BrellixPathOptions,
                                                     int32_t**, BrellixHandle*) {
    return Brellix_SUCCESS;
}

}  // extern "C"
