// GCC 12 mistakes juce::ListenerList's iterator, which registers itself with the list for the
// length of a call loop and unregisters at its end, for a dangling pointer.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "engine/OvnPlugin.h"

#include "engine/ChannelMeasurers.h"
#include "settings/StoredText.h"

namespace
{
/** The processor's tick rate once built (the application sets the same rate again). */
constexpr int managerTicksPerSecond = 30;

/** Channel counts a hosted processor accepts per input bus: up to 10, up to 2 for Ableton
    Live's VST host. */
constexpr int maxHostedChannels = 10;
constexpr int maxAbletonVstChannels = 2;

bool detectStandalone()
{
    return dynamic_cast<juce::JUCEApplication*> (juce::JUCEApplicationBase::getInstance()) != nullptr;
}

bool isStandalone (OvnPlugin::Hosting hosting)
{
    switch (hosting)
    {
    case OvnPlugin::Hosting::standalone:
        return true;
    case OvnPlugin::Hosting::pluginHost:
        return false;
    case OvnPlugin::Hosting::detect:
        break;
    }
    return detectStandalone();
}
} // namespace

juce::AudioProcessor::BusesProperties OvnPlugin::stereoBuses()
{
    return BusesProperties()
        .withInput ("Main", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Main", juce::AudioChannelSet::stereo(), true);
}

const juce::Identifier OvnPlugin::isRunningAsStandaloneId{"isRunningAsStandalone"};

OvnPlugin::OvnPlugin (OvnPluginViewFactory* factory, Hosting hosting)
    : juce::AudioProcessor (stereoBuses()), parameterState (*this, nullptr, "Ovn", {}),
      measurerGroup (&measurerManager), viewFactory (factory), runningAsStandalone (isStandalone (hosting))
{
    // The first measurer set: mid and side of channels 0 and 1.
    juce::Array<LevelMeasurer*> firstMeasurers;
    createLevelMeasurers (MeasurerSet::midSide, 0, 1, firstMeasurers);
    if (viewFactory != nullptr)
    {
        try
        {
            viewFactory->createLevelMeasurerScales (measurerGroup, firstMeasurers);
        }
        catch (...)
        {
            // The group takes the list only once it is complete: until then it is ours to delete.
            for (auto* m : firstMeasurers)
                delete m;
            throw;
        }
    }
    else
    {
        // Headless: every new measurer already holds the dBFS scale of meter type 0 and the
        // group's sample rate (none yet), so installing them is all the scale factory would do.
        for (auto* m : firstMeasurers)
            m->reset();
        measurerGroup.swapMeasurers (firstMeasurers);
    }

    measurerGroup.setGoniometer (std::make_unique<GoniometerMeasurer>());
    measurerGroup.addTickListener (&historyPublisher); // before the manager's timer can tick the group
    measurerManager.addGroup (&measurerGroup);

    settings.channelWeights = MeterSettings::createDefaultChannelWeights();
    settings.customConfiguration.channelWeights = MeterSettings::createDefaultChannelWeights();

    parameterState.state.setProperty (isRunningAsStandaloneId, runningAsStandalone, nullptr);

    measurerManager.setTicksPerSecond (managerTicksPerSecond);

    settings.readFromXml (nullptr);

    if (viewFactory != nullptr)
    {
        const auto lock = holdMessageThread();
        component = viewFactory->createMainView (*this, settings, overloadHistory, constrainer, ! runningAsStandalone);
    }
}

OvnPlugin::~OvnPlugin()
{
    // Held until the last member is gone: the main view listens to this processor and is told of
    // changes on the message thread, the members' timers fire there, and the release hook lets
    // application-wide objects go that the message thread may be using (the plug-in's properties
    // file). None of them may go while that thread is delivering to them.
    destructionHold = holdMessageThread();
    component.reset();

    if (releaseApplicationObjects)
        releaseApplicationObjects();
}

//==============================================================================
std::unique_ptr<juce::MessageManagerLock> OvnPlugin::holdMessageThread()
{
    // A plug-in host may make and delete the processor and save and load its state on a thread of
    // its own while the plug-in's message thread runs (JUCE's LV2 client does).
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager())
        return nullptr;
    return std::make_unique<juce::MessageManagerLock>();
}

//==============================================================================
juce::AudioProcessorEditor* OvnPlugin::createEditor()
{
    return hasEditor() ? viewFactory->createEditor (*this) : nullptr;
}

bool OvnPlugin::hasEditor() const
{
    return viewFactory != nullptr && component != nullptr;
}

const juce::String OvnPlugin::getName() const
{
    return "Quorvalen";
}

