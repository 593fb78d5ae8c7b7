// Reading a 10-million-sample capture as CSV, BIN and WFM, against the floor
// of the same file read by `wc -l` (text) and `cat > /dev/null` (binary) in
// the same run. The files are made once by the test writers from a synthetic
// capture and read from the page cache by every contender alike.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "filewriters/filewriters.hpp"
#include "siggen/siggen.hpp"
#include "velk/readers.h"

namespace {

// Every Reader run must report exactly this many points, or the benchmark is marked failed.
constexpr std::size_t kSamples = 10'000'000;
// Written into every capture as the sample spacing, and also passed in the text reader's call.
constexpr double kInterval = 3.125e-12;
constexpr int kSpicePoints = 8000;
constexpr double kSpiceStep = 1e-12;

// Temporary directory and the paths of the five files written into it. The destructor uses the
// error_code overload of remove_all, so a failure there cannot throw during static destruction.
struct Files {
    std::filesystem::path dir;
    std::string csv, bin, wfm, spice, spice_one;
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Files& Captures() {
    // Built on the first call only, as a function-local static, so generation and writing happen
    // once per process. Each benchmark calls Captures() before its timed loop begins.
    static Files files = [] {
        siggen::NrzConfig c;
        c.ui_s = 62.5e-12;
        c.sample_interval_s = kInterval;
        c.samples = kSamples;
        c.pattern.kind = siggen::PatternKind::prbs31;
        c.edge = {siggen::EdgeShape::linear, 15e-12};
        c.jitter.rj_rms_s = 1e-12;
        c.noise_rms_v = 5e-3;
        const siggen::Capture cap = siggen::generate_nrz(c);
        Files f;
        // The process id in the name keeps concurrent runs from sharing or deleting each other's
        // files.
        f.dir = std::filesystem::temp_directory_path() /
                ("corvane_bench_readers_" + std::to_string(::getpid()));
        std::filesystem::create_directories(f.dir);
        f.csv = (f.dir / "capture.csv").string();
        f.bin = (f.dir / "capture.bin").string();
        f.wfm = (f.dir / "capture.wfm").string();
        namespace fw = filewriters;
        fw::WriteFile(f.csv, fw::Text(cap.diff, kInterval, {{"Time,Volt"}, ',', false}));
        fw::BinWaveform bin;
        bin.samples = cap.diff;
        bin.dt = kInterval;
        fw::WriteFile(f.bin, fw::Bin({bin}));
        // 16-bit codes, as oscilloscopes store them.
        fw::WfmSpec w;
        w.format = 0;
        w.scale = 1e-4 / 3;
        w.dt = kInterval;
        w.raw.reserve(kSamples);
        // Each code is the voltage divided by w.scale, rounded to the nearest integer in the
        // default rounding mode, so one code step is w.scale volts.
        for (float v : cap.diff) w.raw.push_back(std::nearbyint(v / w.scale));
        fw::WriteFile(f.wfm, fw::Wfm(w));
        // A small transient (about 100 KB): 8,000 uneven time points of two
        // signals in single precision.
        fw::SpiceSpec sp;
        double t = 0.0;
        for (int i = 0; i < kSpicePoints; ++i) {
            sp.time.push_back(t);
            // Steps cycle through seven sizes between 0.75 and 1.25 times kSpiceStep: i % 7 = 0
            // gives 0.75 ps, 3 gives 1.0 ps, and 6 gives 1.25 ps.
            t += kSpiceStep * (0.75 + 0.5 * double(i % 7) / 6.0);
        }
        sp.signals.assign(2, std::vector<double>(kSpicePoints));
        for (int i = 0; i < kSpicePoints; ++i) {
            // Every fourth capture sample, halved, with the second signal its negation. The
            // largest index read is 4 × 7999 = 31996, well inside the capture.
            sp.signals[0][i] = cap.diff[size_t(i) * 4] / 2;
            sp.signals[1][i] = -cap.diff[size_t(i) * 4] / 2;
        }
        f.spice = (f.dir / "transient.tr0").string();
        fw::WriteFile(f.spice, fw::Spice(sp));
        // The commonest layout: the time and one signal.
        sp.signals.resize(1);
        f.spice_one = (f.dir / "transient_one.tr0").string();
        fw::WriteFile(f.spice_one, fw::Spice(sp));
        return f;
    }();
    return files;
}

// Throughput is the whole file size per iteration, so readers and shell commands are compared on
// the same bytes.
void SetBytes(benchmark::State& state, const std::string& path) {
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(std::filesystem::file_size(path)));
}

// Times one read per iteration through a callback with the Velk reader signature. Each iteration
// frees its own handle before the next read.
template <class Read>
void Reader(benchmark::State& state, const std::string& path, Read read) {
    for (auto _ : state) {
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        uint32_t max_points = 0;
        // A non-success status or a point count other than kSamples ends the loop at once with an
        // error, instead of timing a failed read.
        if (read(path.c_str(), &max_points, &w, &h) != Velk_SUCCESS || max_points != kSamples) {
            state.SkipWithError("read failed");
            break;
        }
        Velk_HANDLE_FREE(h);
    }
    SetBytes(state, path);
}

void Command(benchmark::State& state, const std::string& path, const char* command) {
    // The path is single-quoted for the shell and the output discarded, so only the tool's reading
    // and counting or copying remains.
    const std::string line = std::string(command) + " '" + path + "' > /dev/null";
    // std::system starts a shell and the tool on every iteration, so this floor includes process
    // start-up as well as the read.
    for (auto _ : state)
        if (std::system(line.c_str()) != 0) state.SkipWithError("command failed");
    SetBytes(state, path);
}

void BM_Text_Velk(benchmark::State& s) {
    Reader(s, Captures().csv, [](const char* p, uint32_t* n, VelkWaveform** w, VelkHandle* h) {
        return Velk_Read_Text_File(p, 0, kInterval, n, w, h);
    });
}
void BM_Text_WcL(benchmark::State& s) { Command(s, Captures().csv, "wc -l"); }
#ifdef CORVANE_TEXT_REFERENCE
// The text reader of main commit 2c7184d (bench/readers/CMakeLists.txt).
extern "C" VelkStatus Reference_2c7184d_Velk_Read_Text_File(const char*, int32_t, double, uint32_t*,
                                                            VelkWaveform**, VelkHandle*);
void BM_Text_Reference2c7184d(benchmark::State& s) {
    Reader(s, Captures().csv, [](const char* p, uint32_t* n, VelkWaveform** w, VelkHandle* h) {
        return Reference_2c7184d_Velk_Read_Text_File(p, 0, kInterval, n, w, h);
    });
}
#endif
void BM_Bin_Velk(benchmark::State& s) {
    Reader(s, Captures().bin, [](const char* p, uint32_t* n, VelkWaveform** w, VelkHandle* h) {
        double dt;
        return Velk_Read_BIN_File(p, &dt, n, w, h);
    });
}
void BM_Bin_Cat(benchmark::State& s) { Command(s, Captures().bin, "cat"); }
void BM_Wfm_Velk(benchmark::State& s) {
    Reader(s, Captures().wfm, [](const char* p, uint32_t* n, VelkWaveform** w, VelkHandle* h) {
        double dt;
        return Velk_Read_WFM_File(p, &dt, n, w, h);
    });
}
void BM_Wfm_Cat(benchmark::State& s) { Command(s, Captures().wfm, "cat"); }

void SpiceVelk(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        uint32_t n = 0;
        // Unlike Reader, no point count is compared, since these files hold kSpicePoints points
        // rather than kSamples.
        if (Velk_Read_Spice_File(path.c_str(), &kSpiceStep, &n, &w, &h) != Velk_SUCCESS) {
            state.SkipWithError("read failed");
            break;
        }
        Velk_HANDLE_FREE(h);
    }
    SetBytes(state, path);
}
// The same bytes with read() into a buffer, in this process.
void ReadBytes(benchmark::State& state, const std::string& path) {
    // One byte larger than the file. A complete read leaves got one short of the buffer size,
    // while a file longer than measured fills the buffer and fails the check below.
    std::vector<char> buffer(std::filesystem::file_size(path) + 1);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        size_t got = 0;
        ssize_t r;
        while (fd >= 0 && (r = ::read(fd, buffer.data() + got, buffer.size() - got)) > 0)
            got += size_t(r);
        if (fd >= 0) ::close(fd);
        // Keeps the compiler from discarding the reads as unused.
        benchmark::DoNotOptimize(buffer.data());
        if (got + 1 != buffer.size()) state.SkipWithError("read failed");
    }
    SetBytes(state, path);
}

