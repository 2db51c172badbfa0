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

/** The shortest time between two publications that the ticks make for settings written on the
    message thread (so that a slider being dragged is not published with every tick); a setting
    written there by any route reaches a host's save well within half a second. */
constexpr juce::uint32 settingsPublishIntervalMs = 125;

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

    // No other thread knows this processor yet: the first block for a host's save and the channel
    // names of the first layout are made here.
    syncedSettings = makeSettingsElement();
    stateBlock = makeStateBlock (*syncedSettings);
    seenSettingsChanges = SettingsChanges::count();
    publishedViewState = settings.getCurrentMeterTypeSettings().additionalViewFlags;
    inputBusChannelNames = namesOfInputBus();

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

    // The message deletes it on the message thread (or, when the message loop ends before it ran,
    // the message queue does as it goes). When the message cannot be posted because the loop has
    // been told to quit, the message thread may still be dispatching what it holds, a callback of
    // this very object among them: the object is then left undeleted on purpose, a leak at
    // shutdown instead of a deletion that races with the message thread.
    auto handedOver = std::make_shared<std::unique_ptr<Object>> (object);
    if (! juce::MessageManager::callAsync ([handedOver] { handedOver->reset(); }))
        static_cast<void> (handedOver->release());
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

    // A batch worker that ticks the group leaves the settings alone.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    // The overlays are switched on the views without a rebuild: their states reach the block a
    // host saves on the next tick.
    if (plugin.overlaysDifferFromPublished())
    {
        plugin.publishSettings();
        return;
    }

    // Whatever else wrote the settings on the message thread (a preferences page, the view, code
    // added later) counted its change (SettingsChanges) and reaches the block within a few ticks,
    // without the writer doing anything. While nothing is written, nothing is made or compared.
    if (SettingsChanges::count() == plugin.seenSettingsChanges)
        return;
    const auto now = juce::Time::getMillisecondCounter();
    if (now - lastPublishMs >= settingsPublishIntervalMs)
    {
        lastPublishMs = now;
        plugin.publishChangedSettings();
    }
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

