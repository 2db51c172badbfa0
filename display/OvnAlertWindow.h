#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's alert window. The framework places an alert's fields, combo boxes, progress bars
    and custom components across the middle eight tenths of the window, where an alert with an icon
    also draws its icon; here those components keep to the text column right of the icon, so the
    icon, the text, the fields and the buttons never lie over one another.

    The icon's square (getIconArea) sits in a column of its own at the top left, inside the window,
    and shrinks when a component below would reach into it. Message thread only. */
class OvnAlertWindow : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;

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

protected:
    void childBoundsChanged (juce::Component* child) override;

private:
    void keepComponentsInTextColumn();

    bool isPlacing = false;
};
