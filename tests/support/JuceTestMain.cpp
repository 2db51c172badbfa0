#include "support/BareXServer.h"
#include "support/LeftoverChildren.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

/** GoogleTest entry point of the JUCE-side test programs.

    JUCE's message manager exists for the whole run (created on this thread, which becomes the
    message thread), as it does in the application. Creating it opens no window and needs no
    display; only tests that build components need an X server (run those under xvfb-run). */
int main (int argc, char** argv)
{
    const LeftoverChildren leftoverChildren; // ended last: helpers the framework forked and left
    testing::InitGoogleTest (&argc, argv);
    const BareXServer xServer; // outlives the framework's display connection
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
