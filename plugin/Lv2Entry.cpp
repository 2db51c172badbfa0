// The LV2 module's entry points: JUCE's LV2 client, compiled with its entry points renamed
// (juceLv2Descriptor, juceLv2UiDescriptor), behind descriptors of our own. The plug-in's gives it
// the host's options at the integer width it reads and keeps the port of the user's edits
// (Lv2EditNotices::portIndex), which JUCE's client does not know, to itself; the UI's keeps the
// window's size hints at the size the UI asks for (at its resize requests and after each idle
// call), keeps the window the size of a host's window that keeps a size of its own, and tells the
// host of the user's edits through that port.

#include "plugin/Lv2EditNotices.h"
#include "plugin/Lv2IntOptions.h"
#include "plugin/Lv2UiSizeHints.h"
#include "plugin/PluginEntry.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* juceLv2UiDescriptor (uint32_t index);

namespace
{
/** The processor of each plug-in instance, by the instance's handle, which a UI receives through
    instance access: JUCE's client keeps its processor to itself. Hosts make and delete instances
    on threads of their own. */
class InstanceProcessors
{
public:
    void add (LV2_Handle instance, juce::AudioProcessor* processor)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        byHandle[instance] = processor;
    }

    void remove (LV2_Handle instance)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        byHandle.erase (instance);
    }

    juce::AudioProcessor* find (LV2_Handle instance)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        const auto it = byHandle.find (instance);
        return it != byHandle.end() ? it->second : nullptr;
    }

private:
    std::mutex mutex;
    std::map<LV2_Handle, juce::AudioProcessor*> byHandle;
};

InstanceProcessors& instanceProcessors()
{
    static InstanceProcessors processors;
    return processors;
}

LV2_Handle instantiateWithReadableOptions (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                                           const LV2_Feature* const* features)
{
    const Lv2IntOptions readable (features);
    const auto* juceDescriptor = juceLv2Descriptor (0);
    takeProcessorMadeOnThisThread();
    auto* instance = juceDescriptor->instantiate (juceDescriptor, sampleRate, bundlePath, readable.features());
    // JUCE's client makes the processor on this thread, through createPluginFilter.
    if (auto* processor = takeProcessorMadeOnThisThread(); instance != nullptr && processor != nullptr)
        instanceProcessors().add (instance, processor);
    return instance;
}

void connectPortOfJuceOrEdits (LV2_Handle instance, uint32_t port, void* data)
{
    // The port of the user's edits is the UI's way to the host: the meter does not read it.
    if (port != Lv2EditNotices::portIndex)
        juceLv2Descriptor (0)->connect_port (instance, port, data);
}

void cleanupInstance (LV2_Handle instance)
{
    instanceProcessors().remove (instance);
    juceLv2Descriptor (0)->cleanup (instance);
}

/** What an open UI has beside JUCE's: its window's size hints and, when the host gave it instance
    access and a write function, its notices of the user's edits. */
struct OpenUi
{
    std::unique_ptr<Lv2UiSizeHints> hints;
    std::unique_ptr<Lv2EditNotices> notices;
};

/** The open UIs, by their handles. A UI's entry is used and removed only on the host's UI thread
    that made it, so an entry found stays valid there until that thread removes it. */
class OpenUis
{
public:
    void add (LV2UI_Handle ui, OpenUi open)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        byHandle[ui] = std::move (open);
    }

    /** The UI's entry, or null. */
    OpenUi* find (LV2UI_Handle ui)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        const auto it = byHandle.find (ui);
        return it != byHandle.end() ? &it->second : nullptr;
    }

    /** The UI's entry, taken out (destroyed by the caller, outside the lock). */
    OpenUi take (LV2UI_Handle ui)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        auto it = byHandle.find (ui);
        if (it == byHandle.end())
            return {};
        auto open = std::move (it->second);
        byHandle.erase (it);
        return open;
    }

private:
    std::mutex mutex;
    std::map<LV2UI_Handle, OpenUi> byHandle;
};

OpenUis& openUis()
{
    static OpenUis uis;
    return uis;
}

