// The LV2 and VST3 bundles of the build folder in a host made of JUCE's own hosting classes. The
// plug-in is reached only through its format's interface, as any host reaches it: its identity,
// the channel layouts it accepts, its audio, its state and its editor.

#include "PluginHostSupport.h"
#include "ProductVersion.h"
#include "support/AllocationGuard.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace pluginhosttest
{

namespace
{
using namespace pluginhost;

constexpr const char* dbfsMeterType = "IEC 268-18 : Digital Audio (dBFS)";
constexpr const char* loudnessMeterType = "EBU R 128 (2020): Loudness"; // a larger view than the PPMs

/** A host's state with the plug-in's meter type changed inside it. */
juce::MemoryBlock hostStateWithMeterType (const juce::MemoryBlock& hostState, const juce::String& typeName)
{
    return hostStateWithSetting (hostState, "scale", typeName);
}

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
    const auto sampleAt = toneWithBurstAt5s;

    // Nothing allocates in the host's process calls: neither the processor nor the format's
    // client around it. The first block, in which the host's side sizes its channel lists, is not
    // counted.
    std::size_t allocations = 0;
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
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                mismatches += buffer.getSample (c, i) != sampleAt (done + i, c) ? 1 : 0;
    }
    instance->releaseResources();

    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (allocations, 0u);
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

INSTANTIATE_TEST_SUITE_P (Bundles, PluginHost, ::testing::ValuesIn (allFormats()),
                          [] (const ::testing::TestParamInfo<Format>& param)
                          { return std::string (param.param.name); });

} // namespace
} // namespace pluginhosttest
