#pragma once

// A VST3 host of the test's own, on the VST3 interfaces alone (the SDK headers JUCE ships), that
// hosts the built module as Ardour 7 does: it loads a state into the component and then the same
// bytes into the edit controller (VST3PI::load_state). Ardour 7.3 holds a lock for the whole load
// that its component handler's restartComponent takes, so that a call the plug-in makes there from
// inside the load stops Ardour's GUI thread for good; this host's restartComponent fails when made
// from inside a load instead, and one from another thread waits for the load to end, as Ardour's
// does. The host records every call the plug-in makes into it, and whether it came during a load.
// Like a host's parameter display, it shows the bypass as it read it last: when the instance was
// made or its bypass set, and again when the plug-in tells it that the values changed
// (restartComponent with kParamValuesChanged).
// Its editor window is never shown; with the editor open the host's run loop (the test's message
// loop) is the plug-in's message thread, as the host's GUI thread is in Ardour. The run loop is also
// offered with no editor open where the host is made so: through its context, as the VST3 SDK
// describes, or through its component handler, as Ardour 7 does once it has made an editor. The
// host's thread is the one that made it, which runs the test's message loop.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vst3host
{
/** A call the plug-in made into its host. */
struct HostCall
{
    std::string what;     // the interface's method, with its argument where it tells something
    bool duringStateLoad; // the host was inside one of its state loads
    bool onHostThread;    // made on the host's thread
    std::string thread;   // the thread it was made on: its number and name
};

/** Where the host offers its run loop (Linux::IRunLoop) besides the editor's frame. */
enum class RunLoopOffer
{
    editorFrameOnly,
    hostContext,     // also the context given to the plug-in's initialize
    componentHandler // also the component handler
};

/** One instance of the module's plug-in in the host: its component and edit controller, connected
    to each other, with the host's component handler. The module stays loaded for the life of the
    process. Message thread of the test. */
class Vst3TestHost
{
public:
    explicit Vst3TestHost (const juce::File& bundle, RunLoopOffer runLoopOffer = RunLoopOffer::editorFrameOnly);
    ~Vst3TestHost();

    Vst3TestHost (const Vst3TestHost&) = delete;
    Vst3TestHost& operator= (const Vst3TestHost&) = delete;

    /** Empty when the instance is ready, else what failed. */
    juce::String getError() const { return error; }

    /** The component's state (IComponent::getState); empty when it gave none. Any thread. */
    juce::MemoryBlock getComponentState();

    /** Loads a state as Ardour's VST3PI::load_state does: the component's setState, then the edit
        controller's setComponentState with the same bytes. True when both took it. Any thread. */
    bool loadState (const juce::MemoryBlock& state);

    /** The edit controller's normalised value of the parameter the plug-in flags as its bypass,
        which a host reads after a load; -1 when it has none. Any thread. */
    double getBypassValue();
    /** Sets the bypass parameter through the edit controller, as a host's control does. */
    bool setBypassValue (double value);
    /** The bypass as the host shows it: read when the instance was made or the bypass set, and
        again at each notice that the values changed. */
    double getShownBypassValue() const { return shownBypass.load(); }

    /** How many times the plug-in told the host that its parameters' values changed
        (restartComponent with kParamValuesChanged), from inside a state load or after. */
    int valuesChangedNotices (bool duringStateLoad) const;
    /** The threads other than the host's that the plug-in told it on, one per notice. */
    std::vector<std::string> valuesChangedNoticesOffTheHostThread() const;

    /** Opens the plug-in's editor in a window of the host's, which is never shown, with the host's
        run loop, as Ardour opens it: the calling thread becomes the plug-in's message thread. */
    bool openEditor();

    /** Every call the plug-in made into the host so far. */
    std::vector<HostCall> getCalls() const;

private:
    class Objects;

    void record (std::string what);
    /** restartComponent: fails from inside a load; from another thread it waits for the load to end. */
    bool restartComponent (int flags);

    juce::String error;
    const RunLoopOffer runLoopOffer;
    const std::thread::id hostThread = std::this_thread::get_id();
    std::unique_ptr<Objects> objects;
    mutable std::mutex callsMutex;
    std::vector<HostCall> calls;
    std::atomic<bool> loading{false}; // a state load is under way
    std::mutex loadMutex;             // held for the whole of a state load
    std::atomic<std::thread::id> loadingThread{};
    std::atomic<double> shownBypass{-1.0};
};
} // namespace vst3host
