#pragma once

// What the plug-in host tests share: the two formats with the bundles they load, a play head the
// test moves, the plug-in's settings reached inside a host's saved state, and a bounded wait that
// keeps the message loop running.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace pluginhost
{
constexpr const char* lv2Uri = "https://www.tenvar.com/quorvalen";
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;

/** One format with the bundle it loads. */
struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    juce::String identifier; // what findAllTypesForFile takes: the bundle or the plug-in's URI
    bool offersEveryLayout;  // LV2 ports are fixed in the Turtle: only the default layout
    bool passesFrameRate;    // an LV2 time position has no frame rate: only the time
};

/** The VST3 and the LV2 bundle of the build folder. */
const std::vector<Format>& allFormats();

// Test names carry the format's name, not the bytes of the struct.
void PrintTo (const Format& format, std::ostream* out);

/** The VST3 bundle of the build folder. */
juce::File vst3Bundle();

/** The instance's saved state. */
juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance);

/** A host's state with the plug-in's settings element changed inside it by `edit`; empty when the
    plug-in's block is not found. The plug-in's block travels as the framework's base-64 text
    ("<size>.<digits>"): in the VST3 host's XML (element "IComponent") and in the LV2 host's Turtle
    (the state string). */
juce::MemoryBlock hostStateWithSettings (const juce::MemoryBlock& hostState,
                                         const std::function<void (juce::XmlElement&)>& edit);

/** The plug-in's own state block ("VC2!", the length, the settings XML; as a VST3 component's
    state holds it) with its settings element changed by `edit`; empty when it holds none. Any bytes
    after the block (the format wrapper's own data) are kept. */
juce::MemoryBlock pluginBlockWithSettings (const juce::MemoryBlock& block,
                                           const std::function<void (juce::XmlElement&)>& edit);

/** An attribute of the settings element in the plug-in's own state block; empty when it holds none. */
juce::String settingOfPluginBlock (const juce::MemoryBlock& block, const juce::String& attribute);

/** The same with one attribute of the settings element set. */
juce::MemoryBlock hostStateWithSetting (const juce::MemoryBlock& hostState, const juce::String& attribute,
                                        const juce::String& value);

/** A play head that a test moves: a session whose time code starts at zero, 25 frames a second. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    void moveTo (juce::int64 sample, bool playing);

private:
    PositionInfo info;
};

/** The host's test signal: a -20 dBFS 997 Hz tone with a full-scale burst of 100 ms at 5 s. */
float toneWithBurstAt5s (int sampleIndex, int channel);
} // namespace pluginhost
