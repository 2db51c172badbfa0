/*
 * Keeps an alert's icon, text, fields and buttons from overlapping, and sends the keyboard to the
 * first text field when it opens. The static helpers work on any AlertWindow, reading only its
 * children, size and look. getMessageText recovers the message from the accessibility label, and
 * layOutText and getTextColumnWidth measure the text from it. When the alert becomes visible,
 * makeRoomForText pushes everything below the text down and grows the window. Each later child
 * move re-runs keepComponentsInTextColumn, and isPlacing stops both from reacting to the moves
 * they make themselves.
 */
#include "display/OvnAlertWindow.h"

#include <cmath>

OvnAlertWindow::OvnAlertWindow (const juce::String& title, const juce::String& message,
                                juce::MessageBoxIconType iconType, juce::Component* owner)
    : juce::AlertWindow (title, message, iconType, owner),
      windowScale (owner,
                   [this]
                   {
                       // Only a window already on the desktop is resized to the new scale, keeping
                       // its centre where it was.
                       if (isOnDesktop())
                           WindowScale::setBoundsAtCurrentScale (*this, WindowScale::keepingCentreOnDesktop (*this));
                   })
{
}

juce::Rectangle<int> OvnAlertWindow::getIconArea (const juce::AlertWindow& alert)
{
    if (alert.getAlertType() == juce::MessageBoxIconType::NoIcon)
        return {};

    // The icon keeps above whatever reaches into its column (the buttons of a short alert).
    constexpr int gap = 6;
    // Starts at the window's bottom less the edge gap. It then rises above each visible non-label
    // child that starts inside the icon column and below the top gap.
    int bottom = alert.getHeight() - edgeGap;
    for (auto* child : alert.getChildren())
    {
        // Labels do not count here, just as in makeRoomForText.
        if (! child->isVisible() || dynamic_cast<juce::Label*> (child) != nullptr)
            continue;
        if (child->getX() < iconColumnWidth && child->getY() > edgeGap)
            bottom = juce::jmin (bottom, child->getY() - gap);
    }

    // For example, a 150-pixel alert with a button at x 20, y 100 gives bottom 94 and a side of
    // min(84, 64) = 64. With the button at y 50, bottom is 44 and the side is 34. A negative
    // result becomes 0, which leaves an empty square.
    const int side = juce::jlimit (0, maxIconSide, juce::jmin (bottom - edgeGap, iconColumnWidth - edgeGap - gap));
    return {edgeGap, edgeGap, side, side};
}

bool OvnAlertWindow::isExtraComponent (const juce::AlertWindow& alert, const juce::Component& child)
{
    // A custom component counts whatever its type. Any other child counts only if it is one of the
    // three field kinds below.
    for (int i = 0; i < alert.getNumCustomComponents(); ++i)
        if (alert.getCustomComponent (i) == &child)
            return true;

    return dynamic_cast<const juce::TextEditor*> (&child) != nullptr ||
           dynamic_cast<const juce::ComboBox*> (&child) != nullptr ||
           dynamic_cast<const juce::ProgressBar*> (&child) != nullptr;
}

