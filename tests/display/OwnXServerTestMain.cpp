// GoogleTest entry point of the display tests that need an X server as they choose it: the other
// display tests run on the server DISPLAY names (xvfb-run's, or a desktop's with its window
// manager), while these need one without a window manager, on which some of them start openbox
// themselves. The server (Xvfb) is started here, before the framework opens its display
// connection, which then goes to it.
#include "PrivateXServer.h"
#include "support/BareXServer.h"
#include "support/LeftoverChildren.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

    // One folder per process: ctest runs each case in a process of its own, several at once, and
    // each deletes its folder at the end.
    const auto logFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("qv-own-x-server-" + juce::String (::getpid()), "", false);
    if (! logFolder.createDirectory())
        return 1;
    int result = 1;
    {
        juce::String failure;
        const auto server = PrivateXServer::startRetrying (logFolder, failure);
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
    logFolder.deleteRecursively();
    return result;
}
