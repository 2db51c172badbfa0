#pragma once

// The options a host passes to the LV2 plug-in's instantiate, with every integer at the one width
// JUCE's LV2 client reads.

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <cstdint>
#include <vector>

/** The features a host passes to instantiate, with each atom:Int option 8 bytes wide replaced by a
    4-byte atom:Int of the same value (clamped to the 32-bit range). Hosts differ: most pass an
    atom:Int as the 32-bit integer the atom definition has, some (Audacity 3.2) store a 64-bit
    integer under the same type, which JUCE's client does not read, so it refuses to instantiate
    without a block length. Everything else is passed on as the host gave it; without such an
    option the host's own array is passed on. Holds the copies it hands out: it lives as long as the
    call that uses them. */
class Lv2IntOptions
{
public:
    explicit Lv2IntOptions (const LV2_Feature* const* hostFeatures);

    Lv2IntOptions (const Lv2IntOptions&) = delete;
    Lv2IntOptions& operator= (const Lv2IntOptions&) = delete;

    /** The features to pass on, null-terminated like the host's. */
    const LV2_Feature* const* features() const noexcept;

private:
    const LV2_Feature* const* hostFeatures;
    std::vector<int32_t> narrowedValues;
    std::vector<LV2_Options_Option> options;
    LV2_Feature optionsFeature{};
    std::vector<const LV2_Feature*> featureList;
};
