// The preset road from the command line: the results file, the kinds, folder
// mode, the rate without /ui, and what cannot be recorded.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <map>
#include <regex>
#include <tuple>

#include "FileSelect.hpp"
#include "GenerateReport.hpp"
#include "PresetTest.hpp"
#include "analysis/filewriters/filewriters.hpp"
#include "app_fixture.hpp"
#include "support/build_info.hpp"
#include "jitterMain.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"
#include "velk/readers.h"
#include "velk/transmitter.h"

namespace {

using namespace corvane::app;
using corvane_test::Cells;
using corvane_test::Lines;
using corvane_test::ReadFile;
namespace ui = corvane::ui;
namespace fs = std::filesystem;
namespace fw = filewriters;

constexpr std::array<const char*, 11> kRowLabels = {"P4", "P1", "P0", "P9", "P8", "P7",
                                                    "P5", "P6", "P3", "P2", "P10"};
constexpr const char* kVersion = "4.0.51";

class PresetCommandLineTest : public corvane_test::AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        data_ = root_ / "data";
        fs::create_directories(data_);
        PresetSetReducedSwing(0);
    }
    void TearDown() override {
        PresetFreeTables();
        AppTest::TearDown();
    }
    // SWF captures of these presets: <stem>_P<n>_<leg>_.swf.
    void WriteSwf(siggen::PresetSet set, std::vector<int> presets, bool pair = false) {
        siggen::PresetRunSpec spec;
        spec.presets = std::move(presets);
        spec.pair = pair;
        for (const auto& c : siggen::preset_captures(set, spec)) {
            const float dt = float(c.capture.sample_interval_s);
            const auto name = [&](const char* leg) {
                return (data_ / ("tx_P" + std::to_string(c.preset) + "_" + leg + "_.swf")).string();
            };
            if (pair) {
                fw::WriteFile(name("p"), fw::Swf(c.capture.pos, dt));
                fw::WriteFile(name("n"), fw::Swf(c.capture.neg, dt));
            } else {
                fw::WriteFile(name("d"), fw::Swf(c.capture.diff, dt));
            }
            vb_[c.preset] = c.capture.truth.level_high_v - c.capture.truth.level_low_v;
        }
    }
    std::vector<std::string> Rows(const std::string& name = kPresetResultsName) {
        return Lines(ReadFile(data_ / name));
    }
    fs::path data_;
    std::map<int, double> vb_;
};

