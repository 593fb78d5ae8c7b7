// What a person does with the pointer and the keyboard, sent to the X server
// as its own input (the XTest extension), so that the toolkit, and a window
// manager when there is one, take it as they take a person's.
#pragma once

#include <string>

namespace corvane_test {

// A click of the pointer's button at a place on the screen; without a window manager the
// clicked window is given the keyboard, as a click-to-focus manager gives it.
bool XClick(int x, int y, int button = 1);
// One key (an X key name: "Escape", "Return", "7", "F4"), with Alt held when asked.
bool XKey(const std::string& name, bool alt = false);
// Each character of a text typed in turn (to the window that has the keyboard).
bool XType(const std::string& text);

}  // namespace corvane_test