void OvnPlugin::prepareToPlay (double sampleRate, int)
{
    measurerGroup.feedingStopped();
    measurerGroup.setSampleRate (sampleRate);

    // A host that already plays gives a start edge with the next block.
    hostWasPlaying = false;
    hostWasRecording = false;
}

void OvnPlugin::releaseResources()
{
    measurerGroup.feedingStopped();
}

void OvnPlugin::processorLayoutsChanged()
{
    listeners.call ([] (Listener& l) { l.pluginChannelLayoutChanged(); });
}

bool OvnPlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (runningAsStandalone)
        return true;

    if (layouts.getMainInputChannelSet() != layouts.getMainOutputChannelSet())
        return false;

    const int maxChannels = juce::PluginHostType().isAbletonLive() && wrapperType == wrapperType_VST
                                ? maxAbletonVstChannels
                                : maxHostedChannels;

    juce::Array<juce::AudioChannelSet> supported;
    for (int n = 1; n <= maxChannels; ++n)
        supported.addArray (juce::AudioChannelSet::channelSetsWithNumberOfChannels (n));
    supported.addIfNotAlreadyThere (juce::AudioChannelSet::create7point0point2());
    supported.addIfNotAlreadyThere (juce::AudioChannelSet::create7point1point2());
    supported.removeAllInstancesOf (juce::AudioChannelSet::ambisonic (1));

    for (const auto& set : layouts.inputBuses)
        if (! supported.contains (set))
            return false;

    return true;
}

//==============================================================================
void OvnPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement root (stateRootTag);
    {
        // The settings and the measurers' scales change on the message thread (the preferences,
        // the context menu, the rebuild that swaps the measurers).
        const auto lock = holdMessageThread();

        // The overlays' switch states as shown now.
        if (auto* first = measurerGroup.getMeasurer (0))
            settings.getCurrentMeterTypeSettings().additionalViewFlags = first->getScale().getViewState();

        root.addChildElement (settings.createXml().release());
    }
    copyXmlToBinary (root, destData);
}

namespace
{
// The framework's binary wrapper: the magic "VC2!", the text's length as a little-endian 32-bit
// number, then the UTF-8 text. The framework's own reader hands the text to its XML parser
// unchecked; a host's state block is outside input, so it goes through the checked loader.
std::unique_ptr<juce::XmlElement> readStateDocument (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    constexpr int headerBytes = 8;

    if (data == nullptr || sizeInBytes <= headerBytes || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    // The length is a signed 32-bit number: zero or negative is no text.
    const auto storedLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (storedLength <= 0)
        return {};

    auto length =
        juce::jmin (static_cast<std::size_t> (storedLength), static_cast<std::size_t> (sizeInBytes - headerBytes));

    // The writer stores a trailing zero; the text ends at the first zero byte.
    const auto* text = bytes + headerBytes;
    for (std::size_t i = 0; i < length; ++i)
    {
        if (text[i] == 0)
        {
            length = i;
            break;
        }
    }

    if (length == 0)
        return {};

    return StoredText::parseXml (text, length);
}
} // namespace

void OvnPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // Parsed on the calling thread: the message thread is held only while the settings change.
    std::unique_ptr<juce::XmlElement> document;
    if (data != nullptr && sizeInBytes > 0)
        document = readStateDocument (data, sizeInBytes);

    const bool loaded = document != nullptr && document->getTagName().equalsIgnoreCase (stateRootTag);
    juce::XmlElement* settingsElement = nullptr;
    if (loaded)
    {
        for (auto* child : document->getChildIterator())
        {
            if (child->getTagName().equalsIgnoreCase (settingsRootTag))
            {
                settingsElement = child;
                break;
            }
        }
    }

    const auto lock = holdMessageThread();

    if (loaded)
        settings.readFromXml (settingsElement);

    if (component != nullptr)
        component->setSettingsDirty();

    if (loaded || (component != nullptr && component->hasHostComponent()))
        sendChangeMessage();
}

//==============================================================================
juce::StringArray OvnPlugin::getInputChannelNames() const
{
    if (! deviceInputChannelNames.isEmpty())
        return deviceInputChannelNames;

    juce::StringArray names;
    const auto* bus = getBus (true, 0);
    if (bus == nullptr)
        return names;

    const auto layout = bus->getCurrentLayout();
    bool hasTypedChannel = false;
    for (int i = 0; i < layout.size(); ++i)
    {
        const auto type = layout.getTypeOfChannel (i);
        hasTypedChannel = hasTypedChannel ||
                          (type != juce::AudioChannelSet::unknown && type < juce::AudioChannelSet::discreteChannel0);
    }

    for (int i = 0; i < layout.size(); ++i)
        names.add (hasTypedChannel ? juce::AudioChannelSet::getChannelTypeName (layout.getTypeOfChannel (i))
                                   : "Input " + juce::String (i + 1));
    return names;
}

