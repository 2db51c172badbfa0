#pragma once

#include <functional>

/** Runs `function` where the message thread's objects (settings, components, the processor's bus
    layout) may be touched, and returns when it has run.

    - At once, on the calling thread: when the caller is the message thread, when it holds the
      juce::MessageManagerLock (posting would deadlock, the message thread waits for that lock) or
      when no message manager exists (nothing dispatches; a program without one has no message
      thread to wait for).
    - Otherwise posted to the message thread and waited for: the caller blocks until it has run, so
      it may share the caller's locals. The message thread must keep dispatching meanwhile (a modal
      loop does) and must not wait for the caller. When the message manager takes no more messages
      (it is shutting down), the function does not run.

    An exception the function throws reaches the caller: on the message thread it is caught before
    it could unwind through the message loop and thrown again on the calling thread.

    Any thread but the audio thread (it may block). */
void callOnMessageThread (const std::function<void()>& function);
