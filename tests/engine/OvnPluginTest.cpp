// The processor's construction and interface: what a new processor holds, the view factory and
// main view hooks, preparation, listeners, input channel names and the accepted bus layouts.

#include "ProcessorTestSupport.h"

#include "engine/ChannelMeasurers.h"
#include "engine/DbfsScale.h"
#include "engine/OvnPlugin.h"

#include <gtest/gtest.h>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace ovnplugintest
{

using namespace processortest;

TEST (OvnPlugin, ANewProcessorHoldsTheWholeEngine)
{
    // No view factory and plug-in hosting: the headless processor that the checks below describe.
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::pluginHost);

    EXPECT_EQ (plugin.getName(), "Quorvalen");
    EXPECT_EQ (plugin.getProgramName (0), "default");
    EXPECT_EQ (plugin.getNumPrograms(), 1);
    // Without a view factory there is no editor, no main view and no device manager.
    EXPECT_FALSE (plugin.hasEditor());
    EXPECT_EQ (plugin.createEditor(), nullptr);
    EXPECT_EQ (plugin.getMainView(), nullptr);
    EXPECT_EQ (plugin.getDeviceManager(), nullptr);
    EXPECT_FALSE (plugin.hasProcessingFailed());
    EXPECT_FALSE (plugin.getHostWasPlaying());
    EXPECT_FALSE (plugin.getHostWasRecording());
    EXPECT_TRUE (plugin.getFileResults().isEmpty());

    // Stereo main buses.
    EXPECT_EQ (plugin.getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (plugin.getBus (true, 0)->getName(), "Main");

    // The manager ticks the group 30 times a second.
    auto& manager = plugin.getMeasurerManager();
    EXPECT_EQ (manager.getTicksPerSecond(), 30);
    // 1000 ms divided by 30 ticks is 33.3, kept as 33.
    EXPECT_EQ (manager.getTimerInterval(), 33);
    EXPECT_EQ (manager.getNumGroups(), 1);

    // Mid, then side, on channels 0 and 1 with dBFS scales, ready to meter.
    auto& group = plugin.getMeasurerGroup();
    ASSERT_EQ (group.getNumMeasurers(), 2);
    // The casts check the type of each measurer at its index: mid at 0, side at 1.
    const auto* mid = dynamic_cast<MonoisingLevelMeasurer*> (group.getMeasurer (0));
    const auto* side = dynamic_cast<SideLevelMeasurer*> (group.getMeasurer (1));
    ASSERT_NE (mid, nullptr);
    ASSERT_NE (side, nullptr);
    EXPECT_EQ (mid->getKind(), LevelMeasurer::mid);
    EXPECT_EQ (mid->getChannelA(), 0);
    EXPECT_EQ (mid->getChannelB(), 1);
    EXPECT_EQ (side->getChannelA(), 0);
    EXPECT_EQ (side->getChannelB(), 1);
    EXPECT_NE (dynamic_cast<LevelMeasurerScale_dBFS*> (&mid->getScale()), nullptr);
    EXPECT_NE (dynamic_cast<LevelMeasurerScale_dBFS*> (&side->getScale()), nullptr);

    // The goniometer source on channels 0 and 1 with a fresh point buffer.
    auto* goniometer = group.getGoniometer();
    ASSERT_NE (goniometer, nullptr);
    EXPECT_EQ (goniometer->getName(), "Goniometer");
    EXPECT_EQ (goniometer->leftChannel.get(), 0);
    EXPECT_EQ (goniometer->rightChannel.get(), 1);
    // The sample rate stays 0 until prepareToPlay sets it.
    EXPECT_EQ (goniometer->sampleRate, 0.0);
    auto& points = goniometer->getPointBuffer();
    EXPECT_EQ (points.getCapacity(), 8192);
    EXPECT_EQ (points.getWriteCount(), 0);
    EXPECT_EQ (points.gain.get(), 1.0f);
    EXPECT_TRUE (points.isFirstArrayCurrent());

    // Default settings with the type names.
    const auto& settings = plugin.getSettings();
    // There are 13 type names. The order of the type records differs from the order of these
    // names, as the dBFS check below shows.
    ASSERT_EQ (settings.meterTypeNames.size(), 13u);
    EXPECT_EQ (settings.meterTypeNames.at (5), "ITU-R BS.1770-2: \"True-Peak\" Level");
    EXPECT_EQ (settings.meterTypeNames.at (0), "IEC 268-18 : Digital Audio (dBFS)");
    EXPECT_EQ (settings.meterTypeNames.at (12), "FreeTV OP-59 (2013) - Loudness");
    EXPECT_EQ (settings.meterTypes[4].type, MeterType::dBFS) << "the fifth record is the dBFS record";
    EXPECT_EQ (settings.channelWeights, MeterSettings::createDefaultChannelWeights());
    EXPECT_EQ (settings.customConfiguration.channelWeights, MeterSettings::createDefaultChannelWeights());

    // The state tree carries how the processor runs.
    const auto& state = plugin.getParameterState().state;
    EXPECT_EQ (state.getType().toString(), "Ovn");
    // The fallback is true, so a missing property fails the check instead of passing.
    EXPECT_FALSE (static_cast<bool> (state.getProperty (OvnPlugin::isRunningAsStandaloneId, true)));
    // The state tree carries no parameter children.
    EXPECT_EQ (state.getNumChildren(), 0) << "no parameters";
}

TEST (OvnPlugin, HostingIsDetectedFromTheApplicationObject)
{
    // Tests run without a juce::JUCEApplication: as in a plug-in host.
    OvnPlugin detected;
    EXPECT_FALSE (detected.isRunningAsStandalone());

    // An explicit standalone setting replaces detection and is also written into the state tree.
    OvnPlugin standalone (nullptr, OvnPlugin::Hosting::standalone);
    EXPECT_TRUE (standalone.isRunningAsStandalone());
    EXPECT_TRUE (
        static_cast<bool> (standalone.getParameterState().state.getProperty (OvnPlugin::isRunningAsStandaloneId)));
}

namespace
{
// Counts its own deletions in an int outside itself, so the count can be read after the processor
// has destroyed the view. It also counts dirty marks, and shown decides what hasHostComponent
// reports.
struct FakeMainView : OvnPluginMainView
{
    explicit FakeMainView (int& deletions) : deleted (deletions) {}
    ~FakeMainView() override { ++deleted; }
    juce::Component& getComponent() override { return component; }
    void setSettingsDirty() override { ++dirtyCount; }
    bool hasHostComponent() const override { return shown; }

    juce::Component component;
    int dirtyCount = 0;
    bool shown = false;
    int& deleted;
};

// Records what the processor hands over. It passes the measurers to the group by swapping them in,
// and keeps a raw pointer to the view whose ownership goes to the processor.
struct FakeViewFactory : OvnPluginViewFactory
{
    void createLevelMeasurerScales (LevelMeasurerGroup& group, juce::Array<LevelMeasurer*>& measurers) override
    {
        measurersGiven = measurers.size();
        group.swapMeasurers (measurers);
    }

    std::unique_ptr<OvnPluginMainView> createMainView (OvnPlugin&, MeterSettings& settings, OverloadHistory&,
                                                       juce::ComponentBoundsConstrainer&, bool isPluginHost) override
    {
        viewSettings = &settings;
        viewIsPluginHost = isPluginHost;
        auto view = std::make_unique<FakeMainView> (viewDeletions);
        lastView = view.get();
        return view;
    }

    int measurersGiven = 0;
    MeterSettings* viewSettings = nullptr;
    bool viewIsPluginHost = false;
    FakeMainView* lastView = nullptr;
    int viewDeletions = 0;
};
} // namespace

TEST (OvnPlugin, AViewFactoryGetsTheFirstMeasurersAndBuildsTheMainViewLast)
{
    FakeViewFactory factory;
    {
        OvnPlugin plugin (&factory, OvnPlugin::Hosting::standalone);
        // The factory received the processor's two first measurers, and the group still holds two
        // after the swap.
        EXPECT_EQ (factory.measurersGiven, 2);
        EXPECT_EQ (plugin.getMeasurerGroup().getNumMeasurers(), 2);
        ASSERT_NE (plugin.getMainView(), nullptr);
        EXPECT_EQ (plugin.getMainView(), factory.lastView);
        EXPECT_EQ (factory.viewSettings, &plugin.getSettings());
        // A standalone processor tells the factory it is not in a plug-in host.
        EXPECT_FALSE (factory.viewIsPluginHost);

        // A rejected block still marks the view dirty; the change message goes out only while the
        // view is shown. A loaded block always sends it.
        ChangeCounter counter;
        plugin.addChangeListener (&counter);
        // sizeof includes the terminating zero, so the junk block is 18 bytes.
        const char junk[] = "not a state block";
        plugin.setStateInformation (junk, sizeof (junk));
        plugin.dispatchPendingMessages();
        EXPECT_EQ (factory.lastView->dirtyCount, 1);
        // The view is not shown yet, so the rejected block marks it dirty but sends no change
        // message.
        EXPECT_EQ (counter.calls, 0);

        factory.lastView->shown = true;
        plugin.setStateInformation (junk, sizeof (junk));
        plugin.dispatchPendingMessages();
        EXPECT_EQ (factory.lastView->dirtyCount, 2);
        EXPECT_EQ (counter.calls, 1);
        plugin.removeChangeListener (&counter);
    }
    // Destroying the processor deleted the view exactly once.
    EXPECT_EQ (factory.viewDeletions, 1);
}

TEST (OvnPlugin, TheEditorComesFromTheViewFactory)
{
    struct Editor : juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
    };
    struct EditorFactory : FakeViewFactory
    {
        // Returns a new editor; ownership passes to the caller of createEditorIfNeeded.
        juce::AudioProcessorEditor* createEditor (OvnPlugin& processor) override
        {
            ++editorsMade;
            return new Editor (processor);
        }
        int editorsMade = 0;
    };

    {
        OvnPlugin headless (nullptr, OvnPlugin::Hosting::pluginHost);
        EXPECT_FALSE (headless.hasEditor());
        // With no factory there is no editor to create.
        EXPECT_EQ (headless.createEditorIfNeeded(), nullptr);
    }

    EditorFactory factory;
    OvnPlugin plugin (&factory, OvnPlugin::Hosting::pluginHost);
    ASSERT_TRUE (plugin.hasEditor());
    // The test owns the editor, as a host would.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    ASSERT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
    EXPECT_EQ (plugin.getActiveEditor(), editor.get());
    EXPECT_EQ (factory.editorsMade, 1);
    // The processor is told before the editor is deleted, so its active-editor pointer does not
    // outlive the editor.
    plugin.editorBeingDeleted (editor.get());
    editor.reset();

    // A factory that builds no editor leaves the processor without one.
    FakeViewFactory plain;
    OvnPlugin other (&plain, OvnPlugin::Hosting::pluginHost);
    EXPECT_EQ (other.createEditorIfNeeded(), nullptr);
}

