// The LV2 and VST3 bundles of the build folder in a host made of JUCE's own hosting classes. The
// plug-in is reached only through its format's interface, as any host reaches it: its identity,
// the channel layouts it accepts, its audio, its state and its editor.

#include "ProductVersion.h"
#include "support/AllocationGuard.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

// Under AddressSanitizer: the LV2 host's world (JUCE's bundled lilv), loaded once from the default
// folders and again from the build folder, keeps the plug-in classes and the path option of the
// first load unfreed. Host side only; the plug-in's own leaks still show.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:lilv_world_load_plugin_classes\nleak:lilv_world_set_option\n";
}

namespace
{
constexpr const char* lv2Uri = "https://www.tenvar.com/quorvalen";
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
constexpr const char* dbfsMeterType = "IEC 268-18 : Digital Audio (dBFS)";
constexpr const char* loudnessMeterType = "EBU R 128 (2020): Loudness"; // a larger view than the PPMs

/** One format with the bundle it loads. */
struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    juce::String identifier;        // what findAllTypesForFile takes: the bundle or the plug-in's URI
    bool offersEveryLayout;         // LV2 ports are fixed in the Turtle: only the default layout
    int wrapperAllocationsPerBlock; // JUCE 7.0.5's VST3 client copies a channel mapping (one
                                    // std::vector) per block before it calls the processor
};

std::unique_ptr<juce::AudioPluginFormat> createVst3()
{
    return std::make_unique<juce::VST3PluginFormat>();
}

std::unique_ptr<juce::AudioPluginFormat> createLv2()
{
    // The LV2 world knows the bundles of the folders searched: the build folder's only.
    auto format = std::make_unique<juce::LV2PluginFormat>();
    format->searchPathsForPlugins (
        juce::FileSearchPath (juce::File (QV_PLUGIN_LV2_BUNDLE).getParentDirectory().getFullPathName()), true, false);
    return format;
}

// Test names carry the format's name, not the bytes of the struct.
void PrintTo (const Format& format, std::ostream* out)
{
    *out << format.name;
}

const Format formats[] = {{"VST3", createVst3, QV_PLUGIN_VST3_BUNDLE, true, 1}, {"LV2", createLv2, lv2Uri, false, 0}};

/** The plug-in's own state block with its meter type set to typeName: "VC2!", the length, the
    settings XML. Any bytes after the block (a wrapper's own data) are kept. */
juce::MemoryBlock withMeterType (const juce::MemoryBlock& block, const juce::String& typeName)
{
    auto root = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int)block.getSize());
    if (root == nullptr || root->getFirstChildElement() == nullptr)
        return {};
    root->getFirstChildElement()->setAttribute ("scale", typeName);

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*root, result);
    const auto length = (size_t)juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    const auto end = juce::jmin (block.getSize(), 8 + length + 1);
    result.append (static_cast<const char*> (block.getData()) + end, block.getSize() - end);
    return result;
}

/** A host's state with the plug-in's meter type changed inside it. The plug-in's block travels as
    the framework's base-64 text ("<size>.<digits>"): in the VST3 host's XML (element "IComponent")
    and in the LV2 host's Turtle (the state string). */
juce::MemoryBlock hostStateWithMeterType (const juce::MemoryBlock& hostState, const juce::String& typeName)
{
    const auto patchToken = [&typeName] (const juce::String& token) -> juce::String
    {
        juce::MemoryBlock inner;
        if (! inner.fromBase64Encoding (token) || inner.getSize() < 9 || std::memcmp (inner.getData(), "VC2!", 4) != 0)
            return {};
        const auto patched = withMeterType (inner, typeName);
        return patched.isEmpty() ? juce::String() : patched.toBase64Encoding();
    };

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize()))
    {
        auto* component = xml->getChildByName ("IComponent");
        if (component == nullptr)
            return {};
        const auto patched = patchToken (component->getAllSubText().trim());
        if (patched.isEmpty())
            return {};
        component->deleteAllTextElements();
        component->addTextElement (patched);
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    // Turtle: the first quoted base-64 text that holds the plug-in's block.
    const auto text = hostState.toString();
    for (int start = text.indexOfChar ('"'); start >= 0; start = text.indexOfChar (start + 1, '"'))
    {
        const int end = text.indexOfChar (start + 1, '"');
        if (end < 0)
            break;
        const auto token = text.substring (start + 1, end);
        const auto patched = patchToken (token);
        if (patched.isNotEmpty())
        {
            const auto replaced = text.substring (0, start + 1) + patched + text.substring (end);
            return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
        }
        start = end;
    }
    return {};
}

