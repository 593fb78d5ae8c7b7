// The Test Settings window: each change the person makes, into the run's
// settings and the settings shown (which the store saves).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "AppSettings.hpp"
#include "callbacks.hpp"
#include "corvane/ui/ui.hpp"
#include "jitterUI.hpp"
#include "paths.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "ui/jitterMain.hpp"

namespace corvane::app {
namespace {

using namespace ui_main;
namespace ui = corvane::ui;
using ui::Event;

// The panel handle is looked up from Windows() on every call rather than cached, so dim_debug
// always targets the current Test Settings panel whatever panel fired the callback.
int debug_panel() { return Windows().panels.TestSettingsPanel; }

void dim_debug(int control, bool dimmed) { dim_control(debug_panel(), control, dimmed); }

// v starts as T{} (zero for numbers) before GetCtrlVal fills it.
template <class T>
T control_value(int panel, int control) {
    T v{};
    ui::GetCtrlVal(panel, control, v);
    return v;
}

// The control's value into the run's field and into the value shown.
template <class Field, class ShownField>
int copy_control(int panel, int control, Event event, Field& field, ShownField& shown) {
    // Only a Commit event copies anything; every other event leaves field and shown untouched and
    // returns 0.
    if (event != Event::Commit) return 0;
    // The value is read once as a double for every field type. shown takes that raw value before
    // any clamping, so an out-of-range entry can leave shown and field different.
    const double v = control_value<double>(panel, control);
    shown = ShownField(v);
    if constexpr (std::is_integral_v<Field>) {
        // Saturate: a number beyond the field's range must not wrap.
        constexpr double lo = double(std::numeric_limits<Field>::min());
        constexpr double hi = double(std::numeric_limits<Field>::max());
        field = std::isnan(v) ? Field(0)
                : v <= lo     ? std::numeric_limits<Field>::min()
                : v >= hi     ? std::numeric_limits<Field>::max()
                              : Field(v);
    } else {
        // A floating field takes a plain conversion, which may round when it is float.
        field = Field(v);
    }
    return 0;
}
// A field the store does not keep.
template <class Field>
int copy_control(int panel, int control, Event event, Field& field) {
    // The shown value lands in this local and is discarded, so these callers change only the run's
    // settings.
    double unsaved = 0;
    return copy_control(panel, control, event, field, unsaved);
}

}  // namespace

// ---- Test Settings callbacks ------------------------------------------------

int RemoveDeemphasisJitterChange(int panel, int control, Event event, void*, int, int) {
    // Like the other one-line callbacks below, this copies the committed value into both places
    // and returns 0.
    return copy_control(panel, control, event,
                        Settings().gsApplicationSettings.DerateDeemphasisJitter,
                        Settings().shown.DerateDeemphasisJitter);
}
int CreateHTMLResultsChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.SaveHtmlFile,
                        Settings().shown.SaveHtmlFile);
}
int PlotJitterHistogramChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.PlotJitterHistogram,
                        Settings().shown.PlotJitterHistogram);
}
int PlotVoltageData(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.PlotVoltageData,
                        Settings().shown.PlotVoltageData);
}
// After copying, the individual-point control is dimmed while this check is off. It does not
// itself dim the voltage-margins control; that is left to CheckIndividualPointPassFail.
int CheckVoltageInfo(int panel, int control, Event event, void*, int, int) {
    auto& app = Settings().gsApplicationSettings;
    copy_control(panel, control, event, app.CheckEyeVoltageInfo,
                 Settings().shown.CheckEyeVoltageInfo);
    // The test reads the field after the copy, so it sees the clamped value; any nonzero value
    // counts as on.
    if (event == Event::Commit)
        dim_debug(DEBUG_INDIVIDUAL_POINT_PASS, app.CheckEyeVoltageInfo == 0);
    return 0;
}
int CheckIndividualPointPassFail(int panel, int control, Event event, void*, int, int) {
    auto& app = Settings().gsApplicationSettings;
    copy_control(panel, control, event, app.CheckIndividualPointPassFail,
                 Settings().shown.CheckIndividualPointPassFail);
    if (event == Event::Commit)
        dim_debug(DEBUG_CHECK_VOLTAGE_MARGINS, app.CheckIndividualPointPassFail == 0);
    return 0;
}
int CheckVoltageMargins(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.CheckVoltageMargins,
                        Settings().shown.CheckVoltageMargins);
}
// The failure-count control is dimmed while aborting on failures is off.
int AbortTestEnableChange(int panel, int control, Event event, void*, int, int) {
    auto& app = Settings().gsApplicationSettings;
    copy_control(panel, control, event, app.AbortFailuresEnable,
                 Settings().shown.AbortFailuresEnable);
    if (event == Event::Commit) dim_debug(DEBUG_NUM_FAILS_FOR_ABORT, app.AbortFailuresEnable == 0);
    return 0;
}
int HeaderLinesSkipChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.HeaderLinesToSkip,
                        Settings().shown.HeaderLinesToSkip);
}
int LeftPlotWrapUIChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.LeftPlotWrapUI,
                        Settings().shown.LeftPlotWrapUI);
}
int RightPlotWrapUIChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.RightPlotWrapUI,
                        Settings().shown.RightPlotWrapUI);
}
int NumFailsForAbortChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.AbortFailCount,
                        Settings().shown.AbortFailCount);
}
int max_points_callback(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.MaxPointsToRead,
                        Settings().shown.MaxPointsToRead);
}
// PlotPDF, PlotQSpace and PlotFilter take the three-argument overload, so they have no shown copy.
int PlotPDFChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.PlotPDF);
}
int PlotQSpaceChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.PlotQSpace);
}
int PlotFilterChange(int panel, int control, Event event, void*, int, int) {
    return copy_control(panel, control, event, Settings().gsApplicationSettings.PlotFilter);
}