TEST (OvnPlugin, TheReleaseHookRunsFirstWhileEverythingStillExists)
{
    int measurersSeen = -1;
    {
        OvnPlugin plugin;
        // The hook reads the group during destruction. A count of 2 shows the measurers still
        // existed when the hook ran.
        plugin.releaseApplicationObjects = [&] { measurersSeen = plugin.getMeasurerGroup().getNumMeasurers(); };
    }
    EXPECT_EQ (measurersSeen, 2);
}

TEST (OvnPlugin, PreparationBringsTheGroupAndGoniometerToTheRate)
{
    OvnPlugin plugin;
    plugin.prepareToPlay (44100.0, 256);
    // The group, its first measurer and the goniometer all take the rate passed to prepareToPlay.
    EXPECT_EQ (plugin.getMeasurerGroup().getSampleRate(), 44100.0);
    EXPECT_EQ (plugin.getMeasurerGroup().getMeasurer (0)->getSampleRate(), 44100.0);
    EXPECT_EQ (plugin.getMeasurerGroup().getGoniometer()->sampleRate, 44100.0);
}

TEST (OvnPlugin, LayoutChangesReachTheListenersLastFirst)
{
    struct Recorder : OvnPlugin::Listener
    {
        Recorder (std::vector<int>& o, int i) : order (o), id (i) {}
        void pluginChannelLayoutChanged() override
        {
            order.push_back (id);
            if (onCall)
                onCall();
        }
        std::vector<int>& order;
        int id;
        std::function<void()> onCall;
    };

    OvnPlugin plugin;
    std::vector<int> order;
    Recorder first (order, 1), second (order, 2), third (order, 3);
    // Listeners are called in reverse order of adding: the last one added is called first.
    plugin.addListener (&first);
    plugin.addListener (&second);
    plugin.addListener (&third);

    plugin.processorLayoutsChanged();
    EXPECT_EQ (order, (std::vector<int>{3, 2, 1}));

    // A listener that removes another during the walk: the removed one is not called.
    order.clear();
    // The third listener, called first, removes the second during the walk, so only the first is
    // called after it.
    third.onCall = [&] { plugin.removeListener (&second); };
    plugin.processorLayoutsChanged();
    EXPECT_EQ (order, (std::vector<int>{3, 1}));
}

