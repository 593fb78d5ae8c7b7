// The whole program at record scale: corvane headless through three shipped
// templates, each on a 10^7-sample generated capture at its template's rate
// (16 samples a UI), one process per road, and the equalising road on
// captures of several patterns, lengths and poles beside its own. The
// child's own accounting (wait4) gives its user and system CPU time and its
// peak resident set.
//
// Each iteration runs the three roads in turn, so the ratios between roads
// come from one stretch of machine load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "siggen/siggen.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSamples = 10'000'000;
constexpr double kCaptureMb = kSamples * 4.0 / (1 << 20);  // float samples
constexpr std::size_t kShortSamples = 100'000;

struct Road {
    const char* key;    // counter prefix; the capture's name without copies
    const char* templ;  // template below templates/
    double ui_s;
    siggen::PatternKind pattern;
    double channel_pole_hz;
    int copies;  // > 1: a batch over that many copies of the capture, run after run
};
const std::array<Road, 5> kRoads = {{
    {"eye", "PCIe_2.5GT/TX_Eye", 400e-12, siggen::PatternKind::prbs7, 0.0, 1},
    {"jitter", "PCIe_5GT/TX_Jitter", 200e-12, siggen::PatternKind::prbs7, 0.0, 1},
    {"ctle_dfe", "PCIe_8GT/TX_CTLE_DFE", 125e-12, siggen::PatternKind::prbs15, 3e9, 1},
    {"jitter", "PCIe_5GT/TX_Jitter", 200e-12, siggen::PatternKind::prbs7, 0.0, 4},
    {"ctle_dfe", "PCIe_8GT/TX_CTLE_DFE", 125e-12, siggen::PatternKind::prbs15, 3e9, 4},
}};

std::string KeyOf(const Road& r) {
    return r.copies > 1 ? std::string(r.key) + "_x" + std::to_string(r.copies) : r.key;
}

// A generated capture of a road's kind, `samples` long, written in a child.
void MakeCapture(const Road& r, std::size_t samples, const fs::path& file) {
    siggen::NrzConfig c;
    c.ui_s = r.ui_s;
    c.sample_interval_s = r.ui_s / 16;
    c.samples = samples;
    c.pattern.kind = r.pattern;
    c.swing_v = 1.0;
    c.edge.rise_2080_s = r.ui_s / 4;
    c.eq = siggen::tx_eq_from_db(0, -3.5);
    c.channel_pole1_hz = r.channel_pole_hz;
    c.jitter.rj_rms_s = 1e-12;
    const bool made = bench::MakeInChild([&] {
        const siggen::Capture cap = siggen::generate_nrz(c);
        siggen::write_swf(file.string(), cap.diff, cap.sample_interval_s);
        return fs::file_size(file) > 0;
    });
    if (!made) throw std::runtime_error("no capture for " + std::string(r.key));
}

// The program's folder and the three captures, made once, with a short
// TX_Jitter capture for the floor below.
struct Folder : bench::ProgramFolder {
    // CORVANE_BENCH_PROGRAM names another build's program to measure (with
    // LD_LIBRARY_PATH for its libraries), e.g. main's beside a branch's.
    Folder()
        : ProgramFolder("corvane_roads",
                        std::getenv("CORVANE_BENCH_PROGRAM") ? std::getenv("CORVANE_BENCH_PROGRAM")
                                                             : CORVANE_APP_BINARY,
                        CORVANE_APP_TEMPLATES) {
        fs::create_directories(root / "data");
        for (const Road& r : kRoads) {
            if (r.copies > 1) {  // links to the single run's capture, made before
                fs::create_directories(root / KeyOf(r));
                for (int k = 1; k <= r.copies; ++k)
                    fs::create_hard_link(root / "data" / (std::string(r.key) + ".swf"),
                                         root / KeyOf(r) / (std::to_string(k) + ".swf"));
                continue;
            }
            MakeCapture(r, kSamples, root / "data" / (std::string(r.key) + ".swf"));
        }
        MakeCapture(kRoads[1], kShortSamples, root / "data" / "jitter_short.swf");
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

struct Usage {
    double cpu_s = 0, sys_s = 0, peak_mb = 0;
    bool ok = false;
};

Usage UsageOf(bool ok, const rusage& ru) {
    Usage u;
    u.ok = ok;
    u.sys_s = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) * 1e-6;
    u.cpu_s = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) * 1e-6 + u.sys_s;
    u.peak_mb = double(ru.ru_maxrss) / 1024.0;
    return u;
}

