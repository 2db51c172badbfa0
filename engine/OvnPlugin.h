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
#include <functional>
#include <memory>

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

    Threads: the settings, the measurers' scales and the main view belong to the message thread:
    they are touched only on it or by a thread that holds it (juce::MessageManagerLock). A plug-in
    format may construct and destroy the processor and save and restore its state on a thread of
    the host (JUCE's LV2 client does) while the plug-in's own message thread runs the editor, the
    preferences and the timers: those calls then hold the message thread for what they touch
    (holdMessageThread), so they may come from any thread but the audio thread. The editor, the
    listeners and the device channel names on the message thread; prepareToPlay before blocks are
    delivered (or on the batch worker between files); processBlock and processAudio on the audio
    thread (or the batch worker). */
class OvnPlugin : public juce::AudioProcessor, public juce::ChangeBroadcaster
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

    /** Any thread but the audio thread; the message manager must exist (timers start here). The
        main view is built while the message thread is held (the plug-in entry holds it for the
        whole construction). Builds the engine:
        stereo buses, an idle overload history, the parameter state, the manager timer (30 ticks
        a second) with the measurer group holding a mid and a side measurer on channels 0 and 1
        and the goniometer source, default settings and, when a view factory is given, the main
        view. The factory must outlive the processor: it also builds the editor. Without one the
        first measurers keep their dBFS scales and there is no main view and no editor. */
    explicit OvnPlugin (OvnPluginViewFactory* viewFactory = nullptr, Hosting hosting = Hosting::detect);

    /** Any thread but the audio thread. Holds the message thread until every member is gone:
        deletes the main view, runs the release hook, then deletes the other members in the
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

    /** Message thread. The editor from the view factory, which shows the main view; null (and
        no editor) without a factory or a main view. */
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "default"; }
    void changeProgramName (int, const juce::String&) override {}

    /** Any thread but the audio thread: off the message thread the call holds it (a host saves
        its session on a thread of its own while the user may be changing the meter type).
        Stores the overlays' switch states of the first measurer's scale in the current type's
        settings, then writes the state block: 'V','C','2','!', the length n of the text
        (little-endian), the XML text on one line (root "MYPLUGINSETTINGS" holding the settings
        element) and a zero byte. */
    void getStateInformation (juce::MemoryBlock& destData) override;

    /** Any thread but the audio thread: the block is parsed on the calling thread, the settings
        are read from it while the message thread is held. Reads the settings from a state
        block. A block that is too short, has
        another magic number, a length of 0 or less, text that does not parse or another root
        changes nothing; a right root without a settings element resets every setting. In every
        case the main view is marked dirty; the change message goes out when settings were read
        or the main view is shown. Never throws, whatever the bytes. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** Calls pluginChannelLayoutChanged on every registered listener, last first. */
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
        bus. */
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

    /** Runs in the destructor, after the main view is gone, on the destroying thread while the
        message thread is held; the application sets it to release its properties file (saving
        pending changes), which the processor's state outlives. */
    std::function<void()> releaseApplicationObjects;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    //==============================================================================
    /** The settings: read and written on the message thread, or by a thread holding it. */
    MeterSettings& getSettings() noexcept { return settings; }
    LevelMeasurerGroup& getMeasurerGroup() noexcept { return measurerGroup; }
    LevelMeasurerManager& getMeasurerManager() noexcept { return measurerManager; }
    OverloadHistory& getOverloadHistory() noexcept { return overloadHistory; }
    juce::OwnedArray<OverloadHistory>& getFileResults() noexcept { return fileResults; }
    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameterState; }
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return constrainer; }
    OvnPluginMainView* getMainView() const noexcept { return component.get(); }

    /** Holds the message thread for the life of the result, so that a thread of the host may
        touch what belongs to it (the settings, the views, the application-wide objects of the
        plug-in). On the message thread, on a thread that already holds it, or where no message
        manager exists, nothing is held and the result is null.

        The wait is for the message thread to finish the message it is dispatching: the caller must
        not be a thread that the message thread waits for (the audio thread, whose block a rebuild
        waits out), and must hold no lock that the message thread takes. The plug-in's message
        thread waits for no host thread; where the host's own thread is the message thread (an
        LV2 editor driven by the host's idle calls, a VST3 editor on the host's run loop), the
        host's calls from that thread run without waiting. When the message manager takes no more
        messages (it is shutting down and dispatches no more), the lock is not gained and the caller
        runs unguarded, as nothing else touches those objects then. */
    static std::unique_ptr<juce::MessageManagerLock> holdMessageThread();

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
        the history's changes marked by the audio thread and tops its reserve up. */
    struct HistoryPublisher : LevelMeasurerGroupTickListener
    {
        explicit HistoryPublisher (OverloadHistory& h) : history (h) {}
        void measurerGroupTicked() override { history.publishChanges(); }
        OverloadHistory& history;
    };

    // Members in construction order; destruction runs the other way.

    // Taken by the destructor; declared first so that it is released after every other member.
    std::unique_ptr<juce::MessageManagerLock> destructionHold;

    OverloadHistory overloadHistory;
    HistoryPublisher historyPublisher{overloadHistory}; // outlives the group it listens to
    juce::OwnedArray<OverloadHistory> fileResults;
    juce::AudioProcessorValueTreeState parameterState;
    LevelMeasurerManager measurerManager;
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
