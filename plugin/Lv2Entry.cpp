// The LV2 module's entry points: JUCE's LV2 client, compiled with its entry points renamed
// (juceLv2Descriptor, juceLv2UiDescriptor), behind descriptors of our own. The plug-in's gives it
// the host's options at the integer width it reads; the UI's keeps the window's size hints at the
// size the UI asks for (at its resize requests and after each idle call).

#include "plugin/Lv2IntOptions.h"
#include "plugin/Lv2UiSizeHints.h"

#include <lv2/core/lv2.h>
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
LV2_Handle instantiateWithReadableOptions (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                                           const LV2_Feature* const* features)
{
    const Lv2IntOptions readable (features);
    const auto* juceDescriptor = juceLv2Descriptor (0);
    return juceDescriptor->instantiate (juceDescriptor, sampleRate, bundlePath, readable.features());
}

/** The size hints of each open UI, by its handle. */
class OpenUis
{
public:
    void add (LV2UI_Handle ui, std::unique_ptr<Lv2UiSizeHints> hints)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        byHandle[ui] = std::move (hints);
    }

    /** Runs `action` on the UI's entry, if it has one. */
    template <typename Action> void with (LV2UI_Handle ui, Action&& action)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (auto it = byHandle.find (ui); it != byHandle.end())
            action (*it->second);
    }

    /** The UI's entry, taken out (destroyed by the caller, outside the lock). */
    std::unique_ptr<Lv2UiSizeHints> take (LV2UI_Handle ui)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        auto it = byHandle.find (ui);
        if (it == byHandle.end())
            return nullptr;
        auto hints = std::move (it->second);
        byHandle.erase (it);
        return hints;
    }

private:
    std::mutex mutex;
    std::map<LV2UI_Handle, std::unique_ptr<Lv2UiSizeHints>> byHandle;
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
    std::vector<const LV2_Feature*> passed;
    for (auto* feature = features; feature != nullptr && *feature != nullptr; ++feature)
    {
        if (std::strcmp ((*feature)->URI, LV2_UI__resize) == 0)
            hostResize = static_cast<const LV2UI_Resize*> ((*feature)->data);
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
    openUis().add (ui, std::move (hints));
    return ui;
}

int idleWithSizeHints (LV2UI_Handle ui)
{
    const auto* juceIdle =
        static_cast<const LV2UI_Idle_Interface*> (juceLv2UiDescriptor (0)->extension_data (LV2_UI__idleInterface));
    const int result = juceIdle != nullptr ? juceIdle->idle (ui) : 0;
    openUis().with (ui, [] (Lv2UiSizeHints& hints) { hints.afterIdle(); });
    return result;
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle{idleWithSizeHints};
    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;
    return juceLv2UiDescriptor (0)->extension_data (uri);
}

void cleanupUi (LV2UI_Handle ui)
{
    openUis().take (ui).reset();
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
        wrapped.extension_data = uiExtensionData;
        return wrapped;
    }();
    return &descriptor;
}
