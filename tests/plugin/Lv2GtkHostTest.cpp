// The LV2 UI in a GTK 3 host on the system's lilv and suil, embedded as jalv.gtk3 embeds it: the
// host takes the first UI that suil says it can embed in GTK 3 (the X11 UI), and suil's
// X11-in-GTK-3 wrapper puts the UI's window into a GtkSocket of the host's window, sized by the
// window's size hints and the UI's resize requests. The meters' view shows in the host's window; a
// drag of its corner handle makes the host's window larger; a larger host window reaches the view,
// which fills it; and it goes when the window closes, without an X error (GTK's handler would end
// the host). A host that never runs the plug-in (as Qtractor with its transport stopped) hears of
// the user's edit in the settings through the UI's write of the edits port, and of nothing else.
// The preferences, opened over the meters, leave the meters drawn when they close. A host window
// that stays larger than the meters ask for never shows beside them, from a change on; and in a
// host that embeds the X11 UI in an X window of its own (as Qtractor does), which it sizes as it
// likes and the UI's window never, the UI's window is that window's size after every change.

// GoogleTest before Xlib, whose macros (None, Bool) would break its names.
#include <gtest/gtest.h>

#include "DesktopRobot.h"
#include "Lv2TestHost.h"
#include "OpenboxSession.h"
#include "PrivateXServer.h"
#include "support/BareXServer.h"
#include "support/LeftoverChildren.h"
#include "support/RaceRounds.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lv2gtkhost
{
using namespace lv2testhost;

constexpr double hostSampleRate = 48000.0;
constexpr auto timeout = std::chrono::seconds (20);

/** Runs GTK's main loop until `done` holds or the time is up; true when it held. */
template <typename Condition> bool pumpUntil (Condition done, std::chrono::milliseconds limit = timeout)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (! done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        while (gtk_events_pending() != 0)
            gtk_main_iteration_do (FALSE);
        g_usleep (5000);
    }
    return true;
}

/** Ignores the X errors of GDK's connection while it lives: the test's own questions about windows
    that other programs (the plug-in, the window manager) may destroy at any moment. GDK's handler
    would end the test on them. */
class IgnoredXErrors
{
public:
    IgnoredXErrors() { gdk_x11_display_error_trap_push (gdk_display_get_default()); }
    ~IgnoredXErrors() { gdk_x11_display_error_trap_pop_ignored (gdk_display_get_default()); }

    IgnoredXErrors (const IgnoredXErrors&) = delete;
    IgnoredXErrors& operator= (const IgnoredXErrors&) = delete;
};

/** An X window's place on the screen and size. */
struct Area
{
    int x = 0, y = 0, width = 0, height = 0;
};

std::string describeArea (const Area& area)
{
    return std::to_string (area.width) + " x " + std::to_string (area.height) + " at " + std::to_string (area.x) +
           ", " + std::to_string (area.y);
}

/** The innermost mapped window in `outer` at its middle: the embedded UI's window when it shows
    there. */
std::optional<std::pair<Window, Area>> innermostWindowIn (Display* display, Window outer)
{
    const IgnoredXErrors ignoredErrors;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (display, outer, &attributes) == 0)
        return std::nullopt;
    const Window root = DefaultRootWindow (display);
    int centreX = 0, centreY = 0;
    Window child = 0;
    XTranslateCoordinates (display, outer, root, attributes.width / 2, attributes.height / 2, &centreX, &centreY,
                           &child);
    // Down from the outer window itself: a window that covers it (the preferences) is not in it.
    Window window = outer;
    int x = 0, y = 0;
    while (XTranslateCoordinates (display, root, window, centreX, centreY, &x, &y, &child) != 0 && child != 0)
        window = child;
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return std::nullopt;
    Area area{0, 0, attributes.width, attributes.height};
    XTranslateCoordinates (display, window, root, 0, 0, &area.x, &area.y, &child);
    return std::make_pair (window, area);
}

/** True when the screen shows more than a few colours in the area: something painted it (the
    needles, their scales and lamps), not an empty window's background. */
bool isPainted (Display* display, const Area& area)
{
    XImage* image =
        XGetImage (display, DefaultRootWindow (display), area.x, area.y, static_cast<unsigned int> (area.width),
                   static_cast<unsigned int> (area.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    std::set<unsigned long> colours;
    for (int y = 0; y < area.height && colours.size() < 16; y += 3)
        for (int x = 0; x < area.width && colours.size() < 16; x += 3)
            colours.insert (XGetPixel (image, x, y));
    XDestroyImage (image);
    return colours.size() >= 16;
}

struct SuilHostDeleter
{
    void operator() (SuilHost* host) const { suil_host_free (host); }
};

/** The plug-in instantiated on lilv, as a host has it, with the features a host gives its UI. Its
    state is saved and loaded as a host does for an LV2 preset; it plays a tone once asked to, and
    stops when the object goes. */
class HostedPlugin
{
public:
    HostedPlugin()
    {
        plugin = findPlugin (*world);
        if (plugin == nullptr)
        {
            failure = std::string ("no plug-in in ") + QV_PLUGIN_LV2_BUNDLE;
            return;
        }
        instance.reset (lilv_plugin_instantiate (plugin, hostSampleRate, pluginFeatures));
        if (instance == nullptr)
            failure = "the plug-in did not instantiate";
        else
            instanceAccess = {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance.get())};
    }

    /** The plug-in stops playing. */
    ~HostedPlugin()
    {
        if (audioThread.joinable())
        {
            playing = false;
            audioThread.join();
            lilv_instance_deactivate (instance.get());
        }
    }

    HostedPlugin (const HostedPlugin&) = delete;
    HostedPlugin& operator= (const HostedPlugin&) = delete;

    /** The host plays a 997 Hz tone through the plug-in from now on, its level swelling and
        falling between -26 and -5 dBFS 0.7 times a second, a block at a time at the pace of its
        sample rate, on an audio thread of its own: the meters keep moving, and keep repainting. */
    void play()
    {
        ports = std::make_unique<ConnectedPorts> (*world, *plugin, *instance, urids, blockLength);
        lilv_instance_activate (instance.get());
        playing = true;
        audioThread = std::thread (
            [this]
            {
                const auto blockTime = std::chrono::microseconds (1000000LL * blockLength / 48000);
                auto next = std::chrono::steady_clock::now();
                for (long sample = 0; playing.load(); sample += blockLength)
                {
                    for (auto& channel : ports->audioIn)
                        for (int i = 0; i < blockLength; ++i)
                        {
                            const double t = static_cast<double> (sample + i) / hostSampleRate;
                            channel[static_cast<size_t> (i)] =
                                static_cast<float> ((0.05 + 0.25 * (1.0 + std::sin (2.0 * M_PI * 0.7 * t))) *
                                                    std::sin (2.0 * M_PI * 997.0 * t));
                        }
                    ports->prepareAtoms();
                    {
                        const std::lock_guard<std::mutex> running (runMutex);
                        lilv_instance_run (instance.get(), static_cast<uint32_t> (blockLength));
                    }
                    next += blockTime;
                    std::this_thread::sleep_until (next);
                }
            });
    }

    /** The properties of a saved state, by key: value and type. */
    using SavedState = std::map<uint32_t, std::pair<std::string, uint32_t>>;

    /** The plug-in's state as a host saves it into an LV2 preset, through the plug-in's state
        interface; empty when it has none. */
    SavedState saveState()
    {
        SavedState saved;
        if (const auto* state = stateInterface(); state != nullptr)
            state->save (
                lilv_instance_get_handle (instance.get()),
                [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
                {
                    (*static_cast<SavedState*> (handle))[key] = {std::string (static_cast<const char*> (value), size),
                                                                 type};
                    return LV2_STATE_SUCCESS;
                },
                &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        return saved;
    }

    /** Loads a saved state as a host loads an LV2 preset, on its UI thread, with the plug-in's
        runs held off meanwhile (as Ardour holds its process lock); true when the plug-in took it. */
    bool restoreState (const SavedState& saved)
    {
        const std::lock_guard<std::mutex> running (runMutex);
        const auto* state = stateInterface();
        return state != nullptr && state->restore (
                                       lilv_instance_get_handle (instance.get()),
                                       [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type,
                                           uint32_t* flags) -> const void*
                                       {
                                           const auto& properties = *static_cast<const SavedState*> (handle);
                                           const auto it = properties.find (key);
                                           if (it == properties.end())
                                               return nullptr;
                                           *size = it->second.first.size();
                                           *type = it->second.second;
                                           *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                                           return it->second.first.data();
                                       },
                                       const_cast<SavedState*> (&saved), LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                       nullptr) == LV2_STATE_SUCCESS;
    }

    std::string failure; // empty while all went well

protected:
    /** The plug-in's first UI that suil can embed in (or show as) a UI of this type, and the UI
        type it has; null when there is none. Its resource is loaded. */
    std::pair<const LilvUI*, const LilvNode*> uiFor (const char* containerType)
    {
        if (uis == nullptr)
            uis.reset (lilv_plugin_get_uis (plugin));
        LilvNode* container = lilv_new_uri (world.get(), containerType);
        const LilvUI* ui = nullptr;
        const LilvNode* uiType = nullptr;
        LILV_FOREACH (uis, it, uis.get())
        {
            const LilvUI* candidate = lilv_uis_get (uis.get(), it);
            if (lilv_ui_is_supported (candidate, suil_ui_supported, container, &uiType) != 0)
            {
                ui = candidate;
                break;
            }
        }
        lilv_node_free (container);
        if (ui != nullptr)
            lilv_world_load_resource (world.get(), lilv_ui_get_uri (ui));
        return {ui, uiType};
    }

    /** The UI made by suil in a UI of that type, with these features: null when it fails. */
    SuilInstance* makeUi (SuilHost* host, const char* containerType, const LilvUI* ui, const LilvNode* uiType,
                          const LV2_Feature* const* features)
    {
        char* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
        char* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        auto* made =
            suil_instance_new (host, nullptr, containerType, pluginUri, lilv_node_as_uri (lilv_ui_get_uri (ui)),
                               lilv_node_as_uri (uiType), bundlePath, binaryPath, features);
        lilv_free (binaryPath);
        lilv_free (bundlePath);
        return made;
    }

    struct UisDeleter
    {
        void operator() (LilvUIs* list) const { lilv_uis_free (list); }
    };

    World world = loadBundle();
    const LilvPlugin* plugin = nullptr;
    std::unique_ptr<LilvUIs, UisDeleter> uis;
    UridMap urids;
    float sampleRate = static_cast<float> (hostSampleRate);
    int32_t blockLength = 512, minBlockLength = 1;
    const LV2_URID intType = urids.map (LV2_ATOM__Int);
    const LV2_Options_Option options[5] = {
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockLength},
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength},
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType,
         &blockLength},
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float),
         &sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options)};
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* pluginFeatures[4] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};
    LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, nullptr};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    Instance instance;