void OvnPlugin::setDeviceChannelNames (const juce::StringArray& inputNames, const juce::StringArray& outputNames)
{
    deviceInputChannelNames = inputNames;
    deviceOutputChannelNames = outputNames;
}

void OvnPlugin::setAudioDeviceNotice (const juce::String& text)
{
    if (text == audioDeviceNotice)
        return;
    audioDeviceNotice = text;
    listeners.call ([] (Listener& l) { l.pluginAudioDeviceNoticeChanged(); });
}

//==============================================================================
namespace
{
/** The peak log's time-code mode for a host frame rate: 0 24 fps, 1 25 fps, 2 29.97 fps,
    3 30 fps, 4 29.97 fps drop-frame, 5 30 fps drop-frame; -1 (keep the mode) for 23.976 and
    60 fps, any other rate and no rate. */
int timeCodeModeFor (const juce::Optional<juce::AudioPlayHead::FrameRate>& frameRate) noexcept
{
    if (! frameRate.hasValue())
        return -1;

    switch (frameRate->getType())
    {
    case juce::AudioPlayHead::fps24:
        return 0;
    case juce::AudioPlayHead::fps25:
        return 1;
    case juce::AudioPlayHead::fps2997:
        return 2;
    case juce::AudioPlayHead::fps30:
        return 3;
    case juce::AudioPlayHead::fps2997drop:
        return 4;
    case juce::AudioPlayHead::fps30drop:
        return 5;
    case juce::AudioPlayHead::fps23976:
    case juce::AudioPlayHead::fps60:
    case juce::AudioPlayHead::fps60drop:
    case juce::AudioPlayHead::fpsUnknown:
        break;
    }
    return -1;
}
} // namespace

void OvnPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (buffer.getNumSamples() == 0)
        return;

    juce::Optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* head = getPlayHead()) // read once: the framework swaps it atomically
        position = head->getPosition();

    processCore (position, buffer, juce::Time::getMillisecondCounter(), OverloadHistory::Writer::audioThread, false);
}

void OvnPlugin::processAudio (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                              juce::AudioBuffer<float>& buffer)
{
    processAudio (position, buffer, juce::Time::getMillisecondCounter());
}

void OvnPlugin::processAudio (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                              juce::AudioBuffer<float>& buffer, juce::uint32 msCounter)
{
    processCore (position, buffer, msCounter, OverloadHistory::Writer::mayAllocate, false);
}

void OvnPlugin::processLastAudio (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                  juce::AudioBuffer<float>& buffer, juce::uint32 msCounter)
{
    processCore (position, buffer, msCounter, OverloadHistory::Writer::mayAllocate, true);
}

void OvnPlugin::processCore (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                             juce::AudioBuffer<float>& buffer, juce::uint32 msCounter, OverloadHistory::Writer writer,
                             bool endsStream)
{
    if (processingFailed.load (std::memory_order_acquire))
    {
        clearOutputs (buffer);
        return;
    }

    const int numSamples = buffer.getNumSamples();

    // The metered channels are those of the main input bus; the block may carry more (outputs).
    // A view that refers to them copies no samples; it allocates only for 32 channels or more,
    // so the block itself is used when it holds just the inputs.
    const int numInputs = juce::jlimit (0, buffer.getNumChannels(), getMainBusNumInputChannels());
    juce::AudioBuffer<float> inputView;
    const juce::AudioBuffer<float>* inputs = &buffer;
    if (numInputs != buffer.getNumChannels())
    {
        inputView.setDataToReferTo (buffer.getArrayOfWritePointers(), numInputs, numSamples);
        inputs = &inputView;
    }

    const bool isLogging = position.hasValue() && overloadHistory.loggingState.get() == OverloadHistory::logging;

    // Everything that touches the measurers runs inside the group's window and only while the
    // set is ready, so a rebuild on the message thread never deletes a measurer in use. While a
    // rebuild runs, the transport memory stays as it was: an edge in that time reaches the new
    // measurers with the next block.
    {
        const LevelMeasurerGroup::ProcessScope scope (measurerGroup);
        try
        {
            if (scope.canProcess())
            {
                if (position.hasValue())
                    deliverTransportEdges (*position);

                // A caller that may allocate (the batch worker, a test) is no real-time thread and may also
                // wait for a reader of a loudness meter; so may a host's offline render.
                const bool feederMayWait = writer == OverloadHistory::Writer::mayAllocate || isNonRealtime();
                measurerGroup.processMeasurers (*inputs, 0, numSamples, msCounter, feederMayWait);
                if (endsStream)
                    measurerGroup.finishStreams (msCounter);
                feedGoniometer (*inputs);
            }

            if (isLogging)
                logPeaks (*position, scope.canProcess(), writer);
        }
        catch (...)
        {
            // Latched for the life of the processor; the main view reports an internal error.
            // The failing block is cleared like every later one rather than passed on half-metered.
            processingFailed.store (true, std::memory_order_release);
            clearOutputs (buffer);
            return;
        }
    }

    clearOutputs (buffer);
}

