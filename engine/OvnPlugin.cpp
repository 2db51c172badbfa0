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
    : juce::AudioProcessor (stereoBuses()),
      parameterState (new juce::AudioProcessorValueTreeState (*this, nullptr, "Ovn", {})),
      measurerGroup (measurerManager.get()), viewFactory (factory), runningAsStandalone (isStandalone (hosting))
{
    lifeline->plugin = this;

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
    measurerGroup.addTickListener (&historyPublisher);

    settings.channelWeights = MeterSettings::createDefaultChannelWeights();
    settings.customConfiguration.channelWeights = MeterSettings::createDefaultChannelWeights();

    parameterState->state.setProperty (isRunningAsStandaloneId, runningAsStandalone, nullptr);

    settings.readFromXml (nullptr);

    // No other thread knows this processor yet: the first block for a host's save is made here.
    stateBlock = makeStateBlock();

    // The ticks read the settings on the message thread: they start once the settings are made
    // (the manager's lock, which the ticks take, hands them over).
    measurerManager->setTicksPerSecond (managerTicksPerSecond);
    measurerManager->addGroup (&measurerGroup);

    if (viewFactory != nullptr)
    {
        // A host thread does not wait for the message thread (which may be waiting for the host):
        // the view is built there, before any restore posted later is applied.
        if (callerOwnsMessageThread())
            ensureMainView();
        else
            postToMessageThread ([] (OvnPlugin& p) { p.ensureMainView(); });
    }
}

OvnPlugin::~OvnPlugin()
{
    // Messages posted for this processor find nothing from now on; one that is running is waited
    // for (it waits for no other thread).
    {
        const std::lock_guard<std::mutex> guard (lifeline->mutex);
        lifeline->plugin = nullptr;
    }

    // The main view listens to this processor and its timers fire on the message thread: while
    // one exists, the message thread is held until the last member and the change broadcaster
    // base are gone (the hold is the first base). The release hook lets application-wide objects
    // go that the message thread may be using: it hands them to the message thread when it is
    // not held (see the plug-in entry).
    if (component != nullptr)
        destructionHold = holdMessageThread();
    component.reset();

    if (releaseApplicationObjects)
        releaseApplicationObjects();

    // The group leaves the manager under the manager's lock: a tick on the message thread (which
    // reads the settings and the measurers) is waited out, and it waits for nothing. No tick
    // reaches the group after this, before any member goes.
    measurerManager->removeGroup (&measurerGroup);
}

template <typename Object> void OvnPlugin::MessageThreadRelease<Object>::operator() (Object* object) const
{
    if (callerOwnsMessageThread())
    {
        delete object;
        return;
    }

    // The message holds the only reference, so the object goes where the message goes: on the
    // message thread after it ran, or here when the message manager takes no more messages.
    std::shared_ptr<Object> handedOver (object);
    juce::MessageManager::callAsync ([owner = std::move (handedOver)] {});
}

//==============================================================================
MessageThreadHold::~MessageThreadHold()
{
    if (held)
        lock.exit();
}

bool MessageThreadHold::acquire (juce::MessageManager& messageManager)
{
    // juce::MessageManagerLock retries for ever when the message can no longer be posted (the
    // message loop has been told to stop): that is checked between the tries instead.
    while (! messageManager.hasStopMessageBeenSent())
    {
        if (lock.tryEnter())
        {
            held = true;
            return true;
        }
    }
    return false;
}

std::unique_ptr<MessageThreadHold> OvnPlugin::holdMessageThread()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager())
        return nullptr;
    auto hold = std::make_unique<MessageThreadHold>();
    if (! hold->acquire (*messageManager))
        return nullptr;
    return hold;
}

bool OvnPlugin::callerOwnsMessageThread()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager();
}

bool OvnPlugin::postToMessageThread (std::function<void (OvnPlugin&)> work)
{
    return juce::MessageManager::callAsync (
        [life = lifeline, work = std::move (work)]
        {
            const std::lock_guard<std::mutex> guard (life->mutex);
            if (life->plugin != nullptr)
                work (*life->plugin);
        });
}

void OvnPlugin::ensureMainView()
{
    if (viewFactory == nullptr || component != nullptr)
        return;
    component = viewFactory->createMainView (*this, settings, overloadHistory, constrainer, ! runningAsStandalone);
}

void OvnPlugin::HistoryPublisher::measurerGroupTicked()
{
    plugin.overloadHistory.publishChanges();

    // The overlays are switched on the views without a rebuild: their states reach the block a
    // host saves on the next tick. A batch worker that ticks the group leaves this alone.
    if (! juce::MessageManager::existsAndIsCurrentThread() || plugin.awaitingRebuild)
        return;
    if (auto* first = plugin.measurerGroup.getMeasurer (0))
        if (plugin.measurerGroup.meterType == static_cast<int> (plugin.settings.currentType) &&
            first->getScale().getViewState() != plugin.publishedViewState)
            plugin.publishSettings();
}

