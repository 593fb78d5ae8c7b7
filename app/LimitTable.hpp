// The template's limits in one table: each key with its section, the roads
// that judge it, its bound kind, its pass flag and its page sentence. The
// "check is off" log, the log of limits a road does not judge and the
// sweep's list of keys come from it, so a new limit is one line here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvane::app {

struct SetupInfo;
struct EyeLimits;

// The roads a limit is judged on (bits).
enum LimitRoad : unsigned {
    kRoadAnalysis = 1u << 0,  // full test, analysis library (and the dual-port road)
    kRoadEye = 1u << 1,       // full test, eye library
    kRoadBase = 1u << 2,
    kRoadSsc = 1u << 3,
    kRoadLfps = 1u << 4,
    kRoadPwm = 1u << 5,
    kRoadFull = kRoadAnalysis | kRoadEye,
};

// When a value switches its check off.
enum class LimitOff : std::uint8_t {
    AtOrBelowZero,  // a maximum (or a minimum of a positive figure) of 0 or below
    BelowZero,      // a magnitude judged as written at 0 (low-frequency maxima, SSC)
    Never,          // a signed bound, always in force
};

struct LimitKey {
    const char* key;
    const char* section;
    unsigned roads;  // LimitRoad bits; 0: read, but no test judges it
    bool minimum;    // the bound kind: a minimum, else a maximum
    LimitOff off;
    int flag;              // the pass flag of the road's record, -1 none
    const char* sentence;  // the page line it judges, or "" (row only)
    double (*value)(const SetupInfo&, const EyeLimits& limits, const EyeLimits& transition);
};

std::span<const LimitKey> LimitKeys();

// Whether a value of this key leaves its check off.
bool LimitIsOff(const LimitKey& k, double value);

// Where the template gave each key of the table, kept by the reader (index
// as LimitKeys()): the line, or 0 when the key is not in its section.
struct LimitSources {
    bool bRead = false;  // filled by a template read
    std::vector<int> lines;
    // Where the key stands in another section instead ("line 12 in [commn]"),
    // or empty: such a line is not read.
    std::vector<std::string> elsewhere;
    // The checks-off lines logged since the read: each is logged once.
    std::vector<std::string> logged;
};

// The road of this run's test type and library.
unsigned RunRoad(const SetupInfo& si, bool analysisLibrary);

// The log lines of the run's limits whose check is off (below 0, 0, or not
// given), and of limits the template gives that this road does not judge.
std::vector<std::string> ChecksOffLines(const SetupInfo& si, const EyeLimits& limits,
                                        const EyeLimits& transition, unsigned road,
                                        const LimitSources& sources, const std::string& path);

}  // namespace corvane::app
