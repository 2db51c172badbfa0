#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Writes a picture a test rendered as a PNG file of the given name into the build tree's
    screenshots/ folder (made when missing), replacing an older one. Reports a failure through
    GoogleTest when the file cannot be written. */
void writeScreenshot (const juce::Image& image, const juce::String& fileName);

/** True when the two pictures have the same size and the same pixels. */
bool samePixels (const juce::Image& a, const juce::Image& b);

/** The component's own paint() alone (no children), drawn at the given display scale into an
    opaque image of its size times the scale. */
juce::Image ownPicture (juce::Component& component, float scale);
