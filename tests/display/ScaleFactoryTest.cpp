// The scale factory: the scale of every meter type, rate changes, the hand-over to the group, the
// loudness measurer's overs on its own scale and the self-calibration on the real true-peak scale.

#include "LoudnessFixtures.h"
#include "display/ConfigurableLoudnessScale.h"
#include "display/LevelMeasurerScales.h"
#include "display/LoudnessScales.h"
#include "display/LoudnessValueDisplays.h"
#include "display/TruePeakScale.h"
#include "engine/ChannelMeasurers.h"
#include "engine/DbfsScale.h"
#include "engine/PeakProgrammeScales.h"
#include "engine/PhaseScale.h"

#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace scalefactorytest
{

using namespace displaytest;

namespace
{
/** Counts setParameters calls through prepare (the factory prepares after a rate change only). */
class CountingMeasurer : public SingleChannelLevelMeasurer
{
public:
    CountingMeasurer() : SingleChannelLevelMeasurer ("L", 0) {}
    void prepare() override
    {
        ++prepares;
        SingleChannelLevelMeasurer::prepare();
    }
    int prepares = 0;
};

juce::Array<LevelMeasurer*> stereoPair()
{
    juce::Array<LevelMeasurer*> list;
    createLevelMeasurers (0, 0, 1, list);
    return list;
}
} // namespace

TEST (ScaleFactory, EveryMeterTypeGetsItsScale)
{
    auto settings = makeSettings (MeterType::Loudness_EBU);
    for (int type = 0; type <= 13; ++type)
    {
        SCOPED_TRACE (type);
        LevelMeasurerGroup group;
        group.setSampleRate (rate);
        group.meterType = type;
        juce::Array<LevelMeasurer*> list;
        const bool loudness = type >= 6 && type <= 12;
        if (loudness)
            list.add (makeMeasurer (settings.get()).release());
        else
            list = stereoPair();
        list.add (new PhaseMeasurer (0, 1));

        createLevelMeasurerScales (group, list);
        ASSERT_EQ (group.getNumMeasurers(), list.size());
        auto& first = group.getMeasurer (0)->getScale();
        auto& phase = group.getMeasurer (list.size() - 1)->getScale();
        EXPECT_NE (dynamic_cast<LevelMeasurerScale_Phase*> (&phase), nullptr); // whatever the type

        switch (type)
        {
        case 0:
            EXPECT_NE (dynamic_cast<LevelMeasurerScale_dBFS*> (&first), nullptr);
            break;
        case 1:
            EXPECT_NE (dynamic_cast<LevelMeasurerScale_TypeI_Nordic*> (&first), nullptr);
            break;
        case 2:
            EXPECT_NE (dynamic_cast<LevelMeasurerScale_TypeI_DIN*> (&first), nullptr);
            break;
        case 3:
            EXPECT_EQ (typeid (first), typeid (LevelMeasurerScale_TypeIIa_BBC));
            break;
        case 4:
            EXPECT_NE (dynamic_cast<LevelMeasurerScale_TypeIIb_EBU*> (&first), nullptr);
            break;
        case 5:
            EXPECT_NE (dynamic_cast<LevelMeasurerScale_TruePeak_ITU*> (&first), nullptr);
            break;
        case 6:
            EXPECT_EQ (typeid (first), typeid (LevelMeasurerScale_Loudness_EBU));
            break;
        case 7:
            EXPECT_EQ (typeid (first), typeid (LevelMeasurerScale_Loudness_ConfEBU));
            break;
        case 8:
        case 9:
            EXPECT_EQ (typeid (first), typeid (LevelMeasurerScale_Loudness_A85));
            break;
        case 10:
        case 11:
        case 12:
            EXPECT_EQ (typeid (first), typeid (LevelMeasurerScale_Loudness_Extended));
            break;
        default: // unknown types keep the scale they had
            EXPECT_NE (dynamic_cast<LevelMeasurerScale_dBFS*> (&first), nullptr);
            break;
        }

        if (auto* loudnessScale = dynamic_cast<LevelMeasurerScale_Loudness_Base*> (&first))
        {
            EXPECT_EQ (loudnessScale->getMeasurer(), group.getMeasurer (0));
        }
    }
}

TEST (ScaleFactory, RatesEmptyListsAndLoudnessTypesWithoutALoudnessMeasurer)
{
    LevelMeasurerGroup group;
    group.setSampleRate (rate);
    group.meterType = 0;

    auto* sameRate = new CountingMeasurer();
    sameRate->setSampleRate (rate);
    auto* otherRate = new CountingMeasurer();
    otherRate->setSampleRate (44100.0);
    juce::Array<LevelMeasurer*> list{sameRate, nullptr, otherRate};
    createLevelMeasurerScales (group, list);
    EXPECT_EQ (list.size(), 3); // the caller's array is left as it was
    EXPECT_EQ (group.getNumMeasurers(), 3);
    EXPECT_EQ (sameRate->prepares, 0);
    EXPECT_EQ (otherRate->prepares, 1);
    EXPECT_EQ (otherRate->getSampleRate(), rate);

    juce::Array<LevelMeasurer*> empty;
    createLevelMeasurerScales (group, empty);
    EXPECT_EQ (group.getNumMeasurers(), 0);

    // A loudness type whose first measurer is no loudness measurer: scales without a measurer.
    group.meterType = 6;
    auto list2 = stereoPair();
    createLevelMeasurerScales (group, list2);
    auto* scale = dynamic_cast<LevelMeasurerScale_Loudness_Base*> (&group.getMeasurer (1)->getScale());
    ASSERT_NE (scale, nullptr);
    EXPECT_EQ (scale->getMeasurer(), nullptr);
    scale->setViewState (0x1ff);
}

TEST (ScaleFactory, TruePeakDisplayShowsTheHighestHeldPeakOfTheMeter)
{
    LevelMeasurerGroup group;
    group.setSampleRate (rate);
    group.meterType = 5;
    LevelMeasurerParameters p;
    p.calibrate = false;
    p.referenceLevel = 0.0f;
    group.applyParameters (p);
    auto list = stereoPair();
    createLevelMeasurerScales (group, list);
    group.applyParameters (p);

    auto* left = group.getMeasurer (0);
    auto* right = group.getMeasurer (1);
    auto& leftScale = dynamic_cast<LevelMeasurerScale_TruePeak_ITU&> (left->getScale());
    auto& rightScale = dynamic_cast<LevelMeasurerScale_TruePeak_ITU&> (right->getScale());
    ASSERT_NE (leftScale.getDisplay(), rightScale.getDisplay());
    EXPECT_TRUE (leftScale.getDisplay()->isVisible());

    left->heldPeak = std::pow (10.0, -3.0 / 20.0);
    right->heldPeak = std::pow (10.0, -1.0 / 20.0);
    for (auto* display : {leftScale.getDisplay(), rightScale.getDisplay()})
    {
        display->setBounds (0, 0, 60, 60);
        display->refresh();
        EXPECT_EQ (display->getValueLabel().getText(), "-1.0");
        EXPECT_EQ (display->getNameLabel().getText(), "TP");
        EXPECT_EQ (display->getUnitLabel().getText(), "dBTP");
        EXPECT_EQ (display->getValueLabel().findColour (juce::Label::textColourId), juce::Colour (0xffddddddu));
    }

    // Centred square of the smaller side.
    juce::Component owner;
    juce::Rectangle<int> area (10, 20, 100, 40);
    EXPECT_EQ (leftScale.getDisplay()->updateBounds (owner, area), 40);
    EXPECT_EQ (leftScale.getDisplay()->getBounds(), juce::Rectangle<int> (40, 20, 40, 40));
}

TEST (ScaleFactory, LoudnessMeasurerCountsOversAgainstTheAbsoluteTruePeakLevel)
{
    auto settings = makeSettings (MeterType::Loudness_EBU);
    LevelMeasurerGroup group;
    group.setSampleRate (rate);
    group.meterType = 6;
    juce::Array<LevelMeasurer*> list{makeMeasurer (settings.get(), -23.0f, -1.0f).release()};
    createLevelMeasurerScales (group, list);
    auto& m = *group.getMeasurer (0);

    // A -23 dBFS programme (-23 LUFS) stays far below -1 dBTP: no over in any block.
    feedStereoTone (m, -23.0, 3.0);
    EXPECT_EQ (m.overCount.get(), 0);
    EXPECT_EQ (m.overState.get(), LevelMeasurer::noOver);

    // One 100 ms block whose true peak crosses -1 dBTP: one over.
    feedBurstBlock (m, toneBurst (-0.9));
    EXPECT_EQ (m.overCount.get(), 1);
    EXPECT_EQ (m.overState.get(), LevelMeasurer::overNow);
    feedStereoTone (m, -23.0, 1.0);
    EXPECT_EQ (m.overCount.get(), 1);
    EXPECT_EQ (m.overState.get(), LevelMeasurer::overHeld);

    // A burst whose samples stay below -1 dBFS while its true peak crosses -1 dBTP: a quarter of
    // the sample rate with a 45 degree phase puts every sample 3 dB below the crest.
    const auto interSample =
        testsupport::sine (rate / 4.0, rate, testsupport::dbToGain (-0.5), 480, juce::MathConstants<double>::pi / 4.0);
    for (float s : interSample)
        ASSERT_LT (std::abs (s), testsupport::dbToGain (-1.0));
    feedBurstBlock (m, interSample);
    EXPECT_EQ (m.overCount.get(), 2);

    // A burst just below -1 dBTP counts nothing.
    feedStereoTone (m, -23.0, 0.5);
    feedBurstBlock (m, toneBurst (-1.2));
    EXPECT_EQ (m.overCount.get(), 2);
}

TEST (ScaleFactory, SelfCalibrationOnTheTruePeakScaleWithFiftyMilliseconds)
{
    // The calibration runs 50 ms × 2,400 samples of tone through a probe measurer with a clone of
    // the true-peak scale, in chunks the true-peak path can take (AddressSanitizer checks them).
    LevelMeasurerGroup group;
    group.setSampleRate (rate);
    group.meterType = 5;
    auto list = stereoPair();
    createLevelMeasurerScales (group, list);

    auto* m = group.getMeasurer (0);
    LevelMeasurerParameters p;
    p.integrationTime = 50;
    p.calibrate = true;
    p.referenceLevel = 0.0f;
    p.overLevel = 0.0f;
    m->setParameters (p);
    EXPECT_TRUE (std::isfinite (m->getCalibrationGain()));
    EXPECT_GT (m->getCalibrationGain(), 0.9);
    EXPECT_LT (m->getCalibrationGain(), 1.1);
    EXPECT_TRUE (m->getScale().isTruePeakScale());
}
} // namespace scalefactorytest
