// The GTK window backend on the test's X display. Under xvfb-run
// (CORVANE_REQUIRE_DISPLAY set) the display must open: a skip there would
// hide a broken window backend.
#pragma once

#include <cstdlib>
#include <string>

#include "corvane/ui/gtk.hpp"
#include "corvane/ui/ui.hpp"

namespace corvane::ui::testing {

inline bool display_required() {
    const char* v = std::getenv("CORVANE_REQUIRE_DISPLAY");
    return v && *v && *v != '0';
}

// Empty when the window backend runs; else why it does not.
inline std::string open_window_backend() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return "no X display: run under xvfb-run";
    UseGtkBackend();
    if (InitRunTime(0, nullptr) != UiMode::Window)
        return std::string("the X display ") + display + " could not be opened";
    return {};
}

}  // namespace corvane::ui::testing

// In a test body or SetUp: fails under the virtual display, skips elsewhere.
#define CORVANE_REQUIRE_WINDOW()                                             \
    do {                                                                     \
        const std::string why = corvane::ui::testing::open_window_backend(); \
        if (!why.empty()) {                                                  \
            ASSERT_FALSE(corvane::ui::testing::display_required()) << why;   \
            GTEST_SKIP() << why;                                             \
        }                                                                    \
    } while (false)
