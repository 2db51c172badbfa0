/*
 * Draws a loudness meter's transport buttons and ties them to its measurer. PathIconButton fills
 * an icon path scaled into a rounded face. StartResetControls sends each click to the measurer and
 * reads the toggles back from it; measuring-state notices and periodic ticks bring changes made
 * elsewhere through updateFromMeasurer. The shared measurer pointer is cleared when the measurer
 * announces its deletion, and from then on clicks and ticks leave it alone. BlackOverlay covers
 * part of the area but returns no length.
 */
#include "display/StartResetControls.h"

#include "display/OverlayOwnerMeter.h"
#include "engine/LoudnessLevelMeasurer.h"

#include <cmath>

namespace
{
constexpr juce::uint32 buttonBackground = 0xff2d2d2d;
constexpr juce::uint32 buttonOutline = 0xff555555;
constexpr juce::uint32 iconColour = 0xff969696;
constexpr juce::uint8 disabledAlpha = 0x80;

// std::nearbyint uses the current rounding mode, which by default sends halves to the even
// neighbour: 2.5 becomes 2 and 3.5 becomes 4.
int roundControlHalfEven (double x)
{
    return static_cast<int> (std::nearbyint (x));
}

bool isEnabledWithParents (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isEnabled())
            return false;
    return true;
}

/** The stand-alone program has an application object; a host has none. */
bool isRunningAsStandalone()
{
    return juce::JUCEApplicationBase::getInstance() != nullptr;
}
} // namespace

PathIconButton::PathIconButton (const juce::String& name, int iconCode) : juce::Button (name), icon (iconCode) {}

juce::Path PathIconButton::createIconPath (int iconCode, bool toggledOn)
{
    juce::Path path;
    // Icons are drawn in the unit square and paintButton scales them to fit, so only proportions
    // count. An unknown code gives an empty path, which paints nothing.
    if (iconCode == startPauseIcon)
    {
        if (toggledOn)
        {
            path.addRectangle (0.0f, 0.0f, 0.35f, 1.0f);
            path.addRectangle (0.65f, 0.0f, 0.35f, 1.0f);
        }
        else
        {
            path.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
        }
    }
    else if (iconCode == resetIcon)
    {
        juce::Path cross;
        cross.startNewSubPath (0.0f, 0.0f);
        cross.lineTo (1.0f, 1.0f);
        cross.startNewSubPath (0.0f, 1.0f);
        cross.lineTo (1.0f, 0.0f);
        // Stroked into an outline 0.2 wide, because paintButton only fills, and two bare lines
        // would fill as nothing.
        juce::PathStrokeType (0.2f).createStrokedPath (path, cross);
    }
    else if (iconCode == lockIcon)
    {
        constexpr double halfPi = juce::MathConstants<double>::halfPi;
        constexpr double step = 0.05;
        juce::Path shackle;
        shackle.startNewSubPath (0.2f, 0.55f);
        // The outer arc runs from the left foot (0.2, 0.55) over (0.5, 0.15) to (0.8, 0.55). The
        // inner arc comes back to (0.32, 0.55), which closes a band 0.12 wide at each foot.
        for (double theta = -halfPi; theta < halfPi; theta += step)
            shackle.lineTo ((float)(0.5 + 0.3 * std::sin (theta)), (float)(0.55 - 0.4 * std::cos (theta)));
        shackle.lineTo (0.8f, 0.55f);
        for (double theta = halfPi; theta > -halfPi; theta -= step)
            shackle.lineTo ((float)(0.5 + 0.18 * std::sin (theta)), (float)(0.55 - 0.24 * std::cos (theta)));
        shackle.lineTo (0.32f, 0.55f);
        shackle.closeSubPath();
        if (! toggledOn) // open: the shackle turned an eighth clockwise about (0.7, 0.5)
            shackle.applyTransform (
                juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4.0f, 0.7f, 0.5f));
        path.addPath (shackle);
        path.addRoundedRectangle (0.2f, 0.5f, 0.6f, 0.5f, 0.1f);
    }
    return path;
}

void PathIconButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const int w = getWidth(), h = getHeight();
    // The margin comes from the width alone, in whole eighths plus half a pixel. A 40 by 30 button
    // gives r 5.5 and a 29 by 19 face at (5.5, 5.5), moved a pixel down and right while pressed.
    const float r = (float)(w / 8) + 0.5f;
    const float o = isDown ? r + 1.0f : r;
    const juce::Rectangle<float> box (o, o, juce::jmax ((float)w - 2.0f * r, 0.0f),
                                      juce::jmax ((float)h - 2.0f * r, 0.0f));
    const bool enabled = isEnabledWithParents (*this);

    auto background = juce::Colour (buttonBackground);
    // The lock shows no face until hovered, so only its icon covers the buttons it overlaps.
    if (icon == lockIcon && ! isHighlighted)
        background = juce::Colours::transparentBlack;
    else if (! enabled)
        background = background.withAlpha (disabledAlpha);
    g.setColour (background);
    g.fillRoundedRectangle (box, 0.7f * r);

    if (isHighlighted)
    {
        g.setColour (juce::Colour (buttonOutline));
        g.drawRoundedRectangle (box, 0.7f * r, 1.0f);
    }

    auto path = createIconPath (icon, getToggleState());
    // The inset is a quarter of the face's width on all sides, height included. The 29 by 19 face
    // leaves 14.5 by 4.5, and the icon keeps its proportions inside that area.
    const float q = box.getWidth() / 4.0f;
    const auto iconArea = box.reduced (q, q);
    if (! iconArea.isEmpty() && ! path.getBounds().isEmpty())
        path.applyTransform (path.getTransformToScaleToFit (iconArea, true));

    auto fill = juce::Colour (iconColour);
    if (! enabled)
        fill = fill.withAlpha (disabledAlpha);
    g.setColour (fill);
    g.fillPath (path);
}

//==============================================================================
StartResetControls::StartResetControls (LevelMeasurerScale&, LoudnessLevelMeasurer* m) : measurer (m)
{
    startButton.setTooltip ("Start/Pause Measurement");
    resetButton.setTooltip ("Reset Measurement");
    lockButton.setTooltip (" Lock/Unlock Transport Controls to Host");

    for (auto* b : {&startButton, &resetButton, &lockButton})
        b->addListener (this);
    addAndMakeVisible (startButton);
    addAndMakeVisible (resetButton);
    // An application object exists only in the stand-alone program, so the lock is added only
    // inside a host; resized still gives it bounds either way.
    if (! isRunningAsStandalone())
        addAndMakeVisible (lockButton);

    if (measurer != nullptr)
    {
        measurer->addListener (this);
        updateFromMeasurer (measurer); // the start icon is right from the first paint on
    }

    // The overlay lets clicks through to what lies beneath, while its buttons still take theirs.
    setInterceptsMouseClicks (false, true);
    setOpaque (true);
}

StartResetControls::~StartResetControls()
{
    if (measurer != nullptr)
        measurer->removeListener (this);
}

void StartResetControls::buttonClicked (juce::Button* button)
{
    if (measurer != nullptr)
    {
        if (button == &startButton)
        {
            // The toggle is read back from the measurer, not assumed, so the button shows the
            // state the measurer took.
            measurer->setMeasuring (! measurer->isMeasuring());
            startButton.setToggleState (measurer->isMeasuring(), juce::dontSendNotification);
        }
        else if (button == &resetButton)
        {
            measurer->reset();
        }
        else if (button == &lockButton)
        {
            measurer->setLockedToHostTransport (! measurer->isLockedToHostTransport());
            lockButton.setToggleState (measurer->isLockedToHostTransport(), juce::dontSendNotification);
        }
    }
    repaint();
}

void StartResetControls::levelMeasurerDeleted (LevelMeasurer* m)
{
    // Only this display's own measurer clears the pointer.
    if (m == measurer)
        measurer = nullptr;
}

