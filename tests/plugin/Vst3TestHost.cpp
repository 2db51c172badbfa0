/*
 * Hosts the built VST3 in-process for the tests: the bundle's one module is loaded once per
 * process, its first audio effect that can be made becomes the component, and the class it names
 * becomes the edit controller, connected to it. The host's objects in Objects are handed to the
 * plug-in and live as long as the host; the component handler and the editor's frame report what
 * the plug-in calls into record, which notes whether a state load was under way and whether the
 * call came on hostThread. loadState holds loadMutex for the whole load, and restartComponent uses
 * it to refuse calls from inside the load and to hold back calls from other threads until the load
 * is done. The run loop hands the plug-in's file descriptors and timers to JUCE's message loop,
 * and is offered through the frame and, depending on runLoopOffer, the handler or the application.
 */
#include "Vst3TestHost.h"

#include <juce_events/juce_events.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <public.sdk/source/common/memorystream.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>

namespace vst3host
{
namespace
{
using namespace Steinberg;

/** The module's factory, loaded once for the life of the process (as hosts keep a module loaded). */
struct Module
{
    // Null whenever loading failed; error then says why.
    IPluginFactory* factory = nullptr;
    juce::String error;
};

// Needs exactly one .so anywhere under Contents: none, or one for each of two architectures,
// fails. The handle is kept in no variable and never closed, so the module stays loaded once its
// entry points have run.
Module loadModule (const juce::File& bundle)
{
    Module module;
    const auto binaries = bundle.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
    if (binaries.size() != 1)
    {
        module.error = "no single module binary in " + bundle.getFullPathName();
        return module;
    }
    // RTLD_NOW makes unresolved symbols fail here, with dlerror's message, rather than at the
    // first call into the plug-in.
    auto* handle = ::dlopen (binaries[0].getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        module.error = ::dlerror();
        return module;
    }
    using EntryFunction = bool (*) (void*);
    using FactoryFunction = IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFunction> (::dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFunction> (::dlsym (handle, "GetPluginFactory"));
    // ModuleEntry has to succeed before the factory may be asked for, so a false return counts as
    // a failure too.
    if (entry == nullptr || getFactory == nullptr || ! entry (handle))
    {
        module.error = "the module's entry points failed";
        return module;
    }
    module.factory = getFactory();
    if (module.factory == nullptr)
        module.error = "the module gave no factory";
    return module;
}

// A function-local static: the bundle passed first decides the module, or its error, for every
// later host in the process, whatever bundle they pass.
const Module& moduleOf (const juce::File& bundle)
{
    static const Module module = loadModule (bundle);
    return module;
}

bool sameIid (const TUID a, const TUID b)
{
    return FUnknownPrivate::iidEqual (a, b);
}

// The template argument picks the base that the pointer is converted to, which matters for
// Handler, whose IComponentHandler2 part is at another address. No reference is added, since these
// objects' counts stay at 1.
template <typename Interface> tresult answer (Interface* object, void** result)
{
    *result = object;
    return kResultOk;
}
} // namespace

// The VST3 interfaces have no virtual destructors: nothing deletes the host's objects through them
// (the plug-in only releases its references).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

/** The host's objects the plug-in calls (they live as long as the instance; the counts of their
    references are the plug-in's business only) and the plug-in's objects. */
class Vst3TestHost::Objects
{
public:
    // Members are made in declaration order; the nested objects only keep the reference here and
    // use it later.
    explicit Objects (Vst3TestHost& o) : owner (o), application (*this), handler (*this), frame (*this) {}

    /** Offers the run loop where the host is made to offer it in its context. */
    class Application final : public Vst::IHostApplication
    {
    public:
        explicit Application (Objects& o) : objects (o) {}
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char* text = "Quorvalen test host";
            // Copies the terminating NUL too (i runs up to strlen); the text is far shorter than
            // String128's 128 characters.
            for (size_t i = 0; i <= std::strlen (text); ++i)
                name[i] = static_cast<Vst::TChar> (text[i]);
            return kResultOk;
        }
        // The host makes no objects for the plug-in, such as messages or attribute lists.
        tresult PLUGIN_API createInstance (TUID, TUID, void** result) override
        {
            *result = nullptr;
            return kNotImplemented;
        }
        tresult PLUGIN_API queryInterface (const TUID wanted, void** result) override
        {
            if (sameIid (wanted, FUnknown::iid) || sameIid (wanted, Vst::IHostApplication::iid))
                return answer<Vst::IHostApplication> (this, result);
            if (sameIid (wanted, Linux::IRunLoop::iid) && objects.owner.runLoopOffer == RunLoopOffer::hostContext)
                return answer<Linux::IRunLoop> (&objects.runLoop, result);
            *result = nullptr;
            return kNoInterface;
        }
        // Fixed counts: the object's life is that of Objects, not of the plug-in's references.
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

