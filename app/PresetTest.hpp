// The preset test: Vb, preshoot and de-emphasis of a transmitter's presets,
// one capture per preset, judged against the preset table, with the preset
// and lane the compliance pattern carries. Runs as a modal popup or from the
// command line, and appends its rows to a results file.
#pragma once

#include <array>
#include <span>
#include <string>

#include "velk/velk.h"

namespace corvane::app {

// Vb measurement: runs of 64 UI, longest run counted 75 UI, averaged over UI 57 to 62.
inline constexpr int kPresetTargetRun = 64, kPresetLongestRun = 75, kPresetWindowStart = 57,
                     kPresetWindowEnd = 62;
inline constexpr const char* kPresetResultsName = "preset_results.txt";
// The preset of each PCI Express table row, top to bottom.
inline constexpr std::array<int, 11> kPresetPcieRowPreset = {4, 1, 0, 9, 8, 7, 5, 6, 3, 2, 10};

// The kind's default unit interval (kind -1: 1.25e-10 s).
double PresetKindUnitInterval(int kind);

// The popup (ui/PresetTestPanel.cpp): -1 when it cannot be loaded, 1 after Exit.
int PresetTestPopup(int kind);
// Files (count > 0) or the folder (count 0). -1 data type 8, -2 setup
// failed, -3 the results file could not be written, else 0.
int PresetDoTest(int kind, int dataType, const std::string& folder,
                 std::span<const std::string> positives, std::span<const std::string> negatives,
                 int count, const std::string& resultsName, int showPanel);
int PresetSetUnitInterval(double unitInterval);
int PresetSetReducedSwing(int flag);
VelkStatus PresetApplyCTLE(const VelkWaveform* waveform, VelkWaveform** equalised,
                           VelkHandle* handle);

// The measured and equalised tables (null before the first setup).
const VelkPresetEntry* PresetMeasuredTable();
const VelkPresetEntry* PresetEqualisedTable();
// Entries in each table (11 or 3; 0 before the first setup).
int PresetTableSize();
// The unit interval in use.
double PresetUnitInterval();
// The template the preset road measures with, as its log lines name it: the
// one read (named with /t, or the window's), else none and the preset
// kind's own limits. Never the template the saved settings select unread.
struct RunTemplate PresetRunTemplate();
// Releases both tables (the program's end; tests).
void PresetFreeTables();

}  // namespace corvane::app