void StartResetControls::measuringStateChanged (LevelMeasurer* m)
{
    updateFromMeasurer (m);
}

void StartResetControls::groupTicked (juce::uint32 nowMs)
{
    // isDue is asked first and limits the check to once per refreshIntervalMs. The buttons are
    // updated only when the running state differs from the start toggle.
    if (runningStatePoll.isDue (nowMs) && measurer != nullptr &&
        measurer->isMeasuring() != startButton.getToggleState())
        updateFromMeasurer (measurer);
}

void StartResetControls::updateFromMeasurer (LevelMeasurer*)
{
    if (measurer == nullptr)
        return;
    const bool locked = measurer->isLockedToHostTransport();
    startButton.setToggleState (measurer->isMeasuring(), juce::dontSendNotification);
    lockButton.setToggleState (locked, juce::dontSendNotification);
    // While locked, start and reset are disabled and drawn dimmed; the lock stays enabled so it
    // can be undone.
    startButton.setEnabled (! locked);
    resetButton.setEnabled (! locked);
}

int StartResetControls::updateBounds (juce::Component& owner, juce::Rectangle<int>& area)
{
    if (OverlayOwnerMeter::isVertical (owner))
    {
        // An upright 60 by 400 area gives a 60 by 30 strip at its top and returns 30. A lying 800
        // by 50 area gives a 25 by 50 block at its right end. Odd sizes round down.
        const int length = juce::jmax (0, area.getWidth() / 2);
        setBounds (area.getX(), area.getY(), area.getWidth(), length);
        return length;
    }
    const int length = juce::jmax (0, area.getHeight() / 2);
    setBounds (area.getRight() - length, area.getY(), length, area.getHeight());
    return length;
}

void StartResetControls::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void StartResetControls::resized()
{
    const auto w = (float)getWidth(), h = (float)getHeight();
    const auto place = [w, h] (juce::Component& c, float x, float y, float bw, float bh)
    { c.setBounds (juce::Rectangle<float> (x * w, y * h, bw * w, bh * h).toNearestInt()); };

    // Taller than wide, start and reset fill the top and bottom halves inside a 5% border. The
    // lock is added last, so it sits in front, centred on y 0.5 and spanning x 0.47 to 1.1, past
    // the right edge. Wider than tall, the same layout turns: the lock is centred on x 0.5 and
    // spans y -0.1 to 0.53.
    if (getWidth() <= getHeight())
    {
        place (startButton, 0.05f, 0.05f, 0.9f, 0.425f);
        place (resetButton, 0.05f, 0.525f, 0.9f, 0.425f);
        place (lockButton, 0.47f, 0.35125f, 0.63f, 0.2975f);
    }
    else
    {
        place (startButton, 0.05f, 0.05f, 0.425f, 0.9f);
        place (resetButton, 0.525f, 0.05f, 0.425f, 0.9f);
        place (lockButton, 0.35125f, -0.1f, 0.2975f, 0.63f);
    }
}

//==============================================================================
int BlackOverlay::updateBounds (juce::Component& owner, juce::Rectangle<int>& area)
{
    if (OverlayOwnerMeter::isVertical (owner))
    {
        setBounds (area.getX(), roundControlHalfEven (2.0 * area.getY()), area.getWidth(),
                   roundControlHalfEven (0.98 * area.getWidth()));
        return 0;
    }

    // Lying, the left edge and the width scale with how much wider than tall the area is. A 1000
    // by 200 area counts as narrow (1100 or less), so d is 800, x is 852 and the width is 1000 -
    // 840 = 160.
    const double d = area.getWidth() - area.getHeight();
    const bool isNarrow = area.getWidth() <= 1100;
    const double a = isNarrow ? 1.065 : 1.07;
    const double b = isNarrow ? 1.05 : 1.06;
    setBounds (roundControlHalfEven (a * d), area.getY(), area.getWidth() - roundControlHalfEven (b * d),
               area.getHeight());
    return 0;
}

void BlackOverlay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