LV2UI_Handle instantiateUiWithSizeHints (const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                                         LV2UI_Write_Function writeFunction, LV2UI_Controller controller,
                                         LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    const LV2UI_Resize* hostResize = nullptr;
    LV2_Handle instance = nullptr;
    std::vector<const LV2_Feature*> passed;
    for (auto* feature = features; feature != nullptr && *feature != nullptr; ++feature)
    {
        if (std::strcmp ((*feature)->URI, LV2_UI__resize) == 0)
            hostResize = static_cast<const LV2UI_Resize*> ((*feature)->data);
        if (std::strcmp ((*feature)->URI, LV2_INSTANCE_ACCESS_URI) == 0)
            instance = (*feature)->data;
        passed.push_back (*feature);
    }
    auto hints = std::make_unique<Lv2UiSizeHints> (hostResize);
    const LV2_Feature ownResize{LV2_UI__resize, const_cast<LV2UI_Resize*> (hints->resizeFeature())};
    for (auto& feature : passed)
        if (std::strcmp (feature->URI, LV2_UI__resize) == 0 && hints->resizeFeature() != nullptr)
            feature = &ownResize;
    passed.push_back (nullptr);

    const auto* juceUi = juceLv2UiDescriptor (0);
    auto* ui = juceUi->instantiate (juceUi, pluginUri, bundlePath, writeFunction, controller, widget,
                                    features != nullptr ? passed.data() : nullptr);
    if (ui == nullptr)
        return nullptr;
    if (widget != nullptr)
        hints->attach (*widget);
    OpenUi open;
    open.hints = std::move (hints);
    if (auto* processor = instanceProcessors().find (instance); processor != nullptr && writeFunction != nullptr)
        open.notices = std::make_unique<Lv2EditNotices> (*processor, writeFunction, controller);
    openUis().add (ui, std::move (open));
    return ui;
}

int idleWithSizeHints (LV2UI_Handle ui)
{
    const auto* juceIdle =
        static_cast<const LV2UI_Idle_Interface*> (juceLv2UiDescriptor (0)->extension_data (LV2_UI__idleInterface));
    const int result = juceIdle != nullptr ? juceIdle->idle (ui) : 0;
    if (auto* open = openUis().find (ui))
        open->hints->afterIdle();
    return result;
}

void portEventFollowingEdits (LV2UI_Handle ui, uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer)
{
    if (auto* open = openUis().find (ui); open != nullptr && open->notices != nullptr)
        open->notices->hostReportedPort (port, bufferSize, format, buffer);
    juceLv2UiDescriptor (0)->port_event (ui, port, bufferSize, format, buffer);
}

/** The host gives the UI a size through the UI's own ui:resize: the size hints hear of it, then
    JUCE's client takes it. */
int resizeByHost (LV2UI_Feature_Handle ui, int width, int height)
{
    if (auto* open = openUis().find (ui))
        open->hints->hostGaveSize (width, height);
    const auto* juceResize =
        static_cast<const LV2UI_Resize*> (juceLv2UiDescriptor (0)->extension_data (LV2_UI__resize));
    return juceResize != nullptr && juceResize->ui_resize != nullptr ? juceResize->ui_resize (ui, width, height) : 1;
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle{idleWithSizeHints};
    static const LV2UI_Resize resize{nullptr, resizeByHost};
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;
    if (std::strcmp (uri, LV2_UI__resize) == 0 && juceLv2UiDescriptor (0)->extension_data (uri) != nullptr)
        return &resize;
    return juceLv2UiDescriptor (0)->extension_data (uri);
}

void cleanupUi (LV2UI_Handle ui)
{
    auto open = openUis().take (ui);
    if (open.notices != nullptr)
        open.notices->tellPendingEdits();
    open = {};
    juceLv2UiDescriptor (0)->cleanup (ui);
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor = []
    {
        auto wrapped = *juceLv2Descriptor (0);
        wrapped.instantiate = instantiateWithReadableOptions;
        wrapped.connect_port = connectPortOfJuceOrEdits;
        wrapped.cleanup = cleanupInstance;
        return wrapped;
    }();
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2UI_Descriptor descriptor = []
    {
        auto wrapped = *juceLv2UiDescriptor (0);
        wrapped.instantiate = instantiateUiWithSizeHints;
        wrapped.cleanup = cleanupUi;
        wrapped.port_event = portEventFollowingEdits;
        wrapped.extension_data = uiExtensionData;
        return wrapped;
    }();
    return &descriptor;
}