/** A play head that a test moves: playing from one hour, 25 frames a second. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    void moveTo (juce::int64 sample, bool playing)
    {
        info.setTimeInSamples (sample);
        info.setTimeInSeconds ((double)sample / sampleRate);
        info.setIsPlaying (playing);
        info.setFrameRate (juce::AudioPlayHead::fps25);
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{});
        info.setPpqPosition ((double)sample / sampleRate * 2.0);
    }

private:
    PositionInfo info;
};

class PluginHost : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        format = GetParam().create();
        format->findAllTypesForFile (types, GetParam().identifier);
        ASSERT_EQ (types.size(), 1) << "no plug-in in " << GetParam().identifier;
    }

    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        return block;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};

TEST_P (PluginHost, NamesTheProductItsMakerAndAStereoMeter)
{
    const auto& description = *types[0];
    EXPECT_EQ (description.name, "Quorvalen");
    EXPECT_EQ (description.manufacturerName, "tenvar");
    if (description.pluginFormatName == "VST3") // JUCE's LV2 host reads no version
    {
        EXPECT_EQ (description.version, ProductVersion::number);
    }
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Quorvalen");
    EXPECT_TRUE (instance->hasEditor());
    EXPECT_FALSE (instance->acceptsMidi());
}

TEST_P (PluginHost, AcceptsTheMeterLayoutsAndRefusesOthers)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    const auto layoutOf = [] (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return layout;
    };

    using Set = juce::AudioChannelSet;
    const Set accepted[] = {Set::mono(),
                            Set::stereo(),
                            Set::createLCR(),
                            Set::createLRS(),
                            Set::quadraphonic(),
                            Set::createLCRS(),
                            Set::create5point0(),
                            Set::create5point1(),
                            Set::create6point0(),
                            Set::create6point1(),
                            Set::create7point0(),
                            Set::create7point1(),
                            Set::create5point1point2(),
                            Set::create7point0point2(),
                            Set::create7point1point2(),
                            Set::create5point1point4()};
    for (const auto& set : accepted)
    {
        if (! GetParam().offersEveryLayout && set != Set::stereo())
            continue;
        SCOPED_TRACE (set.getDescription().toStdString());
        EXPECT_TRUE (instance->setBusesLayout (layoutOf (set, set)));
        EXPECT_EQ (instance->getMainBusNumInputChannels(), set.size());
        EXPECT_EQ (instance->getMainBusNumOutputChannels(), set.size());
    }

    // Output and input differ, first-order ambisonics, more than ten channels.
    const std::pair<Set, Set> refused[] = {{Set::stereo(), Set::create5point1()},
                                           {Set::ambisonic (1), Set::ambisonic (1)},
                                           {Set::create7point1point4(), Set::create7point1point4()}};
    for (const auto& [in, out] : refused)
    {
        SCOPED_TRACE ((in.getDescription() + " -> " + out.getDescription()).toStdString());
        EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (in, out)));
    }
    if (! GetParam().offersEveryLayout)
    {
        EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    }
}

TEST_P (PluginHost, PassesTenSecondsOfAudioThroughUnchangedWithoutAllocating)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    TestPlayHead head;
    instance->setPlayHead (&head);
    instance->prepareToPlay (sampleRate, blockSize);

    const juce::int64 start = (juce::int64) (3600.0 * sampleRate); // 01:00:00:00
    const int total = (int)(10.0 * sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // A -20 dBFS 997 Hz tone, a full-scale burst of 100 ms at 5 s, and the transport stopping
    // after 10 s.
    const auto sampleAt = [] (int n, int channel)
    {
        const double t = n / sampleRate;
        const double gain = (t >= 5.0 && t < 5.1) ? 1.0 : 0.1;
        return (float)(gain * std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * t + channel * 0.5));
    };

    // The processor allocates nothing on the audio thread. The allocations counted around the
    // host's calls are those of the format's wrapper alone: none for LV2, and for VST3 exactly the
    // one of JUCE's client per block, so that any of the processor's own would show. The first
    // block, in which the host's side sizes its channel lists, is not counted.
    std::size_t allocations = 0;
    int countedBlocks = 0;
    int mismatches = 0;
    for (int done = 0; done < total + 4 * blockSize; done += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, sampleAt (done + i, c));
        head.moveTo (start + juce::jmin (done, total), done < total);

        if (done == 0)
        {
            instance->processBlock (buffer, midi);
        }
        else
        {
            testsupport::AllocationGuard guard;
            instance->processBlock (buffer, midi);
            allocations += guard.count();
            ++countedBlocks;
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                mismatches += buffer.getSample (c, i) != sampleAt (done + i, c) ? 1 : 0;
    }
    instance->releaseResources();

    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (allocations, (std::size_t) (countedBlocks * GetParam().wrapperAllocationsPerBlock));
}

TEST_P (PluginHost, StateTravelsToAFreshInstanceAndADamagedBlockLeavesDefaults)
{
    auto first = load();
    auto fresh = load();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (fresh, nullptr);
    const auto defaults = stateOf (*fresh);
    ASSERT_GT (defaults.getSize(), 0u);

    // Settings that differ from the defaults: the first instance is given its own state with
    // another meter type, and saves it back.
    const auto edited = hostStateWithMeterType (defaults, dbfsMeterType);
    ASSERT_FALSE (edited.isEmpty()) << "the plug-in's block was not found in the host's state";
    first->setStateInformation (edited.getData(), (int)edited.getSize());
    const auto changed = stateOf (*first);
    EXPECT_NE (changed, defaults);
    // Setting the same type again changes nothing: the saved state carries it.
    EXPECT_EQ (hostStateWithMeterType (changed, dbfsMeterType), changed);

    // A fresh instance given the first one's state saves the same settings.
    fresh->setStateInformation (changed.getData(), (int)changed.getSize());
    EXPECT_EQ (stateOf (*fresh), changed);

    // A damaged block: the bytes of a state cut in half and overwritten. The instance keeps what
    // it had.
    auto another = load();
    ASSERT_NE (another, nullptr);
    juce::MemoryBlock damaged (changed.getData(), changed.getSize() / 2);
    for (size_t i = 8; i < damaged.getSize(); i += 3)
        damaged[i] = (char)0xff;
    another->setStateInformation (damaged.getData(), (int)damaged.getSize());
    EXPECT_EQ (stateOf (*another), defaults);
}

TEST_P (PluginHost, EditorOpensAtTheSizeOfTheSettingsAndCloses)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    juce::Component window;
    window.setOpaque (true);
    window.addAndMakeVisible (*editor);
    window.setSize (800, 600);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);

    // The plug-in's editor asks for the size its settings give: not the framework's default.
    EXPECT_TRUE (pumpUntil ([&] { return editor->getWidth() > 20 && editor->getHeight() > 20; }))
        << editor->getWidth() << " x " << editor->getHeight();
    pumpUntil ([] { return false; }, 300);
    const auto firstSize = editor->getLocalBounds();

    // Settings loaded while it is open, with a meter type of another size: the editor takes it.
    const auto edited = hostStateWithMeterType (stateOf (*instance), loudnessMeterType);
    ASSERT_FALSE (edited.isEmpty());
    instance->setStateInformation (edited.getData(), (int)edited.getSize());
    EXPECT_TRUE (pumpUntil ([&] { return editor->getLocalBounds() != firstSize; })) << "still " << firstSize.toString();

    // JUCE's host side embeds the editor's X window and answers some of its X events later, through
    // the message queue, with a pointer to the embedding: the window goes first and every answer
    // queued until then is delivered (the queue keeps its order) before the editor is deleted.
    window.removeChildComponent (editor.get());
    window.removeFromDesktop();
    pumpUntil ([] { return false; }, 200);
    EXPECT_TRUE (deliverPendingMessages());
    editor.reset();
}

INSTANTIATE_TEST_SUITE_P (Bundles, PluginHost, ::testing::ValuesIn (formats),
                          [] (const ::testing::TestParamInfo<Format>& param)
                          { return std::string (param.param.name); });

} // namespace
