#pragma once

#include <juce_graphics/juce_graphics.h>

/** The fonts built into the program, Debian's free fonts embedded at build time: DejaVu Sans and
    DejaVu Sans Bold (the program's sans-serif faces) and Liberation Mono (metric-compatible with
    Courier New). */
enum class BuiltInFont
{
    sans,
    sansBold,
    mono
};

/** A new typeface read from the embedded font data, or null when the data cannot be read. Any
    thread; every call builds a new face (keep it rather than asking again). */
juce::Typeface::Ptr loadBuiltInFont (BuiltInFont font);