// The exact file, in a subprocess as a lab runs it, against the same library
// calls made directly.
TEST_F(PresetCommandLineTest, ExactResultsFileAndAppend) {
    // 10 ps samples in CSV with one title line: /h 1 /si 10.
    std::array<VelkPresetEntry, 11> direct{};
    VelkPresetEntry* table = direct.data();
    VelkHandle none = 0;
    ASSERT_EQ(Velk_RESET_PRESETS(1, 11, nullptr, &table, &none), 0u);
    for (int p : {4, 5, 6}) {
        auto c = siggen::preset_config(siggen::PresetSet::gen3, p, {});
        c.sample_interval_s = 10e-12;
        const auto cap = siggen::generate_nrz(c);
        const auto path = data_ / ("tx_P" + std::to_string(p) + "_d_.csv");
        fw::WriteFile(path.string(), fw::Text(cap.diff, 10e-12, {.header = {"title"}}));
        std::uint32_t n = 64'000'000;
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        ASSERT_EQ(Velk_Read_Text_File(path.c_str(), 1, 10e-12, &n, &w, &h), 0u);
        ASSERT_EQ(Velk_CALCULATE_Vb(&w, p, 125e-12, 64, 75, 57, 62, table), 0u);
        Velk_HANDLE_FREE(h);
    }
    ASSERT_EQ(Velk_CALCULATE_PRESET_RESULTS(11, table), 0u);

    const fs::path binary = program_ / "corvane";
    fs::copy_file(corvane_test::build::app_binary(), binary);
    const std::string command =
        "cd / && env -u DISPLAY -u WAYLAND_DISPLAY TZ=UTC XDG_CONFIG_HOME='" + config_.string() +
        "' ASAN_OPTIONS=detect_leaks=0 '" + binary.string() + "' /P /d '" + data_.string() +
        "' /h 1 /si 10 /s tx_P4_d_.csv tx_P5_d_.csv tx_P6_d_.csv >/dev/null 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::string expected =
        "File Name\tPreset\tPass / Fail\tVb (mV)\tPreshoot (dB)\tDe-emphasis (dB)\tCP "
        "Preset\tCP Lane\tCorvane Version\tTemplate\tDate\tTime\n";
    for (std::size_t r = 0; r < 11; ++r) {
        const int p = kPresetPcieRowPreset[r];
        const VelkPresetEntry& e = table[p];
        if (p < 4 || p > 6) {
            expected += FormatC(
                "\t%s\tNot measured: no file was given for it\t\t\t\t\t\t%s"
                "\tTEMPLATE\tDATE\n",
                kRowLabels[r], kVersion);
            continue;
        }
        // A preset without a reference for a figure has no such figure.
        const auto figure = [](int ref, double value) {
            return ref < 0 ? std::string() : FormatC("%#.12lg", value);
        };
        expected += FormatC("%s\t%s\t%s\t%#.12lg\t%s\t%s\t%d\t%d\t%s\tTEMPLATE\tDATE\n",
                            (data_ / ("tx_P" + std::to_string(p) + "_d_.csv")).c_str(),
                            kRowLabels[r], e.iResult == 1 ? "Pass" : "Fail", e.dVb * 1000.0,
                            figure(e.iPreshootRef, e.dPreshoot).c_str(),
                            figure(e.iDeemphasisRef, e.dDeemphasis).c_str(),
                            e.sPatternDecode.ucPreset, e.sPatternDecode.ucLane, kVersion);
    }
    expected += "\n";
    Velk_HANDLE_FREE(none);
    // The template column has no template here; the date and time are UTC now.
    const std::regex when(R"(\t \\ \t\d\d/\d\d/\d\d\t\d\d:\d\d:\d\d\n)");
    const std::string got =
        std::regex_replace(ReadFile(data_ / kPresetResultsName), when, "\tTEMPLATE\tDATE\n");
    EXPECT_EQ(got, expected);

    // A second run appends its block without a second header.
    status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string twice =
        std::regex_replace(ReadFile(data_ / kPresetResultsName), when, "\tTEMPLATE\tDATE\n");
    EXPECT_EQ(twice, expected + expected.substr(expected.find('\n') + 1));
}

TEST_F(PresetCommandLineTest, KindsFolderModeAndRate) {
    // USB: three rows with "N/A" in the CP columns.
    WriteSwf(siggen::PresetSet::usb, {});
    ASSERT_EQ(Run({"/SM", "/P_TXEqUSB3.1", "/d", data_.string(), "/s"}), 0);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 1; i <= 3; ++i) {
        const auto cells = Cells(rows[std::size_t(i)]);
        EXPECT_EQ(cells[6], "N/A");
        EXPECT_EQ(cells[7], "N/A");
        EXPECT_FALSE(cells[0].empty());
    }
    EXPECT_DOUBLE_EQ(PresetUnitInterval(), 1e-10);

    // Gen4 without /ui: measured at 62.5 ps, pairs in folder mode.
    fs::remove_all(data_);
    fs::create_directories(data_);
    WriteSwf(siggen::PresetSet::gen4, {4, 1}, true);
    ui::ResetRunTime();
    ASSERT_EQ(Run({"/SM", "/P_PCIe4", "/o", "g4.txt", "/d", data_.string(), "/p"}), 0);
    EXPECT_DOUBLE_EQ(PresetUnitInterval(), 62.5e-12);
    rows = Rows("g4.txt");
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(Cells(rows[1])[0], (data_ / "tx_P4_p_.swf").string());
    EXPECT_EQ(Cells(rows[2])[2], "Pass");  // P1 against P4
    EXPECT_NEAR(std::stod(Cells(rows[1])[3]), vb_[4] * 1000, vb_[4]);

    // Reduced swing: no rows for P0, P2, P7, P8 and P10.
    ui::ResetRunTime();
    ASSERT_EQ(Run({"/SM", "/P_PCIe3_RS", "/o", "rs.txt", "/d", data_.string(), "/p"}), 0);
    rows = Rows("rs.txt");
    ASSERT_EQ(rows.size(), 8u);  // header, 6 rows, blank
    for (std::size_t i = 1; i < 7; ++i)
        for (const char* gone : {"P0", "P2", "P7", "P8", "P10"}) EXPECT_NE(Cells(rows[i])[1], gone);
}

