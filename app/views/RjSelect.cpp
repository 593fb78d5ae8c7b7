/*
 * Runs the Rj and Rn prompts as modal popups through one shared path. Each prompt keeps its panel
 * id, display scale, loaded handle and mode in a function-static Prompt. select_popup loads the
 * panel when needed, shows the caller's value divided by the scale, runs the modal loop until OK
 * or Cancel, and writes back only on OK. While the popup is up, the radio-button callback keeps
 * mode and dimming in step, and Esc becomes a queued Cancel that the loop reads.
 */
#include "views/RjSelect.hpp"

#include "ui/RjSelect.hpp"

namespace corvane::app {
namespace {

using namespace corvane::ui;
using namespace corvane::app::ui_rjselect;

// A user event that the Esc key queues: the modal loop reads it as Cancel.
constexpr int kEscapeEvent = kFirstUserEvent + 23;

struct Prompt {
    int panelId;
    double scale;
    int handle = -1;
    int mode = 1;  // 1 compute, 0 set
};
Prompt& rj_prompt() {
    static Prompt p{RJ_PANEL, kRjScale};
    return p;
}
Prompt& rn_prompt() {
    static Prompt p{RN_PANEL, kRnScale};
    return p;
}
// The panel > 0 test keeps an unloaded prompt's -1 handle from matching.
Prompt* prompt_of(int panel) {
    if (panel > 0 && rj_prompt().handle == panel) return &rj_prompt();
    if (panel > 0 && rn_prompt().handle == panel) return &rn_prompt();
    return nullptr;
}

void rj_rn_show_mode(const Prompt& p) {
    SetCtrlVal(p.handle, RJ_RN_SEL_COMPUTE, p.mode);
    SetCtrlVal(p.handle, RJ_RN_SEL_SET, p.mode ? 0 : 1);
    SetCtrlAttribute(p.handle, RJ_RN_VALUE, Attr::Dimmed, p.mode);
    SetCtrlAttribute(p.handle, RJ_RN_VALUE_LAB, Attr::Dimmed, p.mode);
}

// Returns 1 on OK (value holds VALUE in set mode), 2 on cancel.
int rj_rn_run_popup(Prompt& p, double& value) {
    rj_rn_show_mode(p);
    SetCtrlVal(p.handle, RJ_RN_VALUE, value);
    if (InstallPopup(p.handle) < 0) return 2;
    int result = 2;
    for (;;) {
        int panel = 0, control = 0;
        // Blocks for the next event; a negative status ends the loop as a cancel.
        const int event = GetUserEvent(true, panel, control);
        if (event < 0) break;
        if (panel != p.handle) continue;
        if (control == RJ_RN_OK) {
            if (!p.mode) GetCtrlVal(p.handle, RJ_RN_VALUE, value);
            result = 1;
            break;
        }
        if (control == RJ_RN_CANCEL) break;
    }
    RemovePopup(false);
    return result;
}

int select_popup(Prompt& p, int* compute, double* value) {
    // Loaded once; a run-time reset (tests) discards it, so look again.
    Value title;
    // A handle whose title cannot be read is taken as discarded and loaded afresh; a failed load
    // returns 0 and writes nothing back.
    if (p.handle <= 0 || GetPanelAttribute(p.handle, PanelAttr::Title, title) < 0) {
        p.handle = -1;
        const int h = LoadPanel(0, "RjSelect", p.panelId);
        if (h <= 0) return 0;
        p.handle = h;
    }
    p.mode = (compute && *compute) ? 1 : 0;
    double shown = 0;
    // Example: 2e-12 s with scale 1e-12 shows 2 ps; a null, zero or negative value keeps what the
    // control last showed.
    if (value && *value > 0)
        shown = *value / p.scale;
    else
        GetCtrlVal(p.handle, RJ_RN_VALUE, shown);
    const int result = rj_rn_run_popup(p, shown);
    if (result == 1) {
        if (compute) *compute = p.mode;
        // Example: 1.5 entered in set mode writes back 1.5e-12; a cancel writes neither mode nor
        // value.
        if (!p.mode && value) *value = shown * p.scale;
    }
    return result;
}

}  // namespace

int RjSelectPopup(int* computeRj, double* rjSeconds) {
    return select_popup(rj_prompt(), computeRj, rjSeconds);
}
int RnSelectPopup(int* computeRn, double* rnVolts) {
    return select_popup(rn_prompt(), computeRn, rnVolts);
}

int RjRnPanelHandle(int panelId) {
    return (panelId == RN_PANEL ? rn_prompt() : rj_prompt()).handle;
}

CORVANE_CTRL_CALLBACK(rj_rn_value_callback) {
    (void)panel, (void)control, (void)event, (void)callbackData, (void)eventData1, (void)eventData2;
    return 0;
}

CORVANE_CTRL_CALLBACK(rj_rn_select_callback) {
    (void)callbackData, (void)eventData1, (void)eventData2;
    Prompt* p = prompt_of(panel);
    if (!p || event != Event::Commit) return 0;
    int on = 0;
    GetCtrlVal(panel, control, on);
    // Switching a button off leaves the mode alone; the redraw then sets its partner again, so one
    // of the pair is always on.
    if (on) p->mode = control == RJ_RN_SEL_COMPUTE ? 1 : 0;
    rj_rn_show_mode(*p);
    return 0;
}

CORVANE_PANEL_CALLBACK(rj_rn_panel_callback) {
    (void)callbackData, (void)eventData2;
    if (event == Event::KeyPress && eventData1 == kKeyEscape && prompt_of(panel)) {
        QueueUserEvent(kEscapeEvent, panel, RJ_RN_CANCEL);
        return 1;  // a cancel, not the close box's OK
    }
    return 0;
}

}  // namespace corvane::app
