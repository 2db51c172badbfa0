#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** True when there is a display to open windows on: the X server that the test main starts for the
    program (support/JuceTestMain.cpp). */
inline bool hasDisplay()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr && ! display->userArea.isEmpty();
}

/** Skips the test when there is no display. */
#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    if (! hasDisplay())                                                                                                \
    GTEST_SKIP() << "needs a display, and the program has none"
