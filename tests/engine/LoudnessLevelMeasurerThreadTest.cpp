// The loudness measurer's hand-overs between the audio thread and readers, for ThreadSanitizer:
// readers on another thread read every value (the speech-gated ones included), request resets and
// switch the selection and the running state while the audio thread meters; resets that come while
// a reader holds the speech-gated meter. Bounded loops and waits.

#include "HeldReader.h"
#include "SpeechFixture.h"
#include "StereoFeed.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "framework/vector/MathConstants.h"
#include "settings/MeterSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

TEST (LoudnessLevelMeasurerThreads, ReadersRaceTheAudioThreadSafely)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 4800;
    MeterSettings settings; // meter channels 0 and 1 on inputs 0 and 1, weights 0;0

    juce::AudioBuffer<float> block (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        // 1 kHz at -23 dBFS per channel: -23 LUFS (EBU Tech 3341 case 1)
        const auto x =
            static_cast<float> (0.0707946 * std::sin (2.0 * tenvar::MathConstants<double>::pi * 1000.0 * i / rate));
        block.setSample (0, i, x);
        block.setSample (1, i, x);
    }

    for (const bool speechGating : {false, true})
    {
        SCOPED_TRACE (speechGating ? "speech gating on" : "speech gating off");
        LoudnessLevelMeasurer m ("EBU", 2, speechGating, &settings, 86400.0);
        m.setSampleRate (rate);
        m.prepare();
        ASSERT_FALSE (m.hasConfigurationFailed()) << m.getConfigurationError();

        std::atomic<bool> done{false};
        std::thread audio (
            [&]
            {
                for (juce::uint32 i = 0; i < 120; ++i)
                {
                    if (i == 60)
                        m.transportStarted (0);
                    m.process (block, 0, blockSize, 1000 + i * 100);
                }
                done = true;
            });

        for (int reads = 0; (! done.load() || reads < 50) && reads < 20000; ++reads)
        {
            bool underRange = false, invalid = false;
            for (int index = 0; index < LoudnessLevelMeasurer::numValues; ++index)
                m.getLoudnessValue (index, &underRange, &invalid);
            m.getSpeechPercentageText();
            m.getLevel();
            if (reads % 10 == 0)
                m.restartHeldPeak();
            if (reads % 25 == 0)
                m.reset();
            if (reads % 11 == 0)
                m.audioHasStopped(); // the group tick found no block for a while
            if (reads % 5 == 0)
                m.tickedByGroup(); // tops the speech-gated meter's history reserve up
            m.setDisplayValueIndex (reads % 2);
            m.setMeasuring (reads % 7 != 0);
            m.setLockedToHostTransport (reads % 3 != 0);
        }
        audio.join();

        // Whatever the race did, the measurement goes on after a reset.
        m.reset();
        m.setMeasuring (true);
        for (int i = 0; i < 10; ++i)
            m.process (block, 0, blockSize, 20000);
        bool underRange = true, invalid = true;
        EXPECT_NEAR (m.getLoudnessValue (LoudnessLevelMeasurer::momentary, &underRange, &invalid), -23.0f, 0.1f);
    }
}

TEST (LoudnessLevelMeasurerThreads, OfTwoResetsWhileAReaderHoldsTheSpeechGatedMeterTheLastHolds)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    const auto at = [] (double seconds) { return static_cast<std::size_t> (seconds * rate) / blockSize * blockSize; };

    // Speech, 12 dB louder between the two resets: audio the measurement after the second reset
    // must leave out.
    auto programme = speechFixtureAt (rate, 0.25f);
    ASSERT_GT (programme.size(), at (5.0)) << "speech fixture missing";
    const auto holdFrom = at (1.0), firstReset = at (1.1), secondReset = at (1.8), holdTo = at (1.9);
    for (auto i = firstReset; i < secondReset; ++i)
        programme[i] *= 4.0f;
    const auto part = [&] (std::size_t from, std::size_t to)
    {
        return std::vector<float> (programme.begin() + static_cast<long> (from),
                                   programme.begin() + static_cast<long> (to));
    };

    MeterSettings settings; // meter channels 0 and 1 on inputs 0 and 1
    const auto makeMeasurer = [&settings]
    {
        auto m = std::make_unique<LoudnessLevelMeasurer> ("EBU", 2, true, &settings, 86400.0);
        m->setSampleRate (rate);
        m->prepare();
        return m;
    };

    // A measurement started at the second reset.
    auto reference = makeMeasurer();
    feedStereo (*reference, part (secondReset, programme.size()), blockSize);
    reference->finishMeasurement();

    auto m = makeMeasurer();
    feedStereo (*m, part (0, holdFrom), blockSize);
    {
        HeldReader reader (m->getSpeechGatedPath(),
                           [&m] { m->getLoudnessValue (LoudnessLevelMeasurer::dialogueIntegrated, nullptr, nullptr); });
        ASSERT_TRUE (reader.waitUntilHolding());
        feedStereo (*m, part (holdFrom, firstReset), blockSize);
        m->reset(); // carried out by the next block
        feedStereo (*m, part (firstReset, secondReset), blockSize);
        m->reset();
        feedStereo (*m, part (secondReset, holdTo), blockSize);
    }
    feedStereo (*m, part (holdTo, programme.size()), blockSize);
    m->finishMeasurement();

    EXPECT_EQ (m->getSpeechGatedPath().getNumDroppedSamples(), 0);
    bool invalid = true;
    const float expected = reference->getLoudnessValue (LoudnessLevelMeasurer::dialogueIntegrated, nullptr, &invalid);
    ASSERT_FALSE (invalid);
    EXPECT_NEAR (m->getLoudnessValue (LoudnessLevelMeasurer::dialogueIntegrated, nullptr, nullptr), expected, 0.01f);
    EXPECT_NEAR (m->getLoudnessValue (LoudnessLevelMeasurer::integrated, nullptr, nullptr),
                 reference->getLoudnessValue (LoudnessLevelMeasurer::integrated, nullptr, nullptr), 0.01f)
        << "the programme values start at the second reset too";
}