juce::StringArray OvnPlugin::namesOfInputBus() const
{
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

void OvnPlugin::processorLayoutsChanged()
{
    // The buses are read on the thread that changed them (a host may do so on a thread of its own,
    // and nothing guards them against a reader elsewhere); the message thread reads the copy.
    {
        auto names = namesOfInputBus();
        const std::lock_guard<std::mutex> guard (busNamesMutex);
        inputBusChannelNames.swapWith (names);
    }

    // The listeners (the main view) register and are called on the message thread only: from
    // another thread the change is passed there, once for any number of changes before it arrives.
    if (callerOwnsMessageThread())
    {
        callLayoutListeners();
        return;
    }
    if (! layoutChangePosted.exchange (true))
        postToMessageThread (
            [] (OvnPlugin& p)
            {
                p.layoutChangePosted = false;
                p.callLayoutListeners();
            });
}

void OvnPlugin::callLayoutListeners()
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
    // The message thread owns the settings: it saves them as they are now, after the restores
    // handed over before (a user's edit not published yet is told to the host as usual). Any
    // other thread takes the block the message thread (or the last restore) published, and waits
    // for nobody.
    if (callerOwnsMessageThread())
        synchroniseState (true, true);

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

namespace
{
/** Carries what changed from `before` to `after` (two forms of the same settings element) over
    onto `target`: attributes that were changed, added or removed; children whose list kept its
    shape are followed one by one, a changed list of children is taken whole. */
void carryEdits (const juce::XmlElement& before, const juce::XmlElement& after, juce::XmlElement& target)
{
    for (int i = 0; i < after.getNumAttributes(); ++i)
    {
        const auto& name = after.getAttributeName (i);
        const auto& value = after.getAttributeValue (i);
        if (! before.hasAttribute (name) || before.getStringAttribute (name) != value)
            target.setAttribute (name, value);
    }
    for (int i = 0; i < before.getNumAttributes(); ++i)
        if (! after.hasAttribute (before.getAttributeName (i)))
            target.removeAttribute (before.getAttributeName (i));

    const int count = after.getNumChildElements();
    bool childrenChanged = before.getNumChildElements() != count;
    bool sameShape = ! childrenChanged && target.getNumChildElements() == count;
    for (int i = 0; i < count && ! childrenChanged; ++i)
        childrenChanged = ! before.getChildElement (i)->isEquivalentTo (after.getChildElement (i), false);
    if (! childrenChanged)
        return;

    for (int i = 0; i < count && sameShape; ++i)
    {
        const auto& tag = after.getChildElement (i)->getTagName();
        sameShape = before.getChildElement (i)->getTagName() == tag && target.getChildElement (i)->getTagName() == tag;
    }
    if (! sameShape)
    {
        target.deleteAllChildElements();
        for (const auto* child : after.getChildIterator())
            target.addChildElement (new juce::XmlElement (*child));
        return;
    }

    for (int i = 0; i < count; ++i)
        if (! before.getChildElement (i)->isEquivalentTo (after.getChildElement (i), false))
            carryEdits (*before.getChildElement (i), *after.getChildElement (i), *target.getChildElement (i));
}
} // namespace

std::unique_ptr<juce::XmlElement> OvnPlugin::makeSettingsElement (bool withViewState)
{
    // The overlays' switch states as shown now, when the measurers show the current settings
    // (between a restore and the rebuild that follows it they still show the state before).
    if (auto* first = measurerGroup.getMeasurer (0))
        if (withViewState && ! awaitingRebuild && measurerGroup.meterType == static_cast<int> (settings.currentType))
            settings.getCurrentMeterTypeSettings().additionalViewFlags = first->getScale().getViewState();
    return settings.createXml();
}

std::shared_ptr<const juce::MemoryBlock> OvnPlugin::makeStateBlock (const juce::XmlElement& settingsElement)
{
    juce::XmlElement root (stateRootTag);
    root.addChildElement (new juce::XmlElement (settingsElement));
    auto block = std::make_shared<juce::MemoryBlock>();
    copyXmlToBinary (root, *block);
    return block;
}

bool OvnPlugin::overlaysDifferFromPublished() const
{
    // Between a restore and the rebuild that follows it the scales still show the state before.
    const auto* first = measurerGroup.getMeasurer (0);
    return first != nullptr && ! awaitingRebuild &&
           measurerGroup.meterType == static_cast<int> (settings.currentType) &&
           first->getScale().getViewState() != publishedViewState;
}

void OvnPlugin::accountForChanges (const juce::XmlElement& element, bool byUser)
{
    // The host hears of what the user changed in what the meters measure or show; the views'
    // memory of themselves (the page shown last, their sizes) is saved without a word.
    const auto& before = accountedSettings != nullptr ? *accountedSettings : *syncedSettings;
    if (byUser && MeterSettings::differInWhatTheMetersShow (before, element))
        usersEditUntold = true;
}

bool OvnPlugin::applyPendingRestores()
{
    std::vector<std::shared_ptr<const juce::XmlElement>> restores;
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        restores.swap (pendingRestores);
    }
    if (restores.empty())
        return false;

    // What the message thread changed since it last published came after the host's calls, which
    // could not see it (an edit made while the restores waited): the restores take effect first,
    // then that change on top of them. What was not accounted for yet is the user's, unless a
    // change that is not the user's is under way.
    const auto current = makeSettingsElement();
    accountForChanges (*current, changesNotByUser == 0);
    const bool changedSince = ! current->isEquivalentTo (syncedSettings.get(), false);
    for (const auto& document : restores)
        settings.readFromXml (findSettingsElement (*document));

    // The settings as restored: what the restores published for a host's saves.
    auto restored = settings.createXml();
    if (changedSince)
    {
        auto merged = std::make_unique<juce::XmlElement> (*restored);
        carryEdits (*syncedSettings, *current, *merged);
        settings.readFromXml (merged.get());
        // Accounted for: published (and told, when it holds the user's edit) by the next
        // synchronisation.
        accountedSettings = settings.createXml();
    }
    else
    {
        accountedSettings.reset();
    }
    syncedSettings = std::move (restored);
    publishedViewState = settings.getCurrentMeterTypeSettings().additionalViewFlags;

    awaitingRebuild = component != nullptr;
    settingsReloaded (true);
    return true;
}

void OvnPlugin::synchroniseState (bool usersEdit, bool mayApplyRestores, bool withViewState)
{
    if (mayApplyRestores)
        applyPendingRestores();

    // Nothing is made while no setting was written since the last comparison, nothing accounted
    // for waits to be published and the overlays show what was published.
    if (SettingsChanges::count() == seenSettingsChanges && accountedSettings == nullptr &&
        ! (withViewState && overlaysDifferFromPublished()))
        return;

    auto element = makeSettingsElement (withViewState);
    seenSettingsChanges = SettingsChanges::count();
    accountForChanges (*element, usersEdit && changesNotByUser == 0);

    if (element->isEquivalentTo (syncedSettings.get(), false))
    {
        // Changed and changed back: nothing to publish or to tell.
        accountedSettings.reset();
        usersEditUntold = false;
        publishedViewState = settings.getCurrentMeterTypeSettings().additionalViewFlags;
        return;
    }

    auto block = makeStateBlock (*element);
    {
        const std::lock_guard<std::mutex> guard (stateMutex);
        // A restore from a host thread came in meanwhile: its block stays what a save returns until
        // the message thread applies it, with what was changed here since carried over on top.
        if (! pendingRestores.empty())
        {
            accountedSettings = std::move (element);
            return;
        }
        stateBlock.swap (block);
    }
    // The block before goes here, outside the mutex.
    block.reset();

    syncedSettings = std::move (element);
    accountedSettings.reset();
    publishedViewState = settings.getCurrentMeterTypeSettings().additionalViewFlags;

    const bool tellHost = usersEditUntold;
    usersEditUntold = false;
    if (tellHost)
        tellHostOfUsersEdit();
}

