// Analog stage shared by every generator: a sorted list of level steps is
// rendered with the chosen edge shape, then filtered, offset and made noisy.
#pragma once

#include "random.hpp"
#include "siggen/siggen.hpp"

#include <span>
#include <vector>

namespace siggen::detail {

// A step of dv volts whose transition is centred on t seconds.
struct Event {
    double t;
    double dv;
};

class EdgeProfile {
  public:
    explicit EdgeProfile(const EdgeSpec& spec);
    // Support of a transition: [-half_width, +half_width] around its centre.
    double half_width() const { return half_; }
    // Fraction of the step reached d seconds after the centre, 0..1.
    double fraction(double d) const {
        if (d <= -half_) return 0.0;
        if (d >= half_) return 1.0;
        if (shape_ == EdgeShape::linear) return d * inv_width_ + 0.5;
        const double u = (d + half_) * table_scale_;
        const auto j = static_cast<std::size_t>(u);
        const double f = u - static_cast<double>(j);
        return table_[j] + f * (table_[j + 1] - table_[j]);
    }

  private:
    EdgeShape shape_;
    double half_ = 0.0;
    double inv_width_ = 0.0;
    double table_scale_ = 0.0;
    std::vector<double> table_;
};

struct AnalogSpec {
    double sample_interval_s;
    std::size_t samples;
    EdgeSpec edge;
    double pole1_hz = 0.0;
    double pole2_hz = 0.0;
    double noise_rms_v = 0.0;
    PairSpec pair;
    Outputs outputs;
    std::uint64_t seed = 1;
    std::uint64_t noise_streams = kStreamNoiseData;  // first of three: differential, P, N
};

// Where a signal's outputs go.
struct Targets {
    std::vector<float>& diff;
    std::vector<float>& pos;
    std::vector<float>& neg;
};

// out[i] = scale x (initial + sum of the steps' shares at i dt - shift).
// Events must be sorted by time.
void render_events(std::span<const Event> events, double initial, const EdgeProfile& profile,
                   double sample_interval_s, double scale, double shift_s, std::span<float> out);

// Renders the differential and/or single-ended outputs that `spec` asks for
// (sorting the events first when jitter has reordered them). Outputs not
// asked for are emptied; the others keep their storage, so a reused capture
// allocates nothing.
void render_outputs(std::vector<Event>& events, double initial, const AnalogSpec& spec,
                    Targets out);

void check_analog(const AnalogSpec& spec);

// truth.edge_crossing_s: for each transition of truth.edge_times_s (in
// order, direction edge_dirs), the first level-0 crossing in its direction
// at or after the previous one, searched from the edge's time less a UI,
// linearly interpolated; NaN when none lies inside the samples.
void find_crossings(std::span<const float> samples, Truth& truth, double sample_interval_s);

}  // namespace siggen::detail
