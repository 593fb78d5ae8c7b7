// The main panel's files: file types, data formats, file names, and what the panel shows of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state.hpp"

namespace corvane::app {

// The code of a file name's extension; sets the default pattern of the next dialog.
FileTypeCode get_file_type(std::string_view name);
// The data file name without its folder.
std::string_view main_get_current_file_name();
int get_VelkValid();
void free_globals();
// Unit intervals of the loaded waveform at the target unit interval; 0 or a negative status.
int debug_get_num_ui(std::uint32_t& count);
bool IsDataFormat(int format);

// What the main panel shows (app/ui/MainPanel.cpp).
// The file fields and their labels for a data format.
void set_file_format(int format);
// The files named in SetupInfo shown, and their types taken.
void set_main_filename();
void main_set_eye_display_select();
void enable_preset_test_controls();
// The template the person selected in the list, taken as the one to read (none: kept).
void take_selected_template();
// A control dimmed or made active again.
void dim_control(int panel, int control, bool dimmed);
void dim_main_control(int control, bool dimmed);
// What needs loaded data and a template, dimmed until they are ready again:
// the test button, every view button and the interval count, and the
// technology and template lists when withTemplate.
void dim_test_controls(bool withTemplate);
// The view buttons of what a run draws (every view but the data's), dimmed
// until a run has drawn it again.
void dim_run_views();

}  // namespace corvane::app