void OvnPlugin::tellHostOfUsersEdit()
{
    const auto tell = [] (OvnPlugin& p)
    { p.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true)); };
    // Never from inside the host's own call to restore the state: a host may hold a lock for its
    // whole state load that its handler of the notice takes (a VST3 host's component handler).
    if (hostsRestoreUnderWay)
        postToMessageThread (tell);
    else
        tell (*this);
}

void OvnPlugin::settingsReloaded (bool loaded)
{
    if (component != nullptr)
        component->setSettingsDirty();

    if (loaded || (component != nullptr && component->hasHostComponent()))
        sendChangeMessage();
}

void OvnPlugin::publishSettings (bool usersEdit)
{
    // Restores from host threads come first; the rebuild that calls this showed older settings
    // then, so the rebuild that the restores ask for is still awaited.
    if (! applyPendingRestores())
        awaitingRebuild = false;
    synchroniseState (usersEdit, false);
}

void OvnPlugin::publishChangedSettings()
{
    if (changesNotByUser == 0)
        synchroniseState (true, true);
}

OvnPlugin::ChangeNotByUser::ChangeNotByUser (OvnPlugin& p) : plugin (p)
{
    // What the user changed before is published (and told) first, so that it is not taken for
    // part of this change. The overlays' switch states are left as the settings hold them: the
    // ticks publish a switch at once, and such a change switches none (the scales may be about
    // to be set from the settings, as an editor being opened does).
    if (plugin.changesNotByUser == 0)
        plugin.synchroniseState (true, false, false);
    ++plugin.changesNotByUser;
}

OvnPlugin::ChangeNotByUser::~ChangeNotByUser()
{
    if (--plugin.changesNotByUser == 0)
        plugin.synchroniseState (false, false, false);
}

void OvnPlugin::setStateInformation (const void* data, int sizeInBytes)
{
    // Checked and parsed on the calling thread.
    std::shared_ptr<const juce::XmlElement> document;
    if (data != nullptr && sizeInBytes > 0)
        document = readStateDocument (data, sizeInBytes);

    const bool loaded = document != nullptr && document->getTagName().equalsIgnoreCase (stateRootTag);

    if (callerOwnsMessageThread())
    {
        // The calls take effect in their order: the user's changes so far and the restores host
        // threads handed over before come first. A user's edit published here is told to the
        // host once its call has returned.
        const juce::ScopedValueSetter<bool> insideHostsRestore (hostsRestoreUnderWay, true);
        synchroniseState (true, true);
        if (loaded)
        {
            settings.readFromXml (findSettingsElement (*document));
            awaitingRebuild = component != nullptr;
            // The restored settings as the message thread writes them (the host is not told: it
            // made the change).
            synchroniseState (false, false);
        }
        settingsReloaded (loaded);
        return;
    }

    if (loaded)
    {
        // What the settings will be once applied, made here so that a save right after this call
        // returns it; the message thread applies the restores in the order they came.
        MeterSettings restored;
        restored.readFromXml (findSettingsElement (*document));
        auto block = makeStateBlock (*restored.createXml());
        const std::lock_guard<std::mutex> guard (stateMutex);
        stateBlock.swap (block);
        pendingRestores.push_back (document);
    }

    // Once the message loop has been told to quit this is not posted, and nothing is applied here
    // either: the message thread may still be dispatching, and the settings are its own. The block
    // published above stands for the saves that follow.
    postToMessageThread (
        [loaded] (OvnPlugin& p)
        {
            if (loaded)
                p.synchroniseState (false, true);
            else
                p.settingsReloaded (false);
        });
}

//==============================================================================
juce::StringArray OvnPlugin::getInputChannelNames() const
{
    if (! deviceInputChannelNames.isEmpty())
        return deviceInputChannelNames;

    const std::lock_guard<std::mutex> guard (busNamesMutex);
    return inputBusChannelNames;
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
