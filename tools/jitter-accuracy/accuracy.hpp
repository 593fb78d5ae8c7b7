// The jitter chain against injected truth: one row per case, the library's
// RJ, DJ and TJ beside a reference model of what each figure's definition
// gives on the injected population, with a standard error derived from the
// estimator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <siggen/siggen.hpp>

namespace accuracy {

struct Settings {
    std::size_t ui_count = 400000;  // clock edges analysed (tones on whole bins)
    int samples_per_ui = 20;
    double ui_s = 125e-12;
    double edge_2080_s = 25e-12;
    std::uint64_t seed = 1;
};

enum class Response { first_order, second_order };

struct Case {
    std::string name;
    siggen::NrzConfig config;  // ui, sampling, bits and seed are set from Settings
    Response response = Response::first_order;
    double bin_s = 1e-12;
    bool ssc = false;
    // Why the row's recovered figures stand off the injected ones by the
    // method itself (empty for the other rows).
    std::string limit;
};

// One figure: injected, expected (model), recovered on the capture and on
// the truth's exact crossings, SE and the two z values.
struct Figure {
    double injected = 0, expected = 0, capture = 0, exact = 0, se = 0;
    double z_capture() const { return (capture - expected) / se; }
    double z_exact() const { return (exact - expected) / se; }
};

struct Row {
    std::string name;
    std::string status;  // empty when the chain ran
    Figure rj, dj, tj;
    double ssc_ppm = 0;
    std::string limit;  // the case's
};

// The grid of the document (RJ 1 ps unless the row varies it).
std::vector<Case> FullGrid();
// The method's limits (the rows of the document's own section): RJ 4 ps on
// data patterns, bounded uncorrelated jitter.
std::vector<Case> LimitGrid();
// The fast suite: RJ 1 ps, PJ 5 ps at 10 MHz, DCD 5 ps and ISI 4 GHz.
std::vector<Case> FastGrid();

Row RunCase(const Case& c, const Settings& s);

// The document: header (command, settings, model) and one row per case.
std::string Document(const std::vector<Row>& rows, const Settings& s, const std::string& command);

}  // namespace accuracy
