// Loudness measurer with speech gating: the dialogue-gated values on recorded speech, the speech
// layout and mask handed to the speech-gated meter, finishing a programme, refused routings.

#include "SpeechFixture.h"
#include "StereoFeed.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterSettings.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace loudnesslevelmeasurerspeechtest
{

namespace
{
constexpr double rate = 48000.0;
constexpr float floorValue = -379.98883f;

std::unique_ptr<MeterSettings> makeSettings (std::vector<std::int8_t> weights)
{
    auto s = std::make_unique<MeterSettings>(); // meter channels 0 and 1 on inputs 0 and 1
    s->channelWeights = std::move (weights);
    return s;
}

std::unique_ptr<LoudnessLevelMeasurer> makeMeasurer (const MeterSettings* settings, bool speechGating)
{
    auto m = std::make_unique<LoudnessLevelMeasurer> ("EBU", 2, speechGating, settings, 86400.0);
    m->setSampleRate (rate);
    m->prepare();
    return m;
}

void feed (LoudnessLevelMeasurer& m, const std::vector<float>& x, int blockSize)
{
    feedStereo (m, x, blockSize);
}

float value (LoudnessLevelMeasurer& m, int index, bool* underRange = nullptr, bool* invalid = nullptr)
{
    return m.getLoudnessValue (index, underRange, invalid);
}
} // namespace

TEST (LoudnessLevelMeasurerSpeech, GatesRecordedSpeechAndReportsItsShare)
{
    const auto speech = speechFixtureAt (rate, 0.5f);
    ASSERT_GT (speech.size(), 48000u * 5) << "speech fixture missing";

    const auto settings = makeSettings ({0, 0});
    auto m = makeMeasurer (settings.get(), true);
    feed (*m, speech, 4096);
    m->finishMeasurement();

    bool underRange = true, invalid = true;
    const float dialogue = value (*m, LoudnessLevelMeasurer::dialogueIntegrated, &underRange, &invalid);
    const float programme = value (*m, LoudnessLevelMeasurer::integrated);
    EXPECT_FALSE (underRange || invalid) << dialogue;
    EXPECT_GT (dialogue, -70.0f);
    // Speech throughout: the speech-gated loudness is that of (nearly) the whole programme.
    EXPECT_NEAR (dialogue, programme, 3.0f);

    const float range = value (*m, LoudnessLevelMeasurer::dialogueRange, &underRange, &invalid);
    EXPECT_FALSE (invalid) << range;
    EXPECT_GE (range, 0.0f);

    const auto share = m->getSpeechPercentageText();
    EXPECT_TRUE (share.endsWith ("%"));
    EXPECT_GT (share.dropLastCharacters (1).getIntValue(), 0) << share;

    // 6 dB more speech after a reset: the dialogue loudness follows (ITU-R BS.1770: +6 dB).
    m->reset();
    const auto louder = speechFixtureAt (rate, 1.0f);
    feed (*m, louder, 4096);
    m->finishMeasurement();
    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::dialogueIntegrated), dialogue + 6.02f, 0.3f);
}

TEST (LoudnessLevelMeasurerSpeech, FinishedProgrammeTakesNoMoreInputUntilARestart)
{
    const auto speech = speechFixtureAt (rate, 0.5f);
    ASSERT_FALSE (speech.empty());
    const auto settings = makeSettings ({0, 0});
    auto m = makeMeasurer (settings.get(), true);
    feed (*m, speech, 8192);
    m->finishMeasurement();
    const float finished = value (*m, LoudnessLevelMeasurer::dialogueIntegrated);
    const auto finishedShare = m->getSpeechPercentageText();

    // More (and louder) programme reaches the classic meters but not the speech-gated meter.
    feed (*m, speechFixtureAt (rate, 1.0f), 8192);
    EXPECT_EQ (value (*m, LoudnessLevelMeasurer::dialogueIntegrated), finished);
    EXPECT_EQ (m->getSpeechPercentageText(), finishedShare);

    // A locked start after a pause restarts it.
    m->setLockedToHostTransport (true);
    m->transportStopped (0);
    m->transportStarted (0);
    feed (*m, speechFixtureAt (rate, 1.0f), 8192);
    m->finishMeasurement();
    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::dialogueIntegrated), finished + 6.02f, 0.3f);
}

TEST (LoudnessLevelMeasurerSpeech, DialogueValuesBeforeAnyMeasurement)
{
    // Speech gating off: the speech-gated meter is prepared but never fed.
    const auto settings = makeSettings ({0, 0});
    auto m = makeMeasurer (settings.get(), false);
    feed (*m, testsupport::sine (1000.0, rate, 0.1, 48000), 4800);

    bool underRange = false, invalid = false;
    EXPECT_EQ (value (*m, LoudnessLevelMeasurer::dialogueIntegrated, &underRange, &invalid), floorValue);
    EXPECT_TRUE (underRange && invalid);
    EXPECT_EQ (value (*m, LoudnessLevelMeasurer::dialogueRange, &underRange, &invalid), floorValue);
    EXPECT_TRUE (underRange && invalid);
    EXPECT_EQ (m->getSpeechPercentageText(), "0%");
}

