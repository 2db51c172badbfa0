// The LV2 module's entry point: JUCE's LV2 client, compiled with its entry point renamed to
// juceLv2Descriptor, behind a descriptor of our own that gives it the host's options at the
// widths it reads.

#include "plugin/Lv2IntOptions.h"

#include <lv2/core/lv2.h>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);

namespace
{
LV2_Handle instantiateWithReadableOptions (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                                           const LV2_Feature* const* features)
{
    const Lv2IntOptions readable (features);
    const auto* juceDescriptor = juceLv2Descriptor (0);
    return juceDescriptor->instantiate (juceDescriptor, sampleRate, bundlePath, readable.features());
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
