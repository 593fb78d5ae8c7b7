#include "siggen/siggen.hpp"

#include <cmath>

namespace siggen {
namespace {

// Bit levels on a full swing of 1, with a = c_pre and b = c_post:
// Va = 1 - 2a (first bit after a transition), Vb = 1 - 2a - 2b (inside a
// run), Vc = 1 - 2b (last bit before a transition).
double va(const TxEq& e) { return 1.0 - 2.0 * e.c_pre; }
double vb(const TxEq& e) { return 1.0 - 2.0 * e.c_pre - 2.0 * e.c_post; }
double vc(const TxEq& e) { return 1.0 - 2.0 * e.c_post; }

}  // namespace

double TxEq::preshoot_db() const { return 20.0 * std::log10(vc(*this) / vb(*this)); }
double TxEq::deemphasis_db() const { return 20.0 * std::log10(vb(*this) / va(*this)); }

TxEq tx_eq_from_db(double preshoot_db, double deemphasis_db) {
    if (!(preshoot_db >= 0.0 && preshoot_db <= 40.0))
        throw Error("equaliser: preshoot must be 0..40 dB");
    if (!(deemphasis_db <= 0.0 && deemphasis_db >= -40.0))
        throw Error("equaliser: de-emphasis must be -40..0 dB");
    const double r1 = std::pow(10.0, preshoot_db / 20.0);    // Vc / Vb
    const double r2 = std::pow(10.0, deemphasis_db / 20.0);  // Vb / Va
    const double u = 1.0 / (1.0 + r2 * (r1 - 1.0));          // Va
    const double v = r1 * r2 * u;                            // Vc
    return TxEq{(1.0 - u) / 2.0, (1.0 - v) / 2.0};
}

PresetDb preset_db(int preset) {
    static constexpr PresetDb table[11] = {
        {0.0, -6.0}, {0.0, -3.5}, {0.0, -4.4}, {0.0, -2.5}, {0.0, 0.0},  {1.9, 0.0},
        {2.5, 0.0},  {3.5, -6.0}, {3.5, -3.5}, {3.5, 0.0},  {0.0, -9.5},
    };
    if (preset < 0 || preset > 10) throw Error("equaliser: preset must be 0..10");
    return table[preset];
}

TxEq tx_eq_from_preset(int preset) {
    const PresetDb p = preset_db(preset);
    return tx_eq_from_db(p.preshoot_db, p.deemphasis_db);
}

}  // namespace siggen
