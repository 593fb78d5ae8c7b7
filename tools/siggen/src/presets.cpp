/*
 * Turns a named preset set and a run spec into NRZ generator configurations, one per transmitter
 * preset. Each configuration sends the compliance pattern a whole number of times. preset_captures
 * runs preset_config over the requested presets, or over all of the set's presets when none are
 * listed, and renders each one with generate_nrz.
 */
#include <array>

#include "siggen/siggen.hpp"

namespace siggen {
namespace {

bool pcie(PresetSet s) { return s != PresetSet::usb; }
// PCIe sets have presets 0..10 and the usb set has 0..2; preset_config rejects anything else.
int preset_count(PresetSet s) { return pcie(s) ? 11 : 3; }

}  // namespace

PresetSet preset_set_from_name(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, PresetSet>, 5> kNames = {{
        {"gen3", PresetSet::gen3},
        {"gen3rs", PresetSet::gen3rs},
        {"gen4", PresetSet::gen4},
        {"gen4rs", PresetSet::gen4rs},
        {"usb", PresetSet::usb},
    }};
    for (const auto& [n, s] : kNames)
        if (n == name) return s;
    throw Error("unknown preset set '" + std::string(name) + "' (gen3, gen3rs, gen4, gen4rs, usb)");
}

NrzConfig preset_config(PresetSet set, int preset, const PresetRunSpec& spec) {
    if (preset < 0 || preset >= preset_count(set)) throw Error("preset outside the set");
    if (spec.repetitions < 1 || spec.samples_per_ui < 2) throw Error("bad preset run spec");
    NrzConfig c;
    c.ui_s = set == PresetSet::gen4 || set == PresetSet::gen4rs ? 62.5e-12
             : set == PresetSet::usb                            ? 100e-12
                                                                : 125e-12;
    c.sample_interval_s = c.ui_s / spec.samples_per_ui;
    // Edges inside one sample, bit boundaries between samples: every sample
    // of a 64-UI run's averaging window sits on a steady level.
    c.edge.rise_2080_s = 0.3 * c.sample_interval_s;
    // Edges are centred half a sample after a UI boundary. At 125 ps and 4 samples per UI, dt is
    // 31.25 ps and the first edge sits at 78.125 ps, halfway between samples 2 and 3.
    c.first_edge_s = 0.5 * c.ui_s + 0.5 * c.sample_interval_s;
    c.swing_v = set == PresetSet::gen3rs || set == PresetSet::gen4rs ? 0.4 : 0.8;
    c.pattern.kind = PatternKind::compliance;
    c.pattern.preset = preset;
    c.pattern.lane = spec.lane;
    const std::size_t period = pattern_period(c.pattern).size();
    // Uses whole compliance periods, so the capture ends on a period boundary.
    c.bits = period * std::size_t(spec.repetitions);
    if (pcie(set)) {
        c.eq = tx_eq_from_preset(preset);
    } else {
        constexpr double kPreshootDb = 2.2, kDeemphasisDb = -3.1;
        // For usb, preset 0 uses both preshoot and de-emphasis, preset 1 uses preshoot only and
        // preset 2 uses de-emphasis only.
        c.eq = preset == 0   ? tx_eq_from_db(kPreshootDb, kDeemphasisDb)
               : preset == 1 ? tx_eq_from_db(kPreshootDb, 0.0)
                             : tx_eq_from_db(0.0, kDeemphasisDb);
    }
    c.pair.cm_dc_v = spec.cm_dc_v;
    c.outputs.differential = true;
    c.outputs.pair = spec.pair;
    // Offsetting the seed by the preset number gives each preset's capture different random
    // numbers.
    c.seed = spec.seed + std::uint64_t(preset);
    return c;
}

std::vector<PresetCapture> preset_captures(PresetSet set, const PresetRunSpec& spec) {
    std::vector<int> presets = spec.presets;
    if (presets.empty())
        for (int p = 0; p < preset_count(set); ++p) presets.push_back(p);
    std::vector<PresetCapture> out;
    out.reserve(presets.size());
    for (int p : presets) out.push_back({p, generate_nrz(preset_config(set, p, spec))});
    return out;
}

}  // namespace siggen