private:
    const LV2_State_Interface* stateInterface() const
    {
        return instance != nullptr ? static_cast<const LV2_State_Interface*> (
                                         lilv_instance_get_extension_data (instance.get(), LV2_STATE__interface))
                                   : nullptr;
    }

    std::unique_ptr<ConnectedPorts> ports;
    std::atomic<bool> playing{false};
    std::mutex runMutex;
    std::thread audioThread;
};

/** The plug-in and its UI embedded by suil in a GTK 3 window of the host's, as jalv.gtk3 has them:
    the host takes the first UI that suil can embed in GTK 3. The window is shown; it goes, and
    then the UI, as the host closes them, when the object goes. */
class EmbeddedUi : public HostedPlugin
{
public:
    EmbeddedUi()
    {
        if (! failure.empty())
            return;
        const auto [ui, uiType] = uiFor (LV2_UI__Gtk3UI);
        if (ui == nullptr)
        {
            failure = "no UI that suil embeds in GTK 3";
            return;
        }
        suilHost.reset (suil_host_new ([] (SuilController, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr,
                                       nullptr, nullptr));
        suilInstance = makeUi (suilHost.get(), LV2_UI__Gtk3UI, ui, uiType, uiFeatures);
        if (suilInstance == nullptr)
        {
            failure = "suil did not embed the UI";
            return;
        }

        window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
        gtk_container_add (GTK_CONTAINER (window), socketWidget());
        gtk_widget_show_all (window);
        hostWindow = GDK_WINDOW_XID (gtk_widget_get_window (window));
    }

    /** Closed as the host closes it: the window with the socket goes, then the UI, and then the
        plug-in stops playing. */
    ~EmbeddedUi()
    {
        if (window != nullptr)
            gtk_widget_destroy (window);
        if (suilInstance != nullptr)
            suil_instance_free (suilInstance);
        int rounds = 0;
        EXPECT_TRUE (pumpUntil ([&] { return ++rounds > 20; }));
        if (gdk_display_get_default() != nullptr)
            XSync (GDK_DISPLAY_XDISPLAY (gdk_display_get_default()), False);
    }

    GtkWidget* socketWidget() const { return static_cast<GtkWidget*> (suil_instance_get_widget (suilInstance)); }

    GtkWidget* window = nullptr;
    Window hostWindow = 0;

private:
    const LV2_Feature* uiFeatures[5] = {&mapFeature, &instanceAccess, &optionsFeature, &idleFeature, nullptr};
    std::unique_ptr<SuilHost, SuilHostDeleter> suilHost;
    SuilInstance* suilInstance = nullptr;
};

/** How a host that embeds the UI's X window in an X window of its own (as Qtractor does) answers
    the UI's resize requests. The host never sizes the UI's window, and takes the first request, the
    one the UI makes as it opens, as its window's size at once. */
enum class HostWindowAnswer
{
    /** At its next turn, the larger of the asked size and the size it opened at, on each side:
        Qtractor's window, whose least size is that of the UI it opened. */
    largerOfAskedAndOpening,
    /** The asked size, after twelve of the UI's idle calls: it shrinks to a shorter meter type some
        time after the UI has filled its window. */
    askedSizeLate,
    /** None: it keeps the size it opened at. */
    keepsItsSize,
};

/** The plug-in, and its X11 UI in an X window of the host's own (made by suil, which passes the
    host's ui:parent and ui:resize on as they are), opened and closed as often as the test likes.
    The host calls the UI's idle interface 30 times a second while GTK's loop runs; its window,
    a top-level one at 20, 20, has a background of the test's colour (hostColour), which the server
    shows wherever the UI's window does not cover it. */
class OwnWindowHost : public HostedPlugin
{
public:
    static constexpr unsigned long hostColour = 0xff00ff;

    explicit OwnWindowHost (HostWindowAnswer answerIn) : answer (answerIn)
    {
        if (failure.empty())
            suilHost.reset (suil_host_new ([] (SuilController, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr,
                                           nullptr, nullptr));
    }

    ~OwnWindowHost() { close(); }

    /** Opens the UI in a host window made anew, shown once the UI has made its window: empty when
        the UI shows there, else what failed. */
    std::string open()
    {
        if (! failure.empty())
            return failure;
        close();
        const auto [ui, uiType] = uiFor (LV2_UI__X11UI);
        if (ui == nullptr)
            return "no X11 UI";

        const Window root = DefaultRootWindow (display);
        hostWindow = XCreateSimpleWindow (display, root, 20, 20, 1, 1, 0, 0, hostColour);
        XSync (display, False); // there for the UI's own connection
        opening.reset();
        pending.reset();
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*> (hostWindow)};
        const LV2_Feature* features[] = {&mapFeature,    &instanceAccess, &optionsFeature, &idleFeature,
                                         &parentFeature, &resizeFeature,  nullptr};
        suilInstance = makeUi (suilHost.get(), LV2_UI__X11UI, ui, uiType, features);
        if (suilInstance == nullptr)
            return "suil did not make the UI";
        uiWindow = static_cast<Window> (reinterpret_cast<uintptr_t> (suil_instance_get_widget (suilInstance)));
        idleInterface = static_cast<const LV2UI_Idle_Interface*> (
            suil_instance_extension_data (suilInstance, LV2_UI__idleInterface));
        if (idleInterface == nullptr)
            return "the UI has no idle interface";
        XMapWindow (display, hostWindow);
        XFlush (display);
        idleSource = g_timeout_add (1000 / 30, callIdle, this);
        return opening.has_value() ? std::string() : "the UI asked for no size as it opened";
    }

    /** Closes the UI, then the host's window. */
    void close()
    {
        for (auto* source : {&idleSource, &applyPendingSource})
            if (*source != 0)
                g_source_remove (std::exchange (*source, 0u));
        if (suilInstance != nullptr)
            suil_instance_free (suilInstance);
        suilInstance = nullptr;
        if (hostWindow != 0)
        {
            XDestroyWindow (display, hostWindow);
            XSync (display, False);
        }
        hostWindow = uiWindow = 0;
        pending.reset();
    }

    /** Whether the host has yet to answer a request. */
    bool answerPending() const { return pending.has_value(); }

    /** The UI's idle calls so far. */
    long idleCalls() const { return idleCallCount; }

    Window hostWindow = 0, uiWindow = 0;

private:
    static int requestSize (LV2UI_Feature_Handle handle, int width, int height)
    {
        auto& self = *static_cast<OwnWindowHost*> (handle);
        if (! self.opening.has_value())
        {
            self.opening = {width, height};
            self.resizeHostWindow (width, height);
            return 0;
        }
        switch (self.answer)
        {
        case HostWindowAnswer::largerOfAskedAndOpening:
            self.pending = {std::max (width, self.opening->first), std::max (height, self.opening->second)};
            if (self.applyPendingSource == 0)
                self.applyPendingSource = g_idle_add (applyPending, &self);
            break;
        case HostWindowAnswer::askedSizeLate:
            self.pending = {width, height};
            self.answerDueAt = self.idleCallCount + 12;
            break;
        case HostWindowAnswer::keepsItsSize:
            break;
        }
        return 0;
    }

    static gboolean applyPending (gpointer data)
    {
        auto& self = *static_cast<OwnWindowHost*> (data);
        self.applyPendingSource = 0;
        self.answerNow();
        return FALSE;
    }

    static gboolean callIdle (gpointer data)
    {
        auto& self = *static_cast<OwnWindowHost*> (data);
        self.idleInterface->idle (suil_instance_get_handle (self.suilInstance));
        ++self.idleCallCount;
        if (self.answer == HostWindowAnswer::askedSizeLate && self.idleCallCount >= self.answerDueAt)
            self.answerNow();
        return TRUE;
    }

    void answerNow()
    {
        if (pending.has_value())
            resizeHostWindow (pending->first, pending->second);
        pending.reset();
    }

    void resizeHostWindow (int width, int height)
    {
        XResizeWindow (display, hostWindow, static_cast<unsigned int> (width), static_cast<unsigned int> (height));
        XFlush (display);
    }

