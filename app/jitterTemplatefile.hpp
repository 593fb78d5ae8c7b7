// Test templates: the technology and template lists and the template reader.
#pragma once

#include <string>
#include <string_view>

#include "corvane/ini.hpp"
#include "state.hpp"

namespace corvane::app {

inline constexpr std::string_view kTemplatesFolder = "templates/";
// The title of the log lines of template reading and listing.
inline constexpr std::string_view kReadTemplateTitle = "Read Template File";

int find_template_directories();
int find_template_files();
int add_template_file(const std::string& name);
int load_template_file(std::string_view folder, std::string_view outName);
int UpdateTemplateSettings(std::string_view folder, std::string_view outName);
int get_limits_and_settings(EyeLimits& limits, EyeLimits& transitionLimits, SetupInfo& setup);
// The path of the selected template (relative to the program folder unless absolute).
std::string SelectedTemplatePath();
// The technology and template file names of the selected template, as the
// reports and the log show them: for a command-line template, the folder it
// lies in, not the technology the settings restored.
struct RunTemplate {
    std::string technology, name;
};
RunTemplate RunTemplateNames();

int GetIntFromIni(const ini::IniText& ini, std::string_view section, std::string_view key, int def);
double GetDoubleFromIni(const ini::IniText& ini, std::string_view section, std::string_view key,
                        double def);
float GetFloatFromIni(const ini::IniText& ini, std::string_view section, std::string_view key,
                      float def);
// Why an INI file (template or settings) above the reader's size limit is not
// read: what it is, its path, its size and the limit.
std::string TooLargeMessage(std::string_view what, const std::string& path);

int save_SParam_name(std::string text);
void parse_pattern_values(std::string_view text, int slot, int length);

}  // namespace corvane::app
