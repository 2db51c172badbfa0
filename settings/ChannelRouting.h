#pragma once

class MeterSettings;

/** Makes the settings' custom configuration a copy of the current one: the stereo and phase pairs,
    the channel weights, the three loudness limits and a copy of every meter-channel entry (input,
    colours, label) in order. Message thread. */
void commitChannelRouting (MeterSettings& settings);

/** Makes the current configuration a copy of the custom one (the reverse of commitChannelRouting):
    a stored custom routing becomes the routing in use. Message thread. */
void applyCustomChannelConfiguration (MeterSettings& settings);