    const HostWindowAnswer answer;
    Display* const display = GDK_DISPLAY_XDISPLAY (gdk_display_get_default());
    std::unique_ptr<SuilHost, SuilHostDeleter> suilHost;
    SuilInstance* suilInstance = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Resize resize{this, requestSize};
    LV2_Feature parentFeature{LV2_UI__parent, nullptr};
    const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
    std::optional<std::pair<int, int>> opening, pending;
    guint idleSource = 0, applyPendingSource = 0;
    long idleCallCount = 0, answerDueAt = 0;
};

class Lv2GtkHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (gdk_display_get_default() == nullptr || GDK_IS_X11_DISPLAY (gdk_display_get_default()) == 0)
            GTEST_SKIP() << "needs an X server: run under xvfb-run";
        display = GDK_DISPLAY_XDISPLAY (gdk_display_get_default());
    }

    Display* display = nullptr;
};

TEST_F (Lv2GtkHost, ShowsTheMetersGrowsWithTheirCornerHandleLetsThemFillALargerWindowAndClosesCleanly)
{
    EmbeddedUi ui;
    ASSERT_TRUE (ui.failure.empty()) << ui.failure;

    // The view's own window inside the host's, painted.
    std::optional<std::pair<Window, Area>> view;
    const auto viewIsShown = [&]
    {
        view = innermostWindowIn (display, ui.hostWindow);
        return view.has_value() && view->first != ui.hostWindow && view->second.width > 100 &&
               isPainted (display, view->second);
    };
    EXPECT_TRUE (pumpUntil (viewIsShown)) << "the meters did not show in the host's window";
    const Area first = view.has_value() ? view->second : Area{};
    auto* socketWidget = ui.socketWidget();
    GtkAllocation socket{};
    const auto socketHolds = [&] (int width, int height)
    {
        gtk_widget_get_allocation (socketWidget, &socket);
        return viewIsShown() && socket.width >= width && socket.height >= height &&
               view->second.width == socket.width && view->second.height == socket.height;
    };
    const auto describe = [&]
    {
        return "view " + std::to_string (view.has_value() ? view->second.width : 0) + " x " +
               std::to_string (view.has_value() ? view->second.height : 0) + " in a socket of " +
               std::to_string (socket.width) + " x " + std::to_string (socket.height) + " (first " +
               std::to_string (first.width) + " x " + std::to_string (first.height) + ")";
    };

    // The view's corner handle (its bottom right 18 x 18 pixels) dragged 150 pixels to the right:
    // the meters ask for more room, in their shape, and the host's window grows to give it. A drag
    // that comes before the view takes input is lost, as a user's would be: the user tries again.
    bool grew = false;
    for (int attempt = 0; attempt < 5 && ! grew; ++attempt)
    {
        const int handleX = view->second.x + view->second.width - 9, handleY = view->second.y + view->second.height - 9;
        XTestFakeMotionEvent (display, -1, handleX, handleY, CurrentTime);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        for (int step = 1; step <= 10; ++step)
        {
            XTestFakeMotionEvent (display, -1, handleX + 15 * step, handleY, CurrentTime);
            XFlush (display);
            int rounds = 0;
            pumpUntil ([&] { return ++rounds > 3; });
        }
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        grew = pumpUntil ([&] { return socketHolds (first.width + 100, first.height + 20); });
    }
    EXPECT_TRUE (grew) << describe();
    const Area dragged = view.has_value() ? view->second : Area{};

    // The host's window made larger again, as its user drags its frame: the view fills the socket.
    gtk_window_resize (GTK_WINDOW (ui.window), dragged.width + 300, dragged.height + 100);
    EXPECT_TRUE (pumpUntil ([&] { return socketHolds (dragged.width + 300, dragged.height + 100); })) << describe();
}

/** The preferences' window on the screen, and its area: the top-level window with that title, if
    one shows (also inside a window manager's frame). */
std::optional<std::pair<Window, Area>> prefsWindowOnScreen (Display* display)
{
    const IgnoredXErrors ignoredErrors;
    const Window root = DefaultRootWindow (display);
    const auto childrenOf = [display] (Window parent)
    {
        std::vector<Window> list;
        Window rootReturn = 0, parentReturn = 0, *children = nullptr;
        unsigned int numChildren = 0;
        if (XQueryTree (display, parent, &rootReturn, &parentReturn, &children, &numChildren) != 0)
            list.assign (children, children + numChildren);
        if (children != nullptr)
            XFree (children);
        return list;
    };
    const auto shownWithTitle = [display] (Window window)
    {
        XWindowAttributes attributes{};
        XTextProperty name{};
        bool matches = false;
        if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
            XGetWMName (display, window, &name) != 0 && name.value != nullptr)
            matches = std::string (reinterpret_cast<const char*> (name.value), name.nitems) == "Quorvalen Preferences";
        if (name.value != nullptr)
            XFree (name.value);
        return matches;
    };

    std::vector<Window> candidates = childrenOf (root);
    for (const auto frame : childrenOf (root))
        for (const auto child : childrenOf (frame))
            candidates.push_back (child);
    for (const auto window : candidates)
    {
        if (! shownWithTitle (window))
            continue;
        XWindowAttributes attributes{};
        XGetWindowAttributes (display, window, &attributes);
        Area area{0, 0, attributes.width, attributes.height};
        Window child = 0;
        XTranslateCoordinates (display, window, root, 0, 0, &area.x, &area.y, &child);
        return std::make_pair (window, area);
    }
    return std::nullopt;
}

/** The size a window asks for in its size hints (the base size), if it states one. */
std::optional<std::pair<int, int>> baseSizeOf (Display* display, Window window)
{
    const IgnoredXErrors ignoredErrors;
    XSizeHints hints{};
    long supplied = 0;
    if (window == 0 || XGetWMNormalHints (display, window, &hints, &supplied) == 0 || (hints.flags & PBaseSize) == 0)
        return std::nullopt;
    return std::make_pair (hints.base_width, hints.base_height);
}

/** Whether a pop-up menu shows: a viewable window that no window manager would manage. */
bool popupMenuShows (Display* display)
{
    const IgnoredXErrors ignoredErrors;
    const Window root = DefaultRootWindow (display);
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    bool shows = false;
    if (XQueryTree (display, root, &rootReturn, &parent, &children, &numChildren) != 0)
        for (unsigned int i = 0; i < numChildren && ! shows; ++i)
        {
            XWindowAttributes attributes{};
            shows = XGetWindowAttributes (display, children[i], &attributes) != 0 &&
                    attributes.map_state == IsViewable && attributes.override_redirect != 0 && attributes.width > 50;
        }
    if (children != nullptr)
        XFree (children);
    return shows;
}

