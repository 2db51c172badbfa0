// The arrangement of the meters and the switch of the current meter type (MeterSettings).
#include "settings/MeterSettings.h"

namespace
{
constexpr int blockRows = 2;
constexpr int minDisplaysForBlock = 3;

/** The two PPM types that take over every display of the type left (needles included). */
constexpr bool isTypeIIPpm (MeterType type) noexcept
{
    return type == MeterType::TypeIIa_BBC || type == MeterType::TypeIIb_EBU;
}
} // namespace

void MeterSettings::getLayoutForCurrentType (int& rows, int& columns, int numMeters) const
{
    const auto& record = getCurrentMeterTypeSettings();
    int displays = numMeters;

    if (DisplayType::hasTwoNeedlesPerDisplay (record.displayType))
        displays = (displays + 1) / 2;

    if (record.isBlock && displays >= minDisplaysForBlock)
    {
        rows = blockRows;
        columns = (displays + 1) / 2;
    }
    else if (record.isVertical)
    {
        rows = displays;
        columns = 1;
    }
    else
    {
        rows = 1;
        columns = displays;
    }
}

void MeterSettings::setMeterTypeByName (const juce::String& name)
{
    auto newType = MeterType::dBFS;
    for (const auto& [value, typeName] : meterTypeNames)
        if (typeName == name)
            newType = static_cast<MeterType> (value);

    if (newType == currentType)
        return;

    // The new type takes over the view of the type left where it can show it. The loudness types
    // always show the mono bargraph, in the orientation of the type left; leaving a loudness type,
    // the two Type II PPMs keep their own display and every other type gets the stereo bargraph.
    // Between the other types needle displays carry over only to the two Type II PPMs, and bar
    // displays, with their orientation, to every type; anything else becomes the stereo bargraph.
    const auto& previous = getMeterTypeSettings (currentType);
    auto& next = getMeterTypeSettings (newType);

    if (isLoudnessType (newType) || isLoudnessType (currentType))
    {
        next.isVertical = previous.isVertical;
        if (isLoudnessType (newType))
            next.displayType = DisplayType::monoBargraph;
        else if (! isTypeIIPpm (newType))
            next.displayType = DisplayType::stereoBargraph;
    }
    else if (isTypeIIPpm (newType) || DisplayType::isBargraph (previous.displayType))
    {
        next.displayType = previous.displayType;
        if (DisplayType::isBargraph (previous.displayType))
            next.isVertical = previous.isVertical;
    }
    else
    {
        next.displayType = DisplayType::stereoBargraph;
    }

    currentType = newType;
}

juce::StringArray MeterSettings::getMeterTypeNames() const
{
    juce::StringArray names;
    for (const auto& entry : meterTypeNames)
        names.add (entry.second);
    return names;
}
