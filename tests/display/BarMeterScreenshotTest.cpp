// Screenshots of the program's bar meter fed known tones through a real measurer group and its
// scales: a stereo dBFS meter (pairs), a BBC PPM (pairs with outer scales) and a 5.1 meter in a
// row (and with the phase bar apart). Each bar is checked to read the level it was fed before the
// pictures are written: bar-meter-<name>-1x.png and -2x.png in the screenshot folder.

#include "display/BarComponent.h"
#include "display/LevelMeasurerScales.h"
#include "display/OvnBarMeter.h"
#include "display/OvnComponent.h"
#include "display/OvnLook.h"
#include "engine/ChannelMeasurers.h"
#include "engine/OvnPlugin.h"
#include "support/NeedsDisplay.h"
#include "support/Screenshots.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace barmeterscreenshottest
{

namespace
{
constexpr double rate = 48000.0;
constexpr juce::uint32 startMs = 100000;

struct ViewFixture
{
    ViewFixture() : view (plugin, plugin.getSettings(), plugin.getOverloadHistory(), constrainer, true) {}

    OvnPlugin plugin{nullptr, OvnPlugin::Hosting::pluginHost};
    juce::ComponentBoundsConstrainer constrainer;
    OvnComponent view;
};

/** One channel's feed: a 1 kHz tone at a peak level, after a short burst at another level (the
    held peak), optionally scaled copy of channel 0 (in phase). */
struct Feed
{
    double toneDb;
    double burstDb; // -200: no burst
};

/** A group of the given meter type holding the measurers, with the type's ballistics. */
struct FedGroup
{
    FedGroup (int meterType, const LevelMeasurerParameters& p, juce::Array<LevelMeasurer*> measurers)
    {
        group.setSampleRate (rate);
        group.meterType = meterType;
        group.applyParameters (p);
        for (auto* m : measurers)
            m->setParameters (p);
        createLevelMeasurerScales (group, measurers);
    }

    /** 100 ms of each channel's burst (or its tone), then seconds of the tones, in 100 ms blocks;
        then the group's tick at the last block's time. */
    void feed (const std::vector<Feed>& channels, double seconds)
    {
        const int n = 4800;
        const int numChannels = (int)channels.size();
        juce::AudioBuffer<float> block (numChannels, n);
        auto fill = [&] (bool burst)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                const auto& f = channels[(size_t)c];
                const double db = burst && f.burstDb > -199.0 ? f.burstDb : f.toneDb;
                const auto tone = testsupport::sine (1000.0, rate, testsupport::dbToGain (db), n);
                block.copyFrom (c, 0, tone.data(), n);
            }
        };
        juce::uint32 ms = startMs;
        fill (true);
        process (block, ms);
        fill (false);
        for (int i = 0; i < (int)(seconds * 10.0); ++i)
            process (block, ms += 100);
        group.tick (ms);
    }

    void process (const juce::AudioBuffer<float>& block, juce::uint32 ms)
    {
        LevelMeasurerGroup::ProcessScope scope (group);
        ASSERT_TRUE (scope.canProcess());
        group.processMeasurers (block, 0, block.getNumSamples(), ms);
    }

    LevelMeasurerGroup group;
};

LevelMeasurerParameters parametersOf (int integrationMs, int fallbackMs, float referenceDb, float overDb,
                                      bool calibrate)
{
    LevelMeasurerParameters p;
    p.integrationTime = integrationMs;
    p.fallbackTime = fallbackMs;
    p.referenceLevel = referenceDb;
    p.overLevel = overDb;
    p.calibrate = calibrate;
    p.peakHoldTime = 2000;
    return p;
}

std::unique_ptr<OvnBarMeter> makeMeter (ViewFixture& fixture, LevelMeasurerGroup& group, int mode, bool vertical,
                                        int width, int height)
{
    auto meter = std::make_unique<OvnBarMeter> (fixture.view);
    meter->setSize (width, height);
    meter->setVertical (vertical);
    meter->setBarLayoutMode (mode);
    meter->setMeasurerGroup (&group);
    return meter;
}

/** The bar's lit part ends where a level at the scale position should: lit just inside, dark just
    outside (a tolerance of two pixels for the reading's last fraction of a dB). */
