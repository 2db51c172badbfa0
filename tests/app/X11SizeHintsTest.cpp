// The main window's size hints (WM_NORMAL_HINTS) as a window manager reads them, after the
// framework, or another client, has replaced the property with the window's position and size
// alone while the window's bounds stayed as they were.

// GoogleTest before Xlib's macros (None, Bool, ...); the framework's GUI header with its X
// declarations before anything else that includes Xlib's.
#include <gtest/gtest.h>

#include "support/MessageLoop.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/MeterWindow.h"

#include "display/OvnDisplayViewFactory.h"
#include "engine/OvnPlugin.h"
#include "settings/TemporaryHome.h"
#include "support/ScopedIgnoredXErrors.h"

#include <functional>

namespace sizehintstest
{
/** A client of the X server other than the framework, as a window manager is. */
struct WindowManagerView
{
    WindowManagerView() : display (XOpenDisplay (nullptr)) {}
    ~WindowManagerView()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    /** The hints the window carries now. */
    XSizeHints read (::Window window) const
    {
        const ScopedIgnoredXErrors ignoredErrors (display);
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints (display, window, &hints, &supplied) == 0)
            hints.flags = 0;
        return hints;
    }

    /** Replaces the hints with the window's position and size alone, as the framework writes them. */
    void writePositionAndSize (::Window window, juce::Rectangle<int> bounds) const
    {
        const ScopedIgnoredXErrors ignoredErrors (display);
        XSizeHints hints{};
        hints.flags = USPosition | USSize;
        hints.x = bounds.getX();
        hints.y = bounds.getY();
        hints.width = bounds.getWidth();
        hints.height = bounds.getHeight();
        XSetWMNormalHints (display, window, &hints);
    }

    Display* display;
};

using X11SizeHintsTest = TemporaryHome;

// The minimum the hints give is the constrainer's least size in the aspect ratio's shape: a window
// manager that applies the aspect ratio after the minimum size (openbox) would otherwise take a
// minimum of 80 x 80 and an aspect of 5.4 to 80 x 15. Scaled as the window is (2x: twice the sides).
TEST (X11SizeHintsValues, TheMinimumCarriesTheAspectRatioAndTheWindowsScale)
{
    struct Row
    {
        const char* name;
        int minimumWidth, minimumHeight;
        double aspect; // 0: none
        int scale;
        int hintWidth, hintHeight;
    };
    const Row rows[] = {
        {"a lying loudness bar, 530 x 98", 80, 80, 530.0 / 98.0, 1, 433, 80},
        {"the same at 2x", 80, 80, 530.0 / 98.0, 2, 866, 160},
        {"an upright loudness bar, 98 x 530", 80, 80, 98.0 / 530.0, 1, 80, 433},
        {"twin needles, 510 x 150", 80, 80, 510.0 / 150.0, 1, 272, 80},
        {"needles with the goniometer beside: the meters' width asks for 103", 103, 80, 660.0 / 150.0, 1, 352, 80},
        {"a minimum already in the shape", 433, 80, 530.0 / 98.0, 1, 433, 80},
        {"no aspect ratio", 80, 80, 0.0, 1, 80, 80},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::ComponentBoundsConstrainer constrainer;
        constrainer.setFixedAspectRatio (row.aspect);
        constrainer.setSizeLimits (row.minimumWidth, row.minimumHeight, 1280, 1024);
        const juce::Rectangle<int> physical (10 * row.scale, 20 * row.scale, 600 * row.scale, 300 * row.scale);
        const auto values = X11SizeHints::compute (physical, {600, 300}, constrainer);
        EXPECT_EQ (values.minimumWidth, row.hintWidth);
        EXPECT_EQ (values.minimumHeight, row.hintHeight);
        EXPECT_EQ (values.maximumWidth, 1280 * row.scale);
        EXPECT_EQ (values.maximumHeight, 1024 * row.scale);
        EXPECT_EQ (values.aspectDenominator > 0, row.aspect > 0.0);
    }
}

TEST_F (X11SizeHintsTest, TheMainWindowsLimitsComeBackWhateverReplacesThem)
{
    const WindowManagerView windowManager;
    auto* windowSystem = juce::XWindowSystem::getInstance();
    ASSERT_TRUE (windowManager.display != nullptr && windowSystem->isX11Available())
        << "needs an X display (run under xvfb-run)";

    OvnDisplayViewFactory factory;
    OvnPlugin plugin{&factory, OvnPlugin::Hosting::standalone};
    MeterWindow window{plugin.getSettings(), nullptr};
    juce::ComponentBoundsConstrainer limits;
    limits.setSizeLimits (80, 60, 900, 700);
    limits.setFixedAspectRatio (2.0);
    window.setResizable (true, false);
    window.setConstrainer (&limits);
    window.setBounds (120, 100, 400, 200);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto handle = reinterpret_cast<::Window> (peer->getNativeHandle());
    const auto physicalBounds = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());
    const auto scale = physicalBounds.getWidth() / static_cast<double> (window.getWidth());
    const auto physical = [scale] (int side) { return juce::roundToInt (side * scale); };

    const auto carriesLimits = [&]
    {
        const auto hints = windowManager.read (handle);
        return (hints.flags & (PMinSize | PMaxSize | PAspect)) == (PMinSize | PMaxSize | PAspect) &&
               hints.min_width == physical (120) && hints.min_height == physical (60) &&
               hints.max_width == physical (900) && hints.max_height == physical (700) &&
               hints.min_aspect.x == 2 * hints.min_aspect.y && hints.max_aspect.x == 2 * hints.max_aspect.y;
    };
    ASSERT_TRUE (pumpUntil (carriesLimits));

    struct Row
    {
        const char* who;
        std::function<void()> replace;
    };
    const Row rows[] = {
        // What the framework's first paint after freeing its paint image does: the window's
        // bounds sent again, unchanged, so no move or resize reaches the window.
        {"the framework", [&] { windowSystem->setBounds (handle, physicalBounds, false); }},
        {"another client", [&] { windowManager.writePositionAndSize (handle, physicalBounds); }},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.who);
        {
            const juce::XWindowSystemUtilities::ScopedXLock xLock;
            row.replace();
            juce::X11Symbols::getInstance()->xSync (windowSystem->getDisplay(), False);
        }
        EXPECT_TRUE (pumpUntil (carriesLimits));
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (120, 100, 400, 200));
    }

    window.setConstrainer (nullptr);
}
} // namespace sizehintstest
