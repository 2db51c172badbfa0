// The LV2 UI in a GTK 3 host on the system's lilv and suil, embedded as jalv.gtk3 embeds it: the
// host takes the first UI that suil says it can embed in GTK 3 (the X11 UI), and suil's
// X11-in-GTK-3 wrapper puts the UI's window into a GtkSocket of the host's window, sized by the
// window's size hints and the UI's resize requests. The meters' view shows in the host's window; a
// drag of its corner handle makes the host's window larger; a larger host window reaches the view,
// which fills it; and it goes when the window closes, without an X error (GTK's handler would end
// the host). A host that never runs the plug-in (as Qtractor with its transport stopped) hears of
// the user's edit in the settings through the UI's write of the edits port, and of nothing else.

// GoogleTest before Xlib, whose macros (None, Bool) would break its names.
#include <gtest/gtest.h>

#include "DesktopRobot.h"
#include "Lv2TestHost.h"
#include "PrivateXServer.h"
#include "support/BareXServer.h"
#include "support/LeftoverChildren.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lv2gtkhost
{
using namespace lv2testhost;

constexpr double hostSampleRate = 48000.0;
constexpr auto timeout = std::chrono::seconds (20);

/** Runs GTK's main loop until `done` holds or the time is up; true when it held. */
template <typename Condition> bool pumpUntil (Condition done)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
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

/** An X window's place on the screen and size. */
struct Area
{
    int x = 0, y = 0, width = 0, height = 0;
};

/** The innermost mapped window at the middle of `outer` on the screen: the embedded UI's window
    when it shows there. */
std::optional<std::pair<Window, Area>> innermostWindowIn (Display* display, Window outer)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (display, outer, &attributes) == 0)
        return std::nullopt;
    const Window root = DefaultRootWindow (display);
    int centreX = 0, centreY = 0;
    Window child = 0;
    XTranslateCoordinates (display, outer, root, attributes.width / 2, attributes.height / 2, &centreX, &centreY,
                           &child);
    Window window = root;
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
    auto world = loadBundle();
    const LilvPlugin* plugin = findPlugin (*world);
    ASSERT_NE (plugin, nullptr) << "no plug-in in " << QV_PLUGIN_LV2_BUNDLE;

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
    Instance instance (lilv_plugin_instantiate (plugin, hostSampleRate, pluginFeatures));
    ASSERT_NE (instance, nullptr);

    // The host's choice: the first UI suil can embed in GTK 3.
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

    const std::unique_ptr<SuilHost, SuilHostDeleter> suilHost (
        suil_host_new ([] (SuilController, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, nullptr, nullptr));
    const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance.get())};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const LV2_Feature* uiFeatures[] = {&mapFeature, &instanceAccess, &optionsFeature, &idleFeature, nullptr};

    char* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
    char* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    SuilInstance* suilInstance =
        suil_instance_new (suilHost.get(), nullptr, LV2_UI__Gtk3UI, pluginUri, lilv_node_as_uri (lilv_ui_get_uri (ui)),
                           lilv_node_as_uri (uiType), bundlePath, binaryPath, uiFeatures);
    lilv_free (binaryPath);
    lilv_free (bundlePath);
    lilv_uis_free (uis);
    ASSERT_NE (suilInstance, nullptr) << "suil did not embed the UI";

    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_container_add (GTK_CONTAINER (window), static_cast<GtkWidget*> (suil_instance_get_widget (suilInstance)));
    gtk_widget_show_all (window);
    const Window hostWindow = GDK_WINDOW_XID (gtk_widget_get_window (window));

    // The view's own window inside the host's, painted.
    std::optional<std::pair<Window, Area>> view;
    const auto viewIsShown = [&]
    {
        view = innermostWindowIn (display, hostWindow);
        return view.has_value() && view->first != hostWindow && view->second.width > 100 &&
               isPainted (display, view->second);
    };
    EXPECT_TRUE (pumpUntil (viewIsShown)) << "the meters did not show in the host's window";
    const Area first = view.has_value() ? view->second : Area{};
    auto* socketWidget = static_cast<GtkWidget*> (suil_instance_get_widget (suilInstance));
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
    gtk_window_resize (GTK_WINDOW (window), dragged.width + 300, dragged.height + 100);
    EXPECT_TRUE (pumpUntil ([&] { return socketHolds (dragged.width + 300, dragged.height + 100); })) << describe();

    // Closed as the host closes it: the window with the socket goes, then the UI.
    gtk_widget_destroy (window);
    suil_instance_free (suilInstance);
    int rounds = 0;
    EXPECT_TRUE (pumpUntil ([&] { return ++rounds > 20; }));
    XSync (display, False);
}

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
    constexpr const char* prefsTitle = "Quorvalen Preferences";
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
                               .getNonexistentChildFile ("qv-lv2-gtk-host", "", false);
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
