#include "settings/ChannelRouting.h"

#include "settings/MeterSettings.h"

namespace
{
/** The current configuration lives in the settings themselves and the custom one in a record of
    its own; both name their fields alike, so one copy serves both directions. */
template <typename Destination, typename Source> void copyChannelConfiguration (Destination& to, const Source& from)
{
    to.chan1 = from.chan1;
    to.chan2 = from.chan2;
    to.phaseChan1 = from.phaseChan1;
    to.phaseChan2 = from.phaseChan2;
    to.channelWeights = from.channelWeights;
    to.loudnessRangeLimit = from.loudnessRangeLimit;
    to.momentaryLoudnessLimit = from.momentaryLoudnessLimit;
    to.shortTermLoudnessLimit = from.shortTermLoudnessLimit;

    to.channelDisplays.clear();
    for (const auto* entry : from.channelDisplays)
        to.channelDisplays.add (new ChannelDisplaySettings (*entry));
}
} // namespace

void commitChannelRouting (MeterSettings& settings)
{
    copyChannelConfiguration (settings.customConfiguration, settings);
}

void applyCustomChannelConfiguration (MeterSettings& settings)
{
    copyChannelConfiguration (settings, settings.customConfiguration);
}