void expectBarReads (const OvnBarMeter& meter, const juce::Image& image, int barIndex, float position)
{
    SCOPED_TRACE ("bar " + juce::String (barIndex) + " at " + juce::String (position));
    const auto& bar = *meter.getBar (barIndex);
    const float q = (position - bar.getDisplayRangeStart()) / (bar.getDisplayRangeEnd() - bar.getDisplayRangeStart());
    auto isLit = [&] (int x, int y) { return image.getPixelAt (x, y).getBrightness() > 0.25f; };
    if (bar.isVertical())
    {
        const int edge = bar.getY() + bar.getHeight() - juce::roundToInt (q * (float)bar.getHeight());
        EXPECT_NEAR (bar.getY() + bar.getLevelPixel(), edge, 1);
        EXPECT_TRUE (isLit (bar.getBounds().getCentreX(), edge + 2));
        EXPECT_FALSE (isLit (bar.getBounds().getCentreX(), edge - 3));
    }
    else
    {
        const int edge = bar.getX() + juce::roundToInt (q * (float)bar.getWidth());
        EXPECT_NEAR (bar.getX() + bar.getLevelPixel(), edge, 1);
        EXPECT_TRUE (isLit (edge - 3, bar.getBounds().getCentreY()));
        EXPECT_FALSE (isLit (edge + 2, bar.getBounds().getCentreY()));
    }
}

/** The meters side by side on a dark sheet at a scale. */
juce::Image sheetOf (const std::vector<juce::Component*>& meters, float scale)
{
    const int gap = 16;
    int width = gap, height = 0;
    for (auto* m : meters)
    {
        width += m->getWidth() + gap;
        height = juce::jmax (height, m->getHeight());
    }
    height += 2 * gap;
    juce::Image sheet (juce::Image::ARGB, juce::roundToInt ((float)width * scale),
                       juce::roundToInt ((float)height * scale), true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff3a3a3a));
    int x = gap;
    for (auto* m : meters)
    {
        g.drawImageAt (m->createComponentSnapshot (m->getLocalBounds(), true, scale),
                       juce::roundToInt ((float)x * scale), juce::roundToInt ((float)gap * scale));
        x += m->getWidth() + gap;
    }
    return sheet;
}

void writeSheets (const std::vector<juce::Component*>& meters, const juce::String& name)
{
    for (const auto scale : {1.0f, 2.0f})
        writeScreenshot (sheetOf (meters, scale), "bar-meter-" + name + (scale > 1.0f ? "-2x.png" : "-1x.png"));
}

// dBFS positions: -20 dB at 0.5 and full scale at 1, linear in dB between.
constexpr float dbfsMinus3 = 0.925f, dbfsMinus6 = 0.85f, dbfsMinus10 = 0.75f, dbfsMinus15 = 0.625f, dbfsMinus20 = 0.5f;
} // namespace

TEST (BarMeterScreenshot, StereoDbfsPairs)
{
    SKIP_WITHOUT_DISPLAY();
    const auto look = OvnLook::getSharedInstance();
    ViewFixture fixture;

    // dBFS ballistics (no integration, 24 dB in 1.8 s), full scale at 0 dB, over from -4 dBFS
    // and held until reset. L: -6 dBFS after a -3 dBFS burst (held peak, held over); R: -20 dBFS.
    juce::Array<LevelMeasurer*> pair;
    createLevelMeasurers (0, 0, 1, pair);
    auto p = parametersOf (0, 1800, 0.0f, -4.0f, false);
    p.overHoldTime = -1;
    FedGroup fed (0, p, pair);
    fed.feed ({{-6.0, -3.0}, {-20.0, -200.0}}, 1.5);

    auto upright = makeMeter (fixture, fed.group, BarLayout::pairs, true, 300, 520);
    auto lying = makeMeter (fixture, fed.group, BarLayout::pairs, false, 560, 200);
    for (auto* meter : {upright.get(), lying.get()})
    {
        const auto image = meter->createComponentSnapshot (meter->getLocalBounds(), true, 1.0f);
        expectBarReads (*meter, image, 0, dbfsMinus6);
        expectBarReads (*meter, image, 1, dbfsMinus20);
        // The held peak of L stands at -3 dBFS.
        const auto& bar = *meter->getBar (0);
        const int peak = bar.isVertical() ? bar.getHeight() - juce::roundToInt (dbfsMinus3 * (float)bar.getHeight())
                                          : juce::roundToInt (dbfsMinus3 * (float)bar.getWidth());
        EXPECT_NEAR (bar.getPeakPixel(), peak, 1);
        EXPECT_EQ (meter->getOverloadLight (0)->getShownOverState(), LevelMeasurer::overHeld);
        EXPECT_EQ (meter->getOverloadLight (1)->getShownOverState(), LevelMeasurer::noOver);

        // The crowded low end loses a label, never a label that has room: the ends and the
        // ten-dB steps down to -30 stay.
        juce::StringArray drawn;
        for (const auto& text : meter->getDrawnText())
            drawn.add (text.text);
        for (const char* label : {"0", "-10", "-20", "-30", "-60", "dBFS"})
            EXPECT_TRUE (drawn.contains (label)) << label << " missing from " << drawn.joinIntoString (" ");
    }
    writeSheets ({upright.get(), lying.get()}, "dbfs-stereo");
}

