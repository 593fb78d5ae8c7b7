// Whole-program scenarios that must leave no block of either library in use.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "brellix/brellix.h"
#include "corvane/ui/ui.hpp"
#include "siggen/siggen.hpp"
#include "velk/readers.h"
#include "velk/velk.h"

namespace corvane_test {

// Blocks a library can still hand out: every slot minus those in use.
inline int FreeVelkSlots() {
    std::vector<VelkHandle> taken;
    for (;;) {
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        if (VELK_STATUS_IS_ERROR(Velk_Get_Waveform(1, nullptr, 1e-12, &w, &h)) || h == 0) break;
        taken.push_back(h);
    }
    for (VelkHandle h : taken) Velk_HANDLE_FREE(h);
    return int(taken.size());
}
inline int FreeBrellixSlots() {
    std::vector<BrellixHandle> taken;
    const double crossings[] = {0, 10};
    for (;;) {
        double* values = nullptr;
        BrellixHandle h = 0;
        if (Brellix_JITTER_VALUES(2, crossings, nullptr, 0, 1, 1e-10, 1e-11, &values, &h) < 0 ||
            h == 0)
            break;
        taken.push_back(h);
    }
    for (BrellixHandle h : taken) Brellix_HANDLE_FREE(h);
    return int(taken.size());
}

// A capture read back through the library for a direct driver call; the
// record is released at the end of the scope.
struct ReadBack {
    explicit ReadBack(const fs::path& file) {
        double dt = 0;
        std::uint32_t n = 0;
        status = Velk_Read_SWF_File(file.c_str(), &dt, &n, &w, &h);
    }
    ~ReadBack() {
        if (h) Velk_HANDLE_FREE(h);
    }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;
    VelkWaveform* w = nullptr;
    VelkHandle h = 0;
    VelkStatus status = 0;
};

// A report row by its header's column names.
struct Row {
    std::map<std::string, std::string> cells;
    double Num(const std::string& column) const { return std::stod(cells.at(column)); }
    const std::string& operator[](const std::string& column) const { return cells.at(column); }
};
// The rows of a report, each under the titles above it; lines before the
// first titles are skipped.
inline std::vector<Row> ReportRows(const fs::path& report) {
    const auto lines = Lines(ReadFile(report));
    std::size_t first = 0;
    while (first < lines.size() && !lines[first].starts_with("File Name\t")) ++first;
    std::vector<Row> rows;
    if (first == lines.size()) return rows;
    auto header = Cells(lines[first]);
    for (std::size_t i = first + 1; i < lines.size(); ++i) {
        const auto cells = Cells(lines[i]);
        if (lines[i].starts_with("File Name\t")) {
            header = cells;
            continue;
        }
        EXPECT_EQ(cells.size(), header.size()) << lines[i];
        Row r;
        for (std::size_t k = 0; k < header.size() && k < cells.size(); ++k)
            r.cells[header[k]] = cells[k];
        rows.push_back(r);
    }
    return rows;
}

// A generator capture written into dir as cap.swf, or as the pair p.swf and
// n.swf; the file switches that name it.
inline std::vector<std::string> Differential(const fs::path& dir, const siggen::NrzConfig& c) {
    const siggen::Capture cap = siggen::generate_nrz(c);
    siggen::write_swf((dir / "cap.swf").string(), cap.diff, cap.sample_interval_s);
    return {"/s", "cap.swf"};
}
template <class Cap>
std::vector<std::string> Pair(const fs::path& dir, const Cap& cap) {
    siggen::write_swf((dir / "p.swf").string(), cap.pos, cap.sample_interval_s);
    siggen::write_swf((dir / "n.swf").string(), cap.neg, cap.sample_interval_s);
    return {"/p", "p.swf", "/n", "n.swf"};
}

// A nominal capture's settings: 25 ps samples, 4000 bits of PRBS7, a 1 V
// swing with -3.5 dB de-emphasis, 1 ps RJ; the shipped full templates pass it.
inline siggen::NrzConfig NominalNrz(double ui, std::uint64_t seed = 1) {
    siggen::NrzConfig c;
    c.ui_s = ui;
    c.sample_interval_s = 25e-12;
    c.bits = 4000;
    c.swing_v = 1.0;
    c.eq = siggen::tx_eq_from_db(0, -3.5);
    c.edge.rise_2080_s = 60e-12;
    c.jitter.rj_rms_s = 1e-12;
    c.seed = seed;
    return c;
}

class RoadTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        velkFree_ = FreeVelkSlots();
        brellixFree_ = FreeBrellixSlots();
    }
    void TearDown() override {
        // No block of either library outlives a scenario.
        EXPECT_EQ(FreeVelkSlots(), velkFree_);
        EXPECT_EQ(FreeBrellixSlots(), brellixFree_);
        AppTest::TearDown();
    }
    // After a first analysis: the analysis library keeps its working state
    // between runs, which is not the program's to release.
    void Rebaseline() {
        velkFree_ = FreeVelkSlots();
        brellixFree_ = FreeBrellixSlots();
    }
    int velkFree_ = 0, brellixFree_ = 0;
};

// Whole runs with the shipped templates on captures written into data_.
class ShippedRoadTest : public RoadTest {
  protected:
    void SetUp() override {
        RoadTest::SetUp();
        CopyShippedTemplates();
        data_ = root_ / "data";
        fs::create_directories(data_);
    }
    // The report row of one run of `templ` on `files` (the capture's file switches).
    Row RunTemplate(const char* templ, const std::vector<std::string>& files) {
        fs::remove(data_ / "r.txt");
        std::vector<std::string> args =
            SilentUnlessShown({"/f", "/d", data_.string(), "/o", "r.txt", "/t", templ});
        args.insert(args.end(), files.begin(), files.end());
        corvane::ui::ResetRunTime();
        EXPECT_EQ(Run(args), 0);
        // The library keeps its last general run's working state until the
        // next run replaces it: the first run sets the baseline.
        if (!warmed_) Rebaseline();
        warmed_ = true;
        const auto rows = ReportRows(data_ / "r.txt");
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? Row{} : rows[0];
    }
    fs::path data_;
    bool warmed_ = false;
};

// Runs of the shipped 8 GT/s base template on capture files in data_.
class BaseTemplateTest : public ShippedRoadTest {
  protected:
    Row RunBaseTemplate(const std::vector<std::string>& files) {
        return RunTemplate("PCIe_8GT/Base", files);
    }
};

}  // namespace corvane_test
