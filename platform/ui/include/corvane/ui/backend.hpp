// What a display backend implements. The model calls it after changes and
// when it must wait for a person; the backend calls the Simulate* functions
// of ui.hpp with what the person did.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/ui/ui.hpp"

namespace corvane::ui {

class Backend {
  public:
    virtual ~Backend() = default;
    // Something of the panel changed (values, attributes, plots, visibility).
    virtual void panel_changed(int panel) = 0;
    virtual void panel_discarded(int panel) = 0;
    // Handles pending input; with wait, blocks until at least one input came.
    // Returns false when nothing can ever come (no person, nothing scripted).
    virtual bool process_events(bool wait) = 0;
    virtual void message(std::string_view title, std::string_view text) = 0;
    virtual bool confirm(std::string_view title, std::string_view text) = 0;
    virtual std::optional<std::string> select_file(std::string_view dir, std::string_view spec,
                                                   std::string_view types, std::string_view title,
                                                   FileDialog kind) = 0;
    virtual std::optional<std::string> select_dir(std::string_view dir, std::string_view title) = 0;
    virtual void wait_cursor(bool on) = 0;
};

// The window backend registers a factory; InitRunTime calls it in Auto or
// Window mode and falls back to headless when it returns null.
using BackendFactory = Backend* (*)(int argc, char** argv);
void SetWindowBackendFactory(BackendFactory factory);

}  // namespace corvane::ui
