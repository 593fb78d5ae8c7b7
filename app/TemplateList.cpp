// The technology folders and templates the main panel lists, and the path
// of the template a run reads.
#include <string>
#include <vector>

#include "GenerateReport.hpp"
#include "corvane/files.hpp"
#include "MainWindow.hpp"
#include "jitterTemplatefile.hpp"
#include "paths.hpp"
#include "state.hpp"

namespace corvane::app {
namespace {

// A listing cut short: a log line, never a report row.
void list_warning(std::string message) { write_error_log(nullptr, kReadTemplateTitle, message, 1); }

// v[i], or an empty name when i is outside v.
std::string pick(const std::vector<std::string>& v, int i) {
    // The signed check comes first, so an index of -1 gives an empty name rather than a huge
    // size_t.
    return i >= 0 && std::size_t(i) < v.size() ? v[std::size_t(i)] : std::string();
}

}  // namespace

// Appends each folder under kTemplatesFolder to TechnologyNames without clearing it first. Returns
// -1 when the first scan finds nothing, else 1; TechnologyCount is then taken from the vector's
// size.
int find_template_directories() {
    auto& settings = Settings();
    files::FolderScan scan;
    std::string name;
    files::ScanKinds kinds{.normal = false, .readOnly = false, .archive = false, .directory = true};
    if (scan.First(std::string(kTemplatesFolder) + "*", kinds, name) != files::ScanStatus::Ok)
        return -1;
    int count = 0;
    do {
        // The cap is checked before each append, so at most kMaxTechnologies names are kept.
        if (count == kMaxTechnologies) {
            list_warning("Only the first 50 technology folders are listed.");
            break;
        }
        settings.setup_info.TechnologyNames.push_back(name);
        ShowTechnologyListed(name, count);
        ++count;
    } while (scan.Next(name) == files::ScanStatus::Ok);
    settings.setup_info.TechnologyCount = int(settings.setup_info.TechnologyNames.size());
    return 1;
}

int find_template_files() {
    auto& settings = Settings();
    SetupInfo& si = settings.setup_info;
    // With no valid technology, or no .dat file in its folder, the result is -1 and the previous
    // template list stays.
    if (si.TechnologyIndex < 0 || si.TechnologyIndex >= int(si.TechnologyNames.size())) return -1;
    const std::string& technology = si.TechnologyNames[std::size_t(si.TechnologyIndex)];
    files::FolderScan scan;
    std::string name;
    if (scan.First(std::string(kTemplatesFolder) + technology + "/*.dat", files::ScanKinds{},
                   name) != files::ScanStatus::Ok)
        return -1;
    ClearTemplateList();
    si.TemplateNames.clear();
    // A template named on the command line belonged to the old list, so no new row is treated as
    // it.
    settings.giCmdTemplateIndex = -1;
    do {
        if (int(si.TemplateNames.size()) == kMaxListedTemplates) {
            list_warning("Only the first 64 templates of \"" + technology + "\" are listed.");
            break;
        }
        // The scan matched *.dat, so dropping 4 characters shows "a.dat" as "a"; the stored name
        // keeps its extension.
        ShowTemplateListed(name.substr(0, name.size() - 4), int(si.TemplateNames.size()));
        si.TemplateNames.push_back(name);
    } while (scan.Next(name) == files::ScanStatus::Ok);
    si.TemplateCount = int(si.TemplateNames.size());
    return 1;
}

int add_template_file(const std::string& name) {
    auto& settings = Settings();
    SetupInfo& si = settings.setup_info;
    if (si.TemplateCount >= kMaxTemplates) return -1;
    // Truncating to TemplateCount puts the new name at that index. It becomes the selection and
    // giCmdTemplateIndex, so SelectedTemplatePath treats it as the named template.
    si.TemplateNames.resize(std::size_t(si.TemplateCount));
    si.TemplateNames.push_back(name);
    ShowTemplateListed(name, si.TemplateCount);
    si.TemplateIndex = si.TemplateCount;
    ShowTemplateSelected(si.TemplateIndex);
    settings.giCmdTemplateIndex = si.TemplateIndex;
    ++si.TemplateCount;
    return 1;
}

std::string SelectedTemplatePath() {
    const auto& settings = Settings();
    const SetupInfo& si = settings.setup_info;
    const std::string name = pick(si.TemplateNames, si.TemplateIndex);
    std::string path;
    // The named template is its own path, with relative ones under kTemplatesFolder directly. A
    // listed one sits in its technology's folder: "T1" and "a.dat" give kTemplatesFolder +
    // "T1/a.dat".
    if (settings.gbTemplateNamed && si.TemplateIndex == settings.giCmdTemplateIndex)
        path = IsAbsolute(name) ? name : std::string(kTemplatesFolder) + name;
    else
        path = std::string(kTemplatesFolder) + pick(si.TechnologyNames, si.TechnologyIndex) + "/" +
               name;
    return WithDatExtension(path);
}

RunTemplate RunTemplateNames() {
    const auto& settings = Settings();
    const SetupInfo& si = settings.setup_info;
    if (!(settings.gbTemplateNamed && si.TemplateIndex == settings.giCmdTemplateIndex))
        return {pick(si.TechnologyNames, si.TechnologyIndex),
                pick(si.TemplateNames, si.TemplateIndex)};
    // For the named template, "/x/T1/a.dat" gives folder "/x/T1/", trimmed to "/x/T1", so
    // technology "T1" and template "a.dat".
    const std::string path = SelectedTemplatePath();
    std::string_view folder = FolderPart(path);
    if (!folder.empty()) folder.remove_suffix(1);
    std::string technology(NamePart(folder));
    // A relative name directly in kTemplatesFolder has no technology folder above it, so the
    // technology is empty.
    if (!IsAbsolute(path) && std::string(folder) + "/" == kTemplatesFolder) technology.clear();
    return {technology, std::string(NamePart(path))};
}

}  // namespace corvane::app