// A file naming a preset past the kind's rows (P3 to P10 on the USB road,
// which has three) has no row: it is measured and shown nowhere, and the
// kind's own rows are written as without it.
TEST_F(PresetCommandLineTest, AFileNamingAPresetPastTheKindsRowsHasNoRow) {
    WriteSwf(siggen::PresetSet::usb, {});
    std::vector<std::vector<std::string>> alone;
    for (const bool silent : {true, false}) {
        for (const char* extra : {"", "tx_P3_d_.swf", "tx_P10_d_.swf"}) {
            SCOPED_TRACE(std::string(extra) + (silent ? " /SM" : ""));
            if (*extra) fs::copy_file(data_ / "tx_P2_d_.swf", data_ / extra);
            fs::remove(data_ / kPresetResultsName);
            ui::ResetRunTime();
            std::vector<std::string> line = {"/P_TXEqUSB3.1", "/d", data_.string(), "/s"};
            if (silent) line.insert(line.begin(), "/SM");
            ASSERT_EQ(Run(line), 0);
            const auto rows = Rows();
            ASSERT_EQ(rows.size(), 5u);
            std::vector<std::vector<std::string>> measured;
            for (std::size_t i = 1; i <= 3; ++i) {
                auto cells = Cells(rows[i]);
                cells.resize(6);  // the figures, not the time of the run
                measured.push_back(cells);
            }
            if (alone.empty()) alone = measured;
            EXPECT_EQ(measured, alone);
            if (*extra) fs::remove(data_ / extra);
        }
    }
}

TEST_F(PresetCommandLineTest, WhatCannotBeRecorded) {
    // No data type: logged, nothing written, exit 2.
    ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/c", "x"}), 2);
    EXPECT_FALSE(fs::exists(data_ / kPresetResultsName));
    // A results file that cannot be opened: the message, exit 2.
    WriteSwf(siggen::PresetSet::gen3, {4});
    ui::ResetRunTime();
    const std::string bad = (root_ / "missing" / "r.txt").string();
    ASSERT_EQ(Run({"/SM", "/P", "/o", bad, "/d", data_.string(), "/s"}), 2);
    const std::string log = ReadFile(program_ / kErrorLogName);
    EXPECT_NE(log.find("Can't open file \"" + bad + "\" for write: No such file or directory."),
              std::string::npos);
    // Without /t no full-test row reaches the results file: only preset rows.
    ui::ResetRunTime();
    ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/s"}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[0].substr(0, 10), "File Name\t");
    for (std::size_t i = 1; i < 12; ++i) EXPECT_EQ(Cells(rows[i]).size(), 12u) << i;
}

