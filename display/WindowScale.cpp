/*
 * Converts rectangles between a window's own pixels and the desktop's at a relative scale, derives
 * that scale from the drawing scale of an owner component, and places windows by it.
 * FollowedWindowScale polls desktopScaleFor on a timer and calls back when the scale moves, so
 * that the window can then set its bounds through setBoundsAtCurrentScale.
 */
#include "display/WindowScale.h"

#include <cmath>

namespace WindowScale
{
namespace
{
/** Scales closer than this are the same: a scale computed through transforms carries rounding. */
constexpr float sameScale = 1.0e-3f;

float globalScale()
{
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}
} // namespace

float desktopScaleFor (const juce::Component* owner)
{
    if (owner == nullptr)
        return globalScale();
    const float scale = juce::Component::getApproximateScaleFactorForComponent (owner);
    // A component in no window, or squeezed to nothing, gives no scale to take.
    if (! std::isfinite (scale) || scale <= 0.0f)
        return globalScale();
    // The owner's approximate scale is multiplied by the global scale, e.g. 1.5 × 1.25 = 1.875.
    return scale * globalScale();
}

float relativeScaleOf (const juce::Component& window)
{
    return window.getDesktopScaleFactor() / globalScale();
}

juce::Rectangle<int> toWindowPixels (juce::Rectangle<int> desktopArea, float relativeScale)
{
    if (std::abs (relativeScale - 1.0f) < sameScale)
        return desktopArea;
    const auto left = (int)std::ceil ((float)desktopArea.getX() / relativeScale);
    const auto top = (int)std::ceil ((float)desktopArea.getY() / relativeScale);
    const auto right = (int)std::floor ((float)desktopArea.getRight() / relativeScale);
    const auto bottom = (int)std::floor ((float)desktopArea.getBottom() / relativeScale);
    // At 1.5, x 10..310 becomes 7..206: the left edge rounds up and the right edge rounds down.
    // jmax stops the result turning inside out, e.g. x 1..2 at 4 gives 1..1, width 0.
    return juce::Rectangle<int>::leftTopRightBottom (left, top, juce::jmax (left, right), juce::jmax (top, bottom));
}

// At 1.5, x 8 with width 200 becomes x 12 with width 300. The right edge follows from the rounded
// width, not from rounding the right edge on its own.
juce::Rectangle<int> toDesktopPixels (juce::Rectangle<int> windowArea, float relativeScale)
{
    if (std::abs (relativeScale - 1.0f) < sameScale)
        return windowArea;
    // Each figure rounded on its own, as the framework sends a window's bounds to its native window.
    return {juce::roundToInt ((float)windowArea.getX() * relativeScale),
            juce::roundToInt ((float)windowArea.getY() * relativeScale),
            juce::roundToInt ((float)windowArea.getWidth() * relativeScale),
            juce::roundToInt ((float)windowArea.getHeight() * relativeScale)};
}

juce::Rectangle<int> boundsOnDesktop (const juce::Component& window)
{
    if (auto* peer = window.getPeer())
        return peer->getBounds() / globalScale();
    return {};
}

void setBoundsAtCurrentScale (juce::Component& window, juce::Rectangle<int> bounds)
{
    window.setBounds (bounds);
    if (auto* peer = window.getPeer())
    {
        // The native window's bounds are kept in the framework's desktop units (the global scale's).
        const auto wanted = toDesktopPixels (window.getBounds(), window.getDesktopScaleFactor());
        // Only a mismatch asks the native window to take the bounds again, so a window already in
        // place is not resent; the repaint happens in either case.
        if (peer->getBounds() != wanted)
            peer->updateBounds();
    }
    window.repaint();
}

juce::Rectangle<int> keepingCentreOnDesktop (const juce::Component& window)
{
    const float scale = relativeScaleOf (window);
    auto onDesktop = boundsOnDesktop (window);
    // Without a native window, the window's own bounds converted at its scale give the position.
    if (onDesktop.isEmpty())
        onDesktop = toDesktopPixels (window.getBounds(), scale);

    // The centre goes back into window pixels, e.g. (900, 600) on the desktop at 1.5 becomes (600,
    // 400).
    const auto centre = (onDesktop.getCentre().toFloat() / scale).roundToInt();
    auto bounds = window.getLocalBounds().withCentre (centre);
    // The display is the one holding the desktop area. Its user area is rounded inwards, so the
    // constrained bounds stay inside it on screen.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (onDesktop))
        bounds = bounds.constrainedWithin (toWindowPixels (display->userArea, scale));
    return bounds;
}
} // namespace WindowScale

//==============================================================================
FollowedWindowScale::FollowedWindowScale (juce::Component* ownerToFollow, std::function<void()> whenChanged)
    : owner (ownerToFollow), onChange (std::move (whenChanged)), scale (WindowScale::desktopScaleFor (ownerToFollow))
{
    if (ownerToFollow != nullptr)
        startTimer (checkIntervalMs);
}

FollowedWindowScale::~FollowedWindowScale()
{
    stopTimer();
}

bool FollowedWindowScale::update()
{
    if (owner == nullptr)
        return false;
    const float now = WindowScale::desktopScaleFor (owner.getComponent());
    // The tolerance is relative: at scale 2, changes under 0.002 are ignored.
    if (std::abs (now - scale) < WindowScale::sameScale * scale)
        return false;
    scale = now;
    if (onChange)
        onChange();
    return true;
}

void FollowedWindowScale::timerCallback()
{
    if (owner == nullptr)
    {
        // The SafePointer reads null once the owner is deleted. Polling then ends for good, since
        // nothing here restarts the timer.
        stopTimer();
        return;
    }
    update();
}
