// The framework's X11 declarations (its XWindowSystem with the display connection, and the Xlib
// functions it has loaded) come with its GUI header only when asked for before the first include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/X11SizeHints.h"

X11SizeHints::Values X11SizeHints::compute (juce::Rectangle<int> physicalBounds, juce::Point<int> logicalSize,
                                            const juce::ComponentBoundsConstrainer& constrainer)
{
    const double scale = logicalSize.x > 0 ? physicalBounds.getWidth() / static_cast<double> (logicalSize.x) : 1.0;
    const auto toPhysical = [scale] (int side) { return juce::jmax (1, juce::roundToInt (side * scale)); };

    Values values;
    values.bounds = physicalBounds;
    values.minimumWidth = toPhysical (constrainer.getMinimumWidth());
    values.minimumHeight = toPhysical (constrainer.getMinimumHeight());
    values.maximumWidth = toPhysical (constrainer.getMaximumWidth());
    values.maximumHeight = toPhysical (constrainer.getMaximumHeight());

    if (const double aspect = constrainer.getFixedAspectRatio(); aspect > 0.0)
    {
        values.aspectNumerator = juce::jmax (1, juce::roundToInt (aspect * aspectDenominator));
        values.aspectDenominator = aspectDenominator;
    }
    return values;
}

void X11SizeHints::apply (juce::Component& window, const juce::ComponentBoundsConstrainer& constrainer)
{
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr || ! windowSystem->isX11Available())
        return;

    const auto windowHandle = reinterpret_cast<::Window> (peer->getNativeHandle());
    auto* display = windowSystem->getDisplay();
    if (windowHandle == 0 || display == nullptr)
        return;

    const auto physicalBounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());
    const auto values = compute (physicalBounds, {window.getWidth(), window.getHeight()}, constrainer);

    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    auto* x11 = juce::X11Symbols::getInstance();
    auto* hints = x11->xAllocSizeHints();
    if (hints == nullptr)
        return;

    // The position and size as the framework gives them, so that the window manager still places
    // the window where the program put it.
    hints->flags = USPosition | USSize | PMinSize | PMaxSize;
    hints->x = values.bounds.getX();
    hints->y = values.bounds.getY();
    hints->width = values.bounds.getWidth();
    hints->height = values.bounds.getHeight();
    hints->min_width = values.minimumWidth;
    hints->min_height = values.minimumHeight;
    hints->max_width = values.maximumWidth;
    hints->max_height = values.maximumHeight;

    if (values.aspectDenominator > 0)
    {
        hints->flags |= PAspect;
        hints->min_aspect.x = hints->max_aspect.x = values.aspectNumerator;
        hints->min_aspect.y = hints->max_aspect.y = values.aspectDenominator;
    }

    x11->xSetWMNormalHints (display, windowHandle, hints);
    x11->xFree (hints);
}
