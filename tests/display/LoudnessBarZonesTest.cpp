// The loudness bar of every loudness type in the main view, fed a tone above the target: the bar
// is drawn in its base colour below the limit the type colours from and in the zone colour above
// it. The A/85 scale colours from the lower limit of the permitted range, the others from the
// upper one. Writes main-view-a85-loudness-bar-1x.png and -2x.png (upright) and
// main-view-a85-loudness-bar-lying-1x.png and -2x.png to the screenshot folder.

#include "display/BarComponent.h"
#include "display/OvnBarMeter.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "support/MainViewFixture.h"
#include "support/NeedsDisplay.h"
#include "support/Screenshots.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace loudnessbarzonestest
{

using namespace mainviewtest;

namespace
{
// A stereo 1 kHz sine of -18 dBFS peak in each channel reads -18 LUFS (ITU-R BS.1770: the
// K-weighting's gain at 1 kHz and the -0.691 dB offset cancel; two channels add 3 dB to the
// -3 dB of a sine's mean square): 6 LU above the A/85 target of -24 LKFS, 5 LU above -23 LUFS.
constexpr double toneDb = -18.0;
constexpr float toneLoudness = -18.0f;
constexpr float lowerLimitLu = -2.0f, upperLimitLu = 2.0f;

const juce::Colour baseColour (0xff8ecacau); // the bar, and the default segment colours below the limit
const juce::Colour zoneColour (juce::Colours::yellow);

/** Four seconds of the stereo tone (more than the 3 s short-term window) through processBlock in
    blocks of 10 ms; then one tick, which the views follow. */
void feedStereoTone (MainView& mv)
{
    auto& plugin = *mv.plugin;
    constexpr int blockSize = 480;
    const auto tone = testsupport::sine (1000.0, rate, testsupport::dbToGain (toneDb), 4 * static_cast<int> (rate));
    juce::AudioBuffer<float> block (plugin.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;

    for (int offset = 0; offset + blockSize <= static_cast<int> (tone.size()); offset += blockSize)
    {
        block.clear();
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, tone.data() + offset, blockSize);
        plugin.processBlock (block, midi);
    }
    mv.group().tick (juce::Time::getMillisecondCounter());
}

/** The colour the bar shows at a loudness, read across the middle of the bar as it is painted. */
juce::Colour colourAt (const BarComponent& bar, const juce::Image& picture, const LevelMeasurer& m, float loudness)
{
    const int along = bar.levelToPixel (m, loudness);
    return bar.isVertical() ? picture.getPixelAt (picture.getWidth() / 2, along)
                            : picture.getPixelAt (along, picture.getHeight() / 2);
}

/** The bar's ribs only darken its colour (it is drawn over black): the hue tells the colour. */
void expectHueOf (juce::Colour seen, juce::Colour expected, const char* where)
{
    EXPECT_NEAR (seen.getHue(), expected.getHue(), 0.02f) << where << ": saw " << seen.toDisplayString (true);
    EXPECT_GT (seen.getSaturation(), 0.2f) << where << ": saw " << seen.toDisplayString (true);
}
} // namespace

TEST (LoudnessBarZones, EveryLoudnessTypeColoursItsBarAboveItsLimit)
{
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        const char* name;
        MeterType type;
        bool vertical;
        float zoneFromLu; ///< the limit the zone colour starts at, LU relative to the target
        const char* shot; ///< the name of the screenshots taken, null for none
    };
    const Row rows[] = {
        {"EBU R 128", MeterType::Loudness_EBU, false, upperLimitLu, nullptr},
        {"EBU R 128 simple view", MeterType::Loudness_EBU_SimpleView, true, upperLimitLu, nullptr},
        {"A/85:2009", MeterType::Loudness_A85_2009, false, lowerLimitLu, "main-view-a85-loudness-bar-lying"},
        {"A/85:2013", MeterType::Loudness_A85_2013, true, lowerLimitLu, "main-view-a85-loudness-bar"},
        {"BS.1770-3", MeterType::Loudness_BS1770_3, false, upperLimitLu, nullptr},
        {"ARIB TR-B32", MeterType::Loudness_ARIB_TRB32, true, upperLimitLu, nullptr},
        {"OP-59", MeterType::Loudness_FreeTV_OP59, false, upperLimitLu, nullptr},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MainView mv (
            [&row] (MeterSettings& s)
            {
                useMeter (s, row.type, 80, row.vertical);
                auto& record = s.getCurrentMeterTypeSettings();
                record.RangeLowerLimitValue = lowerLimitLu;
                record.RangeUpperLimitValue = upperLimitLu;
                record.enableSpeechGatedLoudness = false;
                s.lastBarLength = 420;
            });
        feedStereoTone (mv);

        auto* bars = mv.view().getBarMeter();
        ASSERT_NE (bars, nullptr);
        ASSERT_GE (bars->getNumBars(), 1);
        const auto* loudness = dynamic_cast<const LoudnessLevelMeasurer*> (mv.group().getMeasurer (0));
        ASSERT_NE (loudness, nullptr);
        EXPECT_NEAR (loudness->level.get(), toneLoudness, 0.2f);

        auto& bar = *bars->getBar (0);
        const auto target = static_cast<float> (loudness->getParameters().referenceLevel);
        const float below = target + row.zoneFromLu - 1.0f, above = target + row.zoneFromLu + 1.0f;
        ASSERT_LT (above, toneLoudness) << "both places lie under the bar's level";
        const int levelPixel = bar.getLevelPixel();
        EXPECT_TRUE (row.vertical ? levelPixel < bar.levelToPixel (*loudness, above)
                                  : levelPixel > bar.levelToPixel (*loudness, above));

        const auto picture = bar.createComponentSnapshot (bar.getLocalBounds(), false, 1.0f);
        expectHueOf (colourAt (bar, picture, *loudness, below), baseColour, "1 LU below the limit");
        expectHueOf (colourAt (bar, picture, *loudness, above), zoneColour, "1 LU above the limit");

        if (row.shot != nullptr)
            for (const int scale : {1, 2})
                writeScreenshot (
                    mv.view().createComponentSnapshot (mv.view().getLocalBounds(), true, static_cast<float> (scale)),
                    row.shot + ("-" + juce::String (scale) + "x.png"));
    }
}
} // namespace loudnessbarzonestest
