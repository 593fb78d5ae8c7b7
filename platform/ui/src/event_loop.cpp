// The event loop, modal waits, queued user events, and the headless backend
// that performs scripted input.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "model.hpp"

namespace corvane::ui {
namespace model {
namespace {

// Never blocks: performs scripted steps, and reports that nothing else can come.
class Headless final : public Backend {
  public:
    void panel_changed(int) override {}
    void panel_discarded(int) override {}
    // Ignores the wait flag. Each call performs one scripted step. It returns false once the
    // script is empty, which callers read as "no person will ever answer".
    bool process_events(bool) override {
        auto& s = state();
        if (s.script.empty()) return false;
        ScriptStep step = s.script.front();
        s.script.pop_front();
        // `kTopPopup` resolves to the modal panel now on top of the stack, or 0 when no popup is
        // open.
        if (step.panel == kTopPopup) step.panel = s.popups.empty() ? 0 : s.popups.back();
        // A Close step aimed at control 0 closes the whole panel. A Commit step carries a value
        // into the control. Any other step is delivered as a plain event.
        if (step.event == Event::Close && step.control == 0)
            SimulateClosePanel(step.panel);
        else if (step.event == Event::Commit)
            SimulateCommit(step.panel, step.control, step.value);
        else
            SimulateEvent(step.panel, step.control, step.event);
        return true;
    }
    void message(std::string_view title, std::string_view text) override {
        std::fprintf(stderr, "%.*s: %.*s\n", int(title.size()), title.data(), int(text.size()),
                     text.data());
    }
    // Answers come from `ScriptConfirm` in order; with none queued, the answer is no.
    bool confirm(std::string_view, std::string_view) override {
        auto& q = state().confirms;
        if (q.empty()) return false;
        bool yes = q.front();
        q.pop_front();
        return yes;
    }
    std::optional<std::string> select_file(std::string_view, std::string_view, std::string_view,
                                           std::string_view, FileDialog) override {
        // A queued `nullopt` and an empty queue both give no selection.
        return take(state().files);
    }
    std::optional<std::string> select_dir(std::string_view, std::string_view) override {
        return take(state().dirs);
    }
    void wait_cursor(bool) override {}

  private:
    static std::optional<std::string> take(std::deque<std::optional<std::string>>& q) {
        if (q.empty()) return std::nullopt;
        auto v = std::move(q.front());
        q.pop_front();
        return v;
    }
};

}  // namespace

std::unique_ptr<Backend> make_headless_backend() { return std::make_unique<Headless>(); }

}  // namespace model

using namespace model;

// These four calls append to queues that the headless backend consumes first in, first out.
void ScriptInput(ScriptStep step) { state().script.push_back(std::move(step)); }
void ScriptConfirm(bool yes) { state().confirms.push_back(yes); }
void ScriptFileSelect(std::optional<std::string> path) { state().files.push_back(std::move(path)); }
void ScriptDirSelect(std::optional<std::string> path) { state().dirs.push_back(std::move(path)); }

static void no_person(const char* what) {
    std::fprintf(stderr, "corvane: %s needs a person at a display, and there is none; ending it\n",
                 what);
}

// Clears `quit`, then processes events until a callback calls QuitUserInterface. It returns the
// code passed there, or `kUiNoDisplay` as soon as the backend reports that nothing more can come.
int RunUserInterface() {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    s.quit = false;
    while (!s.quit) {
        if (!s.backend->process_events(true)) {
            no_person("the event loop");
            return kUiNoDisplay;
        }
    }
    return s.quitCode;
}

int QuitUserInterface(int code) {
    // Only sets flags. The loop notices after the current `process_events` call returns.
    state().quit = true;
    state().quitCode = code;
    return kUiOk;
}

// Events queued by QueueUserEvent are returned before the backend runs. Without waiting, one pass
// of processing is made, then 0 is returned if nothing was queued.
int GetUserEvent(bool wait, int& p, int& id) {
    auto& s = state();
    if (!s.initialised) return kUiNotInitialised;
    for (;;) {
        if (!s.events.empty()) {
            QueuedEvent e = s.events.front();
            s.events.pop_front();
            p = e.panel;
            id = e.control;
            return e.number;
        }
        // Reached only when waiting, the backend has no more input, and nothing is queued.
        if (!s.backend->process_events(wait) && wait) {
            // Nobody can answer: end the modal loop with its closing control.
            Panel* top = s.popups.empty() ? nullptr : panel(s.popups.back());
            // The top popup's closing control is returned as a commit, so a modal dialog ends as
            // if dismissed.
            if (top && top->closeCtrl) {
                p = top->handle;
                id = top->closeCtrl;
                return kUserEventCommit;
            }
            no_person("a modal wait without a closing control");
            // Without a closing control the modal wait could never end, so the process exits with
            // status 3.
            std::exit(3);
        }
        if (!wait && s.events.empty()) return 0;
    }
}

int QueueUserEvent(int number, int p, int id) {
    // Numbers below `kFirstUserEvent` are refused.
    if (number < kFirstUserEvent) return kUiOutOfRange;
    state().events.push_back({number, p, id});
    return kUiOk;
}

}  // namespace corvane::ui
