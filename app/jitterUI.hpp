// The main panel: file types, data formats, file names and its callbacks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state.hpp"

namespace corvane::app {

// The code of a file name's extension; sets the default pattern of the next dialog.
FileTypeCode get_file_type(std::string_view name);
void set_file_format(int format);
void set_main_filename();
void main_set_eye_display_select();
// The data file name without its folder.
std::string_view main_get_current_file_name();
int get_VelkValid();
void free_globals();
// Unit intervals of the loaded waveform at the target unit interval; 0 or a negative status.
int debug_get_num_ui(std::uint32_t& count);
void enable_preset_test_controls();
bool IsDataFormat(int format);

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
