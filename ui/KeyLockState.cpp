/*
 * Asks the X server for four keyboard indicators by name, and returns the default state, with
 * known false, when there is no X11 display to ask.
 */
#include "ui/KeyLockState.h"

#include <QGuiApplication>

#ifdef SPOOLIX_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

#ifdef SPOOLIX_HAVE_X11
namespace {

bool NamedIndicator(Display* display, const char* name, bool* known) {
    // True means look up only: a name no client has registered gives None, not a new atom.
    Atom atom = XInternAtom(display, name, True);
    if (atom == None) return false;
    Bool on = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
    *known = true;
    return on;
}

}  // namespace
#endif

KeyLockState QueryKeyLockState() {
    KeyLockState state;
#ifdef SPOOLIX_HAVE_X11
    // Null under another Qt platform, such as Wayland.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return state;
    state.caps = NamedIndicator(display, "Caps Lock", &state.known);
    state.num = NamedIndicator(display, "Num Lock", &state.known);
    state.scroll = NamedIndicator(display, "Scroll Lock", &state.known);
    state.kana = NamedIndicator(display, "Kana", &state.known);
#endif
    return state;
}
