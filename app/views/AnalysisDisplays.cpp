#include "views/AnalysisDisplays.hpp"

#include "AnalysisDriver.hpp"
#include "Verdict.hpp"
#include "hooks.hpp"
#include "jitterUI.hpp"
#include "state.hpp"
#include "ui/WindowState.hpp"
#include "ui/jitterMain.hpp"
#include "views/CDRAdapt.hpp"
#include "views/FilterDisplay.hpp"
#include "views/ProbDisplay.hpp"
#include "views/QSpace.hpp"

namespace corvane::app {

void ShowAnalysisDisplays() {
    auto& settings = Settings();
    auto& capture = Capture();
    auto& record = Record();
    if (record.giVelkDataValid != 1) return;
    const auto& app = settings.gsApplicationSettings;
    const auto& cd = record.gsVelkCompData;
    // An interactive run shows what it drew; the view buttons show it again.
    const bool show = settings.iHidePanelHandle != 0;
    // Level fits with no noise to fit give no eye-height sets to show.
    const VelkEHExParams* eh = settings.gsVelkGenCompParams.psEHExParams;
    const bool eyeHeight = !eh || extrapolation_not_measured(cd.sEHExResults).empty();
    // A display opens only with something the run drew on it.
    const auto [pdfs, fits, spectra, adaptation] = AnalysisDisplaysFilled();
    // A silent run opens none; it writes the Q-space data files all the same.
    if (settings.gbSilentRun) {
        if (app.PlotQSpace && fits)
            qspace_save(&cd.sJitterDistribution, &cd.sPwjDistribution,
                        eyeHeight ? &cd.sEyeHeightDistribution : nullptr);
        return;
    }
    if (!pdfs) prob_hide();
    if (!fits) qspace_hide();
    if (app.PlotPDF && pdfs) {
        prob_display(&cd.sJitterPdf, &cd.sPwjPdf, eyeHeight ? &cd.sEyeHeightPdfFirst : nullptr,
                     eyeHeight ? &cd.sEyeHeightPdfSecond : nullptr);
        if (show) prob_show();
    }
    if (app.PlotQSpace && fits) {
        qspace_display(&cd.sJitterDistribution, &cd.sPwjDistribution,
                       settings.gsVelkGenCompParams.dTargetBERQVal,
                       eyeHeight ? &cd.sEyeHeightDistribution : nullptr,
                       eh ? eh->dEHExQValue : 0.0);
        if (show) qspace_show();
    }
    if (app.PlotFilter) {
        dim_main_control(ui_main::MAIN_CMD_VIEW_FILTER_PLOT, !spectra);
        if (spectra) {
            filter_display(&cd.sFilterBlock, capture.gdSampleInterval);
            if (show) filter_show();
        }
    }
    // The adaptation traces come from the loop of DFE orders 2 and 3 only:
    // another order leaves them empty, and the display closed.
    if (!adaptation) CDR_adapt_hide();
    if (app.PlotCDRAdapt && adaptation) {
        CDR_Adapt_display(cd);
        if (show) CDR_adapt_show();
    }
}

void ShowAnalysisView(int control) {
    using namespace ui_main;
    switch (control) {
        case MAIN_CMD_VIEW_DATA: CDR_adapt_show(); break;
        case MAIN_CMD_VIEW_PROB: prob_show(); break;
        case MAIN_CMD_VIEW_QSPACE: qspace_show(); break;
        case MAIN_CMD_VIEW_FILTER_PLOT: filter_show(); break;
        default: break;
    }
}

void HideAnalysisDisplays() {
    prob_hide();
    qspace_hide();
    CDR_adapt_hide();
    filter_hide();
    // The spectra of the run before: their copies' room goes to this run.
    filter_release();
}

}  // namespace corvane::app
