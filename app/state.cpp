/*
 * Keeps the settings, the capture and the run record in one function-local static, built on first
 * use. ResetState replaces all three with defaults and then resets the window state.
 */
#include "state.hpp"

#include "MainWindow.hpp"

namespace corvane::app {
namespace {

struct ProgramState {
    ProgramSettings settings;
    LoadedCapture capture;
    RunRecord record;
};

ProgramState& state() {
    static ProgramState s;
    return s;
}

}  // namespace

ProgramSettings& Settings() { return state().settings; }
LoadedCapture& Capture() { return state().capture; }
RunRecord& Record() { return state().record; }

void ResetState() {
    state() = ProgramState{};
    ResetWindowState();
}

}  // namespace corvane::app