// A corrupt and an empty file in a folder run: each gets a row saying why, and
// every good file after them is measured against the reference it needs; a
// file cut short is logged, and below one repetition of the pattern says so.
TEST_F(PresetCommandLineTest, BadFilesCostOnlyTheirOwnRows) {
    WriteSwf(siggen::PresetSet::gen3, {});
    const auto file = [&](int p) { return data_ / ("tx_P" + std::to_string(p) + "_d_.swf"); };
    fw::WriteFile(file(3).string(), "CORR");  // shorter than a header
    fw::WriteFile(file(6).string(), "");
    const std::uint64_t count = (fs::file_size(file(5)) - 12) / 4;
    const std::uint64_t kept = count * 17 / 1000;
    fs::resize_file(file(5), 12 + kept * 4);

    // The references and limits of a fresh Gen3 table.
    std::array<VelkPresetEntry, 11> references{};
    VelkPresetEntry* table = references.data();
    VelkHandle none = 0;
    ASSERT_EQ(Velk_RESET_PRESETS(1, 11, nullptr, &table, &none), 0u);
    Velk_HANDLE_FREE(none);

    ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/s"}), 0);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 13u);
    for (std::size_t r = 0; r < 11; ++r) {
        const int p = kPresetPcieRowPreset[r];
        SCOPED_TRACE("P" + std::to_string(p));
        const auto cells = Cells(rows[r + 1]);
        ASSERT_EQ(cells.size(), 12u);
        EXPECT_EQ(cells[0], file(p).string());
        EXPECT_EQ(cells[1], kRowLabels[r]);
        if (p == 3 || p == 6) {
            // The reader's own message in the verdict cell, no figures.
            EXPECT_NE(cells[2].find(file(p).string()), std::string::npos) << cells[2];
            EXPECT_EQ(cells[3], "");
            continue;
        }
        if (p == 5) {
            // Cut to 1.7 % (the pattern's start and less than a repetition): not measured.
            EXPECT_NE(cells[2].find("one start of the compliance pattern"), std::string::npos)
                << cells[2];
            EXPECT_EQ(cells[3], "");
            continue;
        }
        // A preset measured against a bad file has no reference Vb.
        const VelkPresetEntry& e = table[p];
        const auto bad = [](int ref) { return ref == 3 || ref == 5 || ref == 6; };
        const bool orphan = bad(e.iPreshootRef) || bad(e.iDeemphasisRef);
        EXPECT_EQ(cells[2].substr(0, 10), orphan ? "Incomplete" : "Pass");
        // The window averages steady samples of a noise-free run (0.1 %).
        EXPECT_NEAR(std::stod(cells[3]), vb_[p] * 1000.0, vb_[p] * 1000.0 * 1e-3);
    }
    const std::string log = ReadFile(data_ / kErrorLogName);
    for (int p : {3, 6}) EXPECT_NE(log.find(file(p).string() + "\t"), std::string::npos) << log;
    EXPECT_NE(log.find("\"" + file(5).string() + "\" holds " + std::to_string(kept) + " of the " +
                       std::to_string(count) + " samples its header gives."),
              std::string::npos)
        << log;
}

// The Template cell names the template whose values the run used: none
// without /t, whatever template the restored settings select.
TEST_F(PresetCommandLineTest, TemplateCellNamesWhatRan) {
    CopyShippedTemplates();
    WriteSwf(siggen::PresetSet::gen3, {4});
    ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/s"}), 0);
    auto cells = Cells(Rows()[1]);
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(cells[9], " \\ ");
    fs::remove(data_ / kPresetResultsName);
    ui::ResetRunTime();
    ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/t", "PCIe_8GT/Presets", "/s"}), 0);
    cells = Cells(Rows()[1]);
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(cells[9], "PCIe_8GT \\ Presets.dat");
}

