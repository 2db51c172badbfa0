#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Tells a top-level window's moves that answer the program's own requests for its bounds from
    the moves anything else makes (the user dragging it with the window manager, another program).

    On a desktop with a window manager each request for new bounds goes to the window manager,
    which carries it out later; the framework then reads the window's place from the server, at
    whatever moment it handles the event, and reports a move when that place differs from the one
    it knows. So a busy window manager's answer to one request can be reported after the program
    has made the next one, at the earlier place. A place alone cannot tell such an answer from the
    user's move: the user may put the window exactly where the program once put it (back where it
    first opened, or in a corner where the window manager's edge resistance lands it on the place
    the program gave).

    So the requests are kept only while the window manager may still answer them. Each is marked on
    the server before it is made (a round trip on a display connection of this object's own, whose
    events carry the number of its last request the server had read when they were made); the
    window's configure events on that connection that come after the mark, and the window's place
    on the server then, show when the window manager has carried a request out. Since it answers in
    turn, the earlier requests are answered too. A reported move to the place of a request not yet
    answered is that answer; once a request is answered, the framework's next report after it is the
    last that can be about it, whatever place it gives. Without an X display nothing is ever
    answered, and a request stays the program's until later ones push it out. Message thread. */
class WindowManagerAnswers
{
public:
    explicit WindowManagerAnswers (juce::Component& window);
    ~WindowManagerAnswers();

    /** Watches the window's native window; call again when the window may have got a new one
        (added to the desktop again). */
    void watch();

    /** Notes a request of the program's for these bounds (as the window's getBounds gives them),
        right before the window is given them. */
    void programAsks (juce::Rectangle<int> bounds);

    /** For a move the framework reports of its own accord (having read the window's place on the
        server), to this place: whether it is the window manager's answer to a request of the
        program's. Requests answered by then are forgotten. */
    bool isAnswer (juce::Point<int> place);

    /** Whether a request of the program's may still be answered or reported. */
    bool hasOpenRequests() const noexcept { return ! requests.empty(); }

    /** The most requests kept: a window manager that never carries some out (it put the window
        elsewhere) leaves them here until later ones push them out. */
    static constexpr size_t requestsKept = 8;

private:
    struct Request
    {
        juce::Rectangle<int> bounds;
        unsigned long mark = 0; ///< the serial number of the round trip made right before it
        bool answered = false;
    };

    void readEvents();
    /** A configure event of the window made after the server had read this connection's request
        of this serial number: the requests the window's place on the server now shows answered. */
    void takeConfigureEvent (unsigned long serial);
    bool isWatching() const;

    juce::Component& window;
    void* display = nullptr;
    int connection = -1;
    unsigned long watchedWindow = 0;
    std::vector<Request> requests;

    JUCE_DECLARE_NON_COPYABLE (WindowManagerAnswers)
};
