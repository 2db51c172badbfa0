#pragma once

#include "display/WindowScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's alert window. The framework places an alert's fields, combo boxes, progress bars
    and custom components across the middle eight tenths of the window, where an alert with an icon
    also draws its icon; here those components keep to the text column right of the icon, so the
    icon, the text, the fields and the buttons never lie over one another.

    The icon's square (getIconArea) sits in a column of its own at the top left, inside the window,
    and shrinks when a component below would reach into it.

    The framework lays a long message out for a window wider than the one it then allows (at most
    seven tenths of the screen), and the lines would run past the right edge. Here the text is laid
    out again for the column it is drawn in (the look's drawAlertBox does), and when the alert is
    shown it grows downwards, moving its buttons and fields with it, until every line of the text
    lies above them.

    An alert that belongs to a component (the framework's associated component: the main view, a
    page of the preferences) opens centred on it and is drawn at its scale (WindowScale), which it
    follows while open: in a plug-in, the host's scale of the editor. Message thread only. */
class OvnAlertWindow : public juce::AlertWindow
{
public:
    OvnAlertWindow (const juce::String& title, const juce::String& message, juce::MessageBoxIconType iconType,
                    juce::Component* owner = nullptr);

    /** Width of the column the icon keeps for itself: the text starts this far right. */
    static constexpr int iconColumnWidth = 80;
    /** The framework's gap between the window edge and the text area. */
    static constexpr int edgeGap = 10;
    /** The icon's largest side. */
    static constexpr int maxIconSide = 64;

    /** Where an alert (of this class or not) draws its icon; empty without one. */
    static juce::Rectangle<int> getIconArea (const juce::AlertWindow& alert);

    /** True for the components the framework lays out below the text (fields, lists, progress
        bars, text blocks and custom components), false for the buttons and the message label. */
    static bool isExtraComponent (const juce::AlertWindow& alert, const juce::Component& child);

    /** The alert's message as last set (the framework keeps no getter for it). */
    static juce::String getMessageText (const juce::AlertWindow& alert);

    /** The width of the column the look draws the title and the message in: the text area right
        of the icon's column (the whole text area without an icon). */
    static int getTextColumnWidth (const juce::AlertWindow& alert);

    /** The title and the message laid out as the framework lays them out, with balanced lines,
        for a column of the given width. */
    static juce::TextLayout layOutText (const juce::AlertWindow& alert, float width);

    /** The topmost text field that can take the keyboard; none when the alert has no field. */
    static juce::TextEditor* findFirstField (const juce::AlertWindow& alert);

    /** When the alert opens, the keyboard goes to its first text field, so that what the user types
        lands there without a click; an alert without a field gives it to its first button, as the
        framework does. Tab still moves from field to field. */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** The scale of the component the alert belongs to, as the alert last took it. */
    float getDesktopScaleFactor() const override { return windowScale.getScale(); }

protected:
    void childBoundsChanged (juce::Component* child) override;
    void visibilityChanged() override;

private:
    void keepComponentsInTextColumn();
    void makeRoomForText();

    bool isPlacing = false;
    FollowedWindowScale windowScale;
};