// A reference preset without Vb: each row measured against it keeps what was
// measured, leaves the figure it costs empty and names the file and why; the
// log says which figures each missing reference cost.
TEST_F(PresetCommandLineTest, MissingReferenceNamesItsFileAndWhy) {
    enum class Harm { Corrupt, Empty, Missing, WrongRate };
    const struct Case {
        const char* name;
        int preset;
        Harm harm;
        const char* why;  // in every dependent row
    } cases[] = {
        {"corrupt P3", 3, Harm::Corrupt, "tx_P3_d_.swf"},
        {"corrupt P2", 2, Harm::Corrupt, "tx_P2_d_.swf"},
        {"empty P5", 5, Harm::Empty, "tx_P5_d_.swf"},
        {"empty P6", 6, Harm::Empty, "tx_P6_d_.swf"},
        {"missing P4", 4, Harm::Missing, "no file named \"*_P4_d_*.*\" in the folder"},
        {"unreadable P4", 4, Harm::Empty, "tx_P4_d_.swf"},
        {"P4 at 16 GT/s", 4, Harm::WrongRate, "off the 125 ps the preset test measures at"},
    };
    const auto file = [&](int p) { return data_ / ("tx_P" + std::to_string(p) + "_d_.swf"); };
    std::array<VelkPresetEntry, 11> table{};
    VelkPresetEntry* t = table.data();
    VelkHandle none = 0;
    ASSERT_EQ(Velk_RESET_PRESETS(1, 11, nullptr, &t, &none), 0u);
    Velk_HANDLE_FREE(none);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(data_);
        fs::create_directories(data_);
        WriteSwf(siggen::PresetSet::gen3, {});
        const std::string bad = file(c.preset).string();
        switch (c.harm) {
            case Harm::Corrupt: fw::WriteFile(bad, "CORR"); break;
            case Harm::Empty: fw::WriteFile(bad, ""); break;
            case Harm::Missing: fs::remove(bad); break;
            case Harm::WrongRate: {
                const auto cap =
                    siggen::preset_captures(siggen::PresetSet::gen4, {.presets = {c.preset}})[0]
                        .capture;
                fw::WriteFile(bad, fw::Swf(cap.diff, float(cap.sample_interval_s)));
                break;
            }
        }
        ui::ResetRunTime();
        ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/s"}), 0);
        const auto rows = Rows();
        ASSERT_EQ(rows.size(), 13u);
        const std::string log = ReadFile(data_ / kErrorLogName);
        int dependents = 0;
        for (std::size_t r = 0; r < 11; ++r) {
            const int p = kPresetPcieRowPreset[r];
            if (p == c.preset) continue;
            SCOPED_TRACE("P" + std::to_string(p));
            const auto cells = Cells(rows[r + 1]);
            ASSERT_EQ(cells.size(), 12u);
            EXPECT_NEAR(std::stod(cells[3]), vb_[p] * 1000.0, vb_[p] * 1000.0 * 1e-3);
            const VelkPresetEntry& e = table[p];
            bool orphan = false;
            for (const auto& [ref, cell, figure] : {std::tuple{e.iPreshootRef, 4, "preshoot"},
                                                    {e.iDeemphasisRef, 5, "de-emphasis"}}) {
                if (ref < 0) {
                    EXPECT_EQ(cells[std::size_t(cell)], "") << figure;
                } else if (ref == c.preset) {
                    orphan = true;
                    EXPECT_EQ(cells[std::size_t(cell)], "") << figure;  // no 0.000 dB
                    EXPECT_NE(cells[2].find(std::string("no ") + figure + ": its reference P" +
                                            std::to_string(ref) + " was not measured ("),
                              std::string::npos)
                        << cells[2];
                } else {
                    // Measured against a good reference: the generator's levels (0.01 dB).
                    const double want = cell == 4 ? 20 * std::log10(vb_[ref] / vb_[p])
                                                  : 20 * std::log10(vb_[p] / vb_[ref]);
                    EXPECT_NEAR(std::stod(cells[std::size_t(cell)]), want, 0.01) << figure;
                }
            }
            dependents += orphan;
            if (orphan) {
                EXPECT_EQ(cells[2].substr(0, 12), "Incomplete: ");
                EXPECT_NE(cells[2].find(c.why), std::string::npos) << cells[2];
                EXPECT_NE(log.find("\tP" + std::to_string(c.preset) + " was not measured ("),
                          std::string::npos)
                    << log;
            } else {
                EXPECT_EQ(cells[2], "Pass");
            }
        }
        EXPECT_EQ(dependents, c.preset == 4 ? 8 : 1);
    }
}

