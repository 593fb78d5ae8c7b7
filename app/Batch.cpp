#include "Batch.hpp"

#include <string>

#include "GenerateReport.hpp"
#include "TestRun.hpp"
#include "corvane/files.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterMain.hpp"
#include "jitterTemplatefile.hpp"
#include "jitterUI.hpp"
#include "paths.hpp"
#include "state.hpp"

namespace corvane::app {

namespace {

// Outputs of earlier runs that a wildcard never takes as data.
bool is_output(const std::string& name) {
    const auto& s = State();
    const std::string_view ext = corvane::files::ExtensionOf(name);
    auto ieq = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
                return false;
        return true;
    };
    return name == NamePart(s.gspcOutName) || name == kErrorLogName || ieq(ext, "html") ||
           ieq(ext, "png");
}

}  // namespace

int DoAFile(const std::string& folder, const std::string& outName) {
    BeginReportEvent();
    if (load_data() == 1) {
        run_test(folder.empty() ? nullptr : folder.c_str());
        return 0;
    }
    // The loader's own message is the row; this one only when there is none.
    return generate_output_report(folder, outName, "Error reading data file.");
}

int DoBatch(const std::string& folder, const std::string& givenName) {
    if (givenName.empty()) return 0;
    auto& s = State();
    auto& si = s.setup_info;
    if (s.gspcOutName.empty()) s.gspcOutName = "corvane_out.txt";
    std::string name = givenName;
    bool wildcard = false;
    if (si.DataFormat & 0x02) {
        if (name.starts_with('*')) {
            name.erase(0, 1);
            wildcard = true;
        }
        if (name.starts_with('.')) {
            name.erase(0, 1);
            wildcard = true;
        }
        if (wildcard) s.gusBatchMode = 1;
    }
    ui::SetWaitCursor(true);
    BeginReportEvent();
    if (load_template_file(folder, s.gspcOutName) >= 0) {
        if (wildcard) {
            const std::string pattern = name.empty() ? folder + "*" : folder + "*." + name;
            // The snapshot is taken before the first file is tested.
            std::vector<std::string> files;
            std::string file;
            corvane::files::FolderScan scan;
            for (auto st = scan.First(pattern, {}, file); st == corvane::files::ScanStatus::Ok;
                 st = scan.Next(file))
                if (!is_output(file)) files.push_back(file);
            if (files.empty()) {
                generate_output_report(folder, s.gspcOutName,
                                       FormatC("Error accessing files \"%s\".\n", pattern.c_str()));
            }
            for (const std::string& f : files) {
                si.DataFile = InFolder(folder, f);
                set_main_filename();
                DoAFile(folder, s.gspcOutName);
            }
        } else {
            DoAFile(folder, s.gspcOutName);
        }
    }
    ui::SetWaitCursor(false);
    return 1;
}

}  // namespace corvane::app