juce::String OvnAlertWindow::getMessageText (const juce::AlertWindow& alert)
{
    // The alert keeps its title and message, as "<title>. <message>", in a label of its own that
    // only accessibility tools read.
    const auto prefix = alert.getName() + ". ";
    // The first label that carries the prefix gives the message; when no label carries it, the
    // result is empty.
    for (auto* child : alert.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            if (label->getText().startsWith (prefix))
                return label->getText().substring (prefix.length());
    return {};
}

int OvnAlertWindow::getTextColumnWidth (const juce::AlertWindow& alert)
{
    // For example, a 400-pixel alert with an icon gives 400 − 20 − 80 = 300, and 380 without one.
    const int iconColumn = alert.getAlertType() == juce::MessageBoxIconType::NoIcon ? 0 : iconColumnWidth;
    return juce::jmax (0, alert.getWidth() - 2 * edgeGap - iconColumn);
}

juce::TextLayout OvnAlertWindow::layOutText (const juce::AlertWindow& alert, float width)
{
    auto& look = alert.getLookAndFeel();
    juce::AttributedString text;
    text.append (alert.getName(), look.getAlertWindowTitleFont());
    const auto message = getMessageText (alert);
    // A blank message adds nothing, so the title alone sets the height. Otherwise a blank line
    // separates the title from the message.
    if (message.trim().isNotEmpty())
        text.append ("\n\n" + message, look.getAlertWindowMessageFont());
    text.setColour (alert.findColour (juce::AlertWindow::textColourId));
    text.setJustification (alert.getAlertType() == juce::MessageBoxIconType::NoIcon ? juce::Justification::centredTop
                                                                                    : juce::Justification::topLeft);
    juce::TextLayout layout;
    layout.createLayoutWithBalancedLineLengths (text, width);
    return layout;
}

juce::TextEditor* OvnAlertWindow::findFirstField (const juce::AlertWindow& alert)
{
    juce::TextEditor* first = nullptr;
    for (auto* child : alert.getChildren())
    {
        auto* field = dynamic_cast<juce::TextEditor*> (child);
        // Hidden, disabled and unfocusable editors are skipped. Of the rest, the one with the
        // smallest y wins, and a tie keeps the earlier child.
        if (field == nullptr || ! field->isVisible() || ! field->isEnabled() || ! field->getWantsKeyboardFocus())
            continue;
        if (first == nullptr || field->getY() < first->getY())
            first = field;
    }
    return first;
}

std::unique_ptr<juce::ComponentTraverser> OvnAlertWindow::createKeyboardFocusTraverser()
{
    // The framework gives its buttons an explicit focus order, which puts them before every field:
    // opening the alert would focus a button and the typed characters would go nowhere.
    struct FieldFirstTraverser : public juce::KeyboardFocusTraverser
    {
        explicit FieldFirstTraverser (OvnAlertWindow& a) : alert (a) {}

        juce::Component* getDefaultComponent (juce::Component* parent) override
        {
            // Only the alert's own default changes; nested parents keep the framework's choice.
            if (parent == &alert)
                if (auto* field = findFirstField (alert))
                    return field;
            return juce::KeyboardFocusTraverser::getDefaultComponent (parent);
        }

        OvnAlertWindow& alert;
    };

    return std::make_unique<FieldFirstTraverser> (*this);
}

void OvnAlertWindow::childBoundsChanged (juce::Component* child)
{
    // The framework reacts first. After that, unless this class is itself moving children, a
    // component that reached into the icon column is pulled back out.
    juce::AlertWindow::childBoundsChanged (child);
    if (! isPlacing)
        keepComponentsInTextColumn();
}

void OvnAlertWindow::visibilityChanged()
{
    juce::AlertWindow::visibilityChanged();
    // Runs each time the alert becomes visible.
    if (isVisible())
        makeRoomForText();
}

void OvnAlertWindow::makeRoomForText()
{
    // Everything below the text: the buttons, fields and other components (the message's
    // accessibility label lies over the text and does not count).
    int firstBelow = getHeight();
    for (auto* child : getChildren())
        if (child->isVisible() && dynamic_cast<juce::Label*> (child) == nullptr)
            firstBelow = juce::jmin (firstBelow, child->getY());

    constexpr int gapAboveComponents = 10;
    const auto layout = layOutText (*this, (float)getTextColumnWidth (*this));
    const int textBottom = edgeGap + (int)std::ceil (layout.getHeight());
    // For example, a text height of 120.3 rounds up to 121, giving a text bottom of 131 and 141
    // with the gap. If the first child sits at y 120, the missing room is 21: every non-label
    // child at y 120 or lower moves down 21, and the window grows by 21.
    const int missing = textBottom + gapAboveComponents - firstBelow;
    if (missing <= 0)
        return;

    // Without this, childBoundsChanged would clamp each child again while it is being moved.
    const juce::ScopedValueSetter<bool> placing (isPlacing, true);
    for (auto* child : getChildren())
        if (dynamic_cast<juce::Label*> (child) == nullptr && child->getY() >= firstBelow)
            child->setTopLeftPosition (child->getX(), child->getY() + missing);
    // The window grows around its centre, half upward and half downward. Its children keep their
    // new positions inside it.
    setBounds (getBounds().withSizeKeepingCentre (getWidth(), getHeight() + missing));
}

void OvnAlertWindow::keepComponentsInTextColumn()
{
    // Without an icon there is no column to keep clear.
    if (getAlertType() == juce::MessageBoxIconType::NoIcon)
        return;

    const juce::ScopedValueSetter<bool> placing (isPlacing, true);
    const int left = edgeGap + iconColumnWidth;
    // For example, at width 400 the column runs from 90 to 360. A field at x 40 that is 300 wide
    // moves to x 90 and narrows to 270, keeping its y and height.
    const int right = proportionOfWidth (0.9f);
    for (auto* child : getChildren())
    {
        // Buttons, labels and components already at or right of the column's left edge stay where
        // they are.
        if (! isExtraComponent (*this, *child) || child->getX() >= left)
            continue;
        child->setBounds (left, child->getY(), juce::jmax (0, juce::jmin (child->getWidth(), right - left)),
                          child->getHeight());
    }
}
