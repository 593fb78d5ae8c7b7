// Modal popup panels, the standard popups (messages, questions, file and
// folder choosers) and the wait cursor.
#include <algorithm>

#include "model.hpp"

namespace corvane::ui {

using namespace model;

// Every message, confirm, file and folder popup is appended here before the backend runs it, so
// headless runs can inspect what was asked.
const std::vector<PopupRecord>& PopupLog() { return state().popupLog; }

// Shows p and pushes it on the popup stack. Installing it again pushes a second entry. The display
// counter is not bumped, unlike DisplayPanel.
int InstallPopup(int p) {
    Panel* pp = panel(p);
    if (!pp) return kUiBadPanel;
    pp->visible = true;
    state().popups.push_back(p);
    changed(p);
    return kUiOk;
}

// Pops the top popup and drops every queued event numbered kUserEventCommit, whichever panel it
// came from, before hiding or discarding the panel.
int RemovePopup(bool discard) {
    auto& s = state();
    if (s.popups.empty()) return kUiNoPopup;
    int p = s.popups.back();
    s.popups.pop_back();
    std::erase_if(s.events, [](const QueuedEvent& e) { return e.number == kUserEventCommit; });
    if (discard) return DiscardPanel(p);
    return HidePanel(p);
}

int MessagePopup(std::string_view title, std::string_view message) {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    s.popupLog.push_back({"message", std::string(title), std::string(message)});
    s.backend->message(title, message);
    return kUiOk;
}

int ConfirmPopup(std::string_view title, std::string_view message) {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    s.popupLog.push_back({"confirm", std::string(title), std::string(message)});
    // 1 for yes, 0 for no, or kUiNotInitialised.
    return s.backend->confirm(title, message) ? 1 : 0;
}

int FileSelectPopup(std::string_view dir, std::string_view spec, std::string_view types,
                    std::string_view title, FileDialog kind, std::string& path) {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    s.popupLog.push_back({"file", std::string(title), std::string(dir)});
    auto chosen = s.backend->select_file(dir, spec, types, title, kind);
    // Cancelling returns 0 and leaves path untouched.
    if (!chosen) return 0;
    path = *chosen;
    return 1;
}

int DirSelectPopup(std::string_view dir, std::string_view title, std::string& path) {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    s.popupLog.push_back({"folder", std::string(title), std::string(dir)});
    auto chosen = s.backend->select_dir(dir, title);
    if (!chosen) return 0;
    path = *chosen;
    return 1;
}

// The state is kept even without a backend, so GetWaitCursor reports it.
int SetWaitCursor(bool on) {
    auto& s = state();
    s.waitCursor = on;
    if (s.backend) s.backend->wait_cursor(on);
    return kUiOk;
}

bool GetWaitCursor() { return state().waitCursor; }

}  // namespace corvane::ui
