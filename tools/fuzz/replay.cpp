// Replays the fuzz entries without a fuzzing engine: over the writers' seeds,
// every prefix of each seed and single-byte corruptions of its headers, and
// over any corpus files named on the command line ("<target> <file>...").
// "--write-seeds <folder>" stores the seeds as a starting corpus per target.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_targets.hpp"

namespace {

const fuzz::Target* Find(const std::string& name) {
    for (const auto& t : fuzz::kTargets)
        if (name == t.name) return &t;
    return nullptr;
}

// Prefixes of the seed, and its header bytes replaced by values that turn
// counts and lengths into extremes.
size_t Mutate(const fuzz::Target& t, std::vector<uint8_t> seed) {
    size_t runs = 0;
    for (size_t n = 0; n <= seed.size(); n += n < 64 ? 1 : 11, ++runs) t.entry(seed.data(), n);
    // Header fields sit at offsets up to about 1 KB; every other byte there.
    const size_t header = std::min<size_t>(seed.size(), 1100);
    for (size_t i = 0; i < header; i += 1 + (i >= 64)) {
        const uint8_t original = seed[i];
        for (uint8_t v : {uint8_t(0x00), uint8_t(0x80), uint8_t(0xFF)}) {
            if (v == original) continue;
            seed[i] = v;
            t.entry(seed.data(), seed.size());
            ++runs;
        }
        seed[i] = original;
    }
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
        for (const auto& t : fuzz::kTargets) {
            const auto dir = std::filesystem::path(argv[2]) / t.name;
            std::filesystem::create_directories(dir);
            int i = 0;
            for (const auto& s : fuzz::Seeds(t.name)) {
                std::ofstream out(dir / ("seed" + std::to_string(i++)), std::ios::binary);
                out.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
            }
        }
        return 0;
    }
    if (argc >= 3) {
        const fuzz::Target* t = Find(argv[1]);
        if (t == nullptr) return 2;
        for (int i = 2; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            t->entry(bytes.data(), bytes.size());
        }
        return 0;
    }
    for (const auto& t : fuzz::kTargets) {
        if (argc == 2 && argv[1] != std::string(t.name)) continue;
        size_t runs = 0;
        for (const auto& seed : fuzz::Seeds(t.name)) runs += Mutate(t, seed);
        std::printf("%s: %zu inputs\n", t.name, runs);
    }
    return 0;
}
