// The main window's size hints (WM_NORMAL_HINTS) as a window manager reads them, after the
// framework, or another client, has replaced the property with the window's position and size
// alone while the window's bounds stayed as they were.

// GoogleTest before Xlib's macros (None, Bool, ...); the framework's GUI header with its X
// declarations before anything else that includes Xlib's.
#include <gtest/gtest.h>

#include "support/MessageLoop.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "app/MeterWindow.h"

#include "display/MeterWindowSize.h"
#include "display/OvnDisplayViewFactory.h"
#include "engine/OvnPlugin.h"
#include "settings/TemporaryHome.h"
#include "support/ScopedDisplays.h"

#include <cmath>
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
        XSizeHints hints{};
        long supplied = 0;
        if (XGetWMNormalHints (display, window, &hints, &supplied) == 0)
            hints.flags = 0;
        return hints;
    }

    /** Replaces the hints with the window's position and size alone, as the framework writes them. */
    void writePositionAndSize (::Window window, juce::Rectangle<int> bounds) const
    {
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

/** The size a window manager that applies the aspect ratio after the size limits and fits the
    height to the width gives a window asked for width × height, in openbox's arithmetic (single
    precision, truncated). */
juce::Point<int> sizeAsOpenboxFitsIt (const X11SizeHints::Values& hints, int width, int height)
{
    width = juce::jlimit (hints.minimumWidth, hints.maximumWidth, width);
    height = juce::jlimit (hints.minimumHeight, hints.maximumHeight, height);
    if (hints.minimumAspectY > 0)
    {
        const float minimum = static_cast<float> (hints.minimumAspectX) / static_cast<float> (hints.minimumAspectY);
        const float maximum = static_cast<float> (hints.maximumAspectX) / static_cast<float> (hints.maximumAspectY);
        if (static_cast<float> (height) * minimum > static_cast<float> (width))
            height = static_cast<int> (static_cast<float> (width) / minimum);
        if (static_cast<float> (height) * maximum < static_cast<float> (width))
            height = static_cast<int> (static_cast<float> (width) / maximum);
    }
    return {width, height};
}

// The minimum and the maximum the hints give are the constrainer's least and greatest sizes in the
// aspect ratio's shape as a window manager that applies the aspect ratio after the size limits and
// fits the height to the width (openbox) keeps it: it would otherwise take a minimum of 80 x 80 and
// an aspect of 5.4 to 80 x 15, or a maximum as wide as the screen for an upright meter to a height
// far past the screen's foot. At 2x they are those sizes of the program's scaled once, as the
// framework scales the window's own: the program never asks for more than the maximum (not 172 x
// 774 against a maximum of 171 x 774), and the minimum is never above it (not 80 x 363 above 80 x
// 362). The aspect ratio is a narrow range around the constrainer's that the sizes of the settings
// pass unchanged, where a single fraction rounded to the nearest cut a pixel off (117 x 530
// upright bars became 117 x 529); above 1x, where the program asks only for whole numbers of its
// pixels, one wide enough for a pixel of the short side each way at the window's size.
TEST (X11SizeHintsValues, TheLimitsCarryTheAspectRatioAndTheWindowsScale)
{
    struct Row
    {
        const char* name;
        int preferredWidth, preferredHeight; // the size the settings give, and its aspect ratio
        int minimumWidth, minimumHeight;     // the constrainer's minimum
        int maximumWidth, maximumHeight;     // the constrainer's maximum: the room
        bool aspect;
        int scale;
        int hintMinimumWidth, hintMinimumHeight, hintMaximumWidth, hintMaximumHeight;
    };
    const Row rows[] = {
        {"a lying loudness bar, 530 x 98", 530, 98, 80, 80, 1280, 1024, true, 1, 433, 80, 1280, 236},
        // At 2x the hints let a pixel of the short side through: 1280 x 237 is 2560 x 474 on the
        // screen, whose exact height is 473.4. With the shape's ratio alone 1280 x 236 (2560 x 472)
        // was fitted to 2560 x 473, and 1279 x 236 was the greatest.
        {"the same at 2x", 530, 98, 80, 80, 1280, 1024, true, 2, 866, 160, 2560, 474},
        // Where the height binds, the height the width it allows gives: 189 wide is 1022 high.
        // Upright, the least height is the one 80 wide gives, truncated as a window manager does.
        {"an upright loudness bar, 98 x 530", 98, 530, 80, 80, 1280, 1024, true, 1, 80, 432, 189, 1022},
        {"upright stereo bars, 117 x 530", 117, 530, 80, 80, 1280, 1024, true, 1, 80, 362, 226, 1023},
        // 780 of the screen's pixels below the window at 2x: 86 x 390, 172 x 780 on the screen,
        // whose exact height is 779.1. With the shape's ratio alone 172 x 778 was fitted to 172 x
        // 779, and 85 x 385 (170 x 770) was the greatest.
        {"upright stereo bars, 390 below them at 2x", 117, 530, 80, 80, 1215, 390, true, 2, 160, 724, 172, 780},
        // 363 pixels below them: the least size fills that room, and is the greatest too.
        {"upright stereo bars at the screen's foot", 117, 530, 80, 80, 80, 363, true, 1, 80, 362, 80, 362},
        {"lying stereo bars, 530 x 117", 530, 117, 80, 80, 1280, 1024, true, 1, 363, 80, 1280, 282},
        {"twin needles, 510 x 150", 510, 150, 80, 80, 1280, 1024, true, 1, 272, 80, 1280, 376},
        // 535 of the program's pixels right of the window at 2x.
        {"multi-channel needles, 1530 x 300, at 2x", 1530, 300, 80, 80, 535, 340, true, 2, 816, 160, 1070, 210},
        {"needles with the goniometer beside: the meters' width asks for 103", 660, 150, 103, 80, 1280, 1024, true, 1,
         352, 80, 1280, 290},
        {"a minimum already in the shape", 530, 98, 433, 80, 1280, 1024, true, 1, 433, 80, 1280, 236},
        {"no aspect ratio", 600, 300, 80, 80, 1280, 1024, false, 1, 80, 80, 1280, 1024},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::ComponentBoundsConstrainer constrainer;
        constrainer.setFixedAspectRatio (row.aspect ? static_cast<double> (static_cast<float> (row.preferredWidth) /
                                                                           static_cast<float> (row.preferredHeight))
                                                    : 0.0);
        constrainer.setSizeLimits (row.minimumWidth, row.minimumHeight, row.maximumWidth, row.maximumHeight);
        const juce::Rectangle<int> physical (10 * row.scale, 20 * row.scale, 600 * row.scale, 300 * row.scale);
        const auto values = X11SizeHints::compute (physical, row.scale, constrainer);
        EXPECT_EQ (values.minimumWidth, row.hintMinimumWidth);
        EXPECT_EQ (values.minimumHeight, row.hintMinimumHeight);
        EXPECT_EQ (values.maximumWidth, row.hintMaximumWidth);
        EXPECT_EQ (values.maximumHeight, row.hintMaximumHeight);
        EXPECT_LE (values.minimumWidth, values.maximumWidth);
        EXPECT_LE (values.minimumHeight, values.maximumHeight);
        ASSERT_EQ (values.minimumAspectY > 0, row.aspect);
        if (! row.aspect)
            continue;

        // The greatest and the least size the program asks for are the hints' own, scaled once.
        const int s = row.scale;
        EXPECT_EQ (greatestSizeOf (constrainer, s) * s, juce::Point<int> (values.maximumWidth, values.maximumHeight));
        EXPECT_EQ (leastSizeOf (constrainer, s) * s, juce::Point<int> (values.minimumWidth, values.minimumHeight));

        const double aspect = constrainer.getFixedAspectRatio();
        const double minimum = values.minimumAspectX / static_cast<double> (values.minimumAspectY);
        const double maximum = values.maximumAspectX / static_cast<double> (values.maximumAspectY);
        EXPECT_LT (minimum, aspect);
        EXPECT_GT (maximum, aspect);
        const int greatestShortSide = std::min (values.maximumWidth, values.maximumHeight);
        if (s == 1)
        {
            EXPECT_LT ((maximum - minimum) / aspect, 1.0e-4) << "narrow: a twentieth of a pixel on a side of 2048";
        }
        else
        {
            // At the greatest size (the window's own is larger here) a pixel of the short side
            // each way passes, two do not.
            const double pixel = aspect / greatestShortSide;
            EXPECT_LT (minimum, aspect - pixel);
            EXPECT_GT (maximum, aspect + pixel);
            EXPECT_GT (minimum, aspect - 2.0 * pixel);
            EXPECT_LT (maximum, aspect + 2.0 * pixel);
        }

        // The settings' own size, and twice it, pass as they are where they fit. The least and the
        // greatest size the window manager leaves as they are; and its fit of any size stays
        // within the limits, in the shape.
        const juce::Point<int> preferred (row.preferredWidth * s, row.preferredHeight * s);
        if (preferred.x <= values.maximumWidth && preferred.y <= values.maximumHeight)
        {
            EXPECT_EQ (sizeAsOpenboxFitsIt (values, preferred.x, preferred.y), preferred);
        }
        if (2 * preferred.x <= values.maximumWidth && 2 * preferred.y <= values.maximumHeight)
        {
            EXPECT_EQ (sizeAsOpenboxFitsIt (values, 2 * preferred.x, 2 * preferred.y), preferred * 2);
        }
        const juce::Point<int> least (values.minimumWidth, values.minimumHeight);
        const juce::Point<int> greatest (values.maximumWidth, values.maximumHeight);
        EXPECT_EQ (sizeAsOpenboxFitsIt (values, least.x, least.y), least) << "the window manager keeps the least size";
        const auto atMost = sizeAsOpenboxFitsIt (values, greatest.x, greatest.y);
        EXPECT_EQ (atMost.x, greatest.x);
        EXPECT_EQ (atMost.y, greatest.y) << "the window manager keeps the greatest size as it is";
        EXPECT_NEAR (atMost.x / static_cast<double> (atMost.y), aspect, aspect / atMost.y);
        for (const auto& asked : {juce::Point<int> (1, 1), juce::Point<int> (300 * s, 300 * s),
                                  juce::Point<int> (5000 * s, 5000 * s), juce::Point<int> (5000 * s, 1)})
        {
            const auto given = sizeAsOpenboxFitsIt (values, asked.x, asked.y);
            EXPECT_LE (given.y, row.maximumHeight * s) << asked.toString() << " gave " << given.toString();
            EXPECT_GE (given.y, least.y - 1) << asked.toString() << " gave " << given.toString();
            // In the shape to the pixel of height the window manager truncates; above 1x also the
            // pixel and a quarter of the short side the hints let through each way.
            const double offShape = s == 1 ? aspect / given.y : 2.5 * aspect / std::min (given.x, given.y);
            EXPECT_NEAR (given.x / static_cast<double> (given.y), aspect, offShape)
                << asked.toString() << " gave " << given.toString();
        }
    }
}

// At every scale of the display (1, 1.25, 1.5, 1.75 and 2 on a screen of 1920 x 1080), wherever the
// window is put (places in the screen's pixels: roomy, near the foot, near the right edge, near
// the corner), the size it asks for lies within the size hints it writes for that place, is one
// openbox keeps as it is, lies whole on the screen, and is as large as the room there allows:
// where the settings' size fits, that size; where the room holds the window in, reaching the edge
// that holds it to within a step of the screen's heights the program can ask for (a whole number
// of its pixels each), or at 1x what one pixel of the short side gives the long one. At 1.25
// upright stereo bars at the foot asked for 119 x 662 with both hints 122 x 678; with the height
// openbox fits to each width as the only one it kept, upright bars held in by the foot stopped up
// to 36 of the screen's pixels short of it at 2x (multi-channel bars at y 340: 182 x 704 in 740),
// 33 at 1.75, 28 at 1.5 and 18 at 1.25, and at 1.5 upright stereo bars with room for their 117 x
// 530 asked for 116 x 525.
TEST (X11SizeHintsValues, AtEveryScaleTheWindowAsksWithinItsHintsForAsMuchAsTheRoomAllows)
{
    struct Arrangement
    {
        const char* name;
        int displayType;
        bool vertical;
        int width, height;  // the settings' size
        int goniometer = 0; // 0: none; else its placement
    };
    const Arrangement arrangements[] = {
        {"upright stereo bars", DisplayType::stereoBargraph, true, 117, 530},
        {"upright multi-channel bars", DisplayType::multiChannelBargraph, true, 137, 530},
        {"upright loudness bar", DisplayType::monoBargraph, true, 98, 530},
        {"lying stereo bars", DisplayType::stereoBargraph, false, 530, 117},
        {"lying multi-channel bars", DisplayType::multiChannelBargraph, false, 530, 137},
        {"twin needles", DisplayType::stereoNeedleTwinDisplay, false, 510, 150},
        {"multi-channel needles", DisplayType::multiChannelNeedles, false, 1530, 150},
        {"upright stereo bars, goniometer below", DisplayType::stereoBargraph, true, 117, 647,
         GoniometerPlacement::below},
        {"lying stereo bars, goniometer right", DisplayType::stereoBargraph, false, 647, 117,
         GoniometerPlacement::right},
        {"twin needles, goniometer right", DisplayType::stereoNeedleTwinDisplay, false, 660, 150,
         GoniometerPlacement::right},
    };
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    std::vector<juce::Point<int>> places{{100, 100}, {1500, 700}, {1700, 900}, {1800, 1000}};
    for (int y = 300; y < 1080; y += 20)
        places.push_back ({100, y});
    for (int x = 700; x < 1920; x += 50)
        places.push_back ({x, 100});
    places.push_back ({100, 913});
    places.push_back ({100, 1079});
    places.push_back ({1919, 100});

    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0})
    {
        const juce::Rectangle<int> area (static_cast<int> (screen.getWidth() / scale),
                                         static_cast<int> (screen.getHeight() / scale));
        const ScopedDisplays displays{{area}, scale};
        for (const auto& arrangement : arrangements)
        {
            for (const auto place : places)
            {
                SCOPED_TRACE (juce::String (arrangement.name) + " at " + place.toString() + " at " +
                              juce::String (scale) + "x");
                MeterSettings settings;
                auto& record = settings.getCurrentMeterTypeSettings();
                record.displayType = arrangement.displayType;
                record.isVertical = arrangement.vertical;
                record.isGoniometerEnabled = arrangement.goniometer != 0;
                record.goniometerPlacement = arrangement.goniometer;
                settings.preferredWidth = static_cast<float> (arrangement.width);
                settings.preferredHeight = static_cast<float> (arrangement.height);
                juce::ComponentBoundsConstrainer constrainer;
                const juce::Point<int> at (static_cast<int> (place.x / scale), static_cast<int> (place.y / scale));
                const auto placed =
                    placeOnDisplay (settings, {at.x, at.y, arrangement.width, arrangement.height}, constrainer);

                // On the screen, as the framework scales the window.
                const auto onScreen = [scale] (int side) { return juce::roundToInt (side * scale); };
                const juce::Rectangle<int> request (onScreen (placed.getX()), onScreen (placed.getY()),
                                                    onScreen (placed.getWidth()), onScreen (placed.getHeight()));
                const auto hints = X11SizeHints::compute (request, scale, constrainer);
                const auto what = "asked " + request.toString() + ", hints " + juce::String (hints.minimumWidth) +
                                  " x " + juce::String (hints.minimumHeight) + " to " +
                                  juce::String (hints.maximumWidth) + " x " + juce::String (hints.maximumHeight);
                EXPECT_TRUE (request.getWidth() >= hints.minimumWidth && request.getHeight() >= hints.minimumHeight &&
                             request.getWidth() <= hints.maximumWidth && request.getHeight() <= hints.maximumHeight)
                    << what;
                EXPECT_EQ (sizeAsOpenboxFitsIt (hints, request.getWidth(), request.getHeight()),
                           juce::Point<int> (request.getWidth(), request.getHeight()))
                    << what;
                EXPECT_TRUE (screen.contains (request)) << what;

                const juce::Point<int> wanted (onScreen (arrangement.width), onScreen (arrangement.height));
                const juce::Point<int> room (screen.getRight() - request.getX(), screen.getBottom() - request.getY());
                if (wanted.x <= room.x && wanted.y <= room.y)
                {
                    EXPECT_EQ (juce::Point<int> (request.getWidth(), request.getHeight()).toString(), wanted.toString())
                        << what << ": the settings' size in " << room.toString() << " of room";
                    continue;
                }

                // Held in: it reaches the edge that holds it in. At 1x to within what one pixel of
                // the short side gives the long one (openbox fits the height to each width
                // itself); above, to within a step of the screen's heights the program can ask for
                // (ceil (scale), at 2x the two of one pixel of its own).
                const double longPerShort = std::max (arrangement.width, arrangement.height) /
                                            static_cast<double> (std::min (arrangement.width, arrangement.height));
                const int bound =
                    scale > 1.0 ? static_cast<int> (std::ceil (scale)) : static_cast<int> (std::ceil (longPerShort));
                const int shortOfRight = room.x - request.getWidth(), shortOfFoot = room.y - request.getHeight();
                EXPECT_LE (std::min (shortOfRight, shortOfFoot), bound)
                    << what << " in " << room.toString() << " of room: short of the right edge by " << shortOfRight
                    << ", of the foot by " << shortOfFoot;

                // And no wider size the program can ask for (each side a whole number of its pixels
                // on the screen) in the exact shape, the height openbox gives the width with an
                // aspect ratio of the shape's alone (the width over it, truncated), fits the room.
                const double aspect = constrainer.getFixedAspectRatio();
                for (int wider = placed.getWidth() + 1; wider <= placed.getWidth() + 16; ++wider)
                {
                    const juce::Point<int> exact (onScreen (wider),
                                                  static_cast<int> (std::floor (onScreen (wider) / aspect + 1.0e-3)));
                    const bool askable = onScreen (juce::roundToInt (exact.y / scale)) == exact.y;
                    EXPECT_FALSE (askable && exact.x <= room.x && exact.y <= room.y)
                        << what << " in " << room.toString() << " of room, where " << exact.toString() << " fits";
                }
            }
        }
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
    // In the shape of the aspect ratio: 120 x 60 at least and 900 x 450 at most.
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
        const auto ratio = [] (const auto& fraction) { return fraction.x / static_cast<double> (fraction.y); };
        return (hints.flags & (PMinSize | PMaxSize | PAspect)) == (PMinSize | PMaxSize | PAspect) &&
               hints.min_width == physical (120) && hints.min_height == physical (60) &&
               hints.max_width == physical (900) && hints.max_height == physical (450) && hints.min_aspect.y > 0 &&
               hints.max_aspect.y > 0 && ratio (hints.min_aspect) < 2.0 && ratio (hints.min_aspect) > 1.999 &&
               ratio (hints.max_aspect) > 2.0 && ratio (hints.max_aspect) < 2.001;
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