/** The share of the area's pixels on the screen in the preferences' background colour. */
double shareOfPreferencesGrey (Display* display, const Area& area)
{
    const IgnoredXErrors ignoredErrors;
    XImage* image =
        XGetImage (display, DefaultRootWindow (display), area.x, area.y, static_cast<unsigned int> (area.width),
                   static_cast<unsigned int> (area.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return 1.0;
    constexpr unsigned long preferencesGrey = 0x555555; // the dialog's background, 85 per channel
    long grey = 0;
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            grey += (XGetPixel (image, x, y) & 0xffffff) == preferencesGrey ? 1 : 0;
    XDestroyImage (image);
    return static_cast<double> (grey) / (static_cast<double> (area.width) * area.height);
}

/** Presses and releases a key as the user does, `times` times. */
void pressKey (Display* display, KeySym key, int times = 1)
{
    const KeyCode code = XKeysymToKeycode (display, key);
    for (int i = 0; i < times; ++i)
    {
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
    }
    XFlush (display);
}

/** Clicks there with the left button. */
void click (Display* display, int x, int y, int times = 1)
{
    XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
    for (int i = 0; i < times; ++i)
    {
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
    }
    XFlush (display);
}

// While a tone plays, the user opens the preferences over the meters, changes the meter type to
// EBU R 128 on the Type page (the meters are rebuilt, at another size, under the preferences) and
// closes the preferences: the meters show again at once, all of them, round after round. The
// pointer stays off the meters meanwhile (it would make them draw again).
TEST_F (Lv2GtkHost, TheMetersShowAgainWhenThePreferencesThatCoveredThemCloseAfterATypeChange)
{
    // A window manager that frames the windows: the preferences' window goes with its frame, and
    // the server tells the meters that they show again only then.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("qv-lv2-gtk-openbox-" + juce::String (::getpid()), "", false);
    ASSERT_TRUE (folder.createDirectory());
    const auto openbox = std::make_unique<OpenboxSession> (std::getenv ("DISPLAY"), folder, 1);
    ASSERT_TRUE (openbox->isReady()) << "openbox did not start: " << openbox->getLog();

    EmbeddedUi ui;
    ASSERT_TRUE (ui.failure.empty()) << ui.failure;
    ui.play();
    // The preferences open in the middle of the screen: the host's window lies under them.
    const int screenWidth = DisplayWidth (display, DefaultScreen (display));
    const int screenHeight = DisplayHeight (display, DefaultScreen (display));
    gtk_window_move (GTK_WINDOW (ui.window), screenWidth / 2 - 260, screenHeight / 2 - 100);

    std::optional<std::pair<Window, Area>> view;
    const auto viewArea = [&]
    {
        view = innermostWindowIn (display, ui.hostWindow);
        return view.has_value() && view->first != ui.hostWindow ? view->second : Area{};
    };
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            const auto area = viewArea();
            return area.width > 100 && area.x >= screenWidth / 2 - 260 && isPainted (display, area);
        }))
        << "the meters did not show in the host's window";
    const auto viewWindow = [&] { return view.has_value() ? view->first : Window{}; };
    viewArea();
    ASSERT_TRUE (baseSizeOf (display, viewWindow()).has_value())
        << "the view states no size in its window's size hints";

    // The meter type list of the Type page, its items in the page's order: the Type IIa BBC scale
    // (the first type) is the third, EBU R 128 the seventh.
    constexpr int bbcToEbuSteps = 4;
    constexpr int rounds = raceRounds (50);
    constexpr int prefsPanelSize = 600, pageTop = 70 + 3;
    bool showsEbu = false;
    for (int round = 1; round <= rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto meters = viewArea();
        std::optional<std::pair<Window, Area>> prefs;
        const auto prefsArea = [&]
        {
            prefs = prefsWindowOnScreen (display);
            return prefs.has_value() ? prefs->second : Area{};
        };
        const auto coversTheMeters = [&]
        {
            const auto area = prefsArea();
            const int middleX = meters.x + meters.width / 2, middleY = meters.y + meters.height / 2;
            return area.x < middleX && middleX < area.x + area.width && area.y < middleY &&
                   middleY < area.y + area.height;
        };
        // Opened with a double click on the meters, and once shown at their size, over the meters
        // where they open in the middle of the screen: moved there, as the user drags them, when
        // the framework has put them elsewhere meanwhile. The framework sometimes gives a window of
        // its own another place or size once it first paints it under a window manager (the top
        // left corner; 128 x 128 pixels): the user closes such a window and opens it again.
        bool opened = false;
        for (int attempt = 0; attempt < 5 && ! opened; ++attempt)
        {
            if (prefsArea().width == 0)
            {
                click (display, meters.x + meters.width / 2, meters.y + meters.height / 2, 2);
                if (! pumpUntil ([&] { return prefsArea().width > 0; }))
                    continue;
            }
            Area last{};
            int sameRounds = 0;
            pumpUntil (
                [&]
                {
                    const auto area = prefsArea();
                    sameRounds =
                        area.x == last.x && area.y == last.y && area.width == last.width && area.height == last.height
                            ? sameRounds + 1
                            : 0;
                    last = area;
                    return sameRounds >= 3;
                });
            if (last.width < prefsPanelSize || last.height < prefsPanelSize)
            {
                click (display, last.x + last.width - 15, last.y + 14);
                pumpUntil ([&] { return prefsArea().width == 0; });
                continue;
            }
            opened = pumpUntil (
                [&]
                {
                    if (coversTheMeters())
                        return true;
                    const auto area = prefsArea();
                    const IgnoredXErrors ignoredErrors;
                    XMoveWindow (display, prefs->first, (screenWidth - area.width) / 2,
                                 (screenHeight - area.height) / 2);
                    XFlush (display);
                    return false;
                });
        }
        ASSERT_TRUE (opened) << "the preferences did not open over the meters";

        // The page lies below the row of page buttons in the panel, which fills the window below
        // its title bar between equal borders; the type list is at (210, 16), 330 x 22.
        const auto typeList = [&]
        {
            const auto area = prefsArea();
            const int border = (area.width - prefsPanelSize) / 2;
            return std::make_pair (area.x + border + 375,
                                   area.y + area.height - border - prefsPanelSize + pageTop + 27);
        };
        // The list opened with a click, the item chosen with the arrow keys and Return; a choice
        // that a busy window lost (the list still open, or never opened) is made again.
        const auto chooseType = [&] (KeySym direction)
        {
            // Rebuilt: the view asks for the new type's size (in another shape) in its window's
            // size hints.
            const auto before = baseSizeOf (display, viewWindow());
            const auto rebuilt = [&]
            {
                const auto asked = baseSizeOf (display, viewWindow());
                return ! popupMenuShows (display) && asked.has_value() && asked != before;
            };
            constexpr auto choiceTimeout = std::chrono::seconds (5);
            for (int attempt = 0; attempt < 4; ++attempt)
            {
                if (popupMenuShows (display))
                {
                    pressKey (display, XK_Escape);
                    pumpUntil ([&] { return ! popupMenuShows (display); }, choiceTimeout);
                }
                click (display, typeList().first, typeList().second);
                if (! pumpUntil ([&] { return popupMenuShows (display); }, choiceTimeout))
                    continue;
                pressKey (display, direction, bbcToEbuSteps);
                pressKey (display, XK_Return);
                if (pumpUntil (rebuilt, choiceTimeout))
                    return true;
            }
            return false;
        };
        if (showsEbu)
        {
            ASSERT_TRUE (chooseType (XK_Up)) << "the meters did not change to the BBC needles";
        }
        ASSERT_TRUE (chooseType (XK_Down)) << "the meters did not change to EBU R 128";
        showsEbu = true;

        // Closed with its close button, away from the meters.
        const auto area = viewArea();
        const auto prefsNow = prefsArea();
        const int closeX = prefsNow.x + prefsNow.width - 15, closeY = prefsNow.y + 14;
        ASSERT_FALSE (closeX >= area.x && closeX < area.x + area.width && closeY >= area.y &&
                      closeY < area.y + area.height)
            << "the close button lies over the meters";
        click (display, closeX, closeY);
        ASSERT_TRUE (pumpUntil ([&] { return ! prefsWindowOnScreen (display).has_value(); }))
            << "the preferences did not close";

        // Drawn again within a moment (the unmended view stayed grey for seconds, until the
        // pointer entered it).
        double grey = 1.0;
        constexpr auto repaintTimeout = std::chrono::seconds (4);
        EXPECT_TRUE (
            pumpUntil ([&] { return (grey = shareOfPreferencesGrey (display, viewArea())) < 0.05; }, repaintTimeout))
            << static_cast<int> (grey * 100.0) << " % of the meters' area still in the preferences' grey after "
            << repaintTimeout.count() << " s";
    }
}

/** The meter type that a saved state holds: the "scale" of the settings in the plug-in's state
    block, which its LV2 state keeps as JUCE's base-64 text. Empty when none is found. */
std::string meterTypeIn (const HostedPlugin::SavedState& saved)
{
    for (const auto& entry : saved)
    {
        juce::MemoryBlock block;
        if (! block.fromBase64Encoding (juce::String (entry.second.first.c_str())))
            continue;
        const std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
        const std::string attribute = "scale=\"";
        const auto start = bytes.find (attribute);
        const auto end = start != std::string::npos ? bytes.find ('"', start + attribute.size()) : std::string::npos;
        if (end != std::string::npos)
            return bytes.substr (start + attribute.size(), end - start - attribute.size());
    }
    return {};
}

/** The parent of an X window; 0 when it has none or is gone. */
Window parentOf (Display* display, Window window)
{
    const IgnoredXErrors ignoredErrors;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int numChildren = 0;
    if (XQueryTree (display, window, &root, &parent, &children, &numChildren) == 0)
        return 0;
    if (children != nullptr)
        XFree (children);
    return parent;
}

/** How the plug-in's window lies in the host's window (a socket, or a window of the host's own):
    the host window's size, the plug-in window's place and size in it, and the host window's
    pixels on the screen that still show the host window's own colour (nothing of the plug-in's was
    painted there), with the rows and columns they lie in. */
struct SocketCover
{
    Area socket, plugin;
    long unpainted = -1;
    int firstRow = -1, lastRow = -1, firstColumn = -1, lastColumn = -1;
    uint64_t picture = 0; // a hash of the host window's pixels: it changes as the meters move
    /** The part of the host's window that is not all black: the meters, without the black bands
        beside them (none when the meters are cut off on a side). */
    Area drawn;

    /** The plug-in's window is the host's window's size, no larger (it would be cut) and no
        smaller, and painted all over. */
    bool isWhole() const
    {
        return socket.width > 0 && plugin.x == 0 && plugin.y == 0 && plugin.width == socket.width &&
               plugin.height == socket.height && unpainted == 0;
    }

    std::string describe() const
    {
        return "the plug-in's window " + std::to_string (plugin.width) + " x " + std::to_string (plugin.height) +
               " at " + std::to_string (plugin.x) + ", " + std::to_string (plugin.y) + " in a host window of " +
               std::to_string (socket.width) + " x " + std::to_string (socket.height) + "; " +
               std::to_string (unpainted) + " pixels unpainted" +
               (unpainted > 0 ? " in rows " + std::to_string (firstRow) + " to " + std::to_string (lastRow) +
                                    ", columns " + std::to_string (firstColumn) + " to " + std::to_string (lastColumn)
                              : "");
    }
};

/** What the host's window shows: the pixels of the socket's colour, or of the desktop's where the
    desktop is painted in a colour of the test's own (DesktopColour), count as unpainted: a part
    of the plug-in's window that the host's window reveals as it grows shows what lay there before
    until the plug-in paints it. */
