#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The size hints a window manager reads from a top-level window (WM_NORMAL_HINTS): the window's
    position and size, and the constrainer's minimum and maximum size and fixed aspect ratio, in
    the screen's pixels. With them a window manager that maximises, tiles or resizes the window
    keeps to the sizes the window would take itself. The framework writes only the position and
    size there (and replaces the whole property each time it moves the window), so the window
    writes them again after each of its own moves and resizes, and X11SizeHints::Keeper writes them
    again whenever the framework replaces them at other times. Message thread. */
struct X11SizeHints
{
    /** The hints as written, in the screen's pixels. The aspect ratios are fractions x / y (width
        over height); a denominator of 0 is none. */
    struct Values
    {
        juce::Rectangle<int> bounds;
        int minimumWidth = 0, minimumHeight = 0, maximumWidth = 0, maximumHeight = 0;
        int minimumAspectX = 0, minimumAspectY = 0, maximumAspectX = 0, maximumAspectY = 0;
    };

    /** What apply writes for a window of these bounds (the screen's pixels) at this scale (the
        screen's pixels per pixel of the window's): the constrainer's least and greatest sizes at
        that scale (leastSizeOf, greatestSizeOf: in the aspect ratio's shape as a window manager
        that applies the aspect ratio after the size limits keeps it), scaled as the framework
        scales the window's size, with no rounding of their own: every size the window asks for
        within the constrainer's limits lies within these, and the minimum never exceeds the
        maximum. The aspect ratio is a narrow range around the constrainer's (aspectToleranceFor
        each way, for the window's short side as it is, held between the least and the greatest
        size's), so that a window manager takes the window's own sizes, whose sides give the ratio
        only up to the precision of a fraction, unchanged instead of cutting a pixel off; above a
        scale of 1 wide enough for a pixel of that short side, where the program's sizes are whole
        numbers of its pixels (greatestSizeOf). */
    static Values compute (juce::Rectangle<int> physicalBounds, double scale,
                           const juce::ComponentBoundsConstrainer& constrainer);

    /** Writes the hints of a window on the desktop; does nothing for a window without a native
        peer or without an X display. */
    static void apply (juce::Component& window, const juce::ComponentBoundsConstrainer& constrainer);

    /** The larger term of the aspect ratios' fractions: fine enough for a ratio of two sides of
        a few thousand pixels. */
    static constexpr int aspectScale = 100000;

    /** Keeps a window's hints whatever else writes the property. The framework writes position
        and size alone not only when the window moves: after a few seconds without a repaint it
        frees the window's paint image, and its next paint (an expose, a changed meter) sends the
        unchanged bounds to the server again, with no move or resize for the window to hear of.
        The keeper watches the property on a display connection of its own (a client sees only
        the events it asked for, and the framework's connection offers no hook for them) and, when
        the window's property no longer carries the hints apply writes, writes them again.
        Does nothing without an X display. Message thread. */
    class Keeper
    {
    public:
        explicit Keeper (juce::ResizableWindow& window);
        ~Keeper();

        /** Watches the window's native window; call again when the window may have got a new one
            (added to the desktop again). */
        void watch();

        /** Writes the hints again when the window's property lacks them or holds others; true when
            it wrote them. */
        bool restoreIfReplaced();

    private:
        void readEvents();

        juce::ResizableWindow& window;
        void* display = nullptr;
        int connection = -1;
        unsigned long watchedWindow = 0;

        JUCE_DECLARE_NON_COPYABLE (Keeper)
    };
};
