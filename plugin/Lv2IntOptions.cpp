/*
 * Copies a host's LV2 options array, replacing each atom:Int option stored as 8 bytes with a
 * 4-byte copy clamped to the 32-bit range, and builds a feature list that carries the copy in
 * place of the host's options feature. The constructor does all the work. features() then returns
 * that list, or the host's own array when nothing was rewritten.
 */
#include "plugin/Lv2IntOptions.h"

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
bool isOptionsEnd (const LV2_Options_Option& option)
{
    // The array ends with an option of key 0 and no value.
    return option.key == 0 && option.value == nullptr;
}

int32_t narrowed (const void* wideValue)
{
    int64_t value = 0;
    std::memcpy (&value, wideValue, sizeof (value)); // the host's value need not be aligned
    // A value outside the 32-bit range becomes the nearest bound, e.g. 5000000000 becomes
    // 2147483647.
    const auto clamped =
        std::clamp<int64_t> (value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t> (clamped);
}
} // namespace

Lv2IntOptions::Lv2IntOptions (const LV2_Feature* const* hostFeaturesIn) : hostFeatures (hostFeaturesIn)
{
    if (hostFeatures == nullptr)
        return;

    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* hostOptions = nullptr;
    for (auto* feature = hostFeatures; *feature != nullptr; ++feature)
    {
        if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*> ((*feature)->data);
        else if (std::strcmp ((*feature)->URI, LV2_OPTIONS__options) == 0)
            hostOptions = static_cast<const LV2_Options_Option*> ((*feature)->data);
    }
    // Without a URID map the atom:Int type cannot be told apart, so nothing is rewritten.
    if (map == nullptr || hostOptions == nullptr)
        return;

    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    const auto isWideInt = [intType] (const LV2_Options_Option& option)
    { return option.type == intType && option.size == sizeof (int64_t) && option.value != nullptr; };

    for (auto* option = hostOptions; ! isOptionsEnd (*option); ++option)
        options.push_back (*option);
    if (std::none_of (options.begin(), options.end(), isWideInt))
    {
        // featureList stays empty here, which makes features() return the host's array.
        options.clear();
        return;
    }

    // Reserved first: the options point into it.
    narrowedValues.reserve (options.size());
    for (auto& option : options)
    {
        if (! isWideInt (option))
            continue;
        narrowedValues.push_back (narrowed (option.value));
        option.size = sizeof (int32_t);
        option.value = &narrowedValues.back();
    }
    // A zeroed option, which is key 0 with a null value, ends the copy as isOptionsEnd expects.
    options.push_back (LV2_Options_Option{});

    // options.data() is taken after the last push_back, so no later growth moves it.
    optionsFeature = LV2_Feature{LV2_OPTIONS__options, options.data()};
    for (auto* feature = hostFeatures; *feature != nullptr; ++feature)
        featureList.push_back (std::strcmp ((*feature)->URI, LV2_OPTIONS__options) == 0 ? &optionsFeature : *feature);
    featureList.push_back (nullptr);
}

const LV2_Feature* const* Lv2IntOptions::features() const noexcept
{
    return featureList.empty() ? hostFeatures : featureList.data();
}