void OvnPlugin::clearOutputs (juce::AudioBuffer<float>& buffer) const noexcept
{
    if (runningAsStandalone)
    {
        buffer.clear();
        return;
    }

    // Hosted: the inputs pass through; output channels without an input are silenced.
    const int end = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int channel = getTotalNumInputChannels(); channel < end; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void OvnPlugin::deliverTransportEdges (const juce::AudioPlayHead::PositionInfo& position)
{
    const bool isPlaying = position.getIsPlaying();
    const bool isRecording = position.getIsRecording();
    const bool wasPlaying = hostWasPlaying.get();
    const bool wasRecording = hostWasRecording.get();

    const auto forEachMeasurer = [this] (auto&& call)
    {
        const int n = measurerGroup.getNumMeasurers();
        for (int i = 0; i < n; ++i)
            if (auto* m = measurerGroup.getMeasurer (i))
                call (*m);
    };

    constexpr int hostPlayback = 0, hostRecording = 1;

    if (isPlaying && ! wasPlaying)
        forEachMeasurer ([] (LevelMeasurer& m) { m.transportStarted (hostPlayback); });
    if (wasPlaying && ! isPlaying)
        forEachMeasurer ([] (LevelMeasurer& m) { m.transportStopped (hostPlayback); });
    if (isRecording && ! wasRecording)
        forEachMeasurer ([] (LevelMeasurer& m) { m.transportStarted (hostRecording); });
    if (wasRecording && ! isRecording)
        forEachMeasurer ([] (LevelMeasurer& m) { m.transportStopped (hostRecording); });

    hostWasPlaying = isPlaying;
    hostWasRecording = isRecording;
}

void OvnPlugin::feedGoniometer (const juce::AudioBuffer<float>& inputs)
{
    auto* goniometer = measurerGroup.getGoniometer();
    if (goniometer == nullptr)
        return;

    const int left = goniometer->leftChannel.get();
    const int right = goniometer->rightChannel.get();
    const int numChannels = inputs.getNumChannels();
    if (left < 0 || right < 0 || left >= numChannels || right >= numChannels)
        return;

    auto& points = goniometer->getPointBuffer();
    points.appendPoints (inputs.getReadPointer (left), inputs.getReadPointer (right), inputs.getNumSamples(),
                         points.gain.get());
}

void OvnPlugin::logPeaks (const juce::AudioPlayHead::PositionInfo& position, bool measurersReady,
                          OverloadHistory::Writer writer)
{
    const double currentTime =
        position.getEditOriginTime().orFallback (0.0) + position.getTimeInSeconds().orFallback (0.0);
    overloadHistory.currentTime = currentTime;

    bool changed = false;

    const int mode = timeCodeModeFor (position.getFrameRate());
    if (mode >= 0 && mode != overloadHistory.timeCodeMode.get())
    {
        overloadHistory.timeCodeMode = mode;
        overloadHistory.timeCodeModeChanged = true;
        changed = true;
    }

    if (currentTime != 0.0 && ! overloadHistory.positionSeen.get())
    {
        overloadHistory.positionSeen = true;
        changed = true;
    }

    // Last measurer first, so that the highest channel going over opens an entry and lower ones
    // join it; only the first OverloadHistory::numChannels measurers are logged.
    if (measurersReady)
        for (int i = juce::jmin (measurerGroup.getNumMeasurers(), OverloadHistory::numChannels); --i >= 0;)
            if (auto* m = measurerGroup.getMeasurer (i))
                changed = overloadHistory.recordMeasurer (i, *m, currentTime, writer) || changed;

    // The audio thread only marks the change: posting a message may allocate (the framework's
    // queue regrows its storage), so the tick sends it.
    if (changed && writer == OverloadHistory::Writer::audioThread)
        overloadHistory.markChanged();
    else if (changed)
        overloadHistory.sendChangeMessage();
}
