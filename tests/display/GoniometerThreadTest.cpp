// The goniometer's hand-over between threads: the view's reader against a writer thread (every
// point the writer reported as written is either drawn or counted in a dropped batch, in order
// and whole), and a worker that ticks the measurer while the view draws on the message thread
// only. Also built under ThreadSanitizer.

#include "display/GoniometerComponent.h"
#include "display/GoniometerPointIterator.h"
#include "display/GoniometerRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace goniometerthreadtest
{

namespace
{
// The reader's canvas: q = 4000, so a point with side = mid = s / 4000 lands on (8000 + s, 8000 + s).
constexpr int canvasSize = 16000;
constexpr int quarter = canvasSize / 4;
constexpr int sequenceLength = 15000; // s runs through -7500 ... 7499

struct BufferSource : GoniometerDataSource
{
    explicit BufferSource (int capacity) : buffer (capacity) {}
    GoniometerPointBuffer* getPointBuffer() override { return &buffer; }
    GoniometerPointBuffer buffer;
};

/** Records the plotted points as sequence numbers, and any point whose two halves disagree. */
struct SequenceRecorder : GoniometerPointRenderer
{
    void plotPixel (int x, int y) override
    {
        if (x < 1 || y < 1) // the corner: the "point before the first"
            return;
        if (x != y)
            ++torn;
        sequence.push_back (x - 2 * quarter);
    }
    std::vector<int> sequence;
    int torn = 0;
};

float sequenceValue (std::int64_t k)
{
    return (float)(k % sequenceLength - sequenceLength / 2) / (float)quarter;
}
} // namespace

TEST (GoniometerThreads, ReaderLosesNoPointTheWriterWrote)
{
    BufferSource source (256); // small, so that the writer also meets a full array
    GoniometerBatchStatistics statistics;
    SequenceRecorder recorder;
    GoniometerPointIterator reader (source, statistics, recorder);

    constexpr std::int64_t pointsToWrite = 100000;
    std::atomic<bool> writerDone{false};
    std::int64_t written = 0;

    std::thread writer (
        [&]
        {
            std::vector<float> left (64), right (64, 0.0f);
            std::int64_t next = 0;
            unsigned blockSize = 1;
            while (next < pointsToWrite)
            {
                blockSize = blockSize * 7 % 61 + 1; // 1 to 61, varied
                for (unsigned i = 0; i < blockSize; ++i)
                    left[i] = sequenceValue (next + i);
                // Points that did not fit are dropped by the buffer; the sequence goes on after the
                // last one it took.
                next += source.buffer.appendPoints (left.data(), right.data(), (int)blockSize, 1.0f);
            }
            written = next;
            writerDone.store (true, std::memory_order_release);
        });

    while (! writerDone.load (std::memory_order_acquire))
        reader.fetchPoints (canvasSize);
    writer.join();
    while (source.buffer.getWriteCount() > 0)
        reader.fetchPoints (canvasSize);

    EXPECT_EQ (statistics.pointsTaken, written);
    EXPECT_EQ (recorder.torn, 0);

    // Each point follows the one before it, except across a dropped batch, whose points make up
    // the gaps exactly; the last point waits for a next batch.
    std::int64_t skipped = 0;
    for (size_t i = 1; i < recorder.sequence.size(); ++i)
    {
        const int step = (recorder.sequence[i] - recorder.sequence[i - 1] + sequenceLength) % sequenceLength;
        ASSERT_GE (step, 1) << "at " << i;
        skipped += step - 1;
    }
    EXPECT_EQ (skipped, statistics.pointsDropped);
    EXPECT_EQ ((std::int64_t)recorder.sequence.size(), written - statistics.pointsDropped - 1);
}

TEST (GoniometerThreads, WorkerTicksReachTheDrawingOnlyOnTheMessageThread)
{
    GoniometerMeasurer measurer;
    GoniometerComponent view (measurer, 200);
    auto& renderer = dynamic_cast<FadingCanvasRenderer&> (*view.getRenderer());
    const auto countLit = [&renderer]
    {
        int lit = 0;
        const juce::Image::BitmapData data (renderer.getCanvasImage(), juce::Image::BitmapData::readOnly);
        for (int y = 0; y < data.height; ++y)
            for (int x = 0; x < data.width; ++x)
                lit += data.getPixelColour (x, y).getAlpha() != 0 ? 1 : 0;
        return lit;
    };

    // The batch worker meters a file and ticks the group, which tells the goniometer's listeners.
    std::thread worker (
        [&measurer]
        {
            std::vector<float> left (480), right (480);
            for (int block = 0; block < 20; ++block)
            {
                for (size_t i = 0; i < left.size(); ++i)
                {
                    left[i] = 0.5f * std::sin (0.05f * (float)(block * 480 + (int)i));
                    right[i] = 0.3f * std::cos (0.05f * (float)(block * 480 + (int)i));
                }
                measurer.getPointBuffer().appendPoints (left.data(), right.data(), (int)left.size(), 1.0f);
                measurer.notifyNewData();
            }
        });
    worker.join();

    // The worker drew nothing and took no point: it only posted an update.
    EXPECT_EQ (countLit(), 0);
    EXPECT_GT (measurer.getPointBuffer().getWriteCount(), 0);
    EXPECT_TRUE (view.isUpdatePending());

    // The message thread takes the points with the update (delivered here as the message loop
    // would deliver it).
    view.handleUpdateNowIfNeeded();
    EXPECT_GT (countLit(), 100);
    EXPECT_EQ (measurer.getPointBuffer().getWriteCount(), 0);
}
} // namespace goniometerthreadtest
