#pragma once

// Answers a pop-up menu that a test opens: once a menu is shown modally, it presses the given keys
// on it as a user at the keyboard would (down arrows to an item, return to choose it, escape to
// dismiss the menu). The menu closes itself when the program has no keyboard focus, so the test
// shows the menu's component in a focused window (FocusedWindow).

#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MenuRobot : private juce::Timer
{
public:
    explicit MenuRobot (std::vector<juce::KeyPress> keysToPress) : keys (std::move (keysToPress)) { startTimer (10); }
    ~MenuRobot() override { stopTimer(); }

    /** Down arrows to the item at this position of the menu (separators skipped), then return. */
    static std::vector<juce::KeyPress> choose (int itemPosition)
    {
        std::vector<juce::KeyPress> result ((size_t)itemPosition + 1, juce::KeyPress (juce::KeyPress::downKey));
        result.emplace_back (juce::KeyPress::returnKey);
        return result;
    }

    static std::vector<juce::KeyPress> dismiss() { return {juce::KeyPress (juce::KeyPress::escapeKey)}; }

    bool isDone() const noexcept { return next == keys.size(); }

private:
    void timerCallback() override
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        if (modal == nullptr || isDone())
            return;
        const juce::Component::SafePointer<juce::Component> menu (modal);
        while (menu != nullptr && ! isDone())
            menu->keyPressed (keys[next++]);
    }

    std::vector<juce::KeyPress> keys;
    size_t next = 0;
};

/** A window on the desktop that holds a component and has the keyboard focus.

    The focus comes from the X server once the window is mapped (at once on the tests' own server,
    which runs no window manager; a window manager gives it in its own time, or not at all): the
    constructor waits until the program has it, as a menu opened before would close itself at once. */
class FocusedWindow : public juce::DocumentWindow
{
public:
    explicit FocusedWindow (juce::Component& content) : juce::DocumentWindow ("test", juce::Colours::grey, 0)
    {
        setContentNonOwned (&content, true);
        setTopLeftPosition (40, 40);
        setVisible (true);
        toFront (true);
        EXPECT_TRUE (pumpUntil ([this] { return hasKeyboardFocusOfTheProgram(); }))
            << "the window did not get the keyboard focus";
    }
    ~FocusedWindow() override { clearContentComponent(); }

    /** What a pop-up menu checks to stay open: the program is the one the keyboard goes to, and this
        window has the focus. */
    bool hasKeyboardFocusOfTheProgram() const
    {
        auto* peer = getPeer();
        return juce::Process::isForegroundProcess() && peer != nullptr && peer->isFocused();
    }
};
