#pragma once

// The plug-in's entry point, for the formats' own entry points.

#include <juce_audio_processors/juce_audio_processors.h>

/** The processor that createPluginFilter made last on the calling thread, taken: null when it made
    none there since the last call. A format's entry point that has to know which processor an
    instance of the framework's client holds asks right after the client made it. */
juce::AudioProcessor* takeProcessorMadeOnThisThread() noexcept;