// A folder run names what it looked for: in the rows it could not fill and in
// the log beside the data; a preset held only in another format is read, one
// held in two formats is read once and the other file is logged.
TEST_F(PresetCommandLineTest, FolderRunNamesWhatItLookedFor) {
    // No preset file at all.
    fw::WriteFile((data_ / "notes.txt").string(), "x");
    ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/s"}), 0);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 13u);
    for (std::size_t r = 0; r < 11; ++r)
        EXPECT_EQ(Cells(rows[r + 1])[2], "Not measured: no file named \"*_P" +
                                             std::to_string(kPresetPcieRowPreset[r]) +
                                             "_d_*.*\" in the folder");
    std::string log = ReadFile(data_ / kErrorLogName);
    EXPECT_NE(log.find("Looked for differential files (/s) named \"*_P<preset>_d_*.*\"."),
              std::string::npos)
        << log;

    // P/N pairs read as differential files: the log names the pairs and /p.
    fs::remove_all(data_);
    fs::create_directories(data_);
    WriteSwf(siggen::PresetSet::gen3, {4, 5}, true);
    ui::ResetRunTime();
    ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/s"}), 0);
    log = ReadFile(data_ / kErrorLogName);
    EXPECT_NE(log.find("The folder holds P/N pair files (/p) such as \"tx_P4_p_.swf\"."),
              std::string::npos)
        << log;
    // Given with /p they are measured.
    fs::remove(data_ / kPresetResultsName);
    ui::ResetRunTime();
    ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/p"}), 0);
    EXPECT_EQ(Cells(Rows()[7])[2], "Pass");  // P5 against P4

    // P7 only in CSV beside SWFs; P5 in both.
    fs::remove_all(data_);
    fs::create_directories(data_);
    WriteSwf(siggen::PresetSet::gen3, {2, 4, 5});
    for (int p : {5, 7}) {
        const auto cap =
            siggen::preset_captures(siggen::PresetSet::gen3, {.presets = {p}})[0].capture;
        siggen::write_text((data_ / ("tx_P" + std::to_string(p) + "_d_.csv")).string(), cap.diff,
                           cap.sample_interval_s, ',');
        vb_[p] = cap.truth.level_high_v - cap.truth.level_low_v;
    }
    ui::ResetRunTime();
    ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/s"}), 0);
    rows = Rows();
    ASSERT_EQ(rows.size(), 13u);
    const auto p7 = Cells(rows[6]);
    EXPECT_EQ(p7[0], (data_ / "tx_P7_d_.csv").string());
    EXPECT_EQ(p7[2], "Pass");  // preshoot against P2, de-emphasis against P5
    EXPECT_NEAR(std::stod(p7[3]), vb_[7] * 1000.0, vb_[7] * 1000.0 * 1e-3);
    EXPECT_EQ(Cells(rows[7])[0], (data_ / "tx_P5_d_.swf").string());
    log = ReadFile(data_ / kErrorLogName);
    EXPECT_NE(log.find("\"" + (data_ / "tx_P5_d_.csv").string() +
                       "\" is passed over: its preset is read from \"" +
                       (data_ / "tx_P5_d_.swf").string() + "\"."),
              std::string::npos)
        << log;
}

// A file named for one data type given as another: its row says so, with the
// switch that reads it; a switch after /s is never its file.
TEST_F(PresetCommandLineTest, FilesAndSwitchesAreTakenForWhatTheyAre) {
    WriteSwf(siggen::PresetSet::gen3, {4, 5}, true);
    ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/s", "tx_P4_p_.swf", "tx_P5_n_.swf"}), 0);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 13u);
    for (const auto& [row, file, leg] :
         {std::tuple{1, "tx_P4_p_.swf", "positive leg of a P/N pair (\"_p_\")"},
          {7, "tx_P5_n_.swf", "negative leg of a P/N pair (\"_n_\")"}}) {
        const auto cells = Cells(rows[std::size_t(row)]);
        EXPECT_EQ(cells[2], "\"" + (data_ / file).string() + "\" is named as the " + leg +
                                ", and this run reads differential files (/s); give it among "
                                "P/N pair files (/p).");
        EXPECT_EQ(cells[3], "");
    }

    CopyShippedTemplates();
    fs::remove_all(data_);
    fs::create_directories(data_);
    WriteSwf(siggen::PresetSet::gen3, {});
    ui::ResetRunTime();
    ASSERT_EQ(Run({"/SM", "/P", "/d", data_.string(), "/s", "/t", "PCIe_8GT/Presets"}), 0);
    rows = Rows();
    ASSERT_EQ(rows.size(), 13u);
    for (std::size_t r = 1; r < 12; ++r) {
        const auto cells = Cells(rows[r]);
        EXPECT_EQ(cells[2], "Pass") << rows[r];
        EXPECT_EQ(cells[9], "PCIe_8GT \\ Presets.dat");
    }
}

}  // namespace

