// Pictures of the peak-log page as the preferences panel shows it (600 x 527), at 1x and 2x: the
// event list with a few logged overs, and the summary list after a batch of five files. Writes
// peak-log-events-{1x,2x}.png and peak-log-summary-{1x,2x}.png to the screenshot folder.

#include "PeaksPageRig.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace peakspagescreenshottest
{

using namespace batchtest;

namespace
{
/** The page over a BBC type whose measurers are L and R, photographed at 1x and 2x. */
struct ScreenshotRig : peakspagetest::PeaksPageRig
{
    ScreenshotRig() : peakspagetest::PeaksPageRig (MeterType::TypeIIa_BBC, "L", "R") {}

    void shoot (const juce::String& name)
    {
        // The page follows the history's change messages: the last rebuild's too.
        processor.getOverloadHistory().dispatchPendingMessages();
        for (const float scale : {1.0f, 2.0f})
        {
            const auto image = parent.createComponentSnapshot (parent.getLocalBounds(), true, scale);
            writeScreenshot (image, name + (scale > 1.0f ? "-2x.png" : "-1x.png"));
        }
    }
};

/** A stereo tone at `dbfs` with bursts (start s, length s, peak dBFS, channel) laid over it. */
Generator toneWithBursts (double dbfs, std::vector<std::tuple<double, double, double, int>> bursts)
{
    const double rate = 48000.0;
    const auto base = tone (dbfs, rate);
    return [=] (int channel, juce::int64 frame)
    {
        const double t = (double)frame / rate;
        for (const auto& [start, length, peak, burstChannel] : bursts)
            if ((burstChannel < 0 || burstChannel == channel) && t >= start && t < start + length)
                return tone (peak, rate) (channel, frame);
        return base (channel, frame);
    };
}
} // namespace

TEST (PeaksPageScreenshot, EventListWithLoggedOversAndSummaryAfterFiveFiles)
{
    TempFolder folder ("qv-peaklog-shots");
    ScreenshotRig rig;

    // A take with three overs on the BBC meter (over above -10 dBFS): left, both, right.
    const auto take = folder.file ("interview take 3.wav");
    ASSERT_TRUE (writeWav (take, juce::AudioChannelSet::stereo(), 48000.0, 48000 * 6,
                           toneWithBursts (-24.0, {{1.2, 0.15, -4.0, 0}, {2.5, 0.2, -2.0, -1}, {4.75, 0.1, -6.0, 1}})));
    rig.page->processFiles ({take.getFullPathName()});
    ASSERT_EQ (rig.processor.getFileResults().size(), 1);
    rig.page->getSummaryModel().showResult (0);
    rig.processor.getOverloadHistory().dispatchPendingMessages();
    EXPECT_EQ (rig.page->getNumRows(), 1 + 3 + 1);
    rig.shoot ("peak-log-events");

    // Five files of a batch, two of them with overs.
    juce::StringArray paths;
    const std::vector<std::pair<const char*, Generator>> files = {
        {"01 opening titles.wav", toneWithBursts (-22.0, {})},
        {"02 street scene.wav", toneWithBursts (-20.0, {{0.4, 0.1, -3.0, 0}})},
        {"03 dialogue.wav", toneWithBursts (-26.0, {})},
        {"04 chase.wav", toneWithBursts (-18.0, {{0.2, 0.1, -1.0, -1}, {1.1, 0.2, -5.0, 1}})},
        {"05 end credits.wav", toneWithBursts (-24.0, {})},
    };
    for (const auto& [name, generator] : files)
    {
        ASSERT_TRUE (writeWav (folder.file (name), juce::AudioChannelSet::stereo(), 48000.0, 48000 * 2, generator));
        paths.add (folder.file (name).getFullPathName());
    }
    rig.page->processFiles (paths);
    ASSERT_EQ (rig.processor.getFileResults().size(), 5);
    EXPECT_TRUE (rig.page->getSummaryList().isVisible());
    // The chase has its second over on the right channel while the first still holds the PPM above
    // the over level (its fall-back takes about a second): one event.
    EXPECT_TRUE (rig.processor.getFileResults()[3]->summaryText.startsWith ("1 OVERS"));
    rig.shoot ("peak-log-summary");
}
} // namespace peakspagescreenshottest
