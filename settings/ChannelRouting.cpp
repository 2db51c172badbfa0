#include "settings/ChannelRouting.h"

#include "settings/MeterSettings.h"

void commitChannelRouting (MeterSettings& settings)
{
    auto& custom = settings.customConfiguration;
    custom.chan1 = settings.chan1;
    custom.chan2 = settings.chan2;
    custom.phaseChan1 = settings.phaseChan1;
    custom.phaseChan2 = settings.phaseChan2;
    custom.channelWeights = settings.channelWeights;
    custom.loudnessRangeLimit = settings.loudnessRangeLimit;
    custom.momentaryLoudnessLimit = settings.momentaryLoudnessLimit;
    custom.shortTermLoudnessLimit = settings.shortTermLoudnessLimit;

    custom.channelDisplays.clear();
    for (const auto* entry : settings.channelDisplays)
        custom.channelDisplays.add (new ChannelDisplaySettings (*entry));
}
