// The main panel's files and the loaded waveforms: file types, data formats,
// names and handles. What the main panel shows of them is in app/ui/MainPanel.cpp.
#include "jitterUI.hpp"

#include "paths.hpp"

namespace corvane::app {

// Accepts exactly the DataFormat enum values, so gaps such as 3 or 5 are rejected.
bool IsDataFormat(int format) {
    switch (format) {
        case 0:
        case 1:
        case 2:
        case 4:
        case 6:
        case 7:
        case 16:
        case 32: return true;
        default: return false;
    }
}

// Also sets gpcBrowseFileSpec as a side effect. For example, "run/Cap.TR3" gives the extension
// "tr3", which returns Spice with the spec "*.tr3".
FileTypeCode get_file_type(std::string_view name) {
    auto& settings = Settings();
    const std::string_view file = NamePart(name);
    const auto dot = file.rfind('.');
    // A name with no dot, or one ending in '.', gets an empty extension and falls through to Text
    // with "*.txt".
    std::string ext(dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1));
    for (char& ch : ext)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    struct Code {
        std::string_view ext;
        FileTypeCode code;
    };
    static constexpr Code kCodes[] = {{"bin", FileTypeCode::Bin}, {"csv", FileTypeCode::Csv},
                                      {"trc", FileTypeCode::Trc}, {"tsv", FileTypeCode::Tsv},
                                      {"wfm", FileTypeCode::Wfm}, {"swf", FileTypeCode::Swf}};
    for (const auto& c : kCodes)
        if (ext == c.ext) {
            settings.gpcBrowseFileSpec = "*." + ext;
            return c.code;
        }
    // Runs only after the table lookup, so "trc" stays Trc while "tr0" to "tr9" become Spice.
    if (ext.size() == 3 && ext.starts_with("tr") && ext[2] >= '0' && ext[2] <= '9') {
        settings.gpcBrowseFileSpec = "*." + ext;
        return FileTypeCode::Spice;
    }
    settings.gpcBrowseFileSpec = "*.txt";
    return FileTypeCode::Text;
}

// The view points into setup_info.DataFile and stays valid only while that string is unchanged.
std::string_view main_get_current_file_name() { return NamePart(Settings().setup_info.DataFile); }

int get_VelkValid() { return Record().giVelkDataValid; }

void free_globals() {
    auto& capture = Capture();
    for (VelkHandle* h : {&capture.ghWaveformHandle, &capture.ghWaveformNegHandle,
                          &capture.ghClockHandle, &capture.ghCMHandle}) {
        // A handle is freed only when it is nonzero and is then zeroed, so a repeated call frees
        // nothing.
        if (*h) Velk_HANDLE_FREE(*h);
        *h = 0;
    }
    capture.gpWaveformData = capture.gpWaveformNegData = capture.gpClockData = nullptr;
    capture.gpfCMData = nullptr;
}

int debug_get_num_ui(std::uint32_t& count) {
    const auto& settings = Settings();
    const auto& capture = Capture();
    const VelkWaveform* w = capture.gpWaveformData;
    const std::uint32_t n = w ? w->ulNumSamples : 0;
    // The range is the whole waveform: 1000 samples give 0 to 999. With no waveform it is 0 to 0.
    const VelkStatus st = Velk_ESTIMATE_NUMBER_UI(w, 0, n ? n - 1 : 0,
                                                  settings.setup_info.TargetUnitInterval, &count);
    // Every error status maps to one negative code, and any other status returns 0.
    return VELK_STATUS_IS_ERROR(st) ? int(0x80000001u) : 0;
}

}  // namespace corvane::app
