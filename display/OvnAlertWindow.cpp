#include "display/OvnAlertWindow.h"

juce::Rectangle<int> OvnAlertWindow::getIconArea (const juce::AlertWindow& alert)
{
    if (alert.getAlertType() == juce::MessageBoxIconType::NoIcon)
        return {};

    // The icon keeps above whatever reaches into its column (the buttons of a short alert).
    constexpr int gap = 6;
    int bottom = alert.getHeight() - edgeGap;
    for (auto* child : alert.getChildren())
    {
        if (! child->isVisible() || dynamic_cast<juce::Label*> (child) != nullptr)
            continue;
        if (child->getX() < iconColumnWidth && child->getY() > edgeGap)
            bottom = juce::jmin (bottom, child->getY() - gap);
    }

    const int side = juce::jlimit (0, maxIconSide, juce::jmin (bottom - edgeGap, iconColumnWidth - edgeGap - gap));
    return {edgeGap, edgeGap, side, side};
}

bool OvnAlertWindow::isExtraComponent (const juce::AlertWindow& alert, const juce::Component& child)
{
    for (int i = 0; i < alert.getNumCustomComponents(); ++i)
        if (alert.getCustomComponent (i) == &child)
            return true;

    return dynamic_cast<const juce::TextEditor*> (&child) != nullptr ||
           dynamic_cast<const juce::ComboBox*> (&child) != nullptr ||
           dynamic_cast<const juce::ProgressBar*> (&child) != nullptr;
}

void OvnAlertWindow::childBoundsChanged (juce::Component* child)
{
    juce::AlertWindow::childBoundsChanged (child);
    if (! isPlacing)
        keepComponentsInTextColumn();
}

void OvnAlertWindow::keepComponentsInTextColumn()
{
    if (getAlertType() == juce::MessageBoxIconType::NoIcon)
        return;

    const juce::ScopedValueSetter<bool> placing (isPlacing, true);
    const int left = edgeGap + iconColumnWidth;
    const int right = proportionOfWidth (0.9f);
    for (auto* child : getChildren())
    {
        if (! isExtraComponent (*this, *child) || child->getX() >= left)
            continue;
        child->setBounds (left, child->getY(), juce::jmax (0, juce::jmin (child->getWidth(), right - left)),
                          child->getHeight());
    }
}