TEST (BarMeterScreenshot, BbcPpmPairsWithOuterScales)
{
    SKIP_WITHOUT_DISPLAY();
    const auto look = OvnLook::getSharedInstance();
    ViewFixture fixture;

    // Type IIa: 10 ms integration, 24 dB in 2.8 s, PPM 4 at -18 dBFS, 4 dB per mark. The
    // calibration makes a steady tone read its level: L -18 dBFS = PPM 4, R -8 dBFS = PPM 6½,
    // over the threshold of -10 dBFS (8 dB above the reference): its lamp is lit.
    juce::Array<LevelMeasurer*> pair;
    createLevelMeasurers (0, 0, 1, pair);
    FedGroup fed (3, parametersOf (10, 2800, -18.0f, 8.0f, true), pair);
    fed.feed ({{-18.0, -200.0}, {-8.0, -200.0}}, 1.5);

    auto upright = makeMeter (fixture, fed.group, BarLayout::pairsOuterScales, true, 260, 520);
    auto lying = makeMeter (fixture, fed.group, BarLayout::pairsOuterScales, false, 560, 180);
    for (auto* meter : {upright.get(), lying.get()})
    {
        const auto image = meter->createComponentSnapshot (meter->getLocalBounds(), true, 1.0f);
        expectBarReads (*meter, image, 0, 4.0f / 8.0f);
        expectBarReads (*meter, image, 1, 6.5f / 8.0f);
        EXPECT_EQ (meter->getOverloadLight (0)->getShownOverState(), LevelMeasurer::noOver);
        EXPECT_EQ (meter->getOverloadLight (1)->getShownOverState(), LevelMeasurer::overNow);
        // The bar ends at mark 7.
        EXPECT_FLOAT_EQ (meter->getBar (0)->getDisplayRangeEnd(), 7.0f / 8.0f);
    }
    writeSheets ({upright.get(), lying.get()}, "bbc-ppm");
}

TEST (BarMeterScreenshot, SurroundRowAndRowWithPhase)
{
    SKIP_WITHOUT_DISPLAY();
    const auto look = OvnLook::getSharedInstance();
    ViewFixture fixture;
    const auto p = parametersOf (0, 1800, 0.0f, 0.0f, false);

    const char* names[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
    const std::vector<Feed> levels = {{-6.0, -3.0},    {-10.0, -200.0}, {-15.0, -200.0},
                                      {-20.0, -200.0}, {-10.0, -200.0}, {-15.0, -200.0}};
    const float positions[] = {dbfsMinus6, dbfsMinus10, dbfsMinus15, dbfsMinus20, dbfsMinus10, dbfsMinus15};

    juce::Array<LevelMeasurer*> row;
    for (int c = 0; c < 6; ++c)
        row.add (new SingleChannelLevelMeasurer (names[c], c));
    FedGroup surround (0, p, row);
    surround.feed (levels, 1.5);

    // With the phase bar of L and R apart: R here is L at half the amplitude, in phase, so each
    // sample correlates 2·1·0.5 / (1 + 0.25) = 0.8, except the two zero samples of every 48-sample
    // period of the 1 kHz tone, which count 0: 0.8·46/48 on average.
    juce::Array<LevelMeasurer*> withPhase;
    for (int c = 0; c < 6; ++c)
        withPhase.add (new SingleChannelLevelMeasurer (names[c], c));
    withPhase.add (new PhaseMeasurer (0, 1));
    FedGroup phased (0, p, withPhase);
    auto phasedLevels = levels;
    phasedLevels[1] = {-6.0 - 20.0 * std::log10 (2.0), -200.0};
    phased.feed (phasedLevels, 6.0);

    auto upright = makeMeter (fixture, surround.group, BarLayout::multiChannelRow, true, 520, 520);
    auto lying = makeMeter (fixture, phased.group, BarLayout::multiChannelPhase, false, 600, 420);
    {
        const auto image = upright->createComponentSnapshot (upright->getLocalBounds(), true, 1.0f);
        for (int c = 0; c < 6; ++c)
            expectBarReads (*upright, image, c, positions[c]);
    }
    {
        const auto image = lying->createComponentSnapshot (lying->getLocalBounds(), true, 1.0f);
        expectBarReads (*lying, image, 0, dbfsMinus6);
        for (int c = 2; c < 6; ++c)
            expectBarReads (*lying, image, c, positions[c]);
        auto& phase = *phased.group.getMeasurer (6);
        constexpr double correlation = 0.8 * 46.0 / 48.0;
        EXPECT_NEAR (phase.level.get(), correlation, 0.005);
        const auto& bar = *lying->getBar (6);
        EXPECT_NEAR (bar.getLevelPixel(), juce::roundToInt ((0.5 + 0.5 * correlation) * bar.getWidth()), 1);
    }
    writeSheets ({upright.get(), lying.get()}, "multichannel");
}
} // namespace barmeterscreenshottest
