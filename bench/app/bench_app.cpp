// corvane with no arguments and no display (start, 15 panels, template lists,
// settings restored, main panel shown, interactive road ended, settings saved,
// exit) against a trivial program linked against the same shared libraries,
// and one linked against nothing. Every iteration is one process.
//
// The batch: one silent wildcard run over 100 generated captures against the
// 100 single-file runs of the same captures, timed in the same process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "siggen/siggen.hpp"
#include "support/program_run.hpp"

namespace {

namespace fs = std::filesystem;

bench::ProgramFolder& folder() {
    static bench::ProgramFolder f("corvane_bench", CORVANE_APP_BINARY, CORVANE_APP_TEMPLATES);
    return f;
}

bool spawn(const std::string& path, const std::vector<std::string>& args) {
    return bench::Spawn(path, args, folder().root / "config");
}

void run(benchmark::State& state, const std::string& path) {
    for (auto _ : state)
        if (!spawn(path, {})) {
            state.SkipWithError("the program failed");
            break;
        }
}

// 100 captures of 10^5 samples of PRBS7, seeds 1 to 100.
const fs::path& captures() {
    static const fs::path dir = [] {
        const fs::path d = folder().root / "captures";
        fs::create_directories(d);
        for (int seed = 1; seed <= 100; ++seed) {
            siggen::NrzConfig c;
            c.ui_s = 400e-12;
            c.sample_interval_s = 25e-12;
            c.samples = 100000;
            c.eq = siggen::tx_eq_from_db(0, -3.5);
            c.jitter.rj_rms_s = 2e-12;
            c.seed = std::uint64_t(seed);
            const auto cap = siggen::generate_nrz(c);
            char name[32];
            std::snprintf(name, sizeof name, "cap%02d.swf", seed);
            siggen::write_swf((d / name).string(), cap.diff, cap.sample_interval_s);
        }
        return d;
    }();
    return dir;
}

double seconds_of(const std::vector<std::string>& args) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!spawn(folder().program.string(), args)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration: the batch, then the 100 single runs; the counters give
// the ratio batch / sum and the per-file cost of separate runs.
void Batch100(benchmark::State& state) {
    const std::string dir = captures().string();
    const std::vector<std::string> common = {"/SM", "/nf", "/d", dir, "/t", "PCIe_2.5GT/TX_Eye"};
    double batch = 0, sum = 0;
    for (auto _ : state) {
        auto args = common;
        args.insert(args.end(), {"/s", "*.swf", "/o", "batch_out.txt"});
        const double b = seconds_of(args);
        double total = 0;
        for (int seed = 1; seed <= 100 && total >= 0; ++seed) {
            char name[32];
            std::snprintf(name, sizeof name, "cap%02d.swf", seed);
            auto one = common;
            one.insert(one.end(), {"/s", name, "/o", "single_out.txt"});
            const double t = seconds_of(one);
            total = t < 0 ? -1 : total + t;
        }
        if (b < 0 || total < 0) {
            state.SkipWithError("the program failed");
            break;
        }
        state.SetIterationTime(b);
        batch += b;
        sum += total;
    }
    const double n = double(state.iterations());
    if (n > 0) {
        state.counters["sum_of_singles_s"] = sum / n;
        state.counters["batch_over_sum"] = batch / sum;
        state.counters["per_file_saving_ms"] = (sum - batch) / n / 100 * 1e3;
    }
}

void Corvane(benchmark::State& state) { run(state, folder().program.string()); }
void TrivialSameLibraries(benchmark::State& state) { run(state, BENCH_APP_LINKED); }
void TrivialNoLibraries(benchmark::State& state) { run(state, BENCH_APP_BARE); }

BENCHMARK(TrivialNoLibraries)->Unit(benchmark::kMillisecond);
BENCHMARK(TrivialSameLibraries)->Unit(benchmark::kMillisecond);
BENCHMARK(Corvane)->Unit(benchmark::kMillisecond);
BENCHMARK(Batch100)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
