// Touchstone version 1 four-port files made at run time: every layout the
// reader must take (option-line forms, comments, blank lines, line splits,
// formats, units, line ends).
#pragma once

#include <array>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

namespace filewriters {

struct TouchstonePoint {
    double f_hz = 0.0;
    std::array<std::complex<double>, 16> s{};  // row-major: [4 i + j] = S(i+1)(j+1)
};

enum class TsFormat { ri, ma, db };
enum class TsUnit { hz, khz, mhz, ghz };

struct TouchstoneSpec {
    TsFormat format = TsFormat::ma;
    TsUnit unit = TsUnit::ghz;
    // Option-line tokens in order: "unit", "param", "format" and "R" stand for
    // the fields (R with 50); anything else is written as it is. A field left
    // out makes the data use its default (GHz, MA). Empty: no option line.
    std::vector<std::string> option = {"unit", "param", "format", "R"};
    bool lower_case = false;
    std::string second_option;  // another option line after the first ("": none)
    int pairs_per_line = 4;     // 4: four lines a record; 2: eight; 16: one
    bool crlf = false;
    bool tabs = false;
    bool comments = false;  // before the option line, after data, between rows, bytes > 0x7E
    bool blank_lines = false;
    int digits = 17;
};

inline double TsUnitScale(TsUnit u) {
    switch (u) {
        case TsUnit::hz: return 1.0;
        case TsUnit::khz: return 1e3;
        case TsUnit::mhz: return 1e6;
        case TsUnit::ghz: return 1e9;
    }
    return 1.0;
}

inline std::string Touchstone(const std::vector<TouchstonePoint>& points,
                              const TouchstoneSpec& spec = {}) {
    bool has_unit = false, has_format = false;
    for (const auto& t : spec.option) {
        has_unit = has_unit || t == "unit";
        has_format = has_format || t == "format";
    }
    const TsUnit unit = has_unit ? spec.unit : TsUnit::ghz;
    const TsFormat format = has_format ? spec.format : TsFormat::ma;
    const std::string eol = spec.crlf ? "\r\n" : "\n";
    const std::string sep = spec.tabs ? "\t" : " ";
    const auto cased = [&](std::string s) {
        if (spec.lower_case)
            for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const auto number = [&](double v) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%.*g", spec.digits, v);
        return std::string(buf);
    };
    std::string out;
    if (spec.comments) out += "! four-port channel" + eol + "!" + eol;
    if (spec.blank_lines) out += eol;
    if (!spec.option.empty()) {
        out += "#";
        for (const auto& t : spec.option) {
            out += sep;
            if (t == "unit") {
                const char* names[] = {"Hz", "kHz", "MHz", "GHz"};
                out += cased(names[int(unit)]);
            } else if (t == "param") {
                out += cased("S");
            } else if (t == "format") {
                const char* names[] = {"RI", "MA", "DB"};
                out += cased(names[int(format)]);
            } else if (t == "R") {
                out += cased("R") + sep + "50";
            } else {
                out += t;
            }
        }
        out += eol;
    }
    if (!spec.second_option.empty()) out += spec.second_option + eol;
    if (spec.comments) out += "! data follow, \xB5V \xE9t\xE9" + eol;
    const double scale = TsUnitScale(unit);
    for (const auto& p : points) {
        if (spec.blank_lines) out += eol;
        out += number(p.f_hz / scale);
        for (int e = 0; e < 16; ++e) {
            const std::complex<double> v = p.s[size_t(e)];
            double a = v.real(), b = v.imag();
            if (format != TsFormat::ri) {
                a = format == TsFormat::db ? 20.0 * std::log10(std::abs(v)) : std::abs(v);
                b = std::arg(v) * 180.0 / 3.14159265358979323846;
            }
            out += sep + number(a) + sep + number(b);
            const bool line_end = (e + 1) % spec.pairs_per_line == 0 && e != 15;
            if (line_end) {
                if (spec.comments && e == 3) out += " ! row 1";
                out += eol;
                if (spec.comments && e == 7) out += "! between rows" + eol;
                if (spec.blank_lines && e == 7) out += eol;
                out += sep + sep;
            }
        }
        if (spec.comments) out += sep + "! end of record";
        out += eol;
    }
    return out;
}

}  // namespace filewriters
