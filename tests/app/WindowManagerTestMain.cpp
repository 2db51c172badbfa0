// GoogleTest entry point of the tests of the main window on an X server of their own. The other
// suites run on the X server of xvfb-run, which tests running at the same time share, whose screen
// has whatever size it was given, and where a window manager may run when the tests are started
// from a desktop; these start an X server (Xvfb) of their own, with the screen their build names,
// before the framework opens its display connection, which then goes to that server:
//   QV_TEST_SCREEN          the screen's size and depth, as Xvfb takes it ("1920x1080x24")
//   QV_TEST_WINDOW_MANAGER  1: openbox runs on the server; 0: a bare server
//   QV_TEST_SCALE           the desktop's window scale (1 or 2): the server's resolution and, above
//                           1, the desktop's announcement of it (DesktopScale)
#include "AppTestSupport.h"
#include "DesktopScale.h"
#include "PrivateXServer.h"
#include "RunningProgram.h"
#include "support/BareXServer.h"
#include "support/LeftoverChildren.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#ifndef QV_TEST_SCREEN
#define QV_TEST_SCREEN "1920x1080x24"
#endif
#ifndef QV_TEST_WINDOW_MANAGER
#define QV_TEST_WINDOW_MANAGER 1
#endif
#ifndef QV_TEST_SCALE
#define QV_TEST_SCALE 1
#endif

namespace
{
/** Stands for the program's own start, which makes the framework take the display's scale: in a
    plug-in it keeps 1. Nothing creates an application through it. */
juce::JUCEApplicationBase* noApplication()
{
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    const LeftoverChildren leftoverChildren; // ended last: helpers the framework forked and left
    testing::InitGoogleTest (&argc, argv);
    // Listing the cases (as ctest does to learn them) needs no server.
    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    // Test programs started at the same time (ctest runs each case as one) race for display
    // numbers: a server that lost the race is started again.
    const TemporaryFolder folder;
    juce::String failure;
    const auto ownServer = PrivateXServer::startRetrying (folder.get(), failure, QV_TEST_SCREEN,
                                                          {"-dpi", juce::String (96 * QV_TEST_SCALE)});
    if (ownServer == nullptr)
    {
        std::cerr << "Xvfb did not start:\n" << failure << std::endl;
        return 1;
    }
    const auto& xServer = *ownServer;
    ::setenv ("DISPLAY", xServer.getDisplayName().toRawUTF8(), 1);

    std::unique_ptr<DesktopScale> scale;
    if (QV_TEST_SCALE > 1)
    {
        scale = std::make_unique<DesktopScale> (xServer.getDisplayName(), QV_TEST_SCALE);
        if (! scale->isAnnounced())
        {
            std::cerr << "the desktop's scale could not be announced on " << xServer.getDisplayName() << std::endl;
            return 1;
        }
        juce::JUCEApplicationBase::createInstance = noApplication;
    }

    juce::StringPairArray environment;
    environment.set ("DISPLAY", xServer.getDisplayName());
    environment.set ("HOME", folder.get().getFullPathName());
    const auto windowManagerLog = folder.get().getChildFile ("openbox.log");
    std::unique_ptr<RunningProgram> windowManager;
    const XServerView server (xServer.getDisplayName());
    if (QV_TEST_WINDOW_MANAGER != 0)
    {
        windowManager = std::make_unique<RunningProgram> (juce::StringArray{"openbox", "--sm-disable"}, environment,
                                                          windowManagerLog);
        constexpr int windowManagerTimeoutMs = 30000;
        if (! windowManager->hasStarted() || ! server.isOpen() ||
            ! waitForCondition ([&] { return server.hasWindowManager() && server.hasWorkArea(); },
                                windowManagerTimeoutMs))
        {
            std::cerr << "openbox did not start:\n" << windowManagerLog.loadFileAsString() << std::endl;
            return 1;
        }
    }

    const BareXServer errorHandler; // outlives the framework's display connection
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