SocketCover socketCoverOf (Display* display, Window pluginWindow, Window socketWindow, unsigned long socketColour,
                           unsigned long desktopColour)
{
    const IgnoredXErrors ignoredErrors;
    SocketCover cover;
    XWindowAttributes socket{}, plugin{};
    if (XGetWindowAttributes (display, socketWindow, &socket) == 0 ||
        XGetWindowAttributes (display, pluginWindow, &plugin) == 0)
        return cover;
    cover.socket = {0, 0, socket.width, socket.height};
    cover.plugin = {plugin.x, plugin.y, plugin.width, plugin.height};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, socketWindow, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, static_cast<unsigned int> (socket.width),
                               static_cast<unsigned int> (socket.height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return cover;
    cover.unpainted = 0;
    cover.picture = 14695981039346656037ULL;
    int drawnLeft = socket.width, drawnRight = -1, drawnTop = socket.height, drawnBottom = -1;
    for (int row = 0; row < socket.height; ++row)
        for (int column = 0; column < socket.width; ++column)
        {
            const auto pixel = XGetPixel (image, column, row) & 0xffffff;
            cover.picture = (cover.picture ^ pixel) * 1099511628211ULL;
            if (pixel != 0)
            {
                drawnLeft = std::min (drawnLeft, column);
                drawnRight = std::max (drawnRight, column);
                drawnTop = std::min (drawnTop, row);
                drawnBottom = std::max (drawnBottom, row);
            }
            if (pixel == socketColour || pixel == desktopColour)
            {
                ++cover.unpainted;
                cover.firstRow = cover.firstRow < 0 ? row : cover.firstRow;
                cover.lastRow = row;
                cover.firstColumn = cover.firstColumn < 0 ? column : std::min (cover.firstColumn, column);
                cover.lastColumn = std::max (cover.lastColumn, column);
            }
        }
    XDestroyImage (image);
    if (drawnRight >= 0)
        cover.drawn = {drawnLeft, drawnTop, drawnRight - drawnLeft + 1, drawnBottom - drawnTop + 1};
    return cover;
}

SocketCover socketCoverOf (Display* display, Window pluginWindow, Window socketWindow, unsigned long socketColour)
{
    return socketCoverOf (display, pluginWindow, socketWindow, socketColour, socketColour);
}

/** The desktop (the root window) painted in a colour of the test's own while it lives, then in the
    server's own pattern again. */
class DesktopColour
{
public:
    static constexpr unsigned long colour = 0x00ffff;

    explicit DesktopColour (Display* displayIn) : display (displayIn) { paint (colour); }
    ~DesktopColour() { paint (std::nullopt); }

    DesktopColour (const DesktopColour&) = delete;
    DesktopColour& operator= (const DesktopColour&) = delete;

private:
    void paint (std::optional<unsigned long> pixel) const
    {
        const Window root = DefaultRootWindow (display);
        if (pixel.has_value())
            XSetWindowBackground (display, root, *pixel);
        else
            XSetWindowBackgroundPixmap (display, root, None); // the root's: the server's default
        XClearWindow (display, root);
        XSync (display, False);
    }

    Display* display;
};

constexpr const char* prefsTitle = "Quorvalen Preferences";
const std::string dinType = "IEC 268-10 Type I: DIN 45406", dbfsType = "IEC 268-18 : Digital Audio (dBFS)",
                  bbcType = "IEC 268-10 Type IIa: BBC Scale";

/** The preferences' window, opened with a double click on the meters (one the view gets before it
    takes input is lost, as a user's would be: the user tries again). They open in the middle of
    the screen, below a host window at the top left. */
std::optional<juce::Rectangle<int>> openPreferences (const DesktopRobot& robot, const Area& meters)
{
    std::optional<juce::Rectangle<int>> prefs;
    for (int attempt = 0; attempt < 5 && ! prefs.has_value(); ++attempt)
    {
        robot.doubleClick ({meters.x + meters.width / 2, meters.y + meters.height / 2});
        pumpUntil ([&] { return (prefs = robot.findWindow (prefsTitle)).has_value(); });
    }
    return prefs;
}

/** Chooses another meter type on the preferences' first page, the type: the type list opened with
    a click, the item chosen with `steps` presses of the arrow key and Return; a choice that a busy
    window lost is made again. The list's items in the page's order: Nordic, DIN, BBC, EBU, dBFS.
    True once `chosen` holds. `eachRound` runs in every round of GTK's loop from the click on. */
bool chooseMeterType (
    Display* display, const DesktopRobot& robot, juce::Rectangle<int> prefs, KeySym direction, int steps,
    const std::function<bool()>& chosen, const std::function<void()>& eachRound = [] {})
{
    const int border = (prefs.getWidth() - 600) / 2;
    const juce::Point<int> typeList (prefs.getX() + border + 375, prefs.getBottom() - border - 600 + 73 + 27);
    constexpr auto choiceTimeout = std::chrono::seconds (5);
    const auto observed = [&eachRound] (std::function<bool()> condition)
    {
        return [&eachRound, condition]
        {
            eachRound();
            return condition();
        };
    };
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        if (popupMenuShows (display))
        {
            pressKey (display, XK_Escape);
            pumpUntil (observed ([&] { return ! popupMenuShows (display); }), choiceTimeout);
        }
        robot.click (typeList);
        if (! pumpUntil (observed ([&] { return popupMenuShows (display); }), choiceTimeout))
            continue;
        pressKey (display, direction, steps);
        pressKey (display, XK_Return);
        if (pumpUntil (observed ([&] { return ! popupMenuShows (display) && chosen(); }), choiceTimeout))
            return true;
    }
    return false;
}

// The host keeps its window larger than the meters ask for, as Ardour keeps its window when a
// shorter meter type asks for less: after each change of the meter type, from the BBC needles to
// the shorter DIN bars, between bars of the same size and back to the BBC scale, and after a preset
// of the shorter DIN bars is loaded, the plug-in's window fills the host's socket and paints every
// pixel of it. The socket keeps a colour of the test's own wherever the plug-in paints nothing, as
// Ardour's keeps what was on the screen before.
TEST_F (Lv2GtkHost, TheMetersPaintAllOfAHostWindowLargerThanTheyAskForAfterEveryTypeChangeAndPresetLoad)
{
    EmbeddedUi ui;
    ASSERT_TRUE (ui.failure.empty()) << ui.failure;
    gtk_window_move (GTK_WINDOW (ui.window), 20, 20);

    std::optional<std::pair<Window, Area>> view;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            view = innermostWindowIn (display, ui.hostWindow);
            return view.has_value() && view->first != ui.hostWindow && view->second.width > 100 &&
                   isPainted (display, view->second);
        }))
        << "the meters did not show in the host's window";
    const Window pluginWindow = view->first;
    const Window plugWindow = parentOf (display, pluginWindow);
    ASSERT_NE (plugWindow, Window{});
    ASSERT_EQ (meterTypeIn (ui.saveState()), "IEC 268-10 Type IIa: BBC Scale");

    // The host's window keeps the needles' size from now on, as a window whose size was given, and
    // it lays out its window at once when the plug-in asks for a size, within ui:resize: the
    // plug-in's window gets the socket's size from the host then, and no more as long as the
    // socket keeps its size.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_resize_mode (GTK_CONTAINER (ui.window), GTK_RESIZE_IMMEDIATE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    GtkAllocation socket{};
    gtk_widget_get_allocation (ui.socketWidget(), &socket);
    gtk_window_resize (GTK_WINDOW (ui.window), socket.width, socket.height);

    // Before each change the socket (the plug that holds the plug-in's window) is filled with the
    // test's colour, the plug-in's window too, and the colour is the plug's background: what the
    // plug-in does not paint keeps it, and the server fills with it what no window covers.
    constexpr unsigned long socketColour = 0xff00ff;
    auto* plugWidget = [&]() -> GtkWidget*
    {
        gpointer data = nullptr;
        if (auto* gdkWindow = gdk_x11_window_lookup_for_display (gdk_display_get_default(), plugWindow))
            gdk_window_get_user_data (gdkWindow, &data);
        return static_cast<GtkWidget*> (data);
    }();
    ASSERT_NE (plugWidget, nullptr) << "the socket's plug is not the host's";
    gtk_widget_set_app_paintable (plugWidget, TRUE);
    const auto fillSocket = [&]
    {
        const IgnoredXErrors ignoredErrors;
        XSetWindowBackground (display, plugWindow, socketColour);
        XGCValues values{};
        values.foreground = socketColour;
        values.subwindow_mode = IncludeInferiors;
        GC gc = XCreateGC (display, plugWindow, GCForeground | GCSubwindowMode, &values);
        XFillRectangle (display, plugWindow, gc, 0, 0, 10000, 10000);
        XFreeGC (display, gc);
        XSync (display, False);
    };
    SocketCover cover;
    const auto paintedWhole = [&]
    {
        EXPECT_TRUE (pumpUntil (
            [&] { return (cover = socketCoverOf (display, pluginWindow, plugWindow, socketColour)).isWhole(); },
            std::chrono::seconds (5)))
            << cover.describe();
    };

    // The preferences, opened with a double click on the meters, open in the middle of the screen,
    // below the host's window; the type is chosen on their first page.
    const DesktopRobot robot;
    ASSERT_TRUE (robot.isReady());
    const auto prefs = openPreferences (robot, view->second);
    ASSERT_TRUE (prefs.has_value()) << "no window \"" << prefsTitle << "\"";
    const auto chooseType = [&] (KeySym direction, int steps, const std::string& type)
    {
        return chooseMeterType (display, robot, *prefs, direction, steps,
                                [&] { return meterTypeIn (ui.saveState()) == type; });
    };

    const std::string &din = dinType, &dbfs = dbfsType, &bbc = bbcType;
    const struct
    {
        const char* change;
        KeySym direction;
        int steps;
        const std::string& type;
    } changes[] = {{"BBC -> DIN", XK_Up, 1, din},
                   {"DIN -> dBFS", XK_Down, 3, dbfs},
                   {"dBFS -> DIN", XK_Up, 3, din},
                   {"DIN -> BBC", XK_Down, 1, bbc}};
    HostedPlugin::SavedState dinPreset;
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.change);
        fillSocket();
        ASSERT_TRUE (chooseType (change.direction, change.steps, change.type)) << "the meters did not change";
        paintedWhole();
        if (change.type == din)
            dinPreset = ui.saveState();
    }

    // A preset of the shorter DIN bars loaded over the needles.
    {
        SCOPED_TRACE ("the DIN preset over BBC");
        fillSocket();
        ASSERT_TRUE (ui.restoreState (dinPreset));
        ASSERT_TRUE (pumpUntil ([&] { return meterTypeIn (ui.saveState()) == din; }));
        paintedWhole();
    }

    robot.click (prefs->getTopRight() + juce::Point<int> (-15, 14));
    pumpUntil ([&] { return ! robot.findWindow (prefsTitle).has_value(); });
}

