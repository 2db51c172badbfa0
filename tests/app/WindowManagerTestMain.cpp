// GoogleTest entry point of the tests of the main window under a window manager. The other suites
// run on the X server of xvfb-run, which tests running at the same time share and where no window
// manager may run; these start an X server (Xvfb) of their own with openbox on it, before the
// framework opens its display connection, which then goes to that server.
#include "AppTestSupport.h"
#include "PrivateXServer.h"
#include "RunningProgram.h"
#include "support/BareXServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    // Listing the cases (as ctest does to learn them) needs no server.
    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    const TemporaryFolder folder;
    const auto serverLog = folder.get().getChildFile ("xvfb.log");
    const PrivateXServer xServer (serverLog);
    if (xServer.getDisplayName().isEmpty())
    {
        std::cerr << "Xvfb did not start:\n" << serverLog.loadFileAsString() << std::endl;
        return 1;
    }
    ::setenv ("DISPLAY", xServer.getDisplayName().toRawUTF8(), 1);

    juce::StringPairArray environment;
    environment.set ("DISPLAY", xServer.getDisplayName());
    environment.set ("HOME", folder.get().getFullPathName());
    const auto windowManagerLog = folder.get().getChildFile ("openbox.log");
    const RunningProgram windowManager (juce::StringArray{"openbox", "--sm-disable"}, environment, windowManagerLog);
    const XServerView server (xServer.getDisplayName());
    constexpr int windowManagerTimeoutMs = 30000;
    if (! windowManager.hasStarted() || ! server.isOpen() ||
        ! waitForCondition ([&] { return server.hasWindowManager(); }, windowManagerTimeoutMs))
    {
        std::cerr << "openbox did not start:\n" << windowManagerLog.loadFileAsString() << std::endl;
        return 1;
    }

    const BareXServer errorHandler; // outlives the framework's display connection
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
