#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The scale of the windows opened for a component (its preferences, their alerts and dialogs):
    the scale at which that component is drawn, so that they look as large as it does.

    In the program that is the desktop's own scale, which the framework gives every window by
    itself. In a plug-in the framework draws its own top-level windows at scale 1 whatever the
    desktop's scale: only the host's scale reaches the editor, as a transform of the editor
    (AudioProcessorEditor::setScaleFactor, from the LV2 scale option or the VST3 content scale).
    A window whose Component::getDesktopScaleFactor() gives desktopScaleFor (its owner) is drawn at
    the owner's scale: its bounds are in pixels of its own, each `scale` pixels of the desktop.

    Message thread only. */
namespace WindowScale
{
/** The desktop scale factor for a top-level window that belongs to `owner`: the desktop's global
    scale times the scale at which the owner is drawn relative to it (a host's transform of the
    editor around it, and the desktop scale of the window it lies in). The global scale alone
    without an owner, and in the program, where no transform lies around the views. */
float desktopScaleFor (const juce::Component* owner);

/** How many of the desktop's pixels one of the window's own pixels is: its desktop scale factor
    over the desktop's global scale (1 for the program's windows). */
float relativeScaleOf (const juce::Component& window);

/** An area of the desktop in the pixels of a window at that relative scale, rounded inwards: bounds
    inside it lie inside the desktop's area on the screen. */
juce::Rectangle<int> toWindowPixels (juce::Rectangle<int> desktopArea, float relativeScale);

/** A rectangle in a window's pixels at that relative scale in the desktop's, as the framework
    sends a window's bounds to the server. */
juce::Rectangle<int> toDesktopPixels (juce::Rectangle<int> windowArea, float relativeScale);

/** The window's bounds on the desktop as its native window has them (the desktop's pixels); empty
    for a window that is not on the desktop. */
juce::Rectangle<int> boundsOnDesktop (const juce::Component& window);

/** Gives a window on the desktop new bounds, in its own pixels, and its native window those bounds
    at the window's present desktop scale. After a change of that scale the framework would send
    nothing where the bounds are the ones the window had already: here they are sent whenever the
    native window's bounds differ, and the window is drawn again. */
void setBoundsAtCurrentScale (juce::Component& window, juce::Rectangle<int> bounds);

/** For a window whose size does not depend on the scale (an alert, a file dialog): bounds of its
    present size in its own pixels, centred where its native window's centre is on the desktop now,
    and inside the usable area of that display. */
juce::Rectangle<int> keepingCentreOnDesktop (const juce::Component& window);
} // namespace WindowScale

/** The scale a window takes from its owner (WindowScale::desktopScaleFor), followed while the
    window is open: checked every checkIntervalMs, and when the owner is drawn at another scale
    (a host changed its scale, the owner's window moved to a display of another scale) the new
    scale is taken and onChange called, so that the window can take bounds for it
    (WindowScale::setBoundsAtCurrentScale). The window's getDesktopScaleFactor() gives getScale():
    between checks the window keeps the scale its native window was given, and its pixels on the
    screen always match what the framework draws into them. An owner that goes leaves the last
    scale. Message thread only. */
class FollowedWindowScale : private juce::Timer
{
public:
    static constexpr int checkIntervalMs = 100;

    /** Starts with the owner's scale now; with no owner, the desktop's global scale, not followed. */
    FollowedWindowScale (juce::Component* owner, std::function<void()> onChange);
    ~FollowedWindowScale() override;

    /** The desktop scale factor the window has now. */
    float getScale() const noexcept { return scale; }

    /** The component whose scale the window takes (null when it has gone or none was given). */
    juce::Component* getOwner() const noexcept { return owner.getComponent(); }

    /** Checks at once rather than at the next interval; true when the scale changed (onChange has
        then been called). */
    bool update();

private:
    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> owner;
    std::function<void()> onChange;
    float scale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FollowedWindowScale)
};
