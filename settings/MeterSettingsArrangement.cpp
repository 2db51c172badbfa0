// The arrangement of the meters and the switch of the current meter type (MeterSettings).
#include "settings/MeterSettings.h"

namespace
{
constexpr int blockRows = 2;
constexpr int minDisplaysForBlock = 3;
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

    // Each type keeps its own view: the record of the new type comes back as it was stored (a BBC
    // meter shown as needles is shown as needles again after a visit to another type). Only a view
    // the new type cannot show is replaced: the loudness types always show the mono bargraph, and
    // needle displays exist only for the types with a needle scale.
    auto& next = getMeterTypeSettings (newType);
    if (isLoudnessType (newType))
        next.displayType = DisplayType::monoBargraph;
    else if (! DisplayType::isBargraph (next.displayType) && ! hasNeedleScale (newType))
        next.displayType = DisplayType::stereoBargraph;

    currentType = newType;
}

juce::StringArray MeterSettings::getMeterTypeNames() const
{
    juce::StringArray names;
    for (const auto& entry : meterTypeNames)
        names.add (entry.second);
    return names;
}
