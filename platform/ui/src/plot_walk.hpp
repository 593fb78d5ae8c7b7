// Visits a plot's points in data units, with the element access chosen once
// per plot rather than per point.
#pragma once

#include "model.hpp"

namespace corvane::ui::model {

// Calls f(x, y) for every point, with the element access chosen once.
template <class F>
void walk(const Plot& p, F&& f) {
    const Series &x = p.x, &y = p.y;
    auto with_y = [&](auto gx) {
        if (!y.f.empty())
            for (std::size_t i = 0; i < y.n; ++i) f(gx(i), double(y.f[i]) * p.yGain + p.yOffset);
        else if (!y.d.empty())
            for (std::size_t i = 0; i < y.n; ++i) f(gx(i), y.d[i] * p.yGain + p.yOffset);
        else
            for (std::size_t i = 0; i < y.n; ++i) f(gx(i), p.yv(i));
    };
    if (x.affine)
        with_y([&](std::size_t i) { return x.start + x.step * double(i); });
    else if (!x.f.empty())
        with_y([&](std::size_t i) { return double(x.f[i]); });
    else
        with_y([&](std::size_t i) { return x.d[i]; });
}

}  // namespace corvane::ui::model
