#pragma once

#include <juce_core/juce_core.h>

/** The keyboard of an X server, typed on through the XTEST extension as a user types: the keys go
    to whichever window has the server's input focus, never to a window chosen by the test. */
class XKeyboard
{
public:
    /** Connects to the display of that name, or to $DISPLAY's for an empty name. */
    explicit XKeyboard (const juce::String& displayName = {});
    ~XKeyboard();

    XKeyboard (const XKeyboard&) = delete;
    XKeyboard& operator= (const XKeyboard&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    /** The window that has the input focus (0 when none does, 1 when the focus follows the pointer). */
    unsigned long getFocusWindow() const;

    /** Presses and releases the keys of a text of letters, digits and spaces, one after another. */
    void type (const juce::String& text) const;

    /** Presses and releases one key, named as X names it ("Return", "Tab", "Escape"). */
    void press (const char* keyName) const;

private:
    void pressKeysym (unsigned long keysym) const;

    void* display = nullptr;
};
