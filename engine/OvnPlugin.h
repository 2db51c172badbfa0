#pragma once

#include "engine/LevelMeasurerGroup.h"
#include "engine/LevelMeasurerManager.h"
#include "engine/OverloadHistory.h"
#include "engine/OvnPluginViewFactory.h"
#include "engine/RelaxedAtomic.h"
#include "settings/MeterSettings.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** The metering core as an audio processor. Whatever plays it (the application's processor
    player fed by the audio device, a plug-in host, the batch file metering) prepares it, hands it
    blocks and may save and restore its state. It owns the meter settings, the measurer group
    with its manager timer and goniometer source, the overload history of the peak log and the
    main view.

    Every block is metered by the group's measurers, host transport starts and stops reach the
    loudness measurement, goniometer points are collected, the outputs are cleared (all of them
    in the standalone application; in a host only those beyond the inputs, which pass through),
    and, while the peak log runs, overloads and maxima are recorded with the host's position.
    After an exception in the metering every later block is only cleared.

    Threads: the settings, the measurers' scales, the main view and the listeners belong to the
    message thread: they are touched only on it or by a thread that holds it. A plug-in format may
    construct and destroy the processor, change its buses and save and restore its state on a
    thread of the host (JUCE's LV2 client does; a VST3 host may change the buses on its own thread;
    a host may save its session from a worker while its own GUI thread, which may be the plug-in's
    message thread, waits for that worker). Those calls therefore wait for no other thread, with
    one exception below:
    - saves off the message thread return the state block that the message thread publishes: at
      every rebuild and display-option change, and from its ticks within an eighth of a second or
      so of a setting written there, whoever wrote it (the settings count their changes:
      SettingsChanges); while nothing is written the ticks make nothing;
    - a restore off the message thread publishes its block at once and is applied on the message
      thread in the order of the calls (a user's edit made there before it was applied is carried
      over on top of it);
    - a change of the buses off the message thread is passed to the message thread for the
      listeners (the main view), and the input channel names are read on the changing thread;
    - the main view is built on the message thread (by a message the constructor posts);
    - a destruction off the message thread hands the members whose timers fire there to the
      message thread. While a main view exists, though, a destruction off the message thread still
      waits until it holds the message thread: the view listens to the processor and reads its
      settings and measurers. A host that deletes an instance on a worker while the plug-in's
      message thread waits for that worker hangs there (JUCE's LV2 client deletes on the host's
      thread; the message thread is the host's UI thread while the editor is open).
    Once the message loop has been told to quit, nothing that belongs to the message thread is
    touched from another thread: a restore is not applied (its block still stands for saves) and
    objects that could not be handed over are left undeleted.
    The editor and the device channel names on the message thread; prepareToPlay before blocks
    are delivered (or on the batch worker between files); processBlock and processAudio on the
    audio thread (or the batch worker). */
/** Holds the message thread while it lives (when it could be gained): see
    OvnPlugin::holdMessageThread. */
class MessageThreadHold
{
public:
    MessageThreadHold() = default;
    ~MessageThreadHold();

    /** Waits until the message thread is held, or until the message manager takes no more messages
        (then false: nothing is held). */
    bool acquire (juce::MessageManager& messageManager);

private:
    juce::MessageManager::Lock lock;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};

/** The first base of the processor, so that it is destroyed after the other bases: a destruction
    that holds the message thread keeps it until the change broadcaster base is gone too. */
struct OvnPluginDestructionHold
{
    std::unique_ptr<MessageThreadHold> destructionHold;
};

class OvnPlugin : private OvnPluginDestructionHold, public juce::AudioProcessor, public juce::ChangeBroadcaster
{
public:
    /** How the processor runs. */
    enum class Hosting
    {
        detect,     ///< standalone when the process's application object is a juce::JUCEApplication
        standalone, ///< inside the standalone application
        pluginHost, ///< inside a plug-in host
    };

    /** Follows changes of the processor's channel layout and of the application's notice about
        its audio device. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void pluginChannelLayoutChanged() = 0;

        /** Message thread: the audio device notice changed (getAudioDeviceNotice). */
        virtual void pluginAudioDeviceNoticeChanged() {}
    };

    /** Any thread but the audio thread; the message manager must exist (timers start here). Never
        waits for the message thread: on it the main view is built at once, from another thread
        its building is posted to the message thread (and done at the latest when the editor is
        asked for). Builds the engine:
        stereo buses, an idle overload history, the parameter state, the manager timer (30 ticks
        a second) with the measurer group holding a mid and a side measurer on channels 0 and 1
        and the goniometer source, default settings and, when a view factory is given, the main
        view. The factory must outlive the processor: it also builds the editor. Without one the
        first measurers keep their dBFS scales and there is no main view and no editor. */
    explicit OvnPlugin (OvnPluginViewFactory* viewFactory = nullptr, Hosting hosting = Hosting::detect);

    /** Any thread but the audio thread. Work posted to the message thread for this processor is
        dropped. When a main view exists and the caller is not the message thread, the message
        thread is held until every member and base is gone (the view listens to the processor and
        its timers fire there); without one nothing waits for the message thread: the parameter
        state and the measurer manager, whose timers fire there, are handed to it to delete (or
        left undeleted once the message loop has been told to quit).
        Deletes the main view, runs the release hook, then deletes the other members in the
        reverse order of their declaration (the settings and the measurers after the main view). */
    ~OvnPlugin() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    /** No block arrives until the next prepareToPlay: requests to the measurers (a lamp's reset,
        the tick's expiries) take effect at once from now on. */
    void releaseResources() override;

    /** Audio thread. MIDI is ignored; a block of 0 samples is left untouched. Reads the play
        head once and hands the block with its position (if any) to processAudio. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override {}

    /** Message thread. The editor from the view factory, which shows the main view (built now if
        it was not yet); null without a factory or when the factory builds no main view. */
    juce::AudioProcessorEditor* createEditor() override;
    /** Any thread: true when a view factory was given. */
    bool hasEditor() const override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "default"; }
    void changeProgramName (int, const juce::String&) override {}

    /** Any thread but the audio thread; never waits for another thread (a host may save its
        session on a thread of its own while its GUI thread, the message thread, waits for it).
        Writes the state block: 'V','C','2','!', the length n of the text (little-endian), the XML
        text on one line (root "MYPLUGINSETTINGS" holding the settings element) and a zero byte.
        On the message thread the restores handed over before are applied, then the block is made
        from the settings now (with the overlays' switch states of the first measurer's scale
        stored in the current type's settings) and published; elsewhere it is the last block
        published (see publishSettings, publishChangedSettings, setStateInformation), at most about
        an eighth of a second older than a setting written on the message thread while that
        thread runs its loop. A restore that the message thread has not applied yet is what is
        saved. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Any thread but the audio thread; never waits for another thread. Reads the settings from a
        state block. The block is checked and parsed on the calling thread, and a block that was
        taken is published at once as the block a save returns; the settings are then applied on
        the message thread (at once when the caller is the message thread, else in a message
        posted to it), in the order of the calls: what the message thread changed before it
        published again counts as later than a restore from another thread and is carried over
        on top of it (and told to the host). Once the message loop has been told to quit, a
        restore from another thread is published for saves but not applied. A block that is too
        short, has another magic number, a length of 0 or less, text that does not parse or
        another root changes nothing; a right root without a settings element resets every
        setting. In every case the main view is marked dirty; the change message goes out when
        settings were read or the main view is shown. The host is told nothing from inside this
        call: a user's edit published by it on the message thread is told from the message loop
        afterwards. Never throws, whatever the bytes. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Calls pluginChannelLayoutChanged on every registered listener, last first: at once on the
        message thread; from another thread (a host changing the buses on its own) in a message
        posted to it, one for any number of changes before it runs. The input channel names are
        read here, on the thread that changed the buses. */
    void processorLayoutsChanged() override;

    /** Standalone: every layout. Hosted: main input and output must have the same set, and every
        input bus a set of 1 to 10 channels (2 for Ableton Live's VST host) other than first-order
        ambisonics, or 7.0.2 or 7.1.2. */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // No parameter is exposed to a host (the parameter state has none), so the framework's
    // parameter interface answers with no parameters as it is.

    bool silenceInProducesSilenceOut() const override { return true; }

    //==============================================================================
    /** The process core for a caller that may allocate (the batch worker with the file's
        position, a test): the buffer holds the inputs on entry and is the output on return. Takes
        no lock but the history's (only while logging); allocates only for a view of 32 or more
        input channels, or for a peak-log entry when the history's reserve is empty, and sends the
        history's change message itself. Such a caller is no real-time thread: a speech-gated
        loudness meter held by a reader makes it wait rather than lose audio. processBlock runs the same core as the
       audio thread's: it neither allocates nor sends a message for the peak log, whose changes the processor's tick
        publishes. */
    void processAudio (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                       juce::AudioBuffer<float>& buffer);

    /** The process core with the block stamped by the caller's millisecond clock instead of the
        system's: the batch file metering stamps each block with the file's own time, the clock its
        group ticks use, so hold times and the stale-measurer reset follow the file. */
    void processAudio (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                       juce::AudioBuffer<float>& buffer, juce::uint32 msCounter);

    /** The process core for the last block of a stream (the batch file metering, at a file's
        end), stamped like the block before: after the block every measurer also measures the
        samples its delayed path still holds (the true-peak interpolation filter's last few), as
        the end of this block, before the peak log records it; so a file's last samples reach its
        true peak and an over among them counts once with the block's. Nothing more reaches the
        loudness, the goniometer or the sample counts. The live path never ends a stream. */
    void processLastAudio (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                           juce::AudioBuffer<float>& buffer, juce::uint32 msCounter);

    /** Any thread. Latched by the first exception caught in the metering; never cleared. */
    bool hasProcessingFailed() const noexcept { return processingFailed.load (std::memory_order_acquire); }

    /** Any thread. The host's play and record flags of the last block that carried a position
        while the measurers were ready; false after construction and every preparation. */
    bool getHostWasPlaying() const noexcept { return hostWasPlaying.get(); }
    bool getHostWasRecording() const noexcept { return hostWasRecording.get(); }

    bool isRunningAsStandalone() const noexcept { return runningAsStandalone; }

    //==============================================================================
    /** Message thread. The input channel names in channel order: the device's names when the
        application gave any; else the channel-type names of the first input bus when its layout
        has typed channels; else "Input 1", "Input 2" ... for its channels; empty without an input
        bus. The bus's names are those read at the last layout change (or construction). */
    juce::StringArray getInputChannelNames() const;

    /** Message thread. The audio device's input and output channel names, as the application's
        device manager reports them (kept as lists: a name may hold a comma). */
    void setDeviceChannelNames (const juce::StringArray& inputNames, const juce::StringArray& outputNames);
    juce::StringArray getDeviceOutputChannelNames() const { return deviceOutputChannelNames; }

    /** Message thread. What the application tells the user about its audio device, for instance
        that it stopped and is reopened when it is back; empty while there is nothing to tell. A
        change is passed on to the listeners. */
    void setAudioDeviceNotice (const juce::String& text);
    juce::String getAudioDeviceNotice() const { return audioDeviceNotice; }

    /** Message thread. The application's audio device manager (not owned); null in a host. */
    void setDeviceManager (juce::AudioDeviceManager* manager) noexcept { deviceManager = manager; }
    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager; }

    /** Runs in the destructor, after the main view is gone, on the destroying thread (holding the
        message thread when a main view existed); the application sets it to release its properties file (saving
        pending changes), which the processor's state outlives. */
    std::function<void()> releaseApplicationObjects;

    /** Message thread. */
    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    //==============================================================================
    /** Message thread. The settings or the overlays' switch states may have changed (the main view
        calls this after every rebuild of its meters and every change of its display options):
        restores from other threads waiting to be applied are applied first, then the state block
        is made again and published for a host's later save. The host is told that the
        processor's state changed (so that it marks its session modified) when the user changed
        what the meters measure or show (MeterSettings::differInWhatTheMetersShow): here when
        usersEdit is true (not a rebuild that follows a restore or a new channel layout), or before,
        by a change that was not published yet. A restore, the host's own actions (see
        ChangeNotByUser) and the views' memory of themselves (the page the preferences showed
        last, the sizes) are published without a word. */
    void publishSettings (bool usersEdit = true);

    /** Message thread; what the ticks run (at most every eighth of a second or so) once a setting
        was written (SettingsChanges moved) by anyone: a page of the preferences, the view, any
        other code. Publishes the settings when they differ from the block published last, and
        tells the host when that holds the user's edit (see publishSettings); nothing is made
        while a ChangeNotByUser lives. */
    void publishChangedSettings();

    /** Message thread. While one lives, what changes the settings is not the user's doing (the
        host sizing the view, a rebuild for a restore or a new channel layout, a page following
        the host's frame rate): the settings are published when the last one goes, and the host is
        not told, also when a restore from a host thread is still waiting then (the change is
        carried over onto the restore). Whatever the user changed before is published, and told,
        when the first one is made. Costs nothing while no setting was written. */
    class ChangeNotByUser
    {
    public:
        explicit ChangeNotByUser (OvnPlugin& processor);
        ~ChangeNotByUser();

    private:
        OvnPlugin& plugin;
        JUCE_DECLARE_NON_COPYABLE (ChangeNotByUser)
    };

    /** The settings: read and written on the message thread, or by a thread holding it. */
    MeterSettings& getSettings() noexcept { return settings; }
    LevelMeasurerGroup& getMeasurerGroup() noexcept { return measurerGroup; }
    LevelMeasurerManager& getMeasurerManager() noexcept { return *measurerManager; }
    OverloadHistory& getOverloadHistory() noexcept { return overloadHistory; }
    juce::OwnedArray<OverloadHistory>& getFileResults() noexcept { return fileResults; }
    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return *parameterState; }
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }
    /** Message thread. The main view; null before it is built (a processor made on another thread
        has it built by a message posted to the message thread) and without a view factory. */
    OvnPluginMainView* getMainView() const noexcept { return component.get(); }

    /** Message thread. Builds the main view if there is a factory and none was built yet. */
    void ensureMainView();

    /** Holds the message thread for the life of the result. On the message thread, on a thread
        that already holds it, or where no message manager exists, nothing is held and the result
        is null; when the message manager takes no more messages (it is shutting down) the wait
        ends without the lock and the result is null too.

        The wait is for the message thread to finish the message it is dispatching: the caller must
        not be a thread that the message thread may wait for, which a host's thread may always be.
        Only the destructor uses it, and only while a main view exists. */
    static std::unique_ptr<MessageThreadHold> holdMessageThread();

    /** True when the calling thread may touch what belongs to the message thread: it is the
        message thread, it holds it, or there is no message manager. */
    static bool callerOwnsMessageThread();

    /** Root element of the state block's XML. */
    static constexpr const char* stateRootTag = "MYPLUGINSETTINGS";

    /** Property names of the parameter state's tree. */
    static const juce::Identifier isRunningAsStandaloneId;

