// The decoded compliance pattern of a waveform: preset, lane and the 16-byte
// packets in a table, which the user can save as a tab-separated hex file.
// Shown as a child of the preset popup or top-level beside the full results.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "callbacks.hpp"
#include "velk/velk.h"

namespace corvane::app {

inline constexpr int kPatDecodeMaxColumns = 255;
inline constexpr int kPatDecodeBytesPerPacket = 16;

// Loads the panel under parent once; showFields 0 hides the preset and lane
// fields and the display toggle. Returns the handle, or a negative status.
int PatternDecodeInit(int parent, int showFields, corvane::ui::PanelCallback panelCallback);
// Fills and shows the panel (top-level, loaded with its fields, when not
// loaded yet). The bytes shown are copied. Returns 0, or a negative status
// when the panel cannot be loaded.
int PatternDecodeDisplay(const VelkPatternDecode* decode, int showTable,
                         const std::string* dataPath);
void PatternDecodeHide();
void PatternDecodeSetLocation(int top, int left);
// Shows the top-level panel beside another window, wherever that one is.
void PatternDecodeSetBeside(int panel, int gap);
void PatternDecodeGetSize(int* height, int* width);
// Keeps the columns and marks every cell inactive.
void PatternDecodeClear();
// The loaded panel, -1 when none.
int PatternDecodePanel();

// Save defaults of the last display: folder (no final '/') and file name.
struct PatDecodeSaveDefaults {
    std::string folder, name;
};
PatDecodeSaveDefaults pat_decode_save_defaults(const std::string* dataPath);
// Sets the table to n columns (0 keeps them, at most 255), every cell inactive.
void pat_decode_set_columns(int n);
// The packet file's text (empty when count < 1).
std::string pat_decode_file_text(int count, std::span<const std::uint8_t> bytes);
// Writes the packet file; a failure is logged and shown. 0 on success.
int pat_decode_write_file(const std::string& path, int count, std::span<const std::uint8_t> bytes);

CORVANE_CTRL_CALLBACK(pat_decode_display_callback);
CORVANE_CTRL_CALLBACK(pat_decode_save_callback);
CORVANE_CTRL_CALLBACK(pat_decode_close_callback);

}  // namespace corvane::app
