#pragma once

#include "engine/LevelMeasurer.h"
#include "engine/LevelMeasurerGroup.h"
#include "engine/OvnPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace processortest
{

/** A play head whose position the test sets; no position until set. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void setTransport (bool isPlaying, bool isRecording, double seconds = 0.0)
    {
        PositionInfo info;
        info.setIsPlaying (isPlaying);
        info.setIsRecording (isRecording);
        info.setTimeInSeconds (seconds);
        position = info;
    }

    juce::Optional<PositionInfo> position;
};

/** A measurer that writes every call the core makes into a shared log ("A start 0", "A process"),
    and optionally runs a callback when destroyed (the group deletes old measurers while its set
    is not ready, which lets a test deliver a block in exactly that window). */
class RecordingMeasurer : public LevelMeasurer
{
public:
    RecordingMeasurer (const juce::String& nameText, std::vector<std::string>& callLog,
                       int kindCode = LevelMeasurer::evenChannel)
        : LevelMeasurer (nameText, kindCode), log (callLog)
    {
    }

    ~RecordingMeasurer() override
    {
        if (onDestroy)
            onDestroy();
    }

    void transportStarted (int source) override { add ("start " + std::to_string (source)); }
    void transportStopped (int source) override { add ("stop " + std::to_string (source)); }
    void process (const juce::AudioBuffer<float>&, int, int numSamples, juce::uint32) override
    {
        add ("process " + std::to_string (numSamples));
    }
    void prepare() override {}

    std::function<void()> onDestroy;

private:
    void add (const std::string& what) { log.push_back (getName().toStdString() + " " + what); }

    std::vector<std::string>& log;
};

/** Installs the measurers in the group as the scale factory does (the group takes them). */
inline void install (LevelMeasurerGroup& group, std::initializer_list<LevelMeasurer*> measurers)
{
    juce::Array<LevelMeasurer*> list;
    for (auto* m : measurers)
        list.add (m);
    group.swapMeasurers (list);
}

/** A block of numChannels channels: channel c holds amplitudes[c] (or 0) as a 1 kHz sine at 48 kHz,
    starting at phase offset startSample. */
inline juce::AudioBuffer<float> sineBlock (int numChannels, int numSamples, std::vector<float> amplitudes,
                                           int startSample = 0)
{
    juce::AudioBuffer<float> block (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
    {
        const float a = c < static_cast<int> (amplitudes.size()) ? amplitudes[static_cast<std::size_t> (c)] : 0.0f;
        for (int i = 0; i < numSamples; ++i)
            block.setSample (c, i,
                             a * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 *
                                                               (startSample + i) / 48000.0)));
    }
    return block;
}

/** Counts the change messages it receives. */
struct ChangeCounter : juce::ChangeListener
{
    int calls = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
};

/** A hosted processor that also takes layouts a host cannot give it (different input and output
    sets), for the output-clearing rule of a host with more outputs than inputs. */
class AnyLayoutHostedPlugin : public OvnPlugin
{
public:
    AnyLayoutHostedPlugin() : OvnPlugin (nullptr, Hosting::pluginHost) {}
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

} // namespace processortest
