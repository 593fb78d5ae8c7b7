// What a person does with the pointer and the keyboard, sent to the X server
// as its own input (the XTest extension), so that the toolkit, and a window
// manager when there is one, take it as they take a person's.
#pragma once

#include <string>

namespace corvane_test {

// A click of the pointer's button at a place on the screen; without a window manager the
// clicked window is given the keyboard, as a click-to-focus manager gives it.
// settled: wait for a window manager to pass the click on and give the
// keyboard (not for a click that opens a list, which holds the pointer: the
// test waits for what it expects instead).
bool XClick(int x, int y, int button = 1, bool settled = true);
// One key (an X key name: "Escape", "Return", "7", "F4"), with Alt or Ctrl held when asked.
bool XKey(const std::string& name, bool alt = false, bool ctrl = false);
// Each character of a text typed in turn (to the window that has the keyboard).
bool XType(const std::string& text);

}  // namespace corvane_test
