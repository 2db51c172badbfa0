#pragma once

#include <chrono>
#include <thread>

namespace testsupport
{
/** Waits until the condition, which another thread makes true, holds or the time is up; the
    condition's value. For threads that need no message loop; tests on the message thread pump it
    instead (pumpUntil). */
template <typename Condition>
bool waitUntil (Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds (30))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (! condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return condition();
}
} // namespace testsupport