// One headless run of a road; `capture` names another capture in data/,
// `program` another program than the folder's.
Usage RunRoad(const Road& r, const std::string& capture = {}, const fs::path& program = {}) {
    const Folder& f = folder();
    const std::string key = KeyOf(r);
    const bool batch = r.copies > 1;
    rusage ru{};
    const bool ok = bench::Spawn(
        (program.empty() ? f.program : program).string(),
        {"/SM", batch ? "/nf" : "/f", "/d", (f.root / (batch ? key : "data")).string(), "/s",
         batch ? "*.swf" : capture.empty() ? key + ".swf" : capture, "/t", r.templ, "/o",
         (capture.empty() ? key : fs::path(capture).stem().string()) + "_report.txt"},
        f.root / "config", &ru);
    return UsageOf(ok, ru);
}

// The least system time a TX_Jitter run of the 10^7-sample capture can take
// here, whatever the program does in user space: the program's fixed cost
// (a run on a capture of 10^5 samples: start-up, template, fonts, report
// and pages) and the fresh pages no run that holds the capture as one
// record can do without, measured apart by fresh_floor (less a bare
// process's start). Those pages: the capture's
// samples; the time interval error sequence of 624,999 values; its half
// spectrum and the filtered copy, 312,500 complex values each, both handed
// back as sequences; and the Bluestein convolution of the length's rough
// factor (624,999 = 3 x 208,333: 2^19 points), its kernel and buffer. The
// transform tables, the crossings and the eye are left out, so a real run
// pays more.
constexpr std::size_t kJitterTie = kSamples / 16 - 1;
static_assert(kJitterTie == 624'999);
constexpr std::size_t kFloorFurtherBytes =
    kJitterTie * 8 + 2 * (kJitterTie / 2 + 1) * 16 + 2 * (std::size_t{1} << 19) * 16;

double FloorSystemSeconds() {
    const Folder& f = folder();
    const Usage fixed = RunRoad(kRoads[1], "jitter_short.swf");
    rusage pages{}, bare{};
    const bool ok =
        bench::Spawn(BENCH_APP_FRESH_FLOOR,
                     {(f.root / "data" / "jitter.swf").string(), std::to_string(kSamples * 4),
                      std::to_string(kFloorFurtherBytes)},
                     f.root / "config", &pages) &&
        bench::Spawn(BENCH_APP_BARE, {}, f.root / "config", &bare);
    if (!ok || !fixed.ok) return -1;
    return fixed.sys_s + UsageOf(true, pages).sys_s - UsageOf(true, bare).sys_s;
}

// Counters per road: CPU seconds (user + system), the system share of it,
// and the peak RSS over the capture's bytes; then TX_Eye's CPU over
// TX_Jitter's. The batches (x4) show what a run costs after another one.
// jitter_floor_sys_share: the floor's system time over TX_Jitter's user
// time plus the floor, the least system share that road can show here.
void Roads10M(benchmark::State& state) {
    folder();
    std::array<Usage, kRoads.size()> sum{};
    double floor_sys_s = 0;
    for (auto _ : state) {
        const double floor = FloorSystemSeconds();
        if (floor < 0) {
            state.SkipWithError("the floor's runs failed");
            return;
        }
        floor_sys_s += floor;
        for (std::size_t i = 0; i < kRoads.size(); ++i) {
            const Usage u = RunRoad(kRoads[i]);
            if (!u.ok) {
                state.SkipWithError((std::string(kRoads[i].templ) + " failed").c_str());
                return;
            }
            sum[i].cpu_s += u.cpu_s;
            sum[i].sys_s += u.sys_s;
            sum[i].peak_mb = std::max(sum[i].peak_mb, u.peak_mb);
        }
    }
    const double n = double(state.iterations());
    for (std::size_t i = 0; i < kRoads.size(); ++i) {
        const std::string k = KeyOf(kRoads[i]);
        state.counters[k + "_cpu_s"] = sum[i].cpu_s / n;
        state.counters[k + "_sys_share"] = sum[i].sys_s / sum[i].cpu_s;
        state.counters[k + "_peak_MB"] = sum[i].peak_mb;
        state.counters[k + "_rss_x"] = sum[i].peak_mb / kCaptureMb;
    }
    state.counters["eye_over_jitter"] = sum[0].cpu_s / sum[1].cpu_s;
    const double jitter_user_s = sum[1].cpu_s - sum[1].sys_s;
    state.counters["jitter_floor_sys_share"] = floor_sys_s / (jitter_user_s + floor_sys_s);
}
BENCHMARK(Roads10M)->Unit(benchmark::kSecond)->Iterations(1);

// The equalising road on captures of other patterns, lengths, rates of
// sampling and channel poles, beside the bench's own capture (kRoads[2]) in
// the same run: each one's peak RSS over its samples' bytes, and its CPU
// time per sample over the bench capture's. The CTLE's whole-record
// transform once took the any-length plan on lengths with a large prime
// factor (the first capture: 18x its bytes, 6x the CPU per sample).
struct EqCapture {
    const char* key;
    siggen::PatternKind pattern;
    std::size_t uis;
    int samples_per_ui;
    double channel_pole_hz;
};
const std::array<EqCapture, 5> kEqCaptures = {{
    {"prbs15_500k_4g", siggen::PatternKind::prbs15, 500'000, 20, 4e9},
    {"prbs7_250k_2g", siggen::PatternKind::prbs7, 250'000, 16, 2e9},
    {"compliance_400k_3g", siggen::PatternKind::compliance, 400'000, 20, 3e9},
    {"prbs9_700001_5g", siggen::PatternKind::prbs9, 700'001, 16, 5e9},
    {"prbs31_123457_1g5", siggen::PatternKind::prbs31, 123'457, 20, 1.5e9},
}};

std::size_t SamplesOf(const EqCapture& e) { return e.uis * std::size_t(e.samples_per_ui); }

void MakeEqCaptures() {
    static bool made = false;
    if (made) return;
    const Folder& f = folder();
    for (const EqCapture& e : kEqCaptures) {
        siggen::NrzConfig c;
        c.ui_s = 125e-12;
        c.sample_interval_s = c.ui_s / e.samples_per_ui;
        c.bits = e.uis;
        c.pattern.kind = e.pattern;
        c.swing_v = 0.9;
        c.edge.rise_2080_s = 30e-12;
        c.eq = siggen::tx_eq_from_db(0, -3.5);
        c.channel_pole1_hz = e.channel_pole_hz;
        c.jitter.rj_rms_s = 1e-12;
        const fs::path file = f.root / "data" / (std::string(e.key) + ".swf");
        const bool ok = bench::MakeInChild([&] {
            const siggen::Capture cap = siggen::generate_nrz(c);
            siggen::write_swf(file.string(), cap.diff, cap.sample_interval_s);
            return fs::file_size(file) > 0;
        });
        if (!ok) throw std::runtime_error("no capture " + std::string(e.key));
    }
    made = true;
}

void CtleDfeCaptures(benchmark::State& state) {
    folder();
    MakeEqCaptures();
    const Road& road = kRoads[2];
    Usage own{};
    std::array<Usage, kEqCaptures.size()> sum{};
    for (auto _ : state) {
        const Usage u = RunRoad(road);
        if (!u.ok) {
            state.SkipWithError("the bench capture's run failed");
            return;
        }
        own.cpu_s += u.cpu_s;
        own.peak_mb = std::max(own.peak_mb, u.peak_mb);
        for (std::size_t i = 0; i < kEqCaptures.size(); ++i) {
            const Usage v = RunRoad(road, std::string(kEqCaptures[i].key) + ".swf");
            if (!v.ok) {
                state.SkipWithError((std::string(kEqCaptures[i].key) + " failed").c_str());
                return;
            }
            sum[i].cpu_s += v.cpu_s;
            sum[i].peak_mb = std::max(sum[i].peak_mb, v.peak_mb);
        }
    }
    const double own_per_sample = own.cpu_s / double(kSamples);
    state.counters["own_cpu_s"] = own.cpu_s / double(state.iterations());
    state.counters["own_rss_x"] = own.peak_mb / kCaptureMb;
    for (std::size_t i = 0; i < kEqCaptures.size(); ++i) {
        const EqCapture& e = kEqCaptures[i];
        const double samples = double(SamplesOf(e));
        const std::string k = e.key;
        state.counters[k + "_cpu_s"] = sum[i].cpu_s / double(state.iterations());
        state.counters[k + "_cpu_per_sample_x"] = sum[i].cpu_s / samples / own_per_sample;
        state.counters[k + "_rss_x"] = sum[i].peak_mb / (samples * 4.0 / (1 << 20));
    }
}
BENCHMARK(CtleDfeCaptures)->Unit(benchmark::kSecond)->Iterations(1);

// Comparison mode: every road on this build's program and on another's
// (CORVANE_BENCH_BASE_PROGRAM; its libraries through its run path or
// LD_LIBRARY_PATH), both with this tree's templates and captures, run after
// run, the first of each pair taking turns, `pairs` times. Prints per road the
// median CPU time of each with its spread, their ratio, and each one's peak
// RSS with this build's over the capture's bytes. False when a run failed.
struct Runs {
    std::vector<double> cpu_s;
    double peak_mb = 0;
    double median() const {
        std::vector<double> v(cpu_s);
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n == 0 ? 0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    }
    double least() const { return *std::min_element(cpu_s.begin(), cpu_s.end()); }
    double most() const { return *std::max_element(cpu_s.begin(), cpu_s.end()); }
};

bool Compare(const char* base_program, int pairs) {
    folder();
    const bench::ProgramFolder base("corvane_roads_base", base_program, CORVANE_APP_TEMPLATES);
    std::array<std::array<Runs, 2>, kRoads.size()> runs{};  // [road][0 base, 1 this build]
    for (int k = 0; k < pairs; ++k)
        for (std::size_t i = 0; i < kRoads.size(); ++i)
            for (int j = 0; j < 2; ++j) {
                const int which = (k + j) % 2;
                const Usage u = RunRoad(kRoads[i], {}, which == 0 ? base.program : fs::path{});
                if (!u.ok) {
                    std::fprintf(stderr, "%s failed on the %s program\n", kRoads[i].templ,
                                 which == 0 ? "base" : "this build's");
                    return false;
                }
                runs[i][which].cpu_s.push_back(u.cpu_s);
                runs[i][which].peak_mb = std::max(runs[i][which].peak_mb, u.peak_mb);
            }
    std::printf("%d pairs, CPU seconds (user + system): median (least to most)\n\n", pairs);
    std::printf("| road | base CPU | this CPU | ratio | base MB | this MB | this x capture |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (std::size_t i = 0; i < kRoads.size(); ++i) {
        const Runs& b = runs[i][0];
        const Runs& t = runs[i][1];
        std::printf("| %s%s | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) | %.3f | %.1f | %.1f | %.2f |\n",
                    kRoads[i].templ, kRoads[i].copies > 1 ? " x4" : "", b.median(), b.least(),
                    b.most(), t.median(), t.least(), t.most(), t.median() / b.median(),
                    b.peak_mb, t.peak_mb, t.peak_mb / kCaptureMb);
    }
    std::printf("\ntargets: ratio <= 1.05, x capture <= 4 (the capture's %.1f MB)\n",
                kCaptureMb);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* base = std::getenv("CORVANE_BENCH_BASE_PROGRAM")) {
        const char* pairs = std::getenv("CORVANE_BENCH_PAIRS");
        return Compare(base, pairs ? std::max(1, std::atoi(pairs)) : 3) ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf(
        "targets: *_sys_share <= 0.10, eye_over_jitter <= 1.5, *_rss_x <= 4 "
        "(peak RSS over the capture's %.1f MB)\n",
        kCaptureMb);
    benchmark::Shutdown();
    return 0;
}
