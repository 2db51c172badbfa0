// The input level handed from the device's thread to the page's timer, under ThreadSanitizer in
// the thread stage: a device thread measures blocks while the message thread reads the level and
// the device is stopped and started again from a third thread, as a device manager does.

#include "engine/DeviceInputLevel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (DeviceInputLevelThreads, TheLevelPassesFromTheDeviceThreadToAReaderWhileTheDeviceRestarts)
{
    DeviceInputLevel level;
    std::atomic<int> running{2};
    std::vector<float> samples (64, 0.5f);
    const float* inputs[] = {samples.data(), samples.data()};

    std::thread deviceThread (
        [&]
        {
            for (int block = 0; block < 20000; ++block)
                level.measure (inputs, 2, 64);
            --running;
        });
    std::thread restarts (
        [&]
        {
            for (int round = 0; round < 2000; ++round)
            {
                level.audioDeviceStopped();
                level.audioDeviceAboutToStart (nullptr);
            }
            --running;
        });

    float highest = 0.0f;
    while (running.load() > 0)
        highest = std::max (highest, level.getLevel());
    deviceThread.join();
    restarts.join();
    EXPECT_LE (highest, 0.5f);

    level.measure (inputs, 2, 64);
    EXPECT_FLOAT_EQ (level.getLevel(), 0.5f);
}
