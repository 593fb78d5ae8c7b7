// The preset test in process, headless, over eleven P0..P10 captures of 10^6
// samples each in folder mode, against the same reads and Vb measurements
// made directly on the analysis library in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "FileSelect.hpp"
#include "PresetTest.hpp"
#include "corvane/ui/ui.hpp"
#include "register.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"
#include "velk/readers.h"
#include "velk/transmitter.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane::app;

constexpr std::size_t kSamples = 1'000'000;

// Builds eleven captures in a folder named after the process id, then brings up the headless
// runtime and the panels. Both must be in place before the first PresetDoTest call. The destructor
// deletes the folder at exit.
struct Captures {
    fs::path folder =
        fs::temp_directory_path() / ("corvane_bench_preset_" + std::to_string(::getpid()));
    Captures() {
        // Clears any folder left by an earlier process with the same id, so the folder holds only
        // these captures.
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (int p = 0; p <= 10; ++p) {
            siggen::NrzConfig c = siggen::preset_config(siggen::PresetSet::gen3, p, {});
            // Rounds the sample interval to a float value, and the generator then uses that
            // rounded interval.
            c.sample_interval_s = double(float(c.sample_interval_s));
            c.bits = 0;
            c.samples = kSamples;
            const siggen::Capture cap = siggen::generate_nrz(c);
            // Files are named tx_P0_d_.swf to tx_P10_d_.swf, and BM_Reference rebuilds exactly
            // these names.
            siggen::write_swf((folder / ("tx_P" + std::to_string(p) + "_d_.swf")).string(),
                              cap.diff, cap.sample_interval_s);
        }
        corvane::ui::InitRunTime(0, nullptr, corvane::ui::UiMode::Headless);
        RegisterProgramPanels();
        Settings().iHidePanelHandle = 0;
    }
    ~Captures() { fs::remove_all(folder); }
};

// A function-local static, so the captures are generated once, on first use inside the first
// benchmark rather than at program start.
Captures& captures() {
    static Captures c;
    return c;
}

void BM_PresetDoTest(benchmark::State& state) {
    const std::string folder = captures().folder.string();
    for (auto _ : state) {
        const int r = PresetDoTest(kPresetGen3, kPresetDifferential, folder, {}, {}, 0,
                                   kPresetResultsName, 0);
        if (r != 0) state.SkipWithError("the preset test failed");
        // Deletes the results file after each iteration, so every run writes it anew and the
        // folder holds only captures.
        fs::remove(captures().folder / kPresetResultsName);
    }
}
// UseRealTime reports wall-clock time, so work the test does on other threads is counted as well.
BENCHMARK(BM_PresetDoTest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Reference(benchmark::State& state) {
    const fs::path folder = captures().folder;
    VelkPresetEntry* table = nullptr;
    VelkHandle th = 0;
    for (auto _ : state) {
        // Rebuilds the eleven-entry table each iteration, reusing table and th from the previous
        // pass. They are freed only once, after the loop.
        Velk_RESET_PRESETS(1, 11, nullptr, &table, &th);
        for (int p = 0; p <= 10; ++p) {
            const std::string path = (folder / ("tx_P" + std::to_string(p) + "_d_.swf")).string();
            double dt = 0;
            std::uint32_t n = kFsDefaultReadLimit;
            VelkWaveform* w = nullptr;
            VelkHandle h = 0;
            if (Velk_Read_SWF_File(path.c_str(), &dt, &n, &w, &h) != 0) state.SkipWithError("read");
            table[p].sPatternDecode.ucPacketCount = 8;
            Velk_CALCULATE_Vb(&w, p, 125e-12, kPresetTargetRun, kPresetLongestRun,
                              kPresetWindowStart, kPresetWindowEnd, table);
            // Frees each waveform before the next file is read, so only one capture is held at a
            // time.
            Velk_HANDLE_FREE(h);
        }
        Velk_CALCULATE_PRESET_RESULTS(11, table);
        // Keeps the preset results from being optimised away.
        benchmark::DoNotOptimize(table[5].dPreshoot);
    }
    Velk_FREE_PRESETS(table, th);
}
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
