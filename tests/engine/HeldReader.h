#pragma once

#include "engine/SpeechGatedLoudnessPath.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

/** A reader on a thread of its own that takes the speech-gated path's meter (through read: any
    call that reads a dialogue value) and holds it until let go; the hold is the path's reader hook
    waiting, bounded, for release. On release the reader either goes on as any reader does (it
    feeds what waited, carrying out a restart that waits, and reads), or, leavingBacklog, lets go at
    once and leaves everything that waits to the audio thread. Nothing depends on timing. */
class HeldReader
{
public:
    enum class OnRelease
    {
        feedAndRead,
        leaveBacklog,
    };

    HeldReader (SpeechGatedLoudnessPath& p, std::function<void()> read, OnRelease onRelease = OnRelease::feedAndRead)
        : path (p)
    {
        path.setReaderHoldHook (
            [this, onRelease]
            {
                std::unique_lock<std::mutex> lock (mutex);
                if (holding)
                    return; // only the first read holds
                holding = true;
                changed.notify_all();
                changed.wait_for (lock, longestWait, [this] { return letGo; });
                if (onRelease == OnRelease::leaveBacklog)
                    throw LeftBacklog();
            });
        thread = std::thread (
            [read = std::move (read)]
            {
                try
                {
                    read();
                }
                catch (const LeftBacklog&)
                {
                }
            });
    }

    ~HeldReader() { release(); }

    HeldReader (const HeldReader&) = delete;
    HeldReader& operator= (const HeldReader&) = delete;

    /** True once the reader holds the meter (false after the longest wait). */
    bool waitUntilHolding()
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, longestWait, [this] { return holding; });
    }

    /** Lets go and waits for the reader to end. */
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            letGo = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
        path.setReaderHoldHook (nullptr);
    }

    static constexpr std::chrono::seconds longestWait{30};

private:
    struct LeftBacklog : std::exception
    {
    };

    SpeechGatedLoudnessPath& path;
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, letGo = false;
    std::thread thread;
};
