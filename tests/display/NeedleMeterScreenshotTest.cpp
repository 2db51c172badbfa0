// Screenshots of the main view's needle meter at 1x and 2x, each fed a known signal through the
// real measurers, scales and group tick:
// - needle-meter-nordic: a Nordic twin-needle meter (stereo pair in one cell, peak needles); left
//   -12 dBFS for 0.3 s then -18 dBFS (TEST, the reference), right -24 dBFS (-6);
// - needle-meter-grid: a 5.1 dBFS needle grid in a block with the phase meter at the end of the
//   first row; L -6, R -12 (in phase with L), C -18, LFE -30, Ls -24, Rs -40.
// Both check that the needles read what they were fed, on the rendered picture too.

#include "NeedleMeterFixtures.h"
#include "display/LevelMeasurerScales.h"
#include "display/OvnLook.h"
#include "display/OvnNeedleMeter.h"
#include "engine/ChannelMeasurers.h"
#include "support/NeedsDisplay.h"
#include "support/Screenshots.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace needlemeterscreenshottest
{

using namespace needletest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480; // 10 ms

/** The parameters the main view gives a group of the meter type. */
LevelMeasurerParameters parametersFor (int integrationMs, int fallbackMs, float referenceDb, float overDb)
{
    LevelMeasurerParameters p;
    p.integrationTime = integrationMs;
    p.integrationReference = integrationMs == 0 ? 90 : 80;
    p.fallbackTime = fallbackMs;
    p.referenceLevel = referenceDb;
    p.overLevel = overDb;
    return p;
}

/** Gives the measurers the type's scales and installs them in the group at 48 kHz. */
void install (LevelMeasurerGroup& group, int meterType, const LevelMeasurerParameters& p,
              juce::Array<LevelMeasurer*>& measurers)
{
    group.setSampleRate (rate);
    group.meterType = meterType;
    group.applyParameters (p);
    for (auto* m : measurers)
        m->setParameters (p);
    createLevelMeasurerScales (group, measurers);
}

/** One channel's tone: (level in dBFS, seconds) segments. 997 Hz, so that no sample falls on a
    zero crossing of every cycle (the phase meter counts such samples as no correlation). */
struct ChannelFeed
{
    std::vector<std::pair<double, double>> segments;
};

constexpr double toneHz = 997.0;

/** Feeds the channels through the group in 10 ms blocks, then ticks it at the last block's time
    (the group tells the views). Returns that time. */
juce::uint32 feed (LevelMeasurerGroup& group, const std::vector<ChannelFeed>& channels)
{
    std::vector<std::vector<float>> signals;
    size_t length = 0;
    for (const auto& c : channels)
    {
        std::vector<float> samples;
        for (const auto& [db, seconds] : c.segments)
        {
            const int n = (int)std::lround (seconds * rate);
            // Phase continuous from segment to segment.
            const double phase = 2.0 * juce::MathConstants<double>::pi * toneHz * (double)samples.size() / rate;
            testsupport::append (samples, testsupport::sine (toneHz, rate, testsupport::dbToGain (db), n, phase));
        }
        length = std::max (length, samples.size());
        signals.push_back (std::move (samples));
    }

    juce::AudioBuffer<float> block ((int)channels.size(), blockSize);
    juce::uint32 ms = 1000;
    for (size_t offset = 0; offset + blockSize <= length; offset += blockSize, ms += 10)
    {
        for (size_t c = 0; c < signals.size(); ++c)
            block.copyFrom ((int)c, 0, signals[c].data() + offset, blockSize);
        LevelMeasurerGroup::ProcessScope scope (group);
        group.processMeasurers (block, 0, blockSize, ms);
    }
    group.tick (ms);
    return ms;
}

/** The strongest colour near a point (the needle is 2.5 px wide, its centre between pixels). */
juce::Colour strongestNear (const juce::Image& image, juce::Point<float> p, float scale,
                            std::function<int (juce::Colour)> strength)
{
    juce::Colour best;
    int bestStrength = -1000;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
        {
            const auto c = image.getPixelAt ((int)(p.x * scale) + dx, (int)(p.y * scale) + dy);
            if (strength (c) > bestStrength)
                bestStrength = strength (c), best = c;
        }
    return best;
}

/** The point at a fraction of the tip radius along the needle a holder shows for a position. */
juce::Point<float> alongNeedle (const NeedleHolderComp& holder, float position, float radiusInHeights)
{
    const float angle = holder.angleForPosition (position);
    const float r = radiusInHeights * (float)holder.getHeight();
    return holder.getPosition().toFloat() + holder.getPivot() +
           juce::Point<float> (r * std::sin (angle), -r * std::cos (angle));
}

void writeBoth (juce::Component& meter, const juce::String& name)
{
    for (const auto scale : {1.0f, 2.0f})
        writeScreenshot (meter.createComponentSnapshot (meter.getLocalBounds(), true, scale),
                         name + (scale > 1.0f ? "-2x.png" : "-1x.png"));
}

int redness (juce::Colour c)
{
    return (int)c.getRed() - (int)c.getGreen();
}

int greenness (juce::Colour c)
{
    return (int)c.getGreen() - (int)c.getRed();
}
} // namespace