/** Closes the preferences with their close button; true once they are gone. */
bool closePreferences (const DesktopRobot& robot, std::optional<juce::Rectangle<int>>& prefs)
{
    for (int attempt = 0; attempt < 3 && prefs.has_value() && robot.findWindow (prefsTitle).has_value(); ++attempt)
    {
        robot.click (prefs->getTopRight() + juce::Point<int> (-15, 14));
        pumpUntil ([&] { return ! robot.findWindow (prefsTitle).has_value(); });
    }
    prefs.reset();
    return ! robot.findWindow (prefsTitle).has_value();
}

/** A change of what the meters show, as a user makes it: another meter type chosen on the
    preferences' first page (`steps` presses of the arrow key in the type list), or a preset of
    the plug-in's loaded by the host, with the preferences closed. A bar display stays bars
    through type changes; needles come back with a preset that holds them. */
struct MeterChange
{
    const char* what;
    KeySym direction; // the type list's key, or 0 for the preset
    int steps;
    const std::string& type;                // the meter type shown after the change
    const HostedPlugin::SavedState* preset; // the preset loaded, or null
    bool toBars;                            // the meters shown after it: bars, or needles
};

/** The sizes the plug-in's window asks for (its size hints' base size) for the needles, as it
    opened, and for the bars, once it has first shown them. */
class AskedSizes
{
public:
    AskedSizes (Display* displayIn, Window pluginWindowIn)
        : display (displayIn), pluginWindow (pluginWindowIn), needles (baseSizeOf (display, pluginWindow))
    {
    }

    /** The same sizes, asked for by another window of the plug-in's. */
    AskedSizes (Display* displayIn, Window pluginWindowIn, const AskedSizes& known)
        : display (displayIn), pluginWindow (pluginWindowIn), needles (known.needles), bars (known.bars)
    {
    }

    /** Whether the plug-in's window asks for the size of the needles, or of the bars. */
    bool asksFor (bool forBars)
    {
        const auto asked = baseSizeOf (display, pluginWindow);
        if (! asked.has_value() || ! needles.has_value())
            return false;
        if (! forBars)
            return asked == needles;
        if (! bars.has_value() && asked != needles)
            bars = asked;
        return asked == bars;
    }

    std::string describe() const
    {
        const auto text = [] (const std::optional<std::pair<int, int>>& size)
        { return size.has_value() ? std::to_string (size->first) + " x " + std::to_string (size->second) : "none"; };
        return "asks for " + text (baseSizeOf (display, pluginWindow)) + "; the needles " + text (needles) +
               ", the bars " + text (bars);
    }

private:
    Display* display;
    Window pluginWindow;
    std::optional<std::pair<int, int>> needles, bars;
};

/** Makes the change, opening the preferences (a double click on the meters) or closing them as it
    needs; `eachRound` runs in every round of GTK's loop from the click on the type list (or the
    preset's load) on. True once the plug-in shows the type. */
bool makeChange (
    HostedPlugin& plugin, Display* display, const DesktopRobot& robot, const Area& meters,
    std::optional<juce::Rectangle<int>>& prefs, const MeterChange& change,
    const std::function<void()>& eachRound = [] {})
{
    const auto shown = [&] { return meterTypeIn (plugin.saveState()) == change.type; };
    if (change.preset == nullptr)
    {
        if (! prefs.has_value())
            prefs = openPreferences (robot, meters);
        return prefs.has_value() &&
               chooseMeterType (display, robot, *prefs, change.direction, change.steps, shown, eachRound);
    }
    if (! closePreferences (robot, prefs))
        return false;
    eachRound();
    return plugin.restoreState (*change.preset) && pumpUntil (
                                                       [&]
                                                       {
                                                           eachRound();
                                                           return shown();
                                                       });
}

// The host keeps its window larger than the meters ask for, as Ardour 7 keeps its window (a socket
// 20 pixels wider than the BBC needles) when a shorter meter display asks for less, and lays out
// its window at once when the plug-in asks for a size. Once the plug-in has seen the host keep its
// window, its window never drops below the host's: in no frame grabbed from the click on the type
// list (or the preset's load) on, through each change and until the meters have moved a dozen
// times after it, does the host's window show beside the meters. The socket's background is a
// colour of the test's own, which the server shows wherever the plug-in's window does not cover it.
TEST_F (Lv2GtkHost, NoFrameShowsTheHostWindowBesideTheMetersOnceTheHostIsSeenToKeepItLarger)
{
    EmbeddedUi ui;
    ASSERT_TRUE (ui.failure.empty()) << ui.failure;
    ui.play();
    gtk_window_move (GTK_WINDOW (ui.window), 20, 20);

    std::optional<std::pair<Window, Area>> view;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            view = innermostWindowIn (display, ui.hostWindow);
            return view.has_value() && view->first != ui.hostWindow && view->second.width > 100 &&
                   isPainted (display, view->second);
        }))
        << "the meters did not show in the host's window";
    const Window pluginWindow = view->first;
    const Window plugWindow = parentOf (display, pluginWindow);
    ASSERT_NE (plugWindow, Window{});
    const auto needlesPreset = ui.saveState();
    ASSERT_EQ (meterTypeIn (needlesPreset), bbcType);

    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_resize_mode (GTK_CONTAINER (ui.window), GTK_RESIZE_IMMEDIATE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    GtkAllocation socket{};
    gtk_widget_get_allocation (ui.socketWidget(), &socket);
    gtk_window_resize (GTK_WINDOW (ui.window), socket.width + 20, socket.height);

    constexpr unsigned long socketColour = 0xff00ff;
    {
        gpointer data = nullptr;
        if (auto* gdkWindow = gdk_x11_window_lookup_for_display (gdk_display_get_default(), plugWindow))
            gdk_window_get_user_data (gdkWindow, &data);
        ASSERT_NE (data, nullptr) << "the socket's plug is not the host's";
        gtk_widget_set_app_paintable (static_cast<GtkWidget*> (data), TRUE);
        const IgnoredXErrors ignoredErrors;
        XSetWindowBackground (display, plugWindow, socketColour);
        XClearWindow (display, plugWindow);
        XSync (display, False);
    }

    // The frames: those that show the host's window beside the meters (or the plug-in's window
    // smaller than the host's), the first of them described, and how often the meters moved since
    // the plug-in's window last became whole.
    SocketCover cover;
    long grabbed = 0, withBand = 0, movesSinceWhole = 0;
    uint64_t lastPicture = 0;
    std::string firstBand;
    const auto grabFrame = [&]
    {
        cover = socketCoverOf (display, pluginWindow, plugWindow, socketColour);
        ++grabbed;
        const bool band = cover.unpainted != 0 || cover.plugin.width < cover.socket.width ||
                          cover.plugin.height < cover.socket.height;
        if (band && withBand++ == 0)
            firstBand = "frame " + std::to_string (grabbed) + ": " + cover.describe();
        movesSinceWhole = ! cover.isWhole() ? 0 : movesSinceWhole + (cover.picture != lastPicture ? 1 : 0);
        lastPicture = cover.picture;
    };
    const auto wholeAndMovedADozenTimes = [&]
    {
        grabFrame();
        return movesSinceWhole >= 12;
    };
    ASSERT_TRUE (pumpUntil (wholeAndMovedADozenTimes, std::chrono::seconds (10)))
        << "the plug-in's window did not fill the larger socket: " << cover.describe();

    const DesktopRobot robot;
    ASSERT_TRUE (robot.isReady());
    std::optional<juce::Rectangle<int>> prefs;

    HostedPlugin::SavedState dinPreset;
    AskedSizes asked (display, pluginWindow);
    const MeterChange changes[] = {{"BBC needles -> DIN bars", XK_Up, 1, dinType, nullptr, true},
                                   {"DIN bars -> dBFS bars", XK_Down, 3, dbfsType, nullptr, true},
                                   {"the BBC needles preset over the dBFS bars", 0, 0, bbcType, &needlesPreset, false},
                                   {"BBC needles -> DIN bars again", XK_Up, 1, dinType, nullptr, true},
                                   {"the BBC needles preset over the DIN bars", 0, 0, bbcType, &needlesPreset, false},
                                   {"the DIN bars preset over the BBC needles", 0, 0, dinType, &dinPreset, true}};
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.what);
        grabbed = withBand = movesSinceWhole = 0;
        ASSERT_TRUE (makeChange (ui, display, robot, view->second, prefs, change, grabFrame))
            << "the meters did not change";
        EXPECT_TRUE (pumpUntil (
            [&]
            {
                grabFrame();
                return asked.asksFor (change.toBars);
            }))
            << "the plug-in did not ask for the size of the " << (change.toBars ? "bars" : "needles");
        EXPECT_TRUE (pumpUntil (wholeAndMovedADozenTimes, std::chrono::seconds (10))) << cover.describe();
        EXPECT_EQ (withBand, 0) << "of " << grabbed << " frames; the first " << firstBand;
        if (dinPreset.empty() && change.type == dinType)
            dinPreset = ui.saveState();
    }
    closePreferences (robot, prefs);
}

