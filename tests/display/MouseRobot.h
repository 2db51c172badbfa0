#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace displaytest
{
/** Clicks the mouse into a component on the desktop as a user would: the press and release go
    through the window's peer, so the framework finds the component under the mouse, counts
    multiple clicks and tells mouse listeners, as for a real click. `position` is relative to
    `target`; `clicks` presses in a row make a double (or triple) click. */
inline void clickInto (juce::Component& target, juce::Point<int> position, juce::ModifierKeys buttons, int clicks = 1)
{
    auto* peer = target.getPeer();
    if (peer == nullptr)
        return;

    const auto inPeer = peer->getComponent().getLocalPoint (&target, position).toFloat();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    const auto pressure = juce::MouseInputSource::defaultPressure;
    const auto orientation = juce::MouseInputSource::defaultOrientation;
    auto time = juce::Time::currentTimeMillis();

    peer->handleMouseEvent (mouse, inPeer, {}, pressure, orientation, time);
    for (int i = 0; i < clicks; ++i)
    {
        peer->handleMouseEvent (mouse, inPeer, buttons, pressure, orientation, ++time);
        peer->handleMouseEvent (mouse, inPeer, {}, pressure, orientation, ++time);
    }
}

inline const juce::ModifierKeys robotLeftButton{juce::ModifierKeys::leftButtonModifier};
inline const juce::ModifierKeys robotRightButton{juce::ModifierKeys::rightButtonModifier};
inline const juce::ModifierKeys robotCtrlLeftButton{juce::ModifierKeys::leftButtonModifier |
                                                    juce::ModifierKeys::ctrlModifier};
} // namespace displaytest
