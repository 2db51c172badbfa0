#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** A processor without state that plays silence. It takes the metering processor's place in the
    application's processor player while a batch of files is metered, so that the live input
    reaches nothing meanwhile. Any thread the framework calls it on; it holds no data. */
class MutingAudioProcessor final : public juce::AudioProcessor
{
public:
    MutingAudioProcessor() = default;

    const juce::String getName() const override { return "Mute"; }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}

    /** Audio thread. Zeroes output channels 0 to getTotalNumOutputChannels() − 1 of the block
        (those it holds), unless the block is already flagged as clear. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override { return juce::String (index); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // The framework's old per-index parameter interface: no parameters.
    int getNumParameters() override { return 0; }
    const juce::String getParameterName (int) override { return {}; }
    float getParameter (int) override { return 0.0f; }
    const juce::String getParameterText (int) override { return {}; }
    void setParameter (int, float) override {}

    const juce::String getInputChannelName (int index) const override { return juce::String (index); }
    const juce::String getOutputChannelName (int index) const override { return juce::String (index); }
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool silenceInProducesSilenceOut() const override { return true; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MutingAudioProcessor)
};