/** A host that embeds the UI in a window of its own, and how it answers the UI's resize requests. */
struct OwnWindowHostCase
{
    const char* name;
    HostWindowAnswer answer;
    /** Whether every frame from a change on is checked: not for a host that changes its window on
        its own long after the request, which the plug-in follows at its next idle call. */
    bool everyFrame;
};

class Lv2OwnWindowHost : public ::testing::TestWithParam<OwnWindowHostCase>
{
protected:
    void SetUp() override
    {
        if (gdk_display_get_default() == nullptr || GDK_IS_X11_DISPLAY (gdk_display_get_default()) == 0)
            GTEST_SKIP() << "needs an X server: run under xvfb-run";
        display = GDK_DISPLAY_XDISPLAY (gdk_display_get_default());
    }

    Display* display = nullptr;
};

// The host embeds the plug-in's window in a window of its own, which it sizes as it likes and the
// plug-in's window never: Qtractor's grows to the larger of the asked size and its least size (the
// size it opened at), another shrinks some time after the plug-in has filled it, another never
// answers. While a tone plays, the meters change: opened on the BBC needles, to the shorter and
// wider DIN bars; after that fill, back to the needles (a preset); to the DIN bars again; and,
// opened on the DIN bars, to the needles. After each change, once the host has answered, the
// plug-in's window is the host's window's size (no smaller, which would leave a strip of the
// host's background; no larger, which would cut the meters), painted all over, and stays so. In
// no frame grabbed from the change on, the first after each opening included (before anything is
// known of the host), does the host's window show beside the meters, nor, where the host's window
// grows over a part of the plug-in's window that it cut off, what lay there before. The plug-in's
// window may be larger than the host's for a moment while the host has yet to answer, never
// smaller; after the first change that follows an opening (once something is known of the host),
// the host's window cuts off none of the meters then: while it has the size it settles at, the
// meters show in it as large as once the plug-in's window has followed.
TEST_P (Lv2OwnWindowHost, ThePluginsWindowIsTheHostsWindowPaintedAllOverAfterEveryChange)
{
    OwnWindowHost host (GetParam().answer);
    ASSERT_TRUE (host.failure.empty()) << host.failure;
    host.play();
    const DesktopRobot robot;
    ASSERT_TRUE (robot.isReady());
    const DesktopColour desktop (display);

    SocketCover cover;
    // The frames from a change on that show the host's window beside the meters: its colour in
    // the picture, or the desktop's where the host's window grew over a part of the plug-in's
    // window that was cut off, or the plug-in's window smaller than the host's on a side. The
    // first described.
    long grabbed = 0, withBackground = 0;
    std::string firstWithBackground;
    // The frames from a change on in which the plug-in's window is larger than the host's on a
    // side (the host has yet to grow its window, or has shrunk it and the plug-in has yet to
    // follow): the host's window cuts it, and must cut off only the black beside the meters.
    std::vector<std::pair<long, SocketCover>> largerThanTheHosts;
    const auto coverNow = [&]
    {
        cover =
            socketCoverOf (display, host.uiWindow, host.hostWindow, OwnWindowHost::hostColour, DesktopColour::colour);
        ++grabbed;
        const bool background =
            cover.unpainted > 0 ||
            (cover.socket.width > 0 && cover.plugin.width > 0 &&
             (cover.plugin.width < cover.socket.width || cover.plugin.height < cover.socket.height));
        if (background && withBackground++ == 0)
            firstWithBackground = "frame " + std::to_string (grabbed) + ": " + cover.describe();
        if (cover.socket.width > 0 &&
            (cover.plugin.width > cover.socket.width || cover.plugin.height > cover.socket.height))
            largerThanTheHosts.emplace_back (grabbed, cover);
        return cover;
    };
    // In every frame in which the host's window has already the size it settles at, the meters
    // show whole, as large as once the plug-in's window has followed (the part of the host's
    // window that is not all black is the same size), or as before the change (the plug-in's
    // window grown before the new meters were painted in it), not a part of them cut off; they
    // may lie elsewhere in it until the plug-in's window has followed.
    const auto expectNoCutMeters = [&] (const Area& drawnBefore)
    {
        const auto sameSize = [] (const Area& a, const Area& b) { return a.width == b.width && a.height == b.height; };
        long cut = 0;
        std::string first;
        for (const auto& [frame, larger] : largerThanTheHosts)
            if (larger.socket.width == cover.socket.width && larger.socket.height == cover.socket.height &&
                ! sameSize (larger.drawn, cover.drawn) && ! sameSize (larger.drawn, drawnBefore) && cut++ == 0)
                first = "frame " + std::to_string (frame) + ": " + larger.describe() + "; the meters drawn " +
                        describeArea (larger.drawn) + ", once settled " + describeArea (cover.drawn);
        EXPECT_EQ (cut, 0) << "of " << largerThanTheHosts.size()
                           << " frames with the plug-in's window larger than the host's; the first " << first;
    };
    const auto grabFrame = [&] { coverNow(); };
    // Once the host has answered: whole within a few seconds, and still so through the plug-in's
    // next ten idle calls.
    const auto expectWholeOnceAnswered = [&]
    {
        EXPECT_TRUE (
            pumpUntil ([&] { return ! host.answerPending() && coverNow().isWhole(); }, std::chrono::seconds (10)))
            << cover.describe();
        const long until = host.idleCalls() + 10;
        pumpUntil ([&] { return ! coverNow().isWhole() || host.idleCalls() >= until; });
        EXPECT_TRUE (cover.isWhole()) << "later " << cover.describe();
    };
    std::optional<juce::Rectangle<int>> prefs;
    Area meters;
    const auto openUi = [&]
    {
        const auto failure = host.open();
        if (! failure.empty())
            return failure;
        std::optional<std::pair<Window, Area>> view;
        if (! pumpUntil (
                [&]
                {
                    view = innermostWindowIn (display, host.hostWindow);
                    return view.has_value() && view->first == host.uiWindow && isPainted (display, view->second);
                }))
            return std::string ("the meters did not show in the host's window");
        meters = view->second;
        return std::string();
    };

    ASSERT_EQ (openUi(), "");
    const auto needlesPreset = host.saveState();
    ASSERT_EQ (meterTypeIn (needlesPreset), bbcType);
    std::optional<AskedSizes> asked;
    asked.emplace (display, host.uiWindow);
    const struct
    {
        MeterChange change;
        bool reopenedBefore;
    } steps[] = {{{"opened on the BBC needles, to the DIN bars", XK_Up, 1, dinType, nullptr, true}, false},
                 {{"after that fill, back to the BBC needles", 0, 0, bbcType, &needlesPreset, false}, false},
                 {{"to the DIN bars again", XK_Up, 1, dinType, nullptr, true}, false},
                 {{"opened on the DIN bars, to the BBC needles", 0, 0, bbcType, &needlesPreset, false}, true}};
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.change.what);
        if (step.reopenedBefore)
        {
            // The plug-in's windows close with its UI, and open again on the meters it shows.
            host.close();
            prefs.reset();
            ASSERT_TRUE (pumpUntil ([&] { return ! robot.findWindow (prefsTitle).has_value(); }));
            ASSERT_EQ (openUi(), "");
            const auto known = *asked;
            asked.emplace (display, host.uiWindow, known);
        }
        expectWholeOnceAnswered();
        grabbed = withBackground = 0;
        largerThanTheHosts.clear();
        const auto drawnBefore = cover.drawn;
        ASSERT_TRUE (makeChange (host, display, robot, meters, prefs, step.change, grabFrame))
            << "the meters did not change";
        EXPECT_TRUE (pumpUntil (
            [&]
            {
                grabFrame();
                return asked->asksFor (step.change.toBars);
            }))
            << "the plug-in did not ask for the size of the " << (step.change.toBars ? "bars" : "needles") << ": "
            << asked->describe();
        expectWholeOnceAnswered();
        if (GetParam().everyFrame)
        {
            EXPECT_EQ (withBackground, 0) << "of " << grabbed << " frames; the first " << firstWithBackground;
            // Not the first change after an opening: nothing is known of the host yet, and the
            // meters may show smaller for a moment.
            if (&step != &steps[0] && ! step.reopenedBefore)
                expectNoCutMeters (drawnBefore);
        }
    }
}

std::string nameOfHostCase (const ::testing::TestParamInfo<OwnWindowHostCase>& hostCase)
{
    return hostCase.param.name;
}

INSTANTIATE_TEST_SUITE_P (HostAnswers, Lv2OwnWindowHost,
                          ::testing::Values (OwnWindowHostCase{"GrowsToTheLargerOfAskedAndLeast",
                                                               HostWindowAnswer::largerOfAskedAndOpening, true},
                                             OwnWindowHostCase{"ShrinksAfterAFill", HostWindowAnswer::askedSizeLate,
                                                               false},
                                             OwnWindowHostCase{"NeverAnswers", HostWindowAnswer::keepsItsSize, true}),
                          nameOfHostCase);