// A results file named for a capture the run reads, or for any existing file
// that is no preset results file, is refused before anything is measured:
// exit 2, the reason on stderr and in the log beside it, every file's bytes
// as they were. Rows were once appended to the capture, exit 0.
TEST_F(PresetCommandLineTest, ResultsFileThatIsNoResultsFileIsRefusedUntouched) {
    WriteSwf(siggen::PresetSet::gen3, {4, 5});
    fw::WriteFile((data_ / "notes.txt").string(), "Bench notes: lane 0, 25 C\n");
    const std::string p4 = (data_ / "tx_P4_d_.swf").string();
    struct Case {
        std::vector<std::string> args;  // after /d DATA
        const char* why;
    } const cases[] = {
        {{"/o", "tx_P4_d_.swf", "/s"}, "not a preset results file"},  // folder mode
        {{"/o", p4, "/s"}, "not a preset results file"},
        {{"/o", "tx_P5_d_.swf", "/s", "tx_P4_d_.swf", "tx_P5_d_.swf"}, "this run reads"},
        {{"/o", p4, "/s", "tx_P4_d_.swf", "tx_P5_d_.swf"}, "this run reads"},
        {{"/o", "notes.txt", "/s"}, "not a preset results file"},
    };
    const auto snapshot = [&] {
        std::map<std::string, std::string> bytes;
        for (const auto& e : fs::directory_iterator(data_))
            if (e.path().filename() != kErrorLogName)
                bytes[e.path().filename().string()] = ReadFile(e.path());
        return bytes;
    };
    const auto before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + std::to_string(c.args.size()));
        fs::remove(data_ / kErrorLogName);
        ui::ResetRunTime();
        std::vector<std::string> args = {"/SM", "/P", "/d", data_.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        testing::internal::CaptureStderr();
        const int code = Run(args);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 2);
        EXPECT_NE(err.find("no row is appended to it and nothing was measured"), std::string::npos)
            << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
        EXPECT_EQ(snapshot(), before);
        const std::string log = ReadFile(data_ / kErrorLogName);
        EXPECT_NE(log.find("Name another results file with /o."), std::string::npos) << log;
    }
}

// Every line a preset run logs names the template it measures with: the one
// /t names, else none and the kind's built-in limits. Lines about a file once
// left the name empty, and the limit lines named the template the saved
// settings select, which did not run.
TEST_F(PresetCommandLineTest, EveryLogLineNamesTheTemplateItMeasuresWith) {
    CopyShippedTemplates();
    WriteSwf(siggen::PresetSet::gen3, {4, 5, 7});
    // A capture cut short is logged by its file.
    const fs::path cut = data_ / "tx_P7_d_.swf";
    fs::resize_file(cut, 12 + (fs::file_size(cut) - 12) / 4 / 2 * 4);
    struct Case {
        std::vector<std::string> t;
        const char* technology;
        const char* name;
    } const cases[] = {
        {{}, "", "none (the built-in PCIe Gen3 Full Swing preset limits)"},
        {{"/t", "PCIe_8GT/Presets"}, "PCIe_8GT", "Presets.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(data_ / kErrorLogName);
        fs::remove(data_ / kPresetResultsName);
        ui::ResetRunTime();
        std::vector<std::string> args = {"/SM", "/P", "/d", data_.string()};
        args.insert(args.end(), c.t.begin(), c.t.end());
        args.push_back("/s");
        ASSERT_EQ(Run(args), 0);
        const auto lines = Lines(ReadFile(data_ / kErrorLogName));
        ASSERT_GT(lines.size(), 1u);
        std::size_t limits = 0, others = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto cells = Cells(lines[i]);
            ASSERT_GE(cells.size(), 5u) << lines[i];
            EXPECT_EQ(cells[1], c.technology) << lines[i];
            EXPECT_EQ(cells[2], c.name) << lines[i];
            ++(cells[3] == "Limit" ? limits : others);
        }
        EXPECT_GT(limits, 0u);
        EXPECT_GT(others, 0u);
    }
}
