#include "state.hpp"

namespace corvane::app {
namespace {

struct ProgramState {
    ProgramSettings settings;
    LoadedCapture capture;
    RunRecord record;
    WindowState windows;
};

ProgramState& state() {
    static ProgramState s;
    return s;
}

}  // namespace

ProgramSettings& Settings() { return state().settings; }
LoadedCapture& Capture() { return state().capture; }
RunRecord& Record() { return state().record; }
WindowState& Windows() { return state().windows; }

void ResetState() { state() = ProgramState{}; }

}  // namespace corvane::app