// One handler serves three save checkboxes. The switch picks the dialog title, the file name it
// edits, the filter and the SaveFlags bit; any other control returns with nothing changed.
int save_callback(int panel, int control, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    auto& settings = Settings();
    std::string_view title, types;
    std::string* name = nullptr;
    std::uint8_t bit = 0;
    switch (control) {
        case DEBUG_SAVE_PARAMS:
            title = "Compliance Parameters Output File";
            name = &settings.gsacCompParamsFileName;
            types = "*.txt";
            bit = kSaveParams;
            break;
        case DEBUG_SAVE_QSPACE:
            title = "Q-Space Data Output File";
            name = &settings.gsacQSpaceFileName;
            types = "*.txt; *.qsp";
            bit = kSaveQSpace;
            break;
        case DEBUG_SAVE_WAVES:
            title = "Waveform Output Path";
            name = &settings.gsacDebugWavesPathName;
            types = "*.txt; *.swf";
            bit = kSaveWaves;
            break;
        default: return 0;
    }
    int on = control_value<int>(panel, control);
    if (on) {
        // For waves, the proposed name is the data file with its last extension dropped. rfind
        // runs on the name part only, so dots in folder names are ignored. If FolderPart is
        // "C:/run/" (7 chars) and NamePart is "eye.csv" (dot at 3), the first 10 chars give
        // "C:/run/eye".
        if (bit == kSaveWaves) {
            const std::string& data = settings.setup_info.DataFile;
            const auto dot = NamePart(data).rfind('.');
            *name = dot == std::string_view::npos ? data
                                                  : data.substr(0, FolderPart(data).size() + dot);
        }
        std::string path;
        // Only a return of 1 counts as accepted. Otherwise the box is unticked and the bit is
        // cleared, while *name keeps the proposed value, which for waves has already been
        // overwritten.
        if (ui::FileSelectPopup(FolderPart(*name), NamePart(*name), types, title,
                                ui::FileDialog::Save, path) == 1) {
            *name = path;
        } else {
            on = 0;
            ui::SetCtrlVal(panel, control, 0);
        }
    }
    auto& flags = settings.gsApplicationSettings.SaveFlags;
    // Sets or clears only this bit, leaving the other flags. The cast back to uint8_t is needed
    // because ~bit promotes to int.
    flags = std::uint8_t(on ? flags | bit : flags & ~bit);
    // The person's choice is saved, not what the command line named.
    if (bit == kSaveQSpace) settings.keptQSpace.reset();
    if (bit == kSaveWaves) settings.keptWaves.reset();
    // Only Q-Space and waves mirror the tick into shown; the parameters file updates the flag
    // alone.
    if (bit == kSaveQSpace) settings.shown.SaveQSpace = on;
    if (bit == kSaveWaves) settings.shown.SaveWaves = on;
    return 0;
}

// The main panel is displayed before the Test Settings panel is hidden.
int ReturnToMainPanel(int, int, Event event, void*, int, int) {
    if (event != Event::Commit) return 0;
    ui::DisplayPanel(Windows().panels.MainPanel);
    ui::HidePanel(debug_panel());
    return 0;
}

}  // namespace corvane::app