/** What the host received through the write function it gave the UI. */
struct UiWrites
{
    struct Write
    {
        uint32_t port, format;
        float value;
    };
    std::vector<Write> writes;

    static void record (SuilController controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        Write w{port, format, 0.0f};
        if (format == 0 && size == sizeof (float))
            std::memcpy (&w.value, buffer, sizeof (float));
        static_cast<UiWrites*> (controller)->writes.push_back (w);
    }
};

TEST_F (Lv2GtkHost, AnEditInTheSettingsReachesAHostThatNeverRunsThePluginAndLookingDoesNot)
{
    auto world = loadBundle();
    const LilvPlugin* plugin = findPlugin (*world);
    ASSERT_NE (plugin, nullptr) << "no plug-in in " << QV_PLUGIN_LV2_BUNDLE;

    // The bundle states the edits port: a control input the host keeps, as it keeps any.
    LilvNode* symbol = lilv_new_string (world.get(), "settings_edits");
    const LilvPort* editsPort = lilv_plugin_get_port_by_symbol (plugin, symbol);
    lilv_node_free (symbol);
    EXPECT_NE (editsPort, nullptr) << "the bundle states no port \"settings_edits\"";
    uint32_t editsIndex = lilv_plugin_get_num_ports (plugin); // none: no write can match it
    if (editsPort != nullptr)
    {
        LilvNode* controlClass = lilv_new_uri (world.get(), LV2_CORE__ControlPort);
        LilvNode* inputClass = lilv_new_uri (world.get(), LV2_CORE__InputPort);
        EXPECT_TRUE (lilv_port_is_a (plugin, editsPort, controlClass));
        EXPECT_TRUE (lilv_port_is_a (plugin, editsPort, inputClass));
        lilv_node_free (inputClass);
        lilv_node_free (controlClass);
        editsIndex = lilv_port_get_index (plugin, editsPort);
    }

    UridMap urids;
    float sampleRate = static_cast<float> (hostSampleRate);
    int32_t blockLength = 512, minBlockLength = 1;
    const auto intType = urids.map (LV2_ATOM__Int);
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockLength},
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength},
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), intType,
         &blockLength},
        {LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float),
         &sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    const LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options)};
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* pluginFeatures[] = {&mapFeature, &optionsFeature, &boundedFeature, nullptr};
    // Made and never activated or run, as a host whose transport stands still since it opened the
    // session.
    Instance instance (lilv_plugin_instantiate (plugin, hostSampleRate, pluginFeatures));
    ASSERT_NE (instance, nullptr);
    float editsValue = 0.0f;
    if (editsPort != nullptr)
        lilv_instance_connect_port (instance.get(), editsIndex, &editsValue);

    LilvUIs* uis = lilv_plugin_get_uis (plugin);
    LilvNode* gtk3 = lilv_new_uri (world.get(), LV2_UI__Gtk3UI);
    const LilvUI* ui = nullptr;
    const LilvNode* uiType = nullptr;
    LILV_FOREACH (uis, it, uis)
    {
        const LilvUI* candidate = lilv_uis_get (uis, it);
        if (lilv_ui_is_supported (candidate, suil_ui_supported, gtk3, &uiType) != 0)
        {
            ui = candidate;
            break;
        }
    }
    lilv_node_free (gtk3);
    ASSERT_NE (ui, nullptr) << "no UI that suil embeds in GTK 3";
    lilv_world_load_resource (world.get(), lilv_ui_get_uri (ui));

    UiWrites host;
    const std::unique_ptr<SuilHost, SuilHostDeleter> suilHost (
        suil_host_new (UiWrites::record, nullptr, nullptr, nullptr));
    const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance.get())};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const LV2_Feature* uiFeatures[] = {&mapFeature, &instanceAccess, &optionsFeature, &idleFeature, nullptr};
    char* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
    char* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    SuilInstance* suilInstance =
        suil_instance_new (suilHost.get(), &host, LV2_UI__Gtk3UI, pluginUri, lilv_node_as_uri (lilv_ui_get_uri (ui)),
                           lilv_node_as_uri (uiType), bundlePath, binaryPath, uiFeatures);
    lilv_free (binaryPath);
    lilv_free (bundlePath);
    lilv_uis_free (uis);
    ASSERT_NE (suilInstance, nullptr) << "suil did not embed the UI";
    // The host tells the UI its control ports' values, as it does when a UI opens.
    if (editsPort != nullptr)
        suil_instance_port_event (suilInstance, editsIndex, sizeof (float), 0, &editsValue);

    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_container_add (GTK_CONTAINER (window), static_cast<GtkWidget*> (suil_instance_get_widget (suilInstance)));
    gtk_widget_show_all (window);
    const Window hostWindow = GDK_WINDOW_XID (gtk_widget_get_window (window));
    std::optional<std::pair<Window, Area>> view;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            view = innermostWindowIn (display, hostWindow);
            return view.has_value() && view->first != hostWindow && view->second.width > 100 &&
                   isPainted (display, view->second);
        }))
        << "the meters did not show in the host's window";

    // The settings open with a double click on the meters (one the view gets before it takes input
    // is lost, as a user's would be: the user tries again), on their first page, the type, and
    // close with their close button.
    const DesktopRobot robot;
    ASSERT_TRUE (robot.isReady());
    std::optional<juce::Rectangle<int>> prefs;
    const auto openSettings = [&]
    {
        prefs.reset();
        for (int attempt = 0; attempt < 5 && ! prefs.has_value(); ++attempt)
        {
            robot.doubleClick ({view->second.x + view->second.width / 2, view->second.y + view->second.height / 2});
            pumpUntil ([&] { return (prefs = robot.findWindow (prefsTitle)).has_value(); });
        }
        return prefs.has_value();
    };
    const auto closeSettings = [&]
    {
        for (int attempt = 0; attempt < 3 && robot.findWindow (prefsTitle).has_value(); ++attempt)
        {
            robot.click (prefs->getTopRight() + juce::Point<int> (-15, 14));
            pumpUntil ([&] { return ! robot.findWindow (prefsTitle).has_value(); });
        }
        return ! robot.findWindow (prefsTitle).has_value();
    };

    // Opened and closed, only looked at: the host hears nothing.
    ASSERT_TRUE (openSettings()) << "no window \"" << prefsTitle << "\"";
    ASSERT_TRUE (closeSettings()) << "the settings did not close";
    EXPECT_EQ (host.writes.size(), 0u) << "the host was told of settings the user only looked at";

    // The user switches the slow fall-back below mark 1 of the BBC scale (the type shown first)
    // on the type page: the host hears of it through the edits port, with a value it has not had.
    ASSERT_TRUE (openSettings()) << "no window \"" << prefsTitle << "\"";
    // The page lies in the 600 x 600 panel at the window's bottom, below the row of page buttons.
    const int border = (prefs->getWidth() - 600) / 2;
    const juce::Point<int> page (prefs->getX() + border, prefs->getBottom() - border - 600 + 73);
    const juce::Point<int> slowFallback = page + juce::Point<int> (210 + 11, 162 + 11);
    for (int attempt = 0; attempt < 3 && host.writes.empty(); ++attempt)
    {
        robot.click (slowFallback);
        pumpUntil ([&] { return ! host.writes.empty(); });
    }
    ASSERT_EQ (host.writes.size(), 1u) << "the host that never ran the plug-in was not told of the edit";
    EXPECT_EQ (host.writes[0].port, editsIndex);
    EXPECT_EQ (host.writes[0].format, 0u);
    EXPECT_EQ (host.writes[0].value, 1.0f);

    // Told once: closing the settings adds nothing.
    ASSERT_TRUE (closeSettings()) << "the settings did not close";
    EXPECT_EQ (host.writes.size(), 1u);

    gtk_widget_destroy (window);
    suil_instance_free (suilInstance);
    int rounds = 0;
    pumpUntil ([&] { return ++rounds > 20; });
    XSync (display, False);
}

} // namespace lv2gtkhost

/** An X server of the test's own (it moves the pointer and reads the screen's pixels, which
    other tests' windows on a shared server would take or cover), then GTK and the server's
    window-manager atoms, as a host has them before it loads a UI. */
int main (int argc, char** argv)
{
    const LeftoverChildren leftoverChildren; // ended last: helpers the plug-in's framework forked and left
    testing::InitGoogleTest (&argc, argv);
    if (::testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    const auto logFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("qv-lv2-gtk-host-" + juce::String (::getpid()), "", false);
    if (! logFolder.createDirectory())
        return 1;
    int result = 1;
    {
        juce::String failure;
        const auto server = PrivateXServer::startRetrying (logFolder, failure);
        if (server == nullptr)
        {
            std::cerr << "no X server: " << failure << std::endl;
        }
        else
        {
            setenv ("DISPLAY", server->getDisplayName().toRawUTF8(), 1);
            // No accessibility bus to start or to connect to; suil's wrappers from its own module folder.
            setenv ("NO_AT_BRIDGE", "1", 1);
            unsetenv ("SUIL_MODULE_DIR");
            const BareXServer xServer;
            gtk_init_check (&argc, &argv);
            result = RUN_ALL_TESTS();
        }
    }
    logFolder.deleteRecursively();
    return result;
}
