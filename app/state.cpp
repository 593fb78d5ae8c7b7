#include "state.hpp"

namespace corvane::app {

ProgramState& State() {
    static ProgramState state;
    return state;
}

void ResetState() { State() = ProgramState{}; }

}  // namespace corvane::app
