/*
 * Holds the single WindowState in a function-local static, created on first use; ResetWindowState
 * overwrites it with defaults.
 */
#include "ui/WindowState.hpp"

#include "MainWindow.hpp"

namespace corvane::app {
namespace {

WindowState& state() {
    static WindowState s;
    return s;
}

}  // namespace

WindowState& Windows() { return state(); }
void ResetWindowState() { state() = WindowState{}; }

}  // namespace corvane::app