TEST (OvnPlugin, InputChannelNamesComeFromTheDeviceOrTheBus)
{
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::standalone);

    EXPECT_EQ (plugin.getInputChannelNames(), juce::StringArray ("Left", "Right")) << "the stereo bus's types";

    // A name with a comma stays one name.
    plugin.setDeviceChannelNames ({"In 1, front", "In 2"}, {"Out 1"});
    EXPECT_EQ (plugin.getInputChannelNames(), juce::StringArray ("In 1, front", "In 2"));
    EXPECT_EQ (plugin.getDeviceOutputChannelNames(), juce::StringArray ("Out 1"));

    // With empty device names, the names come from the input bus layout again.
    plugin.setDeviceChannelNames ({}, {});
    ASSERT_TRUE (plugin.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::discreteChannels (3)));
    // A discrete layout has no named channel types, so the channels are numbered from 1.
    EXPECT_EQ (plugin.getInputChannelNames(), juce::StringArray ("Input 1", "Input 2", "Input 3"));

    ASSERT_TRUE (plugin.setChannelLayoutOfBus (true, 0, juce::AudioChannelSet::create5point1()));
    EXPECT_EQ (plugin.getInputChannelNames().size(), 6);
    // In a 5.1 set the channel at index 3 is the LFE channel.
    EXPECT_EQ (plugin.getInputChannelNames()[3],
               juce::AudioChannelSet::getChannelTypeName (juce::AudioChannelSet::LFE));
}