private:
    /** One input and one output bus, both "Main", stereo and enabled. */
    static BusesProperties stereoBuses();

    void clearOutputs (juce::AudioBuffer<float>& buffer) const noexcept;
    void deliverTransportEdges (const juce::AudioPlayHead::PositionInfo& position);
    void feedGoniometer (const juce::AudioBuffer<float>& inputs);
    /** The process core of every caller; endsStream: the block is a stream's last, after which every
        measurer publishes what its delayed path still holds (LevelMeasurerGroup::finishStreams). */
    void processCore (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                      juce::AudioBuffer<float>& buffer, juce::uint32 msCounter, OverloadHistory::Writer writer,
                      bool endsStream);
    void logPeaks (const juce::AudioPlayHead::PositionInfo& position, bool measurersReady,
                   OverloadHistory::Writer writer);

    /** On every tick of the group (message thread, or the batch worker that ticks it): publishes
        the history's changes marked by the audio thread and tops its reserve up; on the message
        thread also the overlays' switch states at once and, once a setting was written, the
        settings (publishChangedSettings, at most every eighth of a second or so). */
    struct HistoryPublisher : LevelMeasurerGroupTickListener
    {
        explicit HistoryPublisher (OvnPlugin& p) : plugin (p) {}
        void measurerGroupTicked() override;
        OvnPlugin& plugin;
        juce::uint32 lastPublishMs = 0;
    };

    /** What a message posted for this processor reaches it through: the destructor clears the
        pointer (under the mutex, which the message holds while it runs), so a message that
        arrives later does nothing. */
    struct Lifeline
    {
        std::mutex mutex;
        OvnPlugin* plugin = nullptr;
    };

    /** Message thread: the settings element of the current settings (withViewState: the overlays'
        switch states stored in the current type's settings first, when the measurers show them). */
    std::unique_ptr<juce::XmlElement> makeSettingsElement (bool withViewState = true);
    /** The state block holding a settings element. */
    static std::shared_ptr<const juce::MemoryBlock> makeStateBlock (const juce::XmlElement& settingsElement);
    /** Message thread: applies the restores handed over by other threads, in their order, and
        carries what the message thread changed since it last published over on top of them
        (what was not accounted for yet counts as the user's, unless a ChangeNotByUser lives);
        false when none waited. */
    bool applyPendingRestores();
    /** Message thread: applies the waiting restores (when mayApplyRestores), then, when a setting
        was written since the last comparison (or an earlier change waits, or the overlays were
        switched), accounts for the change and publishes the settings when they differ from those
        published last, unless a restore came in meanwhile. usersEdit: the change is the user's
        (never while a ChangeNotByUser lives); the host is told when a change of the user's in
        what the meters show is published. withViewState: see makeSettingsElement. */
    void synchroniseState (bool usersEdit, bool mayApplyRestores, bool withViewState = true);
    /** Message thread: tells the host of the user's edit: at once, or from the message loop once
        the host's call to restore the state has returned (hostsRestoreUnderWay). */
    void tellHostOfUsersEdit();
    /** Message thread: marks the user's edit to be told when `element` differs from the settings
        accounted for last in what the meters measure or show and the change is the user's. */
    void accountForChanges (const juce::XmlElement& element, bool byUser);
    /** Message thread: the first measurer's overlays show other switch states than those published
        (never while a restore awaits its rebuild, or while the measurers show another type). */
    bool overlaysDifferFromPublished() const;
    /** Message thread: new settings (or a block that was not taken) for the main view to rebuild. */
    void settingsReloaded (bool loaded);
    /** The channel names of the first input bus's layout as it is now; on the thread that set it. */
    juce::StringArray namesOfInputBus() const;
    /** Message thread: pluginChannelLayoutChanged on every listener. */
    void callLayoutListeners();
    /** Runs work on the message thread for this processor, unless it is gone by then; false when
        the message manager takes no more messages. */
    bool postToMessageThread (std::function<void (OvnPlugin&)> work);

    /** Deletes a member whose timer fires on the message thread: there at once; elsewhere the
        object is handed to the message thread, since that thread's timer dispatch may already have
        picked its timer for a callback (which could even start the timer again). */
    template <typename Object> struct MessageThreadRelease
    {
        void operator() (Object* object) const;
    };
    template <typename Object> using MessageThreadOwned = std::unique_ptr<Object, MessageThreadRelease<Object>>;

    // Members in construction order; destruction runs the other way.

    std::shared_ptr<Lifeline> lifeline = std::make_shared<Lifeline>();

    // The block a host's save returns and the restores not applied yet (their documents, in the
    // order of the calls). The mutex is held only to swap or copy pointers, never while waiting
    // for anything.
    std::mutex stateMutex;
    std::shared_ptr<const juce::MemoryBlock> stateBlock;
    std::vector<std::shared_ptr<const juce::XmlElement>> pendingRestores;
    // Message thread: the settings element of the block published last (or of the restore it
    // gave way to), and the overlay flags in it.
    std::unique_ptr<juce::XmlElement> syncedSettings;
    int publishedViewState = 0;
    // Message thread: the settings as last accounted for, while they differ from syncedSettings
    // and could not be published (a restore from a host thread waited); the changes up to there
    // are known to be the user's or not.
    std::unique_ptr<juce::XmlElement> accountedSettings;
    // Message thread: the settings change count (SettingsChanges) when they were last compared.
    std::uint64_t seenSettingsChanges = 0;
    // Message thread: restored settings wait for the main view's rebuild; until then the scales
    // show the overlays of the state before, which must not reach the settings.
    bool awaitingRebuild = false;
    // Message thread: a change the user made in what the meters measure or show, not yet told to
    // the host (it is told when it is published).
    bool usersEditUntold = false;
    // Message thread: a host's call to restore the state runs on the message thread; the host is
    // told nothing until it has returned.
    bool hostsRestoreUnderWay = false;
    int changesNotByUser = 0; // message thread: ChangeNotByUser objects alive

    // The first input bus's channel names, read by the thread that changed the layout; a layout
    // change from another thread waiting on the message thread for the listeners.
    mutable std::mutex busNamesMutex;
    juce::StringArray inputBusChannelNames;
    std::atomic<bool> layoutChangePosted{false};

    OverloadHistory overloadHistory;
    HistoryPublisher historyPublisher{*this}; // outlives the group it listens to
    juce::OwnedArray<OverloadHistory> fileResults;
    // Held by pointer so that a destruction off the message thread can hand them to that thread.
    MessageThreadOwned<juce::AudioProcessorValueTreeState> parameterState;
    MessageThreadOwned<LevelMeasurerManager> measurerManager{new LevelMeasurerManager()};
    LevelMeasurerGroup measurerGroup;
    MeterSettings settings;
    OvnPluginViewFactory* const viewFactory;
    juce::ComponentBoundsConstrainer constrainer; // outlives the main view, which keeps it up to date

    juce::ListenerList<Listener> listeners; // outlives the main view, which listens to the processor
    std::unique_ptr<OvnPluginMainView> component;
    juce::AudioDeviceManager* deviceManager = nullptr;
    std::atomic<bool> processingFailed{false};

    const bool runningAsStandalone;

    // The host transport as the audio thread saw it last (prepareToPlay resets it while no block
    // runs); atomics only so that other threads may read them.
    RelaxedAtomic<bool> hostWasPlaying{false};
    RelaxedAtomic<bool> hostWasRecording{false};

    juce::StringArray deviceInputChannelNames, deviceOutputChannelNames;
    juce::String audioDeviceNotice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvnPlugin)
};
