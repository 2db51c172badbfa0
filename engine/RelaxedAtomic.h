#pragma once

#include <atomic>

/** A value shared between the audio thread and the message thread that needs no ordering with
    other memory: a reading, a time stamp, a coefficient. Each load and store is whole (never torn)
    and relaxed; hand-overs that publish other data use std::atomic with acquire/release instead.

    Any thread. Lock-free on every platform we build for (checked at compile time). */
template <typename T> class RelaxedAtomic
{
public:
    static_assert (std::atomic<T>::is_always_lock_free, "shared meter values must be lock-free");

    RelaxedAtomic (T initial = T()) noexcept : value (initial) {}
    RelaxedAtomic (const RelaxedAtomic&) = delete;
    RelaxedAtomic& operator= (const RelaxedAtomic&) = delete;

    T get() const noexcept { return value.load (std::memory_order_relaxed); }
    void set (T newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

    operator T() const noexcept { return get(); }
    RelaxedAtomic& operator= (T newValue) noexcept
    {
        set (newValue);
        return *this;
    }

private:
    std::atomic<T> value;
};