    private:
        Objects& objects;
    };

    /** Records every call. While a state load is under way its restartComponent fails, as the host
        cannot serve it then (Ardour 7.3's waits for the lock its load holds). Offers the run loop
        where the host is made to offer it here, as Ardour 7 does once it has made an editor. */
    class Handler final : public Vst::IComponentHandler, public Vst::IComponentHandler2
    {
    public:
        explicit Handler (Objects& o) : objects (o) {}
        tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return record ("beginEdit " + std::to_string (id)); }
        tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue) override
        {
            return record ("performEdit " + std::to_string (id));
        }
        tresult PLUGIN_API endEdit (Vst::ParamID id) override { return record ("endEdit " + std::to_string (id)); }
        // Not recorded here: the owner records it, and may refuse it.
        tresult PLUGIN_API restartComponent (int32 flags) override
        {
            return objects.owner.restartComponent (flags) ? kResultOk : kResultFalse;
        }
        tresult PLUGIN_API setDirty (TBool state) override { return record ("setDirty " + std::to_string (state)); }
        tresult PLUGIN_API requestOpenEditor (FIDString) override { return record ("requestOpenEditor"); }
        tresult PLUGIN_API startGroupEdit() override { return record ("startGroupEdit"); }
        tresult PLUGIN_API finishGroupEdit() override { return record ("finishGroupEdit"); }

        tresult PLUGIN_API queryInterface (const TUID wanted, void** result) override
        {
            if (sameIid (wanted, FUnknown::iid) || sameIid (wanted, Vst::IComponentHandler::iid))
                return answer<Vst::IComponentHandler> (this, result);
            if (sameIid (wanted, Vst::IComponentHandler2::iid))
                return answer<Vst::IComponentHandler2> (this, result);
            if (sameIid (wanted, Linux::IRunLoop::iid) && objects.owner.runLoopOffer == RunLoopOffer::componentHandler)
                return answer<Linux::IRunLoop> (&objects.runLoop, result);
            *result = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

    private:
        // Every recorded call is reported to the plug-in as successful.
        tresult record (std::string what)
        {
            objects.owner.record (std::move (what));
            return kResultOk;
        }
        Objects& objects;
    };