TEST (NeedleMeterScreenshot, NordicTwinNeedleMeterReadsTheLevelsFed)
{
    SKIP_WITHOUT_DISPLAY();
    const auto look = OvnLook::getSharedInstance();

    // Type I Nordic: 5 ms integration, 24 dB in 2.4 s, TEST at -18 dBFS, overs from +9.
    LevelMeasurerGroup group;
    juce::Array<LevelMeasurer*> pair;
    createLevelMeasurers (0, 0, 1, pair);
    install (group, 1, parametersFor (5, 2400, -18.0f, 9.0f), pair);
    feed (group, {{{{-12.0, 0.3}, {-18.0, 1.5}}}, {{{-24.0, 1.8}}}});

    MainViewRig rig;
    OvnNeedleMeter meter (rig.view);
    meter.setPairedNeedles (true);
    meter.setShowPeakNeedles (true);
    meter.setGridSize (1, 1);
    meter.setSize (340, 200); // the main view gives a display 1.7 times as wide as high
    meter.setMeasurerGroup (&group);

    // Holder 0 follows the right channel, holder 1 the left (drawn on top). Nordic positions:
    // (dB above TEST + 45) / 57.
    const auto nordic = [] (double relativeDb) { return (float)((relativeDb + 45.0) / 57.0); };
    auto& right = *meter.getNeedleHolder (0);
    auto& left = *meter.getNeedleHolder (1);
    auto& leftPeak = *meter.getPeakHolder (1);
    EXPECT_NEAR (left.getLastPosition(), nordic (0.0), 0.25 / 57.0);     // TEST within 0.25 dB
    EXPECT_NEAR (right.getLastPosition(), nordic (-6.0), 0.25 / 57.0);   // -6
    EXPECT_NEAR (leftPeak.getLastPosition(), nordic (6.0), 0.25 / 57.0); // the held +6
    EXPECT_EQ (meter.getPeakHolder (0)->getName(), "L & R");

    // On the picture: the left needle red at TEST, the right one light green at -6.
    for (const auto scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, scale);
        const auto leftNeedle = strongestNear (image, alongNeedle (left, nordic (0.0), 1.0f), scale, redness);
        EXPECT_GT (redness (leftNeedle), 150) << leftNeedle.toDisplayString (true);
        const auto rightNeedle = strongestNear (image, alongNeedle (right, nordic (-6.0), 1.0f), scale, greenness);
        EXPECT_GT ((int)rightNeedle.getGreen(), 200) << rightNeedle.toDisplayString (true);
        EXPECT_GT (greenness (rightNeedle), 60) << rightNeedle.toDisplayString (true);
    }

    writeBoth (meter, "needle-meter-nordic");
}

TEST (NeedleMeterScreenshot, SurroundNeedleGridWithPhaseMeterReadsTheLevelsFed)
{
    SKIP_WITHOUT_DISPLAY();
    const auto look = OvnLook::getSharedInstance();

    const char* names[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
    const double levels[] = {-6.0, -12.0, -18.0, -30.0, -24.0, -40.0};
    LevelMeasurerGroup group;
    juce::Array<LevelMeasurer*> measurers;
    for (int c = 0; c < 6; ++c)
        measurers.add (new SingleChannelLevelMeasurer (names[c], c));
    measurers.add (new PhaseMeasurer (0, 1));
    install (group, 0, parametersFor (0, 1800, 0.0f, 0.0f), measurers);

    std::vector<ChannelFeed> channels;
    for (int c = 0; c < 6; ++c)
        channels.push_back ({{{levels[c], 4.0}}});
    feed (group, channels);

    // Seven meters in a block: two rows of four.
    MainViewRig rig;
    OvnNeedleMeter meter (rig.view);
    meter.setShowPeakNeedles (true);
    meter.setLayoutMode (NeedleArrangement::block);
    meter.setGridSize (2, 4);
    meter.setSize (1020, 300); // four displays of 150 x 255 across, two down
    meter.setMeasurerGroup (&group);

    ASSERT_EQ (meter.getNumNeedleHolders(), 7);
    EXPECT_EQ (meter.getNeedleHolder (3)->getLevelMeasurer()->getKind(), LevelMeasurer::phase);
    EXPECT_EQ (meter.getNeedleHolder (3)->getBounds(), meter.getCellBounds (3));

    const auto& dbfs = group.getMeasurer (0)->getScale();
    const auto p = group.getMeasurer (0)->getParameters();
    const int holderOfChannel[] = {0, 1, 2, 4, 5, 6};
    for (int c = 0; c < 6; ++c)
    {
        SCOPED_TRACE (names[c]);
        auto& holder = *meter.getNeedleHolder (holderOfChannel[c]);
        EXPECT_EQ (meter.getPeakHolder (holderOfChannel[c])->getName(), names[c]); // it draws the face
        EXPECT_NEAR (holder.getLastPosition(), dbfs.levelToPosition (p, (float)testsupport::dbToGain (levels[c])),
                     0.005f);
    }
    // Correlation of two tones in phase, one at half the other's amplitude: 2 x 0.5 / (1 + 0.25) =
    // 0.8, nine tenths up the phase scale.
    EXPECT_NEAR (meter.getNeedleHolder (3)->getLastPosition(), 0.9f, 0.005f);

    // On the picture: each white needle where its level puts it.
    for (const auto scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, scale);
        for (int c = 0; c < 6; ++c)
        {
            auto& holder = *meter.getNeedleHolder (holderOfChannel[c]);
            const float expected = dbfs.levelToPosition (p, (float)testsupport::dbToGain (levels[c]));
            const auto needle = strongestNear (image, alongNeedle (holder, expected, 0.95f), scale,
                                               [] (juce::Colour k) { return (int)(k.getBrightness() * 255.0f); });
            EXPECT_GT (needle.getBrightness(), 0.9f) << names[c] << " " << needle.toDisplayString (true);
        }
    }

    writeBoth (meter, "needle-meter-grid");
}
} // namespace needlemeterscreenshottest
