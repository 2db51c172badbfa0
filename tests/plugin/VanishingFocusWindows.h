#pragma once

#include <atomic>
#include <thread>

/** Another program's windows that take the input focus and are destroyed a moment later, one after
    the other, on a display connection and a thread of their own, while the object lives: what a
    desktop does when the user closes windows (the focus passes to a window, or to a window
    manager's frame, that is gone a moment later), many times a second. Each is a 1 x 1 window at
    the screen's bottom right corner, away from the windows the test clicks. A program that asks the
    server about the focused window without owning it then soon asks about one that is already
    gone. Without an X display it does nothing. */
class VanishingFocusWindows
{
public:
    VanishingFocusWindows();
    ~VanishingFocusWindows();

    VanishingFocusWindows (const VanishingFocusWindows&) = delete;
    VanishingFocusWindows& operator= (const VanishingFocusWindows&) = delete;

    /** How many windows have taken the focus and gone so far. */
    int getCount() const noexcept { return count.load(); }

private:
    void run();

    void* display = nullptr;
    std::atomic<bool> stopped{false};
    std::atomic<int> count{0};
    std::thread thread;
};
