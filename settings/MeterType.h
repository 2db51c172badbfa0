#pragma once

#include <cstdint>

/** The thirteen meter types. The values are stored (as display names, see meterTypeDisplayName)
    and used as indexes by the scales and views. */
enum class MeterType : std::int32_t
{
    dBFS = 0,
    TypeI_Nordic = 1,
    TypeI_DIN = 2,
    TypeIIa_BBC = 3,
    TypeIIb_EBU = 4,
    TruePeak_ITU = 5,
    Loudness_EBU = 6,
    Loudness_EBU_SimpleView = 7,
    Loudness_A85_2009 = 8,
    Loudness_A85_2013 = 9,
    Loudness_BS1770_3 = 10,
    Loudness_ARIB_TRB32 = 11,
    Loudness_FreeTV_OP59 = 12,
};

constexpr int numMeterTypes = 13;

/** The loudness types are exactly the values 6 to 12. */
constexpr bool isLoudnessType (MeterType type) noexcept
{
    return static_cast<int> (type) >= 6 && static_cast<int> (type) <= 12;
}

/** The peak programme meters after IEC 268-10 are the values 1 to 4. */
constexpr bool isPpmType (MeterType type) noexcept
{
    return static_cast<int> (type) >= 1 && static_cast<int> (type) <= 4;
}

/** The types with a needle scale: dBFS, the two Type II PPMs and true peak. The others are shown
    as bar meters only. */
constexpr bool hasNeedleScale (MeterType type) noexcept
{
    return type == MeterType::dBFS || type == MeterType::TypeIIa_BBC || type == MeterType::TypeIIb_EBU ||
           type == MeterType::TruePeak_ITU;
}

/** The text under which the settings store and look up a type; an empty text for values outside
    0 to 12. Any thread. */
const char* meterTypeDisplayName (MeterType type) noexcept;
