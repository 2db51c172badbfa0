// The arrangement of the meters and the switch of the current meter type (MeterSettings).
#include "settings/MeterSettings.h"

namespace
{
constexpr int blockRows = 2;
constexpr int minDisplaysForBlock = 3;
constexpr int loudnessBargraphDisplay = 80;
constexpr int stereoBargraphDisplay = 70;

/** Display codes that show two needles in one display. */
bool hasPairedNeedles (int displayType)
{
    return displayType == 30 || displayType == 50 || displayType == 60;
}

/** The two PPM types that can show every needle display. */
bool showsNeedleDisplays (MeterType type)
{
    return type == MeterType::TypeIIa_BBC || type == MeterType::TypeIIb_EBU;
}
} // namespace

void MeterSettings::getLayoutForCurrentType (int& rows, int& columns, int numMeters) const
{
    const auto& record = getCurrentMeterTypeSettings();
    int displays = numMeters;

    if (hasPairedNeedles (record.displayType))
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

    const auto& previous = getMeterTypeSettings (currentType);
    auto& next = getMeterTypeSettings (newType);

    if (isLoudnessType (newType) || isLoudnessType (currentType))
    {
        // The loudness types always show the mono bargraph, in the orientation of the type left.
        next.isVertical = previous.isVertical;
        if (isLoudnessType (newType))
            next.displayType = loudnessBargraphDisplay;
        else if (! showsNeedleDisplays (newType))
            next.displayType = stereoBargraphDisplay;
    }
    else if (showsNeedleDisplays (newType) || previous.displayType >= MeterTypeSettings::firstBarDisplayType)
    {
        // Needle displays carry over only to the two PPM types 3 and 4; bar displays, with their
        // orientation, to every other non-loudness type.
        next.displayType = previous.displayType;
        if (previous.displayType >= MeterTypeSettings::firstBarDisplayType)
            next.isVertical = previous.isVertical;
    }
    else
    {
        next.displayType = stereoBargraphDisplay;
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
