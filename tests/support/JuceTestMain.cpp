#include "support/BareXServer.h"
#include "support/LeftoverChildren.h"
#include "support/ProgramXServer.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <juce_events/juce_events.h>

namespace
{
int runTests()
{
    const BareXServer xServer; // outlives the framework's display connection
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
} // namespace

/** GoogleTest entry point of the JUCE-side test programs.

    JUCE's message manager exists for the whole run (created on this thread, which becomes the
    message thread), as it does in the application.

    The tests run on an X server of the program's own (ProgramXServer: a 1280 x 1024 screen, no
    window manager, nobody else's windows), started before the framework connects; the display that
    DISPLAY names is not used. On a desktop, a window manager would place, size and focus the tests'
    windows in its own time, the screen could have any size, and the user's typing and windows (or
    the windows of the tests running beside this one) would take the focus from the tests' menus
    and cover the windows whose pixels they read. ctest runs most of these programs in a few
    processes each (GoogleTest shards, tests/CMakeLists.txt says which), whose cases use the
    process's server one after the other; a case that needs a window manager or a screen of its own
    starts a server of its own.
    Listing the cases (as ctest does to learn them) needs no server, and the child that runs a death
    test runs on its parent's, which DISPLAY then names. When no server starts (no Xvfb), the
    program fails and says why. */
int main (int argc, char** argv)
{
    const LeftoverChildren leftoverChildren; // ended last: helpers the framework forked and left
    testing::InitGoogleTest (&argc, argv);
    if (GTEST_FLAG_GET (list_tests))
        return RUN_ALL_TESTS();
    if (! GTEST_FLAG_GET (internal_run_death_test).empty())
        return runTests();

    const ProgramXServer server;
    if (server.getDisplayName().empty())
    {
        std::cerr << "The tests' own X server (Xvfb) did not start:\n" << server.getFailure() << std::endl;
        return 1;
    }
    ::setenv ("DISPLAY", server.getDisplayName().c_str(), 1);
    return runTests();
}
