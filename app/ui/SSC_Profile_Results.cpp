/*
 * Lays out the SSC profile results panel with helpers from layout.hpp and registers it under
 * "SSC_Profile_Results". Each row pairs a label at kRowText with a numeric and an LED, both placed
 * at kValue. Rows step 30 down from top 40.
 */
#include "SSC_Profile_Results.hpp"

#include "callbacks.hpp"
#include "layout.hpp"
#include "register.hpp"
#include "views/results.hpp"

namespace corvane::app::ui_ssc {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_layout;

constexpr int kRowText = 10, kValue = 300;

// Row labels have no enum ids, so they take SP_RESULTS_MAX_CM + 100 to + 104, past the enum's last
// id; SP_RESULTS_MAX_CM itself labels the DF/DT row. Each Num gets an empty label because its
// row's Text supplies it.
constexpr CtrlDef kSpResultsCtrls[] = {
    Text(SP_RESULTS_TEXTMSG, "SSC Profile Results", 5, kRowText),
    Text(SP_RESULTS_FULL_TEST_PASS_FAIL, "Pass!", 5, kValue, 80),
    Text(SP_RESULTS_MAX_CM + 100, "Modulation Rate (KHz)", 40, kRowText, 280),
    Num(SP_RESULTS_MOD_RATE_MSG, {}, 40, kValue),
    Led(SP_RESULTS_MOD_RATE_LED, 40, kValue),
    Text(SP_RESULTS_MAX_CM + 101, "Frequency Deviation Min Peak (ppm)", 70, kRowText, 280),
    Num(SP_RESULTS_FD_MIN_PEAK_MSG, {}, 70, kValue),
    Led(SP_RESULTS_FREQ_DEV_LED, 70, kValue),
    Text(SP_RESULTS_MAX_CM + 102, "Frequency Deviation Max Peak (ppm)", 100, kRowText, 280),
    Num(SP_RESULTS_FD_MAX_PEAK_MSG, {}, 100, kValue),
    Led(SP_RESULTS_FREQ_DEV_LED_2, 100, kValue),
    Text(SP_RESULTS_MAX_CM + 103, "Frequency Deviation Min Trough (ppm)", 130, kRowText, 280),
    Num(SP_RESULTS_FD_MIN_TROUGH_MSG, {}, 130, kValue),
    Led(SP_RESULTS_FREQ_DEV_LED_3, 130, kValue),
    Text(SP_RESULTS_MAX_CM + 104, "Frequency Deviation Max Trough (ppm)", 160, kRowText, 280),
    Num(SP_RESULTS_FD_MAX_TROUGH_MSG, {}, 160, kValue),
    Led(SP_RESULTS_FREQ_DEV_LED_4, 160, kValue),
    Text(SP_RESULTS_MAX_CM, "SSC DF/DT (ppm / us)", 190, kRowText, 280),
    Num(SP_RESULTS_SSC_DFDT_MSG, {}, 190, kValue),
    Led(SP_RESULTS_SSC_DFDT_LED, 190, kValue),
};

// Uses the same full_results_panel_callback as the base results panel.
constexpr PanelDef kPanels[] = {
    {.id = SP_RESULTS,
     .title = "SSC Profile Results",
     .height = 225,
     .width = 440,
     .controls = kSpResultsCtrls,
     .callback = full_results_panel_callback},
};

}  // namespace

void register_resource() { RegisterPanels("SSC_Profile_Results", kPanels); }

}  // namespace corvane::app::ui_ssc
