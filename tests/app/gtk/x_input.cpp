#include "x_input.hpp"

#include "corvane/ui/gtk.hpp"  // before X's headers, whose macros clash with its names

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace corvane_test {
namespace {

Display* display() {
    static Display* d = [] {
        Display* x = XOpenDisplay(nullptr);
        int ev = 0, err = 0, major = 0, minor = 0;
        if (x && !XTestQueryExtension(x, &ev, &err, &major, &minor)) x = nullptr;
        return x;
    }();
    return d;
}

// The server has the input and the program has taken it.
void settle() {
    XSync(display(), False);
    for (int k = 0; k < 10; ++k) {
        corvane::ui::GtkFlush();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool key(KeySym sym, bool down) {
    const KeyCode code = XKeysymToKeycode(display(), sym);
    return code != 0 && XTestFakeKeyEvent(display(), code, down ? True : False, CurrentTime);
}

// A window manager names its own window on the root (as openbox does).
bool window_manager_runs() {
    Display* d = display();
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool named = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW,
                                          &type, &format, &count, &after, &data) == Success &&
                       data && count == 1;
    if (data) XFree(data);
    return named;
}

// The window the root holds that holds w (a window manager's frame, else the
// program's own top-level window); 0 for the root itself.
Window top_level(Display* d, Window w) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (w == 0 || w == PointerRoot || !XQueryTree(d, w, &root, &parent, &children, &count))
            return 0;
        if (children) XFree(children);
        if (w == root) return 0;
        if (parent == root) return w;
        w = parent;
    }
}

// Whether the top-level window has the keyboard or is no longer shown. A
// window gone meanwhile is an error to ask about, not a fatal one here (only
// while asking: the toolkit's own errors stay its handler's).
bool has_keyboard_or_gone(Display* d, Window top) {
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    XWindowAttributes a;
    const bool done = top_level(d, focus) == top || !XGetWindowAttributes(d, top, &a) ||
                      a.map_state != IsViewable;
    XSync(d, False);
    XSetErrorHandler(previous);
    return done;
}

}  // namespace

bool XClick(int x, int y, int button, bool settled) {
    Display* d = display();
    if (!d) return false;
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    settle();
    XTestFakeButtonEvent(d, unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(d, unsigned(button), False, CurrentTime);
    settle();
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    if (!child || (!settled && window_manager_runs())) return true;
    // Without a window manager nothing gives the clicked window the keyboard:
    // it is given as a click-to-focus manager gives it.
    if (!window_manager_runs()) {
        XSetInputFocus(d, child, RevertToPointerRoot, CurrentTime);
        settle();
        return true;
    }
    // A manager holds a click until it has seen it (to focus and raise the
    // window), then lets the window have it; keys typed before then reach
    // the window first. Its hold ends when the pointer can be grabbed (about
    // 3 s at most: a menu the click opened holds the pointer too).
    for (int tries = 0; tries < 300; ++tries) {
        if (XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime) == GrabSuccess) {
            XUngrabPointer(d, CurrentTime);
            break;
        }
        settle();
    }
    settle();
    // It gives the window the keyboard a while after the click: keys typed
    // before then would go to the window that had it (about 3 s at most; a
    // click that closed its window is not waited on).
    for (int tries = 0; tries < 300 && !has_keyboard_or_gone(d, child); ++tries) settle();
    return true;
}

bool XKey(const std::string& name, bool alt, bool ctrl) {
    Display* d = display();
    const KeySym sym = XStringToKeysym(name.c_str());
    if (!d || sym == NoSymbol) return false;
    if (alt) key(XK_Alt_L, true);
    if (ctrl) key(XK_Control_L, true);
    const bool ok = key(sym, true) && key(sym, false);
    if (ctrl) key(XK_Control_L, false);
    if (alt) key(XK_Alt_L, false);
    settle();
    return ok;
}

bool XType(const std::string& text) {
    for (const char c : text) {
        const std::string name = c == '.' ? "period" : c == '-' ? "minus" : std::string(1, c);
        if (!XKey(name)) return false;
    }
    return true;
}

}  // namespace corvane_test