    /** The host's run loop for the plug-in's file descriptors and timers: the test's message loop. */
    class RunLoop final : public Linux::IRunLoop
    {
    public:
        // Drops the JUCE callbacks of any descriptors still registered; the timers' destructors
        // stop their timers.
        ~RunLoop()
        {
            for (const auto& entry : handlers)
                juce::LinuxEventLoop::unregisterFdCallback (entry.first);
        }
        // One JUCE callback for each descriptor, registered with its first handler; later handlers
        // for the same fd only join its list.
        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
        {
            if (handler == nullptr)
                return kInvalidArgument;
            auto& forFd = handlers[fd];
            if (forFd.empty())
            {
                juce::LinuxEventLoop::registerFdCallback (fd,
                                                          [this] (int ready)
                                                          {
                                                              // A copy, so a handler that unregisters itself
                                                              // inside onFDIsSet does not change the list being
                                                              // walked.
                                                              const auto toCall = handlers[ready];
                                                              for (auto* h : toCall)
                                                                  h->onFDIsSet (ready);
                                                          });
            }
            forFd.push_back (handler);
            return kResultTrue;
        }
        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
        {
            // Takes the handler off every descriptor; a descriptor left with no handler loses its
            // JUCE callback and its entry. An unknown handler changes nothing and still succeeds.
            for (auto it = handlers.begin(); it != handlers.end();)
            {
                auto& forFd = it->second;
                forFd.erase (std::remove (forFd.begin(), forFd.end(), handler), forFd.end());
                if (forFd.empty())
                {
                    juce::LinuxEventLoop::unregisterFdCallback (it->first);
                    it = handlers.erase (it);
                }
                else
                {
                    ++it;
                }
            }
            return kResultTrue;
        }
        tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
        {
            // A zero interval is refused rather than made a timer that fires on every pass.
            if (handler == nullptr || milliseconds == 0)
                return kInvalidArgument;
            // A std::list keeps each TimerCall, which is a juce::Timer, at one address; it is
            // built in place and starts at once. Registering a handler twice gives it two timers,
            // and unregisterTimer removes both.
            timers.emplace_back (handler, static_cast<int> (milliseconds));
            return kResultTrue;
        }
        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
        {
            timers.remove_if ([handler] (const TimerCall& t) { return t.handler == handler; });
            return kResultTrue;
        }
        tresult PLUGIN_API queryInterface (const TUID wanted, void** result) override
        {
            if (sameIid (wanted, FUnknown::iid) || sameIid (wanted, Linux::IRunLoop::iid))
                return answer<Linux::IRunLoop> (this, result);
            *result = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

    private:
        // Fires on JUCE's message thread, the loop the test pumps.
        struct TimerCall : private juce::Timer
        {
            TimerCall (Linux::ITimerHandler* h, int interval) : handler (h) { startTimer (interval); }
            ~TimerCall() override { stopTimer(); }
            void timerCallback() override { handler->onTimer(); }
            Linux::ITimerHandler* handler;
        };
        std::map<Linux::FileDescriptor, std::vector<Linux::IEventHandler*>> handlers;
        std::list<TimerCall> timers;
    };

    /** The editor's window: resizes the view as it asks (recorded), and offers the run loop. */
    class Frame final : public IPlugFrame
    {
    public:
        explicit Frame (Objects& o) : objects (o) {}
        tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
        {
            // Recorded before the arguments are checked, so resizesAskedFor counts even a call
            // with a null view or size.
            objects.owner.record ("resizeView");
            if (view == nullptr || size == nullptr)
                return kInvalidArgument;
            objects.window.setSize (size->getWidth(), size->getHeight());
            return view->onSize (size);
        }
        tresult PLUGIN_API queryInterface (const TUID wanted, void** result) override
        {
            if (sameIid (wanted, FUnknown::iid) || sameIid (wanted, IPlugFrame::iid))
                return answer<IPlugFrame> (this, result);
            // The frame offers the run loop whatever runLoopOffer says, so an open editor can
            // always reach it.
            if (sameIid (wanted, Linux::IRunLoop::iid))
                return answer<Linux::IRunLoop> (&objects.runLoop, result);
            *result = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }

    private:
        Objects& objects;
    };

    Vst3TestHost& owner;
    Application application;
    Handler handler;
    RunLoop runLoop;
    Frame frame;
    // The native window the editor is embedded in, through its X11 handle.
    juce::Component window;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<IPlugView> view;
    // Set only after both directions connected; the destructor disconnects only then.
    bool connected = false;
};
#pragma GCC diagnostic pop

// Each failure sets error and returns early, leaving the later members null; every method checks
// for that before use.
Vst3TestHost::Vst3TestHost (const juce::File& bundle, RunLoopOffer offer)
    : runLoopOffer (offer), objects (std::make_unique<Objects> (*this))
{
    const auto& module = moduleOf (bundle);
    if (module.factory == nullptr)
    {
        error = module.error;
        return;
    }
    auto& o = *objects;
    // The loop ends with the first class of the audio effect category whose instance is made;
    // classes that fail are skipped.
    for (int32 i = 0; i < module.factory->countClasses() && o.component == nullptr; ++i)
    {
        PClassInfo info;
        if (module.factory->getClassInfo (i, &info) != kResultOk ||
            std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;
        Vst::IComponent* made = nullptr;
        if (module.factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&made)) ==
            kResultOk)
            o.component = owned (made);
    }
    if (o.component == nullptr || o.component->initialize (&o.application) != kResultOk)
    {
        error = "no audio effect component";
        return;
    }
    TUID controllerId;
    Vst::IEditController* made = nullptr;
    if (o.component->getControllerClassId (controllerId) != kResultOk ||
        module.factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&made)) !=
            kResultOk ||
        made == nullptr)
    {
        error = "no edit controller";
        return;
    }
    o.controller = owned (made);
    if (o.controller->initialize (&o.application) != kResultOk)
    {
        error = "the edit controller did not initialise";
        return;
    }
    // FUnknownPtr asks each object for IConnectionPoint; null if it has none.
    FUnknownPtr<Vst::IConnectionPoint> componentPoint (o.component), controllerPoint (o.controller);
    if (componentPoint == nullptr || controllerPoint == nullptr ||
        componentPoint->connect (controllerPoint) != kResultOk ||
        controllerPoint->connect (componentPoint) != kResultOk)
    {
        error = "the component and the edit controller did not connect";
        return;
    }
    o.connected = true;
    // The handler is given only once the pair is connected, and shownBypass starts as the
    // controller's value.
    o.controller->setComponentHandler (&o.handler);
    shownBypass = getBypassValue();
}

