#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

/** What a user does with a plug-in's windows on the X server, from a connection of its own: finds
    a window by its title, clicks with the server's pointer (XTEST), looks at the screen's pixels
    and pastes the clipboard's text. It works on whatever windows the server shows, so it reaches
    a plug-in's windows that the host's framework knows nothing of. Message thread of the test. */
class DesktopRobot
{
public:
    /** Connects to the display that DISPLAY names. */
    DesktopRobot();
    ~DesktopRobot();

    DesktopRobot (const DesktopRobot&) = delete;
    DesktopRobot& operator= (const DesktopRobot&) = delete;

    /** True when the server is there and fakes input. */
    bool isReady() const;

    /** The screen bounds of the shown top-level window with that title, if there is one (also
        inside a window manager's frame). */
    std::optional<juce::Rectangle<int>> findWindow (const juce::String& title) const;

    /** The id of the shown top-level window with that title, if there is one (also inside a window
        manager's frame). */
    std::optional<unsigned long> findWindowId (const juce::String& title) const;

    /** Tells the window to take the input focus, as a window manager does: a WM_TAKE_FOCUS message
        of the WM_PROTOCOLS. The window must exist: an error of this request goes to the process's
        X error handler. */
    void tellToTakeTheFocus (unsigned long window) const;

    /** Runs `action` while the window is taken away and brought back (unmapped and mapped, each
        carried out before the next) over and over, from a connection and a thread of their own, as
        a window manager that switches desktops over and over would; the window is shown at the
        end. The number of times it was taken away. The window must outlive the action: errors go to
        the process's X error handler. */
    int blinkWhile (unsigned long window, const std::function<void()>& action) const;

    /** Whether a top-level window with that title exists, shown or not (a window manager unmaps
        the windows of a desktop it does not show; a window that was closed is gone). */
    bool hasWindow (const juce::String& title) const;

    /** The top-level windows as the server holds them now, the topmost first, one a line: each
        window's id, bounds, whether it is shown and its title (under a window manager, those of
        the window in each frame too). With a place on the screen, also every window five levels
        down in each top-level one, the shown window under that place and whether another client
        holds the pointer (for a click that did not arrive). For a failure's message. */
    juce::String describeWindows (std::optional<juce::Point<int>> point = {}) const;

    /** Presses and releases the key of that X key symbol name ("Escape", "Return") on the keyboard,
        for the window that has the input focus. */
    void pressKey (const char* keySymbolName) const;

    /** Moves the pointer there and presses and releases the left button, once or twice in a row. */
    void click (juce::Point<int> screenPosition) const;
    void doubleClick (juce::Point<int> screenPosition) const;

    /** Presses the left button at `from`, moves the pointer to `to` in a few steps, running `pump`
        after each so that the window follows, and releases the button there. */
    void drag (juce::Point<int> from, juce::Point<int> to, const std::function<void()>& pump) const;

    /** The size a window states in its size hints (WM_NORMAL_HINTS): the minimum, maximum and base
        (natural) sizes, each when stated, beside the window's actual size. */
    struct SizeHints
    {
        juce::Point<int> windowSize;
        std::optional<juce::Point<int>> minimum, maximum, base;
    };

    /** Those of the innermost window at that place on the screen (an embedded plug-in's window
        when one shows there), if any window is there. The windows are searched by their own
        rectangles: a host's wrapper window around the plug-in's that is still smaller than it (a
        window JUCE's LV2 host embeds with XEmbed takes its size some time after the plug-in's
        window has taken its) does not hide the plug-in's window. */
    std::optional<SizeHints> innermostSizeHintsAt (juce::Point<int> screenPosition) const;

    /** Gives every window below `topLevel` that is mapped, 1 x 1 and placed inside `screenArea`
        the area's size, as a host does when it embeds a window there; the number of windows sized.
        JUCE 7.0.5's LV2 host (the tests' host) embeds the plug-in's window in a window of its own
        that starts at 1 x 1; now and then on a busy machine both stay at 1 x 1 (by JUCE's source,
        most likely the host sized the plug-in's window to its view before the view had its size,
        and not again), and the meters never show. In a normal round the host's own window is also
        1 x 1 for a while around the sized plug-in window; giving it the size early does what the
        host does shortly after. Hosts on suil size the plug-in's window from its request. */
    int sizeWindowsLeftAtOnePixel (unsigned long topLevel, juce::Rectangle<int> screenArea) const;

    /** The screen's pixels in that area, as shown now. */
    juce::Image grab (juce::Rectangle<int> screenArea) const;

    /** The clipboard's text, asked of its owner as a pasting program asks; `pump` keeps the owner
        (a plug-in in this process) answering while the answer is awaited. Empty when there is no
        owner or no answer within the time. */
    juce::String readClipboard (const std::function<void()>& pump, int timeoutMs = 5000) const;

private:
    void* display = nullptr;
};