TEST (OvnPlugin, BusLayoutsAHostMayChoose)
{
    using Set = juce::AudioChannelSet;
    OvnPlugin hosted (nullptr, OvnPlugin::Hosting::pluginHost);
    OvnPlugin standalone (nullptr, OvnPlugin::Hosting::standalone);

    // Builds a layout with one input bus and one output bus.
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    struct Row
    {
        const char* name;
        Set in, out;
        bool accepted;
    };
    // In a plug-in host, input and output must match (stereo to 5.1 is rejected). Ten discrete
    // channels pass and eleven do not; first-order ambisonics and 7.1.4 are also rejected.
    const Row rows[] = {
        {"stereo to stereo", Set::stereo(), Set::stereo(), true},
        {"stereo to 5.1", Set::stereo(), Set::create5point1(), false},
        {"mono", Set::mono(), Set::mono(), true},
        {"ambisonic order 0", Set::ambisonic (0), Set::ambisonic (0), true},
        {"LCR", Set::createLCR(), Set::createLCR(), true},
        {"LRS", Set::createLRS(), Set::createLRS(), true},
        {"quadraphonic", Set::quadraphonic(), Set::quadraphonic(), true},
        {"LCRS", Set::createLCRS(), Set::createLCRS(), true},
        {"first-order ambisonics", Set::ambisonic (1), Set::ambisonic (1), false},
        {"5.0", Set::create5point0(), Set::create5point0(), true},
        {"pentagonal", Set::pentagonal(), Set::pentagonal(), true},
        {"5.1", Set::create5point1(), Set::create5point1(), true},
        {"6.0", Set::create6point0(), Set::create6point0(), true},
        {"6.0 music", Set::create6point0Music(), Set::create6point0Music(), true},
        {"hexagonal", Set::hexagonal(), Set::hexagonal(), true},
        {"7.0", Set::create7point0(), Set::create7point0(), true},
        {"7.0 SDDS", Set::create7point0SDDS(), Set::create7point0SDDS(), true},
        {"6.1", Set::create6point1(), Set::create6point1(), true},
        {"6.1 music", Set::create6point1Music(), Set::create6point1Music(), true},
        {"7.1", Set::create7point1(), Set::create7point1(), true},
        {"7.1 SDDS", Set::create7point1SDDS(), Set::create7point1SDDS(), true},
        {"octagonal", Set::octagonal(), Set::octagonal(), true},
        {"5.1.2", Set::create5point1point2(), Set::create5point1point2(), true},
        {"7.0.2", Set::create7point0point2(), Set::create7point0point2(), true},
        {"ambisonic order 2", Set::ambisonic (2), Set::ambisonic (2), true},
        {"5.1.4", Set::create5point1point4(), Set::create5point1point4(), true},
        {"7.1.2", Set::create7point1point2(), Set::create7point1point2(), true},
        {"10 discrete", Set::discreteChannels (10), Set::discreteChannels (10), true},
        {"11 discrete", Set::discreteChannels (11), Set::discreteChannels (11), false},
        {"7.1.4 (12 channels)", Set::create7point1point4(), Set::create7point1point4(), false},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (hosted.isBusesLayoutSupported (layout (row.in, row.out)), row.accepted);
        // A standalone processor accepts every row, even those a host may not choose.
        EXPECT_TRUE (standalone.isBusesLayoutSupported (layout (row.in, row.out))) << "standalone takes any";
    }

    // A layout with no input bus and only a disabled output bus.
    juce::AudioProcessor::BusesLayout noInput;
    noInput.outputBuses.add (Set::disabled());
    EXPECT_TRUE (hosted.isBusesLayoutSupported (noInput)) << "no input bus and no output set";
}
} // namespace ovnplugintest