// The editor is detached and its frame taken away before its window leaves the desktop; the
// handler is cleared before disconnecting and terminating, and the controller terminates before
// the component.
Vst3TestHost::~Vst3TestHost()
{
    auto& o = *objects;
    if (o.view != nullptr)
    {
        o.view->removed();
        o.view->setFrame (nullptr);
        o.view = nullptr;
        o.window.removeFromDesktop();
    }
    if (o.controller != nullptr)
        o.controller->setComponentHandler (nullptr);
    if (o.connected)
    {
        FUnknownPtr<Vst::IConnectionPoint> componentPoint (o.component), controllerPoint (o.controller);
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }
    if (o.controller != nullptr)
        o.controller->terminate();
    if (o.component != nullptr)
        o.component->terminate();
    o.controller = nullptr;
    o.component = nullptr;
}

// An empty block means no component or a failed getState; the bytes are copied out of the stream
// into the block.
juce::MemoryBlock Vst3TestHost::getComponentState()
{
    if (objects->component == nullptr)
        return {};
    auto stream = owned (new MemoryStream());
    if (objects->component->getState (stream) != kResultOk)
        return {};
    return {stream->getData(), static_cast<size_t> (stream->getSize())};
}

bool Vst3TestHost::loadState (const juce::MemoryBlock& state)
{
    auto& o = *objects;
    if (o.component == nullptr || o.controller == nullptr)
        return false;
    // A private copy, since the stream is given a non-const pointer to these bytes.
    juce::MemoryBlock bytes (state);
    auto stream = owned (new MemoryStream (bytes.getData(), static_cast<TSize> (bytes.getSize())));
    // Held across both readers: restartComponent from any other thread waits here until the load
    // returns. loading is set inside the lock, so each call recorded meanwhile is marked as made
    // during the load.
    const std::lock_guard<std::mutex> wholeLoad (loadMutex);
    loadingThread = std::this_thread::get_id();
    loading = true;
    // The component and the controller each read the same state from its first byte, so the stream
    // is rewound before each.
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    const auto componentResult = o.component->setState (stream);
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    const auto controllerResult = o.controller->setComponentState (stream);
    // loading is cleared before the lock is released, so a call that was waiting for the lock is
    // recorded as after the load.
    loading = false;
    loadingThread = std::thread::id();
    // The component must accept the state; a controller that does not read it (kNotImplemented)
    // still counts as a successful load.
    return componentResult == kResultOk && (controllerResult == kResultOk || controllerResult == kNotImplemented);
}

namespace
{
/** The id of the parameter the controller flags as its bypass, if any. */
bool findBypass (Vst::IEditController& controller, Vst::ParamID& id)
{
    // The first parameter flagged kIsBypass is taken.
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info{};
        if (controller.getParameterInfo (i, info) == kResultOk && (info.flags & Vst::ParameterInfo::kIsBypass) != 0)
        {
            id = info.id;
            return true;
        }
    }
    return false;
}
} // namespace

double Vst3TestHost::getBypassValue()
{
    Vst::ParamID id = 0;
    // -1.0 for no controller or no bypass parameter, outside the normalized 0 to 1 range.
    if (objects->controller == nullptr || ! findBypass (*objects->controller, id))
        return -1.0;
    return objects->controller->getParamNormalized (id);
}