// A programme without speech (a tone) through the speech-gated meter: the dialogue values have no
// block to measure and read no value, like every other value without one, while the programme's
// own values are measured.
TEST (LoudnessLevelMeasurerSpeech, DialogueValuesWithoutSpeechReadNoValue)
{
    const auto settings = makeSettings ({0, 0});
    auto m = makeMeasurer (settings.get(), true);
    feed (*m, testsupport::sine (1000.0, rate, testsupport::dbToGain (-23.0), 48000 * 8), 4096);
    m->finishMeasurement();

    EXPECT_NEAR (value (*m, LoudnessLevelMeasurer::integrated), -23.0f, 0.1f);
    for (const int index : {LoudnessLevelMeasurer::dialogueIntegrated, LoudnessLevelMeasurer::dialogueRange})
    {
        SCOPED_TRACE (LoudnessLevelMeasurer::getLoudnessValueName (index));
        bool underRange = false, invalid = false;
        EXPECT_EQ (value (*m, index, &underRange, &invalid), floorValue);
        EXPECT_TRUE (underRange && invalid);
    }
    EXPECT_EQ (m->getSpeechPercentageText(), "0%");
}

TEST (LoudnessLevelMeasurerSpeech, BuildsTheSpeechLayoutFromTheWeightCodes)
{
    struct Row
    {
        const char* name;
        int numChannels;
        std::vector<std::int8_t> codes;
        std::vector<bool> expectedMask;
        std::vector<float> expectedAzimuths; // NAN: no position
        bool namedChannels;
    };
    const std::vector<Row> rows = {
        {"5.1 codes",
         6,
         {0, 0, 0, 2, 1, 1},
         {true, true, true, false, false, false},
         {0.0f, 0.0f, 0.0f, NAN, -90.0f, -90.0f},
         true},
        {"fewer codes than channels", 3, {1, 2}, {true, true, true}, {0.0f, 0.0f, 0.0f}, false},
        {"unknown codes are normal channels", 3, {3, -1, 0}, {true, true, true}, {0.0f, 0.0f, 0.0f}, true},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::vector<bool> mask;
        const auto layout = SpeechGatedLoudnessPath::makeSpeechChannelLayout (row.numChannels, row.codes, mask);
        EXPECT_EQ (layout.getName(), "Custom");
        ASSERT_EQ (layout.getNumChannels(), row.numChannels);
        EXPECT_EQ (mask, row.expectedMask);
        for (int c = 0; c < row.numChannels; ++c)
        {
            SCOPED_TRACE (c);
            const auto& position = layout.getSpeakerPosition (c);
            const float azimuth = row.expectedAzimuths[static_cast<std::size_t> (c)];
            ASSERT_EQ (position.has_value(), ! std::isnan (azimuth));
            if (position.has_value())
            {
                EXPECT_EQ (position.value().azimuthInDegrees, azimuth);
                EXPECT_EQ (position.value().elevationInDegrees, 0.0f);
            }
            const auto& channel = layout.getChannel (c);
            EXPECT_EQ (channel.label, row.namedChannels ? "Channel " + std::to_string (c) : std::string());
            EXPECT_EQ (channel.name, row.namedChannels ? "#" + std::to_string (c) : std::string());
        }
    }
}

// Routings without a speech channel (only surround or LFE channels): the speech-gated meter
// refuses them. Without speech gating that must not stop the loudness measurement.
TEST (LoudnessLevelMeasurerSpeech, ARoutingWithoutSpeechChannelsFailsOnlyWithSpeechGating)
{
    const auto settings = makeSettings ({1, 2});
    const auto x = testsupport::sine (1000.0, rate, testsupport::dbToGain (-23.0), 48000);

    auto plain = makeMeasurer (settings.get(), false);
    EXPECT_FALSE (plain->hasConfigurationFailed()) << plain->getConfigurationError();
    feed (*plain, x, 4800);
    // Left at +1.5 dB, right (LFE) left out: -23 - 3.01 + 1.5 LUFS.
    EXPECT_NEAR (value (*plain, LoudnessLevelMeasurer::momentary), -24.51f, 0.1f);

    std::unique_ptr<LoudnessLevelMeasurer> gated;
    ASSERT_NO_THROW (gated = makeMeasurer (settings.get(), true));
    EXPECT_TRUE (gated->hasConfigurationFailed());
    EXPECT_TRUE (gated->getConfigurationError().contains ("speechChannelMask")) << gated->getConfigurationError();
    ASSERT_NO_THROW (feed (*gated, x, 4800));
    EXPECT_EQ (value (*gated, LoudnessLevelMeasurer::momentary), floorValue);
}

// The dialogue range is the width of the speech-gated meter's range; a range open at one end reads
// as the largest float.
TEST (LoudnessLevelMeasurerSpeech, DialogueRangeIsTheWidthOfAClosedRange)
{
    using R = tenvar::Range<float>;
    using O = tenvar::optional<float>;
    const float largest = 3.4028235e38f;
    const std::pair<R, float> rows[] = {
        {R (O (-30.0f), O (-20.0f)), 10.0f}, {R (O (-20.0f), O (-30.0f)), 10.0f}, {R (O (-25.0f), O (-25.0f)), 0.0f},
        {R (O(), O (-20.0f)), largest},      {R (O (-30.0f), O()), largest},      {R (O(), O()), largest},
    };
    for (const auto& [range, expected] : rows)
        EXPECT_EQ (loudnessRangeWidth (range), expected);
}
} // namespace loudnesslevelmeasurerspeechtest
