// The preset test's own state and steps, shared by its measuring road
// (PresetTest.cpp) and its popup (ui/PresetTestPanel.cpp).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "velk/velk.h"

namespace corvane::app {
struct FileSelectContext;
}

namespace corvane::app::preset {

inline constexpr int kPcieCount = 11, kUsbCount = 3;
inline constexpr int kPacketsPerPreset = 8;
inline constexpr const char* kReadTitlePopup = "Preset Test File Read";
inline constexpr const char* kReadTitleCommandLine = "Preset Test";
// The rows' labels, in the popup's order.
inline constexpr std::string_view kPcieRowLabels[kPcieCount] = {"P4", "P1", "P0", "P9", "P8", "P7",
                                                                "P5", "P6", "P3", "P2", "P10"};
inline constexpr std::string_view kUsbRowLabels[kUsbCount] = {
    "Pre-Shoot + De-Emphasis (CP15)", "Pre-Shoot (CP13)", "De-Emphasis (CP14)"};

struct PresetModule {
    int kind = -1;
    double unitInterval = 1.25e-10;
    FileSelectContext* fs = nullptr;
    VelkPresetEntry* measured = nullptr;
    VelkHandle hMeasured = 0;
    VelkPresetEntry* equalised = nullptr;
    VelkHandle hEqualised = 0;
    int reducedSwing = 0;
    // Why a preset's file gave no values ("" when it gave them), and that file:
    // its results row says so, and so do the rows measured against it.
    std::array<std::string, kPcieCount> failure{}, failedFile{};
    // The table map.
    int count = kPcieCount;
    std::array<int, kPcieCount> rowPreset{};  // by row - 1
    std::array<int, kPcieCount> presetRow{};  // by preset
    // What the popup shows that the road reads again, kept whether or not
    // the popup is open (a silent run opens none): its status line, its
    // reduced-swing switch, the row a read starts at when nobody chose one,
    // and the file each row names (by row - 1).
    std::string status;
    int swingSwitch = 0;
    int chosenRow = 1;
    std::array<std::string, kPcieCount> rowFile{};
};
PresetModule& pm();

bool pcie(int kind);
// Reduced swing leaves this preset out: no value, no row.
bool left_out(int preset);
// The table whose CP fields the rows show.
const VelkPresetEntry* cp_table();
// A CP cell holds a figure when the fields were decoded, or 0xFF when the
// pattern has no start; a start whose fields do not check holds none.
bool cp_shown(const VelkPatternDecode& d);
// A preset's figure against a reference: measured only when both Vb are.
bool figure_measured(int preset, int reference);
// The kind's rows and presets.
void preset_set_kind(int kind);
VelkStatus reset_tables();
// A file was read, or a bad file has its row: there is something to reset.
bool rows_shown();
void preset_read_waveforms(int mode, const char* title);
// 0 written or nothing to write, -1 the file could not be written.
int preset_write_results_file(const std::string& folder, const std::string& name);

}  // namespace corvane::app::preset