bool Vst3TestHost::setBypassValue (double value)
{
    Vst::ParamID id = 0;
    const bool set = objects->controller != nullptr && findBypass (*objects->controller, id) &&
                     objects->controller->setParamNormalized (id, value) == kResultOk;
    // Refreshed even when setting failed, so it always shows what the controller holds.
    shownBypass = getBypassValue();
    return set;
}

// On the loading thread mid-load the call is recorded and refused without touching loadMutex,
// which it already holds. From another thread it waits for the load: a message-thread notice sent
// while a loader thread reads the state blocks, then is recorded with duringStateLoad false and
// counts in valuesChangedNotices (false).
bool Vst3TestHost::restartComponent (int flags)
{
    const auto what = "restartComponent " + std::to_string (flags);
    // Ardour's handler takes the lock its load holds: from inside the load it would wait for itself.
    if (loading.load() && loadingThread.load() == std::this_thread::get_id())
    {
        record (what);
        return false;
    }
    const std::lock_guard<std::mutex> afterTheLoad (loadMutex);
    record (what);
    // Only a values-changed flag makes the host read the bypass again, which is what
    // getShownBypassValue then shows.
    if ((flags & Vst::kParamValuesChanged) != 0)
        shownBypass = getBypassValue();
    return true;
}

namespace
{
// True for a restartComponent record whose number has the values-changed bit; other records such
// as "beginEdit 5" lack the prefix and never reach stoi.
bool isValuesChangedNotice (const HostCall& call)
{
    const std::string prefix = "restartComponent ";
    return call.what.rfind (prefix, 0) == 0 &&
           (std::stoi (call.what.substr (prefix.size())) & Vst::kParamValuesChanged) != 0;
}
} // namespace

// Counts notices recorded only during loads, or only outside them, as asked.
int Vst3TestHost::valuesChangedNotices (bool duringStateLoad) const
{
    int count = 0;
    for (const auto& call : getCalls())
        if (call.duringStateLoad == duringStateLoad && isValuesChangedNotice (call))
            ++count;
    return count;
}

// The thread descriptions of the notices that came off hostThread; an empty vector means each came
// on it.
std::vector<std::string> Vst3TestHost::valuesChangedNoticesOffTheHostThread() const
{
    std::vector<std::string> threads;
    for (const auto& call : getCalls())
        if (isValuesChangedNotice (call) && ! call.onHostThread)
            threads.push_back (call.thread);
    return threads;
}

bool Vst3TestHost::openEditor()
{
    auto& o = *objects;
    // Refuses when there is no controller or an editor is already open.
    if (o.controller == nullptr || o.view != nullptr)
        return false;
    o.view = owned (o.controller->createView (Vst::ViewType::kEditor));
    if (o.view == nullptr || o.view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
        return false;
    ViewRect size;
    // A view that reports no positive size gets a 400 x 300 window.
    if (o.view->getSize (&size) == kResultOk && size.getWidth() > 0 && size.getHeight() > 0)
        o.window.setSize (size.getWidth(), size.getHeight());
    else
        o.window.setSize (400, 300);
    // The window goes onto the desktop first, since only then does it have a native handle to
    // attach to.
    o.window.addToDesktop (0);
    // The frame is set before attached, so the view can already ask for a resize or the run loop
    // from inside attached.
    o.view->setFrame (&o.frame);
    return o.view->attached (o.window.getWindowHandle(), kPlatformTypeX11EmbedWindowID) == kResultOk;
}

// Returns a copy, so the caller walks it without holding callsMutex while other threads record.
std::vector<HostCall> Vst3TestHost::getCalls() const
{
    const std::lock_guard<std::mutex> guard (callsMutex);
    return calls;
}

void Vst3TestHost::record (std::string what)
{
    // pthread names take at most 16 bytes with the NUL; on failure the name is left empty, giving
    // for example thread 1234 "".
    char name[16] = {};
    if (::pthread_getname_np (::pthread_self(), name, sizeof (name)) != 0)
        name[0] = '\0';
    const auto thread = "thread " + std::to_string (::gettid()) + " \"" + name + "\"";
    const std::lock_guard<std::mutex> guard (callsMutex);
    // loading is read when the call is recorded, and onHostThread compares the caller's id with
    // hostThread.
    calls.push_back ({std::move (what), loading.load(), std::this_thread::get_id() == hostThread, thread});
}
} // namespace vst3host
