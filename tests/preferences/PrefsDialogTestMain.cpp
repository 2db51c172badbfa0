// GoogleTest entry point of the preferences dialog's tests. They place the dialog on the screen,
// read what the server shows of it and stand in for a window manager, so they run on an X server
// of their own, started before the framework opens its display connection: a bare Xvfb with the
// screen of a common desktop (1920 x 1080, and so 960 x 540 at a scale of 2), whatever DISPLAY
// names (a desktop with a window manager of any screen size, or the shared server of xvfb-run).
#include "PrivateXServer.h"
#include "support/BareXServer.h"
#include "support/LeftoverChildren.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <unistd.h>

int main (int argc, char** argv)
{
    const LeftoverChildren leftoverChildren; // ended last: helpers the framework forked and left
    testing::InitGoogleTest (&argc, argv);
    // Listing the cases (as ctest does to learn them) needs no server.
    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    const auto logs = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("qv-prefs-dialog-" + juce::String (::getpid()), "", false);
    if (! logs.createDirectory())
        return 1;

    int result = 1;
    {
        juce::String failure;
        const auto server = PrivateXServer::startRetrying (logs, failure, "1920x1080x24");
        if (server == nullptr)
        {
            std::cerr << "no X server: " << failure << std::endl;
        }
        else
        {
            ::setenv ("DISPLAY", server->getDisplayName().toRawUTF8(), 1);
            const BareXServer xServer; // outlives the framework's display connection
            const juce::ScopedJuceInitialiser_GUI juceInitialiser;
            result = RUN_ALL_TESTS();
        }
    }
    logs.deleteRecursively();
    return result;
}