void BM_Spice_Velk(benchmark::State& s) { SpiceVelk(s, Captures().spice); }
void BM_Spice_Read(benchmark::State& s) { ReadBytes(s, Captures().spice); }
void BM_SpiceOne_Velk(benchmark::State& s) { SpiceVelk(s, Captures().spice_one); }
void BM_SpiceOne_Read(benchmark::State& s) { ReadBytes(s, Captures().spice_one); }

// Real time is used because the shell commands run in child processes, whose CPU time this process
// does not count. All contenders are measured alike.
BENCHMARK(BM_Text_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef CORVANE_TEXT_REFERENCE
BENCHMARK(BM_Text_Reference2c7184d)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif
BENCHMARK(BM_Text_WcL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bin_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bin_Cat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wfm_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wfm_Cat)->Unit(benchmark::kMillisecond)->UseRealTime();
// Microseconds for the small transient files.
BENCHMARK(BM_Spice_Velk)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Spice_Read)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SpiceOne_Velk)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SpiceOne_Read)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Console output plus the reader / reference time ratios of this run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Stores each successful run's adjusted real time under its full name, which for these
    // registrations ends in /real_time. Errored runs leave no entry.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (!r.error_occurred) seconds_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Ratios print after the console table is finished. The targets are only printed beside them,
    // not enforced.
    void Finalize() override {
        ConsoleReporter::Finalize();
        Ratio("text", "BM_Text_Velk/real_time", "BM_Text_WcL/real_time", "wc -l", 6.0);
        Ratio("text", "BM_Text_Velk/real_time", "BM_Text_Reference2c7184d/real_time", "2c7184d",
              1.1);
        Ratio("bin", "BM_Bin_Velk/real_time", "BM_Bin_Cat/real_time", "cat", 3.0);
        Ratio("wfm", "BM_Wfm_Velk/real_time", "BM_Wfm_Cat/real_time", "cat", 3.0);
        Ratio("tr0", "BM_Spice_Velk/real_time", "BM_Spice_Read/real_time", "read()", 3.0);
        Ratio("tr0 one signal", "BM_SpiceOne_Velk/real_time", "BM_SpiceOne_Read/real_time",
              "read()", 3.0);
    }

  private:
    void Ratio(const char* what, const std::string& reader, const std::string& reference,
               const char* tool, double target) {
        // With repetitions, their medians.
        const auto time = [&](const std::string& name) {
            const auto median = seconds_.find(name + "_median");
            return median != seconds_.end() ? median->second : seconds_.at(name);
        };
        // If either side is missing under both its plain and its _median name, as when a benchmark
        // is filtered out, nothing is printed.
        if (!seconds_.count(reader) && !seconds_.count(reader + "_median")) return;
        if (!seconds_.count(reference) && !seconds_.count(reference + "_median")) return;
        // Reader time over reference time: 0.5 s against 0.1 s prints 5.00.
        const double ratio = time(reader) / time(reference);
        std::printf("%-4s reader / %-7s = %5.2f (target <= %.3g)\n", what, tool, ratio, target);
    }
    std::map<std::string, double> seconds_;
};

}  // namespace

// The custom reporter takes the place of the default one, so the ratios follow the table.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
