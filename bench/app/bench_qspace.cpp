// The Q-space files: a record of 65535 points written with QSpaceWrite
// (binary) and QSpacePrint (text) against the same bytes, prepared in
// memory beforehand, written with one write and a close, in the same run and
// the same temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "views/QSpace.hpp"

namespace {

namespace fs = std::filesystem;
using namespace corvane::app;

constexpr std::uint32_t kPoints = 65535;

// A single fixture shared by all four benchmarks. It allocates and fills the record, then writes
// it once with each writer. It keeps those bytes as the references. The destructor frees the
// record and removes the folder.
struct Fixture {
    fs::path folder =
        fs::temp_directory_path() / ("corvane_bench_qspace_" + std::to_string(::getpid()));
    QSpaceRecord* record = nullptr;
    std::string binaryBytes, textBytes;
    Fixture() {
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (QSpaceAlloc(&record, kPoints, "Jitter") != 0) std::abort();
        // Bathtub-like values with full-precision digits, as a fit gives.
        for (std::uint32_t i = 0; i < kPoints; ++i) {
            // x starts at -3.3e-11 and steps by 1.7e-15. At i = 65534 it reaches about 7.84e-11,
            // so pdLeftX runs from 2.33e-10 down to about 1.22e-10.
            const double x = -3.3e-11 + i * 1.7e-15;
            record->pdLeftX[i] = 2e-10 - x;
            record->pdLeftY[i] = std::sqrt(double(i) + 0.3) - 7.1;
            record->pdRightX[i] = x;
            record->pdRightY[i] = std::log1p(double(i)) * 1.37 - 8.9;
        }
        // Both sides get the same five fit coefficients, 1/3 through 1/7.
        for (int k = 0; k < 5; ++k) record->adLeftFit[k] = record->adRightFit[k] = 1.0 / (k + 3);
        // The reference bytes are the writers' own output.
        const fs::path b = folder / "ref.qsp", t = folder / "ref.txt";
        // Any writer failure aborts, since every benchmark's reference bytes and byte counts come
        // from these two files.
        if (QSpaceWrite(record, b.c_str()) != 0 || QSpacePrint(record, t.c_str()) != 0)
            std::abort();
        binaryBytes = read(b);
        textBytes = read(t);
    }
    ~Fixture() {
        QSpaceFree(record);
        fs::remove_all(folder);
    }
    // Sizes the string from file_size and requires one read to return every byte, aborting
    // otherwise.
    static std::string read(const fs::path& p) {
        std::string s(fs::file_size(p), '\0');
        const int fd = ::open(p.c_str(), O_RDONLY);
        if (fd < 0 || ::read(fd, s.data(), s.size()) != ssize_t(s.size())) std::abort();
        ::close(fd);
        return s;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One open, one write, one close. flags chooses truncate or append, and new files get mode 0644. A
// short or failed write aborts.
void write_once(const fs::path& p, const std::string& bytes, int flags) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) std::abort();
    ::close(fd);
}

void BM_QSpaceWrite(benchmark::State& state) {
    auto& f = fixture();
    const fs::path p = f.folder / "q.qsp";
    for (auto _ : state)
        if (QSpaceWrite(f.record, p.c_str()) != 0) state.SkipWithError("write failed");
    // Counts the reference file's size for each iteration, so throughput is measured in the bytes
    // QSpaceWrite produced earlier.
    state.SetBytesProcessed(state.iterations() * std::int64_t(f.binaryBytes.size()));
}

void BM_BinaryReference(benchmark::State& state) {
    auto& f = fixture();
    const fs::path p = f.folder / "r.qsp";
    // O_TRUNC makes each iteration replace the whole file rather than overwrite its start.
    for (auto _ : state) write_once(p, f.binaryBytes, O_TRUNC);
    state.SetBytesProcessed(state.iterations() * std::int64_t(f.binaryBytes.size()));
}

// The text form appends: each iteration starts from an empty file, for both.
void BM_QSpacePrint(benchmark::State& state) {
    auto& f = fixture();
    const fs::path p = f.folder / "q.txt";
    for (auto _ : state) {
        // The removal happens with timing paused, so only the print is measured.
        state.PauseTiming();
        fs::remove(p);
        state.ResumeTiming();
        if (QSpacePrint(f.record, p.c_str()) != 0) state.SkipWithError("print failed");
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(f.textBytes.size()));
}

void BM_TextReference(benchmark::State& state) {
    auto& f = fixture();
    const fs::path p = f.folder / "r.txt";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(p);
        state.ResumeTiming();
        // O_APPEND on a freshly removed file matches the appending text writer starting from
        // empty.
        write_once(p, f.textBytes, O_APPEND);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(f.textBytes.size()));
}

BENCHMARK(BM_QSpaceWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BinaryReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QSpacePrint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextReference)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
