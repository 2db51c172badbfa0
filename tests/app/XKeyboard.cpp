/*
 * Types on an X server through XTEST: the constructor opens a connection, and each character or
 * key name becomes a keysym, then the server's keycode for it, then a faked press and release.
 * Every key goes to whatever window holds the server's input focus.
 */
#include "XKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace
{
Display* asDisplay (void* d)
{
    return static_cast<Display*> (d);
}
} // namespace

XKeyboard::XKeyboard (const juce::String& displayName)
    : display (XOpenDisplay (displayName.isEmpty() ? nullptr : displayName.toRawUTF8()))
{
}

XKeyboard::~XKeyboard()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

unsigned long XKeyboard::getFocusWindow() const
{
    ::Window focus = 0;
    int revertTo = 0;
    XGetInputFocus (asDisplay (display), &focus, &revertTo);
    return focus;
}

void XKeyboard::type (const juce::String& text) const
{
    // Letters, digits and the space have keysyms equal to their code points.
    for (auto c : text)
        pressKeysym (static_cast<unsigned long> (c));
}

void XKeyboard::press (const char* keyName) const
{
    pressKeysym (XStringToKeysym (keyName));
}

void XKeyboard::pressKeysym (unsigned long keysym) const
{
    auto* d = asDisplay (display);
    const auto code = XKeysymToKeycode (d, keysym);
    // A keysym with no key on the server's keyboard maps to code 0, and it is skipped without any
    // event.
    if (code == 0)
        return;
    XTestFakeKeyEvent (d, code, True, CurrentTime);
    XTestFakeKeyEvent (d, code, False, CurrentTime);
    // Waits until the server has handled both fake events, so each key is processed before the
    // next one is sent.
    XSync (d, False);
}
