#include "logging/MutingAudioProcessor.h"

#include <gtest/gtest.h>

TEST (MutingAudioProcessor, PlaysSilenceOnEveryOutputChannel)
{
    MutingAudioProcessor mute;
    mute.setPlayConfigDetails (2, 2, 48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (c, i, 0.5f);
    juce::MidiBuffer midi;
    mute.processBlock (buffer, midi);

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (buffer.getMagnitude (c, 0, 64), 0.0f) << c;
    EXPECT_EQ (mute.getName(), "Mute");
    EXPECT_EQ (mute.getProgramName (3), "3");
    EXPECT_FALSE (mute.hasEditor());
    EXPECT_TRUE (mute.silenceInProducesSilenceOut());
}