//==============================================================================
juce::AudioProcessorEditor* OvnPlugin::createEditor()
{
    ensureMainView();
    return component != nullptr ? viewFactory->createEditor (*this) : nullptr;
}

bool OvnPlugin::hasEditor() const
{
    return viewFactory != nullptr;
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
std::shared_ptr<const juce::MemoryBlock> OvnPlugin::makeStateBlock()
{
    // The overlays' switch states as shown now, when the measurers show the current settings
    // (between a restore and the rebuild that follows it they still show the state before).
    if (auto* first = measurerGroup.getMeasurer (0))
        if (! awaitingRebuild && measurerGroup.meterType == static_cast<int> (settings.currentType))
            settings.getCurrentMeterTypeSettings().additionalViewFlags = first->getScale().getViewState();

    juce::XmlElement root (stateRootTag);
    root.addChildElement (settings.createXml().release());
    auto block = std::make_shared<juce::MemoryBlock>();
    copyXmlToBinary (root, *block);
    return block;
}

void OvnPlugin::publishState (bool notifyHost)
{
    auto block = makeStateBlock();
    publishedViewState = settings.getCurrentMeterTypeSettings().additionalViewFlags;

    bool changed = false;
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        // A restore from another thread that waits to be applied stays the block a save returns.
        if (pendingRestores > 0)
            return;
        changed = stateBlock == nullptr || *stateBlock != *block;
        stateBlock.swap (block);
    }
    // The block before goes here, outside the mutex.
    block.reset();

    if (changed && notifyHost)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

void OvnPlugin::publishSettings (bool usersEdit)
{
    awaitingRebuild = false;
    publishState (usersEdit);
}

void OvnPlugin::getStateInformation (juce::MemoryBlock& destData)
{
    // The message thread owns the settings: it saves them as they are now. Any other thread takes
    // the block the message thread (or the last restore) published, and waits for nobody.
    if (callerOwnsMessageThread())
        publishState (false);

    std::shared_ptr<const juce::MemoryBlock> block;
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        block = stateBlock;
    }
    destData = *block;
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

/** The settings element of a state document: its root's first child named like the settings root
    (letter case aside); null when there is none. */
juce::XmlElement* findSettingsElement (const juce::XmlElement& document)
{
    for (auto* child : document.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (settingsRootTag))
            return child;
    return nullptr;
}
} // namespace

void OvnPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // Checked and parsed on the calling thread.
    std::shared_ptr<juce::XmlElement> document;
    if (data != nullptr && sizeInBytes > 0)
        document = readStateDocument (data, sizeInBytes);

    const bool loaded = document != nullptr && document->getTagName().equalsIgnoreCase (stateRootTag);
    const bool onMessageThread = callerOwnsMessageThread();

    if (loaded && ! onMessageThread)
    {
        // What the settings will be once applied, made here so that a save right after this call
        // returns it (the message thread's own blocks wait until the restore is applied).
        MeterSettings restored;
        restored.readFromXml (findSettingsElement (*document));
        juce::XmlElement root (stateRootTag);
        root.addChildElement (restored.createXml().release());
        std::shared_ptr<const juce::MemoryBlock> block;
        {
            auto made = std::make_shared<juce::MemoryBlock>();
            copyXmlToBinary (root, *made);
            block = std::move (made);
        }
        const std::lock_guard<std::mutex> guard (stateMutex);
        stateBlock.swap (block);
        ++pendingRestores;
    }

    if (onMessageThread)
    {
        applyRestore (document.get(), loaded, false);
        return;
    }

    const bool posted =
        postToMessageThread ([document, loaded] (OvnPlugin& p) { p.applyRestore (document.get(), loaded, loaded); });
    if (! posted)
    {
        // The message manager takes no more messages: nothing runs there any more, so the settings
        // are applied here.
        applyRestore (document.get(), loaded, loaded);
    }
}

void OvnPlugin::applyRestore (const juce::XmlElement* document, bool loaded, bool wasPending)
{
    if (loaded)
    {
        settings.readFromXml (findSettingsElement (*document));
        awaitingRebuild = component != nullptr;
    }

    if (wasPending)
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        --pendingRestores;
    }

    // The restored settings as the message thread writes them (the host is not told: it made the
    // change). With a later restore still waiting, that one's block stays.
    if (loaded)
        publishState (false);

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
