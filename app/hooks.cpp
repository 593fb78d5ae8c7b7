/*
 * Links the shared Settings() and Record() objects to the analysis library. One call initializes
 * the library's parameters from the settings, discarding the two trace-slot pointers it returns.
 * The other inspects the record's results and reports which of the four analysis displays have
 * anything to show.
 */
#include "hooks.hpp"

#include "AnalysisDriver.hpp"
#include "Verdict.hpp"
#include "state.hpp"

namespace corvane::app {

void InitAnalysisParameters() {
    auto& settings = Settings();
    auto& record = Record();
    EyeTraceSlot* nonTrans = nullptr;
    EyeTraceSlot* trans = nullptr;
    init_Velk_Gen_Comp(settings.gsVelkGenCompParams, record.gsVelkCompData, &nonTrans, &trans);
}

DisplaysFilled AnalysisDisplaysFilled() {
    const auto& settings = Settings();
    const auto& record = Record();
    const auto& cd = record.gsVelkCompData;
    // Level fits with no noise to fit give no eye-height sets to show.
    const VelkEHExParams* eh = settings.gsVelkGenCompParams.psEHExParams;
    // Eye-height PDFs and fits count only when no extrapolation parameters are set or every
    // extrapolation was measured.
    const bool eyeHeight = !eh || extrapolation_not_measured(cd.sEHExResults).empty();
    const auto drawn = [](const VelkJitterPdf& p) { return p.pdPdf && p.ulNumPdfBins > 0; };
    const auto fitted = [](const VelkJitterDistribution& d) {
        return d.pdQLeft && d.pdQRight && d.ulNumQPoints > 0;
    };
    const VelkCDRAdaptBlock& a = cd.sCDRAdaptBlock;
    return {drawn(cd.sJitterPdf) || drawn(cd.sPwjPdf) ||
                (eyeHeight && (drawn(cd.sEyeHeightPdfFirst) || drawn(cd.sEyeHeightPdfSecond))),
            fitted(cd.sJitterDistribution) || fitted(cd.sPwjDistribution) ||
                (eyeHeight && fitted(cd.sEyeHeightDistribution)),
            cd.sFilterBlock.pdSpectrum1 || cd.sFilterBlock.pdSpectrum2,
            a.ulIterations > 0 && (a.pfVrefTrace || a.pfDFETapTrace || a.pfSampleLocationTrace)};
}

}  // namespace corvane::app
