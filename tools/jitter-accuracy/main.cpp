// corvane-jitter-accuracy [output.md] [--fast]: writes the accuracy table (the full
// grid and the method's limits, or the fast suite).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "accuracy.hpp"

// Parses the arguments, where "--fast" selects the fast run and any other argument becomes the
// output path (the last one wins). The fast run shrinks the settings to 65536 UIs at 8 samples per
// UI and runs only the fast grid; otherwise the full grid runs, followed by the limit rows. Cases
// run in order and report progress on stderr. A std::exception aborts with status 1 before
// anything is written. The document goes to stdout, or to the file, where a failed stream gives
// status 1.
int main(int argc, char** argv) {
    const char* out = nullptr;
    bool fast = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--fast") == 0)
            fast = true;
        else
            out = argv[i];
    }
    accuracy::Settings s;
    if (fast) {
        s.ui_count = 65536;
        s.samples_per_ui = 8;
    }
    std::vector<accuracy::Row> rows;
    try {
        std::vector<accuracy::Case> grid = fast ? accuracy::FastGrid() : accuracy::FullGrid();
        if (!fast)
            for (accuracy::Case& c : accuracy::LimitGrid()) grid.push_back(std::move(c));
        for (const accuracy::Case& c : grid) {
            rows.push_back(accuracy::RunCase(c, s));
            std::fprintf(stderr, "%s done\n", c.name.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvane-jitter-accuracy: %s\n", e.what());
        return 1;
    }
    const std::string doc = accuracy::Document(
        rows, s, std::string("corvane-jitter-accuracy") + (fast ? " --fast" : ""));
    if (out == nullptr) {
        std::cout << doc;
        return 0;
    }
    std::ofstream f(out);
    f << doc;
    return f ? 0 : 1;
}
