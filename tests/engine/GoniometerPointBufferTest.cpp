// The goniometer's point exchange: appending, dropping, the swap, and one writer with one reader
// racing (run under ThreadSanitizer as well): every point arrives once, whole and in order, or is
// counted as dropped.

#include "engine/GoniometerPointBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

TEST (GoniometerPointBuffer, AppendsUntilFullAndSwapsArrays)
{
    GoniometerPointBuffer buffer (8);
    EXPECT_EQ (buffer.getCapacity(), 8);
    EXPECT_EQ (buffer.getWriteCount(), 0);
    EXPECT_TRUE (buffer.isFirstArrayCurrent());

    const float left[] = {1.0f, 0.5f, 0.25f, 0.0f, -1.0f};
    const float right[] = {1.0f, -0.5f, 0.0f, 0.25f, 1.0f};
    EXPECT_EQ (buffer.appendPoints (left, right, 5, 2.0f), 5);
    EXPECT_EQ (buffer.appendPoints (left, right, 5, 1.0f), 3) << "only 3 fit";
    EXPECT_EQ (buffer.getNumDroppedPoints(), 2);
    EXPECT_EQ (buffer.appendPoints (left, right, 5, 1.0f), 0) << "a full array takes nothing";
    EXPECT_EQ (buffer.getNumDroppedPoints(), 7);

    const GoniometerPoint* points = nullptr;
    ASSERT_EQ (buffer.fetchPoints (points), 8);
    EXPECT_FALSE (buffer.isFirstArrayCurrent()) << "the second array is current after one exchange";
    EXPECT_EQ (buffer.getWriteCount(), 0);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (points[i].x, (left[i] - right[i]) * 2.0f);
        EXPECT_EQ (points[i].y, (left[i] + right[i]) * 2.0f);
    }
    EXPECT_EQ (points[7].x, left[2] - right[2]);

    EXPECT_EQ (buffer.appendPoints (left, right, 1, 1.0f), 1);
    const GoniometerPoint* second = nullptr;
    ASSERT_EQ (buffer.fetchPoints (second), 1);
    EXPECT_NE (second, points);
    EXPECT_TRUE (buffer.isFirstArrayCurrent());
    EXPECT_EQ (buffer.fetchPoints (second), 0);
}

// The writer appends numbered points (x = n, y = -n) in blocks while the reader fetches as fast as
// it can. Every fetched point must be whole, the numbers must rise by one within a fetch and over
// all fetches, and received plus dropped must equal written. Bounded in points and time.
TEST (GoniometerPointBuffer, OneWriterAndOneReaderLoseNothingUncounted)
{
    GoniometerPointBuffer buffer (256);
    constexpr int blockSize = 48;
    constexpr int totalPoints = blockSize * 8000;
    std::atomic<bool> writerDone{false};

    std::thread writer (
        [&]
        {
            std::vector<float> left (blockSize), right (blockSize);
            for (int next = 0; next < totalPoints; next += blockSize)
            {
                // x = L − R = n and y = L + R = −n for L = 0, R = −n: exact in float below 2^24.
                for (int i = 0; i < blockSize; ++i)
                {
                    left[static_cast<std::size_t> (i)] = 0.0f;
                    right[static_cast<std::size_t> (i)] = -static_cast<float> (next + i);
                }
                buffer.appendPoints (left.data(), right.data(), blockSize, 1.0f);
            }
            writerDone = true;
        });

    std::int64_t received = 0;
    float last = -1.0f;
    bool ordered = true, whole = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    for (;;)
    {
        const bool finished = writerDone.load();
        const GoniometerPoint* points = nullptr;
        const int n = buffer.fetchPoints (points);
        for (int i = 0; i < n; ++i)
        {
            whole = whole && points[i].y == -points[i].x;
            ordered = ordered && points[i].x > last && (i == 0 || points[i].x == points[i - 1].x + 1.0f);
            last = points[i].x;
        }
        received += n;
        if (finished || std::chrono::steady_clock::now() > deadline)
            break;
    }
    writer.join();

    EXPECT_TRUE (whole);
    EXPECT_TRUE (ordered);
    EXPECT_EQ (received + buffer.getNumDroppedPoints(), totalPoints);
    EXPECT_GT (received, 0);
}
